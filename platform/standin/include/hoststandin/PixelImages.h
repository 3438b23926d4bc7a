// Inspection of the stand-in framework's pixel images from beside them, for tests and
// tools: their formats' texel layout and the live counts of images and of framework
// allocations.
#pragma once

#include <cstdint>

#include "platform/QorExport.h"
#include "platform/QorPixelImage.h"

namespace hoststandin {

// Whether the framework knows the format.
QOR_API bool IsKnownFormat(std::int32_t format);
// Values per texel of a format; 0 for a format the framework does not know.
QOR_API std::int32_t ChannelsOf(QorPixelImageFormat format);
// Whether the format's values are floats (otherwise bytes).
QOR_API bool IsFloatingFormat(QorPixelImageFormat format);
// Bytes of one texel.
QOR_API std::int32_t TexelBytes(QorPixelImageFormat format);

QOR_API QorPixelImageFormat FormatOf(const QorPixelImage& image);

// Pixel images alive now.
QOR_API std::int64_t LivePixelImages();
// Objects from the framework allocator (QorBaseUnknown's operator new) not yet freed.
QOR_API std::int64_t LiveFrameworkAllocations();

}  // namespace hoststandin
