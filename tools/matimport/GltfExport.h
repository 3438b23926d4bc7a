// The glTF 2.0 export of a converted material: one asset per record, a preview sphere
// carrying the material, written with its buffer and textures (docs/gltf-mapping.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/QorFramework.h"
#include "platform/VisMaterial.h"
#include "matimport/MaterialProvider.h"

// What the host received for one record, as the exporter reads it. The material is
// borrowed: the caller keeps it alive during the export.
struct ConvertedMaterial {
    std::size_t position = 0;       // the record's list position
    std::int32_t recordIndex = -1;  // the record's own index in the file
    std::string name;
    std::int32_t fileType = 0;  // 1 AxF, 2 MDL
    QorStatus status = 0;
    // GetSomePhysicalScale of the application data, millimetres; (1, 1) when the material
    // has no physical size.
    QorMathVector2Df physicalScale{1.0f, 1.0f};
    const VisMaterial* material = nullptr;
};

// The preview sphere: radius in metres (glTF's unit), segments around and rings from
// pole to pole.
struct GltfOptions {
    double radius = 0.05;
    std::int32_t segments = 64;
    std::int32_t rings = 32;
};

struct GltfExportResult {
    std::filesystem::path path;  // the .gltf file written
    // Losses of the mapping, "gltf.*" codes (docs/conversion-report.md), about the record.
    std::vector<Vis::ConversionFinding> findings;
};

// "<position>_<name>": the name with every byte outside [A-Za-z0-9._-] replaced by '_',
// runs of them joined, cut to 64 bytes, "material" when nothing is left.
std::string GltfFileStem(std::size_t position, const std::string& name);

// Writes DIR/<stem>.gltf, DIR/<stem>.bin and DIR/<stem>_<texture>.png. Throws
// std::runtime_error naming the file when a write fails.
GltfExportResult ExportGltf(const ConvertedMaterial& converted, const GltfOptions& options,
                            const std::filesystem::path& dir);
