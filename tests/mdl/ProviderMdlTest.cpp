// MDL modules end to end through the material provider, and CreateMdlMaterial's outcomes:
// what is written, what is committed, and that every SDK object is released.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "HostMaterials.h"
#include "MaterialFileInfo.h"
#include "MdlTestSupport.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "hoststandin/ValueEquality.h"
#include "matcore/ColorEncoding.h"
#include "matcore/HostModels.h"
#include "matimport/MaterialProvider.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlMaterial.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using hoststandin::ModelOf;
using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::TextureOf;
using hoststandin::ValueKind;

namespace fs = std::filesystem;
using mi::base::Handle;

fs::path TestModule(const char* name) { return testpaths::SourceDir() / "tests/data/mdl/optix_apps" / name; }
fs::path TestFixture(const char* name) { return testpaths::SourceDir() / "tests/data/mdl/fixtures" / name; }

Vis::MaterialFileInfoPtr MdlRecord(const std::string& name) {
    return std::make_shared<const Vis::MaterialFileInfo>(name.c_str(), IVisTexturePtr::kNullPtr, 0, "x.mdl",
                                                         Vis::kFileTypeMdl);
}

using mdlstandin::InDatabase;

using testsupport::MaterialPtr;

MaterialPtr PerformanceMaterial() {
    VisMaterialPrivateFactory factory;
    return MaterialPtr(factory.CreateMaterial(factory.GetMaterialModel({matcore::kTalvernPbrModelType, 4240})));
}

// Parameters a call wrote, by name.
std::vector<std::string> WrittenParameters(const VisMaterial& material) {
    std::vector<std::string> written;
    const hoststandin::Model* model = &ModelOf(material.GetMaterialModel());
    for (std::int32_t i = 0; i < model->GetParameterCount(); ++i) {
        if (RecordOf(material).GetRecord(i).setCount > 0) written.push_back(model->GetParameterName(i));
    }
    return written;
}

class MdlProvider : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mdltest::RequireSdk(), nullptr); }
    void TearDown() override { hooks.Clear(); }

    // Distilling needs the SDK's distiller; an SDK build without one cannot show it.
    bool HasDistiller() const {
        return GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(GetMdlSdk())).is_valid_interface();
    }

    // A module "stem" of one grey diffuse material m in the test's folder, which the
    // returned parameters name as a search path.
    Vis::MaterialProviderParameters WriteGreyModule(const std::string& stem) const {
        dir.Write(stem + ".mdl",
                  "mdl 1.4;\nimport ::df::*;\nexport material m() = material(surface: material_surface(\n"
                  "    scattering: df::diffuse_reflection_bsdf(tint: color(0.5))));\n");
        Vis::MaterialProviderParameters parameters;
        parameters.mdlSearchPaths = {dir.Path().c_str()};
        return parameters;
    }

    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    mdltest::TempDir dir;
};

TEST_F(MdlProvider, ListsEachModuleAsRecordsOfTheMdlKind) {
    struct ModuleCase {
        const char* file;
        const char* material;
    };
    const ModuleCase cases[] = {
        {"bsdf_diffuse_reflection.mdl", "mdl::bsdf_diffuse_reflection::bsdf_diffuse_reflection"},
        {"bsdf_diffuse_reflection_tex.mdl", "mdl::bsdf_diffuse_reflection_tex::bsdf_diffuse_reflection_tex"},
        {"bsdf_microfacet_ggx_vcavities_reflect.mdl",
         "mdl::bsdf_microfacet_ggx_vcavities_reflect::bsdf_microfacet_ggx_vcavities_reflect"},
        {"layer_weighted.mdl", "mdl::layer_weighted::layer_weighted"},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QorUnicodeString path = TestModule(c.file).c_str();
        Vis::MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(path);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->GetName(), c.material);
        EXPECT_EQ(records[0]->GetIndex(), 0);
        EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeMdl);
        EXPECT_EQ(records[0]->GetFilePath(), path);
        EXPECT_EQ(TextureOf(records[0]->GetPreview()), nullptr);
        EXPECT_EQ(provider.GetInfo(), records);
    }
}

