// The stand-in AxF files of the AxF benchmarks, and what the benchmarks need around them.
#include "BenchFiles.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "AxFModelBuilders.h"
#include "axf/standin/AxFStandIn.h"
#include "hoststandin/Materials.h"

namespace axfbench {

namespace {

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

// A side x side texture of `depth` slices (a slice array when more than one) holding values
// of the stream in [low, high).
axfstandin::Texture NoiseTexture(const char* name, std::int32_t side, std::int32_t channels,
                                 std::int32_t depth, float low, float high, std::uint64_t seed) {
    Values values(seed);
    std::vector<float> data(DecodedBytes(side, side, channels, depth) / sizeof(float));
    for (float& v : data) v = values.Next(low, high);
    axfstandin::Texture t = axfmodel::DataTexture(name, side, side, channels, std::move(data), depth);
    t.array = depth > 1;
    return t;
}

// A representation of 100 x 100 mm.
axfstandin::Representation SquareRepresentation(const char* className, const char* profile) {
    axfstandin::Representation rep = axfmodel::MakeRepresentation(className, profile);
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
    axfstandin::Representation rep = SquareRepresentation(axfmodel::kSvbrdfClass, kSvbrdfProfile);
    // Colours a little outside [0, 1] so the clamp has work; lobe values positive, as
    // measured lobes are; normals in [-1, 1].
    rep.textures.push_back(NoiseTexture("DiffuseColor", side, 3, 1, -0.05f, 1.1f, 1));
    rep.textures.push_back(NoiseTexture("SpecularLobe", side, 2, 1, 0.001f, 1.0f, 2));
    rep.textures.push_back(NoiseTexture("Normal", side, 3, 1, -1.0f, 1.0f, 3));
    rep.textures.push_back(NoiseTexture("SpecularColor", side, 3, 1, 0.0f, 1.05f, 4));
    axfstandin::File file;
    file.materials.push_back({"Svbrdf", {std::move(rep)}});
    Write(path, file);
}

void WriteFlakeFile(const std::filesystem::path& path, std::int32_t side, std::int32_t slices) {
    axfstandin::Representation rep = SquareRepresentation(axfmodel::kCarPaintClass, kCarPaintProfile);
    rep.textures.push_back(NoiseTexture("BTFFlakes", side, 3, slices, 0.0f, 4.0f, 5));
    axfstandin::File file;
    file.materials.push_back({"CarPaint", {std::move(rep)}});
    Write(path, file);
}

void WriteListingFile(const std::filesystem::path& path, std::int32_t materials, std::int32_t previewSide) {
    axfstandin::File file;
    file.materials.reserve(static_cast<std::size_t>(materials));
    for (std::int32_t m = 0; m < materials; ++m) {
        axfstandin::Representation rep = SquareRepresentation(axfmodel::kSvbrdfClass, kSvbrdfProfile);
        rep.textures.push_back(NoiseTexture("DiffuseColor", 8, 3, 1, 0.0f, 1.0f, 100 + static_cast<std::uint64_t>(m)));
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
