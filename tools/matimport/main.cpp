// matimport: a small command-line host. It loads the import module like a host does,
// lists the materials of a file and creates host materials from them, and says on
// standard error and in its exit status what the module reported on the way.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ImfThreading.h>
#include <nlohmann/json.hpp>

#include "Batch.h"
#include "CommandLine.h"
#include "Console.h"
#include "ContactSheet.h"
#include "ImageFiles.h"
#include "GltfExport.h"
#include "MaterialReport.h"
#include "Preview.h"
#include "Verdict.h"
#include "hoststandin/Materials.h"
#include "matimport/MaterialProvider.h"

namespace {

constexpr int kExitUsage = 2;

using nlohmann::json;

// The records of the file and the findings of listing them.
struct Listing {
    Vis::MaterialFileInfoList records;
    Vis::ConversionReport report;
    // Nothing listed and the module said why: the file cannot be read at all.
    bool Unreadable() const { return records.empty() && report.HasErrors(); }
};

Listing ListFile(Vis::MaterialProvider& provider, const Options& options) {
    Listing listing;
    listing.records = provider.SetFile(QorUnicodeString(options.file.c_str()));
    listing.report = provider.GetReport();
    return listing;
}

ProgressMode ChooseProgress(const Options& options) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!options.progress.value_or(terminal)) return ProgressMode::Off;
    return terminal ? ProgressMode::InPlace : ProgressMode::Lines;
}

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The provider's own test of the file kind, on the bytes given: the last four characters.
bool IsAxfPath(const std::string& file) { return LowerExtension(file) == ".axf"; }

// Options that only MDL materials use are answered, not silently dropped.
void NoteIgnoredOptions(Console& console, const Options& options) {
    if (!IsAxfPath(options.file)) return;
    if (options.bakeResolution) {
        console.Line(options.file + ": note option.ignored --bake-resolution: only MDL materials are baked; " +
                     "an AxF file's textures keep their own size");
    }
    if (!options.mdlPaths.empty()) {
        console.Line(options.file + ": note option.ignored --mdl-path: MDL search paths do not apply to an AxF file");
    }
}

std::string PreviewText(const json& preview) {
    if (preview.is_null()) return "none";
    return std::to_string(preview["width"].get<int>()) + "x" + std::to_string(preview["height"].get<int>());
}

void PrintParameters(const json& material, int depth) {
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

json FileDocument(const Options& options, const Listing& listing) {
    json document = json::object();
    SetPath(document, "file", options.file);
    document["report"] = DescribeReport(listing.report);
    return document;
}

int RunList(const Options& options, Vis::MaterialProvider& provider, FileTally& tally) {
    const Listing listing = ListFile(provider, options);
    tally.materials = static_cast<std::int64_t>(listing.records.size());
    json out = FileDocument(options, listing);
    out["records"] = json::array();
    for (std::size_t i = 0; i < listing.records.size(); ++i) {
        json record = DescribeRecord(*listing.records[i]);
        record["position"] = i;
        out["records"].push_back(std::move(record));
    }
    if (options.json) {
        std::printf("%s\n", DumpDocument(out).c_str());
    } else if (!listing.Unreadable()) {
        std::printf("%s: %zu record(s)\n", options.file.c_str(), listing.records.size());
        for (std::size_t i = 0; i < listing.records.size(); ++i) {
            const Vis::IMaterialFileInfo& record = *listing.records[i];
            std::printf("  %zu [%d] %s  file type %d  preview %s  %s\n", i, record.GetIndex(),
                        record.GetName().CastToCharPtr(), record.GetFileType(),
                        PreviewText(out["records"][i]["preview"]).c_str(), record.GetFilePath().CastToCharPtr());
        }
    }
    if (listing.Unreadable()) return kExitUsage;
    Verdict verdict;
    verdict.Add(listing.report);
    return verdict.ExitStatus(options.strict);
}

// A file written piece by piece; every failure throws std::runtime_error naming the path
// and the reason.
class TextFile {
public:
    explicit TextFile(std::filesystem::path path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")) {
        if (file_ == nullptr) Fail(errno);
    }
    ~TextFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void Write(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail(errno);
    }
    // What is still buffered is written on closing: a full disk shows only there.
    void Close() {
        std::FILE* file = std::exchange(file_, nullptr);
        if (std::fclose(file) != 0) Fail(errno);
    }

private:
    [[noreturn]] void Fail(int error) const {
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(error));
    }

    std::filesystem::path path_;
    std::FILE* file_;
};