TEST_F(MdlProvider, ListsAModuleOfSeveralMaterialsInOrderAndNothingForAMissingFile) {
    const fs::path file = dir.Write("several_materials.mdl",
                                    "mdl 1.4;\nexport material c() = material();\nexport material b() = material();\n"
                                    "export material a(float x = 1.0) = material();\n");
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(file.c_str());
    ASSERT_EQ(records.size(), 3u);
    const char* const expected[] = {"mdl::several_materials::c", "mdl::several_materials::b", "mdl::several_materials::a"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->GetName(), expected[i]);
        EXPECT_EQ(records[i]->GetIndex(), static_cast<std::int32_t>(i));
    }
    mdltest::StderrCapture capture;
    EXPECT_TRUE(provider.SetFile((dir.Path() / "absent.mdl").c_str()).empty());
    EXPECT_EQ(capture.Finish().rfind("error: ", 0), 0u);
}

TEST_F(MdlProvider, AFailedCreationKeepsTheMaterialAndAttachesNoPerformanceMaterial) {
    Vis::MaterialProvider provider;
    Vis::ExtMaterialApplicationData data;
    const std::int64_t materials = hoststandin::LiveMaterials();
    mdltest::StderrCapture capture;
    EXPECT_EQ(provider.CreateMaterialFromFile(MdlRecord("mdl::no_such_module::m"), data), kGeneralFailure);
    capture.Finish();
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), (VisMaterialModelVersion::TypeDesc{matcore::kMdlModelType, 4230}));
    EXPECT_EQ(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
    EXPECT_EQ(hoststandin::LiveMaterials(), materials + 1) << "the unattached performance material was given up";
}

TEST_F(MdlProvider, CreationFailsBeforeTheSdkWorkWhenASearchPathIsRejected) {
    Vis::MaterialProviderParameters parameters;
    parameters.mdlSearchPaths = {(dir.Path() / "missing").c_str()};
    MaterialPtr performance = PerformanceMaterial();
    const mi::Sint64 live = hooks.LiveObjects();
    mdltest::StderrCapture capture;
    EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::bsdf_diffuse_reflection::bsdf_diffuse_reflection"), parameters,
                                performance.get()),
              kGeneralFailure);
    EXPECT_EQ(capture.Finish().rfind("error: ", 0), 0u);
    EXPECT_TRUE(WrittenParameters(*performance).empty());
    EXPECT_EQ(hooks.LiveObjects(), live);
}

TEST_F(MdlProvider, AnUnknownMaterialFailsWithNothingWrittenOrCommitted) {
    dir.Write("known_module.mdl", "mdl 1.4;\nexport material only() = material();\n");
    Vis::MaterialProviderParameters parameters;
    parameters.mdlSearchPaths = {dir.Path().c_str()};
    MaterialPtr performance = PerformanceMaterial();
    const mi::Sint64 live = hooks.LiveObjects();
    for (const char* name : {"mdl::known_module::other", "mdl::absent_module::m", "nonsense", "m"}) {
        SCOPED_TRACE(name);
        mdltest::StderrCapture capture;
        EXPECT_EQ(CreateMdlMaterial(MdlRecord(name), parameters, performance.get()), kGeneralFailure);
    }
    EXPECT_TRUE(WrittenParameters(*performance).empty());
    EXPECT_FALSE(InDatabase("mdl::known_module")) << "the module loaded on the way is dropped";
    EXPECT_EQ(hooks.LiveObjects(), live);
}

// ---- with the distiller

// The one record of the shared glossy module, listed by provider; null when the listing fails.
Vis::MaterialFileInfoPtr ListGlossyModule(Vis::MaterialProvider& provider) {
    const Vis::MaterialFileInfoList records =
        provider.SetFile(TestModule("bsdf_microfacet_ggx_vcavities_reflect.mdl").c_str());
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? nullptr : records[0];
}

