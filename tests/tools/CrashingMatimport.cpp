// matimport as it ships but for one thing, for the batch tests: a worker whose file's name
// (without its folder) is the value of MATIMPORT_TEST_CRASH_ON kills itself before it
// starts, as a crash would end it. A batch of this program runs this program as its
// workers (they are started from /proc/self/exe).
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "batch/Worker.h"
#include "cli/CommandLine.h"
#include "commands/Dispatch.h"

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> exit = ParseCommandLine(argc, argv, options)) return *exit;
    const char* crashOn = std::getenv("MATIMPORT_TEST_CRASH_ON");
    if (IsWorker() && crashOn != nullptr && std::filesystem::path(options.file).filename() == crashOn) {
        std::raise(SIGKILL);
    }
    return Dispatch(options);
}
