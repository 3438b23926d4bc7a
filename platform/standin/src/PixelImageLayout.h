// The layout of the framework's pixel images as the stand-in keeps it beside them: the
// host header keeps the members private, so the constructors record each image here and
// the destructor takes it out again. For the stand-in's own sources only.
#pragma once

#include <cstdint>

#include "platform/QorPixelImage.h"

namespace hoststandin::detail {

struct PixelImageLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    QorPixelImageFormat format = kQorPixelFormatGray8;
    const void* pixels = nullptr;  // owned by the image (or by the caller who lent it)
};

// The layout of a live image. Every image is made by the stand-in's constructors and so
// recorded; throws std::invalid_argument for an address that holds no live image.
PixelImageLayout LayoutOf(const QorPixelImage& image);

}  // namespace hoststandin::detail
