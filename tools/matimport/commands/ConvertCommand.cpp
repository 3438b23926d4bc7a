// `matimport convert`, `export` and `preview`: the material of every record (or of one),
// described, and written as files, a glTF asset and a render as asked.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <ImfThreading.h>

#include "cli/ExitStatus.h"
#include "cli/Verdict.h"
#include "commands/Commands.h"
#include "commands/OutFolder.h"
#include "gltf/GltfExport.h"
#include "hoststandin/Materials.h"
#include "images/ImageFiles.h"
#include "images/OutputFolder.h"
#include "preview/Preview.h"
#include "report/JsonDocument.h"
#include "report/MaterialReport.h"
#include "text/TerminalText.h"

using nlohmann::json;

namespace {

void PrintParameters(const json& material, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::printf("%smodel: type %d (%s) release %d\n", indent.c_str(), material["model"]["type"].get<int>(),
                material["model"]["type_name"].get<std::string>().c_str(), material["model"]["release"].get<int>());
    // Names padded by the columns they take, not their bytes.
    const auto column = [](const std::string& name) { return PadToWidth(TerminalSafe(name), 22); };
    for (const auto& [name, p] : material["parameters"].items()) {
        const std::string kind = p["kind"];
        if (kind == "texture") {
            const auto& t = p["value"];
            std::printf("%s  %s texture %dx%d layers %d channels %d mean %s\n", indent.c_str(), column(name).c_str(),
                        t["width"].get<int>(), t["height"].get<int>(), t["layers"].get<int>(),
                        t["channels"].get<int>(), t["mean"].dump().c_str());
        } else {
            std::printf("%s  %s %s %s\n", indent.c_str(), column(name).c_str(), TerminalSafe(kind).c_str(),
                        TerminalSafe(p["value"].dump()).c_str());
        }
    }
    for (const auto& [name, s] : material["samplers"].items()) {
        std::printf("%s  %s sampler %s\n", indent.c_str(), column(name).c_str(), TerminalSafe(s.dump()).c_str());
    }
    if (!material["performance_material"].is_null()) {
        std::printf("%s  performance material:\n", indent.c_str());
        PrintParameters(material["performance_material"], depth + 2);
    }
}

// Where export writes its glTF assets, and the findings of the record exported last.
struct GltfTarget {
    std::filesystem::path folder;
    bool binary = false;
    Vis::ConversionReport report;
};

// The material's description; with a sink, its texture files are written meanwhile and
// named in it.
json DescribeAndWrite(const VisMaterial* material, const std::optional<TextureSink>& sink) {
    std::future<MaterialTextureFiles> files;
    if (sink) files = std::async(std::launch::async, [&] { return WriteMaterialTextures(material, *sink); });
    json description = DescribeMaterial(material);
    if (files.valid()) AddTextureFiles(description, files.get());
    return description;
}

// The entry of one converted record in the document; with out, its files too; with gltf,
// its glTF asset, written while the material exists.
json ConvertRecord(Vis::MaterialProvider& provider, const Vis::MaterialFileInfoPtr& record, std::size_t position,
                   OutFolder* out, GltfTarget* gltf, Console& console) {
    json preview = DescribeRecord(*record)["preview"];
    const std::string previewFile = out != nullptr ? out->WritePreview(*record, position) : "";
    if (!previewFile.empty()) preview["file"] = previewFile;
    Vis::ExtMaterialApplicationData data;
    const QorStatus status = provider.CreateMaterialFromFile(record, data);
    QorMathVector2Df scale = data.GetSomePhysicalScale();
    json sizes = json::object();
    const hoststandin::Model* model =
        data.material != nullptr ? &hoststandin::ModelOf(data.material->GetMaterialModel()) : nullptr;
    for (const auto& [key, size] : data.textureSizes) {
        std::string name = "-1";
        if (key >= 0 && model != nullptr && key < model->GetParameterCount()) name = model->GetParameterName(key);
        sizes[name] = {size.x, size.y};
    }
    const std::optional<TextureSink> sink = out != nullptr ? out->Sink(position) : std::nullopt;
    json report = DescribeReport(provider.GetReport());
    std::string gltfFile;
    if (gltf != nullptr) {
        GltfOptions gltfOptions;
        gltfOptions.binary = gltf->binary;
        GltfExportResult written =
            ExportGltf(ConvertedMaterialOf(position, *record, status, data), gltfOptions, gltf->folder);
        gltfFile = written.path.filename().string();
        gltf->report.findings = std::move(written.findings);
        for (const Vis::ConversionFinding& finding : gltf->report.findings) {
            console.OnFinding(finding);
            report.push_back(DescribeFinding(finding));
        }
    }
    if (out != nullptr) {
        // The card tells what the export lost too, as the document does.
        Vis::ConversionReport cardReport = provider.GetReport();
        if (gltf != nullptr) {
            cardReport.findings.insert(cardReport.findings.end(), gltf->report.findings.begin(),
                                       gltf->report.findings.end());
        }
        out->AddMaterial(position, *record, status, data.material, cardReport, previewFile);
    }
    json entry = {{"position", position},
                  {"index", record->GetIndex()},
                  {"name", record->GetName().CastToCharPtr()},
                  {"file_type", record->GetFileType()},
                  {"file_type_name", FileTypeName(record->GetFileType())},
                  {"preview", preview},
                  {"status", status},
                  {"status_hex", StatusHex(status)},
                  {"physical_scale", {scale.x, scale.y}},
                  {"texture_sizes", sizes},
                  {"material", DescribeAndWrite(data.material, sink)},
                  {"report", report}};
    // A name that is not UTF-8 keeps its exact bytes beside the shown text, as a path does.
    SetPath(entry, "name", record->GetName().CastToCharPtr());
    if (gltf != nullptr) entry["gltf"] = gltfFile;
    return entry;
}

// Renders the glTF assets of document's materials into folder, and gives each material
// the renderer wrote a picture of in this run its "render" file: a picture of the same
// name left by an earlier run is not this material's. Returns the renderer's exit status.
// The renderer's own list of paths is not passed on: folder is the staging folder, and the
// paths are printed once the renders are where they stay.
int RenderInto(const WebTools& web, const std::filesystem::path& folder, json& document, Console& console) {
    // The asset's file name, empty when the material has none.
    const auto assetOf = [](const json& m) { return m.contains("gltf") ? m["gltf"].get<std::string>() : ""; };
    std::vector<RenderAsset> assets;
    for (const json& m : document["materials"]) {
        if (assetOf(m).empty()) continue;
        const std::string name = m["name"];
        std::string failure;
        if (m["status"].get<QorStatus>() < 0) {
            failure = "status " + m["status_hex"].get<std::string>();
            for (const json& finding : m["report"]) {
                if (finding["severity"] == "error") {
                    failure += ", " + finding["code"].get<std::string>();
                    break;
                }
            }
        }
        assets.push_back(RenderAsset{folder / assetOf(m), name.empty() ? "(no name)" : name, failure});
    }
    const RenderResult result = RenderPreviews(web, folder, assets);
    if (!result.why.empty()) console.Line("preview: " + result.why);
    std::set<std::string> written;
    for (const std::filesystem::path& file : result.written) {
        std::error_code error;
        if (std::filesystem::equivalent(file.parent_path(), folder, error)) written.insert(file.filename().string());
    }
    for (json& m : document["materials"]) {
        if (assetOf(m).empty()) continue;
        const std::string render = std::filesystem::path(assetOf(m)).replace_extension(".png").string();
        if (written.count(render) != 0) m["render"] = render;
    }
    return result.status;
}

// Makes folder and its parents; false, after a line saying why, when it cannot.
bool MakeFolder(const std::filesystem::path& folder, Console& console) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) console.Line("cannot create " + folder.string() + ": " + error.message());
    return !error;
}

