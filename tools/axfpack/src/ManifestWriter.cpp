// Writing an axfpack manifest: the container model back into a manifest, with every field
// at its default left out.
#include <axfpack/Manifest.h>

#include <charconv>
#include <cstdlib>

namespace axfpack {
namespace {

using axfstandin::Layer;
using axfstandin::Material;
using axfstandin::Property;
using axfstandin::PropertyType;
using axfstandin::Representation;
using axfstandin::Texture;
using axfstandin::TextureType;

// The double whose shortest decimal form is the float's shortest form, so 0.1f is
// written as 0.1 and reads back as the same float.
double Shortest(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

nlohmann::ordered_json NumberArray(const std::vector<float>& values) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const float v : values) out.push_back(Shortest(v));
    return out;
}

nlohmann::ordered_json DumpProfile(const axfstandin::Profile& p) {
    return {{"name", p.name}, {"version", p.version}};
}

const char* TypeName(TextureType type) {
    switch (type) {
        case TextureType::Float16: return "float16";
        case TextureType::UInt8: return "uint8";
        case TextureType::Float32: break;
    }
    return "float32";
}

nlohmann::ordered_json DumpTexture(const Texture& t, const Representation& rep) {
    nlohmann::ordered_json out;
    out["name"] = t.name;
    out["width"] = t.width;
    out["height"] = t.height;
    if (t.depth != 1) out["depth"] = t.depth;
    out["channels"] = t.channels;
    if (t.array) out["array"] = true;
    if (t.type != TextureType::Float32) out["type"] = TypeName(t.type);
    if (t.sizeMM) out["size_mm"] = {Shortest(t.sizeMM->first), Shortest(t.sizeMM->second)};
    const bool byDefault = rep.spectral && static_cast<std::size_t>(t.channels) == rep.wavelengths.size();
    if (t.spectral && *t.spectral != byDefault) out["spectral"] = *t.spectral;
    out["data"] = NumberArray(t.data);
    return out;
}

nlohmann::ordered_json DumpProperty(const Property& p) {
    nlohmann::ordered_json out;
    out["name"] = p.name;
    switch (p.type) {
        case PropertyType::Int:
            out["type"] = "int";
            if (p.ints.size() == 1) {
                out["value"] = p.ints[0];
            } else {
                out["value"] = p.ints;  // a table of the integer type
            }
            break;
        case PropertyType::IntArray:
            out["type"] = "int_array";
            out["value"] = p.ints;
            break;
        case PropertyType::Float:
            out["type"] = "float";
            out["value"] = p.floats.empty() ? 0.0 : Shortest(p.floats[0]);
            break;
        case PropertyType::FloatArray:
            out["type"] = "float_array";
            out["value"] = NumberArray(p.floats);
            break;
        case PropertyType::String:
            out["type"] = "string";
            out["value"] = p.text;
            break;
    }
    return out;
}

void DumpBody(nlohmann::ordered_json& out, const std::vector<Texture>& textures,
              const std::vector<Property>& properties, const Representation& rep) {
    if (!textures.empty()) {
        auto& list = out["textures"] = nlohmann::ordered_json::array();
        for (const Texture& t : textures) list.push_back(DumpTexture(t, rep));
    }
    if (!properties.empty()) {
        auto& list = out["properties"] = nlohmann::ordered_json::array();
        for (const Property& p : properties) list.push_back(DumpProperty(p));
    }
}

nlohmann::ordered_json DumpRepresentation(const Representation& rep) {
    nlohmann::ordered_json out;
    out["class"] = rep.className;
    out["profile"] = DumpProfile(rep.profile);
    if (!rep.compatible.empty()) {
        auto& list = out["compatible"] = nlohmann::ordered_json::array();
        for (const auto& c : rep.compatible) {
            nlohmann::ordered_json entry = {{"name", c.name}, {"version", c.version}};
            if (!c.top.empty()) entry["top"] = c.top;
            list.push_back(std::move(entry));
        }
    }
    if (rep.spectral) {
        out["spectral"] = true;
        out["wavelengths"] = NumberArray(rep.wavelengths);
    }
    out["size_mm"] = {Shortest(rep.sizeMM.first), Shortest(rep.sizeMM.second)};
    if (rep.preview) {
        out["preview"] = {{"width", rep.preview->width},
                          {"height", rep.preview->height},
                          {"channels", rep.preview->channels},
                          {"data", NumberArray(rep.preview->data)}};
    }
    DumpBody(out, rep.textures, rep.properties, rep);
    if (!rep.layers.empty()) {
        auto& list = out["layers"] = nlohmann::ordered_json::array();
        for (const Layer& layer : rep.layers) {
            nlohmann::ordered_json entry;
            entry["profile"] = DumpProfile(layer.profile);
            DumpBody(entry, layer.textures, layer.properties, rep);
            list.push_back(std::move(entry));
        }
    }
    return out;
}

}  // namespace

nlohmann::ordered_json DumpManifest(const axfstandin::File& file) {
    nlohmann::ordered_json out;
    auto& materials = out["materials"] = nlohmann::ordered_json::array();
    for (const Material& m : file.materials) {
        nlohmann::ordered_json material;
        material["name"] = m.name;
        auto& reps = material["representations"] = nlohmann::ordered_json::array();
        for (const Representation& rep : m.representations) reps.push_back(DumpRepresentation(rep));
        materials.push_back(std::move(material));
    }
    return out;
}

}  // namespace axfpack
