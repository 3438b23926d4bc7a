// `matimport list`: the records the module lists for a file.
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "cli/ExitStatus.h"
#include "cli/Verdict.h"
#include "commands/Commands.h"
#include "report/JsonDocument.h"
#include "report/MaterialReport.h"
#include "text/TerminalText.h"

using nlohmann::json;

namespace {

// A null preview reads as "none"; any other value must carry numeric width and height, so 512 by
// 256 gives "512x256".
std::string PreviewText(const json& preview) {
    if (preview.is_null()) return "none";
    return std::to_string(preview["width"].get<int>()) + "x" + std::to_string(preview["height"].get<int>());
}

}  // namespace

// SetFile runs first: the report is asked for only once the provider has been given the file.
Listing ListFile(Vis::MaterialProvider& provider, const Options& options) {
    Listing listing;
    listing.records = provider.SetFile(QorUnicodeString(options.file.c_str()));
    listing.report = provider.GetReport();
    return listing;
}

json FileDocument(const Options& options, const Listing& listing) {
    json document = json::object();
    SetPath(document, "file", options.file);
    document["report"] = DescribeReport(listing.report);
    return document;
}

namespace {

// Empties a value from the deepest members up. Each child is already an empty container when it is
// removed, so its destructor has no members to gather and needs no memory for that. The recursion
// goes as deep as the document nests.
void TakeApart(json& value) {
    if (value.is_array()) {
        json::array_t& array = value.get_ref<json::array_t&>();
        while (!array.empty()) {
            TakeApart(array.back());
            array.pop_back();
        }
    } else if (value.is_object()) {
        json::object_t& object = value.get_ref<json::object_t&>();
        while (!object.empty()) {
            const auto last = std::prev(object.end());
            TakeApart(last->second);
            object.erase(last);
        }
    }
}

}  // namespace

// The count of exceptions in flight is taken here, so the destructor can tell an exception thrown
// during the guard's life from one already unwinding when it was made. On a normal exit the
// document is left to its own destructor.
DocumentGuard::DocumentGuard(json& document) : document_(document), exceptions_(std::uncaught_exceptions()) {}

DocumentGuard::~DocumentGuard() {
    if (std::uncaught_exceptions() > exceptions_) TakeApart(document_);
}

int RunList(const Options& options, Vis::MaterialProvider& provider, FileTally& tally) {
    const Listing listing = ListFile(provider, options);
    // Set before any output, so RunFile still has the count for its tally if a later step throws.
    tally.materials = static_cast<std::int64_t>(listing.records.size());
    json out = FileDocument(options, listing);
    // Declared after out and so destroyed before it: the guard needs the document still alive.
    const DocumentGuard guard(out);
    // Set even with no records, so the JSON then shows an empty array.
    out["records"] = json::array();
    for (std::size_t i = 0; i < listing.records.size(); ++i) {
        json record = DescribeRecord(*listing.records[i]);
        record["position"] = i;
        out["records"].push_back(std::move(record));
    }
    if (options.json) {
        std::printf("%s\n", DumpDocument(out).c_str());
    } else if (!listing.Unreadable()) {
        std::printf("%s: %zu record(s)\n", TerminalSafe(options.file).c_str(), listing.records.size());
        for (std::size_t i = 0; i < listing.records.size(); ++i) {
            const Vis::IMaterialFileInfo& record = *listing.records[i];
            std::printf("  %zu [%d] %s  file type %d  preview %s  %s\n", i, record.GetIndex(),
                        TerminalSafe(record.GetName().CastToCharPtr()).c_str(), record.GetFileType(),
                        PreviewText(out["records"][i]["preview"]).c_str(),
                        TerminalSafe(record.GetFilePath().CastToCharPtr()).c_str());
        }
    }
    // An unreadable file ends here whatever options.strict says; with --json its document has been
    // printed already, while the text form prints nothing.
    if (listing.Unreadable()) return kExitUsage;
    Verdict verdict;
    verdict.Add(listing.report);
    return verdict.ExitStatus(options.strict);
}
