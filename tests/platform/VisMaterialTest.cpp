// The stand-in material library: models, recording materials, textures that copy their
// images, performance materials and live counts.
#include "hoststandin/Materials.h"

#include "HostMaterials.h"
#include "hoststandin/ValueEquality.h"
#include "platform/VisMaterial.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using hoststandin::ModelOf;
using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::TextureOf;
using hoststandin::ValueKind;
using hoststandin::ValueKindName;
using TypeDesc = VisMaterialModelVersion::TypeDesc;

using testsupport::MaterialPtr;

MaterialPtr MakeMaterial(TypeDesc desc) { return testsupport::NewMaterial(desc); }

// Every parameter name an import sets or reads, per model. A name missing here or
// misspelled in a model would make a conversion silently set nothing.
TEST(VisMaterialModel, ModelsHoldEveryParameterTheImportsUse) {
    const std::vector<std::string> pbr = {
        "albedo", "metallic", "specular", "specularTint", "roughness", "anisotropy",
        "anisotropyRotation", "normal", "displacement", "ior", "cutoutOpacity", "transparency",
        "translucency", "transmissionColor", "thinWalled", "attenuationColor", "attenuationDistance",
        "subsurfaceColor", "subsurfaceAnisotropy", "clearcoat", "clearcoatRoughness",
        "clearcoatNormal", "sheenColor", "emissionColor", "emissionValue"};
    const std::vector<std::string> carPaint = {
        "clearcoat_enabled", "clearcoat_no_refraction", "clearcoat_ior", "clearcoat_normal",
        "ct_diffuse", "ct_n_lobes", "ct_coeffs", "ct_f0s", "ct_spreads", "num_thetaF", "num_thetaI",
        "max_thetaI", "thetaFI_sliceLUT", "brdf_colors", "btf_flakes", "flakes_uv_trf_scale"};
    struct Case { TypeDesc desc; const std::vector<std::string>* names; };
    const Case cases[] = {{{4, 4230}, &pbr}, {{4, 4240}, &pbr}, {{34, 4220}, &carPaint}};
    VisMaterialPrivateFactory factory;
    for (const Case& c : cases) {
        VisMaterialModel* model = factory.GetMaterialModel(c.desc);
        ASSERT_NE(model, nullptr) << c.desc.type << "/" << c.desc.release;
        for (const std::string& name : *c.names) {
            EXPECT_GE(model->GetParameterIndex(name.c_str()), 0) << name << " in " << c.desc.type;
        }
        // The transmission roughness is split by the import and never a host parameter.
        EXPECT_EQ(model->GetParameterIndex("transmissionRoughness"), -1);
    }
}

TEST(VisMaterialModel, FactoriesFindModelsByTypeAndRelease) {
    VisMaterialPrivateFactory factory;
    EXPECT_EQ(factory.GetTalvernPBRModel_Latest()->GetTypeDesc(), TypeDesc(4, 4240));
    EXPECT_EQ(factory.GetTalvernPBRModel_Versioned(4230)->GetTypeDesc(), TypeDesc(4, 4230));
    EXPECT_EQ(factory.GetTalvernPBRModel_Versioned(4100), nullptr);
    EXPECT_EQ(factory.GetMaterialModel({35, 4230})->GetTypeDesc().type, 35);
    EXPECT_EQ(factory.GetMaterialModel(TypeDesc::InvalidTypeDesc), nullptr);
    EXPECT_EQ(factory.CreateMaterial(nullptr), nullptr);
    EXPECT_EQ(factory.GetMaterialModel({4, 4240})->GetParameterIndex("Albedo"), -1);
}