TEST_F(MdlProvider, AGlossyModuleConvertsEndToEnd) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoPtr record = ListGlossyModule(provider);
    ASSERT_NE(record, nullptr);
    Vis::ExtMaterialApplicationData data;
    ASSERT_EQ(provider.CreateMaterialFromFile(record, data), kQorOk);
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), (VisMaterialModelVersion::TypeDesc{matcore::kMdlModelType, 4230}));
    const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial();
    ASSERT_NE(performance, nullptr);
    EXPECT_EQ(performance->GetMaterialModel()->GetTypeDesc(),
              (VisMaterialModelVersion::TypeDesc{matcore::kTalvernPbrModelType, 4240}));

    const ParameterRecord* albedo = RecordOf(performance).FindRecord("albedo");
    ASSERT_EQ(albedo->kind, ValueKind::Float3);
    EXPECT_NEAR(albedo->floats[0], matcore::LinearToSrgb(0.980392f), 1e-4f);
    EXPECT_NEAR(albedo->floats[1], matcore::LinearToSrgb(0.729412f), 1e-4f);
    EXPECT_NEAR(albedo->floats[2], matcore::LinearToSrgb(0.470588f), 1e-4f);
    EXPECT_EQ(RecordOf(performance).FindRecord("metallic")->floats, std::vector<float>{1.0f}) << "a glossy leaf is a metal";
    ASSERT_EQ(RecordOf(performance).FindRecord("roughness")->kind, ValueKind::Float);
    EXPECT_NEAR(RecordOf(performance).FindRecord("roughness")->floats[0], std::sqrt(0.1f), 1e-5f);
    EXPECT_EQ(RecordOf(performance).FindRecord("ior")->floats, (std::vector<float>{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(RecordOf(performance).FindRecord("sheenColor")->floats, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(MdlProvider, TexturesAreBakedAtTheConfiguredResolution) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    struct ResolutionCase {
        std::int32_t bakeResolution;
        std::int32_t expected;
    };
    const ResolutionCase cases[] = {{256, 256}, {0, 1024}, {-5, 1024}};
    const std::string name = "mdl::bsdf_diffuse_reflection_tex::bsdf_diffuse_reflection_tex";
    Vis::MaterialProvider lister;
    ASSERT_EQ(lister.SetFile(TestModule("bsdf_diffuse_reflection_tex.mdl").c_str()).size(), 1u);
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.bakeResolution);
        Vis::MaterialProviderParameters parameters;
        parameters.bakeResolution = c.bakeResolution;
        MaterialPtr performance = PerformanceMaterial();
        ASSERT_EQ(CreateMdlMaterial(MdlRecord(name), parameters, performance.get()), kQorOk);
        const ParameterRecord* albedo = RecordOf(performance).FindRecord("albedo");
        ASSERT_EQ(albedo->kind, ValueKind::Texture);
        EXPECT_EQ(albedo->texture->GetWidth(), c.expected);
        EXPECT_EQ(albedo->texture->GetHeight(), c.expected);
        EXPECT_EQ(albedo->texture->GetFormat(), kQorPixelFormatRGB8);
    }
}

TEST_F(MdlProvider, CreationUsesTheProvidersCurrentParameters) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = 16;
    Vis::MaterialProvider provider(parameters);
    const Vis::MaterialFileInfoList records = provider.SetFile(TestModule("bsdf_diffuse_reflection_tex.mdl").c_str());
    ASSERT_EQ(records.size(), 1u);
    auto albedoWidth = [&provider, &records]() -> std::int32_t {
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
        const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial();
        if (performance == nullptr || RecordOf(performance).FindRecord("albedo")->kind != ValueKind::Texture) return -1;
        return RecordOf(performance).FindRecord("albedo")->texture->GetWidth();
    };
    EXPECT_EQ(albedoWidth(), 16);
    parameters.bakeResolution = 8;
    provider.SetParameters(parameters);
    EXPECT_EQ(albedoWidth(), 8) << "new parameters apply from the next creation";

    parameters.mdlSearchPaths = {(dir.Path() / "missing").c_str()};
    provider.SetParameters(parameters);
    Vis::ExtMaterialApplicationData data;
    mdltest::StderrCapture capture;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kGeneralFailure) << "its search paths too";
    capture.Finish();
    EXPECT_EQ(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
}

TEST_F(MdlProvider, ARefusedAttachIsTheResultAndTheMaterialIsGivenUp) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoPtr record = ListGlossyModule(provider);
    ASSERT_NE(record, nullptr);
    Vis::ExtMaterialApplicationData data;
    const std::int64_t materials = hoststandin::LiveMaterials();
    hostfaults::FailAt(hostfaults::CallKind::SetPerformance, 1);
    const QorStatus status = provider.CreateMaterialFromFile(record, data);
    hostfaults::Reset();
    EXPECT_EQ(status, kGeneralFailure) << "the host's own status";
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
    EXPECT_EQ(hoststandin::LiveMaterials(), materials + 1) << "the performance material nobody took is released";
}