// The file's document written as its materials finish: the same text DumpDocument gives
// for the whole document, each material's entry written as soon as it is added.
class DocumentStream {
public:
    // document holds everything but the materials, which are added one by one.
    DocumentStream(const std::filesystem::path& path, const json& document) : file_(path) {
        json skeleton = document;
        skeleton["materials"] = json::array({0});
        const std::string text = DumpDocument(skeleton);
        const std::string marker = "\"materials\": [\n    0\n  ]";
        const std::size_t at = text.find(marker);
        head_ = text.substr(0, at) + "\"materials\": ";
        tail_ = text.substr(at + marker.size()) + "\n";
        file_.Write(head_);
    }
    void Add(const json& entry) {
        std::string text = DumpDocument(entry);
        std::string indented = first_ ? "[\n    " : ",\n    ";
        indented.reserve(text.size() + text.size() / 8);
        for (const char c : text) {
            indented.push_back(c);
            if (c == '\n') indented += "    ";
        }
        first_ = false;
        file_.Write(indented);
    }
    void Finish() {
        file_.Write((first_ ? "[]" : "\n  ]") + tail_);
        file_.Close();
    }

private:
    TextFile file_;
    std::string head_, tail_;
    bool first_ = true;
};

// What --out DIR gets: the texture files (written as the materials are described), each
// record's preview, the contact sheet and the document, whose materials are written as
// each finishes. Every write that fails throws std::runtime_error naming the file. For
// `preview`, DIR belongs to the glTF assets and their renders (N_NAME.*): the loose texture
// files are left out and the records' previews go to DIR/thumbs/, so that no name of theirs
// can meet one of those; its document is written whole at the end, once the renders are in.
class OutFolder {
public:
    OutFolder(const std::filesystem::path& folder, const std::string& file, const Vis::ConversionReport& listing,
              const json& document, Imf::Compression compression, bool rendered)
        : folder_(folder), compression_(compression), sheet_(folder, file, listing), rendered_(rendered) {
        if (!rendered_) document_.emplace(folder / "material.json", document);
    }

    // The sink of the textures of the record at a list position; none for `preview`.
    std::optional<TextureSink> Sink(std::size_t position) const {
        if (rendered_) return std::nullopt;
        return TextureSink{folder_, std::to_string(position) + "_", compression_};
    }
    // The preview's path relative to DIR, empty when the record has none.
    std::string WritePreview(const Vis::IMaterialFileInfo& record, std::size_t position) const {
        if (!rendered_) return WritePreviewImage(record, folder_, position);
        const std::string name = WritePreviewImage(record, folder_ / "thumbs", position);
        return name.empty() ? name : "thumbs/" + name;
    }
    // The record's card, while its material still exists; for `preview` with the name of
    // its render, which is shown when it is there at Finish.
    void AddMaterial(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                     const VisMaterial* material, const Vis::ConversionReport& report, const std::string& preview) {
        const std::string render =
            rendered_ ? GltfFileStem(position, record.GetName().CastToCharPtr()) + ".png" : std::string();
        sheet_.AddMaterial(position, record, status, material, report, preview, render);
    }
    // A material's entry in the document, once its files are written.
    void AddEntry(const json& entry) {
        if (document_) document_->Add(entry);
    }
    void Finish(const json& document) {
        sheet_.Write();
        if (document_) {
            document_->Finish();
        } else {
            TextFile file(folder_ / "material.json");
            file.Write(DumpDocument(document) + "\n");
            file.Close();
        }
    }

private:
    std::filesystem::path folder_;
    Imf::Compression compression_;
    ContactSheet sheet_;
    bool rendered_;
    std::optional<DocumentStream> document_;
};

