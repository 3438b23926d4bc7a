// Where the large buffers of a benchmark come from. The memcpy baseline copies between
// buffers touched before timing, so the fair comparison is a row whose buffers are
// recycled too; a second figure shows the same row on fresh memory from the kernel,
// where every page is faulted in and cleared on first touch (glibc's allocator only).
#pragma once

#include <malloc.h>

#include <climits>

namespace benchrow {

enum class Memory {
    // Freed memory stays in the process and is handed out again, as in a host that
    // converts one material after another.
    Recycled,
    // Before each iteration every free page goes back to the kernel, and buffers of
    // 128 KiB or more are mapped anew, so each page a row touches is faulted in again.
    Fresh,
};

// Sets the allocator for what follows; a benchmark calls it first, as benchmarks run one
// after another on one thread.
inline void UseMemory(Memory memory) {
    constexpr int kMappedFrom = 128 * 1024;
    if (memory == Memory::Recycled) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
    } else {
        mallopt(M_MMAP_MAX, 1 << 16);
        mallopt(M_MMAP_THRESHOLD, kMappedFrom);
        mallopt(M_TRIM_THRESHOLD, kMappedFrom);
    }
}

// Called in the untimed part of each iteration. Freed chunks left in the heap by earlier
// rows (small allocations above them keep them from the heap's end) would otherwise be
// handed out again with their pages still resident.
inline void BeforeIteration(Memory memory) {
    if (memory == Memory::Fresh) malloc_trim(0);
}

}  // namespace benchrow
