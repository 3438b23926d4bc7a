// The glTF mapping row by row (docs/gltf-mapping.md): host parameter values set on a
// material of the stand-in host go in, the glTF material's fields, its texture samples and
// its loss findings come out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostMaterials.h"
#include "gltf/GltfMapping.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "platform/QorPixelImage.h"

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
// The three file types a record is given here; ReadsTheEncodingsNotTheFileType runs each case
// under all of them.
constexpr std::int32_t kUnconvertible = Vis::kFileTypeUnconvertible;
constexpr std::int32_t kAxf = Vis::kFileTypeAxF;
constexpr std::int32_t kMdl = Vis::kFileTypeMdl;
// sRGB encoding of 0.5, as the imports set a constant colour of linear 0.5.
const float kHalfEncoded = matcore::LinearToSrgb(0.5f);

std::int32_t Index(VisMaterial& m, const char* name) {
    return m.GetParameterIndex(QorUnicodeString(name));
}
// A failed ASSERT returns from this helper alone, so the row goes on with the value unset and is
// still reported as failed. The same holds for the other setters, which return void because ASSERT
// needs it.
void Set1(VisMaterial& m, const char* name, float v) {
    ASSERT_EQ(m.SetParameterValue1f(Index(m, name), v), 0);
}
void Set1i(VisMaterial& m, const char* name, std::int32_t v) {
    ASSERT_EQ(m.SetParameterValue1i(Index(m, name), v), 0);
}
void Set3(VisMaterial& m, const char* name, float x, float y, float z) {
    ASSERT_EQ(m.SetParameterValue3f(Index(m, name), x, y, z), 0);
}

// A 2 x 2 float texture whose every texel holds `texel` (1, 3 or 4 channels), `layers` deep.
IVisTexturePtr Texture(const std::vector<float>& texel, std::int32_t layers = 1) {
    // A texel that has neither one nor three channels is treated as RGBA, so callers must pass 1,
    // 3 or 4 values.
    const QorPixelImageFormat format = texel.size() == 1   ? kQorPixelFormatGrayFloat
                                       : texel.size() == 3 ? kQorPixelFormatRGBFloat
                                                           : kQorPixelFormatRGBAFloat;
    // The first vector owns the images until the function returns; the second is the flat array of
    // plain pointers the layer factory takes, in the same order.
    std::vector<std::unique_ptr<QorPixelImage>> images;
    std::vector<QorPixelImage*> pointers;
    for (std::int32_t l = 0; l < layers; ++l) {
        images.emplace_back(new QorPixelImage(2, 2, format));
        float* pixels = images.back()->GetFloatingPixelsToModify();
        // Four texels of the given channel count: for RGB that is 12 floats, and the remainder i %
        // 3 repeats the texel over them.
        for (std::size_t i = 0; i < 4 * texel.size(); ++i) pixels[i] = texel[i % texel.size()];
        pointers.push_back(images.back().get());
    }
    // A single layer goes through the plain factory call, so ordinary parameters get an ordinary
    // texture; more layers, as the flakes use, make a layered one.
    if (layers == 1) return VisTextureFactory::CreateTexture(pointers[0], true, true);
    return VisTextureFactory::CreateTextureLayer(pointers.data(), layers, false, true);
}
void SetTexture(VisMaterial& m, const char* name, const std::vector<float>& texel,
                std::int32_t layers = 1) {
    ASSERT_EQ(m.SetParameterTexture(Index(m, name), Texture(texel, layers)), 0);
}

// A glTF texture sample (channel of the first texel) as a value in [0, 1].
double Sample(const GltfMaterialMapping& mapping, const json& info, std::size_t channel) {
    // The index in the textureInfo is used directly as an index into the mapping's images. A
    // missing index or image throws, which fails the test instead of reading out of range.
    const GltfImage& image = mapping.images.at(info.at("index").get<std::size_t>());
    // Samples are integers at the image's own bit depth, so the divisor follows it: 16384 of 65535
    // and 64 of 255 both stand for roughly 0.25. The first texel starts at sample 0, so the
    // channel number is also the sample's position.
    const double top = image.bits == 16 ? 65535.0 : 255.0;
    return image.samples.at(channel) / top;
}

// One check on the mapped material, in one of three forms that ExpectFields tells apart: a null
// value asks for absence, a channel of 0 or more asks for a texture sample, and anything else
// compares the JSON value at the pointer.
struct Expect {
    std::string pointer;  // into the glTF material
    // A number, an array of numbers (compared within 1e-4), a string; null: absent.
    json value;
    // For a textureInfo at pointer: the first texel's channel, compared within 1e-4.
    int channel = -1;
};

// One row of the table. The expected fields are a selection and others may be present, whereas the
// losses are the complete list: a finding that is not named here fails the row.
struct Case {
    const char* row;
    // The record's file type; the material carries the encodings of its import.
    std::int32_t fileType;
    // Two tests call this, each time on a newly made material, so it must set everything the row
    // depends on and keep no state between calls.
    std::function<void(VisMaterial&)> set;
    std::vector<Expect> expect;
    std::vector<std::string> losses;  // "code subject" of the findings, in order
};

