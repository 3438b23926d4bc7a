// The host's parameters as a glTF material. The encoding of each value, which depends on
// the import that set it, is the converted material's (ValueEncodings).
#include "gltf/GltfMapping.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "report/MaterialReport.h"

using hoststandin::ParameterRecord;
using hoststandin::RecordingMaterial;
using hoststandin::ValueKind;
using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One host parameter over the texture plane: a constant, a texture, or not set.
class Field {
public:
    static Field Of(const RecordingMaterial* material, const std::string& name) {
        Field field;
        const ParameterRecord* record = material != nullptr ? material->FindRecord(name) : nullptr;
        if (record == nullptr) return field;
        switch (record->kind) {
            case ValueKind::Texture:
                field.texture_ = record->texture;
                break;
            case ValueKind::Float:
            case ValueKind::Float3:
            case ValueKind::Float4:
            case ValueKind::Floats:
                field.constant_ = record->floats;
                break;
            case ValueKind::Int:
            case ValueKind::Ints:
                field.constant_.assign(record->ints.begin(), record->ints.end());
                break;
            case ValueKind::None:
                break;
        }
        return field;
    }

    bool IsSet() const { return texture_ != nullptr || !constant_.empty(); }
    bool IsTexture() const { return texture_ != nullptr; }
    const VisTexture* Texture() const { return texture_.get(); }
    // The constant's channel c (the last one for a shorter constant), fallback when unset.
    float Value(std::size_t c = 0, float fallback = 0.0f) const {
        if (constant_.empty()) return fallback;
        return constant_[std::min(c, constant_.size() - 1)];
    }
    std::size_t Channels() const {
        return texture_ != nullptr ? static_cast<std::size_t>(texture_->GetChannelCount())
                                   : constant_.size();
    }
    // Channel c at texel (x, y) of a w x h grid laid over the texture (nearest texel; the
    // first layer of a layered texture); a constant everywhere.
    float At(std::size_t c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
        if (texture_ == nullptr) return Value(c);
        const std::int64_t tw = texture_->GetWidth(), th = texture_->GetHeight();
        const std::int64_t tx = std::min<std::int64_t>(tw - 1, x * tw / w);
        const std::int64_t ty = std::min<std::int64_t>(th - 1, y * th / h);
        const auto channel = static_cast<std::int32_t>(std::min<std::size_t>(c, Channels() - 1));
        return texture_->GetValue(static_cast<std::size_t>(ty * tw + tx), channel);
    }

private:
    std::shared_ptr<const VisTexture> texture_;
    std::vector<float> constant_;
};

// Whether a colour parameter's value arrives sRGB-encoded (else linear).
bool SrgbEncoded(const ConvertedMaterial& converted, const std::string& name, const Field& field) {
    return converted.encodings.Colour(name, field.IsTexture()) == ColourEncoding::Srgb;
}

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
         "glTF has no flakes: the flake slices and their table are kept in the extras with the "
         "flakes' average "
         "colour"},
        {{"brdf_colors"}, "glTF has no angle-dependent colour table; it is kept in the extras"},
        {{"ct_diffuse", "ct_n_lobes", "ct_coeffs", "ct_f0s", "ct_spreads"},
         "glTF has no multi-lobe car-paint BRDF; the lobes are kept in the extras"},
        {{"clearcoat_no_refraction"},
         "glTF's clear coat always refracts; the switch is kept in the extras"},
    };
    return parts;
}

// Builds the images of one material and the findings of the mapping.
class Mapper {
public:
    Mapper(const ConvertedMaterial& converted, GltfMaterialMapping& out, std::vector<double> scale)
        : converted_(converted), out_(out), scale_(std::move(scale)) {}

    using Fill = std::function<void(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    float* texel)>;

