// The stand-in library's textures, which copy the pixels of the images they are made
// from, and the texture factory.
#include "hoststandin/Textures.h"

#include <atomic>
#include <cstring>

#include "PixelImageLayout.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/PixelImages.h"

namespace {
std::atomic<std::int64_t> gLiveTextures{0};
}

const IVisTexturePtr IVisTexturePtr::kNullPtr{};

VisTexture::VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
                       QorPixelImageFormat format, const void* const* layerPixels)
    : width_(width), height_(height), layers_(layers), format_(format) {
    const std::size_t layerBytes = LayerBytes();
    // Reserved, then appended: each byte is written once, by the copy.
    bytes_.reserve(layerBytes * static_cast<std::size_t>(layers));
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