// Where export writes its glTF assets, and the findings of the record exported last.
struct GltfTarget {
    std::filesystem::path folder;
    Vis::ConversionReport report;
};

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
        ConvertedMaterial converted{position,
                                    record->GetIndex(),
                                    record->GetName().CastToCharPtr(),
                                    record->GetFileType(),
                                    status,
                                    scale,
                                    data.material};
        GltfExportResult written = ExportGltf(converted, GltfOptions{}, gltf->folder);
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
                  {"preview", preview},
                  {"status", status},
                  {"status_hex", StatusHex(status)},
                  {"physical_scale", {scale.x, scale.y}},
                  {"texture_sizes", sizes},
                  {"material", DescribeMaterial(data.material, sink ? &*sink : nullptr)},
                  {"report", report}};
    if (gltf != nullptr) entry["gltf"] = gltfFile;
    return entry;
}

// Renders the glTF assets of document's materials into folder, and gives each material
// that was rendered its "render" file. Returns the renderer's exit status.
int RenderInto(const WebTools& web, const std::filesystem::path& folder, json& document, bool printPaths,
               Console& console) {
    // The asset's file name, empty when the material has none.
    const auto assetOf = [](const json& m) { return m.contains("gltf") ? m["gltf"].get<std::string>() : ""; };
    std::vector<std::filesystem::path> assets;
    for (const json& m : document["materials"]) {
        if (!assetOf(m).empty()) assets.push_back(folder / assetOf(m));
    }
    std::string why;
    const int status = RenderPreviews(web, folder, assets, printPaths, why);
    if (!why.empty()) console.Line("preview: " + why);
    for (json& m : document["materials"]) {
        if (assetOf(m).empty()) continue;
        const std::string render = std::filesystem::path(assetOf(m)).replace_extension(".png").string();
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / render, error)) m["render"] = render;
    }
    return status;
}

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
    std::optional<OutFolder> outFolder;
    if (options.out) {
        std::error_code error;
        std::filesystem::create_directories(*options.out, error);
        if (error) {
            console.Line("cannot create " + options.out->string() + ": " + error.message());
            return kExitUsage;
        }
        const Imf::Compression compression =
            options.exrCompression ? *ExrCompressionNamed(*options.exrCompression) : kDefaultExrCompression;
        // OpenEXR's own threads compress the lines of a file; uncompressed, a file is one write.
        if (compression != Imf::NO_COMPRESSION) {
            Imf::setGlobalThreadCount(static_cast<int>(std::thread::hardware_concurrency()));
        }
        outFolder.emplace(*options.out, options.file, listing.report, out, compression, preview);
    }
    std::optional<GltfTarget> gltf;
    if (const std::optional<std::filesystem::path> folder = preview ? options.out : options.gltf) {
        std::error_code error;
        std::filesystem::create_directories(*folder, error);
        if (error) {
            console.Line("cannot create " + folder->string() + ": " + error.message());
            return kExitUsage;
        }
        gltf.emplace(GltfTarget{*folder, {}});
    }
    tally = FileTally{0, 0, 0, 0};
    Verdict verdict;
    verdict.Add(listing.report, options.index);
    const std::size_t total = options.index ? 1 : count;
    std::size_t done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (options.index && static_cast<long long>(i) != *options.index) continue;
        const Vis::MaterialFileInfoPtr& record = listing.records[i];
        Vis::ConversionProgress step;
        step.recordIndex = record->GetIndex();
        step.material = record->GetName().CastToCharPtr();
        step.stage = "material";
        step.done = static_cast<std::int32_t>(done++);
        step.total = static_cast<std::int32_t>(total);
        console.OnProgress(step);
        json entry = ConvertRecord(provider, record, i, outFolder ? &*outFolder : nullptr, gltf ? &*gltf : nullptr,
                                   console);
        const bool failed = entry["status"].get<QorStatus>() < 0;
        verdict.failed = verdict.failed || failed;
        verdict.Add(provider.GetReport());
        Verdict own;
        own.Add(provider.GetReport());
        if (gltf) verdict.Add(gltf->report), own.Add(gltf->report);
        ++tally.materials;
        (failed ? tally.failed : tally.converted) += 1;
        if (!failed && own.lost) ++tally.losses;
        if (outFolder) outFolder->AddEntry(entry);
        out["materials"].push_back(std::move(entry));
    }
    int renderStatus = 0;
    if (web) {
        console.ClearProgress();
        renderStatus = RenderInto(*web, *options.out, out, !options.json, console);
    }
    if (outFolder) outFolder->Finish(out);
    console.ClearProgress();
    if (options.json) {
        std::printf("%s\n", DumpDocument(out).c_str());
    } else if (options.command == Command::Convert) {
        std::printf("%s: %zu material(s)\n", options.file.c_str(), out["materials"].size());
        for (const auto& m : out["materials"]) {
            const Vis::MaterialFileInfoPtr& record = listing.records[m["position"].get<std::size_t>()];
            std::printf("%zu [%d] %s  status %s  physical scale %s\n", m["position"].get<std::size_t>(),
                        m["index"].get<int>(), record->GetName().CastToCharPtr(),
                        m["status_hex"].get<std::string>().c_str(), m["physical_scale"].dump().c_str());
            if (!m["material"].is_null()) PrintParameters(m["material"], 1);
        }
    }
    return std::max(verdict.ExitStatus(options.strict), renderStatus);
}