std::vector<Case> Cases() {
    // glTF widens the alpha along the anisotropy direction to mix(alpha, 1, strength squared),
    // with alpha the squared roughness. Roughnesses 0.6 and 0.3 give alphas 0.36 and 0.09, so the
    // strength is sqrt(0.27 / 0.91), about 0.545.
    const double anisoStrength = std::sqrt((0.36 - 0.09) / (1.0 - 0.09));
    return {
        {"albedo constant (sRGB-encoded) to the linear base colour factor",
         kAxf,
         [](VisMaterial& m) { Set3(m, "albedo", kHalfEncoded, 0.0f, 1.0f); },
         {{"/pbrMetallicRoughness/baseColorFactor", {0.5, 0.0, 1.0, 1.0}},
          {"/pbrMetallicRoughness/baseColorTexture", nullptr}},
         {}},
        {"albedo AxF texture (linear) to an sRGB base colour texture",
         kAxf,
         [](VisMaterial& m) {
             // Linear 0.5 becomes about 0.735 and 0.25 about 0.537 in sRGB. The factor has to stay
             // white, because glTF multiplies it with the texture.
             SetTexture(m, "albedo", {0.5f, 0.25f, 1.0f});
         },
         {{"/pbrMetallicRoughness/baseColorTexture", kHalfEncoded, 0},
          {"/pbrMetallicRoughness/baseColorTexture", matcore::LinearToSrgb(0.25f), 1},
          {"/pbrMetallicRoughness/baseColorFactor", {1.0, 1.0, 1.0, 1.0}}},
         {}},
        {"albedo MDL texture (sRGB-encoded) kept as it is",
         kMdl,
         [](VisMaterial& m) {
             // The same texels as in the AxF row above, so the differing results come from the
             // encodings alone: these are already sRGB and must not be encoded twice.
             SetTexture(m, "albedo", {0.5f, 0.25f, 1.0f});
         },
         {{"/pbrMetallicRoughness/baseColorTexture", 0.5, 0},
          {"/pbrMetallicRoughness/baseColorTexture", 0.25, 1}},
         {}},
        {"albedo beyond 1 is clamped, a counted loss",
         kMdl,
         [](VisMaterial& m) {
             // Red 1.5 is written as 1. All four texels exceed the range, yet the row expects a
             // single finding for the texture.
             SetTexture(m, "albedo", {1.5f, 0.5f, 0.5f});
         },
         {{"/pbrMetallicRoughness/baseColorTexture", 1.0, 0}},
         {"gltf.clamped baseColor"}},
        {"cutoutOpacity texture to a masked alpha channel",
         kAxf,
         [](VisMaterial& m) { SetTexture(m, "cutoutOpacity", {0.25f}); },
         {{"/alphaMode", "MASK"},
          {"/alphaCutoff", 0.5},
          {"/pbrMetallicRoughness/baseColorTexture", 0.25, 3}},
         {}},
        {"cutoutOpacity constant below 1 blends",
         kAxf,
         [](VisMaterial& m) { Set1(m, "cutoutOpacity", 0.4f); },
         {{"/alphaMode", "BLEND"}, {"/pbrMetallicRoughness/baseColorFactor/3", 0.4}},
         {}},
        {"cutoutOpacity 1 is opaque",
         kAxf,
         [](VisMaterial& m) { Set1(m, "cutoutOpacity", 1.0f); },
         {{"/alphaMode", nullptr}, {"/pbrMetallicRoughness/baseColorTexture", nullptr}},
         {}},
        {"metallic constant to the factor; unset is 0",
         kAxf,
         [](VisMaterial& m) { Set1(m, "metallic", 1.0f); },
         {{"/pbrMetallicRoughness/metallicFactor", 1.0}},
         {}},
        {"metallic unset is a dielectric",
         kMdl,
         [](VisMaterial&) {},
         {{"/pbrMetallicRoughness/metallicFactor", 0.0}},
         {}},
        {"metallic texture to the blue channel",
         kMdl,
         [](VisMaterial& m) { SetTexture(m, "metallic", {0.25f}); },
         {{"/pbrMetallicRoughness/metallicRoughnessTexture", 0.25, 2},
          {"/pbrMetallicRoughness/metallicRoughnessTexture", 1.0, 1},
          {"/pbrMetallicRoughness/metallicFactor", 1.0}},
         {}},
        {"roughness (square root of alpha) is glTF's perceptual roughness",
         kAxf,
         [](VisMaterial& m) { Set1(m, "roughness", 0.3f); },
         {{"/pbrMetallicRoughness/roughnessFactor", 0.3}},
         {}},
        {"roughness texture to the green channel",
         kAxf,
         [](VisMaterial& m) { SetTexture(m, "roughness", {0.3f}); },
         {{"/pbrMetallicRoughness/metallicRoughnessTexture", 0.3, 1},
          {"/pbrMetallicRoughness/roughnessFactor", 1.0}},
         {}},
        {"anisotropy along the AxF lobe's axis (rotation a quarter turn)",
         kAxf,
         [](VisMaterial& m) {
             // The second axis has roughness 0.6 * (1 - 0.5) = 0.3. glTF's roughness factor takes
             // the smoother axis and the strength expresses the rougher one. An AxF rotation of a
             // quarter turn is glTF's angle 0.
             Set1(m, "roughness", 0.6f);
             Set1(m, "anisotropy", 0.5f);
             Set1(m, "anisotropyRotation", 0.25f);
         },
         {{"/pbrMetallicRoughness/roughnessFactor", 0.3},
          {"/extensions/KHR_materials_anisotropy/anisotropyStrength", anisoStrength},
          {"/extensions/KHR_materials_anisotropy/anisotropyRotation", 0.0}},
         {}},
        {"AxF rotation of an eighth turn from the tangent keeps its sense in glTF",
         kAxf,
         [](VisMaterial& m) {
             // The quarter turn that stands for angle 0 is subtracted first: 0.375 - 0.25 = 0.125
             // turns, which is 0.25 pi. A flipped sense would give the negative angle.
             Set1(m, "roughness", 0.6f);
             Set1(m, "anisotropy", 0.5f);
             Set1(m, "anisotropyRotation", 0.375f);
         },
         {{"/extensions/KHR_materials_anisotropy/anisotropyRotation", 0.25 * kPi}},
         {}},
        {"MDL rotation in plain turns",
         kMdl,
         [](VisMaterial& m) {
             // MDL has no quarter-turn offset, so 0.125 turns give 0.25 pi directly, the same
             // angle the AxF row reaches from 0.375.
             Set1(m, "roughness", 0.6f);
             Set1(m, "anisotropy", 0.5f);
             Set1(m, "anisotropyRotation", 0.125f);
         },
         {{"/extensions/KHR_materials_anisotropy/anisotropyRotation", 0.25 * kPi}},
         {}},
        // The distiller's pair (roughness_u 0.3, roughness_v 0.1): roughness sqrt(0.3),
        // anisotropy 1 - 0.1 / 0.3 on the alphas.
        {"MDL anisotropy relates the alphas: the smoother axis's roughness is sqrt(0.1)",
         kMdl,
         [](VisMaterial& m) {
             // The alpha is the squared roughness, 0.3, and the anisotropy of 2/3 scales it to 0.1
             // on the other axis. The strength follows as sqrt((0.3 - 0.1) / (1 - 0.1)), about
             // 0.471. Applying the anisotropy to the roughness, as the AxF rows do, would give
             // another result.
             Set1(m, "roughness", std::sqrt(0.3f));
             Set1(m, "anisotropy", 1.0f - 0.1f / 0.3f);
             Set1(m, "anisotropyRotation", 0.0f);
         },
         {{"/pbrMetallicRoughness/roughnessFactor", std::sqrt(0.1)},
          {"/extensions/KHR_materials_anisotropy/anisotropyStrength", std::sqrt(0.2 / 0.9)},
          {"/extensions/KHR_materials_anisotropy/anisotropyRotation", 0.0}},
         {}},
        {"negative anisotropy: the second axis is the rougher one",
         kAxf,
         [](VisMaterial& m) {
             // The second axis has roughness 0.3 * (1 + 1) = 0.6, so the pair is the same as
             // before with the axes exchanged. Factor and strength stay equal to the positive row,
             // while the direction turns by a quarter to 0.5 pi.
             Set1(m, "roughness", 0.3f);
             Set1(m, "anisotropy", -1.0f);
             Set1(m, "anisotropyRotation", 0.25f);
         },
         {{"/pbrMetallicRoughness/roughnessFactor", 0.3},
          {"/extensions/KHR_materials_anisotropy/anisotropyStrength", anisoStrength},
          {"/extensions/KHR_materials_anisotropy/anisotropyRotation", 0.5 * kPi}},
         {}},
        {"anisotropy texture: direction and strength per texel",
         kAxf,
         [](VisMaterial& m) {
             // Direction goes into red and green as cosine and sine mapped from [-1, 1] to [0, 1],
             // so angle 0 is (1, 0.5); blue holds the strength. The smoother roughness 0.3 now
             // depends on a texture as well, which moves it from the factor to the green channel
             // of the metallic-roughness texture.
             Set1(m, "roughness", 0.6f);
             SetTexture(m, "anisotropy", {0.5f});
             Set1(m, "anisotropyRotation", 0.25f);
         },
         {{"/extensions/KHR_materials_anisotropy/anisotropyTexture", 1.0, 0},
          {"/extensions/KHR_materials_anisotropy/anisotropyTexture", 0.5, 1},
          {"/extensions/KHR_materials_anisotropy/anisotropyTexture", anisoStrength, 2},
          {"/pbrMetallicRoughness/metallicRoughnessTexture", 0.3, 1}},
         {}},
        {"anisotropy 0 adds no extension",
         kAxf,
         [](VisMaterial& m) { Set1(m, "anisotropy", 0.0f); },
         {{"/extensions/KHR_materials_anisotropy", nullptr}},
         {}},
        {"AxF normal map: z remapped, green as it is (+Y to the image's top on both sides)",
         kAxf,
         [](VisMaterial& m) {
             // The AxF x and y are already in texture range, but z is stored as the plain
             // component, so 0.5 becomes 0.5 * 0.5 + 0.5 = 0.75. The decoded vector (0.5, 0.25,
             // 0.5) is not of unit length, so the row also shows that the mapping does not
             // normalise it.
             SetTexture(m, "normal", {0.75f, 0.625f, 0.5f});
         },
         {{"/normalTexture", 0.75, 0}, {"/normalTexture", 0.625, 1}, {"/normalTexture", 0.75, 2}},
         {}},
        {"MDL normal map: as it is",
         kMdl,
         [](VisMaterial& m) {
             // Here z already comes in texture range. These texels equal the result of the AxF
             // row, and a second remapping would turn 0.75 into 0.875.
             SetTexture(m, "normal", {0.75f, 0.625f, 0.75f});
         },
         {{"/normalTexture", 0.75, 0}, {"/normalTexture", 0.625, 1}, {"/normalTexture", 0.75, 2}},
         {}},
        {"clearcoat with its AxF roughness (already a square root)",
         kAxf,
         [](VisMaterial& m) {
             // The roughness 0.3 passes unchanged; taking another root would give about 0.548. The
             // normal is the flat one, whose z of 1 stays 1 under the AxF remapping.
             Set1(m, "clearcoat", 1.0f);
             Set1(m, "clearcoatRoughness", 0.3f);
             SetTexture(m, "clearcoatNormal", {0.5f, 0.5f, 1.0f});
         },
         {{"/extensions/KHR_materials_clearcoat/clearcoatFactor", 1.0},
          {"/extensions/KHR_materials_clearcoat/clearcoatRoughnessFactor", 0.3},
          {"/extensions/KHR_materials_clearcoat/clearcoatNormalTexture", 1.0, 2}},
         {}},
        {"clearcoat MDL roughness (alpha) to its square root",
         kMdl,
         [](VisMaterial& m) {
             // MDL hands over the alpha for the coat, so sqrt(0.09) = 0.3 is the perceptual
             // roughness glTF expects.
             Set1(m, "clearcoat", 0.5f);
             Set1(m, "clearcoatRoughness", 0.09f);
         },
         {{"/extensions/KHR_materials_clearcoat/clearcoatFactor", 0.5},
          {"/extensions/KHR_materials_clearcoat/clearcoatRoughnessFactor", 0.3}},
         {}},
        {"clearcoat 0 adds no extension",
         kAxf,
         [](VisMaterial& m) { Set1(m, "clearcoat", 0.0f); },
         {{"/extensions/KHR_materials_clearcoat", nullptr}},
         {}},
        {"transparency to transmission",
         kAxf,
         [](VisMaterial& m) { Set1(m, "transparency", 0.7f); },
         {{"/extensions/KHR_materials_transmission/transmissionFactor", 0.7}},
         {}},
        {"transparency texture to the red channel",
         kMdl,
         [](VisMaterial& m) { SetTexture(m, "transparency", {0.7f}); },
         {{"/extensions/KHR_materials_transmission/transmissionTexture", 0.7, 0}},
         {}},
        {"translucency texture to the diffuse transmission's alpha",
         kAxf,
         [](VisMaterial& m) { SetTexture(m, "translucency", {0.9f}); },
         {{"/extensions/KHR_materials_diffuse_transmission/diffuseTransmissionTexture", 0.9, 3},
          {"/extensions/KHR_materials_diffuse_transmission/diffuseTransmissionFactor", 1.0}},
         {}},
        {"AxF volume: linear attenuation colour, millimetres to metres, the sphere's diameter",
         kAxf,
         [](VisMaterial& m) {
             // A volume is written when light enters the material and it is not thin-walled, hence
             // the first two settings. The distance of 2 mm becomes 0.002 m, and the thickness 0.1
             // is the diameter of the default sphere of radius 0.05.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", 0.5f, 0.25f, 0.125f);
             Set1(m, "attenuationDistance", 2.0f);
         },
         {{"/extensions/KHR_materials_volume/attenuationColor", {0.5, 0.25, 0.125}},
          {"/extensions/KHR_materials_volume/attenuationDistance", 0.002},
          {"/extensions/KHR_materials_volume/thicknessFactor", 0.1}},
         {}},
        // sigma_a 0.5, sigma_s 2 per mm, g 0.5: diffuse albedo 0.2320, extinction over 1 mm
        // 0.0821, nothing crosses the sphere's 100 mm; a volumetric medium without a
        // roughness of its own has the smooth boundary of its index of refraction.
        {"AxF scattering medium, optically thick: glossy, opaque, its diffuse albedo as base colour",
         kAxf,
         [](VisMaterial& m) {
             // The extinction of 2.5 per mm leaves exp(-2.5) = 0.0821 after 1 mm and practically
             // nothing after 100 mm. The medium therefore becomes an opaque surface whose base
             // colour is the decoded albedo times the diffuse albedo: 0.5 * 0.2320 = 0.1160 in
             // red.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "albedo", kHalfEncoded, 1.0f, 1.0f);
             Set3(m, "attenuationColor", 0.0821f, 0.0821f, 0.0821f);
             Set1(m, "attenuationDistance", 1.0f);
             Set3(m, "subsurfaceColor", 0.2320f, 0.2320f, 0.2320f);
             Set1(m, "subsurfaceAnisotropy", 0.5f);
         },
         {{"/pbrMetallicRoughness/baseColorFactor", {0.1160, 0.2320, 0.2320, 1.0}},
          {"/pbrMetallicRoughness/roughnessFactor", 0.0},
          {"/extensions/KHR_materials_transmission", nullptr},
          {"/extensions/KHR_materials_volume", nullptr}},
         {"gltf.approximated subsurfaceColor"}},
        {"a transmitting volume keeps the roughness it received",
         kAxf,
         [](VisMaterial& m) {
             // The counterpart of the scattering rows, where an unset roughness becomes 0: a
             // roughness that was set must survive, even though the material transmits.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set1(m, "roughness", 0.4f);
         },
         {{"/pbrMetallicRoughness/roughnessFactor", 0.4}},
         {}},
        {"an opaque material without a roughness is glTF's rough default",
         kAxf,
         [](VisMaterial& m) { Set1i(m, "thinWalled", 0); },
         {{"/pbrMetallicRoughness/roughnessFactor", 1.0}},
         {}},
        // sigma_a 0.002, sigma_s 0.004 per mm, g 0.3, over 2 mm: diffuse albedo 0.18385,
        // extinction 0.98807, absorption alone 0.99601; half the light crosses the sphere.
        {"AxF scattering medium that light crosses: the absorption alone attenuates",
         kAxf,
         [](VisMaterial& m) {
             // The extinction of 0.006 per mm gives exp(-0.012) = 0.988072 over 2 mm, the colour
             // handed in. The absorption of 0.002 per mm gives exp(-0.004) = 0.996008, the colour
             // expected. Across 100 mm exp(-0.6), about 0.55, still gets through, so the material
             // stays transmitting.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", 0.988072f, 0.988072f, 0.988072f);
             Set1(m, "attenuationDistance", 2.0f);
             Set3(m, "subsurfaceColor", 0.183848f, 0.183848f, 0.183848f);
             Set1(m, "subsurfaceAnisotropy", 0.3f);
         },
         {{"/extensions/KHR_materials_transmission/transmissionFactor", 1.0},
          {"/extensions/KHR_materials_volume/attenuationColor", {0.996008, 0.996008, 0.996008}},
          {"/extensions/KHR_materials_volume/attenuationDistance", 0.002},
          {"/pbrMetallicRoughness/baseColorFactor", {1.0, 1.0, 1.0, 1.0}},
          {"/pbrMetallicRoughness/roughnessFactor", 0.0}},
         {"gltf.unsupported subsurfaceColor"}},
        // Red: nothing crosses and nothing scatters; green: only scatters, however dense;
        // blue: crosses (extinction 0.01 per mm over 100 mm), half of it absorbed (albedo
        // 0.5, diffuse albedo 0.144532).
        {"AxF scattering medium with channels that only absorb, only scatter, or cross",
         kAxf,
         [](VisMaterial& m) {
             // Red absorbs everything and stays 0, while green absorbs nothing and becomes 1
             // although its attenuation colour is also 0. Blue keeps half of its extinction as
             // absorption, exp(-0.005) = 0.9950. One channel that crosses is enough to keep the
             // whole material transmitting.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", 0.0f, 0.0f, std::exp(-0.01f));
             Set3(m, "subsurfaceColor", 0.0f, 1.0f, 0.144532f);
         },
         {{"/extensions/KHR_materials_transmission/transmissionFactor", 1.0},
          {"/extensions/KHR_materials_volume/attenuationColor", {0.0, 1.0, 0.9950}}},
         {"gltf.unsupported subsurfaceColor"}},
        // The distilled volume's colour is white where nothing scatters: no finding.
        {"MDL material without a volume: white subsurface colour, no attenuation",
         kMdl,
         [](VisMaterial& m) {
             // The white attenuation colour means no extinction at all, which is what separates
             // this row from the later white subsurface colour with attenuation, where a loss is
             // expected.
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", 1.0f, 1.0f, 1.0f);
             Set1(m, "attenuationDistance", 1000.0f);
             Set3(m, "subsurfaceColor", 1.0f, 1.0f, 1.0f);
         },
         {{"/extensions/KHR_materials_volume", nullptr}},
         {}},
        {"MDL volume that only absorbs: black subsurface colour",
         kMdl,
         [](VisMaterial& m) {
             // A black subsurface colour leaves the whole extinction as absorption, so the
             // attenuation colour is decoded from sRGB and otherwise kept. No scattering is
             // dropped, hence no finding.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", kHalfEncoded, 1.0f, 1.0f);
             Set3(m, "subsurfaceColor", 0.0f, 0.0f, 0.0f);
         },
         {{"/extensions/KHR_materials_volume/attenuationColor", {0.5, 1.0, 1.0}}},
         {}},
        // The distiller's white with attenuation stands for a single-scattering albedo of 1:
        // the medium absorbs nothing of its extinction.
        {"MDL volume that only scatters: white subsurface colour with attenuation, nothing absorbed, a loss",
         kMdl,
         [](VisMaterial& m) {
             // With nothing absorbed the attenuation colour becomes white whatever the extinction
             // was. The decoded 0.5 must not reach glTF, where it would darken the light as
             // absorption; the scattering itself is reported as lost.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", kHalfEncoded, kHalfEncoded, kHalfEncoded);
             Set3(m, "subsurfaceColor", 1.0f, 1.0f, 1.0f);
         },
         {{"/extensions/KHR_materials_volume/attenuationColor", {1.0, 1.0, 1.0}},
          {"/extensions/KHR_materials_transmission/transmissionFactor", 1.0}},
         {"gltf.unsupported subsurfaceColor"}},
        {"MDL opaque material over a volume that scatters: the scattering is lost",
         kMdl,
         [](VisMaterial& m) {
             // Transparency is left unset, so no light enters and no volume is written. The
             // attenuation shows that a medium exists, which is why its scattering counts as a
             // loss here.
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", kHalfEncoded, kHalfEncoded, kHalfEncoded);
             Set3(m, "subsurfaceColor", kHalfEncoded, kHalfEncoded, kHalfEncoded);
         },
         {{"/extensions/KHR_materials_volume", nullptr}},
         {"gltf.unsupported subsurfaceColor"}},
        {"MDL volume: sRGB-encoded attenuation colour",
         kMdl,
         [](VisMaterial& m) {
             // No subsurface colour is set, so the extinction counts as absorption and the decoded
             // 0.5 is expected in each channel.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", kHalfEncoded, kHalfEncoded, kHalfEncoded);
         },
         {{"/extensions/KHR_materials_volume/attenuationColor", {0.5, 0.5, 0.5}}},
         {}},
        {"thin-walled: no volume",
         kMdl,
         [](VisMaterial& m) {
             // Transmission alone is not enough: the thin wall rules the volume out even with an
             // attenuation colour set, and without a loss.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 1);
             Set3(m, "attenuationColor", 0.5f, 0.5f, 0.5f);
         },
         {{"/extensions/KHR_materials_volume", nullptr}},
         {}},
        {"ior to KHR_materials_ior",
         kAxf,
         [](VisMaterial& m) { Set1(m, "ior", 1.48f); },
         {{"/extensions/KHR_materials_ior/ior", 1.48}},
         {}},
        {"ior per colour: the mean, a loss",
         kMdl,
         [](VisMaterial& m) {
             // Transparency is needed for the index to be written, since the next row shows that
             // an opaque MDL material leaves it out. The mean of 1.4, 1.5 and 1.6 is 1.5.
             Set1(m, "transparency", 1.0f);
             Set3(m, "ior", 1.4f, 1.5f, 1.6f);
         },
         {{"/extensions/KHR_materials_ior/ior", 1.5}},
         {"gltf.approximated ior"}},
        {"ior of an opaque MDL material is its volume's: glTF's default stays",
         kMdl,
         [](VisMaterial& m) { Set3(m, "ior", 1.0f, 1.0f, 1.0f); },
         {{"/extensions/KHR_materials_ior", nullptr}},
         {}},
        {"ior below 1 is written as 1, a loss",
         kAxf,
         [](VisMaterial& m) { Set1(m, "ior", 0.5f); },
         {{"/extensions/KHR_materials_ior/ior", 1.0}},
         {"gltf.clamped ior"}},
        {"specular weight and sRGB-encoded tint constant",
         kAxf,
         [](VisMaterial& m) {
             // The weight is a plain number and passes as it is, while the tint is a colour and
             // gets decoded, so the encoded half comes out as 0.5.
             Set1(m, "specular", 0.5f);
             Set3(m, "specularTint", kHalfEncoded, 1.0f, 0.0f);
         },
         {{"/extensions/KHR_materials_specular/specularFactor", 0.5},
          {"/extensions/KHR_materials_specular/specularColorFactor", {0.5, 1.0, 0.0}}},
         {}},
        {"a transmitting material without a specular layer keeps glTF's Fresnel reflection",
         kMdl,
         [](VisMaterial& m) {
             // Writing a specular factor of 0 would take away the surface's reflection altogether,
             // so the extension is left out and the difference is reported. The opaque row after
             // this one does write the 0.
             Set1(m, "transparency", 1.0f);
             Set1(m, "specular", 0.0f);
             Set3(m, "specularTint", 1.0f, 1.0f, 1.0f);
         },
         {{"/extensions/KHR_materials_specular", nullptr},
          {"/extensions/KHR_materials_transmission/transmissionFactor", 1.0}},
         {"gltf.approximated specular"}},
        {"an opaque material without a specular layer reflects nothing",
         kAxf,
         [](VisMaterial& m) { Set1(m, "specular", 0.0f); },
         {{"/extensions/KHR_materials_specular/specularFactor", 0.0}},
         {}},
        {"specular texture to alpha, AxF tint texture to sRGB",
         kAxf,
         [](VisMaterial& m) {
             // The weight goes to the alpha channel without encoding. The tint is linear in AxF
             // and glTF reads the colour texture as sRGB, so 0.5 becomes about 0.735.
             SetTexture(m, "specular", {0.5f});
             SetTexture(m, "specularTint", {0.5f, 0.5f, 0.5f});
         },
         {{"/extensions/KHR_materials_specular/specularTexture", 0.5, 3},
          {"/extensions/KHR_materials_specular/specularColorTexture", kHalfEncoded, 0}},
         {}},
        {"sheen colour (sRGB-encoded) to the linear factor",
         kAxf,
         [](VisMaterial& m) { Set3(m, "sheenColor", kHalfEncoded, kHalfEncoded, kHalfEncoded); },
         {{"/extensions/KHR_materials_sheen/sheenColorFactor", {0.5, 0.5, 0.5}}},
         {}},
        {"sheen colour black adds no extension",
         kAxf,
         [](VisMaterial& m) { Set3(m, "sheenColor", 0, 0, 0); },
         {{"/extensions/KHR_materials_sheen", nullptr}},
         {}},
        {"displacement has no glTF field",
         kAxf,
         [](VisMaterial& m) {
             // The loss does not drop the parameter from the file: its kind stays recorded among
             // the raw host parameters in the extras.
             SetTexture(m, "displacement", {0, 0, 0.5f});
         },
         {{"/extras/matimport/host/parameters/displacement/kind", "texture"}},
         {"gltf.unsupported displacement"}},
        {"subsurface colour has no glTF field",
         kAxf,
         [](VisMaterial& m) { Set3(m, "subsurfaceColor", 0.2f, 0.2f, 0.2f); },
         {{"/extras/matimport/host/parameters/subsurfaceColor/value", {0.2, 0.2, 0.2}}},
         {"gltf.unsupported subsurfaceColor"}},
        {"a tilted constant normal has no glTF field",
         kMdl,
         [](VisMaterial& m) { Set3(m, "normal", 0.6f, 0.0f, 0.8f); },
         {{"/normalTexture", nullptr}},
         {"gltf.unsupported normal"}},
        {"the flat constant normal is nothing to lose",
         kMdl,
         [](VisMaterial& m) { Set3(m, "normal", 0, 0, 1); },
         {{"/normalTexture", nullptr}},
         {}},
        {"clearcoat and clearcoatRoughness textures to R and G",
         kMdl,
         [](VisMaterial& m) {
             // The MDL coat roughness is an alpha per texel as well, so sqrt(0.25) = 0.5 goes to
             // green. The coat weight in red is 0.5 without any root, and its factor stays 1 so as
             // not to scale the texture.
             SetTexture(m, "clearcoat", {0.5f});
             SetTexture(m, "clearcoatRoughness", {0.25f});
         },
         {{"/extensions/KHR_materials_clearcoat/clearcoatTexture", 0.5, 0},
          {"/extensions/KHR_materials_clearcoat/clearcoatRoughnessTexture", 0.5, 1},
          {"/extensions/KHR_materials_clearcoat/clearcoatFactor", 1.0}},
         {}},
        {"albedo and cut-out textures of different sizes share one texture, resampled",
         kAxf,
         [](VisMaterial& m) {
             // The albedo is 2 x 2 and the cut-out below is 4 x 4, but glTF keeps colour and
             // opacity in one RGBA texture, so one of them must be resampled. Both are uniform,
             // which makes the expected samples independent of the filter.
             SetTexture(m, "albedo", {0.5f, 0.5f, 0.5f});
             std::unique_ptr<QorPixelImage> image(
                 new QorPixelImage(4, 4, kQorPixelFormatGrayFloat));
             for (int i = 0; i < 16; ++i) image->GetFloatingPixelsToModify()[i] = 0.75f;
             ASSERT_EQ(
                 m.SetParameterTexture(Index(m, "cutoutOpacity"),
                                       VisTextureFactory::CreateTexture(image.get(), true, true)),
                 0);
         },
         {{"/pbrMetallicRoughness/baseColorTexture", kHalfEncoded, 0},
          {"/pbrMetallicRoughness/baseColorTexture", 0.75, 3}},
         {"gltf.resampled baseColor"}},
        {"non-finite texels are written as 0, a counted loss",
         kMdl,
         [](VisMaterial& m) { SetTexture(m, "transparency", {std::nanf("")}); },
         {{"/extensions/KHR_materials_transmission/transmissionTexture", 0.0, 0}},
         {"gltf.non_finite transmission"}},
        {"an attenuation colour texture gives its mean, a loss",
         kMdl,
         [](VisMaterial& m) {
             // The glTF volume has no texture for its attenuation colour, so a single colour has
             // to stand for it. With equal texels the mean decodes to exactly the constant of the
             // earlier row, 0.5.
             Set1(m, "transparency", 1.0f);
             Set1i(m, "thinWalled", 0);
             SetTexture(m, "attenuationColor", {kHalfEncoded, kHalfEncoded, kHalfEncoded});
         },
         {{"/extensions/KHR_materials_volume/attenuationColor", {0.5, 0.5, 0.5}}},
         {"gltf.approximated attenuationColor"}},
        {"an attenuation distance of 0 is infinite: left out",
         kAxf,
         [](VisMaterial& m) {
             // Translucency, too, lets light in, so the volume is written without any
             // transparency. Leaving the distance out is glTF's way of saying infinite; writing 0
             // would be invalid there.
             Set1(m, "translucency", 1.0f);
             Set1i(m, "thinWalled", 0);
             Set1(m, "attenuationDistance", 0.0f);
         },
         {{"/extensions/KHR_materials_volume/thicknessFactor", 0.1},
          {"/extensions/KHR_materials_volume/attenuationDistance", nullptr}},
         {}},
        {"a volume on an opaque material is left out",
         kAxf,
         [](VisMaterial& m) {
             // Neither transparency nor translucency is set, so the attenuation could not be seen.
             // That is no loss, because no scattering is involved.
             Set1i(m, "thinWalled", 0);
             Set3(m, "attenuationColor", 0.5f, 0.5f, 0.5f);
         },
         {{"/extensions/KHR_materials_volume", nullptr}},
         {}},
        {"MDL specular tint texture is sRGB already",
         kMdl,
         [](VisMaterial& m) {
             // The AxF row with the same texels expects about 0.735; here 0.5 stays as it is
             // because the MDL texture is encoded already. The factor is 1 although no weight was
             // set.
             SetTexture(m, "specularTint", {0.5f, 0.5f, 0.5f});
         },
         {{"/extensions/KHR_materials_specular/specularColorTexture", 0.5, 0},
          {"/extensions/KHR_materials_specular/specularFactor", 1.0}},
         {}},
        {"sheen roughness constant",
         kAxf,
         [](VisMaterial& m) {
             // The colour must not be black, since black drops the whole extension and the
             // roughness with it.
             Set3(m, "sheenColor", 1.0f, 1.0f, 1.0f);
             Set1(m, "sheenRoughness", 0.4f);
         },
         {{"/extensions/KHR_materials_sheen/sheenRoughnessFactor", 0.4}},
         {}},
        {"emission constant (sRGB-encoded) and its strength",
         kAxf,
         [](VisMaterial& m) {
             // The colour is decoded and stays within [0, 1] as glTF's emissive factor requires;
             // the value 42 therefore goes into the strength extension instead of being multiplied
             // in.
             Set3(m, "emissionColor", 1.0f, kHalfEncoded, 0.0f);
             Set1(m, "emissionValue", 42.0f);
         },
         {{"/emissiveFactor", {1.0, 0.5, 0.0}},
          {"/extensions/KHR_materials_emissive_strength/emissiveStrength", 42.0}},
         {}},
        {"emission texture has no mapping",
         kAxf,
         [](VisMaterial& m) {
             // A texture here drops the emission as a whole: not even a mean colour is written, in
             // contrast to the attenuation colour texture.
             SetTexture(m, "emissionColor", {1, 1, 1});
         },
         {{"/emissiveFactor", nullptr}},
         {"gltf.unsupported emissionColor"}},
        {"transmission colour: already blended into the base colour, kept in the extras",
         kMdl,
         [](VisMaterial& m) { Set3(m, "transmissionColor", 0.5f, 0.5f, 0.5f); },
         {{"/extras/matimport/host/parameters/transmissionColor/kind", "float3"}},
         {}},
    };
}

