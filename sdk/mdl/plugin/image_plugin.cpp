// The image plug-in of the MDL SDK stand-in: PNG and JPEG through stb_image, EXR through
// OpenEXR, into RGBA of the file's own pixel type (8-bit stays 8-bit): stb_image's buffer is
// handed out as it is, without a copy.
#include "image_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <stb_image.h>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint64_t kMaxPixels = kMdlStandinImageMaxPixels;

void SetMessage(char* message, std::uint32_t size, const std::string& text) {
    if (message && size > 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(message, text.data(), n);
        message[n] = '\0';
    }
}

bool HasExtension(const std::string& path, const char* extension) {
    const std::size_t n = std::strlen(extension);
    if (path.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const char c = path[path.size() - n + i];
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(c))) != extension[i]) {
            return false;
        }
    }
    return true;
}

// Whether w x h pixels of four `channel_bytes` channels fit both limits; the reason when not.
bool Fits(std::int64_t w, std::int64_t h, std::uint32_t channel_bytes, std::uint64_t max_bytes, char* message,
          std::uint32_t size) {
    const std::string extent = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
        SetMessage(message, size, extent + " exceeds the resource budget (" + std::to_string(kMaxPixels) + " pixels)");
        return false;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 * channel_bytes;
    if (max_bytes != 0 && bytes > max_bytes) {
        SetMessage(message, size, extent + " (" + std::to_string(bytes) + " bytes decoded) exceeds the resource budget (" +
                                      std::to_string(max_bytes) + " bytes)");
        return false;
    }
    return true;
}

// The file's bytes, read once: the checks and the decoder see the same bytes, however the
// file changes meanwhile. False when it cannot be read; reading stops past `limit` bytes.
bool ReadWhole(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return false;
    }
    unsigned char chunk[1 << 16];
    std::size_t n = 0;
    while (bytes.size() <= limit && (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return std::ferror(file.get()) == 0;
}

std::uint32_t BigEndian16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// Why a JPEG's data ends before its image does, as a decoder that reads to the end would
// find ("premature end of JPEG data"); empty when it does not, or when its structure is
// not one this reads (the decoder judges that). Told from the markers and the sizes alone,
// so that a file declaring more pixels than its data holds is refused before they are
// allocated: every block of every component costs at least one bit of Huffman-coded data
// (its DC code), so N bytes of coded data hold at most 8 N blocks.
std::string JpegEndsEarly(const std::vector<unsigned char>& data) {
    const std::string premature = "premature end of JPEG data: ";
    const std::size_t size = data.size();
    std::size_t at = 2;  // after the start-of-image marker
    std::uint64_t blocks = 0, coded = 0;
    std::uint32_t width = 0, height = 0;
    bool huffman = false;
    for (;;) {
        if (at >= size || data[at] != 0xFF) {
            return at >= size ? premature + "the file ends before the image does" : std::string();
        }
        while (at < size && data[at] == 0xFF) {
            ++at;  // a marker, after any fill bytes
        }
        if (at >= size) {
            return premature + "the file ends before the image does";
        }
        const unsigned char marker = data[at++];
        if (marker == 0xD9) {
            break;  // end of image
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;  // markers without a length
        }
        if (size - at < 2 || size - at < BigEndian16(&data[at])) {
            return premature + "the file ends inside a marker segment";
        }
        const std::size_t length = BigEndian16(&data[at]);
        const unsigned char* segment = &data[at + 2];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && blocks == 0 && length >= 8) {
            height = BigEndian16(segment + 1);
            width = BigEndian16(segment + 3);
            const std::size_t components = segment[5];
            if (length < 8 + 3 * components) {
                return std::string();
            }
            std::uint32_t hmax = 1, vmax = 1;
            for (std::size_t i = 0; i < components; ++i) {
                hmax = std::max<std::uint32_t>(hmax, segment[7 + 3 * i] >> 4);
                vmax = std::max<std::uint32_t>(vmax, segment[7 + 3 * i] & 15);
            }
            for (std::size_t i = 0; i < components; ++i) {
                const std::uint64_t h = segment[7 + 3 * i] >> 4, v = segment[7 + 3 * i] & 15;
                const std::uint64_t columns = (std::uint64_t{width} * h + hmax - 1) / hmax;
                const std::uint64_t rows = (std::uint64_t{height} * v + vmax - 1) / vmax;
                blocks += ((columns + 7) / 8) * ((rows + 7) / 8);
            }
            // Arithmetic coding packs blocks tighter than a bit each.
            huffman = marker <= 0xC7;
        }
        at += length;
        if (marker != 0xDA) {
            continue;
        }
        // A scan: its coded data runs to the next marker; a stuffed 0xFF 0x00 is one byte of
        // data, a restart marker lies between two runs of it.
        for (;;) {
            if (at >= size) {
                return premature + "the file ends inside the coded data";
            }
            if (data[at] != 0xFF) {
                ++coded, ++at;
            } else if (at + 1 < size && data[at + 1] == 0x00) {
                ++coded, at += 2;
            } else if (at + 1 < size && data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7) {
                at += 2;
            } else {
                break;
            }
        }
    }
    if (huffman && coded < (blocks + 7) / 8) {
        return premature + std::to_string(coded) + " bytes of coded data cannot hold the " + std::to_string(width) +
               " x " + std::to_string(height) + " pixels declared (" + std::to_string(blocks) +
               " blocks need at least " + std::to_string((blocks + 7) / 8) + " bytes)";
    }
    return std::string();
}