TEST(VisMaterial, RecordsTheLastValueOfEverySetterKind) {
    MaterialPtr m = MakeMaterial({4, 4240});
    const std::int32_t albedo = m->GetParameterIndex("albedo");
    const float four[4] = {1, 2, 3, 4};
    const std::int32_t ints[3] = {7, 8, 9};
    struct Case { std::function<QorStatus()> set; ValueKind kind; std::vector<float> floats; std::vector<std::int32_t> ints; };
    const std::vector<Case> cases = {
        {[&] { return m->SetParameterValue1f(albedo, 0.5f); }, ValueKind::Float, {0.5f}, {}},
        {[&] { return m->SetParameterValue1i(albedo, 3); }, ValueKind::Int, {}, {3}},
        {[&] { return m->SetParameterValue3f(albedo, 1, 2, 3); }, ValueKind::Float3, {1, 2, 3}, {}},
        {[&] { return m->SetParameterValue4f(albedo, 1, 2, 3, 4); }, ValueKind::Float4, {1, 2, 3, 4}, {}},
        {[&] { return m->SetParameterValuesf(albedo, four, 4); }, ValueKind::Floats, {1, 2, 3, 4}, {}},
        {[&] { return m->SetParameterValuesi(albedo, ints, 3); }, ValueKind::Ints, {}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.set(), kQorOk);
        const ParameterRecord& r = RecordOf(m).GetRecord(albedo);
        EXPECT_EQ(r.kind, c.kind) << ValueKindName(c.kind);
        EXPECT_EQ(r.floats, c.floats) << ValueKindName(c.kind);
        EXPECT_EQ(r.ints, c.ints) << ValueKindName(c.kind);
    }
    EXPECT_EQ(RecordOf(m).GetRecord(albedo).setCount, 6);
}

TEST(VisMaterial, InvalidIndicesChangeNothingAndFail) {
    MaterialPtr m = MakeMaterial({4, 4240});
    const float v[1] = {1};
    const std::int32_t count = ModelOf(m->GetMaterialModel()).GetParameterCount();
    for (std::int32_t index : {-1, count, 1 << 20}) {
        EXPECT_NE(m->SetParameterValue1f(index, 1.0f), kQorOk);
        EXPECT_NE(m->SetParameterValue1i(index, 1), kQorOk);
        EXPECT_NE(m->SetParameterValue3f(index, 1, 1, 1), kQorOk);
        EXPECT_NE(m->SetParameterValue4f(index, 1, 1, 1, 1), kQorOk);
        EXPECT_NE(m->SetParameterValuesf(index, v, 1), kQorOk);
        EXPECT_NE(m->SetParameterValuesi(index, nullptr, 0), kQorOk);
        EXPECT_NE(m->SetParameterSampler(index, VisMaterialTextureSampler()), kQorOk);
        float out = 5.0f;
        EXPECT_NE(m->GetParameterValue1f(index, out), kQorOk);
        EXPECT_EQ(out, 5.0f);
    }
    for (std::int32_t i = 0; i < count; ++i) EXPECT_EQ(RecordOf(m).GetRecord(i).kind, ValueKind::None);
    EXPECT_NE(m->SetParameterValuesf(0, nullptr, 2), kQorOk);
    EXPECT_NE(m->SetParameterTexture(0, IVisTexturePtr::kNullPtr), kQorOk);
}

TEST(VisMaterial, RemembersUnknownParameterNames) {
    MaterialPtr m = MakeMaterial({4, 4240});
    EXPECT_EQ(m->GetParameterIndex("albedo"), 0);
    EXPECT_EQ(m->GetParameterIndex("albeod"), -1);
    EXPECT_EQ(RecordOf(m).GetUnknownNames(), std::vector<std::string>{"albeod"});
}

TEST(VisMaterial, GetParameterValue1fReadsTheLastFloat) {
    MaterialPtr m = MakeMaterial({4, 4240});
    const std::int32_t specular = m->GetParameterIndex("specular");
    float v = 9.0f;
    EXPECT_EQ(m->GetParameterValue1f(specular, v), kQorOk);
    EXPECT_EQ(v, 0.0f);
    m->SetParameterValue1f(specular, 0.25f);
    EXPECT_EQ(m->GetParameterValue1f(specular, v), kQorOk);
    EXPECT_EQ(v, 0.25f);
}

TEST(VisMaterial, SamplerIsKeptApartFromTheTexture) {
    MaterialPtr m = MakeMaterial({34, 4220});
    const std::int32_t flakes = m->GetParameterIndex("btf_flakes");
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(2, 2, kQorPixelFormatRGBFloat));
    IVisTexturePtr texture = VisTextureFactory::CreateTexture(image.get(), true, true);
    ASSERT_EQ(m->SetParameterTexture(flakes, texture), kQorOk);
    VisMaterialTextureSampler sampler;
    sampler.addressU = 0, sampler.addressV = 0, sampler.minFilter = 1, sampler.magFilter = 3, sampler.mipFilter = 3;
    ASSERT_EQ(m->SetParameterSampler(flakes, sampler), kQorOk);
    const ParameterRecord& r = RecordOf(m).GetRecord(flakes);
    EXPECT_EQ(r.kind, ValueKind::Texture);
    EXPECT_EQ(r.texture, TextureOf(texture));
    EXPECT_TRUE(r.hasSampler);
    EXPECT_EQ(r.sampler, sampler);
}

