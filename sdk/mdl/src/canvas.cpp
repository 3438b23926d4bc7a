// Canvases of float pixels cut into tiles; with tile sizes of 0 a layer is one tile.
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "budget.h"
#include "log.h"
#include "values.h"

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
    return Extract(canvas);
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

float* Canvas::PixelAt(mi::Uint32 x, mi::Uint32 y) { return PixelAt(x, y, 0); }

float* Canvas::PixelAt(mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer) const {
    Tile* tile = TileAt(x, y, layer);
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

// ---- pixels as four floats

void Tile::get_pixel(mi::Uint32 x, mi::Uint32 y, mi::Float32* floats) const {
    if (!floats || x >= m_width || y >= m_height) return;
    const float* p = m_pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * m_components;
    if (m_components == 1) {
        floats[0] = floats[1] = floats[2] = p[0];
    } else {
        floats[0] = p[0];
        floats[1] = p[1];
        floats[2] = p[2];
    }
    floats[3] = 1.0f;
}

void Tile::set_pixel(mi::Uint32 x, mi::Uint32 y, const mi::Float32* floats) {
    if (!floats || x >= m_width || y >= m_height) return;
    float* p = m_pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * m_components;
    if (m_components == 1) {
        p[0] = (floats[0] + floats[1] + floats[2]) / 3.0f;
    } else {
        p[0] = floats[0];
        p[1] = floats[1];
        p[2] = floats[2];
    }
}

namespace {

struct PixelType {
    mi::Uint32 components;
    mi::Uint32 bytes;  // per component
    bool is_float;
};

// Every pixel type of the SDK's canvases ("Rgbe" and "Rgbea" share an exponent byte, which
// raw pixels here do not encode: they are known by their sizes only).
const PixelType* FindPixelType(const char* name) {
    static const std::map<std::string, PixelType> kTypes = {
        {"Sint8", {1, 1, false}},     {"Sint32", {1, 4, false}},    {"Float32", {1, 4, true}},
        {"Float32<2>", {2, 4, true}}, {"Float32<3>", {3, 4, true}}, {"Float32<4>", {4, 4, true}},
        {"Rgb", {3, 1, false}},       {"Rgba", {4, 1, false}},      {"Rgbe", {4, 1, false}},
        {"Rgbea", {5, 1, false}},     {"Rgb_16", {3, 2, false}},    {"Rgba_16", {4, 2, false}},
        {"Rgb_fp", {3, 4, true}},     {"Color", {4, 4, true}}};
    if (!name) return nullptr;
    const auto it = kTypes.find(name);
    return it == kTypes.end() ? nullptr : &it->second;
}

bool RawConvertible(const char* name) {
    return FindPixelType(name) && std::strcmp(name, "Rgbe") != 0 && std::strcmp(name, "Rgbea") != 0;
}

// One pixel of a buffer of `type` from and to four floats: 8- and 16-bit components are the
// range [0, 1], rounded; Sint32 keeps the integer; one component is grey (its mean when written).
void DecodeRaw(const char* type, const unsigned char* in, float* rgba) {
    const PixelType& t = *FindPixelType(type);
    float c[4] = {0, 0, 0, 1};
    for (mi::Uint32 i = 0; i < t.components && i < 4; ++i) {
        if (t.is_float) {
            std::memcpy(&c[i], in + i * 4, 4);
        } else if (std::strcmp(type, "Sint32") == 0) {
            mi::Sint32 v;
            std::memcpy(&v, in, 4);
            c[i] = static_cast<float>(v);
        } else if (std::strcmp(type, "Sint8") == 0) {
            c[i] = static_cast<signed char>(in[i]) / 127.0f;
        } else if (t.bytes == 2) {
            std::uint16_t v;
            std::memcpy(&v, in + i * 2, 2);
            c[i] = v / 65535.0f;
        } else {
            c[i] = in[i] / 255.0f;
        }
    }
    if (t.components == 1) c[1] = c[2] = c[0];
    std::copy(c, c + 4, rgba);
}

void EncodeRaw(const char* type, const float* rgba, unsigned char* out) {
    const PixelType& t = *FindPixelType(type);
    float c[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    if (t.components == 1) c[0] = (rgba[0] + rgba[1] + rgba[2]) / 3.0f;
    auto unit = [](float v, float scale) { return static_cast<long>(std::lround(std::clamp(v, 0.0f, 1.0f) * scale)); };
    for (mi::Uint32 i = 0; i < t.components && i < 4; ++i) {
        if (t.is_float) {
            std::memcpy(out + i * 4, &c[i], 4);
        } else if (std::strcmp(type, "Sint32") == 0) {
            const mi::Sint32 v = std::isfinite(c[i]) ? static_cast<mi::Sint32>(std::clamp(c[i], -2147483648.0f, 2147483520.0f)) : 0;
            std::memcpy(out, &v, 4);
        } else if (std::strcmp(type, "Sint8") == 0) {
            out[i] = static_cast<unsigned char>(static_cast<signed char>(std::lround(std::clamp(c[i], -1.0f, 1.0f) * 127.0f)));
        } else if (t.bytes == 2) {
            const auto v = static_cast<std::uint16_t>(unit(c[i], 65535.0f));
            std::memcpy(out + i * 2, &v, 2);
        } else {
            out[i] = static_cast<unsigned char>(unit(c[i], 255.0f));
        }
    }
}

// Checks of read_raw_pixels and write_raw_pixels; 0 when the area can be copied.
mi::Sint32 CheckRaw(mi::Uint32 width, mi::Uint32 height, const mi::neuraylib::ICanvas* canvas, mi::Uint32 x, mi::Uint32 y,
                    mi::Uint32 layer, const void* buffer, const char* type) {
    if (!canvas || !buffer || !type) return -1;
    if (width == 0 || height == 0) return -2;
    if (!RawConvertible(type)) return -3;
    if (static_cast<std::uint64_t>(x) + width > canvas->get_resolution_x() ||
        static_cast<std::uint64_t>(y) + height > canvas->get_resolution_y() || layer >= canvas->get_layers_size()) {
        return -4;
    }
    return 0;
}

// The canvas behind the interface, when it is one of ours.
const Canvas* OurCanvas(const mi::neuraylib::ICanvas* canvas) { return dynamic_cast<const Canvas*>(canvas); }

// Pixel (x, y) of a layer as four floats, and back.
void ReadPixel(const Canvas& canvas, mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer, float* rgba) {
    const float* p = canvas.PixelAt(x, y, layer);
    if (canvas.Components() == 1) {
        rgba[0] = rgba[1] = rgba[2] = p[0];
    } else {
        std::copy(p, p + 3, rgba);
    }
    rgba[3] = 1.0f;
}

void WritePixel(const Canvas& canvas, mi::Uint32 x, mi::Uint32 y, mi::Uint32 layer, const float* rgba) {
    float* p = canvas.PixelAt(x, y, layer);
    if (canvas.Components() == 1) {
        p[0] = (rgba[0] + rgba[1] + rgba[2]) / 3.0f;
    } else {
        std::copy(rgba, rgba + 3, p);
    }
}

}  // namespace

mi::neuraylib::ITile* ImageApi::create_tile(const char* pixel_type, mi::Uint32 width, mi::Uint32 height) const {
    const char* type = CanonicalPixelType(pixel_type);
    if (!type || width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * height * ComponentsOfPixelType(type) * sizeof(float) > kMaxCanvasBytes) {
        return nullptr;
    }
    return new Tile(type, width, height, ComponentsOfPixelType(type));
}

namespace {

// Copies the area [x, x + width) x [y, y + height) of a layer between the canvas and a buffer
// of another pixel type, pixel by pixel through four floats (into the buffer, or out of it).
mi::Sint32 CopyRaw(mi::Uint32 width, mi::Uint32 height, const mi::neuraylib::ICanvas* canvas, mi::Uint32 canvas_x,
                   mi::Uint32 canvas_y, mi::Uint32 layer, const void* buffer, bool topdown, const char* type,
                   mi::Uint32 padding, bool into_buffer) {
    if (const mi::Sint32 check = CheckRaw(width, height, canvas, canvas_x, canvas_y, layer, buffer, type)) {
        return check;
    }
    const Canvas* ours = OurCanvas(canvas);
    if (!ours) return -1;
    const PixelType& t = *FindPixelType(type);
    const std::size_t pixel_bytes = static_cast<std::size_t>(t.components) * t.bytes;
    const std::size_t row_bytes = width * pixel_bytes + padding;
    for (mi::Uint32 row = 0; row < height; ++row) {
        // Canvas rows run top to bottom here (as the baker fills them), as a top-down buffer's do.
        const mi::Uint32 y = canvas_y + (topdown ? row : height - 1 - row);
        // Written only when copying into the buffer, which the caller then handed over as such.
        auto* bytes = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer)) + row * row_bytes;
        for (mi::Uint32 col = 0; col < width; ++col) {
            float rgba[4];
            if (into_buffer) {
                ReadPixel(*ours, canvas_x + col, y, layer, rgba);
                EncodeRaw(type, rgba, bytes + col * pixel_bytes);
            } else {
                DecodeRaw(type, bytes + col * pixel_bytes, rgba);
                WritePixel(*ours, canvas_x + col, y, layer, rgba);
            }
        }
    }
    return 0;
}

}  // namespace

