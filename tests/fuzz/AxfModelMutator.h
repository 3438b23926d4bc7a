// A structure-aware mutation for the file target: an input that is a valid container is
// read into its model, changed the way a hostile file would differ (names the import looks
// for, geometries, types, flags, values such as NaN, layers, representations), and written
// again, so that the fuzzer spends its time past the container's validation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fuzzaxf {

// The container written from a mutated model of `input`, or nothing when the input is not
// a valid container or the change gave a model the writer refuses. Deterministic in seed.
std::optional<std::vector<std::uint8_t>> MutateContainer(const std::uint8_t* input, std::size_t size,
                                                         unsigned seed);

}  // namespace fuzzaxf
