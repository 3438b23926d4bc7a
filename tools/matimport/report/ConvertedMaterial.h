// A converted material as the tools read it: what the host received for one record, and
// how the import that made it encoded its values where the host's models leave that open,
// so that a reader of the values (the glTF mapping) need not know which import it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/QorFramework.h"
#include "platform/VisMaterial.h"
#include "matimport/MaterialProvider.h"

enum class ColourEncoding { Linear, Srgb };

// How a normal map's components were brought into the texture.
enum class NormalEncoding {
    Signed,      // x, y and z as they are, in [-1, 1]
    XyRemapped,  // x and y as n * 0.5 + 0.5, z as it is
    Remapped,    // x, y and z as n * 0.5 + 0.5
};

// What a roughness holds: the GGX alpha, or its square root (glTF's perceptual roughness).
enum class RoughnessScale { Alpha, SquareRootOfAlpha };

// The encoding of each colour and normal and the unit of each value, as an import sets
// them on the host's parameters (docs/gltf-mapping.md, "How the host's values arrive").
struct ValueEncodings {
    // Colour constants are sRGB-encoded, except those of the parameters named here.
    std::vector<std::string> linearColourConstants;
    ColourEncoding colourTextures = ColourEncoding::Linear;
    // TalvernPBR's "normal" and "clearcoatNormal".
    NormalEncoding normalMaps = NormalEncoding::XyRemapped;
    // The car paint's "clearcoat_normal".
    NormalEncoding carPaintNormal = NormalEncoding::Signed;
    RoughnessScale roughness = RoughnessScale::SquareRootOfAlpha;
    RoughnessScale clearcoatRoughness = RoughnessScale::SquareRootOfAlpha;
    // What "anisotropy" k relates: the second axis's roughness is the first's times 1 - k
    // (SquareRootOfAlpha), or its alpha the first's alpha times 1 - k (Alpha).
    RoughnessScale anisotropy = RoughnessScale::SquareRootOfAlpha;
    // "anisotropyRotation": turns counter-clockwise from the tangent, plus this many turns;
    // a rotation not set is this one (along the tangent).
    double rotationOffsetTurns = 0.0;
    // Metres per unit of "attenuationDistance".
    double distanceMetres = 0.001;
    // Whether "ior" is the volume's alone: it then shapes only what enters the material,
    // and an opaque material's reflectance is its specular layer's.
    bool iorOfVolumeOnly = false;
    // Whether "subsurfaceColor" is the medium's diffuse albedo (van de Hulst's, of its
    // single-scattering albedo and anisotropy), or some other colour of the volume.
    bool subsurfaceIsDiffuseAlbedo = true;

    // The encoding of a colour parameter's constant, or of its texture.
    ColourEncoding Colour(const std::string& parameter, bool texture) const;
};

// How the import that a record's file type names encodes its values. The provider's
// marker material of a record that cannot be converted holds constant colours only,
// sRGB-encoded, as both imports set theirs.
ValueEncodings EncodingsOfImport(std::int32_t fileType);

// What the host received for one record. The material is borrowed: the caller keeps it
// alive while the converted material is read.
struct ConvertedMaterial {
    std::size_t position = 0;       // the record's list position
    std::int32_t recordIndex = -1;  // the record's own index in the file
    std::string name;
    std::int32_t fileType = 0;  // 1 AxF, 2 MDL
    QorStatus status = 0;
    // GetSomePhysicalScale of the application data, millimetres; (1, 1) when the material
    // has no physical size.
    QorMathVector2Df physicalScale{1.0f, 1.0f};
    // The physical size in millimetres recorded for the texture behind a parameter of the
    // material (not of its performance material), by the parameter's name: a car paint's
    // flakes repeat far more often than its clear-coat normal.
    std::map<std::string, QorMathVector2Df> textureSizes;
    const VisMaterial* material = nullptr;
    ValueEncodings encodings;
};

// The converted material of the record at a list position, from the status and the
// application data CreateMaterialFromFile gave, with the encodings of its import.
ConvertedMaterial ConvertedMaterialOf(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                                      const Vis::ExtMaterialApplicationData& data);
