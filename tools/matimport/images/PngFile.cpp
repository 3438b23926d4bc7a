// PNG files through libpng, its errors turned into exceptions.
#include "images/PngFile.h"

#include <png.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "images/OutputFile.h"

namespace {

// libpng's errors end in a long jump back to the writer, with the message kept.
void PngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // An error handler must not return to libpng; the 1 is what setjmp then returns in the writer,
    // sending it into its failure branch.
    png_longjmp(png, 1);
}

// Shared by both writers, which set the output and call setjmp first, since a libpng call in here
// may end in PngError's jump.
void WriteImage(png_structp png, png_infop info, const PngImage& image) {
    // Indexed by channels - 1, so channels must be 1 to 4: 3 picks entry 2, RGB.
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    // Rows are packed without padding: 10 RGB texels of 16 bits take 10 * 3 * 2 = 60 bytes, so row
    // 2 starts at byte 120.
    const std::size_t rowBytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels) * (image.bits == 16 ? 2 : 1);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(image.bytes + y * rowBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bits, kColorTypes[image.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
}

// libpng hands over the encoded file in pieces, in order; the io pointer is the vector EncodePng
// registered.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PngImage& image) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot encode a PNG image: out of memory");
    }
    // Zero on the direct call; after a libpng error control comes back here with 1, and message
    // holds the text PngError stored.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot encode a PNG image: " + message);
    }
    png_set_write_fn(png, &bytes, AppendBytes, nullptr);
    WriteImage(png, info, image);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void WritePngFile(const std::filesystem::path& path, const PngImage& image) {
    OutputFile file(path);
    std::string message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        file.Fail("out of memory");
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        // Throws with libpng's message; unwinding then destroys file, which drops the temporary
        // file and leaves path as it was.
        file.Fail(message);
    }
    png_init_io(png, file.Stream());
    WriteImage(png, info, image);
    png_destroy_write_struct(&png, &info);
    // Only reached when libpng reported no error, so an incomplete image is not renamed over path.
    file.Close();
}
