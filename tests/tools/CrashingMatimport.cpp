// matimport as it ships but for its test hooks, for the batch and file-system tests (a batch
// of this program runs this program as its workers: they are started from /proc/self/exe):
// - MATIMPORT_TEST_CRASH_ON=NAME: a worker whose file's name (without its folder) is NAME
//   kills itself before it starts, as a crash would end it;
// - MATIMPORT_TEST_FAIL_WRITE=NAME: every write of an output file named NAME fails with
//   ENOSPC, as on a full disk;
// - MATIMPORT_TEST_HOLD_WRITE=NAME, MATIMPORT_TEST_HOLD_FD=N: the first write of an output
//   file named NAME writes the process's pid and a newline to descriptor N, then waits
//   until a signal ends the process, so that a test can stop it in the middle of a write;
// - MATIMPORT_TEST_LAUNCHERS=N: the batch cannot make more than N launcher threads.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "batch/Batch.h"
#include "batch/Worker.h"
#include "cli/CommandLine.h"
#include "commands/Dispatch.h"
#include "images/OutputFile.h"

namespace {

bool Named(const char* variable, const std::filesystem::path& path) {
    const char* name = std::getenv(variable);
    return name != nullptr && path.filename() == name;
}

int OnWrite(const std::filesystem::path& path) {
    if (Named("MATIMPORT_TEST_FAIL_WRITE", path)) return ENOSPC;
    static std::atomic<bool> held{false};
    if (Named("MATIMPORT_TEST_HOLD_WRITE", path) && !held.exchange(true)) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::write(std::atoi(std::getenv("MATIMPORT_TEST_HOLD_FD")), pid.data(), pid.size()) < 0) std::abort();
        for (;;) ::pause();
    }
    return 0;
}

void OnLauncher(std::size_t launcher) {
    if (launcher >= static_cast<std::size_t>(std::atoi(std::getenv("MATIMPORT_TEST_LAUNCHERS")))) {
        throw std::system_error(EAGAIN, std::generic_category(), "thread");
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> exit = ParseCommandLine(argc, argv, options)) return *exit;
    const char* crashOn = std::getenv("MATIMPORT_TEST_CRASH_ON");
    if (IsWorker() && crashOn != nullptr && std::filesystem::path(options.file).filename() == crashOn) {
        std::raise(SIGKILL);
    }
    if (std::getenv("MATIMPORT_TEST_FAIL_WRITE") != nullptr || std::getenv("MATIMPORT_TEST_HOLD_WRITE") != nullptr) {
        OutputFile::SetWriteHook(OnWrite);
    }
    if (std::getenv("MATIMPORT_TEST_LAUNCHERS") != nullptr) SetBatchLauncherHook(OnLauncher);
    return Dispatch(options);
}