    // An image of `channels` samples per texel at the size of the largest texture among
    // inputs, filled texel by texel with values in [0, 1]; returns its textureInfo.
    json AddImage(const std::string& name, std::int32_t channels,
                  const std::vector<const Field*>& inputs, const Fill& fill) {
        GltfImage image;
        image.name = name;
        image.channels = channels;
        bool floating = false, resampled = false;
        for (const Field* input : inputs) {
            if (!input->IsTexture()) continue;
            const VisTexture& t = *input->Texture();
            floating = floating || t.IsFloating();
            if (image.width != 0 && (t.GetWidth() != image.width || t.GetHeight() != image.height))
                resampled = true;
            image.width = std::max(image.width, t.GetWidth());
            image.height = std::max(image.height, t.GetHeight());
        }
        if (image.width == 0) image.width = image.height = 1;
        image.bits = floating ? 16 : 8;
        const double top = floating ? 65535.0 : 255.0;
        image.samples.resize(static_cast<std::size_t>(image.width) * image.height * channels);
        std::vector<float> texel(static_cast<std::size_t>(channels));
        std::int64_t clamped = 0, nonFinite = 0;
        std::size_t i = 0;
        for (std::int32_t y = 0; y < image.height; ++y) {
            for (std::int32_t x = 0; x < image.width; ++x) {
                fill(x, y, image.width, image.height, texel.data());
                for (float v : texel) {
                    if (!std::isfinite(v)) {
                        ++nonFinite;
                        v = 0.0f;
                    } else if (v < 0.0f || v > 1.0f) {
                        ++clamped;
                        v = std::clamp(v, 0.0f, 1.0f);
                    }
                    image.samples[i++] = static_cast<std::uint16_t>(std::lround(v * top));
                }
            }
        }
        if (clamped > 0) {
            Loss("gltf.clamped", name, "values outside [0, 1] clamped: a PNG texture holds none",
                 clamped);
        }
        if (nonFinite > 0)
            Loss("gltf.non_finite", name, "NaN or infinite values written as 0", nonFinite);
        if (resampled) {
            Loss("gltf.resampled", name,
                 "textures of different sizes packed into one texture, resampled to the largest "
                 "(nearest texel)");
        }
        out_.images.push_back(std::move(image));
        return TextureInfo(out_.images.size() - 1);
    }

    json TextureInfo(std::size_t image) {
        json info = {{"index", image}};
        if (scale_[0] != 1.0 || scale_[1] != 1.0) {
            info["extensions"]["KHR_texture_transform"] = {{"scale", scale_}};
            out_.extensionsUsed.insert("KHR_texture_transform");
        }
        return info;
    }

    void Loss(const std::string& code, const std::string& subject, const std::string& message,
              std::int64_t count = 1) {
        Vis::ConversionFinding finding;
        finding.severity = Vis::FindingSeverity::Loss;
        finding.code = code;
        finding.recordIndex = static_cast<std::int32_t>(converted_.position);
        finding.material = converted_.name;
        finding.subject = subject;
        finding.message = message;
        finding.count = count;
        out_.findings.push_back(std::move(finding));
    }

    // A constant colour channel as glTF's linear factor.
    float LinearConstant(const std::string& name, const Field& field, std::size_t c) const {
        const float v = field.Value(c);
        return SrgbEncoded(converted_, name, field) ? matcore::SrgbToLinear(v) : v;
    }
    // A constant colour as glTF's linear factor.
    std::vector<float> LinearColor(const std::string& name, const Field& field) const {
        std::vector<float> color(3);
        for (std::size_t c = 0; c < 3; ++c) color[c] = LinearConstant(name, field, c);
        return color;
    }
    // A colour texture as a glTF image of its sRGB-encoded samples; returns its textureInfo.
    json SrgbColorImage(const std::string& image, const std::string& name, const Field& field) {
        return AddImage(image, 3, {&field},
                        [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                            for (std::size_t c = 0; c < 3; ++c) t[c] = SrgbTexel(name, field, c, x, y, w, h);
                        });
    }
    // A colour texture's channel as glTF's sRGB-encoded texture sample.
    float SrgbTexel(const std::string& name, const Field& field, std::size_t c, std::int32_t x,
                    std::int32_t y, std::int32_t w, std::int32_t h) const {
        const float v = field.At(c, x, y, w, h);
        return SrgbEncoded(converted_, name, field) ? v : matcore::LinearToSrgb(v);
    }

private:
    const ConvertedMaterial& converted_;
    GltfMaterialMapping& out_;
    std::vector<double> scale_;
};

