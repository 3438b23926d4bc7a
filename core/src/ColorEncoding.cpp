// The clamped linear-to-sRGB encoding of one colour component, and its inverse.
#include "matcore/ColorEncoding.h"

#include <cmath>

namespace matcore {

float LinearToSrgb(float x) {
    // Every test fails for NaN, which therefore ends as 1.
    if (x <= 0.0f) return 0.0f;
    if (x < 0.0031308f) return 12.92f * x;
    if (x < 1.0f) return 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    return 1.0f;
}

float SrgbToLinear(float encoded) {
    if (encoded <= 0.04045f) return encoded / 12.92f;
    return static_cast<float>(std::pow((static_cast<double>(encoded) + 0.055) / 1.055, 2.4));
}

}  // namespace matcore
