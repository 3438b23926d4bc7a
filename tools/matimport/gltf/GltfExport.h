// The glTF 2.0 export of a converted material: one asset per record, a preview sphere
// carrying the material, written with its buffer and textures (docs/gltf-mapping.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "matimport/MaterialProvider.h"
#include "report/ConvertedMaterial.h"

// The preview sphere: radius in metres (glTF's unit), segments around and rings from
// pole to pole.
struct GltfOptions {
    double radius = 0.05;
    std::int32_t segments = 64;
    std::int32_t rings = 32;
    // One binary glTF file (.glb): the JSON, the buffer and the images inside it.
    bool binary = false;
};

struct GltfExportResult {
    std::filesystem::path path;  // the .gltf or .glb file written
    // Losses of the mapping, "gltf.*" codes (docs/conversion-report.md), about the record.
    std::vector<Vis::ConversionFinding> findings;
};

// "<position>_<name>": the name with every byte outside [A-Za-z0-9._-] replaced by '_',
// runs of them joined, cut to 64 bytes, "material" when nothing is left.
std::string GltfFileStem(std::size_t position, const std::string& name);

// Writes DIR/<stem>.gltf, DIR/<stem>.bin and DIR/<stem>_<texture>.png, or with
// options.binary the one file DIR/<stem>.glb. Throws std::runtime_error naming the file
// when a write fails.
GltfExportResult ExportGltf(const ConvertedMaterial& converted, const GltfOptions& options,
                            const std::filesystem::path& dir);
