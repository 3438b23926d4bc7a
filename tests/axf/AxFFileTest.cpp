// The AxF file catalogue: opening and closing, names, the representation choices, previews,
// and the records the provider builds from them.
#include <string>

#include "AxFFixtures.h"
#include "hoststandin/Textures.h"

namespace axffixture {
namespace {

using hoststandin::TextureOf;

constexpr const char* kDisable = "DISABLE_AXF_CARPAINT2";

// The class of a chosen representation, "" for none.
std::string ClassOf(const RepresentationChoice& choice) {
    std::string name;
    if (choice.representation != nullptr) {
        EXPECT_TRUE(ReadRepresentationClass(choice.representation, name));
    }
    return name;
}

axfstandin::Representation WithCompatible(axfstandin::Representation rep,
                                          std::vector<axfstandin::CompatibleProfile> compatible) {
    rep.compatible = std::move(compatible);
    return rep;
}

using Catalogue = AxFImportTest;

TEST_F(Catalogue, OpensCountsAndNames) {
    axfstandin::File file;
    file.materials = {MakeMaterial("Brushed Steel", {SvbrdfRepresentation()}),
                      MakeMaterial("Grün", {SvbrdfRepresentation()})};
    std::unique_ptr<AxFFile> axf = WriteAndOpen(file);
    EXPECT_EQ(axf->GetNumberOfMaterials(), 2);
    EXPECT_EQ(axf->GetMaterialDisplayName(0), "Brushed Steel");
    EXPECT_EQ(axf->GetMaterialDisplayName(1), "Grün");
    EXPECT_TRUE(axf->GetMaterialDisplayName(2).IsEmpty());
    EXPECT_TRUE(axf->GetMaterialDisplayName(-1).IsEmpty());
}

TEST_F(Catalogue, LongPathsAndNamesAreNotCut) {
    // A path and a name of more than 300 characters, beyond any fixed buffer of 256.
    const std::string longName(300, 'n');
    std::filesystem::path relative;
    for (int i = 0; i < 3; ++i) relative /= std::string(100, static_cast<char>('a' + i));
    relative /= "material.axf";
    axfstandin::File file;
    file.materials = {MakeMaterial(longName + "\u00e9", {SvbrdfRepresentation()})};
    const std::filesystem::path path = Write(file, relative.string());
    ASSERT_GT(path.string().size(), 300u);

    AxFFile axf(ToQor(path), true);
    ASSERT_NE(axf.GetFileHandle(), nullptr);
    EXPECT_EQ(axf.GetMaterialDisplayName(0), (longName + "\u00e9").c_str());

    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->GetName().GetLengthInChar(), 301);
    EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeAxF);
}

TEST_F(Catalogue, UnreadableFileHasNoMaterials) {
    std::filesystem::create_directories(TempPath("sub"));
    for (const std::filesystem::path& path : {TempPath("missing.axf"), TempPath("sub")}) {
        SCOPED_TRACE(path.string());
        AxFFile axf(ToQor(path), true);
        EXPECT_EQ(axf.GetFileHandle(), nullptr);
        EXPECT_EQ(axf.GetNumberOfMaterials(), 0);
        EXPECT_TRUE(axf.GetMaterialDisplayName(0).IsEmpty());
        EXPECT_EQ(ChooseRepresentation(axf, 0).representation, nullptr);
        EXPECT_EQ(axf.Close(), kGeneralFailure);
    }
}

TEST_F(Catalogue, CloseTwiceAndReopen) {
    const std::filesystem::path path = Write(SingleRepresentationFile(SvbrdfRepresentation()));
    AxFFile axf(ToQor(path), true);
    ASSERT_NE(axf.GetFileHandle(), nullptr);
    EXPECT_EQ(axf.Close(), kQorOk);
    EXPECT_EQ(axf.GetFileHandle(), nullptr);
    EXPECT_EQ(axf.GetNumberOfMaterials(), 0);
    EXPECT_EQ(axf.Close(), kGeneralFailure);
    // Open reports 0 whether or not the library gives a handle.
    EXPECT_EQ(axf.Open(ToQor(TempPath("missing.axf")), true), kQorOk);
    EXPECT_EQ(axf.GetFileHandle(), nullptr);
    EXPECT_EQ(axf.Open(ToQor(path), true), kQorOk);
    EXPECT_EQ(axf.GetNumberOfMaterials(), 1);
    // Opening over an open file does not leak the first handle (checked at TearDown).
    EXPECT_EQ(axf.Open(ToQor(path), true), kQorOk);
    EXPECT_EQ(axfstandin::LiveFileCount(), 1);
}

