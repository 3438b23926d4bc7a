// Textures decoded once per file and gamma, shared by every plan. The cache keeps at most
// budget::kMaxCachedImageBytes of pixels, dropping the least recently used images first (a
// plan that holds one keeps it alive); one plan may hold at most budget::kMaxPlanImageBytes.
// Both limits can be lowered for tests (mi_standin_set_image_limits).
#include "texture_cache.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <type_traits>

#include <mdl_standin/control.h>

#include "budget.h"
#include "log.h"
#include "object.h"

namespace mdlsdk {

namespace {

std::atomic<std::uint64_t> g_plan_limit{0};   // 0: budget::kMaxPlanImageBytes
std::atomic<std::uint64_t> g_cache_limit{0};  // 0: budget::kMaxCachedImageBytes
std::atomic<std::uint64_t> g_cached_bytes{0};

std::uint64_t PlanLimit() {
    const std::uint64_t lowered = g_plan_limit.load();
    return lowered != 0 ? lowered : budget::kMaxPlanImageBytes;
}
std::uint64_t CacheLimit() {
    const std::uint64_t lowered = g_cache_limit.load();
    return lowered != 0 ? lowered : budget::kMaxCachedImageBytes;
}

std::uint64_t BytesOf(const DecodedImage& image) { return image.Bytes(); }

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
        while (m_bytes > CacheLimit() && m_order.size() > 1) {
            const auto oldest = m_entries.find(m_order.front());
            m_bytes -= BytesOf(*oldest->second.image);
            m_entries.erase(oldest);
            m_order.pop_front();
        }
        g_cached_bytes = m_bytes;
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
    // No image larger than one plan may hold is decoded at all.
    std::shared_ptr<DecodedImage> raw = DecodeImage(path, PlanLimit(), &error);
    if (!raw) {
        // Not remembered: the cache holds only images that exist, however many paths
        // hostile modules name.
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE", error + "; lookups give 0");
        return nullptr;
    }
    // gamma_srgb decodes; gamma_default decodes files that store encoded values. Each lookup
    // decodes what it filtered: the pixels stay as the file stored them.
    raw->decode_srgb = gamma == 2 || (gamma == 0 && !raw->is_linear);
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
    const std::uint64_t limit = PlanLimit();
    if (t_scope->m_bytes + bytes > limit) {
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE",
            budget::Exceeded("decoding '" + path + "' with the images before it",
                             std::to_string(limit) + " bytes of decoded images per expression") +
                "; lookups give 0");
        return nullptr;
    }
    t_scope->m_bytes += bytes;
    t_scope->m_images.insert(image.get());
    return image;
}

}  // namespace mdlsdk

STANDIN_EXPORT void mi_standin_set_image_limits(mi::Uint64 plan_bytes, mi::Uint64 cache_bytes) {
    mdlsdk::g_plan_limit = plan_bytes;
    mdlsdk::g_cache_limit = cache_bytes;
}

STANDIN_EXPORT mi::Uint64 mi_standin_cached_image_bytes() { return mdlsdk::g_cached_bytes.load(); }

static_assert(std::is_same_v<decltype(mi_standin_set_image_limits), Mi_standin_set_image_limits_function>);
static_assert(std::is_same_v<decltype(mi_standin_cached_image_bytes), Mi_standin_cached_image_bytes_function>);