mi::Sint32 ImageApi::read_raw_pixels(mi::Uint32 width, mi::Uint32 height, const mi::neuraylib::ICanvas* canvas,
                                     mi::Uint32 canvas_x, mi::Uint32 canvas_y, mi::Uint32 canvas_layer, void* buffer,
                                     bool buffer_topdown, const char* buffer_pixel_type, mi::Uint32 buffer_padding) const {
    return CopyRaw(width, height, canvas, canvas_x, canvas_y, canvas_layer, buffer, buffer_topdown, buffer_pixel_type,
                   buffer_padding, true);
}

mi::Sint32 ImageApi::write_raw_pixels(mi::Uint32 width, mi::Uint32 height, mi::neuraylib::ICanvas* canvas,
                                      mi::Uint32 canvas_x, mi::Uint32 canvas_y, mi::Uint32 canvas_layer,
                                      const void* buffer, bool buffer_topdown, const char* buffer_pixel_type,
                                      mi::Uint32 buffer_padding) const {
    return CopyRaw(width, height, canvas, canvas_x, canvas_y, canvas_layer, buffer, buffer_topdown, buffer_pixel_type,
                   buffer_padding, false);
}

mi::neuraylib::IBuffer* ImageApi::create_buffer_from_canvas(const mi::neuraylib::ICanvas*, const char* image_format,
                                                            const char*, const char*) const {
    Log(mi::base::MESSAGE_SEVERITY_ERROR, "IMAGE",
        std::string("no image plug-in encodes the format '") + (image_format ? image_format : "") + "'");
    return nullptr;
}

