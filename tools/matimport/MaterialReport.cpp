// Turns the stand-in host's record of a material into matimport's JSON document.
#include "MaterialReport.h"

#include <cstdio>
#include <vector>

#include "ImageFiles.h"
#include "hoststandin/Materials.h"

using hoststandin::ValueKind;
using hoststandin::ValueKindName;
using nlohmann::json;

std::string StatusHex(QorStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

json DescribeRecord(const Vis::IMaterialFileInfo& record) {
    json out;
    out["index"] = record.GetIndex();
    out["name"] = record.GetName().CastToCharPtr();
    out["file_type"] = record.GetFileType();
    out["file_path"] = record.GetFilePath().CastToCharPtr();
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

json DescribeTexture(const VisTexture& texture) {
    const std::int32_t channels = texture.GetChannelCount();
    const std::size_t texels = texture.GetTexelCount();
    std::vector<double> minimum(channels, 0.0), maximum(channels, 0.0), sum(channels, 0.0);
    std::vector<float> first(channels, 0.0f);
    for (std::size_t t = 0; t < texels; ++t) {
        for (std::int32_t c = 0; c < channels; ++c) {
            double v = texture.GetValue(t, c);
            if (t == 0) {
                minimum[c] = maximum[c] = v;
                first[c] = static_cast<float>(v);
            } else {
                if (v < minimum[c]) minimum[c] = v;
                if (v > maximum[c]) maximum[c] = v;
            }
            sum[c] += v;
        }
    }
    json mean = json::array();
    for (std::int32_t c = 0; c < channels; ++c) mean.push_back(texels ? sum[c] / static_cast<double>(texels) : 0.0);
    return {{"width", texture.GetWidth()},   {"height", texture.GetHeight()},
            {"layers", texture.GetLayerCount()}, {"channels", channels},
            {"format", static_cast<int>(texture.GetFormat())},
            {"min", minimum}, {"max", maximum}, {"mean", mean}, {"first", first}};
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
