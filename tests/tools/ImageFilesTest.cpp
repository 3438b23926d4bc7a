// The files the tools write: the one PNG writer keeps every sample at either depth and any
// channel count, and every writer names the file and the reason when it cannot write, a
// full disk included (which shows only when the file is closed).
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "images/OutputFile.h"
#include "images/PngFile.h"

namespace {

// The defaults are also what ReadStoredPng returns when it cannot read a file. No PNG has colour
// type -1 or zero width, so a failed read shows as failed comparisons in the test and not as a
// crash.
struct PngRead {
    png_uint_32 width = 0, height = 0;
    int bits = 0, colorType = -1;
    std::vector<std::uint8_t> bytes;  // rows as the file stores them
};

// Reads a PNG without any transformation: the samples as stored, 16-bit ones big-endian.
PngRead ReadStoredPng(const std::filesystem::path& path) {
    PngRead read;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error by jumping back to this point. The read structs are freed here
    // by hand, while the file is closed by its unique_ptr on either way out.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRead{};
    }
    png_init_io(png, file.get());
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    read.width = png_get_image_width(png, info);
    read.height = png_get_image_height(png, info);
    read.bits = png_get_bit_depth(png, info);
    read.colorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // The rows belong to the libpng structs, so their bytes are copied out before
    // png_destroy_read_struct frees them.
    for (png_uint_32 y = 0; y < read.height; ++y) read.bytes.insert(read.bytes.end(), rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

TEST(PngFile, KeepsEverySampleAtEitherDepthAndAnyChannelCount) {
    testsupport::TempDir dir("png");
    // Indexed by channels - 1: one channel is grey, two grey with alpha, three RGB, four RGBA.
    const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
    for (const std::int32_t bits : {8, 16}) {
        for (std::int32_t channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::int32_t width = 5, height = 3;
            // The largest image here has 5 * 3 * 4 * 16 / 8 = 120 bytes. The step of 37 in the
            // fill below is odd, so values repeat only after 256 bytes and no two bytes of an
            // image are equal.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * channels * bits / 8));
            // Every byte differs from its neighbours, so a swapped or shifted byte shows.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
            const std::filesystem::path path = dir / ("p" + std::to_string(bits) + std::to_string(channels) + ".png");
            WritePngFile(path, PngImage{width, height, channels, bits, bytes.data()});
            const PngRead read = ReadStoredPng(path);
            EXPECT_EQ(read.width, static_cast<png_uint_32>(width));
            EXPECT_EQ(read.height, static_cast<png_uint_32>(height));
            EXPECT_EQ(read.bits, bits);
            EXPECT_EQ(read.colorType, kColorTypes[channels - 1]);
            // The bytes in the file must equal the bytes handed in, at 16 bits too. WritePngFile
            // is therefore given 16-bit samples high byte first, as PNG stores them.
            EXPECT_EQ(read.bytes, bytes);
        }
    }
}

TEST(OutputFile, EveryWriterNamesTheFileAndWhyItCannotWrite) {
    testsupport::TempDir dir("out");
    // Both buffers fit a 4 x 4 image: 16 bytes for one 8-bit channel, 128 bytes for four 16-bit
    // channels.
    const std::vector<std::uint8_t> grey(16, 128), rgba16(4 * 4 * 4 * 2, 7);
    struct Writer {
        const char* what;
        std::function<void(const std::filesystem::path&)> write;
    };
    const Writer writers[] = {
        {"a whole file", [](const std::filesystem::path& p) { WriteFile(p, std::string(100000, 'x')); }},
        {"a file in pieces",
         [](const std::filesystem::path& p) {
             // The failure may come from a Write or from Close, and either will do. Close is
             // called explicitly so that an error seen only there is thrown inside the try block
             // below.
             OutputFile file(p);
             for (int i = 0; i < 100; ++i) file.Write(std::string(1000, 'y'));
             file.Close();
         }},
        {"an 8-bit PNG", [&](const std::filesystem::path& p) { WritePngFile(p, PngImage{4, 4, 1, 8, grey.data()}); }},
        {"a 16-bit PNG",
         [&](const std::filesystem::path& p) { WritePngFile(p, PngImage{4, 4, 4, 16, rgba16.data()}); }},
    };
    struct Target {
        std::filesystem::path path;
        std::string reason;
    };
    // Opening /dev/full succeeds and writing to it fails, while the other two targets fail when
    // they are opened. The second also requires that a writer does not create a missing parent
    // folder.
    const Target targets[] = {
        {"/dev/full", "No space left on device"},
        {dir / "missing" / "file", "No such file or directory"},
        {dir.Path(), "Is a directory"},
    };
    for (const Writer& writer : writers) {
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(writer.what) + " to " + target.path.string());
            try {
                writer.write(target.path);
                // A writer that returns as if all went well fails the test, and the loop still
                // goes on to the remaining targets.
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "cannot write " + target.path.string() + ": " + target.reason);
            }
        }
    }
}

}  // namespace
