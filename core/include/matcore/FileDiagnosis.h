// Why a file cannot be read, as far as the file system tells it: both importers use it to
// say why a listing found nothing, without knowing anything of the file's format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace matcore {

struct FileProblem {
    const char* code;  // "file.missing", "file.not_a_file", "file.unreadable", "file.empty"
    std::string message;
};

// What keeps the file at path from being read; nothing for a regular file whose first byte
// can be read. Reads at most that byte, and never opens a device, pipe or socket.
std::optional<FileProblem> DiagnoseFile(const std::filesystem::path& path);

}  // namespace matcore
