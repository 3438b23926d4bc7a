// Pixel storage: a canvas of one or more layers, each cut into tiles of pixels.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

// A rectangle of pixels of one pixel type, stored row after row from the bottom-left pixel
// (pixel (0,0)) without gaps: "Rgb_fp" and "Float32<3>" hold three Float32 per pixel,
// "Float32" one.
class ITile
    : public base::Interface_declare<0xfeef34e5, 0x90ef, 0x4b25, 0x96, 0x3c, 0xe6,
                                     0x44, 0x95, 0xa6, 0x29, 0xbc> {
public:
    virtual Uint32 get_resolution_x() const = 0;
    virtual Uint32 get_resolution_y() const = 0;
    // The pixel type. Static storage.
    virtual const char* get_type() const = 0;
    // The pixel buffer, owned by the tile and valid while the tile lives; writable through a
    // non-const tile.
    virtual const void* get_data() const = 0;
    virtual void* get_data() = 0;

protected:
    ~ITile() = default;
};

class ICanvas
    : public base::Interface_declare<0x428461b7, 0xd799, 0x4018, 0xa1, 0xb4, 0x4c,
                                     0x1a, 0xa9, 0x6f, 0x10, 0xf4> {
public:
    virtual Uint32 get_resolution_x() const = 0;
    virtual Uint32 get_resolution_y() const = 0;
    virtual Uint32 get_tile_resolution_x() const = 0;
    virtual Uint32 get_tile_resolution_y() const = 0;
    virtual Uint32 get_tiles_size_x() const = 0;
    virtual Uint32 get_tiles_size_y() const = 0;
    virtual Uint32 get_layers_size() const = 0;
    // The pixel type. Static storage.
    virtual const char* get_type() const = 0;
    virtual Float32 get_gamma() const = 0;

    // The tile holding pixel (pixel_x, pixel_y) of `layer`, retained (shared with the
    // canvas: writes through it change the canvas); null out of range.
    virtual const ITile* get_tile(Uint32 pixel_x = 0, Uint32 pixel_y = 0, Uint32 layer = 0) const = 0;
    virtual ITile* get_tile(Uint32 pixel_x = 0, Uint32 pixel_y = 0, Uint32 layer = 0) = 0;

protected:
    ~ICanvas() = default;
};

}  // namespace mi::neuraylib
