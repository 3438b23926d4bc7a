// Why a file gave no AxF materials, told as far as the file system can tell it. The AxF
// decoding library answers a failed open with no handle and no reason, and the container
// format is its business alone, so nothing here reads the bytes beyond the first: a file
// that exists, is a file, can be read and is not empty was refused by the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "Findings.h"
#include "axfimport/AxFFile.h"

namespace {

struct Diagnosis {
    const char* code;
    std::string message;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Reason(int error) { return std::strerror(error); }

Diagnosis Diagnose(const std::filesystem::path& path, bool accessRefused) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        // Not there, or a folder on the way cannot be searched: the same to the reader,
        // but the reason says which.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            return {"file.unreadable", "it cannot be reached: " + error.message()};
        std::error_code linkError;
        if (fs::is_symlink(fs::symlink_status(path, linkError)))
            return {"file.missing", "it is a link to a file that does not exist"};
        return {"file.missing", "it does not exist"};
    }
    if (fs::is_directory(status)) return {"file.not_a_file", "it is a folder, not a file"};
    // A pipe or a device is never opened here: reading one could wait for ever.
    if (!fs::is_regular_file(status))
        return {"file.not_a_file", "it is not a regular file (a device, pipe or socket)"};
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr)
        return {"file.unreadable", "it exists but cannot be opened for reading: " + Reason(errno)};
    unsigned char first = 0;
    if (std::fread(&first, 1, 1, file.get()) != 1) {
        if (std::ferror(file.get()) != 0)
            return {"file.unreadable", "it exists but cannot be read: " + Reason(errno)};
        return {"file.empty", "it is empty (0 bytes)"};
    }
    if (accessRefused)
        return {"file.unreadable", "the host's access test refuses to let it be read"};
    return {"file.not_opened",
            "the AxF decoding library could not open it: truncated, corrupt or not an AxF file"};
}

}  // namespace

void ReportFileNotOpened(const QorUnicodeString& path, bool accessRefused) {
    if (!matcore::Reporting()) return;
    // The host's narrow form is the one its own file test reads.
    const Diagnosis diagnosis = Diagnose(std::filesystem::path(path.CastToCharPtr()), accessRefused);
    axfimport::Find(Vis::FindingSeverity::Error, diagnosis.code, std::string(), diagnosis.message);
}
