// What tests of hostile files need: a watch that tells whether anything opened a path, a
// FIFO that never makes an open wait, and a socket at a path.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace testsupport {

// Whether anything opened the file, folder or FIFO at a path after the watch began
// (inotify's open event; looking at the path with stat opens nothing).
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << "no inotify instance";
        if (fd_ >= 0) {
            EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << "cannot watch " << path;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // True once an open has been seen since the watch began.
    bool Opened() {
        alignas(inotify_event) char events[4096];
        while (fd_ >= 0 && ::read(fd_, events, sizeof events) > 0) opened_ = true;
        return opened_;
    }

private:
    int fd_;
    bool opened_ = false;
};

// A FIFO at a path, held open for reading and writing while the object lives: opening it
// never waits for a writer, so a reader that wrongly opens it fails a test instead of
// hanging it. Made before any watch of the path, so holding it counts as no open.
class HeldFifo {
public:
    explicit HeldFifo(const std::filesystem::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << "cannot make the FIFO " << path;
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << "cannot hold the FIFO " << path;
    }
    ~HeldFifo() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

private:
    int fd_ = -1;
};

// A Unix socket bound to a path while the object lives, which no open reaches.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.native().size(), sizeof address.sun_path) << "a path too long for a socket";
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << "cannot bind a socket to " << path;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd_;
};

}  // namespace testsupport
