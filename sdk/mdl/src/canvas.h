// Canvases and tiles of float pixels, and the image component that creates them.
#pragma once

#include <vector>

#include "object.h"

namespace mdlsdk {

// Components per pixel of a canvas pixel type, 0 when the type is not one of ours.
mi::Uint32 ComponentsOfPixelType(const char* pixel_type);
// The static spelling of a pixel type of our canvases ("Rgb_fp", "Float32<3>", "Float32"),
// or null.
const char* CanonicalPixelType(const char* pixel_type);

class Tile final : public Object<mi::neuraylib::ITile> {
public:
    Tile(const char* pixel_type, mi::Uint32 width, mi::Uint32 height, mi::Uint32 components);
    // Pixels as four floats (red, green, blue, alpha): a single float reads as grey, alpha is 1;
    // set_pixel keeps the colour's mean where one float is stored. Outside the tile nothing
    // is read or written.
    void get_pixel(mi::Uint32 x, mi::Uint32 y, mi::Float32* floats) const override;
    void set_pixel(mi::Uint32 x, mi::Uint32 y, const mi::Float32* floats) override;
    mi::Uint32 get_resolution_x() const override { return m_width; }
    mi::Uint32 get_resolution_y() const override { return m_height; }
    const char* get_type() const override { return m_type; }
    const void* get_data() const override { return m_pixels.data(); }
    void* get_data() override { return m_pixels.data(); }

    float* Pixels() { return m_pixels.data(); }
    mi::Uint32 Components() const { return m_components; }

private:
    const char* m_type;
    mi::Uint32 m_width;
    mi::Uint32 m_height;
    mi::Uint32 m_components;
    std::vector<float> m_pixels;
};

class Canvas final : public Object<mi::neuraylib::ICanvas> {
public:
    // Null when the arguments are refused (see IImage_api::create_canvas).
    static Canvas* Create(const char* pixel_type, mi::Uint32 width, mi::Uint32 height,
                          mi::Uint32 tile_width, mi::Uint32 tile_height, mi::Uint32 layers, mi::Float32 gamma);

    mi::Uint32 get_resolution_x() const override { return m_width; }
    mi::Uint32 get_resolution_y() const override { return m_height; }
    mi::Uint32 get_tile_resolution_x() const override { return m_tile_width; }
    mi::Uint32 get_tile_resolution_y() const override { return m_tile_height; }
    mi::Uint32 get_tiles_size_x() const override { return m_tiles_x; }
    mi::Uint32 get_tiles_size_y() const override { return m_tiles_y; }
    mi::Uint32 get_layers_size() const override { return m_layers; }
    const char* get_type() const override { return m_type; }
    mi::Float32 get_gamma() const override { return m_gamma; }
    void set_gamma(mi::Float32 gamma) override { m_gamma = gamma; }
    const mi::neuraylib::ITile* get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const override;
    mi::neuraylib::ITile* get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) override;

    // Pixel (x, y) of layer 0, across tiles: `Components()` floats.
    float* PixelAt(mi::Uint32 x, mi::Uint32 y);
    // Pixel (x, y) of a layer, across tiles; the position must lie on the canvas.
    float* PixelAt(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const;
    mi::Uint32 Components() const { return m_components; }

private:
    Canvas() = default;
    Tile* TileAt(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const;
    // The tile with a reference for the caller, or null (out of range, or a failure set up
    // by a test).
    Tile* RetainedTile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const;

    const char* m_type = nullptr;
    mi::Uint32 m_width = 0, m_height = 0, m_tile_width = 0, m_tile_height = 0;
    mi::Uint32 m_tiles_x = 0, m_tiles_y = 0, m_layers = 0, m_components = 0;
    mi::Float32 m_gamma = 1.0f;
    std::vector<Handle<Tile>> m_tiles;  // layer-major, then row of tiles, then column
};

// Canvases of the pixel types above; the pixel types of the SDK's other canvases are known by
// their components and sizes, and raw pixels convert to and from them. Encoding images into
// memory buffers and decoding them from there is the image plug-in's export and import side,
// which the stand-in's plug-in lacks: those calls answer null.
class ImageApi final : public Object<mi::neuraylib::IImage_api> {
public:
    mi::neuraylib::ICanvas* create_canvas(const char* pixel_type, mi::Uint32 width, mi::Uint32 height,
                                          mi::Uint32 tile_width, mi::Uint32 tile_height, mi::Uint32 layers,
                                          bool is_cubemap, mi::Float32 gamma) const override;
    mi::neuraylib::ITile* create_tile(const char* pixel_type, mi::Uint32 width, mi::Uint32 height) const override;
    mi::Sint32 read_raw_pixels(mi::Uint32 width, mi::Uint32 height, const mi::neuraylib::ICanvas* canvas,
                               mi::Uint32 canvas_x, mi::Uint32 canvas_y, mi::Uint32 canvas_layer, void* buffer,
                               bool buffer_topdown, const char* buffer_pixel_type, mi::Uint32 buffer_padding) const override;
    mi::Sint32 write_raw_pixels(mi::Uint32 width, mi::Uint32 height, mi::neuraylib::ICanvas* canvas, mi::Uint32 canvas_x,
                                mi::Uint32 canvas_y, mi::Uint32 canvas_layer, const void* buffer, bool buffer_topdown,
                                const char* buffer_pixel_type, mi::Uint32 buffer_padding) const override;
    mi::neuraylib::IBuffer* create_buffer_from_canvas(const mi::neuraylib::ICanvas* canvas, const char* image_format,
                                                      const char* pixel_type, const char* quality) const override;
    mi::neuraylib::ICanvas* create_canvas_from_buffer(const mi::neuraylib::IBuffer* buffer,
                                                      const char* image_format) const override;
    bool supports_format_for_decoding(const char* image_format, mi::neuraylib::IReader* reader) const override;
    bool supports_format_for_encoding(const char*) const override { return false; }
    mi::neuraylib::ICanvas* convert(const mi::neuraylib::ICanvas* canvas, const char* pixel_type) const override;
    void adjust_gamma(mi::neuraylib::ICanvas* canvas, mi::Float32 new_gamma) const override;
    mi::Uint32 get_components_per_pixel(const char* pixel_type) const override;
    mi::Uint32 get_bytes_per_component(const char* pixel_type) const override;
    mi::IArray* create_mipmaps(const mi::neuraylib::ICanvas* canvas, mi::Float32 gamma_override) const override;
};

}  // namespace mdlsdk
