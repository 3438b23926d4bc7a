// Textures decoded once per file and gamma, shared by every plan.
#include "texture_cache.h"

#include <cmath>
#include <map>
#include <mutex>

#include "log.h"

namespace mdlsdk {

namespace {

// The SDK decodes an sRGB-encoded texture with the plain power 2.2, not the piecewise sRGB
// curve: a texel of 40/255 reads 0.0170, not 0.0212.
double SrgbToLinear(double c) { return std::pow(c, 2.2); }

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
    std::shared_ptr<const DecodedImage> raw = DecodeImage(path, &error);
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
    auto linear = std::make_shared<DecodedImage>(*raw);
    for (std::size_t i = 0; i < linear->rgba.size(); ++i) {
        if (i % 4 != 3) linear->rgba[i] = static_cast<float>(SrgbToLinear(linear->rgba[i]));
    }
    cache[key] = linear;
    return linear;
}

}  // namespace mdlsdk
