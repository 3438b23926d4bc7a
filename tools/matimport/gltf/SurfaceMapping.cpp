// What the surface shows: base colour and cut-out, metallic, roughness and anisotropy, the
// normal map, the clear coat, specular, sheen and emission.
#include <algorithm>
#include <cmath>
#include <string>

#include "gltf/MappingParts.h"

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A host normal map texel as glTF's: every component in [0, 1]. The host's images run top
// row first for both imports, and their +Y points to the top row, as glTF's does.
void NormalTexel(const HostField& normal, NormalEncoding encoding, std::int32_t x, std::int32_t y, std::int32_t w,
                 std::int32_t h, float* texel) {
    float n[3];
    for (std::size_t c = 0; c < 3; ++c) n[c] = normal.At(c, x, y, w, h);
    if (encoding == NormalEncoding::Signed) n[0] = n[0] * 0.5f + 0.5f, n[1] = n[1] * 0.5f + 0.5f;
    if (encoding != NormalEncoding::Remapped) n[2] = n[2] * 0.5f + 0.5f;
    texel[0] = n[0];
    texel[1] = n[1];
    texel[2] = n[2];
}

json NormalImage(const std::string& name, const HostField& normal, NormalEncoding encoding, GltfBuilder& builder) {
    return builder.AddImage(name, 3, {&normal},
                            [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                NormalTexel(normal, encoding, x, y, w, h, t);
                            });
}

// A roughness as glTF's perceptual roughness, the square root of the GGX alpha.
float PerceptualRoughness(float value, RoughnessScale scale) {
    return scale == RoughnessScale::Alpha ? std::sqrt(std::max(0.0f, value)) : value;
}

// One texel of the host's specular lobe in glTF's terms.
struct Lobe {
    float roughness;  // along the smoother direction
    float strength;   // KHR_materials_anisotropy's
    float angle;      // of the rougher direction, radians counter-clockwise from the tangent
};

// The host's anisotropy k gives the roughness a along the lobe's first axis and b along
// the second: b = a (1 - k) where k relates the roughnesses themselves (AxF's lobe), b² =
// a² (1 - k) where it relates their alphas (the distiller's pair). The first axis turns by
// the host's rotation from the tangent. glTF keeps the smaller roughness as its own and
// stretches alpha towards 1 along its direction: alpha_t = mix(alpha_b, 1, strength^2),
// alpha = roughness^2.
Lobe LobeOf(float a, float k, RoughnessScale kScale, float turns, double offsetTurns) {
    const double phi = 2.0 * kPi * (turns - offsetTurns);
    const float b = kScale == RoughnessScale::Alpha ? std::sqrt(std::max(0.0f, a * a * (1.0f - k))) : a * (1.0f - k);
    const float lo = std::max(0.0f, std::min(a, b));
    const float hi = std::min(1.0f, std::max(a, b));
    const float strength = lo < 1.0f ? std::sqrt(std::max(0.0f, (hi * hi - lo * lo) / (1.0f - lo * lo))) : 0.0f;
    // The host's tangent frame is glTF's (+Y to the image's top): angles keep their sense.
    const double rougher = phi + (b > a ? kPi / 2.0 : 0.0);
    double angle = std::fmod(rougher, kPi);
    if (angle < 0.0) angle += kPi;
    return {lo, strength, static_cast<float>(angle)};
}

// The host's roughness, anisotropy and rotation, read as lobes.
struct SpecularLobe {
    // unsetRoughness: the roughness of a material that received none.
    SpecularLobe(const MappingSource& source, float unsetRoughness)
        : roughness(source.pbr("roughness")),
          anisotropy(source.pbr("anisotropy")),
          rotation(source.pbr("anisotropyRotation")),
          encodings(source.Encodings()),
          unset(unsetRoughness),
          anisotropic(anisotropy.AnyNonZero()),
          textured(roughness.IsTexture() || (anisotropic && (anisotropy.IsTexture() || rotation.IsTexture()))) {}