// For host call 1, 2, ... in turn: prepare(call), then attempt() with a host exception armed
// at that call of the attempt, then after(call) when it threw. Stops at the first attempt
// that meets no exception and returns the number of attempts that threw.
std::int64_t SweepHostExceptions(const std::function<void(std::int64_t call)>& prepare,
                                 const std::function<void()>& attempt,
                                 const std::function<void(std::int64_t call)>& after) {
    for (std::int64_t call = 1; call < 256; ++call) {
        prepare(call);
        hostfaults::ThrowAt(call, hostfaults::Throw::HostException);
        bool thrown = false;
        try {
            attempt();
        } catch (const hostfaults::QorException&) {
            thrown = true;
        }
        hostfaults::Reset();
        if (!thrown) return call - 1;
        after(call);
    }
    ADD_FAILURE() << "every attempt threw";
    return 0;
}

// A host exception at each host call of a creation reaches the caller; the MDL work's
// transaction is dropped uncommitted, and every SDK object and host material is released.
TEST_F(MdlProvider, HostExceptionsUnwindThroughTheCreation) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    std::string stem;
    Vis::MaterialProviderParameters parameters;
    MaterialPtr performance;
    mi::Sint64 live = 0;
    const std::int64_t throwing = SweepHostExceptions(
        [&](std::int64_t call) {
            stem = "host_throws_at_" + std::to_string(call);
            parameters = WriteGreyModule(stem);
            performance = PerformanceMaterial();
            live = hooks.LiveObjects();
        },
        [&] { EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::" + stem + "::m"), parameters, performance.get()), kQorOk); },
        [&](std::int64_t call) {
            SCOPED_TRACE(call);
            EXPECT_FALSE(InDatabase("mdl::" + stem));
            EXPECT_EQ(hooks.LiveObjects(), live);
        });
    EXPECT_GT(throwing, 1) << "the sheen and the rows are host calls";

    Vis::MaterialProvider provider(WriteGreyModule("host_throws_through_provider"));
    const Vis::MaterialFileInfoList records = provider.SetFile((dir.Path() / "host_throws_through_provider.mdl").c_str());
    ASSERT_EQ(records.size(), 1u);
    const std::int64_t materials = hoststandin::LiveMaterials();
    SweepHostExceptions(
        [](std::int64_t) {},
        [&] {
            Vis::ExtMaterialApplicationData data;
            EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
        },
        [&](std::int64_t call) { EXPECT_EQ(hoststandin::LiveMaterials(), materials) << call; });
}

TEST_F(MdlProvider, WithoutAMaterialEverythingRunsAndIsCommitted) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const Vis::MaterialProviderParameters parameters = WriteGreyModule("committed_without_material");
    EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::committed_without_material::m"), parameters, nullptr), kQorOk);
    EXPECT_TRUE(InDatabase("mdl::committed_without_material")) << "the module it loaded stays";

    // Once the module is in, a creation leaves no SDK object behind.
    const mi::Sint64 live = hooks.LiveObjects();
    MaterialPtr performance = PerformanceMaterial();
    EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::committed_without_material::m"), parameters, performance.get()), kQorOk);
    EXPECT_EQ(hooks.LiveObjects(), live);
    EXPECT_EQ(RecordOf(performance).FindRecord("albedo")->kind, ValueKind::Float3);
}

TEST_F(MdlProvider, ADistillerRefusalFailsWithNothingWrittenOrCommitted) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const Vis::MaterialProviderParameters parameters = WriteGreyModule("refused_by_distiller");
    MaterialPtr performance = PerformanceMaterial();
    const mi::Sint64 live = hooks.LiveObjects();
    ASSERT_TRUE(hooks.FailAt("distill_material", 1));
    mdltest::StderrCapture capture;
    EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::refused_by_distiller::m"), parameters, performance.get()),
              kGeneralFailure);
    capture.Finish();
    EXPECT_TRUE(WrittenParameters(*performance).empty());
    EXPECT_FALSE(InDatabase("mdl::refused_by_distiller"));
    EXPECT_EQ(hooks.LiveObjects(), live);
}

