// The one place that knows how each import encodes what it sets on the host's parameters.
#include "report/ConvertedMaterial.h"

#include <algorithm>

#include "hoststandin/Materials.h"

ColourEncoding ValueEncodings::Colour(const std::string& parameter, bool texture) const {
    if (texture) return colourTextures;
    const bool linear = std::find(linearColourConstants.begin(), linearColourConstants.end(), parameter) !=
                        linearColourConstants.end();
    return linear ? ColourEncoding::Linear : ColourEncoding::Srgb;
}

ValueEncodings EncodingsOfImport(std::int32_t fileType) {
    switch (fileType) {
        case Vis::kFileTypeAxF:
            // Textures are decoded as linear floats, normal maps with x and y remapped; the
            // volume's colours are computed linear; a rotation has a quarter turn added.
            return ValueEncodings{.linearColourConstants = {"attenuationColor", "subsurfaceColor"},
                                  .colourTextures = ColourEncoding::Linear,
                                  .normalMaps = NormalEncoding::XyRemapped,
                                  .carPaintNormal = NormalEncoding::Signed,
                                  .roughness = RoughnessScale::SquareRootOfAlpha,
                                  .clearcoatRoughness = RoughnessScale::SquareRootOfAlpha,
                                  .anisotropy = RoughnessScale::SquareRootOfAlpha,
                                  .rotationOffsetTurns = 0.25,
                                  .distanceMetres = 0.001,
                                  .iorOfVolumeOnly = false,
                                  .subsurfaceIsDiffuseAlbedo = true};
        case Vis::kFileTypeMdl:
            // Every colour is sRGB-encoded by its remap handler, every normal remapped; the
            // clear coat's roughness is baked as alpha, and so is the pair the anisotropy
            // relates (1 - min / max of the lobe's roughness_u and roughness_v); the ior and
            // the subsurface colour are the distilled volume's.
            return ValueEncodings{.linearColourConstants = {},
                                  .colourTextures = ColourEncoding::Srgb,
                                  .normalMaps = NormalEncoding::Remapped,
                                  .carPaintNormal = NormalEncoding::Signed,
                                  .roughness = RoughnessScale::SquareRootOfAlpha,
                                  .clearcoatRoughness = RoughnessScale::Alpha,
                                  .anisotropy = RoughnessScale::Alpha,
                                  .rotationOffsetTurns = 0.0,
                                  .distanceMetres = 0.001,
                                  .iorOfVolumeOnly = true,
                                  .subsurfaceIsDiffuseAlbedo = false};
        default:
            return ValueEncodings{};
    }
}

ConvertedMaterial ConvertedMaterialOf(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                                      const Vis::ExtMaterialApplicationData& data) {
    ConvertedMaterial converted;
    converted.position = position;
    converted.recordIndex = record.GetIndex();
    converted.name = record.GetName().CastToCharPtr();
    converted.fileType = record.GetFileType();
    converted.status = status;
    converted.physicalScale = data.GetSomePhysicalScale();
    converted.material = data.material;
    if (data.material != nullptr) {
        const hoststandin::Model& model = hoststandin::RecordOf(data.material).GetModel();
        for (const auto& [index, size] : data.textureSizes) {
            if (index >= 0 && index < model.GetParameterCount()) {
                converted.textureSizes[model.GetParameterName(index)] = size;
            }
        }
    }
    converted.encodings = EncodingsOfImport(record.GetFileType());
    return converted;
}
