// Checked writes through a temporary file: each write, the close that flushes them, and the
// rename that puts the whole file in place.
#include "images/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "images/OutputFolder.h"

namespace {

// mkstemp makes its file 0600; outputs get the mode a plain create would give them. Read
// once, while the program has one thread: umask can only be read by setting it.
const mode_t kFileMode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}();

OutputFile::WriteHook writeHook = nullptr;

}  // namespace

void OutputFile::SetWriteHook(WriteHook hook) { writeHook = hook; }

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    // A device or a FIFO the user named is written to, not replaced: nothing of it can be
    // half written, and a rename over it would put a plain file in its place.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            Fail(error);
        }
        return;
    }
    const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
    std::string name = (folder / ("." + path_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) Fail(errno);
    temporary_ = name;
    if (::fchmod(fd, kFileMode) != 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        Fail(error);
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Hook() const {
    if (writeHook == nullptr) return;
    if (const int error = writeHook(path_)) Fail(error);
}

void OutputFile::Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

void OutputFile::Write(const void* data, std::size_t size) {
    Hook();
    if (std::fwrite(data, 1, size, file_) != size) Fail(errno);
}

void OutputFile::Close() {
    Hook();
    std::FILE* file = std::exchange(file_, nullptr);
    // A writer through Stream() may have failed without saying so: the stream's error flag
    // tells.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        // A stream that failed earlier may have left errno as something else meanwhile.
        const int error = errno != 0 ? errno : EIO;
        std::fclose(file);
        Fail(error);
    }
    if (std::fclose(file) != 0) Fail(errno);
    if (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
    temporary_.clear();
}

void OutputFile::Fail(const std::string& reason) const {
    throw std::runtime_error("cannot write " + ShownPath(path_).string() + ": " + reason);
}

void OutputFile::Fail(int error) const { Fail(std::string(std::strerror(error))); }

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    OutputFile file(path);
    file.Write(bytes);
    file.Close();
}