// Compares by the shape of the expected value and recurses into arrays, which must have equal
// lengths. Integers and floating-point numbers match by value, so 1 equals 1.0, while strings and
// other kinds must be identical.
bool Near(const json& actual, const json& expected) {
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!Near(actual[i], expected[i])) return false;
        }
        return true;
    }
    if (expected.is_number()) {
        // The tolerance is absolute, whatever the size of the number. A NaN makes the comparison
        // false and so counts as a mismatch.
        return actual.is_number() &&
               std::fabs(actual.get<double>() - expected.get<double>()) < 1e-4;
    }
    return actual == expected;
}

// Each expected field of the glTF material: present with its value or texture sample, or
// absent.
void ExpectFields(const GltfMaterialMapping& mapping, const std::vector<Expect>& expect) {
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.pointer);
        const json::json_pointer pointer(e.pointer);
        // Null means the field must not be there at all; a field present with the value null would
        // fail as well.
        if (e.value.is_null()) {
            EXPECT_FALSE(mapping.material.contains(pointer)) << mapping.material.dump();
            continue;
        }
        // A fatal failure leaves this helper, which keeps the at() calls below from throwing on an
        // absent field. The later fields of the row are then not checked, but the losses still
        // are.
        ASSERT_TRUE(mapping.material.contains(pointer)) << mapping.material.dump();
        // The pointer leads to a textureInfo object in this case, and Sample follows its index to
        // the image.
        if (e.channel >= 0) {
            EXPECT_NEAR(
                Sample(mapping, mapping.material.at(pointer), static_cast<std::size_t>(e.channel)),
                e.value.get<double>(), 1e-4);
        } else {
            // The actual and the expected JSON are printed because Near itself says no more than
            // yes or no.
            EXPECT_TRUE(Near(mapping.material.at(pointer), e.value))
                << mapping.material.at(pointer).dump() << " expected " << e.value.dump();
        }
    }
}