    Lobe At(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
        const float a =
            roughness.IsSet() ? PerceptualRoughness(roughness.At(0, x, y, w, h), encodings.roughness) : unset;
        if (!anisotropic) return Lobe{a, 0.0f, 0.0f};
        const float turns =
            rotation.IsSet() ? rotation.At(0, x, y, w, h) : static_cast<float>(encodings.rotationOffsetTurns);
        return LobeOf(a, anisotropy.At(0, x, y, w, h), encodings.anisotropy, turns, encodings.rotationOffsetTurns);
    }

    const HostField roughness, anisotropy, rotation;
    const ValueEncodings& encodings;
    const float unset;
    const bool anisotropic;
    // Some texel differs from another.
    const bool textured;
};

// KHR_materials_anisotropy: a constant lobe's strength and angle, or a texture of them.
json Anisotropy(const SpecularLobe& lobe, GltfBuilder& builder) {
    json ext;
    if (!lobe.textured) {
        const Lobe constant = lobe.At(0, 0, 1, 1);
        ext["anisotropyStrength"] = constant.strength;
        ext["anisotropyRotation"] = constant.angle;
        return ext;
    }
    ext["anisotropyStrength"] = 1.0;
    ext["anisotropyRotation"] = 0.0;
    ext["anisotropyTexture"] =
        builder.AddImage("anisotropy", 3, {&lobe.roughness, &lobe.anisotropy, &lobe.rotation},
                         [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                             const Lobe texel = lobe.At(x, y, w, h);
                             t[0] = std::cos(texel.angle) * 0.5f + 0.5f;
                             t[1] = std::sin(texel.angle) * 0.5f + 0.5f;
                             t[2] = texel.strength;
                         });
    return ext;
}

// The clear coat's roughness: the TalvernPBR one, or none for the car paint's, a smooth
// interface.
void ClearcoatRoughness(const MappingSource& source, GltfBuilder& builder, json& ext) {
    const HostField roughness = source.pbr("clearcoatRoughness");
    const RoughnessScale scale = source.Encodings().clearcoatRoughness;
    if (source.carPaint.Material() != nullptr) {
        ext["clearcoatRoughnessFactor"] = 0.0;
    } else if (roughness.IsTexture()) {
        ext["clearcoatRoughnessFactor"] = 1.0;
        ext["clearcoatRoughnessTexture"] =
            builder.AddImage("clearcoatRoughness", 3, {&roughness},
                             [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                 t[0] = 1.0f;
                                 t[1] = PerceptualRoughness(roughness.At(0, x, y, w, h), scale);
                                 t[2] = 1.0f;
                             });
    } else {
        ext["clearcoatRoughnessFactor"] = PerceptualRoughness(roughness.Value(0, 0.0f), scale);
    }
}

// The clear coat's normal map: the car paint's own, else TalvernPBR's.
void ClearcoatNormal(const MappingSource& source, GltfBuilder& builder, json& ext) {
    const HostField carNormal = source.carPaint("clearcoat_normal"), normal = source.pbr("clearcoatNormal");
    if (carNormal.IsTexture()) {
        ext["clearcoatNormalTexture"] =
            NormalImage("clearcoatNormal", carNormal, source.Encodings().carPaintNormal, builder);
    } else if (normal.IsTexture()) {
        ext["clearcoatNormalTexture"] = NormalImage("clearcoatNormal", normal, source.Encodings().normalMaps, builder);
    }
}

}  // namespace

