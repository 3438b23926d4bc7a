// Checked writes: each one, and the close that flushes them.
#include "images/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "wb")) {
    if (file_ == nullptr) Fail(errno);
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

void OutputFile::Write(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) Fail(errno);
}

void OutputFile::Close() {
    std::FILE* file = std::exchange(file_, nullptr);
    // A writer through Stream() may have failed without saying so: the stream's error flag
    // tells.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        const int error = errno;
        std::fclose(file);
        Fail(error);
    }
    if (std::fclose(file) != 0) Fail(errno);
}

void OutputFile::Fail(const std::string& reason) const {
    throw std::runtime_error("cannot write " + path_.string() + ": " + reason);
}

void OutputFile::Fail(int error) const { Fail(std::string(std::strerror(error))); }

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    OutputFile file(path);
    file.Write(bytes);
    file.Close();
}