// "code subject" of each finding, in order.
std::vector<std::string> Losses(const GltfMaterialMapping& mapping) {
    // The order of the findings is kept, so a row with several losses would have to list them in
    // the order the mapping reports them.
    std::vector<std::string> losses;
    for (const Vis::ConversionFinding& f : mapping.findings)
        losses.push_back(f.code + " " + f.subject);
    return losses;
}

// A case's material as the import of its file type would hand it over.
ConvertedMaterial CaseMaterial(const Case& c, const VisMaterial* material) {
    // The material is a plain pointer that this record does not own: the caller's MaterialPtr must
    // outlive both the record and the mapping call.
    ConvertedMaterial converted;
    converted.fileType = c.fileType;
    // The encodings are what tells the mapping how to read the values, for instance whether a
    // texture is sRGB or a roughness is an alpha. They come from the case's own file type and are
    // set apart from it, which the second test relies on.
    converted.encodings = EncodingsOfImport(c.fileType);
    converted.name = "case";
    converted.material = material;
    return converted;
}

// Sets each row's values on a new material, maps it with the default options and checks the
// selected fields, the severity and exact list of findings, and the declared extensions.
TEST(GltfMapping, EveryRowOfTheTable) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.row);
        // A new material for each row, so that values set by one row cannot leak into the next.
        testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
        c.set(*material);
        const ConvertedMaterial converted = CaseMaterial(c, material.get());
        const GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
        ExpectFields(mapping, c.expect);
        for (const Vis::ConversionFinding& f : mapping.findings)
            EXPECT_EQ(f.severity, Vis::FindingSeverity::Loss);
        // Comparing the full list also catches a loss reported where the row expects none.
        EXPECT_EQ(Losses(mapping), c.losses);
        // Every extension the material names is declared.
        if (mapping.material.contains("extensions")) {
            // This covers the extensions directly on the material. Those nested in a textureInfo,
            // such as the texture transform, are checked in a test of their own.
            for (const auto& [name, value] : mapping.material["extensions"].items()) {
                EXPECT_EQ(mapping.extensionsUsed.count(name), 1u) << name;
            }
        }
    }
}