void MapBaseColour(const MappingSource& source, const Transport& transport, GltfBuilder& builder, json& material,
                   json& pbrMetallicRoughness) {
    const HostField albedo = source.pbr("albedo"), cutout = source.pbr("cutoutOpacity");
    std::vector<float> factor{1.0f, 1.0f, 1.0f, 1.0f};
    if (albedo.IsSet() && !albedo.IsTexture()) {
        for (std::size_t c = 0; c < 3; ++c) factor[c] = albedo.LinearValue(c);
    }
    // What tints the light going in tints the medium's diffuse albedo.
    if (transport.medium.opaque) {
        for (std::size_t c = 0; c < 3; ++c) factor[c] *= transport.medium.diffuseAlbedo[c];
    }
    if (cutout.IsTexture()) {
        material["alphaMode"] = "MASK";
        material["alphaCutoff"] = 0.5;
    } else if (cutout.IsSet() && cutout.Value() < 1.0f) {
        material["alphaMode"] = "BLEND";
        factor[3] = std::clamp(cutout.Value(), 0.0f, 1.0f);
    }
    if (albedo.IsTexture() || cutout.IsTexture()) {
        const std::int32_t channels = cutout.IsTexture() ? 4 : 3;
        pbrMetallicRoughness["baseColorTexture"] =
            builder.AddImage("baseColor", channels, {&albedo, &cutout},
                             [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                 for (std::size_t c = 0; c < 3; ++c) {
                                     t[c] = albedo.IsTexture() ? albedo.SrgbAt(c, x, y, w, h) : 1.0f;
                                 }
                                 if (channels == 4) t[3] = cutout.At(0, x, y, w, h);
                             });
    }
    pbrMetallicRoughness["baseColorFactor"] = factor;
}

// glTF's roughness is the smoother direction's. A material that lets light into a volume
// without a roughness of its own (an AxF volumetric medium) has the smooth boundary of its
// index of refraction, opaque medium or not; any other without one is glTF's default,
// rough.
void MapMetallicRoughness(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                          json& pbrMetallicRoughness, json& extensions) {
    const HostField metallic = source.pbr("metallic");
    const SpecularLobe lobe(source, transport.volume ? 0.0f : 1.0f);
    pbrMetallicRoughness["metallicFactor"] = metallic.IsTexture() ? 1.0f : metallic.Value(0, 0.0f);
    pbrMetallicRoughness["roughnessFactor"] = lobe.textured ? 1.0f : lobe.At(0, 0, 1, 1).roughness;
    if (lobe.textured || metallic.IsTexture()) {
        pbrMetallicRoughness["metallicRoughnessTexture"] =
            builder.AddImage("metallicRoughness", 3, {&metallic, &lobe.roughness, &lobe.anisotropy, &lobe.rotation},
                             [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                 t[0] = 1.0f;
                                 t[1] = lobe.textured ? lobe.At(x, y, w, h).roughness : 1.0f;
                                 t[2] = metallic.IsTexture() ? metallic.At(0, x, y, w, h) : 1.0f;
                             });
    }
    if (lobe.anisotropic) extensions["KHR_materials_anisotropy"] = Anisotropy(lobe, builder);
}

// A constant normal has no glTF field.
void MapNormal(const MappingSource& source, GltfBuilder& builder, json& material) {
    const HostField normal = source.pbr("normal");
    if (normal.IsTexture()) {
        material["normalTexture"] = NormalImage("normal", normal, source.Encodings().normalMaps, builder);
    } else if (normal.IsSet() && (normal.Value(0) != 0.0f || normal.Value(1) != 0.0f)) {
        builder.Loss("gltf.unsupported", "normal", "a constant tilted normal has no glTF field; kept in the extras");
    }
}

