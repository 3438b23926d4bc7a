// The leak baseline of every test, benchmark check and fuzz target: what the stand-ins
// hold alive at one moment, taken before a piece of work and compared after it. No test
// framework: LeakCheck.h reports through GoogleTest, the fuzz targets abort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class MdlStandinHooks;

// Objects alive in the stand-ins. A count a test does not reach (the SDK's without its
// library) stays 0 and so compares equal.
struct LiveCounts {
    // The host: materials, material factories, textures, pixel images, and objects of the
    // framework allocator (pixel images made with new among them).
    std::int64_t materials = 0;
    std::int64_t factories = 0;
    std::int64_t textures = 0;
    std::int64_t pixelImages = 0;
    std::int64_t frameworkAllocations = 0;
    // The AxF decoding library: open containers (held by a handle or a decoder), decoders.
    std::int64_t axfFiles = 0;
    std::int64_t axfDecoders = 0;
    // The MDL SDK: its objects of every kind, the process-wide ones included.
    std::int64_t sdkObjects = 0;

    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};

// What the host and AxF stand-ins hold alive now, and the MDL SDK stand-in's objects when
// its hooks are given (MdlStandinHooks::LiveObjects; take the baseline after the SDK is
// started, see mdlstandin::StartedSdkHooks).
LiveCounts LiveCountsNow(const MdlStandinHooks* sdk = nullptr);

// One line for each count that differs, naming it with both values ("pixel images alive:
// 3 before, 4 now"); empty when nothing leaked or went missing.
std::vector<std::string> Leaks(const LiveCounts& before, const LiveCounts& now);

}  // namespace testsupport
