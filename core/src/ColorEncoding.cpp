// The clamped linear-to-sRGB encoding of one colour component.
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

}  // namespace matcore