// The TalvernPBR clear coat, or the car paint's own.
void MapClearcoat(const MappingSource& source, GltfBuilder& builder, json& extensions) {
    const HostField clearcoat = source.pbr("clearcoat"), carEnabled = source.carPaint("clearcoat_enabled"),
                    carIor = source.carPaint("clearcoat_ior");
    float factor = clearcoat.IsTexture() ? 1.0f : clearcoat.Value(0, 0.0f);
    if (carEnabled.IsSet()) factor = carEnabled.Value() != 0.0f ? 1.0f : 0.0f;
    if (!(factor > 0.0f) && !clearcoat.IsTexture()) return;
    json ext;
    ext["clearcoatFactor"] = factor;
    if (clearcoat.IsTexture() && !carEnabled.IsSet()) {
        ext["clearcoatTexture"] =
            builder.AddImage("clearcoat", 1, {&clearcoat},
                             [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                 t[0] = clearcoat.At(0, x, y, w, h);
                             });
    }
    ClearcoatRoughness(source, builder, ext);
    ClearcoatNormal(source, builder, ext);
    if (carIor.IsSet() && std::fabs(carIor.Value() - 1.5f) > 1e-3f) {
        builder.Loss("gltf.approximated", "clearcoat_ior",
                     "glTF's clear coat has the index of refraction 1.5; the car paint's " +
                         std::to_string(carIor.Value()) + " is kept in the extras");
    }
    extensions["KHR_materials_clearcoat"] = ext;
}

// A material that transmits keeps glTF's Fresnel reflection at its index of refraction:
// without a specular layer (a transmitting lobe alone) the host's weight is 0, which glTF
// would read as an interface that reflects nothing, and some clients then misbehave.
void MapSpecular(const MappingSource& source, const Transport& transport, GltfBuilder& builder, json& extensions) {
    const HostField specular = source.pbr("specular"), tint = source.pbr("specularTint");
    if (!specular.IsSet() && !tint.IsSet()) return;
    if ((transport.transmits || transport.diffuses) && !specular.IsTexture() && specular.IsSet() &&
        specular.Value() == 0.0f) {
        builder.Loss("gltf.approximated", "specular",
                     "a transmitting material without a specular layer: glTF's transmission keeps the Fresnel "
                     "reflection of its index of refraction");
        return;
    }
    json ext;
    ext["specularFactor"] = specular.IsTexture() ? 1.0f : specular.Value(0, 1.0f);
    if (specular.IsTexture()) {
        ext["specularTexture"] =
            builder.AddImage("specular", 4, {&specular},
                             [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                 t[0] = t[1] = t[2] = 1.0f;
                                 t[3] = specular.At(0, x, y, w, h);
                             });
    }
    std::vector<float> colour{1.0f, 1.0f, 1.0f};
    if (tint.IsSet() && !tint.IsTexture()) colour = tint.LinearColour();
    ext["specularColorFactor"] = colour;
    if (tint.IsTexture()) ext["specularColorTexture"] = builder.AddSrgbColourImage("specularColor", tint);
    extensions["KHR_materials_specular"] = ext;
}

void MapSheen(const MappingSource& source, GltfBuilder& builder, json& extensions) {
    const HostField sheen = source.pbr("sheenColor");
    if (!sheen.AnyNonZero()) return;
    json ext;
    std::vector<float> colour{1.0f, 1.0f, 1.0f};
    if (!sheen.IsTexture()) {
        colour = sheen.LinearColour();
    } else {
        ext["sheenColorTexture"] = builder.AddSrgbColourImage("sheenColor", sheen);
    }
    ext["sheenColorFactor"] = colour;
    ext["sheenRoughnessFactor"] = builder.ScalarOf(source.pbr("sheenRoughness"), 0.0f);
    extensions["KHR_materials_sheen"] = ext;
}

// A constant emission (the marker material of a record that cannot be converted glows).
void MapEmission(const MappingSource& source, json& material, json& extensions) {
    const HostField colour = source.pbr("emissionColor"), strength = source.pbr("emissionValue");
    if (!colour.AnyNonZero() || colour.IsTexture()) return;
    std::vector<float> factor(3);
    for (std::size_t c = 0; c < 3; ++c) factor[c] = std::clamp(colour.LinearValue(c), 0.0f, 1.0f);
    material["emissiveFactor"] = factor;
    const float value = strength.IsSet() ? strength.Value() : 1.0f;
    if (std::isfinite(value) && value >= 0.0f && value != 1.0f) {
        extensions["KHR_materials_emissive_strength"] = {{"emissiveStrength", value}};
    }
}