mi::neuraylib::ICanvas* ImageApi::create_canvas_from_buffer(const mi::neuraylib::IBuffer*, const char* image_format) const {
    Log(mi::base::MESSAGE_SEVERITY_ERROR, "IMAGE",
        std::string("no image plug-in decodes the format '") + (image_format ? image_format : "") + "' from memory");
    return nullptr;
}

bool ImageApi::supports_format_for_decoding(const char* image_format, mi::neuraylib::IReader*) const {
    if (!image_format) return false;
    std::string format(image_format);
    std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::tolower(c); });
    return format == "png" || format == "jpg" || format == "jpeg" || format == "exr";
}

mi::neuraylib::ICanvas* ImageApi::convert(const mi::neuraylib::ICanvas* canvas, const char* pixel_type) const {
    const Canvas* ours = OurCanvas(canvas);
    if (!ours || !CanonicalPixelType(pixel_type)) return nullptr;
    Handle<Canvas> copy(Canvas::Create(pixel_type, ours->get_resolution_x(), ours->get_resolution_y(),
                                       ours->get_tile_resolution_x(), ours->get_tile_resolution_y(), ours->get_layers_size(),
                                       ours->get_gamma()));
    if (!copy) return nullptr;
    for (mi::Uint32 l = 0; l < ours->get_layers_size(); ++l) {
        for (mi::Uint32 y = 0; y < ours->get_resolution_y(); ++y) {
            for (mi::Uint32 x = 0; x < ours->get_resolution_x(); ++x) {
                float rgba[4];
                ReadPixel(*ours, x, y, l, rgba);
                WritePixel(*copy, x, y, l, rgba);
            }
        }
    }
    return Extract(copy);
}

