// The representation dispatch: its statuses, the converter each class reaches, and the
// performance material of car paint.
#include "AxFFixtures.h"
#include "MaterialFileInfo.h"
#include "axfimport/AxFImport.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"

namespace axffixture {
namespace {


Vis::MaterialFileInfoPtr Record(std::int32_t index) {
    return std::make_shared<const Vis::MaterialFileInfo>(QorUnicodeString("M"), IVisTexturePtr::kNullPtr, index,
                                                         QorUnicodeString(), Vis::kFileTypeAxF);
}

std::int32_t SetCount(const VisMaterial& material) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < ModelOf(material.GetMaterialModel()).GetParameterCount(); ++i)
        count += RecordOf(material).GetRecord(i).setCount;
    return count;
}

// A layered representation the fallback choice accepts: a clear-coat layer over an SVBRDF.
axfstandin::Representation LayeredRepresentation() {
    axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, kLayeringProfile);
    rep.compatible = {{kSvbrdfProfile, 1, "AxFSvbsdfGGXDiracSimpleNoRefract"}};
    rep.layers = {{{"AxFSvbsdfGGXDiracSimpleNoRefract", 1}, {}, {}}, {{kSvbrdfProfile, 1}, {}, {}}};
    return rep;
}

class Dispatch : public AxFImportTest {
protected:
    // Converts material `index` of the file into data (a new TalvernPBR material unless
    // data already holds one); the performance material, if any, is handed to the caller.
    QorStatus Convert(const axfstandin::File& file, std::int32_t index, Vis::ExtMaterialApplicationData& data,
                      MaterialPtr& performance) {
        std::unique_ptr<AxFFile> axf = WriteAndOpen(file, "dispatch" + std::to_string(++files_) + ".axf");
        if (data.material == nullptr) AdoptTalvernMaterial(data);
        const int decoders = axfstandin::LiveDecoderCount();
        AxFConversion converted = SetAxFMaterialParameters(*axf, Record(index), data);
        performance = std::move(converted.performance);
        // Every decoder made for the call is gone when it returns.
        EXPECT_EQ(axfstandin::LiveDecoderCount(), decoders);
        return converted.status;
    }

private:
    int files_ = 0;
};

TEST_F(Dispatch, StatusesWhenNothingCanBeConverted) {
    struct StatusCase {
        const char* label;
        axfstandin::Representation representation;
        std::int32_t index;
        std::optional<FailingCall> failure;
        QorStatus status;
    };
    const StatusCase cases[] = {
        {"no material at the index", SvbrdfRepresentation(), 1, std::nullopt, kUnexpectedFailure},
        {"no representation fits", MakeRepresentation("EnergyPreservingSVBRDF", "Other"), 0, std::nullopt,
         kUnexpectedFailure},
        {"class unreadable", SvbrdfRepresentation(), 0, FailingCall::RepresentationClass, kUnexpectedFailure},
        {"no decoder", SvbrdfRepresentation(), 0, FailingCall::Create, kGeneralFailure},
        {"class differing in case", MakeRepresentation("EnergyPreservingSvbrdf", kSvbrdfProfile), 0, std::nullopt,
         kGeneralFailure},
        {"class unlisted", MakeRepresentation("MeasuredBTF", kSvbrdfProfile), 0, std::nullopt, kGeneralFailure},
        {"class empty", MakeRepresentation("", kSvbrdfProfile), 0, std::nullopt, kGeneralFailure},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.label);
        Vis::ExtMaterialApplicationData data;
        MaterialPtr performance;
        if (c.failure) axfstandin::FailCall(*c.failure);
        EXPECT_EQ(Convert(SingleRepresentationFile(c.representation), c.index, data, performance), c.status);
        axfstandin::ClearFailures();
        EXPECT_EQ(SetCount(*data.material), 0);
        EXPECT_TRUE(data.textureSizes.empty());
        EXPECT_EQ(performance, nullptr);
    }
}

