// Staging a run's folder beside it, locking it, and exchanging the two at the end.
#include "images/OutputFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "images/OutputFile.h"

namespace {

namespace fs = std::filesystem;

// In a staging folder from its start to its exchange: a folder beside DIR that holds it
// was being written; one without it holds what DIR held before.
constexpr const char* kStagingMarker = ".matimport-staging";

[[noreturn]] void Refuse(const fs::path& folder, const std::string& why) {
    throw std::runtime_error("cannot write into " + folder.string() + ": " + why);
}

std::string Reason(int error) { return std::strerror(error); }

// The folder's descriptor with an exclusive lock on it; -1 with busy set when another run
// holds it, -1 with errno for any other failure.
int LockFolder(const fs::path& folder, bool& busy) {
    busy = false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        busy = error == EWOULDBLOCK;
        errno = error;
        return -1;
    }
    return fd;
}

bool SameFile(int fd, const fs::path& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves what `from` holds and `to` lacks into `to`. False when something could not be moved:
// `from` must then stay, since it holds files of the user's.
bool MoveBack(const fs::path& from, const fs::path& to) {
    std::error_code error;
    bool all = true;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name == kStagingMarker || Exists(to / name)) continue;
        if (std::rename(it->path().c_str(), (to / name).c_str()) != 0) all = false;
    }
    return all && !error;
}

// Staging folders of DIR's earlier runs that no live run holds: removed while still being
// written; the old outputs swapped out of DIR otherwise, which give back what DIR lacks.
void TakeUpLeftovers(const fs::path& parent, const std::string& prefix, const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        bool busy = false;
        const int fd = LockFolder(it->path(), busy);
        if (fd < 0) continue;
        std::error_code ignored;
        if (Exists(it->path() / kStagingMarker) || MoveBack(it->path(), folder)) fs::remove_all(it->path(), ignored);
        ::close(fd);
    }
}

// The live staging folders, each with the folder it stands for.
std::mutex stagingMutex;
std::vector<std::pair<fs::path, fs::path>> stagings;

void Register(const fs::path& staging, const fs::path& shown) {
    const std::lock_guard<std::mutex> lock(stagingMutex);
    stagings.emplace_back(staging, shown);
}

void Unregister(const fs::path& staging) {
    const std::lock_guard<std::mutex> lock(stagingMutex);
    for (auto it = stagings.begin(); it != stagings.end(); ++it) {
        if (it->first == staging) {
            stagings.erase(it);
            return;
        }
    }
}

}  // namespace

fs::path ShownPath(const fs::path& path) {
    const std::lock_guard<std::mutex> lock(stagingMutex);
    for (const auto& [staging, shown] : stagings) {
        const fs::path relative = path.lexically_relative(staging);
        if (!relative.empty() && *relative.begin() != "..") return relative == "." ? shown : shown / relative;
    }
    return path;
}

OutputFolder::OutputFolder(const fs::path& folder) : named_(folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (::stat(path.c_str(), &st) != 0) {
            const int why = errno;
            Refuse(folder, "it is a symbolic link to " + target.string() + ", which " +
                               (why == ENOENT ? std::string("does not exist") : "cannot be reached: " + Reason(why)));
        }
        if (!S_ISDIR(st.st_mode)) Refuse(folder, "it is a symbolic link to " + target.string() + ", not a folder");
        path = fs::canonical(path, error);
        if (error) Refuse(folder, error.message());
    } else if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) Refuse(folder, "it exists and is not a folder");
    } else {
        if (errno != ENOENT) throw std::runtime_error("cannot create " + folder.string() + ": " + Reason(errno));
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) Refuse(folder, "cannot create " + path.parent_path().string() + ": " + error.message());
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Refuse(folder, "cannot create it: " + Reason(errno));
    }
    if (path == path.root_path()) Refuse(folder, "the root folder cannot be replaced");
    folder_ = path;

    // Another run may exchange DIR between the open and the lock: the lock counts only on
    // the folder that is DIR once it is held.
    for (int attempt = 0;; ++attempt) {
        bool busy = false;
        folderFd_.fd = LockFolder(folder_, busy);
        if (busy) {
            Refuse(folder, "another matimport run is writing it (it is locked); wait for that run to end, or choose "
                           "another folder");
        }
        if (folderFd_.fd < 0) Refuse(folder, Reason(errno));
        if (SameFile(folderFd_.fd, folder_)) break;
        ::close(folderFd_.fd);
        folderFd_.fd = -1;
        if (attempt == 10) Refuse(folder, "it keeps being replaced while this run locks it");
    }
    if (::fstat(folderFd_.fd, &st) != 0) Refuse(folder, Reason(errno));

    const std::string prefix = "." + folder_.filename().string() + ".matimport-";
    TakeUpLeftovers(folder_.parent_path(), prefix, folder_);
    std::string staging = (folder_.parent_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(staging.data()) == nullptr) {
        Refuse(folder, "cannot create its staging folder " + staging + ": " + Reason(errno));
    }
    staging_ = staging;
    shownStaging_ = staging_;
    bool busy = false;
    stagingFd_.fd = LockFolder(staging_, busy);
    if (stagingFd_.fd < 0 || ::fchmod(stagingFd_.fd, st.st_mode & 07777) != 0) {
        const int why = errno;
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        Refuse(folder, "cannot lock its staging folder " + staging + ": " + Reason(why));
    }
    Register(staging_, named_);
    try {
        WriteFile(staging_ / kStagingMarker, "");
    } catch (...) {
        Unregister(staging_);
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        throw;
    }
}

OutputFolder::Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

OutputFolder::~OutputFolder() {
    Unregister(shownStaging_);
    if (!staging_.empty()) {
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
    }
}

void OutputFolder::Commit() {
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE) != 0) {
        Refuse(named_, "cannot put the new outputs in place: " + Reason(errno));
    }
    // From here staging_ holds DIR's old contents: it is removed only once what the run did
    // not replace is back in DIR.
    const fs::path old = std::exchange(staging_, fs::path());
    ::unlink((folder_ / kStagingMarker).c_str());
    if (!MoveBack(old, folder_)) {
        throw std::runtime_error("the outputs are in " + named_.string() + ", but files it held before stay in " +
                                 old.string() + ": they could not be moved back");
    }
    std::error_code error;
    fs::remove_all(old, error);
}

std::optional<std::string> Stage(std::optional<OutputFolder>& staged, const fs::path& folder) {
    try {
        staged.emplace(folder);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void MakeOwnFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return;
    const int why = errno;
    struct stat st {};
    if (why == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                             (why == EEXIST ? std::string("something that is not a folder has its name") : Reason(why)));
}
