// The clamped linear-to-sRGB encoding both imports share.
#include "matcore/ColorEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using matcore::LinearToSrgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LinearToSrgbTest, ThresholdsAndSpecialValues) {
    struct SrgbCase {
        float x;
        float expected;
    };
    const float belowThreshold = std::nextafter(0.0031308f, 0.0f);
    const SrgbCase cases[] = {
        {-1.0f, 0.0f},
        {-0.0f, 0.0f},
        {0.0f, 0.0f},
        {std::numeric_limits<float>::denorm_min(), 12.92f * std::numeric_limits<float>::denorm_min()},
        {0.002f, 0.02584f},
        {belowThreshold, 12.92f * belowThreshold},
        // From here the power branch; both branches meet at the threshold.
        {0.0031308f, 0.0404499f},
        {0.5f, 0.7353570f},
        {std::nextafter(1.0f, 0.0f), 1.0f},
        {1.0f, 1.0f},
        {2.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {kNaN, 1.0f},
    };
    for (const SrgbCase& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(LinearToSrgb(c.x), c.expected, 2e-7f);
    }
    // Exactly zero and exactly one at the ends, not merely close.
    EXPECT_EQ(LinearToSrgb(0.0f), 0.0f);
    EXPECT_EQ(LinearToSrgb(kNaN), 1.0f);
    EXPECT_EQ(LinearToSrgb(1.0f), 1.0f);
}

TEST(LinearToSrgbTest, PowerBranchIsSinglePrecision) {
    // The exponent 1/2.4 as a 32-bit float, with powf: the answers of a double-precision
    // evaluation differ in the last bits for some inputs.
    for (float x : {0.0031308f, 0.01f, 0.18f, 0.5f, 0.9f, 0.99f}) {
        SCOPED_TRACE(x);
        const float expected = 1.055f * std::pow(x, 0.41666666f) - 0.055f;
        EXPECT_EQ(LinearToSrgb(x), expected);
    }
}

}  // namespace
