// Loads the image plug-in with dlopen and keeps it for the life of the process.
#include "image_plugin_host.h"

#include <dlfcn.h>

#include <cmath>

#include "../plugin/image_plugin.h"

namespace mdlsdk {
namespace {

struct PluginState {
    void* handle = nullptr;
    Mdl_standin_image_decode_function* decode = nullptr;
    Mdl_standin_image_free_function* free_image = nullptr;
};

PluginState& Plugin() {
    static PluginState state;
    return state;
}

}  // namespace

int LoadImagePlugin(const std::string& path, std::string* error) {
    PluginState& plugin = Plugin();
    if (plugin.handle) {
        return 0;
    }
    // As the SDK does, the path is taken as given: a bare name is looked up as the dynamic
    // loader looks names up, not beside the SDK or the executable.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        *error = "cannot load plug-in library '" + path + "'" + (reason ? std::string(": ") + reason : std::string());
        return -1;
    }
    auto* version = reinterpret_cast<Mdl_standin_image_plugin_version_function*>(::dlsym(handle, kMdlStandinImageVersionSymbol));
    auto* decode = reinterpret_cast<Mdl_standin_image_decode_function*>(::dlsym(handle, kMdlStandinImageDecodeSymbol));
    auto* free_image = reinterpret_cast<Mdl_standin_image_free_function*>(::dlsym(handle, kMdlStandinImageFreeSymbol));
    if (!version || !decode || !free_image || version() != kMdlStandinImagePluginVersion) {
        ::dlclose(handle);
        *error = "'" + path + "' is not an image plug-in of this SDK";
        return -1;
    }
    plugin.handle = handle;
    plugin.decode = decode;
    plugin.free_image = free_image;
    return 0;
}

bool ImagePluginLoaded() { return Plugin().handle != nullptr; }

namespace {

// The SDK decodes an sRGB-encoded texture with the plain power 2.2, not the piecewise sRGB
// curve: a texel of 40/255 reads 0.0170, not 0.0212.
double SrgbToLinear(double c) { return std::pow(c, 2.2); }

}  // namespace

void DecodedImage::StoredTexel(std::size_t index, float out[4]) const {
    const std::size_t first = index * 4;
    if (channel_bytes == 1) {
        const auto* p = static_cast<const unsigned char*>(pixels.get()) + first;
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(p[c]) / 255.0f;
    } else if (channel_bytes == 2) {
        const auto* p = static_cast<const std::uint16_t*>(pixels.get()) + first;
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(p[c]) / 65535.0f;
    } else {
        const auto* p = static_cast<const float*>(pixels.get()) + first;
        for (int c = 0; c < 4; ++c) out[c] = p[c];
    }
}

void DecodedImage::Linearize(double rgba[4]) const {
    if (!decode_srgb) return;
    for (int c = 0; c < 3; ++c) rgba[c] = SrgbToLinear(rgba[c]);
}

std::shared_ptr<DecodedImage> DecodeImage(const std::string& path, std::uint64_t max_bytes, std::string* error) {
    PluginState& plugin = Plugin();
    if (!plugin.handle) {
        *error = "no image plug-in loaded";
        return nullptr;
    }
    auto raw = std::make_unique<Mdl_standin_image>(Mdl_standin_image{0, 0, nullptr, 0, 0});
    char message[256] = {};
    const int result = plugin.decode(path.c_str(), raw.get(), max_bytes, message, sizeof message);
    if (result != 0) {
        *error = "cannot decode '" + path + "': " + message;
        return nullptr;
    }
    auto image = std::make_shared<DecodedImage>();
    image->width = raw->width;
    image->height = raw->height;
    image->is_linear = raw->is_linear != 0;
    image->channel_bytes = raw->channel_bytes;
    // The pixels stay the plug-in's buffer until the last reader lets go; its free function
    // releases them.
    Mdl_standin_image* held = raw.release();
    image->pixels = std::shared_ptr<const void>(held->pixels, [held, free_image = plugin.free_image](const void*) {
        free_image(held);
        delete held;
    });
    return image;
}

}  // namespace mdlsdk
