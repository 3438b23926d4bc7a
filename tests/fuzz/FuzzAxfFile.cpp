// Fuzz target: the input is a stand-in ".axf" file, listed and converted as a host does.
#include <cstddef>
#include <cstdint>

#include "AxfFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzaxf::ConvertAsHost(data, size);
    return 0;
}
