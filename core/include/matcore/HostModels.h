// The host material models the module creates, by the host's type numbers.
#pragma once

#include <cstdint>

namespace matcore {

constexpr std::int32_t kTalvernPbrModelType = 4;  // the physically based model
constexpr std::int32_t kCarPaintModelType = 34;   // the host's car-paint model
constexpr std::int32_t kMdlModelType = 35;        // carrier of an MDL material

}  // namespace matcore
