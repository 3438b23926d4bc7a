// The stand-in's own way into the layout the host headers declare for the framework's and
// the library's value types (QorPixelImage, IVisTexturePtr), which they open to this one
// class of the host.
#pragma once

#include <memory>
#include <utility>

#include "platform/QorPixelImage.h"
#include "platform/VisMaterial.h"

class QorHostAccess {
public:
    static std::int32_t Width(const QorPixelImage& image) { return image.width_; }
    static std::int32_t Height(const QorPixelImage& image) { return image.height_; }
    static QorPixelImageFormat Format(const QorPixelImage& image) { return image.format_; }
    static const void* Pixels(const QorPixelImage& image) { return image.pixels_; }

    static const std::shared_ptr<const VisTexture>& Texture(const IVisTexturePtr& handle) {
        return handle.texture_;
    }
    static IVisTexturePtr Handle(std::shared_ptr<const VisTexture> texture) {
        IVisTexturePtr handle;
        handle.texture_ = std::move(texture);
        return handle;
    }
};