Imf::Compression ExrCompressionOf(const Options& options) {
    const Imf::Compression compression =
        options.exrCompression ? *ExrCompressionNamed(*options.exrCompression) : kDefaultExrCompression;
    // OpenEXR's own threads compress the lines of a file; uncompressed, a file is one write.
    if (compression != Imf::NO_COMPRESSION) {
        Imf::setGlobalThreadCount(static_cast<int>(std::thread::hardware_concurrency()));
    }
    return compression;
}

// What `convert` prints without --json: each material and what the host received.
void PrintMaterials(const Options& options, const Listing& listing, const json& document) {
    std::printf("%s: %zu material(s)\n", TerminalSafe(options.file).c_str(), document["materials"].size());
    for (const auto& m : document["materials"]) {
        const Vis::MaterialFileInfoPtr& record = listing.records[m["position"].get<std::size_t>()];
        std::printf("%zu [%d] %s  status %s  physical scale %s\n", m["position"].get<std::size_t>(),
                    m["index"].get<int>(), TerminalSafe(record->GetName().CastToCharPtr()).c_str(),
                    m["status_hex"].get<std::string>().c_str(), m["physical_scale"].dump().c_str());
        if (!m["material"].is_null()) PrintParameters(m["material"], 1);
    }
}

// The progress step of the record at `done` of `total` converted.
void ShowStep(Console& console, const Vis::IMaterialFileInfo& record, std::size_t done, std::size_t total) {
    Vis::ConversionProgress step;
    step.recordIndex = record.GetIndex();
    step.material = record.GetName().CastToCharPtr();
    step.stage = "material";
    step.done = static_cast<std::int32_t>(done);
    step.total = static_cast<std::int32_t>(total);
    console.OnProgress(step);
}