void ImageApi::adjust_gamma(mi::neuraylib::ICanvas* canvas, mi::Float32 new_gamma) const {
    const Canvas* ours = OurCanvas(canvas);
    if (!ours || !(new_gamma > 0.0f)) return;
    const float exponent = ours->get_gamma() / new_gamma;
    for (mi::Uint32 l = 0; l < ours->get_layers_size(); ++l) {
        for (mi::Uint32 y = 0; y < ours->get_resolution_y(); ++y) {
            for (mi::Uint32 x = 0; x < ours->get_resolution_x(); ++x) {
                float* p = ours->PixelAt(x, y, l);
                for (mi::Uint32 c = 0; c < ours->Components(); ++c) p[c] = p[c] > 0.0f ? std::pow(p[c], exponent) : p[c];
            }
        }
    }
    canvas->set_gamma(new_gamma);
}

mi::Uint32 ImageApi::get_components_per_pixel(const char* pixel_type) const {
    const PixelType* t = FindPixelType(pixel_type);
    return t ? t->components : 0u;
}

mi::Uint32 ImageApi::get_bytes_per_component(const char* pixel_type) const {
    const PixelType* t = FindPixelType(pixel_type);
    return t ? t->bytes : 0u;
}

mi::IArray* ImageApi::create_mipmaps(const mi::neuraylib::ICanvas* canvas, mi::Float32 gamma_override) const {
    const Canvas* ours = OurCanvas(canvas);
    if (!ours || ours->get_resolution_x() <= 1 || ours->get_resolution_y() <= 1) return nullptr;
    const float gamma = gamma_override != 0.0f ? gamma_override : ours->get_gamma();
    std::vector<Handle<mi::base::IInterface>> levels;
    Handle<const Canvas> previous = mi::base::make_handle_dup(ours);
    // Each level halves the one before (2 x 2 pixels averaged in linear values, the last row
    // or column of an odd size repeated) down to one pixel.
    while (previous->get_resolution_x() > 1 || previous->get_resolution_y() > 1) {
        const mi::Uint32 w = std::max(1u, previous->get_resolution_x() / 2), h = std::max(1u, previous->get_resolution_y() / 2);
        Handle<Canvas> level(Canvas::Create(previous->get_type(), w, h, 0, 0, previous->get_layers_size(), gamma));
        if (!level) return nullptr;
        for (mi::Uint32 l = 0; l < level->get_layers_size(); ++l) {
            for (mi::Uint32 y = 0; y < h; ++y) {
                for (mi::Uint32 x = 0; x < w; ++x) {
                    float sum[4] = {0, 0, 0, 0};
                    for (mi::Uint32 dy = 0; dy < 2; ++dy) {
                        for (mi::Uint32 dx = 0; dx < 2; ++dx) {
                            float rgba[4];
                            ReadPixel(*previous, std::min(2 * x + dx, previous->get_resolution_x() - 1),
                                      std::min(2 * y + dy, previous->get_resolution_y() - 1), l, rgba);
                            for (int c = 0; c < 3; ++c) sum[c] += std::pow(std::max(rgba[c], 0.0f), gamma) / 4.0f;
                        }
                    }
                    for (int c = 0; c < 3; ++c) sum[c] = std::pow(sum[c], 1.0f / gamma);
                    sum[3] = 1.0f;
                    WritePixel(*level, x, y, l, sum);
                }
            }
        }
        levels.emplace_back(static_cast<mi::neuraylib::ICanvas*>(Retained(level.get())));
        previous = level;
    }
    return MakePointerArray(levels);
}

}  // namespace mdlsdk
