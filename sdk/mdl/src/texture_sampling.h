// Bilinear sampling of a decoded texture with the wrap modes and crops of ::tex and ::base.
#pragma once

#include "image_plugin_host.h"

namespace mdlsdk {

// Bilinear lookup at (u, v), v = 0 at the bottom of the image; four floats out.
// wrap_u and wrap_v are tex::wrap_mode values (0 clamp, 1 repeat, 2 mirrored repeat,
// 3 clip); crop_u and crop_v the part of the image [0, 1] maps to.
void Sample(const DecodedImage& image, double u, double v, int wrap_u, int wrap_v, const double crop_u[2],
            const double crop_v[2], double out[4]);

}  // namespace mdlsdk
