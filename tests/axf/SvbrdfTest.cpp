// The SVBRDF mapping: defaults, every AxF texture name, the order rules of the texture
// pass, the index of refraction from "Fresnel", registered sizes, and whole conversions
// through the provider with their physical scale and exception safety.
#include <cmath>
#include <map>

#include "AxFFixtures.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"

namespace axffixture {
namespace {


// Every parameter ConvertSvbrdf sets before looking at a texture, with its value.
const std::map<std::string, std::vector<float>> kDefaults = {
    {"metallic", {0.0f}},   {"ior", {1.5f}},        {"albedo", {1.0f, 1.0f, 1.0f}},
    {"cutoutOpacity", {1.0f}}, {"transparency", {0.0f}}, {"specular", {0.0f}},
    {"roughness", {1.0f}},  {"anisotropy", {0.0f}}, {"clearcoat", {0.0f}},
    {"sheenColor", {0.0f, 0.0f, 0.0f}},
};

// A small SVBRDF with every texture name the mapping knows, each of a few texels.
std::vector<axfstandin::Texture> EveryTexture() {
    return {
        DataTexture("DiffuseColor", 2, 1, 3, {0.2f, 0.4f, 0.6f, 0.8f, 1.5f, -0.1f}),
        FilledTexture("Fresnel", 2, 2, {0.04f}),
        DataTexture("SpecularColor", 2, 1, 3, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}),
        DataTexture("SpecularLobe", 2, 1, 2, {0.25f, 0.0625f, 1.0f, 0.5625f}),
        DataTexture("SpecularAmount", 2, 1, 1, {0.5f, 0.75f}),
        DataTexture("AnisoRotation", 2, 1, 1, {0.0f, static_cast<float>(-QorPI / 2)}),
        DataTexture("Normal", 2, 1, 3, {-1.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.7f}),
        FilledTexture("ClearcoatIOR", 2, 2, {1.6f}),
        DataTexture("ClearcoatNormal", 2, 1, 3, {0.0f, 1.0f, 0.9f, 0.0f, -1.0f, 0.9f}),
        DataTexture("Alpha", 2, 1, 1, {1.0f, 0.25f}),
        DataTexture("Height", 2, 1, 1, {0.1f, 0.2f}),
    };
}

bool SameRecord(const ParameterRecord& a, const ParameterRecord& b) {
    return a.kind == b.kind && a.floats == b.floats && a.ints == b.ints && a.texture == b.texture;
}

using Svbrdf = AxFImportTest;

TEST_F(Svbrdf, WithoutTexturesOnlyTheDefaults) {
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenSingle(SvbrdfRepresentation());
    ASSERT_TRUE(open);
    EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
    const hoststandin::Model& model = ModelOf(material->GetMaterialModel());
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const std::string& name = model.GetParameterName(i);
        SCOPED_TRACE(name);
        const ParameterRecord& r = RecordOf(material).GetRecord(i);
        const auto found = kDefaults.find(name);
        if (found == kDefaults.end()) {
            EXPECT_EQ(r.kind, ValueKind::None);
        } else {
            EXPECT_EQ(r.kind, found->second.size() == 1 ? ValueKind::Float : ValueKind::Float3);
            EXPECT_EQ(r.floats, found->second);
            EXPECT_EQ(r.setCount, 1);
        }
    }
    EXPECT_TRUE(RecordOf(material).GetUnknownNames().empty());
}

