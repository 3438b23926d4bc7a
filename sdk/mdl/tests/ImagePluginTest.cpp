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

// Encoded image files in memory, and their bytes cut or patched.
std::string Encoded(const char* format, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 12345;  // noise, so the coded data is not tiny
    for (unsigned char& v : rgb) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<unsigned char>(state >> 24);
    }
    std::string bytes;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (std::string(format) == "jpg") {
        EXPECT_NE(stbi_write_jpg_to_func(append, &bytes, width, height, 3, rgb.data(), 90), 0);
    } else {
        EXPECT_NE(stbi_write_png_to_func(append, &bytes, width, height, 3, rgb.data(), width * 3), 0);
    }
    return bytes;
}

// The JPEG with its frame declaring width x height, its coded data cut to `coded` bytes
// and the end-of-image marker after them (-1 keeps the data whole).
std::string PatchedJpeg(const std::string& jpeg, int width, int height, long coded = -1) {
    std::string out = jpeg;
    const std::size_t frame = out.find("\xff\xc0");
    EXPECT_NE(frame, std::string::npos);
    out[frame + 5] = static_cast<char>(height >> 8), out[frame + 6] = static_cast<char>(height & 0xff);
    out[frame + 7] = static_cast<char>(width >> 8), out[frame + 8] = static_cast<char>(width & 0xff);
    if (coded >= 0) {
        const std::size_t scan = out.find("\xff\xda");
        const std::size_t data = scan + 2 + ((static_cast<unsigned char>(out[scan + 2]) << 8) |
                                              static_cast<unsigned char>(out[scan + 3]));
        out = out.substr(0, data + static_cast<std::size_t>(coded)) + "\xff\xd9";
    }
    return out;
}

// The PNG with its header declaring width x height (its checksum left wrong: the decoder
// does not need it).
std::string PatchedPng(const std::string& png, std::uint32_t width, std::uint32_t height) {
    std::string out = png;
    for (int i = 0; i < 4; ++i) {
        out[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        out[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return out;
}

// A decoded image whose data ends early is refused from what its header and its size tell,
// before its pixels are allocated; it is never handed out with made-up pixels.
TEST_F(ImagePlugin, ImagesWhoseDataEndsEarlyAreRefused) {
    TempDir dir;
    const std::string jpeg = Encoded("jpg", 64, 48);
    const std::string png = Encoded("png", 64, 48);
    const std::string exrPath = dir.Path() + "/whole.exr";
    {
        std::vector<Imf::Rgba> pixels(64 * 48, Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f));
        Imf::RgbaOutputFile out(exrPath.c_str(), 64, 48, Imf::WRITE_RGBA);
        out.setFrameBuffer(pixels.data(), 1, 64);
        out.writePixels(48);
    }
    const std::string exr = TempDir::Read(exrPath);
    struct Case {
        const char* label;
        const char* name;
        std::string bytes;
        int code;
        const char* message;  // in the reason given; null for a decoded image
    } const cases[] = {
        {"whole JPEG", "whole.jpg", jpeg, 0, nullptr},
        {"JPEG cut in its coded data", "cut.jpg", jpeg.substr(0, jpeg.size() * 6 / 10), -4, "premature end of JPEG data"},
        {"JPEG without its end marker", "open.jpg", jpeg.substr(0, jpeg.size() - 2), -4, "premature end of JPEG data"},
        {"JPEG cut in its headers", "head.jpg", jpeg.substr(0, 40), -4, nullptr},
        {"JPEG declaring 16384 x 16384 pixels with 64 bytes of coded data", "huge.jpg",
         PatchedJpeg(jpeg, 16384, 16384, 64), -4, "64 bytes of coded data cannot hold the 16384 x 16384 pixels"},
        {"JPEG declaring 4096 x 4096 pixels with the data of 64 x 48", "large.jpg", PatchedJpeg(jpeg, 4096, 4096), -4,
         "cannot hold the 4096 x 4096 pixels"},
        {"whole PNG", "whole.png", png, 0, nullptr},
        {"PNG cut in its image data", "cut.png", png.substr(0, png.size() * 6 / 10), -4, nullptr},
        {"PNG declaring 16384 x 16384 pixels with the data of 64 x 48", "huge.png", PatchedPng(png, 16384, 16384), -4,
         nullptr},
        {"whole EXR", "whole.exr", exr, 0, nullptr},
        {"EXR cut in its pixels", "cut.exr", exr.substr(0, exr.size() * 6 / 10), -4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Mdl_standin_image info{};
        std::vector<float> pixels;
        std::string message;
        EXPECT_EQ(Decode(dir.Write(c.name, c.bytes), &info, &pixels, &message), c.code) << message;
        if (c.code != 0) {
            EXPECT_EQ(info.pixels, nullptr);
            EXPECT_FALSE(message.empty());
        }
        if (c.message != nullptr) {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace mdlsdk_test
