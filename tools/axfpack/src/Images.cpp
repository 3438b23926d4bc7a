// Reading PNG and OpenEXR images for axfpack, values as stored.
#include "Images.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <limits>

namespace axfpack {
namespace {

// Images larger than this many values are refused before anything is allocated.
constexpr std::uint64_t kMaxImageValues = 1ull << 28;

bool SizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
    return width >= 1 && height >= 1 && width <= kMaxImageValues && height <= kMaxImageValues &&
           width * height <= kMaxImageValues / channels;
}

// Owns what libpng holds while a file is read; released after a longjmp back to the
// reading frame as on a normal return.
struct PngReader {
    std::FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (fp != nullptr) std::fclose(fp);
    }
};

void PngWarning(png_structp, png_const_charp) {}

void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text != nullptr) *text = message;
    png_longjmp(png, 1);
}

bool LoadPng(const std::filesystem::path& path, Image& image, std::string& error) {
    PngReader reader;
    std::string pngMessage;
    reader.fp = std::fopen(path.c_str(), "rb");
    if (reader.fp == nullptr) {
        error = "cannot open the file";
        return false;
    }
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngMessage, PngError, PngWarning);
    if (reader.png == nullptr) {
        error = "out of memory";
        return false;
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) {
        error = "out of memory";
        return false;
    }
    // No object with a destructor is created between here and the end of png_read_png.
    if (setjmp(png_jmpbuf(reader.png))) {
        error = "not a readable PNG: " + pngMessage;
        return false;
    }
    png_set_user_limits(reader.png, 1u << 20, 1u << 20);
    png_init_io(reader.png, reader.fp);
    png_read_png(reader.png, reader.info, PNG_TRANSFORM_EXPAND, nullptr);

    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    const int depth = png_get_bit_depth(reader.png, reader.info);
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
        !SizeAllowed(width, height, static_cast<std::uint64_t>(channels))) {
        error = "unsupported PNG layout or size";
        return false;
    }
    png_bytepp rows = png_get_rows(reader.png, reader.info);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = channels;
    image.data.resize(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(channels));
    float* out = image.data.data();
    const std::size_t rowValues = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        const png_bytep row = rows[y];
        for (std::size_t i = 0; i < rowValues; ++i) {
            *out++ = depth == 8 ? static_cast<float>(row[i]) / 255.0f
                                : static_cast<float>((row[2 * i] << 8) | row[2 * i + 1]) / 65535.0f;
        }
    }
    return true;
}

bool LoadExr(const std::filesystem::path& path, Image& image, std::string& error) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
        const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
        const Imf::ChannelList& list = file.header().channels();
        std::vector<std::string> names;
        if (list.findChannel("R") && list.findChannel("G") && list.findChannel("B")) {
            names = {"R", "G", "B"};
        } else if (list.findChannel("Y")) {
            names = {"Y"};
        } else {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (std::string(it.name()) != "A") names.push_back(it.name());
            if (names.size() != 1) {
                error = "EXR channels are neither R, G, B nor Y nor a single channel";
                return false;
            }
        }
        if (list.findChannel("A")) names.push_back("A");
        const auto channels = static_cast<int>(names.size());
        if (width < 1 || height < 1 ||
            !SizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                         static_cast<std::uint64_t>(channels))) {
            error = "EXR image too large";
            return false;
        }
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.channels = channels;
        image.data.assign(static_cast<std::size_t>(width * height * channels), 0.0f);
        Imf::FrameBuffer frame;
        const std::size_t xStride = sizeof(float) * static_cast<std::size_t>(channels);
        const std::size_t yStride = xStride * static_cast<std::size_t>(width);
        for (int c = 0; c < channels; ++c) {
            frame.insert(names[static_cast<std::size_t>(c)],
                         Imf::Slice::Make(Imf::FLOAT, image.data.data() + c, window, xStride, yStride));
        }
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (const std::exception& e) {
        error = std::string("not a readable EXR: ") + e.what();
        return false;
    }
}

}  // namespace

bool LoadImage(const std::filesystem::path& path, Image& image, std::string& error) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return LoadPng(path, image, error);
    if (extension == ".exr") return LoadExr(path, image, error);
    error = "not a .png or .exr file";
    return false;
}

}  // namespace axfpack
