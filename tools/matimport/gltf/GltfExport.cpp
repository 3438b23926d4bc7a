// Writes a converted material as a glTF 2.0 asset: the preview sphere, its buffer, the
// material of GltfMapping and its PNG textures.
#include "gltf/GltfExport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "gltf/GltfMapping.h"
#include "images/OutputFile.h"
#include "images/PngFile.h"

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

// The samples as PNG stores them: 16-bit ones big-endian.
std::vector<std::uint8_t> PngBytes(const GltfImage& image) {
    if (image.bits != 16) return std::vector<std::uint8_t>(image.samples.begin(), image.samples.end());
    std::vector<std::uint8_t> bytes(image.samples.size() * 2);
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(image.samples[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(image.samples[i] & 0xFF);
    }
    return bytes;
}

// Appends data to the buffer at a 4-byte boundary; returns its bufferView.
json AddView(std::vector<std::uint8_t>& buffer, const void* data, std::size_t size, int target) {
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    const std::size_t offset = buffer.size();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    return {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}, {"target", target}};
}

// The binary container: a 12-byte header, the JSON chunk padded with spaces and the BIN
// chunk padded with zeros, each to 4 bytes, as the container's readers require.
std::string GlbBytes(const std::string& text, const std::vector<std::uint8_t>& buffer) {
    constexpr std::uint32_t kMagic = 0x46546C67, kVersion = 2, kJsonChunk = 0x4E4F534A, kBinChunk = 0x004E4942;
    std::string jsonChunk = text;
    while (jsonChunk.size() % 4 != 0) jsonChunk.push_back(' ');
    std::string binChunk(buffer.begin(), buffer.end());
    while (binChunk.size() % 4 != 0) binChunk.push_back('\0');
    std::string out;
    // Little-endian, whatever the machine.
    const auto put = [&out](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    put(kMagic);
    put(kVersion);
    put(static_cast<std::uint32_t>(12 + 8 + jsonChunk.size() + 8 + binChunk.size()));
    put(static_cast<std::uint32_t>(jsonChunk.size()));
    put(kJsonChunk);
    out += jsonChunk;
    put(static_cast<std::uint32_t>(binChunk.size()));
    put(kBinChunk);
    out += binChunk;
    return out;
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
    if (!mapping.images.empty()) {
        json images = json::array(), textures = json::array();
        for (std::size_t i = 0; i < mapping.images.size(); ++i) {
            const GltfImage& image = mapping.images[i];
            const std::vector<std::uint8_t> bytes = PngBytes(image);
            const PngImage png{image.width, image.height, image.channels, image.bits, bytes.data()};
            if (options.binary) {
                // Images follow the geometry in the one buffer; an image's view has no target.
                const std::vector<std::uint8_t> encoded = EncodePng(png);
                json view = AddView(buffer, encoded.data(), encoded.size(), 0);
                view.erase("target");
                views.push_back(view);
                images.push_back({{"bufferView", views.size() - 1}, {"mimeType", "image/png"}});
            } else {
                const std::string file = stem + "_" + image.name + ".png";
                WritePngFile(dir / file, png);
                images.push_back({{"uri", file}, {"mimeType", "image/png"}});
            }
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
    document["bufferViews"] = views;

    if (options.binary) {
        // The BIN chunk is the buffer without a uri.
        document["buffers"] = json::array({{{"byteLength", buffer.size()}}});
        const std::filesystem::path path = dir / (stem + ".glb");
        WriteFile(path, GlbBytes(document.dump(-1, ' ', false, json::error_handler_t::replace), buffer));
        return {path, std::move(mapping.findings)};
    }
    document["buffers"] = json::array({{{"uri", stem + ".bin"}, {"byteLength", buffer.size()}}});
    WriteFile(dir / (stem + ".bin"), std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
    const std::filesystem::path path = dir / (stem + ".gltf");
    WriteFile(path, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    return {path, std::move(mapping.findings)};
}
