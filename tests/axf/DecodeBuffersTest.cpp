// The decode buffers of one conversion: a buffer given back serves the next texture that
// fits in it, the smallest that fits first; without buffers installed every buffer is new.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <utility>

#include "DecodeBuffers.h"

namespace {

using axfimport::DecodeBuffer;
using axfimport::DecodeBuffers;

// Every float of a buffer can be written (under the sanitizers, one past would be caught).
void Fill(const DecodeBuffer& buffer, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<float>(i);
}

TEST(DecodeBuffers, WithoutBuffersInstalledEachBufferIsNewAndFreed) {
    DecodeBuffer first = DecodeBuffers::Take(64);
    DecodeBuffer second = DecodeBuffers::Take(64);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    Fill(first, 64);
    first.reset();
    EXPECT_FALSE(first);
}

TEST(DecodeBuffers, ABufferGivenBackServesTheNextTextureThatFits) {
    const DecodeBuffers buffers;
    DecodeBuffer large = DecodeBuffers::Take(1000);
    float* const largeFloats = large.get();
    large.reset();
    // A smaller texture gets the same memory; one larger than it gets new memory.
    DecodeBuffer smaller = DecodeBuffers::Take(600);
    EXPECT_EQ(smaller.get(), largeFloats);
    Fill(smaller, 600);
    DecodeBuffer held = DecodeBuffers::Take(500);  // while the first is held: another
    EXPECT_NE(held.get(), largeFloats);
    Fill(held, 500);
    smaller.reset();
    held.reset();
    DecodeBuffer bigger = DecodeBuffers::Take(2000);
    EXPECT_NE(bigger.get(), largeFloats);
    Fill(bigger, 2000);
}

TEST(DecodeBuffers, TheSmallestFreeBufferThatHoldsTheCountIsTaken) {
    struct Case {
        std::size_t count;
        std::size_t expected;  // the capacity of the buffer taken
    };
    const Case cases[] = {{10, 100}, {100, 100}, {101, 400}, {400, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const DecodeBuffers buffers;
        DecodeBuffer a = DecodeBuffers::Take(400);
        DecodeBuffer b = DecodeBuffers::Take(100);
        const float* const floatsOf400 = a.get();
        const float* const floatsOf100 = b.get();
        a.reset();
        b.reset();
        const DecodeBuffer taken = DecodeBuffers::Take(c.count);
        EXPECT_EQ(taken.get(), c.expected == 400 ? floatsOf400 : floatsOf100);
        Fill(taken, c.count);
    }
}

TEST(DecodeBuffers, TheInnermostBuffersServeAndTheOuterOnesComeBackAfterIt) {
    const DecodeBuffers outer;
    DecodeBuffer fromOuter = DecodeBuffers::Take(256);
    const float* const outerFloats = fromOuter.get();
    fromOuter.reset();
    {
        const DecodeBuffers inner;
        std::set<const float*> seen;
        for (int i = 0; i < 3; ++i) {
            DecodeBuffer buffer = DecodeBuffers::Take(128);
            seen.insert(buffer.get());
            EXPECT_NE(buffer.get(), outerFloats) << "the outer conversion's buffer stays its own";
        }
        EXPECT_EQ(seen.size(), 1u) << "one buffer served all three";
    }
    const DecodeBuffer again = DecodeBuffers::Take(256);
    EXPECT_EQ(again.get(), outerFloats);
}

TEST(DecodeBuffers, AMovedBufferGoesBackOnce) {
    const DecodeBuffers buffers;
    DecodeBuffer first = DecodeBuffers::Take(32);
    const float* const floats = first.get();
    DecodeBuffer moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT: the moved-from state is what is checked
    EXPECT_EQ(moved.get(), floats);
    moved.reset();
    first.reset();  // nothing to give back: the buffer is not given twice
    DecodeBuffer a = DecodeBuffers::Take(32);
    DecodeBuffer b = DecodeBuffers::Take(32);
    EXPECT_EQ(a.get(), floats);
    EXPECT_NE(b.get(), floats);
}

}  // namespace
