// The provider front end: file-kind dispatch, records, model choice, the marker
// material and the provider's own lifetime rules.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "ProviderFixture.h"
#include "ScopedEnv.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "matimport/MaterialProvider.h"

namespace {

using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::TextureOf;
using hoststandin::ValueKind;
using Vis::MaterialProvider;
using axfmodel::MakeMaterial;
using testsupport::ScopedEnv;

axfstandin::File OneSvbrdf() {
    axfstandin::File f;
    f.materials.push_back({"Paint", {ProviderTest::Svbrdf()}});
    return f;
}

TEST_F(ProviderTest, ExtensionDecidesTheFileKindWithoutRegardToCase) {
    struct Case { const char* name; std::size_t records; };
    const Case cases[] = {
        {"Paint.AXF", 1}, {"paint.axf", 1}, {"Größe.AxF", 1}, {".axf", 1},
        {"paint.axf ", 0}, {"paintaxf", 0}, {"axf", 0}, {"ax", 0}, {"paint.axf.bak", 0},
    };
    for (const Case& c : cases) {
        std::string path = Write(c.name, OneSvbrdf());
        MaterialProvider provider;
        EXPECT_EQ(provider.SetFile(path.c_str()).size(), c.records) << c.name;
    }
}

TEST_F(ProviderTest, PlaceholdersKeepTheFileOrder) {
    axfstandin::File f;
    f.materials.push_back({"First", {Svbrdf()}});
    f.materials.push_back({"", {Svbrdf()}});
    f.materials.push_back({"Third", {Svbrdf()}});
    f.materials.push_back({"No representation", {}});
    std::string path = Write("three.axf", f);
    MaterialProvider provider;
    Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 4u);
    struct Expect { std::int32_t index; const char* name; std::int32_t type; bool hasPath; };
    const Expect expected[] = {{0, "First", 1, true}, {-1, "", 0, false}, {2, "Third", 1, true}, {-1, "", 0, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i]->GetIndex(), expected[i].index) << i;
        EXPECT_TRUE(records[i]->GetName() == expected[i].name) << i;
        EXPECT_EQ(records[i]->GetFileType(), expected[i].type) << i;
        EXPECT_EQ(records[i]->GetFilePath() == path.c_str(), expected[i].hasPath) << i;
        EXPECT_EQ(TextureOf(records[i]->GetPreview()), nullptr) << i;
    }
}

TEST_F(ProviderTest, GetInfoReturnsTheSameRecordObjects) {
    std::string path = Write("a.axf", OneSvbrdf());
    MaterialProvider provider;
    Vis::MaterialFileInfoList listed = provider.SetFile(path.c_str());
    Vis::MaterialFileInfoList first = provider.GetInfo();
    Vis::MaterialFileInfoList second = provider.GetInfo();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(first, listed);
    EXPECT_EQ(second, listed);
    EXPECT_EQ(listed[0].use_count(), 4);  // provider + three lists
}

TEST_F(ProviderTest, UnconvertibleRecordGetsTheGlowingMarkerMaterial) {
    axfstandin::File f;
    f.materials.push_back({"", {Svbrdf()}});
    f.materials.push_back({"Only car paint", {CarPaint()}});
    std::string path = Write("marker.axf", f);
    MaterialProvider provider;
    Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]->GetFileType(), 0);
    EXPECT_TRUE(records[1]->GetName() == "Only car paint");
    for (const auto& record : records) {
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(provider.CreateMaterialFromFile(record, data), kGeneralFailure);
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(),
                  VisMaterialModelVersion::TypeDesc(4, 4230));
        const ParameterRecord* color = RecordOf(data.material).FindRecord("emissionColor");
        const ParameterRecord* value = RecordOf(data.material).FindRecord("emissionValue");
        EXPECT_EQ(color->kind, ValueKind::Float3);
        EXPECT_EQ(color->floats, (std::vector<float>{1.0f, 1.0f, 0.2f}));
        EXPECT_EQ(value->kind, ValueKind::Float);
        EXPECT_EQ(value->floats, std::vector<float>{42.0f});
        EXPECT_TRUE(RecordOf(data.material).GetUnknownNames().empty());
    }
}

TEST_F(ProviderTest, CarPaintChoosesTheCarPaintModelUnlessDisabled) {
    axfstandin::File f;
    f.materials.push_back({"Paint", {CarPaint(), Svbrdf()}});
    std::string path = Write("carpaint.axf", f);
    struct Case { std::optional<std::string> env; VisMaterialModelVersion::TypeDesc model; };
    const Case cases[] = {{std::nullopt, {34, 4220}}, {"", {4, 4240}}, {"0", {4, 4240}}};
    for (const Case& c : cases) {
        ScopedEnv env("DISABLE_AXF_CARPAINT2", c.env);
        MaterialProvider provider;
        Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->GetFileType(), 1);
        Vis::ExtMaterialApplicationData data;
        provider.CreateMaterialFromFile(records[0], data);
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), c.model) << c.env.value_or("unset");
    }
}

