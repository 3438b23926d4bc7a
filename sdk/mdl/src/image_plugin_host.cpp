// Loads the image plug-in with dlopen and keeps it for the life of the process.
#include "image_plugin_host.h"

#include <dlfcn.h>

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

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The folder of the SDK library itself (with its trailing slash), or "" when unknown.
std::string OwnDirectory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || !info.dli_fname) {
        return {};
    }
    const std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A bare file name is looked up beside the SDK library first, then by the loader's search.
void* OpenLibrary(const std::string& path) {
    if (path.find('/') == std::string::npos) {
        const std::string beside = OwnDirectory() + path;
        if (void* handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return handle;
        }
    }
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

int LoadImagePlugin(const std::string& path, std::string* error) {
    PluginState& plugin = Plugin();
    if (plugin.handle) {
        return 0;
    }
    void* handle = OpenLibrary(path);
    if (!handle && EndsWith(path, ".dll")) {
        // Callers written for Windows name the plug-in by its DLL name.
        handle = OpenLibrary(path.substr(0, path.size() - 4) + ".so");
    }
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

std::shared_ptr<DecodedImage> DecodeImage(const std::string& path, std::string* error) {
    PluginState& plugin = Plugin();
    if (!plugin.handle) {
        *error = "no image plug-in loaded";
        return nullptr;
    }
    Mdl_standin_image raw{0, 0, nullptr, 0};
    char message[256] = {};
    const int result = plugin.decode(path.c_str(), &raw, message, sizeof message);
    if (result != 0) {
        *error = "cannot decode '" + path + "': " + message;
        return nullptr;
    }
    // The plug-in owns the pixels until its free function runs, whatever happens here.
    std::unique_ptr<Mdl_standin_image, Mdl_standin_image_free_function*> owned(&raw, plugin.free_image);
    auto image = std::make_shared<DecodedImage>();
    image->width = raw.width;
    image->height = raw.height;
    image->is_linear = raw.is_linear != 0;
    image->rgba.assign(raw.rgba, raw.rgba + static_cast<std::size_t>(raw.width) * raw.height * 4);
    return image;
}

}  // namespace mdlsdk
