// Bilinear texture lookups: wrap modes, crops, and rows stored from the top.
#include "texture_sampling.h"

#include <algorithm>
#include <cmath>

namespace mdlsdk {

namespace {

double Wrap(double x, int mode, bool* clipped) {
    switch (mode) {
        case 0: return std::clamp(x, 0.0, 1.0);  // clamp
        case 2: {  // mirrored repeat
            const double t = x - 2.0 * std::floor(x / 2.0);
            return t > 1.0 ? 2.0 - t : t;
        }
        case 3:  // clip
            if (x < 0.0 || x > 1.0) *clipped = true;
            return std::clamp(x, 0.0, 1.0);
        default: return x - std::floor(x);  // repeat
    }
}

}  // namespace

void Sample(const DecodedImage& image, double u, double v, int wrap_u, int wrap_v, const double crop_u[2],
            const double crop_v[2], double out[4]) {
    bool clipped = false;
    u = crop_u[0] + Wrap(u, wrap_u, &clipped) * (crop_u[1] - crop_u[0]);
    v = crop_v[0] + Wrap(v, wrap_v, &clipped) * (crop_v[1] - crop_v[0]);
    if (clipped || image.width == 0 || image.height == 0) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    const double x = u * image.width - 0.5, y = v * image.height - 0.5;
    // A coordinate that is no finite number samples nothing; huge ones are brought within
    // what a texel index can hold (beyond 2^52 a double has no fraction left to sample).
    if (!std::isfinite(x) || !std::isfinite(y)) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    constexpr double kFar = 4503599627370496.0;  // 2^52
    const double fx = std::clamp(std::floor(x), -kFar, kFar), fy = std::clamp(std::floor(y), -kFar, kFar);
    const double tx = x - fx, ty = y - fy;
    const long w = image.width, h = image.height;
    auto column = [&](long px) { return wrap_u == 1 ? ((px % w) + w) % w : std::clamp(px, 0L, w - 1); };
    auto row = [&](long py) {
        py = wrap_v == 1 ? ((py % h) + h) % h : std::clamp(py, 0L, h - 1);
        return h - 1 - py;  // rows are stored from the top
    };
    const long x0 = column(static_cast<long>(fx)), x1 = column(static_cast<long>(fx) + 1);
    const long y0 = row(static_cast<long>(fy)), y1 = row(static_cast<long>(fy) + 1);
    float p00[4], p10[4], p01[4], p11[4];
    // The SDK filters the texels as the file stores them and decodes the filtered value: a
    // lookup halfway between black and white sRGB texels reads 0.5^2.2, not 0.5.
    image.StoredTexel(static_cast<std::size_t>(y0) * w + x0, p00);
    image.StoredTexel(static_cast<std::size_t>(y0) * w + x1, p10);
    image.StoredTexel(static_cast<std::size_t>(y1) * w + x0, p01);
    image.StoredTexel(static_cast<std::size_t>(y1) * w + x1, p11);
    for (int c = 0; c < 4; ++c) {
        const double bottom = p00[c] * (1 - tx) + p10[c] * tx;
        const double top = p01[c] * (1 - tx) + p11[c] * tx;
        out[c] = bottom * (1 - ty) + top * ty;
    }
    image.Linearize(out);
}

}  // namespace mdlsdk