TEST_F(Catalogue, MoveLeavesTheSourceWithoutAHandle) {
    std::unique_ptr<AxFFile> first = WriteAndOpen(SingleRepresentationFile(SvbrdfRepresentation()));
    axfdec::AxFFileHandle* handle = first->GetFileHandle();
    AxFFile moved(std::move(*first));
    EXPECT_EQ(moved.GetFileHandle(), handle);
    EXPECT_EQ(first->GetFileHandle(), nullptr);
    EXPECT_EQ(first->Close(), kGeneralFailure);
    EXPECT_EQ(moved.GetNumberOfMaterials(), 1);
}

// --- representation choices ---------------------------------------------------------------

struct ChoiceCase {
    const char* label;
    std::vector<axfstandin::Representation> representations;
    std::string chosen;    // class of ChooseRepresentation's answer, "" for none
    std::string fallback;  // class of ChooseFallbackRepresentation's answer
    std::string disabled;  // class of ChooseRepresentation with car paint disabled
    std::int32_t version;  // version reported with the chosen representation
};

std::vector<ChoiceCase> ChoiceCases() {
    const axfstandin::Representation svbrdf = SvbrdfRepresentation();
    const axfstandin::Representation carPaint = CarPaintRepresentation();
    const axfstandin::Representation volume = VolumetricRepresentation();
    return {
        {"car paint and SVBRDF", {svbrdf, carPaint}, kCarPaintClass, kSvbrdfClass, kSvbrdfClass, 1},
        {"car paint only", {carPaint}, kCarPaintClass, "", "", 1},
        {"volumetric only", {volume}, kVolumetricClass, kVolumetricClass, kVolumetricClass, 1},
        {"SVBRDF preferred to an earlier volume", {volume, svbrdf}, kSvbrdfClass, kSvbrdfClass, kSvbrdfClass, 1},
        {"car paint under CCNoRefract",
         {WithCompatible(carPaint, {{kCarPaintProfile, 1, "CCNoRefract"}})}, kCarPaintClass, "", "", 1},
        {"car paint without a top profile", {WithCompatible(carPaint, {{kCarPaintProfile, 1, ""}})},
         kCarPaintClass, "", "", 1},
        {"car paint under an unknown top", {WithCompatible(carPaint, {{kCarPaintProfile, 1, "Other"}}), svbrdf},
         kSvbrdfClass, kSvbrdfClass, kSvbrdfClass, 1},
        {"SVBRDF under a clear coat", {WithCompatible(svbrdf, {{kSvbrdfProfile, 1, "CCSimpleNoRefract"}})},
         kSvbrdfClass, kSvbrdfClass, kSvbrdfClass, 1},
        {"SVBRDF under a layered top", {WithCompatible(svbrdf, {{kSvbrdfProfile, 1, "AxFSvbsdfGGXDiracSimpleNoRefract"}})},
         kSvbrdfClass, kSvbrdfClass, kSvbrdfClass, 1},
        {"SVBRDF under an unknown top", {WithCompatible(svbrdf, {{kSvbrdfProfile, 1, "CCRefract"}})}, "", "", "", 0},
        {"volume under AxFSvbsdfGGX", {WithCompatible(volume, {{kVolumetricProfile, 1, "AxFSvbsdfGGX"}})},
         kVolumetricClass, kVolumetricClass, kVolumetricClass, 1},
        {"volume under CCRefract", {WithCompatible(volume, {{kVolumetricProfile, 1, "CCRefract"}})},
         kVolumetricClass, kVolumetricClass, kVolumetricClass, 1},
        {"volume under an unknown top", {WithCompatible(volume, {{kVolumetricProfile, 1, "CCNoRefract"}})}, "", "",
         "", 0},
        {"version of the matched entry",
         {WithCompatible(svbrdf, {{"Other", 9, ""}, {kSvbrdfProfile, 3, ""}})}, kSvbrdfClass, kSvbrdfClass,
         kSvbrdfClass, 3},
        {"nothing compatible", {MakeRepresentation("Other", "OtherProfile")}, "", "", "", 0},
        {"no representation", {}, "", "", "", 0},
    };
}