// Standard output is checked once at the end: a full disk or a closed pipe shows there.
bool OutputWritten() {
    const bool flushed = std::fflush(stdout) == 0;
    return flushed && std::ferror(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::optional<int> exit = ParseCommandLine(argc, argv, options)) return *exit;

    bool walked = false;
    std::vector<std::string> folderErrors;
    const std::vector<std::string> files = ExpandInputs(options.inputs, walked, folderErrors);
    Console console(stderr, ChooseProgress(options), options.file, TerminalColumns());
    if (options.command == Command::Export && (walked || !folderErrors.empty())) {
        console.Line("export takes one file, not a folder: " + options.file);
        return kExitUsage;
    }
    if (options.command == Command::Preview && (files.size() != 1 || walked || !folderErrors.empty())) {
        console.Line("preview takes one file (" + std::to_string(options.inputs.size()) + " given, or a folder)");
        return kExitUsage;
    }
    if (files.size() > 1 || walked || !folderErrors.empty()) {
        const int status = RunBatch(options, files, folderErrors, console);
        if (!OutputWritten()) {
            console.Line(std::string("cannot write to standard output: ") + std::strerror(errno));
            return kExitUsage;
        }
        return status;
    }
    const bool worker = std::getenv(kWorkerTallyVariable) != nullptr;
    if (const char* crashOn = worker ? std::getenv(kWorkerCrashVariable) : nullptr) {
        if (std::filesystem::path(options.file).filename() == crashOn) std::raise(SIGKILL);
    }
    NoteIgnoredOptions(console, options);
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = options.bakeResolution.value_or(0);
    for (const std::string& p : options.mdlPaths) parameters.mdlSearchPaths.emplace_back(p.c_str());
    Vis::MaterialProvider provider(parameters);
    provider.SetReporting(true, &console);
    int status = kExitUsage;
    FileTally tally;
    try {
        status = options.command == Command::List ? RunList(options, provider, tally)
                                                  : RunConvert(options, provider, console, tally);
    } catch (const std::exception& e) {
        console.ClearProgress();
        console.Line(e.what());
        status = kExitUsage;
    }
    console.ClearProgress();
    if (worker) WriteTally(tally);
    if (!OutputWritten()) {
        console.Line(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kExitUsage;
    }
    return status;
}
