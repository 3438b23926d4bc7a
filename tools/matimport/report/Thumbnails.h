// Display images of host textures for the contact sheet: 8-bit sRGB pictures a browser
// shows, made cheaply from a texture of any size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hoststandin/Textures.h"

// How a texture's values become colours on the sheet.
enum class DisplayEncoding {
    // 8-bit textures hold what the host displays (colours sRGB-encoded, data as is): shown
    // as stored. Float textures hold linear values: shown as the sRGB encoding of
    // clamp(exposure * value, 0, 1).
    Stored,
    // A normal map the host model keeps as colours already (x and y mapped to [0, 1]):
    // shown as stored, clamped, without sRGB encoding.
    NormalColours,
    // A normal map of unit vectors with components in [-1, 1]: shown as n * 0.5 + 0.5.
    SignedNormals,
};

// The encoding of a host parameter's texture: the normal maps of the host models by name,
// every other parameter Stored.
DisplayEncoding DisplayEncodingOf(const std::string& parameter);

// An 8-bit RGB picture, row after row, top row first.
struct DisplayImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;
    // The factor float values were multiplied by before clamping: 1 unless the brightest
    // value shown exceeded 1, then 1 / that value.
    float exposure = 1.0f;
    // Texels that were NaN or infinite among those sampled; shown as magenta.
    std::int64_t nonFinite = 0;
};

// The colour every non-finite texel is shown in.
inline constexpr std::uint8_t kNonFiniteColour[3] = {255, 0, 255};

// One layer of texture reduced so that its longest side is at most maxSide (never
// enlarged). Each output pixel averages a grid of at most 4 x 4 texels spread over the
// box it covers, so the cost is bounded by the output size, whatever the texture's size.
// One channel is shown grey; of four, the alpha channel is not shown.
DisplayImage MakeDisplayImage(const VisTexture& texture, std::int32_t layer, std::int32_t maxSide,
                              DisplayEncoding encoding);
