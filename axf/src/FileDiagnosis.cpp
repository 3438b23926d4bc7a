// Why a file gave no AxF materials, and that an open one changed on disk. The AxF decoding
// library answers a failed open or read with no reason, and the container format is its
// business alone: a file that exists, is a file, can be read and is not empty was refused
// by the library.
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

void ReportFileChanged(const IAxFFile& file) {
    if (!matcore::Reporting()) return;
    const auto* opened = dynamic_cast<const AxFFile*>(&file);
    if (opened == nullptr) return;
    if (const std::optional<std::string> change = opened->ChangeSinceOpen()) {
        axfimport::Find(Vis::FindingSeverity::Error, "file.changed", std::string(),
                        "the file changed on disk after it was opened (" + *change +
                            "): what the AxF decoding library read after the change may be missing or wrong; "
                            "list the file again");
    }
}
