// The image plug-in of the MDL SDK stand-in: PNG and JPEG through stb_image, EXR through
// OpenEXR, into RGBA of the file's own pixel type (8-bit stays 8-bit): stb_image's buffer is
// handed out as it is, without a copy.
#include "image_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

int DecodeStb(const std::string& path, Mdl_standin_image* image, std::uint64_t max_bytes, char* message,
              std::uint32_t size) {
    int w = 0, h = 0, channels = 0;
    if (!stbi_info(path.c_str(), &w, &h, &channels)) {
        SetMessage(message, size, std::string("cannot decode: ") + stbi_failure_reason());
        return -4;
    }
    const bool sixteen = stbi_is_16_bit(path.c_str());
    if (!Fits(w, h, sixteen ? 2 : 1, max_bytes, message, size)) {
        return -4;
    }
    void* pixels = sixteen ? static_cast<void*>(stbi_load_16(path.c_str(), &w, &h, &channels, 4))
                           : static_cast<void*>(stbi_load(path.c_str(), &w, &h, &channels, 4));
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
