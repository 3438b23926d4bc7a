// The remap handlers on baked canvases and constants of the SDK: the conversions, the
// values left alone, and the edge values of each encoding.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matcore/ColorEncoding.h"
#include "LeakCheck.h"
#include "MdlDoubles.h"
#include "MdlTestSupport.h"
#include "mdlimport/CanvasPixels.h"
#include "mdlimport/RemapHandlers.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using mi::base::Handle;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct CanvasCase {
    const char* name;
    RemapHandler handler;
    const char* pixelType;
    std::vector<float> input;  // one row of pixels
    std::vector<float> expected;
    float tolerance;  // 0 where the expected floats are the conversion's exact results
};

void ExpectFloatsNear(const float* actual, const std::vector<float>& expected, float tolerance) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "float " << i;
        } else {
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "float " << i;
        }
    }
}

class RemapHandlers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.transaction);
        live = testsupport::LiveCountsNow(&hooks);
    }
    void TearDown() override {
        // Handles of the test body are gone; the handlers took and gave back their own.
        testsupport::ExpectNoLeaks(live, testsupport::LiveCountsNow(&hooks));
    }

    Handle<mi::neuraylib::ICanvas> RowCanvas(const char* pixelType, const std::vector<float>& floats) {
        const mi::Uint32 perPixel = FloatsPerPixel(pixelType);
        EXPECT_EQ(floats.size() % perPixel, 0u) << "whole pixels only";
        auto canvas = session.Canvas(pixelType, static_cast<mi::Uint32>(floats.size() / perPixel), 1);
        CanvasPixels pixels(canvas.get());
        std::copy(floats.begin(), floats.end(), pixels.Data());
        return canvas;
    }

    mdltest::SdkSession session;
    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    testsupport::LiveCounts live;
};

TEST_F(RemapHandlers, ConvertEveryFloatOfACanvasInPlace) {
    const CanvasCase cases[] = {
        {"colour to sRGB", RemapLinearToSrgb, "Rgb_fp",
         {0.002f, 0.0f, -0.5f, 1.0f, 1.5f, 0.5f, kNaN, 0.0031308f, 0.2f},
         {0.02584f, 0.0f, 0.0f, 1.0f, 1.0f, 0.73536f, 1.0f, 0.04045f, 0.48453f}, 2e-5f},
        {"normal to unit", RemapNormalToUnit, "Float32<3>",
         {0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.5f, 3.0f, -3.0f, 0.0f, 0.1f, -0.5f, 1e-8f},
         {0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0.75f, 2.0f, -1.0f, 0.5f, 0.55f, 0.25f, 0.5f}, 0.0f},
        {"square root", RemapSquareRoot, "Float32", {0.25f, 4.0f, 0.0f, -1.0f, 2.0f},
         {0.5f, 2.0f, 0.0f, kNaN, 1.41421354f}, 0.0f},
        {"times thousand", RemapTimesThousand, "Float32", {0.002f, 1.5f, -0.25f, 0.3f},
         {2.0f, 1500.0f, -250.0f, 300.0f}, 0.0f},
    };
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = RowCanvas(c.pixelType, c.input);
        CanvasPixels pixels(canvas.get());
        const float* before = pixels.Data();
        c.handler(canvas.get());
        EXPECT_EQ(CanvasPixels(canvas.get()).Data(), before) << "converted in the canvas's own buffer";
        ExpectFloatsNear(pixels.Data(), c.expected, c.tolerance);
    }
}

TEST_F(RemapHandlers, ColourCanvasesAndConstantsEncodeExactlyLikeTheAxfImport) {
    std::vector<float> samples;
    for (int i = -8; i < 520; ++i) samples.push_back(static_cast<float>(i) / 512.0f);  // 176 pixels
    auto canvas = RowCanvas("Rgb_fp", samples);
    RemapLinearToSrgb(canvas.get());
    const float* converted = CanvasPixels(canvas.get()).Data();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(converted[i], matcore::LinearToSrgb(samples[i])) << samples[i];
    }
    auto value = session.Create("Color");
    auto color = value.get_interface<mi::IColor>();
    color->set_value(mi::math::Color{samples[3], samples[200], samples[527], 0.3f});
    RemapLinearToSrgb(value.get());
    const mi::math::Color encoded = color->get_value();
    EXPECT_EQ(encoded.r, matcore::LinearToSrgb(samples[3]));
    EXPECT_EQ(encoded.g, matcore::LinearToSrgb(samples[200]));
    EXPECT_EQ(encoded.b, matcore::LinearToSrgb(samples[527]));
}

