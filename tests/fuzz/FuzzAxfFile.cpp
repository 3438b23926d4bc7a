// Fuzz target: the input is a stand-in ".axf" file, listed and converted as a host does.
// Half of the mutations change the container's model rather than its bytes, so that inputs
// reach the import past the container's validation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AxfFuzzSupport.h"
#include "AxfModelMutator.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    if (seed % 2 == 0) {
        const auto mutated = fuzzaxf::MutateContainer(data, size, seed / 2);
        if (mutated && mutated->size() <= maxSize) {
            std::memcpy(data, mutated->data(), mutated->size());
            return mutated->size();
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzaxf::ConvertAsHost(data, size);
    return 0;
}