class Choices : public AxFImportTest {
protected:
    void Check(const std::optional<std::string>& disableValue) {
        for (const ChoiceCase& c : ChoiceCases()) {
            SCOPED_TRACE(c.label);
            axfstandin::File file;
            file.materials = {MakeMaterial("M", c.representations)};
            std::unique_ptr<AxFFile> axf = WriteAndOpen(file, std::string(c.label) + ".axf");
            ScopedEnv env(kDisable, disableValue);
            const RepresentationChoice chosen = ChooseRepresentation(*axf, 0);
            const RepresentationChoice fallback = ChooseFallbackRepresentation(*axf, 0);
            EXPECT_EQ(ClassOf(chosen), disableValue ? c.disabled : c.chosen);
            EXPECT_EQ(ClassOf(fallback), c.fallback);
            if (!disableValue) {
                EXPECT_EQ(chosen.version, c.version);
            }
        }
    }
};

TEST_F(Choices, CarPaintFirstThenSvbrdfThenVolume) { Check(std::nullopt); }
TEST_F(Choices, DisabledByAnEmptyValue) { Check(std::string()); }
TEST_F(Choices, DisabledByAnyValue) { Check(std::string("0")); }

TEST_F(Choices, EnvironmentIsReadOnEveryCall) {
    std::unique_ptr<AxFFile> axf = WriteAndOpen(
        SingleRepresentationFile(CarPaintRepresentation()), "carpaint.axf");
    ScopedEnv unset(kDisable, std::nullopt);
    EXPECT_EQ(ClassOf(ChooseRepresentation(*axf, 0)), kCarPaintClass);
    {
        ScopedEnv set(kDisable, std::string());
        EXPECT_EQ(ChooseRepresentation(*axf, 0).representation, nullptr);
    }
    EXPECT_EQ(ClassOf(ChooseRepresentation(*axf, 0)), kCarPaintClass);
}

TEST_F(Choices, NoMaterialAtTheIndex) {
    std::unique_ptr<AxFFile> axf = WriteAndOpen(SingleRepresentationFile(SvbrdfRepresentation()));
    for (std::int32_t index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        for (const RepresentationChoice& c : {ChooseRepresentation(*axf, index), ChooseFallbackRepresentation(*axf, index)}) {
            EXPECT_EQ(c.representation, nullptr);
            EXPECT_EQ(c.version, 0);
        }
    }
}

TEST_F(Choices, ClassThatCannotBeRead) {
    std::unique_ptr<AxFFile> axf = WriteAndOpen(SingleRepresentationFile(SvbrdfRepresentation()));
    const RepresentationChoice choice = ChooseRepresentation(*axf, 0);
    ASSERT_NE(choice.representation, nullptr);
    std::string name = "unchanged";
    axfstandin::FailCall(FailingCall::RepresentationClass);
    EXPECT_FALSE(ReadRepresentationClass(choice.representation, name));
    EXPECT_EQ(name, "unchanged");
    EXPECT_FALSE(ReadRepresentationClass(nullptr, name));
}

// --- previews -----------------------------------------------------------------------------

TEST_F(Catalogue, PreviewTextures) {
    struct PreviewCase {
        const char* label;
        std::optional<axfstandin::Preview> preview;
        std::optional<FailingCall> failure;
        bool texture;
        QorPixelImageFormat format;
    };
    axfstandin::Preview ramp = FilledPreview(3, 2, 3, 0.0f);
    for (std::size_t i = 0; i < ramp.data.size(); ++i) ramp.data[i] = 0.05f * static_cast<float>(i);
    const PreviewCase cases[] = {
        {"three channels", ramp, std::nullopt, true, kQorPixelFormatRGBFloat},
        {"four channels", FilledPreview(2, 2, 4, 0.25f), std::nullopt, true, kQorPixelFormatRGBAFloat},
        {"one channel", FilledPreview(2, 2, 1, 0.25f), std::nullopt, false, kQorPixelFormatRGBFloat},
        {"two channels", FilledPreview(2, 2, 2, 0.25f), std::nullopt, false, kQorPixelFormatRGBFloat},
        {"none", std::nullopt, std::nullopt, false, kQorPixelFormatRGBFloat},
        {"information unreadable", FilledPreview(2, 2, 3, 0.25f), FailingCall::PreviewImageInfo, false,
         kQorPixelFormatRGBFloat},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = SvbrdfRepresentation();
        rep.preview = c.preview;
        std::unique_ptr<AxFFile> axf = WriteAndOpen(SingleRepresentationFile(rep), std::string(c.label) + ".axf");
        if (c.failure) axfstandin::FailCall(*c.failure);
        const std::shared_ptr<const VisTexture> texture =
            TextureOf(CreatePreviewTexture(ChooseRepresentation(*axf, 0).representation));
        axfstandin::ClearFailures();
        ASSERT_EQ(texture != nullptr, c.texture);
        if (!c.texture) continue;
        EXPECT_EQ(texture->GetFormat(), c.format);
        EXPECT_EQ(texture->GetWidth(), c.preview->width);
        EXPECT_EQ(texture->GetHeight(), c.preview->height);
        EXPECT_TRUE(texture->mipmaps);
        EXPECT_TRUE(texture->filtered);
        std::vector<float> values;
        for (std::size_t t = 0; t < texture->GetTexelCount(); ++t)
            for (std::int32_t ch = 0; ch < texture->GetChannelCount(); ++ch) values.push_back(texture->GetValue(t, ch));
        EXPECT_EQ(values, c.preview->data);
    }
    EXPECT_EQ(TextureOf(CreatePreviewTexture(nullptr)), nullptr);
}

