// The fixture of the AxF import tests.
#include "AxFFixtures.h"

#include <limits>

#include "LeakCheck.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"

namespace axffixture {

namespace {


}  // namespace

ScopedFailures::ScopedFailures(std::optional<FailingCall> call,
                               const std::vector<std::string>& names) {
    if (!call) return;
    for (const std::string& name : names) axfstandin::FailCall(*call, name);
}

ScopedFailures::~ScopedFailures() { axfstandin::ClearFailures(); }

void AdoptTalvernMaterial(Vis::ExtMaterialApplicationData& data) {
    data.AdoptMaterial(NewTalvernMaterial().release());
}

void AdoptCarPaintMaterial(Vis::ExtMaterialApplicationData& data) {
    data.AdoptMaterial(NewCarPaintMaterial().release());
}

axfdec::AxFRepresentationHandle* FindRepresentation(const IAxFFile& file, std::int32_t material,
                                                    const char* profile) {
    const axfdec::VersionedCompatibilityProfile wanted[] = {{profile, 1}};
    // Every top profile the module accepts, so that only the profile name decides.
    static const axfdec::VersionedCompatibilityProfile kTops[] = {
        {"CCRefract", 1}, {"CCNoRefract", 1}, {"CCSimpleNoRefract", 1},
        {"AxFSvbsdfGGXDiracSimpleNoRefract", 1}, {"AxFSvbsdfGGX", 1}};
    int version = 0;
    return axfdec::axfGetBestCompatibleRepresentation(axfdec::axfGetMaterial(file.GetFileHandle(), material),
                                                      wanted, 1, kTops, 5, &version);
}

AxFRepresentationDecoder MakeDecoder(axfdec::AxFRepresentationHandle* representation,
                                     std::int32_t version) {
    AxFRepresentationDecoder pair;
    pair.representation = representation;
    pair.decoder.reset(axfdec::TextureDecoder::create(representation, "sRGB,E", 1, version, nullptr, nullptr));
    return pair;
}

const ParameterRecord& Param(const VisMaterial& material, const std::string& name) {
    static const ParameterRecord kNone;
    const ParameterRecord* record = RecordOf(material).FindRecord(name);
    EXPECT_NE(record, nullptr) << "the material's model has no parameter \"" << name << "\"";
    return record != nullptr ? *record : kNone;
}

float FloatParam(const VisMaterial& material, const std::string& name) {
    const ParameterRecord& r = Param(material, name);
    if (r.kind != ValueKind::Float || r.floats.size() != 1) return std::numeric_limits<float>::quiet_NaN();
    return r.floats[0];
}

std::vector<float> FloatsParam(const VisMaterial& material, const std::string& name) {
    return Param(material, name).floats;
}

std::vector<float> TextureValues(const VisMaterial& material, const std::string& name) {
    const ParameterRecord& r = Param(material, name);
    std::vector<float> values;
    if (r.kind != ValueKind::Texture || r.texture == nullptr) return values;
    const VisTexture& t = *r.texture;
    const auto channels = static_cast<std::size_t>(t.GetChannelCount());
    values.reserve(t.GetTexelCount() * channels);
    for (std::size_t i = 0; i < t.GetTexelCount(); ++i)
        for (std::size_t c = 0; c < channels; ++c) values.push_back(t.GetValue(i, static_cast<std::int32_t>(c)));
    return values;
}

void AxFImportTest::SetUp() {
    dir_.emplace("axf_import");
    axfstandin::ClearFailures();
    hostfaults::Reset();
    baseline_ = testsupport::LiveCountsNow();
}

void AxFImportTest::TearDown() {
    // Failures armed by a test end with it.
    axfstandin::ClearFailures();
    hostfaults::Reset();
    dir_.reset();
    ExpectBaseline();
}

void AxFImportTest::ExpectBaseline(int filesHeld) const {
    testsupport::LiveCounts expected = baseline_;
    expected.axfFiles += filesHeld;
    testsupport::ExpectNoLeaks(expected, testsupport::LiveCountsNow());
}

std::filesystem::path AxFImportTest::Write(const axfstandin::File& file, const std::string& name) {
    const std::filesystem::path path = TempPath(name);
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(axfstandin::WriteFile(path.string(), file)) << path;
    return path;
}

std::unique_ptr<AxFFile> AxFImportTest::WriteAndOpen(const axfstandin::File& file,
                                                     const std::string& name) {
    auto opened = std::make_unique<AxFFile>(ToQor(Write(file, name)), true);
    EXPECT_NE(opened->GetFileHandle(), nullptr) << "the stand-in refused the file";
    return opened;
}

OpenRepresentation AxFImportTest::OpenSingle(axfstandin::Representation representation,
                                             const char* profile) {
    OpenRepresentation open;
    open.file = WriteAndOpen(SingleRepresentationFile(std::move(representation)),
                             "single" + std::to_string(++written_) + ".axf");
    axfdec::AxFRepresentationHandle* rep = FindRepresentation(*open.file, 0, profile);
    EXPECT_NE(rep, nullptr) << "no representation lists " << profile;
    open.pair = MakeDecoder(rep);
    EXPECT_TRUE(open.pair.decoder) << "no decoder";
    return open;
}

OpenRepresentation AxFImportTest::OpenTexture(axfstandin::Texture texture) {
    return OpenSingle(SvbrdfRepresentation({std::move(texture)}));
}

QorUnicodeString ToQor(const std::filesystem::path& path) { return QorUnicodeString(path.string().c_str()); }

}  // namespace axffixture
