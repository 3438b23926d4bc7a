// Energy-preserving SVBRDFs into the TalvernPBR model: defaults, then one pass over the
// representation's textures, each AxF texture name going to its parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "Common.h"
#include "Converters.h"
#include "Findings.h"

namespace axfimport {

namespace {

// What a texture does to the material before (or instead of) being transferred.
enum class Before { Nothing, EnsureSpecular, AnisotropyOn, ClearcoatOn, FresnelToIor };

// One AxF texture name: the step before, then the parameters it is transferred to, in
// order. The same parameters get the representation's physical size registered. A rule
// that takes the texture without its values says what is dropped, for the report.
struct TextureRule {
    const char* axfName;
    Before before;
    std::array<const char*, 2> targets;
    const char* dropped = nullptr;
};

// Tested in this order; the first rule of a name applies.
constexpr TextureRule kTextureRules[] = {
    {"DiffuseColor", Before::Nothing, {"albedo", nullptr}},
    {"Fresnel", Before::FresnelToIor, {nullptr, nullptr}},
    {"SpecularColor", Before::EnsureSpecular, {"specularTint", nullptr}},
    {"SpecularLobe", Before::EnsureSpecular, {"roughness", "anisotropy"}},
    {"SpecularAmount", Before::Nothing, {"specular", nullptr}},
    {"AnisoRotation", Before::AnisotropyOn, {"anisotropyRotation", nullptr}},
    {"Normal", Before::Nothing, {"normal", nullptr}},
    // The clear coat's own index of refraction has no place in the model: it only turns
    // the clear coat on.
    {"ClearcoatIOR", Before::ClearcoatOn, {nullptr, nullptr},
     "only turns the clear coat on: the model has no index of refraction of its own for it"},
    {"ClearcoatNormal", Before::ClearcoatOn, {"clearcoatNormal", nullptr}},
    {"Alpha", Before::Nothing, {"cutoutOpacity", nullptr}},
    {"Height", Before::Nothing, {"displacement", nullptr}},
};

// The names the rules take, for the report of what a representation holds besides.
constexpr auto kRuleNames = [] {
    std::array<const char*, std::size(kTextureRules)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kTextureRules[i].axfName;
    return names;
}();
constexpr DecoderRules kSvbrdfRules{"the SVBRDF mapping", kRuleNames};

constexpr float kMaxIor = 1e8f;

// What the report says of a "Fresnel" texture besides the index it gives.
struct FresnelReading {
    const char* failure = nullptr;  // why the texture gives no index
    std::size_t values = 0;
    bool varies = false;            // not every value is the first
    std::int64_t nonFinite = 0;
    float f0 = 0.0f;                // the mean
    float unlimited = 0.0f;         // the index before it is limited to [1, 1e8]
};

// FresnelToIor, filling `reading` (when given) for the report.
QorStatus ReadFresnel(axfdec::TextureDecoder& decoder, std::int32_t textureIndex, float& ior,
                      FresnelReading* reading) {
    const auto fail = [&](const char* why) {
        if (reading != nullptr) reading->failure = why;
        return kUnexpectedFailure;
    };
    TextureGeometry g;
    if (!ReadTextureGeometry(decoder, textureIndex, g)) return fail("its size cannot be read");
    // The mean is taken over one slice; a stack would not fit the W*H*C buffer, so it is
    // refused before anything is decoded.
    if (g.depth != 1) return fail("it is a stack of slices, of which no mean is taken");
    const std::size_t n = CheckedFloatCount({g.width, g.height, g.channels});
    if (n == 0) return fail("its size cannot be held");
    // Asked for as 32-bit floats whatever the stored type: the buffer is read as floats.
    std::unique_ptr<float[]> values(new float[n]());
    if (!decoder.getTextureData(textureIndex, 0, axfdec::TEXTURE_TYPE_FLOAT, values.get()))
        return fail("the AxF decoding library could not decode its data");
    // F0, the reflectance at normal incidence: each value divided by N in single
    // precision, the quotients summed in double.
    const float count = static_cast<float>(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(values[i] / count);
    const float f0 = static_cast<float>(sum);
    // Inverse of F0 = ((n - 1) / (n + 1))^2; a mean of 1 gives infinity, capped below.
    const float s = std::sqrt(f0);
    float refraction = (1.0f + s) / (1.0f - s);
    if (reading != nullptr) {
        reading->values = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(values[i])) ++reading->nonFinite;
            if (values[i] != values[0]) reading->varies = true;
        }
        reading->f0 = f0;
        reading->unlimited = refraction;
    }
    refraction = std::max(1.0f, refraction);
    refraction = std::min(kMaxIor, refraction);
    ior = refraction;
    return kQorOk;
}

// The findings of one "Fresnel" texture that gave `ior`.
void ReportFresnel(const FresnelReading& r, float ior) {
    if (r.failure != nullptr) {
        Find(FindingSeverity::Loss, "texture.refused", "Fresnel",
             std::string("not converted to 'ior': ") + r.failure + "; 'ior' keeps " + FormatValue(ior));
        return;
    }
    if (r.nonFinite > 0) {
        Find(FindingSeverity::Loss, "value.non_finite", "ior",
             std::to_string(r.nonFinite) + " value(s) of texture 'Fresnel' are NaN or infinite, so their "
             "mean is not a number: 'ior' is set to " + FormatValue(ior),
             r.nonFinite);
        return;
    }
    if (r.varies) {
        Find(FindingSeverity::Loss, "texture.reduced", "Fresnel",
             "its " + std::to_string(r.values) + " values vary, but 'ior' takes one: their mean F0 = " +
                 FormatValue(r.f0) + " gives 'ior' " + FormatValue(ior));
    }
    if (!(r.unlimited >= 1.0f && r.unlimited <= kMaxIor)) {
        Find(FindingSeverity::Loss, "value.clamped", "ior",
             "the mean F0 = " + FormatValue(r.f0) + " of texture 'Fresnel' gives no index of refraction "
             "in [1, 1e8]: 'ior' is limited to " + FormatValue(ior));
    }
}

const TextureRule* FindRule(const std::string& name) {
    for (const TextureRule& rule : kTextureRules)
        if (name == rule.axfName) return &rule;
    return nullptr;
}

// Calls visit(index, rule) for every texture of the decoder whose name can be read and has
// a rule, in texture order.
template <typename Visit>
void ForEachKnownTexture(const axfdec::TextureDecoder& decoder, Visit&& visit) {
    const int count = decoder.getNumTextures();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (!ReadTextureName(decoder, i, name)) continue;
        if (const TextureRule* rule = FindRule(name)) visit(i, *rule);
    }
}

}  // namespace

