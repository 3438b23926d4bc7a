// A file the tools write, written through this one type so that every failure, a full disk
// included, is reported the same way, and so that no file is ever seen half written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Writes path through a temporary file of its own folder (".NAME.XXXXXX", created with
// O_EXCL, so never through a link), renamed over path by Close: a reader sees the old file
// or the whole new one, and a link already at path is replaced, not written through. Every
// failure throws std::runtime_error "cannot write PATH: REASON". Owns its stream: a file
// not closed by Close (an exception on the way) is closed unchecked and its temporary file
// removed when the object goes; path is then as it was. A device or a FIFO at path is
// written directly.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);
    void Write(const void* data, std::size_t size);
    // The stream, for a library that writes through one (libpng); its errors show at Close.
    std::FILE* Stream() const { return file_; }
    // Writes what is still buffered, closes and renames the file into place: a full disk
    // shows here at the latest.
    void Close();

    const std::filesystem::path& Path() const { return path_; }
    // Throws the failure of writing this file, for a reason found by its writer.
    [[noreturn]] void Fail(const std::string& reason) const;

    // For the tests' own build of matimport only (the shipped program never sets it): called
    // before each write and before the close of every file, with the file's final path; a
    // non-zero errno it returns fails that write as the system would.
    using WriteHook = int (*)(const std::filesystem::path& path);
    static void SetWriteHook(WriteHook hook);

private:
    [[noreturn]] void Fail(int error) const;
    void Hook() const;

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
};

// Writes the whole file at once.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