// The module "stem" in the test's folder, listed through a provider; returns its first
// material's creation into a fresh performance material.
struct Created {
    QorStatus status = kGeneralFailure;
    MaterialPtr performance;
};

Created CreateFirst(const mdltest::TempDir& dir, const std::string& stem, const std::string& source,
                    std::int32_t bakeResolution = 16) {
    const fs::path file = dir.Write(stem + ".mdl", source);
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = bakeResolution;
    Vis::MaterialProvider provider(parameters);
    const Vis::MaterialFileInfoList records = provider.SetFile(file.c_str());
    EXPECT_EQ(records.size(), 1u);
    Created created;
    created.performance = PerformanceMaterial();
    if (!records.empty()) created.status = CreateMdlMaterial(records[0], parameters, created.performance.get());
    return created;
}

std::string TransmissionMix(float transparency, const char* transmission, const char* base) {
    return std::string("mdl 1.4;\nimport ::df::*;\nimport ::tex::*;\nimport ::base::*;\n") +
           "export material m() = material(surface: material_surface(scattering: df::normalized_mix(\n"
           "  components: df::bsdf_component[](\n"
           "    df::bsdf_component(weight: " + std::to_string(transparency) +
           ", component: df::specular_bsdf(tint: " + transmission + ", mode: df::scatter_transmit)),\n"
           "    df::bsdf_component(weight: " + std::to_string(1.0f - transparency) +
           ", component: df::diffuse_reflection_bsdf(tint: " + base + "))))));\n";
}

TEST_F(MdlProvider, ConstantColoursBlendBeforeTheAlbedoIsEncoded) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const Created created =
        CreateFirst(dir, "constant_blend", TransmissionMix(0.25f, "color(0.1, 0.5, 0.9)", "color(0.8, 0.2, 0.1)"));
    ASSERT_EQ(created.status, kQorOk);
    const ParameterRecord* albedo = RecordOf(created.performance).FindRecord("albedo");
    ASSERT_EQ(albedo->kind, ValueKind::Float3);
    const float t = 0.25f;
    // The distilled diffuse lobe keeps its share of the mix in its tint; the blend weighs it once more.
    const float base[] = {0.75f * 0.8f, 0.75f * 0.2f, 0.75f * 0.1f};
    const float transmission[] = {0.1f, 0.5f, 0.9f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(albedo->floats[c], matcore::LinearToSrgb(((1.0f - t) * base[c]) + (transmission[c] * t)), 1e-5f) << c;
    }
    EXPECT_NEAR(RecordOf(created.performance).FindRecord("transparency")->floats.at(0), t, 1e-6f);
    const ParameterRecord* colour = RecordOf(created.performance).FindRecord("transmissionColor");
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour->floats.at(c), matcore::LinearToSrgb(transmission[c]), 1e-5f) << c;
}