// A host normal map texel as glTF's: every component in [0, 1]. The host's images run top
// row first for both imports, and their +Y points to the top row, as glTF's does.
void NormalTexel(const Field& normal, NormalEncoding encoding, std::int32_t x,
                 std::int32_t y, std::int32_t w, std::int32_t h, float* texel) {
    float n[3];
    for (std::size_t c = 0; c < 3; ++c) n[c] = normal.At(c, x, y, w, h);
    if (encoding == NormalEncoding::Signed) n[0] = n[0] * 0.5f + 0.5f, n[1] = n[1] * 0.5f + 0.5f;
    if (encoding != NormalEncoding::Remapped) n[2] = n[2] * 0.5f + 0.5f;
    texel[0] = n[0];
    texel[1] = n[1];
    texel[2] = n[2];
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

// The host's anisotropy k gives the roughness a along the lobe's first axis and
// b = a (1 - k) along the second; the first axis turns by the host's rotation from the
// tangent. glTF keeps the smaller roughness as its own and stretches alpha towards 1
// along its direction: alpha_t = mix(alpha_b, 1, strength^2), alpha = roughness^2.
Lobe LobeOf(float a, float k, float turns, double offsetTurns) {
    const double phi = 2.0 * kPi * (turns - offsetTurns);
    const float b = a * (1.0f - k);
    const float lo = std::max(0.0f, std::min(a, b));
    const float hi = std::min(1.0f, std::max(a, b));
    const float strength =
        lo < 1.0f ? std::sqrt(std::max(0.0f, (hi * hi - lo * lo) / (1.0f - lo * lo))) : 0.0f;
    // The host's tangent frame is glTF's (+Y to the image's top): angles keep their sense.
    const double rougher = phi + (b > a ? kPi / 2.0 : 0.0);
    double angle = std::fmod(rougher, kPi);
    if (angle < 0.0) angle += kPi;
    return {lo, strength, static_cast<float>(angle)};
}

bool AnyNonZero(const Field& field) {
    if (field.IsTexture()) return true;
    for (std::size_t c = 0; c < field.Channels(); ++c) {
        if (field.Value(c) != 0.0f) return true;
    }
    return false;
}

std::vector<float> Mean(const VisTexture& texture) {
    const int channels = texture.GetChannelCount();
    std::vector<double> sum(static_cast<std::size_t>(channels), 0.0);
    std::vector<std::int64_t> n(static_cast<std::size_t>(channels), 0);
    for (std::size_t t = 0; t < texture.GetTexelCount(); ++t) {
        for (int c = 0; c < channels; ++c) {
            const float v = texture.GetValue(t, c);
            if (std::isfinite(v)) sum[c] += v, ++n[c];
        }
    }
    std::vector<float> mean;
    for (int c = 0; c < channels; ++c)
        mean.push_back(n[c] > 0 ? static_cast<float>(sum[c] / n[c]) : 0.0f);
    return mean;
}

// A factor that glTF holds as one number: the constant, or a texture's mean (a loss).
float ScalarOf(Mapper& mapper, const std::string& name, const Field& field, float fallback) {
    if (!field.IsTexture()) return field.Value(0, fallback);
    mapper.Loss("gltf.approximated", name,
                "a texture where glTF takes one factor: its mean is used");
    return Mean(*field.Texture())[0];
}

// A float constant or, for a texture, its mean (a loss); sRGB-encoded values decoded.
std::vector<float> LinearColorOf(Mapper& mapper, const std::string& name, const Field& field,
                                 const ValueEncodings& encodings) {
    std::vector<float> color(3);
    if (field.IsTexture()) {
        mapper.Loss("gltf.approximated", name,
                    "a texture where glTF takes one colour: its mean is used");
        const std::vector<float> mean = Mean(*field.Texture());
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = mean[std::min(c, mean.size() - 1)];
            color[c] = encodings.Colour(name, true) == ColourEncoding::Srgb ? matcore::SrgbToLinear(v) : v;
        }
    } else {
        color = mapper.LinearColor(name, field);
    }
    return color;
}

// van de Hulst's diffuse albedo of a semi-infinite medium of single-scattering albedo a
// and asymmetry g: what the host's "subsurfaceColor" holds.
double DiffuseAlbedo(double a, double g) {
    const double s = std::sqrt((1.0 - a) / (1.0 - g * a));
    return (1.0 - 0.139 * s) * (1.0 - s) / (1.0 + 1.17 * s);
}