int DecodeStb(const std::string& path, Mdl_standin_image* image, std::uint64_t max_bytes, char* message,
              std::uint32_t size) {
    // The decoder takes the file's length as an int.
    constexpr auto kMaxFileBytes = static_cast<std::size_t>(std::numeric_limits<int>::max());
    std::vector<unsigned char> bytes;
    if (!ReadWhole(path, kMaxFileBytes, bytes)) {
        SetMessage(message, size, "cannot read file");
        return -2;
    }
    if (bytes.size() > kMaxFileBytes) {
        SetMessage(message, size, "file larger than the decoder reads (" + std::to_string(kMaxFileBytes) + " bytes)");
        return -4;
    }
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) {
        SetMessage(message, size, std::string("cannot decode: ") + stbi_failure_reason());
        return -4;
    }
    const bool sixteen = stbi_is_16_bit_from_memory(data, length);
    if (!Fits(w, h, sixteen ? 2 : 1, max_bytes, message, size)) {
        return -4;
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        const std::string early = JpegEndsEarly(bytes);
        if (!early.empty()) {
            SetMessage(message, size, early);
            return -4;
        }
    }
    void* pixels = sixteen ? static_cast<void*>(stbi_load_16_from_memory(data, length, &w, &h, &channels, 4))
                           : static_cast<void*>(stbi_load_from_memory(data, length, &w, &h, &channels, 4));
    if (!pixels) {
        SetMessage(message, size, std::string("cannot decode: ") + stbi_failure_reason());
        return -4;
    }
    image->width = static_cast<std::uint32_t>(w);
    image->height = static_cast<std::uint32_t>(h);
    image->pixels = pixels;
    image->is_linear = 0;
    image->channel_bytes = sixteen ? 2 : 1;
    return 0;
}

int DecodeExr(const std::string& path, Mdl_standin_image* image, std::uint64_t max_bytes, char* message,
              std::uint32_t size) {
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i window = file.dataWindow();
        const std::int64_t w = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
        const std::int64_t h = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
        if (!Fits(w, h, 4, max_bytes, message, size)) {
            return -4;
        }
        Imf::Array2D<Imf::Rgba> pixels(h, w);
        file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * w, 1, static_cast<std::size_t>(w));
        file.readPixels(window.min.y, window.max.y);
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::unique_ptr<float, void (*)(void*)> rgba(static_cast<float*>(std::malloc(count * 4 * sizeof(float))), std::free);
        if (!rgba) {
            SetMessage(message, size, "out of memory");
            return -4;
        }
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                const Imf::Rgba& p = pixels[y][x];
                float* out = &rgba.get()[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
                out[3] = p.a;
            }
        }
        image->width = static_cast<std::uint32_t>(w);
        image->height = static_cast<std::uint32_t>(h);
        image->pixels = rgba.release();
        image->is_linear = 1;
        image->channel_bytes = 4;
        return 0;
    } catch (const std::exception& e) {
        SetMessage(message, size, std::string("cannot decode: ") + e.what());
        return -4;
    }
}

}  // namespace

PLUGIN_EXPORT int mdl_standin_image_plugin_version() { return kMdlStandinImagePluginVersion; }

PLUGIN_EXPORT int mdl_standin_image_decode(const char* path, Mdl_standin_image* image, std::uint64_t max_bytes,
                                           char* message, std::uint32_t message_size) {
    if (!path || !image) {
        SetMessage(message, message_size, "invalid arguments");
        return -1;
    }
    *image = Mdl_standin_image{0, 0, nullptr, 0, 0};
    const std::string file(path);
    // Only a regular file is opened: opening a FIFO blocks until a writer comes.
    struct stat status {};
    if (::stat(path, &status) != 0) {
        SetMessage(message, message_size, "cannot open file");
        return -2;
    }
    if (!S_ISREG(status.st_mode)) {
        SetMessage(message, message_size, "not a regular file");
        return -2;
    }
    if (std::FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        SetMessage(message, message_size, "cannot open file");
        return -2;
    }
    if (HasExtension(file, ".exr")) {
        return DecodeExr(file, image, max_bytes, message, message_size);
    }
    if (HasExtension(file, ".png") || HasExtension(file, ".jpg") || HasExtension(file, ".jpeg")) {
        return DecodeStb(file, image, max_bytes, message, message_size);
    }
    SetMessage(message, message_size, "unsupported image format");
    return -3;
}

PLUGIN_EXPORT void mdl_standin_image_free(Mdl_standin_image* image) {
    if (image) {
        if (image->channel_bytes == 4) {
            std::free(image->pixels);
        } else {
            stbi_image_free(image->pixels);
        }
        image->pixels = nullptr;
    }
}
