// The commands, each on the one file of options.file: list, and convert with export and
// preview. Each prints its output, says on the console what went wrong, fills the tally of
// the file and returns the exit status.
#pragma once

#include <nlohmann/json.hpp>

#include "batch/Worker.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "matimport/MaterialProvider.h"

int RunList(const Options& options, Vis::MaterialProvider& provider, FileTally& tally);
// convert, export and preview. Throws std::runtime_error naming the file when an output
// file cannot be written.
int RunConvert(const Options& options, Vis::MaterialProvider& provider, Console& console, FileTally& tally);

// The records of the file and the findings of listing them.
struct Listing {
    Vis::MaterialFileInfoList records;
    Vis::ConversionReport report;
    // Nothing listed and the module said why: the file cannot be read at all.
    bool Unreadable() const { return records.empty() && report.HasErrors(); }
};

Listing ListFile(Vis::MaterialProvider& provider, const Options& options);

// {"file", "report"} of the file's document; the command adds its records or materials.
nlohmann::json FileDocument(const Options& options, const Listing& listing);

// Takes a command's document apart, last entries first, when an exception leaves the
// command: the JSON library's destructor allocates a stack as large as a container to
// free it, which with memory exhausted (a listing of millions of records) throws where it
// cannot and ends the process. Taken apart leaves first, nothing is allocated.
class DocumentGuard {
public:
    explicit DocumentGuard(nlohmann::json& document);
    ~DocumentGuard();
    DocumentGuard(const DocumentGuard&) = delete;
    DocumentGuard& operator=(const DocumentGuard&) = delete;

private:
    nlohmann::json& document_;
    int exceptions_;
};
