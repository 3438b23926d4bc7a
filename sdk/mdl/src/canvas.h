// Canvases and tiles of float pixels, and the image component that creates them.
#pragma once

#include <vector>

#include <mi/neuraylib/icanvas.h>
#include <mi/neuraylib/iimage_api.h>

#include "object.h"

namespace mdlsdk {

// Components per pixel of a canvas pixel type, 0 when the type is not one of ours.
mi::Uint32 ComponentsOfPixelType(const char* pixel_type);
// The static spelling of a known pixel type, or null.
const char* CanonicalPixelType(const char* pixel_type);

class Tile final : public Object<mi::neuraylib::ITile> {
public:
    Tile(const char* pixel_type, mi::Uint32 width, mi::Uint32 height, mi::Uint32 components);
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
    const mi::neuraylib::ITile* get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const override;
    mi::neuraylib::ITile* get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) override;

    // Pixel (x, y) of layer 0, across tiles: `Components()` floats.
    float* PixelAt(mi::Uint32 x, mi::Uint32 y);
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

class ImageApi final : public Object<mi::neuraylib::IImage_api> {
public:
    mi::neuraylib::ICanvas* create_canvas(const char* pixel_type, mi::Uint32 width, mi::Uint32 height,
                                          mi::Uint32 tile_width, mi::Uint32 tile_height, mi::Uint32 layers,
                                          bool is_cubemap, mi::Float32 gamma) const override;
    mi::Uint32 get_components_per_pixel(const char* pixel_type) const override {
        return ComponentsOfPixelType(pixel_type);
    }
    mi::Uint32 get_bytes_per_component(const char* pixel_type) const override {
        return ComponentsOfPixelType(pixel_type) ? 4u : 0u;
    }
};

}  // namespace mdlsdk