// What one converted record adds to the run's verdict and the file's tally: its failure,
// and the findings of its conversion and of its export.
void Count(const json& entry, const Vis::ConversionReport& report, const GltfTarget* gltf, Verdict& verdict,
           FileTally& tally) {
    const bool failed = entry["status"].get<QorStatus>() < 0;
    verdict.failed = verdict.failed || failed;
    Verdict own;
    own.Add(report);
    verdict.Add(report);
    if (gltf != nullptr) verdict.Add(gltf->report), own.Add(gltf->report);
    ++tally.materials;
    (failed ? tally.failed : tally.converted) += 1;
    if (!failed && own.lost) ++tally.losses;
}

}  // namespace

int RunConvert(const Options& options, Vis::MaterialProvider& provider, Console& console, FileTally& tally) {
    const bool preview = options.command == Command::Preview;
    // Rendering needs programs outside matimport: without them nothing is converted.
    std::optional<WebTools> web;
    if (preview) {
        std::string why;
        web = FindWebTools(why);
        if (!web) {
            console.Line("preview: " + why);
            return kExitUsage;
        }
    }
    const Listing listing = ListFile(provider, options);
    json out = FileDocument(options, listing);
    const DocumentGuard guard(out);
    out["materials"] = json::array();
    if (listing.Unreadable()) {
        if (options.json) std::printf("%s\n", DumpDocument(out).c_str());
        return kExitUsage;
    }
    const std::size_t count = listing.records.size();
    if (options.index && (*options.index < 0 || *options.index >= static_cast<long long>(count))) {
        console.Line("--index " + std::to_string(*options.index) + " is not a list position of " + options.file +
                     (count == 0 ? std::string(", which lists no records")
                                 : " (0 to " + std::to_string(count - 1) + ")"));
        return kExitUsage;
    }
    // --out is written in a staging folder and put in place once every file is written: an
    // exception on the way leaves it as it was.
    std::optional<OutputFolder> staged;
    std::optional<OutFolder> outFolder;
    if (options.out) {
        if (const std::optional<std::string> why = Stage(staged, *options.out)) {
            console.Line(*why);
            return kExitUsage;
        }
        outFolder.emplace(staged->Path(), options.file, listing.report, out, ExrCompressionOf(options), preview);
    }
    std::optional<GltfTarget> gltf;
    if (preview) {
        // Preview renders .gltf assets; only export writes binary ones.
        gltf.emplace(GltfTarget{staged->Path(), false, {}});
    } else if (options.gltf) {
        if (!MakeFolder(*options.gltf, console)) return kExitUsage;
        gltf.emplace(GltfTarget{*options.gltf, options.glb, {}});
    }
    tally = FileTally{0, 0, 0, 0};
    Verdict verdict;
    verdict.Add(listing.report, options.index);
    const std::size_t total = options.index ? 1 : count;
    std::size_t done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (options.index && static_cast<long long>(i) != *options.index) continue;
        const Vis::MaterialFileInfoPtr& record = listing.records[i];
        ShowStep(console, *record, done++, total);
        json entry = ConvertRecord(provider, record, i, outFolder ? &*outFolder : nullptr, gltf ? &*gltf : nullptr,
                                   console);
        Count(entry, provider.GetReport(), gltf ? &*gltf : nullptr, verdict, tally);
        if (outFolder) outFolder->AddEntry(entry);
        out["materials"].push_back(std::move(entry));
    }
    int renderStatus = 0;
    if (web) {
        console.ClearProgress();
        renderStatus = RenderInto(*web, staged->Path(), out, console);
    }
    if (outFolder) outFolder->Finish(out);
    if (staged) staged->Commit();
    // The renders' paths once they are where they stay.
    if (web && !options.json) {
        for (const json& m : out["materials"]) {
            if (m.contains("render")) {
                std::printf("%s\n", TerminalSafe((*options.out / m["render"].get<std::string>()).string()).c_str());
            }
        }
    }
    console.ClearProgress();
    if (options.json) {
        std::printf("%s\n", DumpDocument(out).c_str());
    } else if (options.command == Command::Convert) {
        PrintMaterials(options, listing, out);
    }
    return std::max(verdict.ExitStatus(options.strict), renderStatus);
}
