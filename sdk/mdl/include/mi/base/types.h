// Fixed-width scalar names and the interface ID type shared by every header of the
// MDL SDK stand-in. Everything crossing the library border uses these types.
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

namespace base {

// A 128-bit interface ID as four 32-bit words. A textual ID
// {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} is stored as
//   id1 = 0xAAAAAAAA, id2 = 0xBBBBCCCC, id3 = 0xDDDDEEEE, id4 = 0xEEEEEEEE (last 8 hex digits).
// The all-zero ID is the ID of IInterface.
struct Uuid {
    Uint32 id1 = 0;
    Uint32 id2 = 0;
    Uint32 id3 = 0;
    Uint32 id4 = 0;

    friend constexpr bool operator==(const Uuid& a, const Uuid& b) {
        return a.id1 == b.id1 && a.id2 == b.id2 && a.id3 == b.id3 && a.id4 == b.id4;
    }
    friend constexpr bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }
};

}  // namespace base
}  // namespace mi
