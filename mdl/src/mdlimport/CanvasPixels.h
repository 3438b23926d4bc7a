// Direct access to the float pixels of a baked canvas: its single tile, which covers the
// whole canvas because the canvases are created with tile sizes of 0.
#pragma once

#include <cstdint>

#include <mi/mdl_sdk.h>

namespace mdlimport {

// Floats per pixel of a pixel type: 3 for "Rgb_fp" and "Float32<3>", 1 for "Float32",
// 0 for anything else.
std::uint32_t FloatsPerPixel(const char* pixelType);

// width x height x floatsPerPixel, in 64 bits so that no resolution a canvas reports wraps.
std::uint64_t CanvasFloatCount(const mi::neuraylib::ICanvas& canvas, std::uint32_t floatsPerPixel);

// The canvas's one tile (the one at pixel (0, 0) of layer 0) and its buffer. The buffer belongs to the tile, which
// this object holds a reference on, so the pointer is valid while the object lives.
class CanvasPixels {
public:
    explicit CanvasPixels(mi::neuraylib::ICanvas* canvas);
    // False when the canvas has no tile or the tile no buffer.
    explicit operator bool() const { return data_ != nullptr; }
    float* Data() const { return data_; }

private:
    mi::base::Handle<mi::neuraylib::ITile> tile_;
    float* data_ = nullptr;
};

}  // namespace mdlimport