// The mapping reads how the values are encoded from the converted material, never which
// import made it: the same encodings under another file type give the same glTF material.
TEST(GltfMapping, ReadsTheEncodingsNotTheFileType) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.row);
        testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
        c.set(*material);
        ConvertedMaterial converted = CaseMaterial(c, material.get());
        // The reference result, made under the case's own file type before that field is changed.
        const GltfMaterialMapping expected = MapMaterialToGltf(converted, GltfOptions{});
        for (const std::int32_t other : {kUnconvertible, kAxf, kMdl}) {
            // Only the file type changes. The encodings keep the value CaseMaterial gave them, so
            // any difference in the result would mean the mapping looked at the type.
            converted.fileType = other;
            GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
            EXPECT_EQ(mapping.material["extras"]["matimport"]["record"]["file_type"], other);
            // The record in the extras is meant to differ, as the line before checks. Putting the
            // original type back allows the two materials to be compared as a whole.
            mapping.material["extras"]["matimport"]["record"]["file_type"] = c.fileType;
            EXPECT_EQ(mapping.material, expected.material) << "file type " << other;
            EXPECT_EQ(Losses(mapping), Losses(expected)) << "file type " << other;
            // A fatal check, because the loop below indexes both lists with the same counter.
            ASSERT_EQ(mapping.images.size(), expected.images.size());
            for (std::size_t i = 0; i < mapping.images.size(); ++i) {
                EXPECT_EQ(mapping.images[i].samples, expected.images[i].samples) << mapping.images[i].name;
            }
        }
    }
}

