// Why a file cannot be read, told from the file system and its first byte alone.
#include "matcore/FileDiagnosis.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace matcore {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::optional<FileProblem> DiagnoseFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        // Not there, or a folder on the way cannot be searched: the same to the reader,
        // but the reason says which.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            return FileProblem{"file.unreadable", "it cannot be reached: " + error.message()};
        std::error_code linkError;
        if (fs::is_symlink(fs::symlink_status(path, linkError)))
            return FileProblem{"file.missing", "it is a link to a file that does not exist"};
        return FileProblem{"file.missing", "it does not exist"};
    }
    if (fs::is_directory(status)) return FileProblem{"file.not_a_file", "it is a folder, not a file"};
    // A pipe or a device is never opened here: reading one could wait for ever.
    if (!fs::is_regular_file(status))
        return FileProblem{"file.not_a_file", "it is not a regular file (a device, pipe or socket)"};
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr)
        return FileProblem{"file.unreadable", "it exists but cannot be opened for reading: " + Reason(errno)};
    unsigned char first = 0;
    if (std::fread(&first, 1, 1, file.get()) != 1) {
        if (std::ferror(file.get()) != 0)
            return FileProblem{"file.unreadable", "it exists but cannot be read: " + Reason(errno)};
        return FileProblem{"file.empty", "it is empty (0 bytes)"};
    }
    return std::nullopt;
}

}  // namespace matcore
