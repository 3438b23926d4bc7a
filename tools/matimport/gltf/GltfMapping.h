// The mapping from the host's material parameters to a glTF material, its textures and
// its extensions; one row per host parameter in docs/gltf-mapping.md.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "gltf/GltfExport.h"

// A texture the material refers to, as PNG samples: width x height texels of `channels`
// interleaved samples, row after row, each of `bits` (8 or 16) bits.
struct GltfImage {
    std::string name;  // the file name's last part, "baseColor"
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::int32_t bits = 8;
    std::vector<std::uint16_t> samples;
};

struct GltfMaterialMapping {
    // The glTF material; a textureInfo's "index" is the position of its image in images
    // (the exporter makes one texture per image, in that order).
    nlohmann::json material;
    std::vector<GltfImage> images;
    std::set<std::string> extensionsUsed;
    std::vector<Vis::ConversionFinding> findings;
};

// KHR_texture_transform's scale for the preview sphere: one repeat of the texture spans
// the material's physical size on the sphere's equator (u runs round it, 2 pi r; v from
// pole to pole, pi r); without a physical size a repeat spans the equator once.
std::vector<double> GltfTextureScale(const ConvertedMaterial& converted,
                                     const GltfOptions& options);
// The same for a texture of its own physical size, millimetres.
std::vector<double> GltfTextureScale(QorMathVector2Df sizeMm, const GltfOptions& options);

GltfMaterialMapping MapMaterialToGltf(const ConvertedMaterial& converted,
                                      const GltfOptions& options);