TEST_F(ProviderTest, ProviderWithoutAFileOpensTheRecordsFile) {
    std::string path = Write("lazy.axf", OneSvbrdf());
    Vis::MaterialFileInfoList records = MaterialProvider(path.c_str()).GetInfo();
    ASSERT_EQ(records.size(), 1u);
    MaterialProvider fresh;
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(fresh.CreateMaterialFromFile(records[0], data), 0);
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(RecordOf(data.material).FindRecord("albedo")->kind, ValueKind::Texture);
}

// A volume: its conversion sets "thinWalled", which an SVBRDF never does.
axfstandin::File OneVolume() {
    axfstandin::Representation r;
    r.className = "Volumetric";
    r.profile = {"AxFVolumetric", 1};
    axfstandin::File f;
    f.materials.push_back({"Volume", {r}});
    return f;
}

// Whether a material was converted as a volume or as an SVBRDF.
bool ConvertedAsVolume(const VisMaterial& material) {
    return RecordOf(material).FindRecord("thinWalled")->kind != ValueKind::None;
}

TEST_F(ProviderTest, AnOpenAxFFileIsUsedWhateverFileTheRecordCameFrom) {
    std::string svbrdf = Write("svbrdf.axf", OneSvbrdf());
    std::string volume = Write("volume.axf", OneVolume());
    const Vis::MaterialFileInfoList volumeRecords = MaterialProvider(volume.c_str()).GetInfo();
    ASSERT_EQ(volumeRecords.size(), 1u);
    MaterialProvider provider(svbrdf.c_str());
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(volumeRecords[0], data), kQorOk);
    ASSERT_NE(data.material, nullptr);
    EXPECT_FALSE(ConvertedAsVolume(*data.material));
    EXPECT_EQ(RecordOf(data.material).FindRecord("specular")->kind, ValueKind::Float);
}

// The data is reset before the new material is made: nothing of the material it held
// before, its texture sizes included, is left to mislead the physical scale.
TEST_F(ProviderTest, CreationResetsTheApplicationData) {
    axfstandin::File f;
    axfstandin::Representation large = Svbrdf();
    large.sizeMM = {500.0f, 250.0f};
    axfstandin::Representation small = Svbrdf();
    small.sizeMM = {30.0f, 20.0f};
    f.materials.push_back(MakeMaterial("Large", {large}));
    f.materials.push_back(MakeMaterial("Small", {small}));
    std::string path = Write("sizes.axf", f);
    MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 2u);
    Vis::ExtMaterialApplicationData data;
    ASSERT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
    EXPECT_EQ(data.GetSomePhysicalScale(), QorMathVector2Df(500.0f, 250.0f));
    ASSERT_EQ(provider.CreateMaterialFromFile(records[1], data), kQorOk);
    EXPECT_EQ(data.GetSomePhysicalScale(), QorMathVector2Df(30.0f, 20.0f));
    EXPECT_EQ(data.textureSizes.size(), 1u);
}

// Failures of the host while an AxF material is made: a material it cannot create fails
// with nothing filled; a performance material it refuses to attach fails the car paint,
// which keeps its own parameters.
TEST_F(ProviderTest, HostFailuresWhileCreatingAnAxFMaterial) {
    std::string svbrdf = Write("svbrdf.axf", OneSvbrdf());
    axfstandin::File paint;
    paint.materials.push_back(MakeMaterial("Paint", {CarPaint(), Svbrdf()}));
    std::string carPaint = Write("paint.axf", paint);
    {
        MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(svbrdf.c_str());
        ASSERT_EQ(records.size(), 1u);
        Vis::ExtMaterialApplicationData data;
        hostfaults::Reset();
        hostfaults::FailAt(hostfaults::CallKind::CreateMaterial, 1);
        EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kGeneralFailure);
        hostfaults::Reset();
        EXPECT_EQ(data.material, nullptr);
        EXPECT_TRUE(data.textureSizes.empty());
    }
    {
        ScopedEnv env("DISABLE_AXF_CARPAINT2", std::nullopt);
        MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(carPaint.c_str());
        ASSERT_EQ(records.size(), 1u);
        Vis::ExtMaterialApplicationData data;
        hostfaults::Reset();
        hostfaults::FailAt(hostfaults::CallKind::SetPerformance, 1);
        EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kGeneralFailure);
        hostfaults::Reset();
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
        EXPECT_EQ(RecordOf(data.material).FindRecord("clearcoat_enabled")->kind, ValueKind::Int);
    }
}

// Only the class "CarPaint2", exactly, chooses the car-paint model; another class under
// the car-paint profile gets the default model and is not converted.
TEST_F(ProviderTest, OnlyTheExactCarPaintClassChoosesTheCarPaintModel) {
    ScopedEnv env("DISABLE_AXF_CARPAINT2", std::nullopt);
    struct Case { const char* className; VisMaterialModelVersion::TypeDesc model; QorStatus status; };
    const Case cases[] = {{"CarPaint2", {34, 4220}, kQorOk},
                          {"CarPaint2x", {4, 4240}, kGeneralFailure},
                          {"carpaint2", {4, 4240}, kGeneralFailure}};
    for (const Case& c : cases) {
        axfstandin::Representation paint = CarPaint();
        paint.className = c.className;
        axfstandin::File f;
        f.materials.push_back(MakeMaterial("Paint", {paint, Svbrdf()}));
        std::string path = Write(std::string(c.className) + ".axf", f);
        MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
        ASSERT_EQ(records.size(), 1u);
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), c.status) << c.className;
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), c.model) << c.className;
    }
}