QorStatus ConvertSvbrdf(AxFRepresentationDecoder& decoder, VisMaterial* material) {
    if (material == nullptr || !decoder.decoder) return kQorOk;
    SetSurfaceDefaults(material, SurfaceKind::Svbrdf);
    return TransferSvbrdfTextures(*decoder.decoder, material);
}

QorStatus TransferSvbrdfTextures(axfdec::TextureDecoder& decoder, VisMaterial* material) {
    if (material == nullptr) return kQorOk;
    // Statuses of single textures are not examined: a texture that cannot be moved leaves
    // the default, and the rest of the material still converts.
    ForEachKnownTexture(decoder, [&](int index, const TextureRule& rule) {
        switch (rule.before) {
            case Before::Nothing:
                break;
            case Before::EnsureSpecular:
                EnsureSpecular(material);
                break;
            case Before::AnisotropyOn:
                Set1f(material, "anisotropy", 1.0f);
                break;
            case Before::ClearcoatOn:
                Set1f(material, "clearcoat", 1.0f);
                break;
            case Before::FresnelToIor: {
                float ior = kDefaultIor;  // kept when the texture cannot be read
                if (matcore::Reporting()) {
                    FresnelReading reading;
                    ReadFresnel(decoder, index, ior, &reading);
                    ReportFresnel(reading, ior);
                } else {
                    FresnelToIor(decoder, index, ior);
                }
                Set1f(material, "ior", ior);
                break;
            }
        }
        if (rule.dropped != nullptr && matcore::Reporting())
            Find(FindingSeverity::Loss, "texture.values_unused", rule.axfName, rule.dropped);
        for (const char* target : rule.targets)
            if (target != nullptr) TransferTexture(decoder, target, index, material);
    });
    ReportLeftovers(decoder, kSvbrdfRules);
    return kQorOk;
}

QorStatus RegisterSvbrdfTextureSizes(AxFRepresentationDecoder& decoder,
                                     Vis::ExtMaterialApplicationData& data) {
    if (!decoder.decoder) return kQorOk;
    axfdec::TextureDecoder& d = *decoder.decoder;
    ForEachKnownTexture(d, [&](int index, const TextureRule& rule) {
        for (const char* target : rule.targets)
            if (target != nullptr) RegisterTextureSize(d, target, index, data);
    });
    return kQorOk;
}

QorStatus FresnelToIor(axfdec::TextureDecoder& decoder, std::int32_t textureIndex, float& ior) {
    return ReadFresnel(decoder, textureIndex, ior, nullptr);
}

void EnsureSpecular(VisMaterial* material) {
    if (material == nullptr) return;
    const std::int32_t index = material->GetParameterIndex("specular");
    float value = 0.0f;
    material->GetParameterValue1f(index, value);
    // A colour without an amount would stay black; an amount set earlier is kept.
    if (value == 0.0f) {
        const QorStatus status = material->SetParameterValue1f(index, 1.0f);
        if (index < 0 || status < 0) ReportUnset("specular", index, status);
    }
}

}  // namespace axfimport
