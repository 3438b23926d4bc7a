// Interface IDs: the 128-bit Uuid every interface is asked for by, and Uuid_t, the type each
// interface declares as its IID, whose default value is that interface's ID.
#pragma once

#include <mi/base/types.h>

namespace mi::base {

// A textual ID {AAAAAAAA-BBBB-CCCC-DDEE-FFGGHHIIJJKK} is held as four words:
// m_id1 = 0xAAAAAAAA, m_id2 = 0xBBBBCCCC, m_id3 = 0xDDEEFFGG, m_id4 = 0xHHIIJJKK.
// The all-zero ID is the ID of IInterface.
struct Uuid {
    Uint32 m_id1 = 0;
    Uint32 m_id2 = 0;
    Uint32 m_id3 = 0;
    Uint32 m_id4 = 0;
};

constexpr bool operator==(const Uuid& a, const Uuid& b) {
    return a.m_id1 == b.m_id1 && a.m_id2 == b.m_id2 && a.m_id3 == b.m_id3 && a.m_id4 == b.m_id4;
}
constexpr bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

// The ID written as its eleven fields; a default-constructed Uuid_t is that ID, so that
// `IFoo::IID()` is the Uuid of IFoo.
template <Uint32 id1, Uint16 id2, Uint16 id3, Uint8 id4, Uint8 id5, Uint8 id6, Uint8 id7, Uint8 id8,
          Uint8 id9, Uint8 id10, Uint8 id11>
class Uuid_t : public Uuid {
public:
    constexpr Uuid_t()
        : Uuid{id1, (Uint32{id2} << 16) | id3,
               (Uint32{id4} << 24) | (Uint32{id5} << 16) | (Uint32{id6} << 8) | id7,
               (Uint32{id8} << 24) | (Uint32{id9} << 16) | (Uint32{id10} << 8) | id11} {}
};

}  // namespace mi::base