TEST_F(MdlProvider, EveryRowOfTheFullStructureIsBakedFromItsOwnLayer) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    mdltest::StderrCapture capture;
    // Clear coat, weighted layer with a normal, metal beside a specular layer over a
    // transmission mix, and a cut-out: the distiller keeps every layer.
    const Created created =
        CreateFirst(dir, "full_structure", mdltest::ReadFile(TestFixture("full_structure.mdl")));
    EXPECT_EQ(capture.Finish(), "") << "no path the SDK cannot bake";
    ASSERT_EQ(created.status, kQorOk);
    // Under the coat and the normal's layer the core holds, by their shares of the whole: the
    // metal 0.3 (tint (0.9, 0.6, 0.2), roughness 0.6), the specular layer of weight 0.9 over
    // the remaining 0.7 (roughness 0.3 along u, 0.1 along v), the transmission 0.7 * 0.4 (tint
    // (0, 0, 1)) and the diffuse lobe 0.7 * 0.6 (tint (0.8, 0.2, 0.1)). Beside a specular layer
    // the base colour is the mean of the reflecting tints by their shares; the transmission
    // colour is blended into it.
    const float t = 0.7f * 0.4f, diffuse = 0.7f * 0.6f, metal = 0.3f, part = 0.7f;
    const float base[] = {((1.0f - t) * (((diffuse * 0.8f) + (metal * 0.9f)) / (diffuse + metal))) + (0.0f * t),
                          ((1.0f - t) * (((diffuse * 0.2f) + (metal * 0.6f)) / (diffuse + metal))) + (0.0f * t),
                          ((1.0f - t) * (((diffuse * 0.1f) + (metal * 0.2f)) / (diffuse + metal))) + (1.0f * t)};
    // Beside a specular layer the metal's share is its own, and the specular layer's weight is
    // relative to the part it covers.
    const float metallic = metal;
    const float specular = (part * 0.9f) / part;
    // The reflecting lobes' roughness pairs weighed by their shares (the specular layer's by its
    // part); then the larger along the major axis (u here) and what the minor axis lacks as the
    // anisotropy.
    const float u = ((metal * 0.6f) + (part * 0.3f)) / (metal + part);
    const float v = ((metal * 0.6f) + (part * 0.1f)) / (metal + part);
    struct RowCase {
        const char* hostName;
        std::vector<float> floats;
    };
    const RowCase rows[] = {
        {"albedo", {matcore::LinearToSrgb(base[0]), matcore::LinearToSrgb(base[1]), matcore::LinearToSrgb(base[2])}},
        {"clearcoat", {0.7f}},
        {"clearcoatRoughness", {0.05f}},
        {"clearcoatNormal", {0.6f, 0.0f, 0.8f}},  // a constant normal is not remapped
        {"normal", {0.0f, 0.6f, 0.8f}},
        {"metallic", {metallic}},
        {"specular", {specular}},
        {"roughness", {std::sqrt(u)}},
        {"anisotropy", {1.0f - (v / u)}},
        {"anisotropyRotation", {0.0f}},
        {"transparency", {t}},
        {"transmissionColor", {0.0f, 0.0f, 1.0f}},
        {"cutoutOpacity", {0.5f}},
        {"ior", {1.0f, 1.0f, 1.0f}},
        {"attenuationColor", {1.0f, 1.0f, 1.0f}},
        {"attenuationDistance", {1000.0f}},
        {"subsurfaceColor", {1.0f, 1.0f, 1.0f}},  // the volume of a material without one
    };
    for (const RowCase& row : rows) {
        SCOPED_TRACE(row.hostName);
        const ParameterRecord* record = RecordOf(created.performance).FindRecord(row.hostName);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->floats.size(), row.floats.size());
        for (std::size_t i = 0; i < row.floats.size(); ++i) EXPECT_NEAR(record->floats[i], row.floats[i], 1e-5f) << i;
    }
    EXPECT_EQ(RecordOf(created.performance).FindRecord("thinWalled")->ints, std::vector<std::int32_t>{0});
}

TEST_F(MdlProvider, ATexturedBaseColourIsBlendedInEveryPixel) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    fs::create_directories(dir.Path() / "textures");
    fs::copy_file(TestModule("textures/logo_512.png"), dir.Path() / "textures/logo_512.png");
    const char* logo = "base::file_texture(texture: texture_2d(\"./textures/logo_512.png\", tex::gamma_srgb)).tint";
    struct BlendCase {
        const char* stem;
        float transparency;
        bool allRed;
    };
    const BlendCase cases[] = {{"textured_opaque", 0.0f, false}, {"textured_transmissive", 1.0f, true}};
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.stem);
        const Created created = CreateFirst(dir, c.stem, TransmissionMix(c.transparency, "color(1.0, 0.0, 0.0)", logo));
        ASSERT_EQ(created.status, kQorOk);
        const ParameterRecord* albedo = RecordOf(created.performance).FindRecord("albedo");
        ASSERT_EQ(albedo->kind, ValueKind::Texture);
        EXPECT_EQ(albedo->texture->GetWidth(), 16);
        const std::vector<std::uint8_t>& bytes = albedo->texture->GetBytes();
        bool allRed = true;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            allRed = allRed && bytes[i] == 255 && bytes[i + 1] == 0 && bytes[i + 2] == 0;
        }
        EXPECT_EQ(allRed, c.allRed);
    }
}