TEST_F(ProviderTest, UnreadableAxFPathKeepsThePreviousFileOpen) {
    std::string path = Write("kept.axf", OneSvbrdf());
    MaterialProvider provider;
    Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(provider.SetFile((folder_ / "missing.axf").c_str()).empty());
    EXPECT_TRUE(provider.GetInfo().empty());
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), 0);
}

TEST_F(ProviderTest, NonMaterialFilesListNothing) {
    std::ofstream(folder_ / "notes.txt") << "text";
    MaterialProvider provider;
    EXPECT_TRUE(provider.SetFile((folder_ / "notes.txt").c_str()).empty());
    std::ofstream(folder_ / "broken.axf") << "not a container";
    EXPECT_TRUE(provider.SetFile((folder_ / "broken.axf").c_str()).empty());
}

TEST_F(ProviderTest, MoveAssignmentTakesTheOthersFileAndRecords) {
    std::string first = Write("first.axf", OneSvbrdf());
    axfstandin::File two;
    two.materials.push_back({"A", {Svbrdf()}});
    two.materials.push_back({"B", {Svbrdf()}});
    std::string second = Write("second.axf", two);
    MaterialProvider target(first.c_str());
    MaterialProvider source(second.c_str());
    Vis::MaterialFileInfoList sourceRecords = source.GetInfo();
    target = std::move(source);
    EXPECT_EQ(target.GetInfo(), sourceRecords);
    EXPECT_TRUE(source.GetInfo().empty());  // NOLINT: the moved-from provider stays usable
    // The target converts with the file it took over.
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(target.CreateMaterialFromFile(sourceRecords[1], data), 0);
    // The source is left without an AxF file: it opens the file of the record it is given,
    // not the target's former one.
    std::string volume = Write("volume.axf", OneVolume());
    const Vis::MaterialFileInfoList volumeRecords = MaterialProvider(volume.c_str()).GetInfo();
    ASSERT_EQ(volumeRecords.size(), 1u);
    Vis::ExtMaterialApplicationData fromSource;
    EXPECT_EQ(source.CreateMaterialFromFile(volumeRecords[0], fromSource), 0);  // NOLINT: see above
    ASSERT_NE(fromSource.material, nullptr);
    EXPECT_TRUE(ConvertedAsVolume(*fromSource.material));
}

TEST_F(ProviderTest, RecordsOutliveTheirProvider) {
    axfstandin::File f = OneSvbrdf();
    axfstandin::Preview preview;
    preview.width = 4, preview.height = 2, preview.channels = 3;
    preview.data.assign(24, 0.5f);
    f.materials[0].representations[0].preview = preview;
    std::string path = Write("preview.axf", f);
    Vis::MaterialFileInfoList records;
    {
        MaterialProvider provider(path.c_str());
        records = provider.GetInfo();
    }
    ASSERT_EQ(records.size(), 1u);
    // The record hands out one shared texture, not copies.
    const std::shared_ptr<const VisTexture> a = TextureOf(records[0]->GetPreview());
    const std::shared_ptr<const VisTexture> b = TextureOf(records[0]->GetPreview());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetWidth(), 4);
    EXPECT_EQ(a->GetFormat(), kQorPixelFormatRGBFloat);
    EXPECT_TRUE(records[0]->GetName() == "Paint");
}

TEST(ProviderModule, MarkerFunctionAnswersOne) { EXPECT_EQ(VisMaterialImportModuleMarker(), 1); }

}  // namespace

namespace {

// A host exception at any call of a car-paint creation (the performance material's
// attach included) reaches the caller and leaves no material behind.
TEST_F(ProviderTest, HostExceptionAtAnyCallLeavesNoMaterialBehind) {
    axfstandin::File f;
    f.materials.push_back(MakeMaterial("Paint", {CarPaint(), Svbrdf()}));
    std::string path = Write("throwing.axf", f);
    MaterialProvider provider;
    Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 1u);
    const auto live = hoststandin::LiveMaterials();
    hostfaults::Reset();
    {
        Vis::ExtMaterialApplicationData data;
        ASSERT_EQ(provider.CreateMaterialFromFile(records[0], data), 0);
        ASSERT_NE(RecordOf(data.material).GetPerformanceMaterial(), nullptr);
    }
    const std::int64_t calls = hostfaults::CallCount();
    ASSERT_GT(calls, 3);
    for (std::int64_t k = 1; k <= calls; ++k) {
        hostfaults::Reset();
        hostfaults::ThrowAt(k, hostfaults::Throw::HostException);
        {
            Vis::ExtMaterialApplicationData data;
            EXPECT_THROW(provider.CreateMaterialFromFile(records[0], data), hostfaults::QorException) << k;
        }
        EXPECT_EQ(hoststandin::LiveMaterials(), live) << "call " << k;
    }
    hostfaults::Reset();
}

}  // namespace
