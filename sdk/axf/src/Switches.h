// What tests steer and inspect the library with (AxFStandIn.h), as the library calls see
// it: whether a call is made to fail, the allocating calls that may throw, the sizes a test
// overrides, and the live-object counts. Not thread-safe, as the switches themselves.
#pragma once

#include <axf/standin/AxFStandIn.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace axfstandin::detail {

// The geometry a test made getTextureSize and getTextureParams report for one texture name.
struct TextureSizeOverride {
    std::int32_t width = 0, height = 0, depth = 0, channels = 0;
};

// Counts one call of `call` and tells whether it is made to fail, for the texture or
// property called `name` (empty for the calls that concern neither).
bool Fails(FailingCall call, std::string_view name = {});
// Entry of every call that allocates: counts it, and throws std::bad_alloc when a test
// armed this one.
void Allocating();
// Entry of every read of file bytes: counts it, and first runs the change a test armed for
// this one.
void Reading();
// The overridden geometry of textures called `name`, or null.
const TextureSizeOverride* OverriddenTextureSize(std::string_view name);
// The overridden size in bytes of properties called `name`, or nothing.
std::optional<std::int32_t> OverriddenPropertySize(std::string_view name);

// Open containers and decoders alive, counted by their constructors and destructors.
std::atomic<int>& LiveFiles();
std::atomic<int>& LiveDecoders();

}  // namespace axfstandin::detail
