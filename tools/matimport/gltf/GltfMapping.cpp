// The host's parameters as a glTF material, part by part (MappingParts.h). The encoding of
// each value, which depends on the import that set it, is the converted material's
// (ValueEncodings).
#include "gltf/GltfMapping.h"

#include <algorithm>
#include <string>

#include "gltf/GltfBuilder.h"
#include "gltf/MappingParts.h"
#include "hoststandin/Materials.h"
#include "report/MaterialReport.h"

using hoststandin::RecordingMaterial;
using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The parameters the mapping carries into glTF fields; any other that is set is a loss.
const std::vector<std::string>& MappedPbrParameters() {
    static const std::vector<std::string> names = {"albedo",
                                                   "cutoutOpacity",
                                                   "metallic",
                                                   "roughness",
                                                   "anisotropy",
                                                   "anisotropyRotation",
                                                   "normal",
                                                   "clearcoat",
                                                   "clearcoatRoughness",
                                                   "clearcoatNormal",
                                                   "transparency",
                                                   "translucency",
                                                   "thinWalled",
                                                   "attenuationColor",
                                                   "attenuationDistance",
                                                   "ior",
                                                   "specular",
                                                   "specularTint",
                                                   "sheenColor",
                                                   "sheenRoughness",
                                                   "transmissionColor"};
    // "emissionColor" and "emissionValue" are mapped when constant (a texture is a loss).
    return names;
}

// The car paint's parts beyond its clear coat, which glTF has no field for: the
// performance material stands in for them, their values stay in the extras.
struct CarPaintPart {
    std::vector<std::string> parameters;
    std::string message;
};

const std::vector<CarPaintPart>& CarPaintParts() {
    static const std::vector<CarPaintPart> parts = {
        {{"btf_flakes", "flakes_uv_trf_scale", "thetaFI_sliceLUT", "num_thetaF", "num_thetaI",
          "max_thetaI"},
         "glTF has no flakes, so the asset shows no sparkle: the flake slices and their table "
         "are kept in the extras with the flakes' average colour"},
        {{"brdf_colors"}, "glTF has no angle-dependent colour table; it is kept in the extras"},
        {{"ct_diffuse", "ct_n_lobes", "ct_coeffs", "ct_f0s", "ct_spreads"},
         "glTF has no multi-lobe car-paint BRDF; the lobes are kept in the extras"},
        {{"clearcoat_no_refraction"},
         "glTF's clear coat always refracts; the switch is kept in the extras"},
    };
    return parts;
}

// What glTF has no field for stays in the extras (the host parameters), as a loss.
void ReportUnmapped(const MappingSource& source, GltfBuilder& builder) {
    const RecordingMaterial* pbr = source.pbr.Material();
    if (pbr == nullptr) return;
    const std::vector<std::string>& mapped = MappedPbrParameters();
    const bool emissionMapped = !source.pbr("emissionColor").IsTexture();
    for (std::int32_t i = 0; i < pbr->GetModel().GetParameterCount(); ++i) {
        const std::string& name = pbr->GetModel().GetParameterName(i);
        if (std::find(mapped.begin(), mapped.end(), name) != mapped.end()) continue;
        if (name == "subsurfaceColor" || name == "subsurfaceAnisotropy") continue;  // the medium's
        if ((name == "emissionColor" || name == "emissionValue") && emissionMapped) continue;
        if (!source.pbr(name).AnyNonZero()) continue;
        builder.Loss("gltf.unsupported", name, "glTF has no field for this parameter; kept in the extras");
    }
}

// The car paint's extras, and one loss per part of it that glTF lacks, naming the part's
// first parameter.
json CarPaintExtras(const MappingSource& source, GltfBuilder& builder) {
    json extras;
    const HostField flakes = source.carPaint("btf_flakes");
    if (flakes.IsTexture()) extras["flakes_average_color"] = Mean(*flakes.Texture());
    for (const CarPaintPart& part : CarPaintParts()) {
        const bool set = std::any_of(part.parameters.begin(), part.parameters.end(),
                                     [&](const std::string& name) { return source.carPaint(name).IsSet(); });
        if (set) builder.Loss("gltf.unsupported", part.parameters.front(), part.message);
    }
    return extras;
}

// The record and the raw host parameters, which the extras keep.
json RecordExtras(const ConvertedMaterial& converted) {
    json extras;
    extras["record"] = {{"position", converted.position}, {"index", converted.recordIndex},
                        {"name", converted.name},         {"file_type", converted.fileType},
                        {"status", converted.status},     {"status_hex", StatusHex(converted.status)}};
    extras["host"] = DescribeMaterial(converted.material);
    return extras;
}

// The TalvernPBR material of what the host received: itself, or its performance material
// (the car paint's, an MDL material's).
const RecordingMaterial* PbrMaterialOf(const RecordingMaterial* top) {
    if (top == nullptr) return nullptr;
    if (top->GetModel().GetName() == "TalvernPBR") return top;
    return top->GetPerformanceMaterial() != nullptr ? &hoststandin::RecordOf(top->GetPerformanceMaterial()) : nullptr;
}

}  // namespace

std::vector<double> GltfTextureScale(const ConvertedMaterial& converted, const GltfOptions& options) {
    return GltfTextureScale(converted.physicalScale, options);
}

std::vector<double> GltfTextureScale(QorMathVector2Df size, const GltfOptions& options) {
    if (!(size.x > 1.0f) || !(size.y > 0.0f)) return {1.0, 0.5};
    const double widthM = size.x * 0.001, heightM = size.y * 0.001;
    return {2.0 * kPi * options.radius / widthM, kPi * options.radius / heightM};
}

GltfMaterialMapping MapMaterialToGltf(const ConvertedMaterial& converted, const GltfOptions& options) {
    GltfMaterialMapping out;
    GltfBuilder builder(converted, out, options);
    json& m = out.material;
    m["name"] = converted.name;
    json extras = RecordExtras(converted);

    const RecordingMaterial* top = converted.material != nullptr ? &hoststandin::RecordOf(converted.material) : nullptr;
    const bool carPaint = top != nullptr && top->GetModel().GetName() == "CarPaint";
    const MappingSource source{converted, options, HostParameters(PbrMaterialOf(top), converted.encodings),
                               HostParameters(carPaint ? top : nullptr, converted.encodings)};
    // The parts in the order of their images and findings.
    const Transport transport = TransportOf(source, builder);
    json pbrMr = json::object();
    json extensions = json::object();
    MapBaseColour(source, transport, builder, m, pbrMr);
    MapMetallicRoughness(source, transport, builder, pbrMr, extensions);
    m["pbrMetallicRoughness"] = pbrMr;
    MapNormal(source, builder, m);
    MapClearcoat(source, builder, extensions);
    MapTransmission(source, transport, builder, extensions);
    MapVolume(source, transport, builder, extensions);
    MapIor(source, transport, builder, extensions);
    MapSpecular(source, transport, builder, extensions);
    MapSheen(source, builder, extensions);
    MapEmission(source, m, extensions);
    ReportUnmapped(source, builder);
    if (carPaint) extras["carpaint"] = CarPaintExtras(source, builder);

    if (!extensions.empty()) {
        m["extensions"] = extensions;
        for (const auto& [name, value] : extensions.items()) out.extensionsUsed.insert(name);
    }
    m["extras"] = {{"matimport", extras}};
    return out;
}