TEST(VisTexture, CopiesThePixelsOfItsImages) {
    const auto liveTextures = hoststandin::LiveTextures();
    IVisTexturePtr texture;
    {
        std::unique_ptr<QorPixelImage> a(new QorPixelImage(2, 1, kQorPixelFormatRGB8));
        std::unique_ptr<QorPixelImage> b(new QorPixelImage(2, 1, kQorPixelFormatRGB8));
        for (int i = 0; i < 6; ++i) a->GetPixelsToModify()[i] = 51, b->GetPixelsToModify()[i] = 255;
        const QorPixelImage* images[] = {a.get(), b.get()};
        texture = VisTextureFactory::CreateTextureLayer(images, 2, false, true);
        a->GetPixelsToModify()[0] = 0;  // after the call: must not reach the texture
    }
    std::shared_ptr<const VisTexture> copied = TextureOf(texture);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetLayerCount(), 2);
    EXPECT_EQ(copied->GetTexelCount(), 4u);
    EXPECT_FLOAT_EQ(copied->GetValue(0, 0), 0.2f);
    EXPECT_FLOAT_EQ(copied->GetValue(2, 1), 1.0f);
    EXPECT_EQ(hoststandin::LiveTextures(), liveTextures + 1);
    texture = IVisTexturePtr::kNullPtr;
    EXPECT_EQ(hoststandin::LiveTextures(), liveTextures + 1) << "still held here";
    copied.reset();
    EXPECT_EQ(hoststandin::LiveTextures(), liveTextures);
}

TEST(VisTexture, LayersMustShareSizeAndFormat) {
    std::unique_ptr<QorPixelImage> a(new QorPixelImage(2, 2, kQorPixelFormatRGBFloat));
    std::unique_ptr<QorPixelImage> b(new QorPixelImage(2, 1, kQorPixelFormatRGBFloat));
    std::unique_ptr<QorPixelImage> c(new QorPixelImage(2, 2, kQorPixelFormatRGBAFloat));
    const QorPixelImage* sizes[] = {a.get(), b.get()};
    const QorPixelImage* formats[] = {a.get(), c.get()};
    EXPECT_EQ(TextureOf(VisTextureFactory::CreateTextureLayer(sizes, 2, false, true)), nullptr);
    EXPECT_EQ(TextureOf(VisTextureFactory::CreateTextureLayer(formats, 2, false, true)), nullptr);
    EXPECT_EQ(TextureOf(VisTextureFactory::CreateTexture(nullptr, true, true)), nullptr);
}

TEST(VisMaterialPrivateFactory, PerformanceMaterialIsOwnedByItsMaterial) {
    const auto live = hoststandin::LiveMaterials();
    VisMaterialPrivateFactory factory;
    VisMaterial* material = factory.CreateMaterial(factory.GetMaterialModel({35, 4230}));
    VisMaterial* first = factory.CreateMaterial(factory.GetTalvernPBRModel_Latest());
    VisMaterial* second = factory.CreateMaterial(factory.GetTalvernPBRModel_Latest());
    EXPECT_EQ(factory.SetCustomPerformanceMaterial(material, first), kQorOk);
    EXPECT_EQ(factory.SetCustomPerformanceMaterial(material, second), kQorOk);  // first released
    EXPECT_EQ(hoststandin::LiveMaterials(), live + 2);
    EXPECT_EQ(RecordOf(material).GetPerformanceMaterial(), second);
    EXPECT_NE(factory.SetCustomPerformanceMaterial(material, material), kQorOk);
    EXPECT_NE(factory.SetCustomPerformanceMaterial(nullptr, second), kQorOk);
    material->Release();
    EXPECT_EQ(hoststandin::LiveMaterials(), live);
}

}  // namespace
