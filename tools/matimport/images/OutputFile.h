// A file the tools write, written through this one type so that every failure, a full disk
// included, is reported the same way.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Opens path for writing (created or truncated). Every failure throws std::runtime_error
// "cannot write PATH: REASON". Owns its stream: a file not closed by Close (an exception on
// the way) is closed unchecked when the object goes.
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
    // Writes what is still buffered and closes: a full disk shows only here.
    void Close();

    const std::filesystem::path& Path() const { return path_; }
    // Throws the failure of writing this file, for a reason found by its writer.
    [[noreturn]] void Fail(const std::string& reason) const;

private:
    [[noreturn]] void Fail(int error) const;

    std::filesystem::path path_;
    std::FILE* file_;
};

// Writes the whole file at once.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
