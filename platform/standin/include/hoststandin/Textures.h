// The stand-in library's textures, which tests and tools read back from beside the
// handles the module holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/QorExport.h"
#include "platform/QorPixelImage.h"
#include "platform/VisMaterial.h"

// A texture keeps its own copy of the pixels of the images it was made from. Made only
// shared (std::make_shared), so that a handle's texture can be shared from beside it.
class QOR_API VisTexture : public std::enable_shared_from_this<VisTexture> {
public:
    // A texture holding a copy of `layers` pixel blocks of width x height texels each,
    // copied straight into its storage (never zero-filled first).
    VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
               QorPixelImageFormat format, const void* const* layerPixels);
    ~VisTexture();
    VisTexture(const VisTexture&) = delete;
    VisTexture& operator=(const VisTexture&) = delete;

    std::int32_t GetWidth() const { return width_; }
    std::int32_t GetHeight() const { return height_; }
    std::int32_t GetLayerCount() const { return layers_; }
    QorPixelImageFormat GetFormat() const { return format_; }
    std::int32_t GetChannelCount() const;
    bool IsFloating() const;
    // Texel value of one channel in the texture's own units (floats as stored, bytes
    // divided by 255). texel counts texels over all layers, layer after layer.
    float GetValue(std::size_t texel, std::int32_t channel) const;
    std::size_t GetTexelCount() const;
    const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }
    // Whether the flags of CreateTexture asked for mipmaps and for sRGB-aware filtering.
    bool mipmaps = false;
    bool filtered = false;

private:
    std::size_t LayerBytes() const;

    std::int32_t width_;
    std::int32_t height_;
    std::int32_t layers_;
    QorPixelImageFormat format_;
    std::vector<std::uint8_t> bytes_;
};

namespace hoststandin {

// The texture behind a handle; null for the null texture.
QOR_API std::shared_ptr<const VisTexture> TextureOf(const IVisTexturePtr& handle);

// Textures alive now.
QOR_API std::int64_t LiveTextures();

}  // namespace hoststandin