TEST_F(Dispatch, EachClassReachesItsConverter) {
    struct ClassCase {
        const char* label;
        axfstandin::Representation representation;
        const char* parameter;  // a parameter only that class's converter sets
        ValueKind kind;
    };
    const ClassCase cases[] = {
        {"SVBRDF", SvbrdfRepresentation(), "specular", ValueKind::Float},
        {"volumetric", VolumetricRepresentation(), "thinWalled", ValueKind::Int},
        {"transmissive layered", LayeredRepresentation(), "clearcoat", ValueKind::Float},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.label);
        Vis::ExtMaterialApplicationData data;
        MaterialPtr performance;
        Convert(SingleRepresentationFile(c.representation), 0, data, performance);
        EXPECT_EQ(Param(*data.material, c.parameter).kind, c.kind);
        EXPECT_EQ(performance, nullptr);
    }
}

TEST_F(Dispatch, SvbrdfConvertsAndRegistersSizes) {
    axfstandin::Representation rep = SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})});
    rep.sizeMM = {64.0f, 32.0f};
    Vis::ExtMaterialApplicationData data;
    MaterialPtr performance;
    EXPECT_EQ(Convert(SingleRepresentationFile(rep), 0, data, performance), kQorOk);
    EXPECT_EQ(Param(*data.material, "albedo").kind, ValueKind::Texture);
    ASSERT_EQ(data.textureSizes.size(), 1u);
    EXPECT_EQ(data.textureSizes.at(data.material->GetParameterIndex("albedo")), QorMathVector2Df(64.0f, 32.0f));
}

TEST_F(Dispatch, CarPaintGetsAPerformanceMaterialFromTheFallback) {
    struct PerformanceCase {
        const char* label;
        axfstandin::Representation fallback;
    };
    // A volumetric fallback is converted with the SVBRDF mapping all the same: only its
    // SVBRDF texture names are transferred.
    const PerformanceCase cases[] = {
        {"SVBRDF", SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.25f, 1.0f})})},
        {"volumetric", VolumetricRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.25f, 1.0f}),
                                                 FilledTexture("SigmaA", 1, 1, {0.5f, 0.5f, 0.5f})})},
    };
    for (const PerformanceCase& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::File file;
        file.materials = {MakeMaterial("Paint", {CarPaintRepresentation(), c.fallback})};
        Vis::ExtMaterialApplicationData data;
        AdoptCarPaintMaterial(data);
        MaterialPtr performance;
        Convert(file, 0, data, performance);
        // The car paint itself went through its converter.
        EXPECT_EQ(Param(*data.material, "clearcoat_enabled").kind, ValueKind::Int);
        ASSERT_NE(performance, nullptr);
        EXPECT_EQ(performance->GetMaterialModel()->GetTypeDesc(), VisMaterialModelVersion::TypeDesc(4, 4240));
        EXPECT_EQ(FloatParam(*performance, "roughness"), 1.0f);
        EXPECT_EQ(FloatParam(*performance, "ior"), 1.5f);
        EXPECT_EQ(TextureValues(*performance, "albedo"),
                  std::vector<float>({0.5f, 0.25f, 1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f, 1.0f}));
        EXPECT_EQ(Param(*performance, "thinWalled").kind, ValueKind::None);
        EXPECT_TRUE(RecordOf(performance).GetUnknownNames().empty());
        // Sizes are recorded for the car paint's own textures only.
        EXPECT_EQ(data.textureSizes.count(performance->GetParameterIndex("albedo")), 0u);
    }
}

// The car paint's own status reaches the caller, combined with that of its performance
// material: a single-texel coat normal is skipped by rule.
TEST_F(Dispatch, CarPaintStatusIsCombinedWithThePerformanceMaterials) {
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {CarPaintRepresentation({FilledTexture("ClearcoatNormal", 1, 1, {0, 0, 1})}),
                                             SvbrdfRepresentation()})};
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    MaterialPtr performance;
    EXPECT_EQ(Convert(file, 0, data, performance), kSkippedByRule);
    EXPECT_NE(performance, nullptr);
}

