// matimport: a small command-line host. It loads the import module like a host does,
// lists the materials of a file and creates host materials from them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ContactSheet.h"
#include "MaterialReport.h"
#include "hoststandin/Materials.h"
#include "provider/MaterialProvider.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitConversionFailed = 1;
constexpr int kExitUsage = 2;

const char* const kHelp = R"(matimport: list and convert AxF (.axf) and MDL (.mdl) material files
through the material-import module, printing what the host receives.

Usage:
  matimport list FILE [--json] [--mdl-path DIR]...
  matimport convert FILE [--index N] [--bake-resolution N] [--mdl-path DIR]...
                         [--out DIR] [--json]
  matimport --help

Commands:
  list       print the records the module lists for FILE: index, name, file type
             (0 not convertible, 1 AxF, 2 MDL), preview size or none, file path
  convert    create the material of every record (or of record N) and print the
             material the host received: model, parameters, samplers, textures
             (statistics), performance material, status, physical scale

Options:
  --index N              convert only the record at list position N
  --bake-resolution N    width and height of textures baked from MDL (0 or less: 1024)
  --mdl-path DIR         an extra MDL module search path (repeatable)
  --out DIR              also write every texture as an image file (float textures as
                         OpenEXR, 8-bit ones as PNG) beside a material.json in DIR, each
                         record's preview as N_preview.png, and the contact sheet
                         DIR/index.html (thumbnails in DIR/thumbs/)
  --json                 print JSON (the format is documented in docs/matimport-json.md)
  --help                 print this text

Exit status: 0 when every status is >= 0, 1 when a conversion failed (the output is
still printed), 2 for usage errors and unreadable input.
)";

struct Options {
    std::string command;
    std::string file;
    std::optional<long long> index;
    std::int32_t bakeResolution = 0;
    std::vector<std::string> mdlPaths;
    std::optional<std::filesystem::path> out;
    bool json = false;
};

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "matimport: %s (try --help)\n", message.c_str());
    std::exit(kExitUsage);
}

long long ParseInteger(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
        return value;
    } catch (const std::exception&) {
        UsageError(option + " expects an integer, got '" + text + "'");
    }
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(kExitOk);
        }
    }
    if (args.empty()) UsageError("missing command");
    options.command = args[0];
    if (options.command != "list" && options.command != "convert") {
        UsageError("unknown command '" + options.command + "'");
    }
    auto value = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) UsageError(args[i] + " expects a value");
        return args[++i];
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--mdl-path") {
            options.mdlPaths.push_back(value(i));
        } else if (a == "--index" && options.command == "convert") {
            options.index = ParseInteger(a, value(i));
        } else if (a == "--bake-resolution" && options.command == "convert") {
            long long r = ParseInteger(a, value(i));
            if (r > INT32_MAX || r < INT32_MIN) UsageError("--bake-resolution is out of range");
            options.bakeResolution = static_cast<std::int32_t>(r);
        } else if (a == "--out" && options.command == "convert") {
            options.out = value(i);
        } else if (!a.empty() && a[0] == '-') {
            UsageError("unknown option '" + a + "' for " + options.command);
        } else if (options.file.empty()) {
            options.file = a;
        } else {
            UsageError("unexpected argument '" + a + "'");
        }
    }
    if (options.file.empty()) UsageError("missing FILE");
    return options;
}

// The findings of a report as the JSON document carries them.
nlohmann::json FindingsJson(const Vis::ConversionReport& report) {
    nlohmann::json findings = nlohmann::json::array();
    for (const Vis::ConversionFinding& f : report.findings) {
        findings.push_back({{"severity", Vis::FindingSeverityName(f.severity)}, {"code", f.code},
                            {"record", f.recordIndex}, {"material", f.material}, {"subject", f.subject},
                            {"message", f.message}, {"count", f.count}});
    }
    return findings;
}

std::string PreviewText(const nlohmann::json& preview) {
    if (preview.is_null()) return "none";
    return std::to_string(preview["width"].get<int>()) + "x" + std::to_string(preview["height"].get<int>());
}


void PrintParameters(const nlohmann::json& material, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::printf("%smodel: type %d release %d\n", indent.c_str(), material["model"]["type"].get<int>(),
                material["model"]["release"].get<int>());
    for (const auto& [name, p] : material["parameters"].items()) {
        const std::string kind = p["kind"];
        if (kind == "texture") {
            const auto& t = p["value"];
            std::printf("%s  %-22s texture %dx%d layers %d channels %d mean %s\n", indent.c_str(), name.c_str(),
                        t["width"].get<int>(), t["height"].get<int>(), t["layers"].get<int>(),
                        t["channels"].get<int>(), t["mean"].dump().c_str());
        } else {
            std::printf("%s  %-22s %s %s\n", indent.c_str(), name.c_str(), kind.c_str(), p["value"].dump().c_str());
        }
    }
    for (const auto& [name, s] : material["samplers"].items()) {
        std::printf("%s  %-22s sampler %s\n", indent.c_str(), name.c_str(), s.dump().c_str());
    }
    if (!material["performance_material"].is_null()) {
        std::printf("%s  performance material:\n", indent.c_str());
        PrintParameters(material["performance_material"], depth + 2);
    }
}

