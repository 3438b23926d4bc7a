// Textures decoded once per file and gamma, shared by every plan. The cache keeps at most
// budget::kMaxCachedImageBytes of pixels, dropping the least recently used images first (a
// plan that holds one keeps it alive); one plan may hold at most budget::kMaxPlanImageBytes.
#include "texture_cache.h"

#include <cmath>
#include <list>
#include <map>
#include <mutex>

#include "budget.h"
#include "log.h"

namespace mdlsdk {

namespace {

// The SDK decodes an sRGB-encoded texture with the plain power 2.2, not the piecewise sRGB
// curve: a texel of 40/255 reads 0.0170, not 0.0212.
double SrgbToLinear(double c) { return std::pow(c, 2.2); }

std::uint64_t BytesOf(const DecodedImage& image) { return image.rgba.size() * sizeof(float); }

class Cache {
public:
    std::shared_ptr<const DecodedImage> Find(const std::string& key) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end()) return nullptr;
        m_order.splice(m_order.end(), m_order, it->second.age);
        return it->second.image;
    }

    void Add(const std::string& key, std::shared_ptr<const DecodedImage> image) {
        m_bytes += BytesOf(*image);
        m_order.push_back(key);
        m_entries[key] = Entry{std::move(image), std::prev(m_order.end())};
        while (m_bytes > budget::kMaxCachedImageBytes && m_order.size() > 1) {
            const auto oldest = m_entries.find(m_order.front());
            m_bytes -= BytesOf(*oldest->second.image);
            m_entries.erase(oldest);
            m_order.pop_front();
        }
    }

private:
    struct Entry {
        std::shared_ptr<const DecodedImage> image;
        std::list<std::string>::iterator age;
    };
    std::map<std::string, Entry> m_entries;
    std::list<std::string> m_order;  // least recently used first
    std::uint64_t m_bytes = 0;
};

std::shared_ptr<const DecodedImage> CachedImage(const std::string& path, int gamma) {
    static std::mutex mutex;
    static Cache cache;
    const std::string key = path + "|" + std::to_string(gamma);
    std::lock_guard<std::mutex> lock(mutex);
    if (auto found = cache.Find(key)) {
        return found;
    }
    std::string error;
    std::shared_ptr<DecodedImage> raw = DecodeImage(path, &error);
    if (!raw) {
        // Not remembered: the cache holds only images that exist, however many paths
        // hostile modules name.
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE", error + "; lookups give 0");
        return nullptr;
    }
    // gamma_srgb decodes; gamma_default decodes files that store encoded values. In place:
    // the decoded pixels are this entry's alone.
    if (gamma == 2 || (gamma == 0 && !raw->is_linear)) {
        for (std::size_t i = 0; i < raw->rgba.size(); ++i) {
            if (i % 4 != 3) raw->rgba[i] = static_cast<float>(SrgbToLinear(raw->rgba[i]));
        }
    }
    cache.Add(key, raw);
    return raw;
}

}  // namespace

namespace {
thread_local ImageBudgetScope* t_scope = nullptr;
}  // namespace

ImageBudgetScope::ImageBudgetScope() : m_previous(t_scope) { t_scope = this; }

ImageBudgetScope::~ImageBudgetScope() { t_scope = m_previous; }

std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma) {
    std::shared_ptr<const DecodedImage> image = CachedImage(path, gamma);
    if (!image || !t_scope || t_scope->m_images.count(image.get())) {
        return image;
    }
    const std::uint64_t bytes = BytesOf(*image);
    if (t_scope->m_bytes + bytes > budget::kMaxPlanImageBytes) {
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE",
            budget::Exceeded("decoding '" + path + "' with the images before it",
                             std::to_string(budget::kMaxPlanImageBytes) + " bytes of decoded images per expression") +
                "; lookups give 0");
        return nullptr;
    }
    t_scope->m_bytes += bytes;
    t_scope->m_images.insert(image.get());
    return image;
}

}  // namespace mdlsdk