TEST(GltfMapping, TexturesKeepTheirSizeAndFloatsGetSixteenBits) {
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    std::unique_ptr<QorPixelImage> floats(new QorPixelImage(5, 3, kQorPixelFormatGrayFloat));
    // A ramp from 0 to 1 over 5 x 3 texels. Each value is different, so a swapped row, column or
    // channel would show.
    for (int i = 0; i < 15; ++i) floats->GetFloatingPixelsToModify()[i] = i / 14.0f;
    ASSERT_EQ(
        material->SetParameterTexture(Index(*material, "roughness"),
                                      VisTextureFactory::CreateTexture(floats.get(), true, true)),
        0);
    std::unique_ptr<QorPixelImage> bytes(new QorPixelImage(4, 2, kQorPixelFormatRGB8));
    // 4 x 2 RGB texels are 24 bytes with values from 0 to 230, which fit into a byte without
    // wrapping.
    for (int i = 0; i < 24; ++i) bytes->GetPixelsToModify()[i] = static_cast<std::uint8_t>(i * 10);
    ASSERT_EQ(
        material->SetParameterTexture(Index(*material, "albedo"),
                                      VisTextureFactory::CreateTexture(bytes.get(), true, true)),
        0);
    ConvertedMaterial converted;
    converted.fileType = kMdl;
    // The MDL encodings matter for the byte image: its colours count as sRGB already and must come
    // through unchanged, which the last loop checks byte by byte.
    converted.encodings = EncodingsOfImport(kMdl);
    converted.material = material.get();
    const GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
    const GltfImage& rough = mapping.images.at(
        mapping.material["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"]);
    EXPECT_EQ(rough.width, 5);
    EXPECT_EQ(rough.height, 3);
    EXPECT_EQ(rough.bits, 16);
    // The image holds three samples per texel with the roughness in green, hence i * 3 + 1. The
    // middle texel, 7 / 14 = 0.5, gives 32767.5, which is rounded up to 32768.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rough.samples[i * 3 + 1], std::lround(i / 14.0 * 65535.0)) << i;
    const GltfImage& base =
        mapping.images.at(mapping.material["pbrMetallicRoughness"]["baseColorTexture"]["index"]);
    EXPECT_EQ(base.width, 4);
    EXPECT_EQ(base.height, 2);
    // An 8-bit source stays at 8 bits, even though the other texture of the same material gets 16.
    EXPECT_EQ(base.bits, 8);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(base.samples[i], i * 10) << i;
}