// The texture that reaches the host is the right way up: an image of four coloured
// quadrants, baked through the whole conversion at its own size, arrives with each quadrant
// where the file has it (host images run top to bottom, as the file does).
TEST_F(MdlProvider, ABakedTextureKeepsItsSourceImagesOrientation) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    constexpr int kSize = 8;
    struct Quadrant {
        int x, y;  // a texel well inside it, from the top-left
        std::uint8_t rgb[3];
    };
    const Quadrant quadrants[] = {{1, 1, {255, 0, 0}}, {6, 1, {0, 255, 0}}, {1, 6, {0, 0, 255}}, {6, 6, {255, 255, 255}}};
    std::vector<std::uint8_t> image(kSize * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Quadrant& q = quadrants[(y < kSize / 2 ? 0 : 2) + (x < kSize / 2 ? 0 : 1)];
            std::copy(q.rgb, q.rgb + 3, &image[(y * kSize + x) * 3]);
        }
    }
    ASSERT_NE(stbi_write_png((dir.Path() / "quadrants.png").c_str(), kSize, kSize, 3, image.data(), kSize * 3), 0);
    const Created created = CreateFirst(dir, "oriented",
                                        "mdl 1.4;\nimport ::df::*;\nimport ::tex::*;\nimport ::base::*;\n"
                                        "export material m() = material(surface: material_surface(scattering:\n"
                                        "  df::diffuse_reflection_bsdf(tint: base::file_texture(\n"
                                        "    texture: texture_2d(\"./quadrants.png\", tex::gamma_linear)).tint)));\n",
                                        kSize);
    ASSERT_EQ(created.status, kQorOk);
    const ParameterRecord* albedo = RecordOf(created.performance).FindRecord("albedo");
    ASSERT_NE(albedo, nullptr);
    ASSERT_EQ(albedo->kind, ValueKind::Texture);
    ASSERT_EQ(albedo->texture->GetWidth(), kSize);
    ASSERT_EQ(albedo->texture->GetHeight(), kSize);
    const std::vector<std::uint8_t>& bytes = albedo->texture->GetBytes();
    ASSERT_EQ(bytes.size(), image.size());
    for (const Quadrant& q : quadrants) {
        SCOPED_TRACE(std::to_string(q.x) + ", " + std::to_string(q.y));
        const std::size_t at = (static_cast<std::size_t>(q.y) * kSize + q.x) * 3;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + 3), std::vector<std::uint8_t>(q.rgb, q.rgb + 3));
    }
}

