// Why a file gave no AxF materials. The AxF decoding library answers a failed open with no
// handle and no reason, and the container format is its business alone: a file that
// exists, is a file, can be read and is not empty was refused by the library.
#include <filesystem>
#include <optional>
#include <string>

#include "Findings.h"
#include "axfimport/AxFFile.h"
#include "matcore/FileDiagnosis.h"

void ReportFileNotOpened(const QorUnicodeString& path, bool accessRefused) {
    if (!matcore::Reporting()) return;
    // The host's narrow form is the one its own file test reads.
    if (const std::optional<matcore::FileProblem> problem =
            matcore::DiagnoseFile(std::filesystem::path(path.CastToCharPtr()))) {
        axfimport::Find(Vis::FindingSeverity::Error, problem->code, std::string(), problem->message);
    } else if (accessRefused) {
        axfimport::Find(Vis::FindingSeverity::Error, "file.unreadable", std::string(),
                        "the host's access test refuses to let it be read");
    } else {
        axfimport::Find(Vis::FindingSeverity::Error, "file.not_opened", std::string(),
                        "the AxF decoding library could not open it: truncated, corrupt or not an AxF file");
    }
}
