// The clamped linear-to-sRGB encoding both imports share, and its inverse.
#include "matcore/ColorEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using matcore::LinearToSrgb;
using matcore::SrgbToLinear;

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

TEST(SrgbToLinearTest, DecodesBothBranchesAndUndoesTheEncoding) {
    struct LinearCase {
        float encoded;
        float expected;
    };
    const LinearCase cases[] = {
        {0.0f, 0.0f},
        {0.02584f, 0.002f},
        // The branches meet at the threshold.
        {0.04045f, 0.0031308f},
        {std::nextafter(0.04045f, 1.0f), 0.0031308f},
        {0.7353570f, 0.5f},
        {1.0f, 1.0f},
    };
    for (const LinearCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_NEAR(SrgbToLinear(c.encoded), c.expected, 2e-7f);
    }
    EXPECT_EQ(SrgbToLinear(0.0f), 0.0f);
    EXPECT_EQ(SrgbToLinear(1.0f), 1.0f);
    // Across [0, 1] each linear value comes back from its encoding, to the encoding's own
    // single precision.
    for (int i = 0; i <= 1000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        SCOPED_TRACE(x);
        EXPECT_NEAR(SrgbToLinear(LinearToSrgb(x)), x, 1e-6f * std::max(1.0f, 4.0f * x));
    }
}

}  // namespace
