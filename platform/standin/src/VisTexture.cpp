// The stand-in library's textures, which copy the pixels of the images they are made
// from, and the texture factory.
#include "hoststandin/Textures.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "PixelImageLayout.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/PixelImages.h"

namespace {
std::atomic<std::int64_t> gLiveTextures{0};

// QORVIS_HUGE_PAGES=0 keeps the system's pages for every texture, for comparison: on a
// virtual machine that hands idle memory back to its host, huge pages taken after a pause
// are dearer than small ones (docs/performance.md).
bool HugePagesWanted() {
    static const bool wanted = [] {
        const char* setting = std::getenv("QORVIS_HUGE_PAGES");
        return setting == nullptr || std::string_view(setting) != "0";
    }();
    return wanted;
}

// A large texture's storage is new memory that its copy faults in page by page; on 2 MiB
// pages, where the system offers them on request, that is a fault per 2 MiB instead of
// per 4 KiB, and the clearing runs at memory speed. Only whole huge pages inside the
// storage are asked for; small textures, and systems without the request, keep the
// system's pages.
void AdviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHugePage || !HugePagesWanted()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
}  // namespace

const IVisTexturePtr IVisTexturePtr::kNullPtr{};

VisTexture::VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
                       QorPixelImageFormat format, const void* const* layerPixels)
    : width_(width), height_(height), layers_(layers), format_(format) {
    const std::size_t layerBytes = LayerBytes();
    // Reserved, then appended: each byte is written once, by the copy.
    bytes_.reserve(layerBytes * static_cast<std::size_t>(layers));
    AdviseHugePages(bytes_.data(), bytes_.capacity());
    for (std::int32_t i = 0; i < layers; ++i) {
        const auto* pixels = static_cast<const std::uint8_t*>(layerPixels[i]);
        bytes_.insert(bytes_.end(), pixels, pixels + layerBytes);
    }
    ++gLiveTextures;
}

VisTexture::~VisTexture() { --gLiveTextures; }

std::int32_t VisTexture::GetChannelCount() const { return hoststandin::ChannelsOf(format_); }

bool VisTexture::IsFloating() const { return hoststandin::IsFloatingFormat(format_); }

std::size_t VisTexture::LayerBytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           static_cast<std::size_t>(hoststandin::TexelBytes(format_));
}

std::size_t VisTexture::GetTexelCount() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           static_cast<std::size_t>(layers_);
}

float VisTexture::GetValue(std::size_t texel, std::int32_t channel) const {
    std::size_t i = texel * static_cast<std::size_t>(GetChannelCount()) + static_cast<std::size_t>(channel);
    if (IsFloating()) {
        float v;
        std::memcpy(&v, bytes_.data() + i * sizeof(float), sizeof(float));
        return v;
    }
    return static_cast<float>(bytes_[i]) / 255.0f;
}

std::shared_ptr<const VisTexture> hoststandin::TextureOf(const IVisTexturePtr& handle) {
    const VisTexture* texture = handle.get();
    return texture != nullptr ? texture->shared_from_this() : nullptr;
}

std::int64_t hoststandin::LiveTextures() { return gLiveTextures.load(); }

IVisTexturePtr VisTextureFactory::CreateTexture(const QorPixelImage* image, bool mipmaps,
                                                bool filtered) {
    return CreateTextureLayer(&image, 1, mipmaps, filtered);
}

IVisTexturePtr VisTextureFactory::CreateTextureLayer(const QorPixelImage* const* images,
                                                     std::int32_t count, bool mipmaps,
                                                     bool filtered) {
    if (hostfaults::OnCall(hostfaults::CallKind::CreateTexture)) return IVisTexturePtr::kNullPtr;
    if (images == nullptr || count < 1 || images[0] == nullptr) return IVisTexturePtr::kNullPtr;
    const hoststandin::detail::PixelImageLayout first = hoststandin::detail::LayoutOf(*images[0]);
    std::vector<const void*> layerPixels(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        if (images[i] == nullptr) return IVisTexturePtr::kNullPtr;
        const hoststandin::detail::PixelImageLayout layer = hoststandin::detail::LayoutOf(*images[i]);
        if (layer.width != first.width || layer.height != first.height || layer.format != first.format) {
            return IVisTexturePtr::kNullPtr;
        }
        layerPixels[static_cast<std::size_t>(i)] = layer.pixels;
    }
    auto texture = std::make_shared<VisTexture>(first.width, first.height, count, first.format, layerPixels.data());
    texture->mipmaps = mipmaps;
    texture->filtered = filtered;
    return IVisTexturePtr(std::move(texture));
}