TEST_F(RemapHandlers, ConvertConstantsTheirOwnWay) {
    auto colour = session.Create("Color");
    colour.get_interface<mi::IColor>()->set_value(mi::math::Color{0.5f, 0.5f, 0.5f, 0.3f});
    RemapLinearToSrgb(colour.get());
    const mi::math::Color c = colour.get_interface<mi::IColor>()->get_value();
    EXPECT_NEAR(c.r, 0.73536f, 1e-5f);
    EXPECT_NEAR(c.g, 0.73536f, 1e-5f);
    EXPECT_NEAR(c.b, 0.73536f, 1e-5f);
    EXPECT_EQ(c.a, 1.0f) << "a constant colour's alpha is always reset";

    struct FloatCase {
        RemapHandler handler;
        float input;
        float expected;
    };
    const FloatCase floats[] = {
        {RemapSquareRoot, 0.25f, 0.5f},
        {RemapTimesThousand, 0.002f, 2.0f},
        {RemapNormalToUnit, 0.25f, 0.25f},  // no constant branch
        {RemapLinearToSrgb, 0.25f, 0.25f},  // expects a colour
    };
    for (const FloatCase& f : floats) {
        auto value = session.Create("Float32");
        auto number = value.get_interface<mi::IFloat32>();
        number->set_value(f.input);
        f.handler(value.get());
        EXPECT_EQ(number->get_value<mi::Float32>(), f.expected) << f.input;
    }
}

TEST_F(RemapHandlers, LeaveValuesOfOtherKindsAlone) {
    auto normal = session.Create("Float32<3>");
    normal.get_interface<mi::IFloat32_3>()->set_value(mi::Float32_3{0.0f, 0.0f, 1.0f});
    auto colour = session.Create("Color");
    colour.get_interface<mi::IColor>()->set_value(mi::math::Color{0.25f, -1.0f, 4.0f, 0.5f});
    auto flag = session.Create("Boolean");
    flag.get_interface<mi::IBoolean>()->set_value(true);

    for (RemapHandler handler : {RemapLinearToSrgb, RemapNormalToUnit, RemapSquareRoot, RemapTimesThousand}) {
        handler(normal.get());
        handler(flag.get());
        if (handler != RemapLinearToSrgb) handler(colour.get());
        handler(nullptr);
    }
    const mi::Float32_3 n = normal.get_interface<mi::IFloat32_3>()->get_value();
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 1.0f);
    const mi::math::Color c = colour.get_interface<mi::IColor>()->get_value();
    EXPECT_EQ(c.r, 0.25f);
    EXPECT_EQ(c.g, -1.0f);
    EXPECT_EQ(c.b, 4.0f);
    EXPECT_EQ(c.a, 0.5f);
    EXPECT_TRUE(flag.get_interface<mi::IBoolean>()->get_value<bool>());
}

TEST_F(RemapHandlers, AnEmptyCanvasIsLeftAsItIs) {
    for (const char* type : {"Rgb_fp", "Float32<3>", "Float32"}) {
        SCOPED_TRACE(type);
        auto canvas = session.Canvas(type, 0, 0);
        auto noPixels = mdltest::SizeOnlyCanvas(0, 0, type);
        for (RemapHandler handler : {RemapLinearToSrgb, RemapNormalToUnit, RemapSquareRoot, RemapTimesThousand}) {
            if (canvas) handler(canvas.get());
            handler(noPixels.get());
        }
        if (canvas) {
            EXPECT_EQ(canvas->get_resolution_x(), 0u);
            EXPECT_EQ(canvas->get_resolution_y(), 0u);
        }
    }
    EXPECT_EQ(mdltest::LiveDoubles(), 0);
}

TEST_F(RemapHandlers, NeverReachPastTheCanvasBuffer) {
    // A one-float canvas handed to the colour handler: only its own floats are converted
    // (the sanitizers would see anything beyond them).
    auto canvas = RowCanvas("Float32", {0.5f, 0.002f});
    RemapLinearToSrgb(canvas.get());
    RemapNormalToUnit(canvas.get());
    ExpectFloatsNear(CanvasPixels(canvas.get()).Data(), {(0.73536f + 1.0f) * 0.5f, (0.02584f + 1.0f) * 0.5f}, 2e-5f);
}

TEST(CanvasFloatCount, IsComputedInSixtyFourBits) {
    // 65536 x 65536 x 3 wraps to 0 in 32 bits.
    auto canvas = mdltest::SizeOnlyCanvas(65536, 65536, "Rgb_fp");
    EXPECT_EQ(CanvasFloatCount(*canvas, 3), 12884901888ull);
    EXPECT_EQ(CanvasFloatCount(*canvas, 1), 4294967296ull);
    auto wide = mdltest::SizeOnlyCanvas(4294967295u, 2, "Float32");
    EXPECT_EQ(CanvasFloatCount(*wide, 3), 25769803770ull);
}

TEST(FloatsPerPixel, FollowsThePixelType) {
    EXPECT_EQ(FloatsPerPixel("Rgb_fp"), 3u);
    EXPECT_EQ(FloatsPerPixel("Float32<3>"), 3u);
    EXPECT_EQ(FloatsPerPixel("Float32"), 1u);
    EXPECT_EQ(FloatsPerPixel("Boolean"), 0u);
    EXPECT_EQ(FloatsPerPixel("Rgba"), 0u);
    EXPECT_EQ(FloatsPerPixel(nullptr), 0u);
}

}  // namespace