int RunList(const Options& options, Vis::MaterialProvider& provider) {
    Vis::MaterialFileInfoList records = provider.SetFile(QorUnicodeString(options.file.c_str()));
    nlohmann::json out = {{"file", options.file}, {"records", nlohmann::json::array()}};
    for (const Vis::MaterialFileInfoPtr& record : records) out["records"].push_back(DescribeRecord(*record));
    if (options.json) {
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::printf("%s: %zu record(s)\n", options.file.c_str(), records.size());
        for (const auto& r : out["records"]) {
            std::printf("  [%d] %s  file type %d  preview %s  %s\n", r["index"].get<int>(),
                        r["name"].get<std::string>().c_str(), r["file_type"].get<int>(),
                        PreviewText(r["preview"]).c_str(), r["file_path"].get<std::string>().c_str());
        }
    }
    return kExitOk;
}

int RunConvert(const Options& options, Vis::MaterialProvider& provider) {
    Vis::MaterialFileInfoList records = provider.SetFile(QorUnicodeString(options.file.c_str()));
    if (options.index && (*options.index < 0 || *options.index >= static_cast<long long>(records.size()))) {
        std::fprintf(stderr, "matimport: --index %lld is outside the %zu record(s) of %s\n", *options.index,
                     records.size(), options.file.c_str());
        return kExitUsage;
    }
    if (options.out) {
        std::error_code error;
        std::filesystem::create_directories(*options.out, error);
        if (error) {
            std::fprintf(stderr, "matimport: cannot create %s: %s\n", options.out->c_str(), error.message().c_str());
            return kExitUsage;
        }
    }
    nlohmann::json out = {{"file", options.file},
                          {"materials", nlohmann::json::array()},
                          {"report", FindingsJson(provider.GetReport())}};
    std::optional<ContactSheet> sheet;
    if (options.out) sheet.emplace(*options.out, options.file, provider.GetReport());
    bool failed = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (options.index && static_cast<long long>(i) != *options.index) continue;
        const Vis::MaterialFileInfoPtr& record = records[i];
        nlohmann::json preview = DescribeRecord(*record)["preview"];
        const std::string previewFile = sheet ? WritePreviewImage(*record, *options.out, i) : "";
        if (!previewFile.empty()) preview["file"] = previewFile;
        Vis::ExtMaterialApplicationData data;
        QorStatus status = provider.CreateMaterialFromFile(record, data);
        failed = failed || status < 0;
        if (sheet) sheet->AddMaterial(i, *record, status, data.material, provider.GetReport(), previewFile);
        TextureSink sink{options.out.value_or(""), std::to_string(i) + "_"};
        QorMathVector2Df scale = data.GetSomePhysicalScale();
        nlohmann::json sizes = nlohmann::json::object();
        const hoststandin::Model* model =
            data.material != nullptr ? &hoststandin::ModelOf(data.material->GetMaterialModel()) : nullptr;
        for (const auto& [key, size] : data.textureSizes) {
            std::string name = "-1";
            if (key >= 0 && model != nullptr && key < model->GetParameterCount()) {
                name = model->GetParameterName(key);
            }
            sizes[name] = {size.x, size.y};
        }
        out["materials"].push_back({{"index", record->GetIndex()},
                                    {"name", record->GetName().CastToCharPtr()},
                                    {"file_type", record->GetFileType()},
                                    {"preview", preview},
                                    {"status", status},
                                    {"status_hex", StatusHex(status)},
                                    {"physical_scale", {scale.x, scale.y}},
                                    {"texture_sizes", sizes},
                                    {"material", DescribeMaterial(data.material, options.out ? &sink : nullptr)},
                                    {"report", FindingsJson(provider.GetReport())}});
    }
    if (sheet) sheet->Write();
    if (options.out) {
        std::ofstream file(*options.out / "material.json");
        file << out.dump(2) << "\n";
        if (!file) {
            std::fprintf(stderr, "matimport: cannot write %s\n", (*options.out / "material.json").c_str());
            return kExitUsage;
        }
    }
    if (options.json) {
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::printf("%s: %zu material(s)\n", options.file.c_str(), out["materials"].size());
        for (const auto& m : out["materials"]) {
            std::printf("[%d] %s  status %s  physical scale %s\n", m["index"].get<int>(),
                        m["name"].get<std::string>().c_str(), m["status_hex"].get<std::string>().c_str(),
                        m["physical_scale"].dump().c_str());
            if (!m["material"].is_null()) PrintParameters(m["material"], 1);
        }
    }
    return failed ? kExitConversionFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.file, error)) {
        std::fprintf(stderr, "matimport: cannot read %s\n", options.file.c_str());
        return kExitUsage;
    }
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = options.bakeResolution;
    for (const std::string& p : options.mdlPaths) parameters.mdlSearchPaths.emplace_back(p.c_str());
    Vis::MaterialProvider provider(parameters);
    provider.SetReporting(true);
    try {
        return options.command == "list" ? RunList(options, provider) : RunConvert(options, provider);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "matimport: %s\n", e.what());
        return kExitUsage;
    }
}