TEST_F(MdlProvider, AMaterialTheDistillerCannotMapFailsWithTheSdksReason) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    mdltest::StderrCapture capture;
    const Created created = CreateFirst(dir, "unmappable",
                                        "mdl 1.4;\nimport ::df::*;\nexport material m() = material(surface: "
                                        "material_surface(scattering: df::fresnel_factor(\n"
                                        "  ior: color(1.5), extinction_coefficient: color(0.1))));\n");
    const std::string logged = capture.Finish();
    EXPECT_EQ(created.status, kGeneralFailure);
    EXPECT_TRUE(WrittenParameters(*created.performance).empty());
    EXPECT_NE(logged.find("error: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("fresnel_factor"), std::string::npos) << logged;
}

// A failure of the SDK at each step of a creation: the status, whether the module the
// creation loaded stays committed, and no SDK object left alive.
TEST_F(MdlProvider, SdkFailuresAtEachStepAreReleasedAndCommittedOnlyOnSuccess) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    struct FaultCase {
        const char* operation;
        QorStatus status;
        bool written;  // anything besides the sheen reaches the host material
    };
    const FaultCase cases[] = {
        {"create_transaction", kGeneralFailure, false},
        {"create_execution_context", kGeneralFailure, false},
        {"load_module", kGeneralFailure, false},
        {"access", kGeneralFailure, false},
        {"create_material_instance", kGeneralFailure, false},
        {"create_compiled_material", kGeneralFailure, false},  // the distiller refuses no material
        {"distill_material", kGeneralFailure, false},
        {"create_canvas", kQorOk, true},   // that row keeps no texture; the others go on
        {"bake_texture", kQorOk, true},    // results of the baker are not tested
        {"bake_constant", kQorOk, true},
        {"create", kQorOk, true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::string stem = std::string("fault_during_") + c.operation;
        const Vis::MaterialProviderParameters parameters = WriteGreyModule(stem);
        MaterialPtr performance = PerformanceMaterial();
        const mi::Sint64 live = hooks.LiveObjects();
        ASSERT_TRUE(hooks.FailAt(c.operation, 1));
        mdltest::StderrCapture capture;
        EXPECT_EQ(CreateMdlMaterial(MdlRecord("mdl::" + stem + "::m"), parameters, performance.get()), c.status);
        capture.Finish();
        hooks.Clear();
        EXPECT_EQ(InDatabase("mdl::" + stem), c.status == kQorOk);
        if (c.status != kQorOk) {
            EXPECT_TRUE(WrittenParameters(*performance).empty());
            EXPECT_EQ(hooks.LiveObjects(), live);
        } else {
            EXPECT_GT(WrittenParameters(*performance).size(), 1u);
        }
    }
}

TEST_F(MdlProvider, InstantiationNeedsTheModuleTheDefinitionAndEveryDefault) {
    dir.Write("instances.mdl",
              "mdl 1.4;\nexport material plain() = material();\n"
              "export material needs_colour(color c) = material();\n");
    ASSERT_EQ(AddMdlModulePath(GetMdlSdk(), dir.Path().c_str()), kQorOk);
    mdltest::SdkSession session;
    auto factory = GetMdlComponent<mi::neuraylib::IMdl_factory>(GetNeuray(GetMdlSdk()));
    Handle<mi::neuraylib::IMdl_execution_context> context(factory->create_execution_context());
    const mi::Sint64 live = hooks.LiveObjects();
    struct InstanceCase {
        const char* name;
        bool created;
    };
    const InstanceCase cases[] = {
        {"mdl::instances::plain", true},
        {"mdl::instances::needs_colour", false},  // a parameter without a default
        {"mdl::instances::absent", false},
        {"mdl::no_such_module::plain", false},
        {"plain", false},
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        mdltest::StderrCapture capture;
        auto instance = InstantiateMdlMaterial(session.transaction.get(), session.compiler.get(), context.get(), c.name);
        EXPECT_EQ(instance.is_valid_interface(), c.created);
    }
    // Aborted, the transaction drops the module it loaded, and a fresh context in place of
    // the used one holds no messages: every instance was released.
    session.transaction->abort();
    context = factory->create_execution_context();
    EXPECT_EQ(hooks.LiveObjects(), live);
    EXPECT_FALSE(InstantiateMdlMaterial(nullptr, session.compiler.get(), context.get(), "mdl::instances::plain"));
    EXPECT_FALSE(InstantiateMdlMaterial(session.transaction.get(), session.compiler.get(), context.get(), nullptr));
}

TEST_F(MdlProvider, WithoutABakerTheRowAndEveryRowAfterItStayUnbaked) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    Vis::MaterialProvider lister;
    ASSERT_EQ(lister.SetFile(TestModule("bsdf_microfacet_ggx_vcavities_reflect.mdl").c_str()).size(), 1u);
    const auto record = MdlRecord("mdl::bsdf_microfacet_ggx_vcavities_reflect::bsdf_microfacet_ggx_vcavities_reflect");
    MaterialPtr complete = PerformanceMaterial();
    ASSERT_EQ(CreateMdlMaterial(record, {}, complete.get()), kQorOk);
    const std::vector<std::string> all = WrittenParameters(*complete);

    // The first baker refused: only the walk's default and the sheen are written.
    MaterialPtr none = PerformanceMaterial();
    ASSERT_TRUE(hooks.FailAt("create_baker", 1));
    EXPECT_EQ(CreateMdlMaterial(record, {}, none.get()), kQorOk);
    EXPECT_EQ(WrittenParameters(*none), (std::vector<std::string>{"metallic", "sheenColor"}));

    // The second baker refused: the first row in key order with a path is still baked.
    MaterialPtr one = PerformanceMaterial();
    ASSERT_TRUE(hooks.FailAt("create_baker", 2));
    EXPECT_EQ(CreateMdlMaterial(record, {}, one.get()), kQorOk);
    // That row is "attenuation_color", the first key with a path.
    EXPECT_EQ(WrittenParameters(*one), (std::vector<std::string>{"metallic", "attenuationColor", "sheenColor"}));
    EXPECT_GT(all.size(), 3u);
}

}  // namespace