TEST_F(Dispatch, CarPaintWithoutFallbackFails) {
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    MaterialPtr performance;
    EXPECT_EQ(Convert(SingleRepresentationFile(CarPaintRepresentation()), 0, data, performance), kGeneralFailure);
    EXPECT_EQ(performance, nullptr);
    // What the car-paint converter wrote stays.
    EXPECT_EQ(Param(*data.material, "clearcoat_enabled").kind, ValueKind::Int);
}

TEST_F(Dispatch, PerformanceMaterialTheHostCannotMake) {
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {CarPaintRepresentation(), SvbrdfRepresentation()})};
    std::unique_ptr<AxFFile> axf = WriteAndOpen(file);
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    hostfaults::FailAt(hostfaults::CallKind::CreateMaterial, 1);
    const AxFConversion converted = SetAxFMaterialParameters(*axf, Record(0), data);
    hostfaults::Reset();
    EXPECT_EQ(converted.status & kGeneralFailure, kGeneralFailure);
    EXPECT_EQ(converted.performance, nullptr);
}

TEST_F(Dispatch, DisabledCarPaintConvertsThroughTheFallback) {
    ScopedEnv env("DISABLE_AXF_CARPAINT2", std::string());
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {CarPaintRepresentation(), SvbrdfRepresentation()})};
    Vis::ExtMaterialApplicationData data;
    MaterialPtr performance;
    EXPECT_EQ(Convert(file, 0, data, performance), kQorOk);
    EXPECT_EQ(performance, nullptr);
    EXPECT_EQ(FloatParam(*data.material, "specular"), 0.0f);
}

TEST_F(Dispatch, ProviderAttachesThePerformanceMaterial) {
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {CarPaintRepresentation(), SvbrdfRepresentation()})};
    const std::filesystem::path path = Write(file);
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    ASSERT_EQ(records.size(), 1u);
    Vis::ExtMaterialApplicationData data;
    provider.CreateMaterialFromFile(records[0], data);
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(), VisMaterialModelVersion::TypeDesc(34, 4220));
    const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial();
    ASSERT_NE(performance, nullptr);
    EXPECT_EQ(performance->GetMaterialModel()->GetTypeDesc(), VisMaterialModelVersion::TypeDesc(4, 4240));
    EXPECT_EQ(FloatParam(*performance, "roughness"), 1.0f);
}

TEST_F(Dispatch, HostExceptionsDuringCarPaintLeaveNothingBehind) {
    axfstandin::File file;
    file.materials = {MakeMaterial("Paint", {CarPaintRepresentation(), SvbrdfRepresentation({
        FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f}), FilledTexture("Normal", 2, 2, {0.0f, 0.0f, 1.0f})})})};
    std::unique_ptr<AxFFile> axf = WriteAndOpen(file);
    bool completed = false;
    for (std::int64_t k = 1; !completed && k < 10000; ++k) {
        SCOPED_TRACE(k);
        {
            Vis::ExtMaterialApplicationData data;
            AdoptCarPaintMaterial(data);
            const std::int64_t materials = hoststandin::LiveMaterials();
            hostfaults::Reset();
            hostfaults::ThrowAt(k, hostfaults::Throw::HostException);
            try {
                const AxFConversion converted = SetAxFMaterialParameters(*axf, Record(0), data);
                completed = true;
                ASSERT_NE(converted.performance, nullptr);
            } catch (const hostfaults::QorException&) {
                // A performance material half made is given up as the exception passes,
                // not handed out: only the car paint is left.
                EXPECT_EQ(hoststandin::LiveMaterials(), materials);
            }
            hostfaults::Reset();
        }
        ExpectBaseline(1);
    }
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace axffixture