TEST_F(Catalogue, PreviewThatCannotBeReadIsStillShown) {
    axfstandin::Representation rep = SvbrdfRepresentation();
    rep.preview = FilledPreview(2, 2, 3, 0.5f);
    std::unique_ptr<AxFFile> axf = WriteAndOpen(SingleRepresentationFile(rep));
    axfstandin::FailCall(FailingCall::PreviewImage);
    const std::shared_ptr<const VisTexture> texture =
        TextureOf(CreatePreviewTexture(ChooseRepresentation(*axf, 0).representation));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetValue(0, 0), 0.0f);
}

// --- the records the provider builds ------------------------------------------------------

TEST_F(Catalogue, PlaceholdersKeepTheFileOrder) {
    axfstandin::Representation withPreview = SvbrdfRepresentation();
    withPreview.preview = FilledPreview(2, 2, 3, 0.5f);
    axfstandin::File file;
    file.materials = {
        MakeMaterial("First", {withPreview}),
        MakeMaterial("", {SvbrdfRepresentation()}),
        MakeMaterial("Third", {SvbrdfRepresentation()}),
        MakeMaterial("No representation", {}),
        MakeMaterial("Only car paint", {CarPaintRepresentation()}),
    };
    const std::filesystem::path path = Write(file);
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    ASSERT_EQ(records.size(), 5u);
    struct Row {
        const char* name;
        std::int32_t index;
        std::int32_t fileType;
        bool hasPath;
        bool preview;
    };
    const Row expected[] = {
        {"First", 0, Vis::kFileTypeAxF, true, true},
        {"", -1, Vis::kFileTypeUnconvertible, false, false},
        {"Third", 2, Vis::kFileTypeAxF, true, false},
        {"", -1, Vis::kFileTypeUnconvertible, false, false},
        // Listed with its name, but nothing the fallback can convert.
        {"Only car paint", 4, Vis::kFileTypeUnconvertible, true, false},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i]->GetName(), expected[i].name);
        EXPECT_EQ(records[i]->GetIndex(), expected[i].index);
        EXPECT_EQ(records[i]->GetFileType(), expected[i].fileType);
        EXPECT_EQ(records[i]->GetFilePath().IsEmpty(), !expected[i].hasPath);
        if (expected[i].hasPath) {
            EXPECT_EQ(records[i]->GetFilePath(), ToQor(path));
        }
        EXPECT_EQ(TextureOf(records[i]->GetPreview()) != nullptr, expected[i].preview);
    }
}

TEST_F(Catalogue, DisabledCarPaintListsTheFallbackPreview) {
    axfstandin::Representation carPaint = CarPaintRepresentation();
    carPaint.preview = FilledPreview(2, 2, 3, 0.9f);
    axfstandin::Representation svbrdf = SvbrdfRepresentation();
    svbrdf.preview = FilledPreview(2, 2, 4, 0.1f);
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {carPaint, svbrdf})};
    const std::filesystem::path path = Write(file);
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        ScopedEnv env(kDisable, disabled ? std::optional<std::string>("") : std::nullopt);
        Vis::MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeAxF);
        const std::shared_ptr<const VisTexture> preview = TextureOf(records[0]->GetPreview());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->GetFormat(), disabled ? kQorPixelFormatRGBAFloat : kQorPixelFormatRGBFloat);
        // The model follows the choice: car paint, or the TalvernPBR model.
        Vis::ExtMaterialApplicationData data;
        provider.CreateMaterialFromFile(records[0], data);
        ASSERT_NE(data.material, nullptr);
        EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(),
                  disabled ? VisMaterialModelVersion::TypeDesc(4, 4240) : VisMaterialModelVersion::TypeDesc(34, 4220));
    }
}

}  // namespace
}  // namespace axffixture