TEST(GltfMapping, TextureTransformSpansThePhysicalSizeOnTheSphere) {
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    SetTexture(*material, "albedo", {0.5f, 0.5f, 0.5f});
    struct ScaleCase {
        QorMathVector2Df size;
        std::vector<double> scale;
    };
    // The expected scales use the default radius because the mapping is called with default
    // options too; the two must stay in step.
    const double r = GltfOptions{}.radius;
    // Sizes are in millimetres. Across the sphere u covers 2 pi r and v covers pi r, so with r =
    // 0.05 m a texture of 120 x 80 mm repeats about 2.618 by 1.963 times. A size of 1 x 1 is not
    // read as one millimetre: it gives 1 by 0.5, which keeps the texels square on the sphere.
    for (const ScaleCase& c : std::vector<ScaleCase>{
             {{120.0f, 80.0f}, {2 * kPi * r / 0.12, kPi * r / 0.08}}, {{1.0f, 1.0f}, {1.0, 0.5}}}) {
        ConvertedMaterial converted;
        converted.fileType = kAxf;
        converted.encodings = EncodingsOfImport(kAxf);
        converted.physicalScale = c.size;
        converted.material = material.get();
        const GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
        const json& info = mapping.material["pbrMetallicRoughness"]["baseColorTexture"];
        EXPECT_TRUE(Near(info["extensions"]["KHR_texture_transform"]["scale"], c.scale))
            << info.dump();
        // The transform sits inside a textureInfo, but glTF still wants its name among the
        // extensions used by the file.
        EXPECT_EQ(mapping.extensionsUsed.count("KHR_texture_transform"), 1u);
    }
}