TEST_F(Svbrdf, EveryTextureReachesItsParameter) {
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenSingle(SvbrdfRepresentation(EveryTexture()));
    ASSERT_TRUE(open);
    EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
    // Every name the mapping asks for exists in the model: none is misspelt.
    EXPECT_EQ(RecordOf(material).GetUnknownNames(), std::vector<std::string>{});

    EXPECT_EQ(TextureValues(*material, "albedo"), std::vector<float>({0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(FloatParam(*material, "ior"), 1.5f);
    EXPECT_EQ(TextureValues(*material, "specularTint"), std::vector<float>({0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}));
    EXPECT_EQ(TextureValues(*material, "roughness"), std::vector<float>({0.5f, 1.0f}));
    // "AnisoRotation" comes after the lobe: its constant 1 replaces the lobe's anisotropy.
    EXPECT_FLOAT_EQ(FloatParam(*material, "anisotropy"), 1.0f);
    EXPECT_EQ(TextureValues(*material, "specular"), std::vector<float>({0.5f, 0.75f}));
    const std::vector<float> rotation = TextureValues(*material, "anisotropyRotation");
    ASSERT_EQ(rotation.size(), 2u);
    EXPECT_FLOAT_EQ(rotation[0], 0.25f);
    EXPECT_FLOAT_EQ(rotation[1], 0.5f);
    EXPECT_EQ(TextureValues(*material, "normal"), std::vector<float>({0.0f, 0.5f, 1.0f, 0.75f, 0.75f, 0.7f}));
    EXPECT_FLOAT_EQ(FloatParam(*material, "clearcoat"), 1.0f);
    EXPECT_EQ(TextureValues(*material, "clearcoatNormal"),
              std::vector<float>({0.5f, 1.0f, 0.9f, 0.5f, 0.0f, 0.9f}));
    EXPECT_EQ(TextureValues(*material, "cutoutOpacity"), std::vector<float>({1.0f, 0.25f}));
    EXPECT_EQ(TextureValues(*material, "displacement"), std::vector<float>({0, 0, 0.1f, 0, 0, 0.2f}));
    // The defaults that no texture touches.
    EXPECT_EQ(FloatParam(*material, "metallic"), 0.0f);
    EXPECT_EQ(FloatParam(*material, "transparency"), 0.0f);
    EXPECT_EQ(FloatsParam(*material, "sheenColor"), std::vector<float>({0.0f, 0.0f, 0.0f}));
}

// --- order rules of the texture pass ------------------------------------------------------

TEST_F(Svbrdf, SpecularSwitchesOnOnlyWhenStillZero) {
    struct OrderCase {
        const char* label;
        std::vector<axfstandin::Texture> textures;
        float specular;
    };
    const axfstandin::Texture color = FilledTexture("SpecularColor", 2, 2, {0.5f, 0.5f, 0.5f});
    const axfstandin::Texture lobe = FilledTexture("SpecularLobe", 2, 2, {0.25f, 0.0625f});
    const axfstandin::Texture amount = FilledTexture("SpecularAmount", 1, 1, {0.3f});
    const axfstandin::Texture zeroAmount = FilledTexture("SpecularAmount", 1, 1, {0.0f});
    const axfstandin::Texture negativeAmount = FilledTexture("SpecularAmount", 1, 1, {-0.25f});
    const OrderCase cases[] = {
        {"colour alone", {color}, 1.0f},
        {"lobe alone", {lobe}, 1.0f},
        {"amount before colour is kept", {amount, color}, 0.3f},
        {"amount before lobe is kept", {amount, lobe}, 0.3f},
        {"amount after colour replaces the 1", {color, amount}, 0.3f},
        {"an amount of exactly 0 is switched on", {zeroAmount, color}, 1.0f},
        {"a negative amount is not 0 and stays", {negativeAmount, lobe}, -0.25f},
        {"amount alone", {amount}, 0.3f},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenSingle(SvbrdfRepresentation(c.textures));
        ASSERT_TRUE(open);
        EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
        EXPECT_FLOAT_EQ(FloatParam(*material, "specular"), c.specular);
    }
}

TEST_F(Svbrdf, AnisotropyFollowsTheLastOfRotationAndLobe) {
    struct OrderCase {
        const char* label;
        std::vector<axfstandin::Texture> textures;
        ValueKind kind;
        std::vector<float> anisotropy;  // the value, or the texture's texels
    };
    const axfstandin::Texture rotation = FilledTexture("AnisoRotation", 2, 2, {0.0f});
    const axfstandin::Texture lobe = DataTexture("SpecularLobe", 1, 1, 2, {0.25f, 0.0625f});
    const axfstandin::Texture lobeTexture = DataTexture("SpecularLobe", 2, 1, 2, {0.25f, 0.0625f, 1.0f, 0.5625f});
    const OrderCase cases[] = {
        {"rotation, then a constant lobe", {rotation, lobe}, ValueKind::Float, {0.5f}},
        {"rotation, then a lobe texture", {rotation, lobeTexture}, ValueKind::Texture, {0.5f, 0.25f}},
        {"lobe texture, then rotation", {lobeTexture, rotation}, ValueKind::Float, {1.0f}},
        {"rotation alone", {rotation}, ValueKind::Float, {1.0f}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenSingle(SvbrdfRepresentation(c.textures));
        ASSERT_TRUE(open);
        EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
        const ParameterRecord& r = Param(*material, "anisotropy");
        ASSERT_EQ(r.kind, c.kind);
        EXPECT_EQ(c.kind == ValueKind::Texture ? TextureValues(*material, "anisotropy") : r.floats, c.anisotropy);
        // The rotation itself is transferred whatever the order.
        EXPECT_EQ(TextureValues(*material, "anisotropyRotation"), std::vector<float>(4, 0.25f));
    }
}

TEST_F(Svbrdf, ClearcoatIorOnlyEnablesTheClearcoat) {
    MaterialPtr plain = NewTalvernMaterial();
    MaterialPtr coated = NewTalvernMaterial();
    OpenRepresentation none = OpenSingle(SvbrdfRepresentation());
    OpenRepresentation withIor = OpenSingle(SvbrdfRepresentation({FilledTexture("ClearcoatIOR", 2, 2, {1.8f})}));
    ASSERT_TRUE(none && withIor);
    ConvertSvbrdf(none.pair, plain.get());
    ConvertSvbrdf(withIor.pair, coated.get());
    EXPECT_FLOAT_EQ(FloatParam(*coated, "clearcoat"), 1.0f);
    const hoststandin::Model& model = ModelOf(coated->GetMaterialModel());
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        if (model.GetParameterName(i) == "clearcoat") continue;
        EXPECT_TRUE(SameRecord(RecordOf(coated).GetRecord(i), RecordOf(plain).GetRecord(i))) << model.GetParameterName(i);
    }
}

TEST_F(Svbrdf, LaterTexturesOverrideAndUnknownOnesAreIgnored) {
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenSingle(SvbrdfRepresentation({
        FilledTexture("DiffuseColor", 2, 2, {0.1f, 0.1f, 0.1f}),
        FilledTexture("diffusecolor", 2, 2, {0.9f, 0.9f, 0.9f}),
        FilledTexture("Unknown", 2, 2, {0.9f, 0.9f, 0.9f}),
        FilledTexture("DiffuseColor", 2, 2, {0.3f, 0.3f, 0.3f}),
    }));
    ASSERT_TRUE(open);
    EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
    EXPECT_EQ(TextureValues(*material, "albedo"), std::vector<float>(12, 0.3f));
    EXPECT_EQ(Param(*material, "albedo").setCount, 3);  // the default, then the two textures
}

TEST_F(Svbrdf, TexturesThatCannotBeReadLeaveTheDefaults) {
    struct ReadCase {
        const char* label;
        FailingCall call;
    };
    const ReadCase cases[] = {
        {"name", FailingCall::TextureName},
        {"size", FailingCall::TextureSize},
        {"parameters", FailingCall::TextureParams},
        {"data", FailingCall::TextureData},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenSingle(SvbrdfRepresentation({
            FilledTexture("DiffuseColor", 2, 2, {0.1f, 0.1f, 0.1f}),
            FilledTexture("Normal", 2, 2, {0.0f, 0.0f, 1.0f}),
        }));
        ASSERT_TRUE(open);
        axfstandin::FailCall(c.call, "DiffuseColor");
        EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
        axfstandin::ClearFailures();
        EXPECT_EQ(FloatsParam(*material, "albedo"), std::vector<float>({1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(Param(*material, "normal").kind, ValueKind::Texture);
    }
}

// --- index of refraction from "Fresnel" -----------------------------------------------------

TEST_F(Svbrdf, FresnelMeanGivesTheIndexOfRefraction) {
    struct FresnelCase {
        const char* label;
        axfstandin::Texture texture;
        float ior;
    };
    auto stored = [](axfstandin::Texture t, axfstandin::TextureType type) {
        t.type = type;
        return t;
    };
    const FresnelCase cases[] = {
        {"mean 0.04", FilledTexture("Fresnel", 2, 2, {0.04f}), 1.5f},
        {"mean 0.04 of unequal values", DataTexture("Fresnel", 2, 1, 1, {0.0f, 0.08f}), 1.5f},
        {"mean 0.04 over three channels", FilledTexture("Fresnel", 2, 2, {0.02f, 0.04f, 0.06f}), 1.5f},
        {"mean 0", FilledTexture("Fresnel", 2, 2, {0.0f}), 1.0f},
        {"mean 1 is capped", FilledTexture("Fresnel", 2, 2, {1.0f}), 1e8f},
        {"mean above 1", FilledTexture("Fresnel", 2, 2, {1.5f}), 1.0f},
        // Stored as bytes or halves, decoded to floats: 10/255 and the half nearest 0.04.
        {"uint8", stored(FilledTexture("Fresnel", 2, 2, {0.04f}), axfstandin::TextureType::UInt8), 1.493857f},
        {"float16", stored(FilledTexture("Fresnel", 2, 2, {0.04f}), axfstandin::TextureType::Float16), 1.500067f},
    };
    for (const FresnelCase& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        float ior = -1.0f;
        EXPECT_EQ(FresnelToIor(open.Decoder(), 0, ior), kQorOk);
        EXPECT_NEAR(ior, c.ior, c.ior * 2e-5f);
        MaterialPtr material = NewTalvernMaterial();
        ConvertSvbrdf(open.pair, material.get());
        EXPECT_EQ(FloatParam(*material, "ior"), ior);
    }
}

TEST_F(Svbrdf, FresnelMeanDividesInSingleAndSumsInDouble) {
    // Chosen so that summing in single precision, or dividing the sum, ends one float
    // higher: 1.90141392.
    OpenRepresentation open = OpenTexture(DataTexture("Fresnel", 3, 1, 1, {0.0986119211f, 0.0828358531f, 0.108120106f}));
    ASSERT_TRUE(open);
    float ior = 0.0f;
    ASSERT_EQ(FresnelToIor(open.Decoder(), 0, ior), kQorOk);
    EXPECT_EQ(ior, 1.90141368f);
}

TEST_F(Svbrdf, FresnelThatCannotBeUsedKeepsOnePointFive) {
    struct FresnelFailure {
        const char* label;
        axfstandin::Texture texture;
        std::optional<FailingCall> failure;
    };
    const FresnelFailure cases[] = {
        // Two slices would not fit the one-slice buffer: refused before decoding.
        {"two slices", FilledTexture("Fresnel", 2, 2, {0.5f}, 2), std::nullopt},
        {"two slices stored as bytes", [] {
             axfstandin::Texture t = FilledTexture("Fresnel", 4, 4, {0.5f, 0.5f, 0.5f, 0.5f}, 3);
             t.type = axfstandin::TextureType::UInt8;
             return t;
         }(), std::nullopt},
        {"size unreadable", FilledTexture("Fresnel", 2, 2, {0.5f}), FailingCall::TextureSize},
        {"data unreadable", FilledTexture("Fresnel", 2, 2, {0.5f}), FailingCall::TextureData},
    };
    for (const FresnelFailure& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        if (c.failure) axfstandin::FailCall(*c.failure, "Fresnel");
        float ior = 7.0f;
        EXPECT_EQ(FresnelToIor(open.Decoder(), 0, ior), kUnexpectedFailure);
        EXPECT_EQ(ior, 7.0f);
        MaterialPtr material = NewTalvernMaterial();
        ConvertSvbrdf(open.pair, material.get());
        EXPECT_EQ(FloatParam(*material, "ior"), 1.5f);
        EXPECT_EQ(Param(*material, "ior").setCount, 2);  // the default, then the texture's
        axfstandin::ClearFailures();
    }
    float ior = 7.0f;
    OpenRepresentation open = OpenTexture(FilledTexture("Fresnel", 2, 2, {0.5f}));
    ASSERT_TRUE(open);
    EXPECT_EQ(FresnelToIor(open.Decoder(), 4, ior), kUnexpectedFailure);
    EXPECT_EQ(ior, 7.0f);
}

// --- registered sizes -----------------------------------------------------------------------

TEST_F(Svbrdf, SizesAreRegisteredForTransferredTexturesOnly) {
    axfstandin::Representation rep = SvbrdfRepresentation(EveryTexture());
    rep.sizeMM = {120.0f, 80.0f};
    OpenRepresentation open = OpenSingle(rep);
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    AdoptTalvernMaterial(data);
    // An entry already there is kept.
    const std::int32_t albedo = data.material->GetParameterIndex("albedo");
    data.textureSizes.emplace(albedo, QorMathVector2Df(7.0f, 7.0f));
    EXPECT_EQ(RegisterSvbrdfTextureSizes(open.pair, data), kQorOk);

    std::map<std::string, QorMathVector2Df> byName;
    const hoststandin::Model& model = ModelOf(data.material->GetMaterialModel());
    for (const auto& [key, size] : data.textureSizes) byName.emplace(model.GetParameterName(key), size);
    const QorMathVector2Df rep120(120.0f, 80.0f);
    const std::map<std::string, QorMathVector2Df> expected = {
        {"albedo", {7.0f, 7.0f}}, {"specularTint", rep120}, {"roughness", rep120}, {"anisotropy", rep120},
        {"specular", rep120}, {"anisotropyRotation", rep120}, {"normal", rep120}, {"clearcoatNormal", rep120},
        {"cutoutOpacity", rep120}, {"displacement", rep120},
    };
    EXPECT_EQ(byName, expected);  // nothing for "Fresnel" or "ClearcoatIOR"
    EXPECT_TRUE(RecordOf(data.material).GetUnknownNames().empty());
}

TEST_F(Svbrdf, LobeRegistersRoughnessAndAnisotropy) {
    OpenRepresentation open = OpenSingle(SvbrdfRepresentation({FilledTexture("SpecularLobe", 2, 2, {0.25f, 0.0625f})}));
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    AdoptTalvernMaterial(data);
    RegisterSvbrdfTextureSizes(open.pair, data);
    ASSERT_EQ(data.textureSizes.size(), 2u);
    EXPECT_EQ(data.textureSizes.count(data.material->GetParameterIndex("roughness")), 1u);
    EXPECT_EQ(data.textureSizes.count(data.material->GetParameterIndex("anisotropy")), 1u);
}

// --- whole conversions through the provider ------------------------------------------------

class SvbrdfProvider : public AxFImportTest {
protected:
    // Lists the file and converts its first record into data.
    QorStatus Convert(const axfstandin::File& file, Vis::ExtMaterialApplicationData& data) {
        Vis::MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(Write(file)));
        EXPECT_EQ(records.size(), file.materials.size());
        if (records.empty()) return kGeneralFailure;
        return provider.CreateMaterialFromFile(records[0], data);
    }
};

TEST_F(SvbrdfProvider, ConvertedMaterialReportsItsPhysicalScale) {
    struct ScaleCase {
        const char* label;
        std::vector<axfstandin::Texture> textures;
        std::pair<float, float> sizeMM;
        QorMathVector2Df scale;
    };
    const ScaleCase cases[] = {
        {"albedo", {FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})}, {250.0f, 125.0f}, {250.0f, 125.0f}},
        {"specular only", {FilledTexture("SpecularAmount", 2, 2, {0.5f})}, {40.0f, 30.0f}, {40.0f, 30.0f}},
        {"normal only", {FilledTexture("Normal", 2, 2, {0.0f, 0.0f, 1.0f})}, {40.0f, 30.0f}, {40.0f, 30.0f}},
        {"no key texture", {FilledTexture("Height", 2, 2, {0.5f})}, {40.0f, 30.0f}, {1.0f, 1.0f}},
        {"width of exactly 1 mm", {FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})}, {1.0f, 9.0f}, {1.0f, 1.0f}},
        {"no textures", {}, {40.0f, 30.0f}, {1.0f, 1.0f}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = SvbrdfRepresentation(c.textures);
        rep.sizeMM = c.sizeMM;
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(Convert(SingleRepresentationFile(rep), data), kQorOk);
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(data.GetSomePhysicalScale(), c.scale);
    }
}

TEST_F(SvbrdfProvider, FullConversionAsksForNoUnknownParameter) {
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(Convert(SingleRepresentationFile(SvbrdfRepresentation(EveryTexture())), data), kQorOk);
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), VisMaterialModelVersion::TypeDesc(4, 4240));
    EXPECT_EQ(RecordOf(data.material).GetUnknownNames(), std::vector<std::string>{});
    EXPECT_EQ(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
    EXPECT_EQ(data.textureSizes.size(), 10u);
    EXPECT_EQ(data.GetSomePhysicalScale(), QorMathVector2Df(100.0f, 50.0f));
}

TEST_F(SvbrdfProvider, HostExceptionsLeaveNothingBehind) {
    const axfstandin::File file = SingleRepresentationFile(SvbrdfRepresentation(EveryTexture()));
    const std::filesystem::path path = Write(file);
    for (hostfaults::Throw kind : {hostfaults::Throw::BadAlloc, hostfaults::Throw::HostException}) {
        // The k-th fallible host call throws, for every k until a conversion runs through.
        bool completed = false;
        for (std::int64_t k = 1; !completed && k < 10000; ++k) {
            SCOPED_TRACE(k);
            {
                Vis::MaterialProvider provider;
                const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
                ASSERT_EQ(records.size(), 1u);
                Vis::ExtMaterialApplicationData data;
                hostfaults::Reset();
                hostfaults::ThrowAt(k, kind);
                try {
                    provider.CreateMaterialFromFile(records[0], data);
                    completed = true;
                } catch (const std::bad_alloc&) {
                    EXPECT_EQ(kind, hostfaults::Throw::BadAlloc);
                } catch (const hostfaults::QorException&) {
                    EXPECT_EQ(kind, hostfaults::Throw::HostException);
                }
                hostfaults::Reset();
            }
            ExpectBaseline();
        }
        EXPECT_TRUE(completed);
    }
}

}  // namespace
}  // namespace axffixture
