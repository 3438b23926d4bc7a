// Writes a converted material as a glTF 2.0 asset: the preview sphere, its buffer, the
// material of GltfMapping and its PNG textures.
#include "gltf/GltfExport.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "gltf/GltfMapping.h"

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;
// glTF's numbers for buffer targets, component types and sampler settings.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kLinear = 9729;
constexpr int kLinearMipmapLinear = 9987;
constexpr int kRepeat = 10497;

// The preview mesh: a UV sphere with +Y up, u running once round it eastwards from the
// back (-Z, where the seam is) through +X, so that the front (+Z, facing the preview's
// camera) is u = 0.5 and shows the middle of a texture; v from the north pole (0, the
// image's top) to the south pole (1). Each pole is a row of
// vertices, one per segment at the segment's middle u, so no triangle is degenerate and
// every tangent is defined.
struct Sphere {
    std::vector<float> positions, normals, tangents, texcoords;
    std::vector<std::uint32_t> indices;
    std::uint32_t vertexCount = 0;
};

Sphere MakeSphere(const GltfOptions& options) {
    Sphere s;
    const std::int32_t segments = std::max(3, options.segments), rings = std::max(2, options.rings);
    for (std::int32_t i = 0; i <= rings; ++i) {
        const bool pole = i == 0 || i == rings;
        const std::int32_t columns = pole ? segments : segments + 1;
        const double v = static_cast<double>(i) / rings, theta = kPi * v;
        for (std::int32_t j = 0; j < columns; ++j) {
            const double u = (j + (pole ? 0.5 : 0.0)) / segments, phi = 2.0 * kPi * (u - 0.5);
            const double n[3] = {std::sin(theta) * std::sin(phi), std::cos(theta),
                                 std::sin(theta) * std::cos(phi)};
            for (double c : n) {
                s.positions.push_back(static_cast<float>(options.radius * c));
                s.normals.push_back(static_cast<float>(c));
            }
            // d position / d phi, normalised; bitangent = normal x tangent points north (-v).
            s.tangents.insert(s.tangents.end(), {static_cast<float>(std::cos(phi)), 0.0f,
                                                 static_cast<float>(-std::sin(phi)), 1.0f});
            s.texcoords.insert(s.texcoords.end(), {static_cast<float>(u), static_cast<float>(v)});
        }
    }
    s.vertexCount = static_cast<std::uint32_t>(s.positions.size() / 3);
    // Row starts: the north pole row has `segments` vertices, every other ring segments + 1.
    const auto RowStart = [&](std::int32_t i) -> std::uint32_t {
        return i == 0 ? 0u : static_cast<std::uint32_t>(segments + (i - 1) * (segments + 1));
    };
    for (std::int32_t i = 0; i < rings; ++i) {
        const std::uint32_t a = RowStart(i), b = RowStart(i + 1);
        for (std::int32_t j = 0; j < segments; ++j) {
            const auto J = static_cast<std::uint32_t>(j);
            if (i == 0) {
                s.indices.insert(s.indices.end(), {a + J, b + J, b + J + 1});
            } else if (i == rings - 1) {
                s.indices.insert(s.indices.end(), {a + J, b + J, a + J + 1});
            } else {
                s.indices.insert(s.indices.end(),
                                 {a + J, b + J, b + J + 1, a + J, b + J + 1, a + J + 1});
            }
        }
    }
    return s;
}

class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : file_(file) {}
    ~FileCloser() {
        if (file_ != nullptr) std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    // Closes now; false when the close fails (data not written).
    bool Close() {
        std::FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

[[noreturn]] void ThrowWrite(const std::filesystem::path& path, int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

void WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
    FileCloser file(std::fopen(path.c_str(), "wb"));
    if (file.get() == nullptr) ThrowWrite(path, errno);
    const bool written = std::fwrite(data, 1, size, file.get()) == size;
    const int error = errno;
    if (!file.Close() || !written) ThrowWrite(path, written ? errno : error);
}

void PngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// 8- or 16-bit PNG of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels.
void WritePng(const std::filesystem::path& path, const GltfImage& image) {
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * image.channels;
    const std::size_t bytesPerSample = image.bits == 16 ? 2 : 1;
    std::vector<png_byte> bytes(rowSamples * image.height * bytesPerSample);
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        if (bytesPerSample == 2) {
            bytes[2 * i] = static_cast<png_byte>(image.samples[i] >> 8);  // PNG is big-endian
            bytes[2 * i + 1] = static_cast<png_byte>(image.samples[i] & 0xFF);
        } else {
            bytes[i] = static_cast<png_byte>(image.samples[i]);
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes.data() + y * rowSamples * bytesPerSample;

    FileCloser file(std::fopen(path.c_str(), "wb"));
    if (file.get() == nullptr) ThrowWrite(path, errno);
    std::string message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot write " + path.string() + ": out of memory");
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path.string() + ": " + message);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.bits,
                 kColorTypes[image.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!file.Close()) ThrowWrite(path, errno);
}

// Appends data to the buffer at a 4-byte boundary; returns its bufferView.
json AddView(std::vector<std::uint8_t>& buffer, const void* data, std::size_t size, int target) {
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    const std::size_t offset = buffer.size();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    return {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}, {"target", target}};
}

}  // namespace

