// Canvases of float pixels cut into tiles; with tile sizes of 0 a layer is one tile.
#include "canvas.h"

#include <cstring>

#include "budget.h"

namespace mdlsdk {

namespace {
// A canvas's pixel storage, over all its tiles and layers, is capped so that a hostile
// resolution is refused rather than allocated (and then baked pixel by pixel).
using budget::kMaxCanvasBytes;
constexpr std::uint64_t kMaxTiles = 1u << 20;
}  // namespace

const char* CanonicalPixelType(const char* pixel_type) {
    if (!pixel_type) {
        return nullptr;
    }
    static const char* const kTypes[] = {"Rgb_fp", "Float32<3>", "Float32"};
    for (const char* t : kTypes) {
        if (std::strcmp(t, pixel_type) == 0) {
            return t;
        }
    }
    return nullptr;
}

mi::Uint32 ComponentsOfPixelType(const char* pixel_type) {
    const char* t = CanonicalPixelType(pixel_type);
    if (!t) {
        return 0;
    }
    return std::strcmp(t, "Float32") == 0 ? 1u : 3u;
}

Tile::Tile(const char* pixel_type, mi::Uint32 width, mi::Uint32 height, mi::Uint32 components)
    : m_type(pixel_type), m_width(width), m_height(height), m_components(components),
      m_pixels(static_cast<std::size_t>(width) * height * components, 0.0f) {}

Canvas* Canvas::Create(const char* pixel_type, mi::Uint32 width, mi::Uint32 height, mi::Uint32 tile_width,
                       mi::Uint32 tile_height, mi::Uint32 layers, mi::Float32 gamma) {
    const char* type = CanonicalPixelType(pixel_type);
    if (!type || layers == 0) {
        return nullptr;
    }
    const mi::Uint32 components = ComponentsOfPixelType(type);
    const mi::Uint32 tw = tile_width == 0 || tile_width > width ? width : tile_width;
    const mi::Uint32 th = tile_height == 0 || tile_height > height ? height : tile_height;
    // The pixels per layer that fit the cap, compared with width x height, which cannot wrap
    // in 64 bits: no product that could is ever formed.
    const std::uint64_t pixels_per_layer_limit = kMaxCanvasBytes / layers / (components * sizeof(float));
    if (static_cast<std::uint64_t>(width) * height > pixels_per_layer_limit) {
        return nullptr;
    }
    const mi::Uint32 tiles_x = tw == 0 ? 1 : (width + tw - 1) / tw;
    const mi::Uint32 tiles_y = th == 0 ? 1 : (height + th - 1) / th;
    if (static_cast<std::uint64_t>(tiles_x) * tiles_y * layers > kMaxTiles) {
        return nullptr;
    }
    Handle<Canvas> canvas(new Canvas());
    canvas->m_type = type;
    canvas->m_width = width;
    canvas->m_height = height;
    canvas->m_tile_width = tw;
    canvas->m_tile_height = th;
    canvas->m_tiles_x = tiles_x;
    canvas->m_tiles_y = tiles_y;
    canvas->m_layers = layers;
    canvas->m_components = components;
    canvas->m_gamma = gamma > 0.0f ? gamma : 1.0f;
    canvas->m_tiles.reserve(static_cast<std::size_t>(tiles_x) * tiles_y * layers);
    for (mi::Uint32 l = 0; l < layers; ++l) {
        for (mi::Uint32 ty = 0; ty < tiles_y; ++ty) {
            for (mi::Uint32 tx = 0; tx < tiles_x; ++tx) {
                // Edge tiles are cut to the canvas.
                const mi::Uint32 w = tw == 0 ? 0 : std::min(tw, width - tx * tw);
                const mi::Uint32 h = th == 0 ? 0 : std::min(th, height - ty * th);
                canvas->m_tiles.emplace_back(new Tile(type, w, h, components));
            }
        }
    }
    return canvas.extract();
}

Tile* Canvas::TileAt(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const {
    if (layer >= m_layers) {
        return nullptr;
    }
    // A canvas without pixels still has its one (empty) tile at (0, 0).
    if ((x >= m_width && !(x == 0 && m_width == 0)) || (y >= m_height && !(y == 0 && m_height == 0))) {
        return nullptr;
    }
    const mi::Uint32 tx = m_tile_width == 0 ? 0 : x / m_tile_width;
    const mi::Uint32 ty = m_tile_height == 0 ? 0 : y / m_tile_height;
    const std::size_t index = (static_cast<std::size_t>(layer) * m_tiles_y + ty) * m_tiles_x + tx;
    return m_tiles[index].get();
}

Tile* Canvas::RetainedTile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const {
    if (ShouldFail("get_tile")) {
        return nullptr;
    }
    Tile* tile = TileAt(x, y, layer);
    if (tile) {
        tile->retain();
    }
    return tile;
}

const mi::neuraylib::ITile* Canvas::get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const {
    return RetainedTile(x, y, layer);
}

mi::neuraylib::ITile* Canvas::get_tile(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) {
    return RetainedTile(x, y, layer);
}

float* Canvas::PixelAt(mi::Uint32 x, mi::Uint32 y) {
    Tile* tile = TileAt(x, y, 0);
    const mi::Uint32 lx = m_tile_width == 0 ? 0 : x % m_tile_width;
    const mi::Uint32 ly = m_tile_height == 0 ? 0 : y % m_tile_height;
    return tile->Pixels() + (static_cast<std::size_t>(ly) * tile->get_resolution_x() + lx) * m_components;
}

mi::neuraylib::ICanvas* ImageApi::create_canvas(const char* pixel_type, mi::Uint32 width, mi::Uint32 height,
                                                mi::Uint32 tile_width, mi::Uint32 tile_height, mi::Uint32 layers,
                                                bool is_cubemap, mi::Float32 gamma) const {
    if (is_cubemap || ShouldFail("create_canvas")) {
        return nullptr;
    }
    return Canvas::Create(pixel_type, width, height, tile_width, tile_height, layers, gamma);
}

}  // namespace mdlsdk
