// Energy-preserving SVBRDFs into the TalvernPBR model: defaults, then one pass over the
// representation's textures, each AxF texture name going to its parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "Common.h"
#include "axfimport/Converters.h"

namespace {

// What a texture does to the material before (or instead of) being transferred.
enum class Before { Nothing, EnsureSpecular, AnisotropyOn, ClearcoatOn, FresnelToIor };

// One AxF texture name: the step before, then the parameters it is transferred to, in
// order. The same parameters get the representation's physical size registered.
struct TextureRule {
    const char* axfName;
    Before before;
    std::array<const char*, 2> targets;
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
    {"ClearcoatIOR", Before::ClearcoatOn, {nullptr, nullptr}},
    {"ClearcoatNormal", Before::ClearcoatOn, {"clearcoatNormal", nullptr}},
    {"Alpha", Before::Nothing, {"cutoutOpacity", nullptr}},
    {"Height", Before::Nothing, {"displacement", nullptr}},
};

constexpr float kMaxIor = 1e8f;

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

using axfimport::kDefaultIor;
using axfimport::Set1f;

}  // namespace

QorStatus ConvertSvbrdf(AxFRepresentationDecoder& decoder, VisMaterial* material) {
    if (material == nullptr || !decoder.decoder) return kQorOk;
    axfimport::SetSurfaceDefaults(material, axfimport::SurfaceKind::Svbrdf);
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
                FresnelToIor(decoder, index, ior);
                Set1f(material, "ior", ior);
                break;
            }
        }
        for (const char* target : rule.targets)
            if (target != nullptr) TransferTexture(decoder, target, index, material);
    });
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
    TextureGeometry g;
    if (!ReadTextureGeometry(decoder, textureIndex, g)) return kUnexpectedFailure;
    // The mean is taken over one slice; a stack would not fit the W*H*C buffer, so it is
    // refused before anything is decoded.
    if (g.depth != 1) return kUnexpectedFailure;
    const std::size_t n = axfimport::CheckedFloatCount({g.width, g.height, g.channels});
    if (n == 0) return kUnexpectedFailure;
    // Asked for as 32-bit floats whatever the stored type: the buffer is read as floats.
    std::unique_ptr<float[]> values(new float[n]());
    if (!decoder.getTextureData(textureIndex, 0, axfdec::TEXTURE_TYPE_FLOAT, values.get()))
        return kUnexpectedFailure;
    // F0, the reflectance at normal incidence: each value divided by N in single
    // precision, the quotients summed in double.
    const float count = static_cast<float>(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(values[i] / count);
    const float f0 = static_cast<float>(sum);
    // Inverse of F0 = ((n - 1) / (n + 1))^2; a mean of 1 gives infinity, capped below.
    const float s = std::sqrt(f0);
    float refraction = (1.0f + s) / (1.0f - s);
    refraction = std::max(1.0f, refraction);
    refraction = std::min(kMaxIor, refraction);
    ior = refraction;
    return kQorOk;
}

void EnsureSpecular(VisMaterial* material) {
    if (material == nullptr) return;
    const std::int32_t index = material->GetParameterIndex("specular");
    float value = 0.0f;
    material->GetParameterValue1f(index, value);
    // A colour without an amount would stay black; an amount set earlier is kept.
    if (value == 0.0f) material->SetParameterValue1f(index, 1.0f);
}
