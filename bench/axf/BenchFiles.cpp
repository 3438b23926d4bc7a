// The stand-in AxF files of the AxF benchmarks, and what the benchmarks need around them.
#include "BenchFiles.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "axf/standin/AxFStandIn.h"
#include "hoststandin/Materials.h"

namespace axfbench {

namespace {

constexpr const char* kSvbrdfClass = "EnergyPreservingSVBRDF";
constexpr const char* kCarPaintClass = "CarPaint2";

// A cheap, reproducible stream of values in [low, high): texture content that is not
// constant, so no conversion meets only one kind of value.
class Values {
public:
    explicit Values(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    float Next(float low, float high) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        const float unit = static_cast<float>(state_ >> 40) * (1.0f / 16777216.0f);
        return low + unit * (high - low);
    }

private:
    std::uint64_t state_;
};

axfstandin::Texture MakeTexture(const char* name, std::int32_t side, std::int32_t channels,
                                std::int32_t depth, float low, float high, std::uint64_t seed) {
    axfstandin::Texture t;
    t.name = name;
    t.width = side;
    t.height = side;
    t.depth = depth;
    t.channels = channels;
    t.array = depth > 1;
    Values values(seed);
    t.data.resize(DecodedBytes(side, side, channels, depth) / sizeof(float));
    for (float& v : t.data) v = values.Next(low, high);
    return t;
}

axfstandin::Representation MakeRepresentation(const char* className, const char* profile) {
    axfstandin::Representation rep;
    rep.className = className;
    rep.profile = {profile, 1};
    rep.sizeMM = {100.0f, 100.0f};
    return rep;
}

void Write(const std::filesystem::path& path, const axfstandin::File& file) {
    if (!axfstandin::WriteFile(path.string(), file))
        throw std::runtime_error("cannot write " + path.string());
}


void CollectTextures(const VisMaterial& material, std::set<const VisTexture*>& textures) {
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const std::int32_t count = recorded.GetModel().GetParameterCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const hoststandin::ParameterRecord& record = recorded.GetRecord(i);
        if (record.kind == hoststandin::ValueKind::Texture && record.texture) textures.insert(record.texture.get());
    }
    if (recorded.GetPerformanceMaterial() != nullptr) CollectTextures(*recorded.GetPerformanceMaterial(), textures);
}

}  // namespace

std::size_t DecodedBytes(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t depth) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels) * static_cast<std::size_t>(depth) * sizeof(float);
}

std::size_t SvbrdfDecodedBytes(std::int32_t side) {
    std::size_t bytes = 0;
    for (const SvbrdfTexture& t : kSvbrdfTextures) bytes += DecodedBytes(side, side, t.channels);
    return bytes;
}

std::size_t SvbrdfLargestTextureBytes(std::int32_t side) {
    std::size_t largest = 0;
    for (const SvbrdfTexture& t : kSvbrdfTextures) largest = std::max(largest, DecodedBytes(side, side, t.channels));
    return largest;
}

void WriteSvbrdfFile(const std::filesystem::path& path, std::int32_t side) {
    axfstandin::Representation rep = MakeRepresentation(kSvbrdfClass, kSvbrdfProfile);
    // Colours a little outside [0, 1] so the clamp has work; lobe values positive, as
    // measured lobes are; normals in [-1, 1].
    rep.textures.push_back(MakeTexture("DiffuseColor", side, 3, 1, -0.05f, 1.1f, 1));
    rep.textures.push_back(MakeTexture("SpecularLobe", side, 2, 1, 0.001f, 1.0f, 2));
    rep.textures.push_back(MakeTexture("Normal", side, 3, 1, -1.0f, 1.0f, 3));
    rep.textures.push_back(MakeTexture("SpecularColor", side, 3, 1, 0.0f, 1.05f, 4));
    axfstandin::File file;
    file.materials.push_back({"Svbrdf", {std::move(rep)}});
    Write(path, file);
}

void WriteFlakeFile(const std::filesystem::path& path, std::int32_t side, std::int32_t slices) {
    axfstandin::Representation rep = MakeRepresentation(kCarPaintClass, kCarPaintProfile);
    rep.textures.push_back(MakeTexture("BTFFlakes", side, 3, slices, 0.0f, 4.0f, 5));
    axfstandin::File file;
    file.materials.push_back({"CarPaint", {std::move(rep)}});
    Write(path, file);
}

void WriteListingFile(const std::filesystem::path& path, std::int32_t materials, std::int32_t previewSide) {
    axfstandin::File file;
    file.materials.reserve(static_cast<std::size_t>(materials));
    for (std::int32_t m = 0; m < materials; ++m) {
        axfstandin::Representation rep = MakeRepresentation(kSvbrdfClass, kSvbrdfProfile);
        rep.textures.push_back(MakeTexture("DiffuseColor", 8, 3, 1, 0.0f, 1.0f, 100 + static_cast<std::uint64_t>(m)));
        axfstandin::Preview preview;
        preview.width = previewSide;
        preview.height = previewSide;
        preview.channels = 3;
        preview.data.assign(DecodedBytes(previewSide, previewSide, 3) / sizeof(float),
                            static_cast<float>(m % 256) / 255.0f);
        rep.preview = std::move(preview);
        file.materials.push_back({"Material " + std::to_string(m), {std::move(rep)}});
    }
    Write(path, file);
}

TempFolder::TempFolder(const std::string& prefix) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}


OpenRepresentation Open(const std::filesystem::path& path, const char* profile) {
    OpenRepresentation open;
    open.file = std::make_unique<AxFFile>(QorUnicodeString(path.string().c_str()), true);
    if (open.file->GetFileHandle() == nullptr) return open;
    const axfdec::VersionedCompatibilityProfile wanted[] = {{profile, 1}};
    int version = 0;
    axfdec::AxFRepresentationHandle* rep = axfdec::axfGetBestCompatibleRepresentation(
        axfdec::axfGetMaterial(open.file->GetFileHandle(), 0), wanted, 1, nullptr, 0, &version);
    if (rep == nullptr) return open;
    open.decoder.representation = rep;
    open.decoder.decoder.reset(axfdec::TextureDecoder::create(rep, "sRGB,E", 1, version, nullptr, nullptr));
    return open;
}

std::size_t HostTextureBytes(const VisMaterial& material) {
    std::set<const VisTexture*> textures;
    CollectTextures(material, textures);
    std::size_t bytes = 0;
    for (const VisTexture* t : textures) bytes += t->GetBytes().size();
    return bytes;
}

}  // namespace axfbench
