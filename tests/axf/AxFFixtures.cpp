// Shared helpers of the AxF import tests.
#include "AxFFixtures.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "hoststandin/PixelImages.h"

namespace axffixture {

namespace {

using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::ValueKind;


}  // namespace

axfstandin::Texture DataTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, std::vector<float> data, std::int32_t depth) {
    axfstandin::Texture t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.depth = depth;
    t.channels = channels;
    t.data = std::move(data);
    return t;
}

axfstandin::Texture FilledTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                  std::vector<float> texel, std::int32_t depth) {
    const auto channels = static_cast<std::int32_t>(texel.size());
    std::vector<float> data;
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               static_cast<std::size_t>(depth);
    data.reserve(texels * texel.size());
    for (std::size_t i = 0; i < texels; ++i) data.insert(data.end(), texel.begin(), texel.end());
    return DataTexture(name, width, height, channels, std::move(data), depth);
}

axfstandin::Texture RampTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, float step, std::int32_t depth) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(depth) * static_cast<std::size_t>(channels);
    std::vector<float> data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<float>(i) * step;
    return DataTexture(name, width, height, channels, std::move(data), depth);
}

axfstandin::Representation MakeRepresentation(const std::string& className,
                                              const std::string& profile,
                                              std::vector<axfstandin::Texture> textures) {
    axfstandin::Representation rep;
    rep.className = className;
    rep.profile = {profile, 1};
    rep.sizeMM = {100.0f, 50.0f};
    rep.textures = std::move(textures);
    return rep;
}

axfstandin::Representation SvbrdfRepresentation(std::vector<axfstandin::Texture> textures) {
    return MakeRepresentation(kSvbrdfClass, kSvbrdfProfile, std::move(textures));
}

axfstandin::Representation CarPaintRepresentation(std::vector<axfstandin::Texture> textures) {
    axfstandin::Representation rep = MakeRepresentation(kCarPaintClass, kCarPaintProfile, std::move(textures));
    rep.compatible = {{kCarPaintProfile, 1, "CCRefract"}};
    return rep;
}

axfstandin::Representation VolumetricRepresentation(std::vector<axfstandin::Texture> textures) {
    return MakeRepresentation(kVolumetricClass, kVolumetricProfile, std::move(textures));
}

axfstandin::Preview FilledPreview(std::int32_t width, std::int32_t height, std::int32_t channels,
                                  float value) {
    axfstandin::Preview p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.data.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                      static_cast<std::size_t>(channels),
                  value);
    return p;
}

axfstandin::Property IntProperty(const std::string& name, std::int32_t value) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::Int;
    p.ints = {value};
    return p;
}

axfstandin::Property IntArrayProperty(const std::string& name, std::vector<std::int32_t> values) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::IntArray;
    p.ints = std::move(values);
    return p;
}

axfstandin::Property FloatProperty(const std::string& name, float value) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::Float;
    p.floats = {value};
    return p;
}

axfstandin::Property FloatArrayProperty(const std::string& name, std::vector<float> values) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::FloatArray;
    p.floats = std::move(values);
    return p;
}

axfstandin::Material MakeMaterial(const std::string& name,
                                  std::vector<axfstandin::Representation> representations) {
    axfstandin::Material m;
    m.name = name;
    m.representations = std::move(representations);
    return m;
}

axfstandin::File SingleRepresentationFile(axfstandin::Representation representation,
                                          const std::string& materialName) {
    axfstandin::File file;
    file.materials.push_back(MakeMaterial(materialName, {std::move(representation)}));
    return file;
}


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

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void AxFImportTest::SetUp() {
    dir_.emplace("axf_import");
    axfstandin::ClearFailures();
    hostfaults::Reset();
    images_ = hoststandin::LivePixelImages();
    textures_ = hoststandin::LiveTextures();
    materials_ = hoststandin::LiveMaterials();
    decoders_ = axfstandin::LiveDecoderCount();
    files_ = axfstandin::LiveFileCount();
}

void AxFImportTest::TearDown() {
    // Failures armed by a test end with it.
    axfstandin::ClearFailures();
    hostfaults::Reset();
    dir_.reset();
    ExpectBaseline();
}

void AxFImportTest::ExpectBaseline(int filesHeld) const {
    EXPECT_EQ(axfstandin::LiveDecoderCount(), decoders_) << "decoders left alive";
    EXPECT_EQ(axfstandin::LiveFileCount(), files_ + filesHeld) << "AxF files left open";
    EXPECT_EQ(hoststandin::LivePixelImages(), images_) << "pixel images left alive";
    EXPECT_EQ(hoststandin::LiveTextures(), textures_) << "textures left alive";
    EXPECT_EQ(hoststandin::LiveMaterials(), materials_) << "materials left alive";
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
