// Running the matimport executable from a test: arguments passed as they are (bytes, no
// shell), standard output and error captured, or standard error on a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"

namespace toolstest {

struct MatimportRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;  // standard error, or everything the terminal got when it ran on one
};

struct RunSetup {
    // The program run; empty: matimport as it ships.
    std::string program;
    std::filesystem::path cwd;  // empty: the test's own
    // Where standard output goes; empty: captured into MatimportRun::out.
    std::string stdoutPath;
    // Standard output open for reading only, so that every write to it fails (EBADF): a
    // standard output that takes nothing, on machines without /dev/full.
    bool stdoutUnwritable = false;
    // Standard error on a pseudo-terminal of this width instead of a file.
    bool terminal = false;
    int columns = 200;
    // A limit on the program's address space (RLIMIT_AS), in bytes.
    std::optional<rlim_t> addressSpace;
};

namespace detail {

inline std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child: standard output to path, then the program. Never returns.
[[noreturn]] inline void Exec(const RunSetup& setup, const std::string& outPath, std::vector<std::string> args) {
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(127);
    if (setup.addressSpace) {
        const rlimit limit{*setup.addressSpace, *setup.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    const int out = setup.stdoutUnwritable ? ::open(outPath.c_str(), O_RDONLY | O_CREAT, 0644)
                                           : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    std::vector<char*> argv = Argv(args);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

inline int ExitStatus(pid_t pid, int* signal = nullptr) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (signal != nullptr) *signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace detail

// Runs matimport (MATIMPORT_PATH, or setup.program) with args in folder (its files for the
// captured streams).
inline MatimportRun RunMatimport(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                 const RunSetup& setup = {}) {
    std::vector<std::string> full{setup.program.empty() ? std::string(MATIMPORT_PATH) : setup.program};
    full.insert(full.end(), args.begin(), args.end());
    const std::string outPath = setup.stdoutPath.empty() ? (folder / "stdout.txt").string() : setup.stdoutPath;
    const std::filesystem::path errPath = folder / "stderr.txt";
    MatimportRun run;
    if (setup.terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(setup.columns);
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) return run;
        if (pid == 0) detail::Exec(setup, outPath, full);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.err.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the program has exited and closed its side
            }
        }
        ::close(master);
        run.status = detail::ExitStatus(pid);
    } else {
        const pid_t pid = ::fork();
        if (pid < 0) return run;
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
            detail::Exec(setup, outPath, full);
        }
        run.status = detail::ExitStatus(pid, &run.signal);
        run.err = testsupport::TempDir::Read(errPath);
    }
    if (setup.stdoutPath.empty()) run.out = testsupport::TempDir::Read(outPath);
    return run;
}

}  // namespace toolstest