// The single-scattering albedo whose diffuse albedo is `diffuse`; the diffuse albedo rises
// monotonically with it, so halving the interval converges.
double SingleScatteringAlbedo(double diffuse, double g) {
    g = std::clamp(g, -1.0, 0.999);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (DiffuseAlbedo(mid, g) < diffuse ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Extinction below this transmittance over the sphere's diameter: the medium is opaque.
constexpr double kOpaqueTransmittance = 0.01;

// A scattering volume as glTF can hold it. The host's "attenuationColor" is the
// transmittance of absorption and scattering together over "attenuationDistance", glTF's
// that of absorption alone, and glTF has no scattering: a medium that is optically thick
// across the sphere shows its diffuse albedo, one that light crosses keeps its absorption.
struct ScatteringMedium {
    bool scatters = false;
    bool opaque = false;
    std::vector<float> diffuseAlbedo;  // linear, for an opaque medium
    std::vector<float> absorption;     // transmittance of absorption over the distance
};

ScatteringMedium MediumOf(Mapper& mapper, const std::function<Field(const char*)>& F,
                          const GltfOptions& options, const ValueEncodings& encodings, bool transmits) {
    ScatteringMedium medium;
    const Field thinWalled = F("thinWalled"), subsurface = F("subsurfaceColor"),
                attenuationColor = F("attenuationColor");
    if (!AnyNonZero(subsurface)) return medium;
    // A subsurface colour that is not this albedo (the MDL import's is the distilled
    // volume's, white without any scattering) leaves the attenuation colour as it is.
    if (!encodings.subsurfaceIsDiffuseAlbedo || !(transmits && thinWalled.IsSet() && thinWalled.Value() == 0.0f &&
                 attenuationColor.IsSet())) {
        mapper.Loss("gltf.unsupported", "subsurfaceColor",
                    "glTF has no scattering inside a volume; the subsurface colour and anisotropy "
                    "are kept in the extras");
        return medium;
    }
    medium.scatters = true;
    float distance = ScalarOf(mapper, "attenuationDistance", F("attenuationDistance"), 1.0f);
    if (!std::isfinite(distance) || distance <= 0.0f) distance = 1.0f;
    const double g = ScalarOf(mapper, "subsurfaceAnisotropy", F("subsurfaceAnisotropy"), 0.0f);
    const std::vector<float> attenuation =
        LinearColorOf(mapper, "attenuationColor", attenuationColor, encodings);
    medium.diffuseAlbedo = LinearColorOf(mapper, "subsurfaceColor", subsurface, encodings);
    // The sphere's diameter in the unit of the distance.
    const double diameter = 2.0 * options.radius / encodings.distanceMetres;
    medium.opaque = true;
    for (std::size_t c = 0; c < 3; ++c) {
        float& diffuse = medium.diffuseAlbedo[c];
        diffuse = std::clamp(diffuse, 0.0f, 1.0f);
        // Extinction per millimetre, and its absorbing part.
        const double t = std::clamp<double>(attenuation[c], 0.0, 1.0);
        const double extinction = t > 0.0 ? -std::log(t) / distance : HUGE_VAL;
        const double albedo = SingleScatteringAlbedo(diffuse, g);
        // A medium that only scatters absorbs nothing, however dense.
        const double absorption = albedo < 1.0 ? extinction * (1.0 - albedo) : 0.0;
        medium.absorption.push_back(static_cast<float>(std::exp(-absorption * distance)));
        medium.opaque = medium.opaque && std::exp(-extinction * diameter) < kOpaqueTransmittance;
    }
    if (medium.opaque) {
        mapper.Loss("gltf.approximated", "subsurfaceColor",
                    "a scattering medium that little light crosses: an opaque dielectric with "
                    "its diffuse albedo as base colour");
    } else {
        mapper.Loss("gltf.unsupported", "subsurfaceColor",
                    "glTF has no scattering inside a volume: only the absorption is kept in the "
                    "attenuation colour");
    }
    return medium;
}

}  // namespace

std::vector<double> GltfTextureScale(const ConvertedMaterial& converted,
                                     const GltfOptions& options) {
    const QorMathVector2Df size = converted.physicalScale;
    if (!(size.x > 1.0f) || !(size.y > 0.0f)) return {1.0, 0.5};
    const double widthM = size.x * 0.001, heightM = size.y * 0.001;
    return {2.0 * kPi * options.radius / widthM, kPi * options.radius / heightM};
}

GltfMaterialMapping MapMaterialToGltf(const ConvertedMaterial& converted,
                                      const GltfOptions& options) {
    GltfMaterialMapping out;
    Mapper mapper(converted, out, GltfTextureScale(converted, options));
    json& m = out.material;
    m["name"] = converted.name;
    json extras;
    extras["record"] = {
        {"position", converted.position}, {"index", converted.recordIndex},
        {"name", converted.name},         {"file_type", converted.fileType},
        {"status", converted.status},     {"status_hex", StatusHex(converted.status)}};
    extras["host"] = DescribeMaterial(converted.material);

    const RecordingMaterial* top =
        converted.material != nullptr ? &hoststandin::RecordOf(converted.material) : nullptr;
    const RecordingMaterial* performance =
        top != nullptr && top->GetPerformanceMaterial() != nullptr
            ? &hoststandin::RecordOf(top->GetPerformanceMaterial())
            : nullptr;
    const bool carPaint = top != nullptr && top->GetModel().GetName() == "CarPaint";
    const RecordingMaterial* pbr =
        top != nullptr && top->GetModel().GetName() == "TalvernPBR" ? top : performance;
    const ValueEncodings& encodings = converted.encodings;
    const auto F = [&](const char* name) { return Field::Of(pbr, name); };
    const Field transparency = F("transparency"), translucency = F("translucency");
    const ScatteringMedium medium =
        MediumOf(mapper, F, options, encodings, AnyNonZero(transparency) || AnyNonZero(translucency));
    // An opaque medium lets no light through the sphere.
    const bool transmits = AnyNonZero(transparency) && !medium.opaque;
    const bool diffuses = AnyNonZero(translucency) && !medium.opaque;

    // Base colour and cut-out.
    json pbrMr = json::object();
    const Field albedo = F("albedo"), cutout = F("cutoutOpacity");
    std::vector<float> baseFactor{1.0f, 1.0f, 1.0f, 1.0f};
    if (albedo.IsSet() && !albedo.IsTexture()) {
        for (std::size_t c = 0; c < 3; ++c)
            baseFactor[c] = mapper.LinearConstant("albedo", albedo, c);
    }
    // What tints the light going in tints the medium's diffuse albedo.
    if (medium.opaque) {
        for (std::size_t c = 0; c < 3; ++c) baseFactor[c] *= medium.diffuseAlbedo[c];
    }
    if (cutout.IsTexture()) {
        m["alphaMode"] = "MASK";
        m["alphaCutoff"] = 0.5;
    } else if (cutout.IsSet() && cutout.Value() < 1.0f) {
        m["alphaMode"] = "BLEND";
        baseFactor[3] = std::clamp(cutout.Value(), 0.0f, 1.0f);
    }
    if (albedo.IsTexture() || cutout.IsTexture()) {
        const std::int32_t channels = cutout.IsTexture() ? 4 : 3;
        pbrMr["baseColorTexture"] = mapper.AddImage(
            "baseColor", channels, {&albedo, &cutout},
            [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                for (std::size_t c = 0; c < 3; ++c) {
                    t[c] = albedo.IsTexture() ? mapper.SrgbTexel("albedo", albedo, c, x, y, w, h)
                                              : 1.0f;
                }
                if (channels == 4) t[3] = cutout.At(0, x, y, w, h);
            });
    }
    pbrMr["baseColorFactor"] = baseFactor;

    // Metallic, roughness and anisotropy: glTF's roughness is the smoother direction's.
    const Field metallic = F("metallic"), roughness = F("roughness"), anisotropy = F("anisotropy"),
                rotation = F("anisotropyRotation");
    const bool anisotropic = AnyNonZero(anisotropy);
    const auto LobeAt = [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        const float a =
            roughness.IsSet() ? PerceptualRoughness(roughness.At(0, x, y, w, h), encodings.roughness) : 1.0f;
        if (!anisotropic) return Lobe{a, 0.0f, 0.0f};
        const float turns =
            rotation.IsSet() ? rotation.At(0, x, y, w, h) : static_cast<float>(encodings.rotationOffsetTurns);
        return LobeOf(a, anisotropy.At(0, x, y, w, h), turns, encodings.rotationOffsetTurns);
    };
    const bool lobeTextured =
        roughness.IsTexture() || (anisotropic && (anisotropy.IsTexture() || rotation.IsTexture()));
    const Lobe constantLobe = LobeAt(0, 0, 1, 1);
    pbrMr["metallicFactor"] = metallic.IsTexture() ? 1.0f : metallic.Value(0, 0.0f);
    pbrMr["roughnessFactor"] = lobeTextured ? 1.0f : constantLobe.roughness;
    if (lobeTextured || metallic.IsTexture()) {
        pbrMr["metallicRoughnessTexture"] = mapper.AddImage(
            "metallicRoughness", 3, {&metallic, &roughness, &anisotropy, &rotation},
            [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                t[0] = 1.0f;
                t[1] = lobeTextured ? LobeAt(x, y, w, h).roughness : 1.0f;
                t[2] = metallic.IsTexture() ? metallic.At(0, x, y, w, h) : 1.0f;
            });
    }
    m["pbrMetallicRoughness"] = pbrMr;
    json extensions = json::object();
    if (anisotropic) {
        json ext;
        if (lobeTextured) {
            ext["anisotropyStrength"] = 1.0;
            ext["anisotropyRotation"] = 0.0;
            ext["anisotropyTexture"] = mapper.AddImage(
                "anisotropy", 3, {&roughness, &anisotropy, &rotation},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    const Lobe lobe = LobeAt(x, y, w, h);
                    t[0] = std::cos(lobe.angle) * 0.5f + 0.5f;
                    t[1] = std::sin(lobe.angle) * 0.5f + 0.5f;
                    t[2] = lobe.strength;
                });
        } else {
            ext["anisotropyStrength"] = constantLobe.strength;
            ext["anisotropyRotation"] = constantLobe.angle;
        }
        extensions["KHR_materials_anisotropy"] = ext;
    }

    // Normal map; a constant normal has no glTF field.
    const Field normal = F("normal");
    if (normal.IsTexture()) {
        m["normalTexture"] =
            mapper.AddImage("normal", 3, {&normal},
                            [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                float* t) { NormalTexel(normal, encodings.normalMaps, x, y, w, h, t); });
    } else if (normal.IsSet() && (normal.Value(0) != 0.0f || normal.Value(1) != 0.0f)) {
        mapper.Loss("gltf.unsupported", "normal",
                    "a constant tilted normal has no glTF field; kept in the extras");
    }

    // Clear coat: the TalvernPBR parameters, or the car paint's own clear coat.
    const Field clearcoat = F("clearcoat"), clearcoatRoughness = F("clearcoatRoughness"),
                clearcoatNormal = F("clearcoatNormal");
    const Field carEnabled = Field::Of(carPaint ? top : nullptr, "clearcoat_enabled");
    const Field carIor = Field::Of(carPaint ? top : nullptr, "clearcoat_ior");
    const Field carNormal = Field::Of(carPaint ? top : nullptr, "clearcoat_normal");
    float clearcoatFactor = clearcoat.IsTexture() ? 1.0f : clearcoat.Value(0, 0.0f);
    if (carEnabled.IsSet()) clearcoatFactor = carEnabled.Value() != 0.0f ? 1.0f : 0.0f;
    if (clearcoatFactor > 0.0f || clearcoat.IsTexture()) {
        json ext;
        ext["clearcoatFactor"] = clearcoatFactor;
        if (clearcoat.IsTexture() && !carEnabled.IsSet()) {
            ext["clearcoatTexture"] =
                mapper.AddImage("clearcoat", 1, {&clearcoat},
                                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    float* t) { t[0] = clearcoat.At(0, x, y, w, h); });
        }
        // The car paint's clear coat is a smooth interface.
        const auto CoatRoughness = [&](float v) { return PerceptualRoughness(v, encodings.clearcoatRoughness); };
        if (carPaint) {
            ext["clearcoatRoughnessFactor"] = 0.0;
        } else if (clearcoatRoughness.IsTexture()) {
            ext["clearcoatRoughnessFactor"] = 1.0;
            ext["clearcoatRoughnessTexture"] = mapper.AddImage(
                "clearcoatRoughness", 3, {&clearcoatRoughness},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    t[0] = 1.0f;
                    t[1] = CoatRoughness(clearcoatRoughness.At(0, x, y, w, h));
                    t[2] = 1.0f;
                });
        } else {
            ext["clearcoatRoughnessFactor"] = CoatRoughness(clearcoatRoughness.Value(0, 0.0f));
        }
        if (carNormal.IsTexture()) {
            ext["clearcoatNormalTexture"] = mapper.AddImage(
                "clearcoatNormal", 3, {&carNormal},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    NormalTexel(carNormal, encodings.carPaintNormal, x, y, w, h, t);
                });
        } else if (clearcoatNormal.IsTexture()) {
            ext["clearcoatNormalTexture"] = mapper.AddImage(
                "clearcoatNormal", 3, {&clearcoatNormal},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    NormalTexel(clearcoatNormal, encodings.normalMaps, x, y, w, h, t);
                });
        }
        if (carIor.IsSet() && std::fabs(carIor.Value() - 1.5f) > 1e-3f) {
            mapper.Loss("gltf.approximated", "clearcoat_ior",
                        "glTF's clear coat has the index of refraction 1.5; the car paint's " +
                            std::to_string(carIor.Value()) + " is kept in the extras");
        }
        extensions["KHR_materials_clearcoat"] = ext;
    }

    // Specular transmission, diffuse transmission and the volume behind them.
    if (transmits) {
        json ext = {{"transmissionFactor", transparency.IsTexture() ? 1.0f : transparency.Value()}};
        if (transparency.IsTexture()) {
            ext["transmissionTexture"] =
                mapper.AddImage("transmission", 1, {&transparency},
                                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    float* t) { t[0] = transparency.At(0, x, y, w, h); });
        }
        extensions["KHR_materials_transmission"] = ext;
    }
    if (diffuses) {
        json ext = {
            {"diffuseTransmissionFactor", translucency.IsTexture() ? 1.0f : translucency.Value()}};
        if (translucency.IsTexture()) {
            // glTF reads this one from the alpha channel.
            ext["diffuseTransmissionTexture"] = mapper.AddImage(
                "diffuseTransmission", 4, {&translucency},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    t[0] = t[1] = t[2] = 1.0f;
                    t[3] = translucency.At(0, x, y, w, h);
                });
        }
        extensions["KHR_materials_diffuse_transmission"] = ext;
    }
    const Field thinWalled = F("thinWalled"), attenuationColor = F("attenuationColor"),
                attenuationDistance = F("attenuationDistance");
    if (thinWalled.IsSet() && thinWalled.Value() == 0.0f && (transmits || diffuses)) {
        // The whole sphere is the medium: light crosses its diameter.
        json ext = {{"thicknessFactor", 2.0 * options.radius}};
        if (attenuationColor.IsSet()) {
            std::vector<float> color = medium.scatters
                                           ? medium.absorption
                                           : LinearColorOf(mapper, "attenuationColor",
                                                           attenuationColor, encodings);
            for (float& c : color) c = std::clamp(c, 0.0f, 1.0f);
            ext["attenuationColor"] = color;
        }
        if (attenuationDistance.IsSet()) {
            const float distance = ScalarOf(mapper, "attenuationDistance", attenuationDistance, 0.0f);
            if (std::isfinite(distance) && distance > 0.0f)
                ext["attenuationDistance"] = distance * encodings.distanceMetres;
        }
        extensions["KHR_materials_volume"] = ext;
    }
    // Index of refraction: one number in glTF. MDL's is the volume's (the material's own
    // ior), which shapes only what enters the material; the reflectance of an opaque MDL
    // material is its specular layer's, left to glTF's default (1.5, F0 0.04).
    const Field ior = F("ior");
    if (ior.IsSet() && (!encodings.iorOfVolumeOnly || transmits || diffuses)) {
        float n = ScalarOf(mapper, "ior", ior, 1.5f);
        if (!ior.IsTexture() && ior.Channels() > 1) {
            float sum = 0.0f;
            bool differ = false;
            for (std::size_t c = 0; c < ior.Channels(); ++c) {
                sum += ior.Value(c);
                differ = differ || ior.Value(c) != ior.Value(0);
            }
            n = sum / static_cast<float>(ior.Channels());
            if (differ)
                mapper.Loss("gltf.approximated", "ior",
                            "an index of refraction per colour: their mean is used");
        }
        if (!(n >= 1.0f)) {
            mapper.Loss("gltf.clamped", "ior",
                        "an index of refraction below 1 (or not a number) written as 1");
            n = 1.0f;
        }
        extensions["KHR_materials_ior"] = {{"ior", n}};
    }

    // Specular weight and colour.
    const Field specular = F("specular"), specularTint = F("specularTint");
    if (specular.IsSet() || specularTint.IsSet()) {
        json ext;
        ext["specularFactor"] = specular.IsTexture() ? 1.0f : specular.Value(0, 1.0f);
        if (specular.IsTexture()) {
            ext["specularTexture"] = mapper.AddImage(
                "specular", 4, {&specular},
                [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                    t[0] = t[1] = t[2] = 1.0f;
                    t[3] = specular.At(0, x, y, w, h);
                });
        }
        std::vector<float> color{1.0f, 1.0f, 1.0f};
        if (specularTint.IsSet() && !specularTint.IsTexture())
            color = mapper.LinearColor("specularTint", specularTint);
        ext["specularColorFactor"] = color;
        if (specularTint.IsTexture())
            ext["specularColorTexture"] = mapper.SrgbColorImage("specularColor", "specularTint", specularTint);
        extensions["KHR_materials_specular"] = ext;
    }

    // Sheen.
    const Field sheen = F("sheenColor"), sheenRoughness = F("sheenRoughness");
    if (AnyNonZero(sheen)) {
        json ext;
        std::vector<float> color{1.0f, 1.0f, 1.0f};
        if (!sheen.IsTexture()) {
            color = mapper.LinearColor("sheenColor", sheen);
        } else {
            ext["sheenColorTexture"] = mapper.SrgbColorImage("sheenColor", "sheenColor", sheen);
        }
        ext["sheenColorFactor"] = color;
        ext["sheenRoughnessFactor"] = ScalarOf(mapper, "sheenRoughness", sheenRoughness, 0.0f);
        extensions["KHR_materials_sheen"] = ext;
    }

    // Emission (the marker material of a record that cannot be converted glows).
    const Field emissionColor = F("emissionColor"), emissionValue = F("emissionValue");
    if (AnyNonZero(emissionColor) && !emissionColor.IsTexture()) {
        std::vector<float> color(3);
        for (std::size_t c = 0; c < 3; ++c) {
            color[c] =
                std::clamp(mapper.LinearConstant("emissionColor", emissionColor, c), 0.0f, 1.0f);
        }
        m["emissiveFactor"] = color;
        const float strength = emissionValue.IsSet() ? emissionValue.Value() : 1.0f;
        if (std::isfinite(strength) && strength >= 0.0f && strength != 1.0f) {
            extensions["KHR_materials_emissive_strength"] = {{"emissiveStrength", strength}};
        }
    }

    // What glTF has no field for stays in the extras (the host parameters), as a loss.
    if (pbr != nullptr) {
        const std::vector<std::string>& mapped = MappedPbrParameters();
        for (std::int32_t i = 0; i < pbr->GetModel().GetParameterCount(); ++i) {
            const std::string& name = pbr->GetModel().GetParameterName(i);
            if (std::find(mapped.begin(), mapped.end(), name) != mapped.end()) continue;
            if (name == "subsurfaceColor" || name == "subsurfaceAnisotropy")
                continue;  // reported above
            if ((name == "emissionColor" || name == "emissionValue") && !emissionColor.IsTexture())
                continue;
            if (!AnyNonZero(Field::Of(pbr, name))) continue;
            mapper.Loss("gltf.unsupported", name,
                        "glTF has no field for this parameter; kept in the extras");
        }
    }
    if (carPaint) {
        json carPaintExtras;
        const Field flakes = Field::Of(top, "btf_flakes");
        if (flakes.IsTexture()) {
            carPaintExtras["flakes_average_color"] = Mean(*flakes.Texture());
        }
        // One loss per part of the car paint that glTF lacks, naming its first parameter.
        for (const CarPaintPart& part : CarPaintParts()) {
            const bool set =
                std::any_of(part.parameters.begin(), part.parameters.end(),
                            [&](const std::string& name) { return Field::Of(top, name).IsSet(); });
            if (set) mapper.Loss("gltf.unsupported", part.parameters.front(), part.message);
        }
        extras["carpaint"] = carPaintExtras;
    }
    if (!extensions.empty()) {
        m["extensions"] = extensions;
        for (const auto& [name, value] : extensions.items()) out.extensionsUsed.insert(name);
    }
    m["extras"] = {{"matimport", extras}};
    return out;
}
