// Textures decoded once per file and gamma, shared by every plan.
#include "texture_cache.h"

#include <cmath>
#include <map>
#include <mutex>

#include "log.h"

namespace mdlsdk {

namespace {

double SrgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const DecodedImage>> cache;
    const std::string key = path + "|" + std::to_string(gamma);
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    std::string error;
    std::shared_ptr<DecodedImage> raw = DecodeImage(path, &error);
    if (!raw) {
        // Not remembered: the cache holds only images that exist, however many paths
        // hostile modules name.
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE", error + "; lookups give 0");
        return nullptr;
    }
    // gamma_srgb decodes; gamma_default decodes files that store encoded values.
    const bool decode = gamma == 2 || (gamma == 0 && !raw->is_linear);
    if (!decode) {
        cache[key] = raw;
        return raw;
    }
    // In place: the decoded pixels are this entry's alone.
    for (std::size_t i = 0; i < raw->rgba.size(); ++i) {
        if (i % 4 != 3) raw->rgba[i] = static_cast<float>(SrgbToLinear(raw->rgba[i]));
    }
    cache[key] = raw;
    return raw;
}

}  // namespace mdlsdk
