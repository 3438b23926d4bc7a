// Fixed-width scalar names shared by every header of the MDL SDK stand-in. Everything
// crossing the library border uses these types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mi {

using Sint8 = std::int8_t;
using Sint16 = std::int16_t;
using Sint32 = std::int32_t;
using Sint64 = std::int64_t;
using Uint8 = std::uint8_t;
using Uint16 = std::uint16_t;
using Uint32 = std::uint32_t;
using Uint64 = std::uint64_t;
using Float32 = float;
using Float64 = double;
// Sizes and indices of SDK containers; 64-bit on every platform we build for.
using Size = std::uint64_t;
using Difference = std::int64_t;

}  // namespace mi
