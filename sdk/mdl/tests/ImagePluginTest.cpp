// The image plug-in through its C entry points, as the SDK calls it: PNG, JPEG and EXR into
// RGBA of the file's own pixel type, rows from the top, and refusals with their codes.
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "../plugin/image_plugin.h"
#include "sdk_test_support.h"

namespace mdlsdk_test {
namespace {

class ImagePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = ::dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(m_handle) << ::dlerror();
        decode = reinterpret_cast<Mdl_standin_image_decode_function*>(::dlsym(m_handle, kMdlStandinImageDecodeSymbol));
        free_image = reinterpret_cast<Mdl_standin_image_free_function*>(::dlsym(m_handle, kMdlStandinImageFreeSymbol));
        auto* version = reinterpret_cast<Mdl_standin_image_plugin_version_function*>(
            ::dlsym(m_handle, kMdlStandinImageVersionSymbol));
        ASSERT_TRUE(decode && free_image && version);
        EXPECT_EQ(version(), kMdlStandinImagePluginVersion);
    }

    // Decodes and copies out as floats scaled to [0, 1] (8- and 16-bit) or as stored (float),
    // freeing through the plug-in.
    int Decode(const std::string& path, Mdl_standin_image* info, std::vector<float>* pixels, std::string* message,
               std::uint64_t max_bytes = 0) {
        Mdl_standin_image image{};
        char text[160] = {};
        const int result = decode(path.c_str(), &image, max_bytes, text, sizeof text);
        *message = text;
        *info = image;
        if (result == 0) {
            const std::size_t count = std::size_t{image.width} * image.height * 4;
            pixels->resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                switch (image.channel_bytes) {
                    case 1: (*pixels)[i] = static_cast<const unsigned char*>(image.pixels)[i] / 255.0f; break;
                    case 2: (*pixels)[i] = static_cast<const std::uint16_t*>(image.pixels)[i] / 65535.0f; break;
                    default: (*pixels)[i] = static_cast<const float*>(image.pixels)[i]; break;
                }
            }
            free_image(&image);
            EXPECT_EQ(image.pixels, nullptr);
        }
        return result;
    }

    Mdl_standin_image_decode_function* decode = nullptr;
    Mdl_standin_image_free_function* free_image = nullptr;

private:
    void* m_handle = nullptr;
};

TEST_F(ImagePlugin, DecodesPngOfTheTestData) {
    Mdl_standin_image info{};
    std::vector<float> pixels;
    std::string message;
    ASSERT_EQ(Decode(DataDir() + "/optix_apps/textures/logo_512.png", &info, &pixels, &message), 0) << message;
    EXPECT_EQ(info.width, 512u);
    EXPECT_EQ(info.height, 512u);
    EXPECT_EQ(info.is_linear, 0);
    EXPECT_EQ(info.channel_bytes, 1u);  // 8-bit file, 8-bit pixels
    float lowest = 1.0f, highest = 0.0f;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        lowest = std::min(lowest, pixels[i]);
        highest = std::max(highest, pixels[i]);
        if (i % 4 == 3) {
            EXPECT_EQ(pixels[i], 1.0f);  // RGB file: opaque
        }
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_LT(lowest, highest);
}

TEST_F(ImagePlugin, DecodesJpegAndExrKeepingRowOrder) {
    TempDir dir;
    // 2 x 2: top row red and green, bottom row blue and white.
    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const std::string jpeg = dir.Path() + "/quad.jpg";
    ASSERT_NE(stbi_write_jpg(jpeg.c_str(), 2, 2, 3, rgb, 100), 0);
    const std::string exr = dir.Path() + "/quad.exr";
    {
        Imf::Rgba quad[4];
        const float values[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 4, 4}};
        for (int i = 0; i < 4; ++i) {
            quad[i] = Imf::Rgba(values[i][0], values[i][1], values[i][2], 0.5f);
        }
        Imf::RgbaOutputFile out(exr.c_str(), 2, 2, Imf::WRITE_RGBA);
        out.setFrameBuffer(quad, 1, 2);
        out.writePixels(2);
    }
    Mdl_standin_image info{};
    std::vector<float> pixels;
    std::string message;
    ASSERT_EQ(Decode(jpeg, &info, &pixels, &message), 0) << message;
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.is_linear, 0);
    // JPEG blurs colours; only which channel dominates is kept.
    EXPECT_GT(pixels[0], pixels[1]);      // top-left red
    EXPECT_GT(pixels[4 + 1], pixels[4 + 2]);  // top-right green
    EXPECT_GT(pixels[8 + 2], pixels[8 + 0]);  // bottom-left blue
    EXPECT_GT(pixels[12 + 0] + pixels[12 + 1] + pixels[12 + 2], 2.4f);  // bottom-right white

    ASSERT_EQ(Decode(exr, &info, &pixels, &message), 0) << message;
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.is_linear, 1);
    EXPECT_EQ(info.channel_bytes, 4u);
    const std::vector<float> expected = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.5f, 4, 4, 4, 0.5f};
    EXPECT_EQ(pixels, expected);  // linear values above 1 kept
}

TEST_F(ImagePlugin, RefusesWithCodes) {
    TempDir dir;
    const std::string corrupt = dir.Write("corrupt.png", "\x89PNG\r\n\x1a\nnot really");
    const std::string text = dir.Write("notes.txt", "hello");
    struct Case {
        std::string path;
        int code;
    } const cases[] = {
        {dir.Path() + "/missing.png", -2},
        {text, -3},
        {corrupt, -4},
        {dir.Write("corrupt.exr", "v/1\x01garbage"), -4},
    };
    for (const Case& c : cases) {
        Mdl_standin_image info{};
        std::vector<float> pixels;
        std::string message;
        EXPECT_EQ(Decode(c.path, &info, &pixels, &message), c.code) << c.path;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(info.pixels, nullptr);
    }
    Mdl_standin_image info{};
    EXPECT_EQ(decode(nullptr, &info, 0, nullptr, 0), -1);
}

}  // namespace
}  // namespace mdlsdk_test
