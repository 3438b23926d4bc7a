// Turns the stand-in host's record of a material into matimport's JSON document.
#include "report/MaterialReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <utility>
#include <vector>

#include "hoststandin/Materials.h"
#include "images/ImageFiles.h"
#include "report/JsonDocument.h"

using hoststandin::ValueKind;
using hoststandin::ValueKindName;
using nlohmann::json;

std::string StatusHex(QorStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

namespace {

struct ChannelStats {
    double minimum = 0.0, maximum = 0.0, sum = 0.0;
    std::int64_t finite = 0, nonFinite = 0;
};

// One pass over the stored floats, all channels of a texel together: each channel's sum
// still adds its values in texel order (the mean must not change with the pass), and the
// channels' sums, independent of each other, overlap. Min and max are kept in single
// precision, which orders the values as their doubles do. A value that is not finite adds
// +0.0, which leaves a sum that started at +0.0 unchanged. The texture's bytes are not
// float objects: they are read through a small buffer.
template <int C>
void AddFloats(const std::uint8_t* bytes, std::size_t texels, std::vector<ChannelStats>& stats) {
    constexpr std::size_t kChunkTexels = 1024;
    float chunk[kChunkTexels * C];
    float minimum[C], maximum[C];
    double sum[C];
    std::int64_t finite[C];
    for (int c = 0; c < C; ++c) {
        minimum[c] = std::numeric_limits<float>::infinity();
        maximum[c] = -std::numeric_limits<float>::infinity();
        sum[c] = 0.0;
        finite[c] = 0;
    }
    for (std::size_t begin = 0; begin < texels; begin += kChunkTexels) {
        const std::size_t count = std::min(kChunkTexels, texels - begin);
        std::memcpy(chunk, bytes + begin * C * sizeof(float), count * C * sizeof(float));
        for (std::size_t t = 0; t < count; ++t) {
            for (int c = 0; c < C; ++c) {
                const float v = chunk[t * C + static_cast<std::size_t>(c)];
                const bool counted = std::isfinite(v);
                minimum[c] = counted ? std::min(minimum[c], v) : minimum[c];
                maximum[c] = counted ? std::max(maximum[c], v) : maximum[c];
                sum[c] += counted ? static_cast<double>(v) : 0.0;
                finite[c] += counted ? 1 : 0;
            }
        }
    }
    for (int c = 0; c < C; ++c) {
        stats[c] = {minimum[c], maximum[c], sum[c], finite[c], static_cast<std::int64_t>(texels) - finite[c]};
    }
}

// Bytes are counted, not summed one by one: a histogram per channel gives all three.
template <int C>
void AddBytes(const std::uint8_t* values, std::size_t texels, std::vector<ChannelStats>& stats) {
    std::vector<std::int64_t> histogram(static_cast<std::size_t>(C) * 256, 0);
    for (std::size_t t = 0; t < texels; ++t) {
        for (int c = 0; c < C; ++c) {
            ++histogram[static_cast<std::size_t>(c) * 256 + values[t * C + static_cast<std::size_t>(c)]];
        }
    }
    for (int c = 0; c < C; ++c) {
        ChannelStats& s = stats[c];
        s = {};
        bool first = true;
        for (int b = 0; b < 256; ++b) {
            const std::int64_t n = histogram[static_cast<std::size_t>(c) * 256 + static_cast<std::size_t>(b)];
            if (n == 0) continue;
            // The texture's own unit, as VisTexture::GetValue gives it.
            const double v = static_cast<float>(b) / 255.0f;
            if (first) s.minimum = v, first = false;
            s.maximum = v;
            s.sum += v * static_cast<double>(n);
            s.finite += n;
        }
    }
}

// The pass for the texture's channel count, read from its stored bytes.
template <int C>
void AddStats(const VisTexture& texture, std::vector<ChannelStats>& stats) {
    if (texture.IsFloating()) {
        AddFloats<C>(texture.GetBytes().data(), texture.GetTexelCount(), stats);
    } else {
        AddBytes<C>(texture.GetBytes().data(), texture.GetTexelCount(), stats);
    }
}

// A value of a statistic; JSON has no NaN or infinity, so a value that is not finite is
// null.
json Number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

std::string PixelFormatName(std::int32_t format) {
    switch (format) {
        case kQorPixelFormatGray8: return "gray8";
        case kQorPixelFormatRGB8: return "rgb8";
        case kQorPixelFormatRGBFloat: return "rgb_float";
        case kQorPixelFormatRGBAFloat: return "rgba_float";
        case kQorPixelFormatGrayFloat: return "gray_float";
        default: return "unknown";
    }
}

std::string FileTypeName(std::int32_t fileType) {
    switch (fileType) {
        case 0: return "none";
        case 1: return "axf";
        case 2: return "mdl";
        default: return "unknown";
    }
}

json DescribeRecord(const Vis::IMaterialFileInfo& record) {
    json out;
    out["index"] = record.GetIndex();
    SetPath(out, "name", record.GetName().CastToCharPtr());
    out["file_type"] = record.GetFileType();
    out["file_type_name"] = FileTypeName(record.GetFileType());
    SetPath(out, "file_path", record.GetFilePath().CastToCharPtr());
    const std::shared_ptr<const VisTexture> preview = hoststandin::TextureOf(record.GetPreview());
    if (preview == nullptr) {
        out["preview"] = nullptr;
    } else {
        out["preview"] = {{"width", preview->GetWidth()},
                          {"height", preview->GetHeight()},
                          {"format", static_cast<int>(preview->GetFormat())},
                          {"format_name", PixelFormatName(preview->GetFormat())}};
    }
    return out;
}

json DescribeFinding(const Vis::ConversionFinding& finding) {
    return {{"severity", Vis::FindingSeverityName(finding.severity)},
            {"code", finding.code},
            {"record", finding.recordIndex},
            {"material", finding.material},
            {"subject", finding.subject},
            {"message", finding.message},
            {"count", finding.count}};
}

json DescribeReport(const Vis::ConversionReport& report) {
    json out = json::array();
    for (const Vis::ConversionFinding& finding : report.findings) out.push_back(DescribeFinding(finding));
    return out;
}

json DescribeTexture(const VisTexture& texture) {
    const int channels = texture.GetChannelCount();
    const std::size_t texels = texture.GetTexelCount();
    std::vector<ChannelStats> stats(static_cast<std::size_t>(channels));
    switch (channels) {
        case 1: AddStats<1>(texture, stats); break;
        case 2: AddStats<2>(texture, stats); break;
        case 3: AddStats<3>(texture, stats); break;
        case 4: AddStats<4>(texture, stats); break;
        default: break;  // the host's formats hold 1 to 4
    }
    json minimum = json::array(), maximum = json::array(), mean = json::array(), first = json::array(),
         nonFinite = json::array();
    for (int c = 0; c < channels; ++c) {
        const ChannelStats& s = stats[c];
        const bool any = s.finite > 0;
        minimum.push_back(any ? Number(s.minimum) : json(nullptr));
        maximum.push_back(any ? Number(s.maximum) : json(nullptr));
        mean.push_back(any ? Number(s.sum / static_cast<double>(s.finite)) : json(nullptr));
        first.push_back(texels > 0 ? Number(texture.GetValue(0, c)) : json(nullptr));
        nonFinite.push_back(s.nonFinite);
    }
    return {{"width", texture.GetWidth()},   {"height", texture.GetHeight()},
            {"layers", texture.GetLayerCount()}, {"channels", channels},
            {"format", static_cast<int>(texture.GetFormat())}, {"format_name", PixelFormatName(texture.GetFormat())},
            {"min", minimum}, {"max", maximum}, {"mean", mean}, {"first", first}, {"non_finite", nonFinite}};
}

// The smallest texture given a thread of its own (a 1024² three-channel float texture
// is 12 MiB).
constexpr std::size_t kTextureTaskBytes = std::size_t{4} << 20;

json DescribeMaterial(const VisMaterial* material) {
    if (material == nullptr) return nullptr;
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const hoststandin::Model& model = recorded.GetModel();
    json out;
    out["model"] = {{"type", model.GetTypeDesc().type},
                    {"type_name", model.GetName()},
                    {"release", model.GetTypeDesc().release}};
    json parameters = json::object();
    json samplers = json::object();
    // Each large texture is described by a task of its own: the passes over the textures'
    // bytes run side by side. A small one is described in this thread when its value is
    // asked for: its thread would cost more than its pass, and in a batch of many small
    // files the workers' threads compete for the cores the workers share.
    std::vector<std::pair<std::string, std::future<json>>> textures;
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const hoststandin::ParameterRecord& record = recorded.GetRecord(i);
        const std::string& name = model.GetParameterName(i);
        if (record.hasSampler) {
            const VisMaterialTextureSampler& s = record.sampler;
            samplers[name] = {s.addressU, s.addressV, s.minFilter, s.magFilter, s.mipFilter};
        }
        if (record.kind == ValueKind::None) continue;
        json value;
        switch (record.kind) {
            case ValueKind::Float:
                value = record.floats[0];
                break;
            case ValueKind::Int:
                value = record.ints[0];
                break;
            case ValueKind::Float3:
            case ValueKind::Float4:
            case ValueKind::Floats:
                value = record.floats;
                break;
            case ValueKind::Ints:
                value = record.ints;
                break;
            case ValueKind::Texture: {
                const bool ownTask = record.texture->GetBytes().size() >= kTextureTaskBytes;
                textures.emplace_back(name,
                                      std::async(ownTask ? std::launch::async : std::launch::deferred,
                                                 [texture = record.texture] { return DescribeTexture(*texture); }));
                continue;
            }
            case ValueKind::None:
                break;
        }
        parameters[name] = {{"kind", ValueKindName(record.kind)}, {"value", value}};
    }
    out["samplers"] = samplers;
    out["performance_material"] = DescribeMaterial(recorded.GetPerformanceMaterial());
    for (auto& [name, value] : textures) {
        parameters[name] = {{"kind", ValueKindName(ValueKind::Texture)}, {"value", value.get()}};
    }
    out["parameters"] = parameters;
    return out;
}

void AddTextureFiles(json& description, const MaterialTextureFiles& files) {
    if (description.is_null()) return;
    for (const auto& [name, names] : files.parameters) description["parameters"][name]["value"]["files"] = names;
    if (files.performance != nullptr) AddTextureFiles(description["performance_material"], *files.performance);
}
