// Pixel access to the single-tile float canvases the baker fills.
#include "mdlimport/CanvasPixels.h"

#include <cstring>

#include "SdkRelease.h"

namespace mdlimport {

std::uint32_t FloatsPerPixel(const char* pixelType) {
    if (pixelType == nullptr) return 0;
    if (std::strcmp(pixelType, "Rgb_fp") == 0 || std::strcmp(pixelType, "Float32<3>") == 0) return 3;
    if (std::strcmp(pixelType, "Float32") == 0) return 1;
    return 0;
}

std::uint64_t CanvasFloatCount(const mi::neuraylib::ICanvas& canvas, std::uint32_t floatsPerPixel) {
    return std::uint64_t{canvas.get_resolution_x()} * canvas.get_resolution_y() * floatsPerPixel;
}

CanvasPixels::CanvasPixels(mi::neuraylib::ICanvas* canvas) {
    if (canvas == nullptr) return;
    tile_ = release::CanvasTile(canvas);
    if (tile_) data_ = static_cast<float*>(tile_->get_data());
}

}  // namespace mdlimport
