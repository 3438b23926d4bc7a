// Turns the stand-in host's record of a material into matimport's JSON document.
#include "MaterialReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "ImageFiles.h"
#include "hoststandin/Materials.h"
#include "platform/QorUnicodeString.h"

using hoststandin::ValueKind;
using hoststandin::ValueKindName;
using nlohmann::json;

std::string StatusHex(QorStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

namespace {

// Whether bytes are well-formed UTF-8: the host's own string decodes them, and holds every
// byte it cannot decode as a lone surrogate U+DC80 to U+DCFF (its way of keeping a file
// name that is not UTF-8), which well-formed UTF-8 never decodes to.
bool IsUtf8(const std::string& bytes) {
    const QorUnicodeString text(bytes.c_str());
    std::vector<wchar_t> wide(static_cast<std::size_t>(text.GetLengthInChar()) + 1);
    text.ConvertToWChar(wide.data());
    return std::none_of(wide.begin(), wide.end() - 1, [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out.push_back(kDigits[u >> 4]);
        out.push_back(kDigits[u & 0xF]);
    }
    return out;
}

struct ChannelStats {
    double minimum = 0.0, maximum = 0.0, sum = 0.0;
    std::int64_t finite = 0, nonFinite = 0;
};

// Float texels are read through a small buffer: the texture's bytes are not float objects,
// and a copy of the whole texture would double the memory of a large bake.
void AddFloats(const std::uint8_t* bytes, std::size_t texels, int channels, std::vector<ChannelStats>& stats) {
    constexpr std::size_t kChunkTexels = 1024;
    const auto stride = static_cast<std::size_t>(channels);
    std::vector<float> chunk(kChunkTexels * stride);
    std::vector<double> minimum(stride, std::numeric_limits<double>::infinity());
    std::vector<double> maximum(stride, -std::numeric_limits<double>::infinity());
    std::vector<double> sum(stride, 0.0);
    std::vector<std::int64_t> finite(stride, 0);
    for (std::size_t begin = 0; begin < texels; begin += kChunkTexels) {
        const std::size_t count = std::min(kChunkTexels, texels - begin);
        std::memcpy(chunk.data(), bytes + begin * stride * sizeof(float), count * stride * sizeof(float));
        for (int c = 0; c < channels; ++c) {
            for (std::size_t t = 0; t < count; ++t) {
                const float v = chunk[t * stride + static_cast<std::size_t>(c)];
                if (!std::isfinite(v)) continue;
                minimum[c] = std::min(minimum[c], static_cast<double>(v));
                maximum[c] = std::max(maximum[c], static_cast<double>(v));
                sum[c] += v;
                ++finite[c];
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        stats[c] = {minimum[c], maximum[c], sum[c], finite[c], static_cast<std::int64_t>(texels) - finite[c]};
    }
}

// Bytes are counted, not summed one by one: a histogram per channel gives all three.
void AddBytes(const std::uint8_t* values, std::size_t texels, int channels, std::vector<ChannelStats>& stats) {
    std::vector<std::int64_t> histogram(static_cast<std::size_t>(channels) * 256, 0);
    for (std::size_t t = 0; t < texels; ++t) {
        for (int c = 0; c < channels; ++c) {
            ++histogram[static_cast<std::size_t>(c) * 256 + values[t * static_cast<std::size_t>(channels) + c]];
        }
    }
    for (int c = 0; c < channels; ++c) {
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

// A value of a statistic; JSON has no NaN or infinity, so a value that is not finite is
// null.
json Number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

void SetPath(json& object, const std::string& key, const std::string& bytes) {
    object[key] = bytes;
    if (!IsUtf8(bytes)) object[key + "_bytes"] = Hex(bytes);
}

std::string DumpDocument(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

json DescribeRecord(const Vis::IMaterialFileInfo& record) {
    json out;
    out["index"] = record.GetIndex();
    out["name"] = record.GetName().CastToCharPtr();
    out["file_type"] = record.GetFileType();
    SetPath(out, "file_path", record.GetFilePath().CastToCharPtr());
    const std::shared_ptr<const VisTexture> preview = hoststandin::TextureOf(record.GetPreview());
    if (preview == nullptr) {
        out["preview"] = nullptr;
    } else {
        out["preview"] = {{"width", preview->GetWidth()},
                          {"height", preview->GetHeight()},
                          {"format", static_cast<int>(preview->GetFormat())}};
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
    if (texture.IsFloating()) {
        AddFloats(texture.GetBytes().data(), texels, channels, stats);
    } else {
        AddBytes(texture.GetBytes().data(), texels, channels, stats);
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
            {"format", static_cast<int>(texture.GetFormat())},
            {"min", minimum}, {"max", maximum}, {"mean", mean}, {"first", first}, {"non_finite", nonFinite}};
}

json DescribeMaterial(const VisMaterial* material, const TextureSink* sink) {
    if (material == nullptr) return nullptr;
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const hoststandin::Model& model = recorded.GetModel();
    json out;
    out["model"] = {{"type", model.GetTypeDesc().type}, {"release", model.GetTypeDesc().release}};
    json parameters = json::object();
    json samplers = json::object();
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
            case ValueKind::Texture:
                value = DescribeTexture(*record.texture);
                if (sink != nullptr) {
                    value["files"] = WriteTextureFiles(*record.texture, sink->folder, sink->prefix + name);
                }
                break;
            case ValueKind::None:
                break;
        }
        parameters[name] = {{"kind", ValueKindName(record.kind)}, {"value", value}};
    }
    out["parameters"] = parameters;
    out["samplers"] = samplers;
    TextureSink performanceSink;
    if (sink != nullptr) performanceSink = {sink->folder, sink->prefix + "performance_"};
    out["performance_material"] =
        DescribeMaterial(recorded.GetPerformanceMaterial(), sink != nullptr ? &performanceSink : nullptr);
    return out;
}
