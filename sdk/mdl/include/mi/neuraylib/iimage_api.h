// Creation of canvases, and what the pixel types of the SDK hold.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class ICanvas;

class IImage_api
    : public base::Interface_declare<0x4c25a4f0, 0x2bac, 0x4ce6, 0xb0, 0xab, 0x4d,
                                     0x94, 0xbf, 0xfd, 0x97, 0xa5> {
public:
    // A new canvas owned by the caller, every pixel 0. Pixel types: "Rgb_fp", "Float32<3>",
    // "Float32"; any other gives null. Tile sizes of 0 mean one tile covering the whole
    // layer. Null as well when layers is 0, for a cube map (not supported), or when the pixel
    // storage would exceed 2^28 bytes (all tiles and layers; refused before allocating). gamma 0 means the
    // pixel type's default (1.0 for the float types).
    virtual ICanvas* create_canvas(const char* pixel_type, Uint32 width, Uint32 height,
                                   Uint32 tile_width = 0, Uint32 tile_height = 0,
                                   Uint32 layers = 1, bool is_cubemap = false,
                                   Float32 gamma = 0.0f) const = 0;

    // Components per pixel of a pixel type (3, 3, 1), 0 for unknown types.
    virtual Uint32 get_components_per_pixel(const char* pixel_type) const = 0;
    // Bytes per component (4 for the float types), 0 for unknown types.
    virtual Uint32 get_bytes_per_component(const char* pixel_type) const = 0;

protected:
    ~IImage_api() = default;
};

}  // namespace mi::neuraylib