// A texture with a size recorded for its parameter repeats over that size; the others over
// the material's physical scale (the car paint's is its flakes').
TEST(GltfMapping, TextureTransformSpansEachTexturesOwnSize) {
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    SetTexture(*material, "albedo", {0.5f, 0.5f, 0.5f});
    SetTexture(*material, "normal", {0.5f, 0.5f, 1.0f});
    ConvertedMaterial converted;
    converted.fileType = kAxf;
    converted.encodings = EncodingsOfImport(kAxf);
    // The general size of 2 mm applies to the normal map, which has no entry of its own: about
    // 157.1 by 78.5 repeats.
    converted.physicalScale = {2.0f, 2.0f};
    // The entry is keyed by the host parameter's name, not by the glTF field. It overrides the
    // general size for the albedo, giving about 3.14 repeats in both directions for 100 x 50 mm.
    converted.textureSizes["albedo"] = {100.0f, 50.0f};
    converted.material = material.get();
    const GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
    const double r = GltfOptions{}.radius;
    EXPECT_TRUE(Near(mapping.material["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]
                                     ["KHR_texture_transform"]["scale"],
                     {2 * kPi * r / 0.1, kPi * r / 0.05}));
    EXPECT_TRUE(Near(mapping.material["normalTexture"]["extensions"]["KHR_texture_transform"]["scale"],
                     {2 * kPi * r / 0.002, kPi * r / 0.002}));
}

TEST(GltfMapping, ExtrasHoldTheRecordAndTheRawHostParameters) {
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    Set1(*material, "roughness", 0.25f);
    ConvertedMaterial converted;
    converted.position = 3;
    converted.recordIndex = 5;
    converted.name = "Oak";
    converted.fileType = kAxf;
    converted.encodings = EncodingsOfImport(kAxf);
    // A value with its top bit set, so that the hexadecimal text must come out as eight unsigned
    // digits and not as a negative number.
    converted.status = static_cast<QorStatus>(0x80004005);
    converted.material = material.get();
    // Takes a copy of the extras: the mapping is a temporary that is gone at the end of this
    // statement, so a reference into it would dangle.
    const json extras = MapMaterialToGltf(converted, GltfOptions{}).material["extras"]["matimport"];
    EXPECT_EQ(extras["record"]["position"], 3);
    EXPECT_EQ(extras["record"]["index"], 5);
    EXPECT_EQ(extras["record"]["name"], "Oak");
    EXPECT_EQ(extras["record"]["status_hex"], "0x80004005");
    // The raw host value is stored next to the mapped one. 0.25 is exact in binary, so an exact
    // comparison is fine.
    EXPECT_EQ(extras["host"]["parameters"]["roughness"]["value"], 0.25f);
    EXPECT_EQ(extras["host"]["model"]["type"], 4);
}

// The car paint: its clear coat over the performance material, the rest in the extras,
// one loss per part glTF lacks.
struct CarPaintCase {
    // Like Case but without a file type, since the rows below all run with the AxF encodings.
    const char* row;
    std::function<void(VisMaterial&)> set;
    std::vector<Expect> expect;
    std::vector<std::string> losses;
};

TEST(GltfMapping, CarPaintRows) {
    const CarPaintCase cases[] = {
        {"clearcoat_enabled 1: a smooth clear coat over the performance material",
         [](VisMaterial& m) { Set1i(m, "clearcoat_enabled", 1); },
         {{"/extensions/KHR_materials_clearcoat/clearcoatFactor", 1.0},
          {"/extensions/KHR_materials_clearcoat/clearcoatRoughnessFactor", 0.0},
          {"/pbrMetallicRoughness/baseColorFactor", {0.5, 0.5, 0.5, 1.0}}},
         {}},
        {"clearcoat_enabled 0 overrides the performance material's clear coat",
         [](VisMaterial& m) { Set1i(m, "clearcoat_enabled", 0); },
         {{"/extensions/KHR_materials_clearcoat", nullptr}},
         {}},
        {"clearcoat_ior 1.5 is glTF's",
         [](VisMaterial& m) {
             // An index of 1.5 matches the fixed index of glTF's clear coat, so the empty loss
             // list is the actual check of this row.
             Set1i(m, "clearcoat_enabled", 1);
             Set1(m, "clearcoat_ior", 1.5f);
         },
         {},
         {}},
        {"clearcoat_ior of another value: the closest",
         [](VisMaterial& m) {
             // glTF has no field for another coat index, so 1.6 is reported as approximated while
             // the exact value is kept in the extras.
             Set1i(m, "clearcoat_enabled", 1);
             Set1(m, "clearcoat_ior", 1.6f);
         },
         {{"/extras/matimport/host/parameters/clearcoat_ior/value", 1.6}},
         {"gltf.approximated clearcoat_ior"}},
        {"clearcoat_normal in [-1, 1] remapped",
         [](VisMaterial& m) {
             // The car paint stores its components in [-1, 1], so each is halved and shifted by
             // 0.5: 0.5 gives 0.75 and -0.5 gives 0.25. The clear coat normal of the other
             // material remaps z alone.
             Set1i(m, "clearcoat_enabled", 1);
             SetTexture(m, "clearcoat_normal", {0.5f, -0.5f, 1.0f});
         },
         {{"/extensions/KHR_materials_clearcoat/clearcoatNormalTexture", 0.75, 0},
          {"/extensions/KHR_materials_clearcoat/clearcoatNormalTexture", 0.25, 1},
          {"/extensions/KHR_materials_clearcoat/clearcoatNormalTexture", 1.0, 2}},
         {}},
        {"btf_flakes: their average colour in the extras",
         [](VisMaterial& m) {
             // Three equal layers have the texel itself as their average. The scale set next to
             // them causes no finding of its own, because the flakes as a whole are reported once.
             SetTexture(m, "btf_flakes", {0.2f, 0.4f, 0.6f}, 3);
             Set1(m, "flakes_uv_trf_scale", 0.01f);
         },
         {{"/extras/matimport/carpaint/flakes_average_color", {0.2, 0.4, 0.6}}},
         {"gltf.unsupported btf_flakes"}},
        {"brdf_colors",
         [](VisMaterial& m) {
             SetTexture(m, "brdf_colors", {0.5f, 0.5f, 0.5f});
         },
         {},
         {"gltf.unsupported brdf_colors"}},
        {"the lobes, one loss for all",
         [](VisMaterial& m) {
             // Two lobe parameters are set but one finding is expected, under the name of the
             // first.
             Set1(m, "ct_diffuse", 0.1f);
             Set1i(m, "ct_n_lobes", 3);
         },
         {},
         {"gltf.unsupported ct_diffuse"}},
        {"clearcoat_no_refraction",
         [](VisMaterial& m) { Set1i(m, "clearcoat_no_refraction", 1); },
         {},
         {"gltf.unsupported clearcoat_no_refraction"}},
    };
    for (const CarPaintCase& c : cases) {
        SCOPED_TRACE(c.row);
        testsupport::MaterialPtr carPaint = testsupport::NewCarPaintMaterial();
        c.set(*carPaint);
        testsupport::MaterialPtr performance = testsupport::NewTalvernMaterial();
        // The performance material supplies the base colour and has a clear coat of its own. This
        // lets the first rows show that the colour comes from here and that clearcoat_enabled 0
        // still removes the coat.
        Set3(*performance, "albedo", kHalfEncoded, kHalfEncoded, kHalfEncoded);
        Set1(*performance, "clearcoat", 1.0f);
        VisMaterialPrivateFactory factory;
        // The release ends this test's ownership of the performance material, so the local pointer
        // must not be used after this line.
        ASSERT_EQ(factory.SetCustomPerformanceMaterial(carPaint.get(), performance.release()), 0);
        ConvertedMaterial converted;
        converted.fileType = kAxf;
        converted.encodings = EncodingsOfImport(kAxf);
        // The car paint is handed over, not the performance material; the mapping has to find the
        // attached one through it.
        converted.material = carPaint.get();
        const GltfMaterialMapping mapping = MapMaterialToGltf(converted, GltfOptions{});
        ExpectFields(mapping, c.expect);
        EXPECT_EQ(Losses(mapping), c.losses);
    }
}

}  // namespace