std::string GltfFileStem(std::size_t position, const std::string& name) {
    constexpr std::size_t kMaxName = 64;
    std::string safe;
    for (const char c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (kept) {
            safe.push_back(c);
        } else if (safe.empty() || safe.back() != '_') {
            safe.push_back('_');
        }
        if (safe.size() >= kMaxName) break;
    }
    while (!safe.empty() && (safe.back() == '_' || safe.back() == '.')) safe.pop_back();
    while (!safe.empty() && (safe.front() == '_' || safe.front() == '.')) safe.erase(safe.begin());
    if (safe.empty()) safe = "material";
    return std::to_string(position) + "_" + safe;
}

GltfExportResult ExportGltf(const ConvertedMaterial& converted, const GltfOptions& options,
                            const std::filesystem::path& dir) {
    const std::string stem = GltfFileStem(converted.position, converted.name);
    GltfMaterialMapping mapping = MapMaterialToGltf(converted, options);
    const Sphere sphere = MakeSphere(options);

    std::vector<std::uint8_t> buffer;
    json views = json::array(), accessors = json::array();
    const auto AddAttribute = [&](const std::vector<float>& values, int components,
                                  const char* type) {
        views.push_back(
            AddView(buffer, values.data(), values.size() * sizeof(float), kArrayBuffer));
        accessors.push_back({{"bufferView", views.size() - 1},
                             {"componentType", kFloat},
                             {"count", values.size() / static_cast<std::size_t>(components)},
                             {"type", type}});
        return accessors.size() - 1;
    };
    const std::size_t position = AddAttribute(sphere.positions, 3, "VEC3");
    // The extreme coordinates, as stored: the float sines of the vertices reach +-1 exactly
    // only at some, so they are taken from the data.
    std::vector<float> lo(3, std::numeric_limits<float>::max()),
        hi(3, std::numeric_limits<float>::lowest());
    for (std::size_t i = 0; i < sphere.positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], sphere.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], sphere.positions[i]);
    }
    accessors[position]["min"] = lo;
    accessors[position]["max"] = hi;
    const std::size_t normal = AddAttribute(sphere.normals, 3, "VEC3");
    const std::size_t tangent = AddAttribute(sphere.tangents, 4, "VEC4");
    const std::size_t texcoord = AddAttribute(sphere.texcoords, 2, "VEC2");
    const bool shortIndices = sphere.vertexCount <= 65535;
    if (shortIndices) {
        std::vector<std::uint16_t> indices(sphere.indices.begin(), sphere.indices.end());
        views.push_back(AddView(buffer, indices.data(), indices.size() * 2, kElementArrayBuffer));
    } else {
        views.push_back(
            AddView(buffer, sphere.indices.data(), sphere.indices.size() * 4, kElementArrayBuffer));
    }
    accessors.push_back({{"bufferView", views.size() - 1},
                         {"componentType", shortIndices ? kUnsignedShort : kUnsignedInt},
                         {"count", sphere.indices.size()},
                         {"type", "SCALAR"}});
    const std::size_t indices = accessors.size() - 1;

    json document;
    document["asset"] = {{"version", "2.0"}, {"generator", "matimport"}};
    document["scene"] = 0;
    document["scenes"] = json::array({{{"nodes", {0}}}});
    document["nodes"] = json::array({{{"mesh", 0}, {"name", converted.name}}});
    document["meshes"] = json::array({{{"name", "preview sphere"},
                                       {"primitives", json::array({{{"attributes",
                                                                     {{"POSITION", position},
                                                                      {"NORMAL", normal},
                                                                      {"TANGENT", tangent},
                                                                      {"TEXCOORD_0", texcoord}}},
                                                                    {"indices", indices},
                                                                    {"material", 0}}})}}});
    document["materials"] = json::array({mapping.material});
    document["accessors"] = accessors;
    document["bufferViews"] = views;
    document["buffers"] = json::array({{{"uri", stem + ".bin"}, {"byteLength", buffer.size()}}});
    if (!mapping.images.empty()) {
        json images = json::array(), textures = json::array();
        for (std::size_t i = 0; i < mapping.images.size(); ++i) {
            const std::string file = stem + "_" + mapping.images[i].name + ".png";
            WritePng(dir / file, mapping.images[i]);
            images.push_back({{"uri", file}, {"mimeType", "image/png"}});
            textures.push_back({{"sampler", 0}, {"source", i}});
        }
        document["images"] = images;
        document["textures"] = textures;
        document["samplers"] = json::array({{{"magFilter", kLinear},
                                             {"minFilter", kLinearMipmapLinear},
                                             {"wrapS", kRepeat},
                                             {"wrapT", kRepeat}}});
    }
    if (!mapping.extensionsUsed.empty()) document["extensionsUsed"] = mapping.extensionsUsed;

    WriteBytes(dir / (stem + ".bin"), buffer.data(), buffer.size());
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const std::filesystem::path path = dir / (stem + ".gltf");
    WriteBytes(path, text.data(), text.size());
    return {path, std::move(mapping.findings)};
}
