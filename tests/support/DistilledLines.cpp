// Reading the distilled lines, and converting and comparing a module against them.
#include "DistilledLines.h"

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "TestPaths.h"
#include "hoststandin/Materials.h"
#include "hoststandin/Textures.h"
#include "matimport/MaterialProvider.h"

namespace distilledlines {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path DataDir() { return testpaths::SourceDir() / "tests/data/mdl"; }

std::vector<json> ReadLines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file);
    std::string text;
    // A raw bake may be NaN, which the lines spell as a bare NaN; JSON has no such literal.
    const std::regex nan("([\\[,:])NaN(?=[,\\]}])");
    while (std::getline(in, text)) {
        if (!text.empty()) lines.push_back(json::parse(std::regex_replace(text, nan, "$1null")));
    }
    return lines;
}

fs::path LinesFile(const std::string& module) {
    const fs::path shared = DataDir() / "distilled" / (module + ".jsonl");
    return fs::exists(shared) ? shared : DataDir() / "distilled" / "realistic" / (module + ".jsonl");
}

std::vector<json> LinesOf(const std::string& module) { return ReadLines(LinesFile(module)); }

std::map<std::string, fs::path> ModuleFiles() {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(DataDir())) {
        if (entry.path().extension() != ".mdl") continue;
        const std::string stem = entry.path().stem().string();
        if (fs::exists(LinesFile(stem))) files[stem] = entry.path();
    }
    return files;
}

std::string MaterialNameOf(const std::string& databaseName) {
    const std::string name = databaseName.substr(0, databaseName.find('('));
    const std::string::size_type last = name.rfind("::");
    return last == std::string::npos ? name : name.substr(last + 2);
}

std::map<std::string, HostValue> HostValues(const VisMaterial* material) {
    std::map<std::string, HostValue> values;
    if (material == nullptr) return values;
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const hoststandin::Model& model = recorded.GetModel();
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const hoststandin::ParameterRecord& record = recorded.GetRecord(i);
        HostValue value;
        switch (record.kind) {
            case hoststandin::ValueKind::Float:
            case hoststandin::ValueKind::Float3:
            case hoststandin::ValueKind::Float4:
            case hoststandin::ValueKind::Floats:
                value.numbers.assign(record.floats.begin(), record.floats.end());
                break;
            case hoststandin::ValueKind::Int:
            case hoststandin::ValueKind::Ints:
                value.numbers.assign(record.ints.begin(), record.ints.end());
                break;
            case hoststandin::ValueKind::Texture: {
                value.texture = true;
                const VisTexture& texture = *record.texture;
                for (std::int32_t c = 0; c < texture.GetChannelCount(); ++c) {
                    double sum = 0;
                    for (std::size_t t = 0; t < texture.GetTexelCount(); ++t) sum += texture.GetValue(t, c);
                    value.numbers.push_back(texture.GetTexelCount() ? sum / static_cast<double>(texture.GetTexelCount()) : 0.0);
                }
                break;
            }
            case hoststandin::ValueKind::None:
                continue;
        }
        values[model.GetParameterName(i)] = value;
    }
    return values;
}

std::map<std::string, Converted> ConvertModule(const fs::path& file, std::int32_t bakeResolution) {
    std::map<std::string, Converted> converted;
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = bakeResolution;
    Vis::MaterialProvider provider(parameters);
    for (const Vis::MaterialFileInfoPtr& record : provider.SetFile(file.c_str())) {
        Converted& material = converted[MaterialNameOf(record->GetName().CastToCharPtr())];
        Vis::ExtMaterialApplicationData data;
        material.status = provider.CreateMaterialFromFile(record, data);
        if (data.material != nullptr) material.values = HostValues(hoststandin::RecordOf(data.material).GetPerformanceMaterial());
    }
    return converted;
}

namespace {

std::vector<double> Numbers(const json& value) {
    std::vector<double> numbers;
    if (value.is_array()) {
        for (const json& v : value) numbers.push_back(v.get<double>());
    } else {
        numbers.push_back(value.get<double>());
    }
    return numbers;
}

}  // namespace

Comparison Compare(const json& line, const std::map<std::string, Converted>& module, const Tolerances& tolerances) {
    Comparison result;
    const std::string material = line["material"];
    const auto found = module.find(material);
    if (line["status"] != "ok") {
        if (found == module.end() || found->second.status == kQorOk) {
            result.differing.insert("status");
            result.detail += " status: real " + line["status"].get<std::string>() + ", here " +
                             (found == module.end() ? "not listed" : "converted");
        }
        return result;
    }
    const bool noisy = tolerances.noisy != nullptr && tolerances.noisy(line);
    for (const auto& [parameter, expected] : line["host_values"].items()) {
        ++result.values;
        const bool lineTexture = line["host_textures"].contains(parameter);
        const HostValue* actual = nullptr;
        if (found != module.end()) {
            const auto value = found->second.values.find(parameter);
            if (value != found->second.values.end()) actual = &value->second;
        }
        const std::vector<double> want = Numbers(expected);
        bool same = actual != nullptr && actual->numbers.size() >= want.size();
        const bool texture = lineTexture || (actual != nullptr && actual->texture);
        const double tolerance = texture ? (noisy ? tolerances.noisyTexture : tolerances.texture) : tolerances.constant;
        for (std::size_t i = 0; same && i < want.size(); ++i) same = std::fabs(actual->numbers[i] - want[i]) <= tolerance;
        if (same) {
            ++result.agreeing;
            continue;
        }
        result.differing.insert(parameter);
        std::ostringstream detail;
        detail << " " << parameter << ": real " << expected.dump() << ", here ";
        if (actual == nullptr) {
            detail << "none";
        } else {
            detail << (actual->texture ? "texture mean " : "") << json(actual->numbers).dump();
        }
        result.detail += detail.str();
    }
    return result;
}

const KnownDifference* FindKnown(std::span<const KnownDifference> known, const std::string& module,
                                 const std::string& material) {
    for (const KnownDifference& entry : known) {
        if (module == entry.module && material == entry.material) return &entry;
    }
    return nullptr;
}

std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

}  // namespace distilledlines
