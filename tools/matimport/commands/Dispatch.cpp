// Choosing between a batch and one file, and running one file's command with the module
// reporting to the console.
#include "commands/Dispatch.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/Worker.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Inputs.h"
#include "commands/Commands.h"
#include "matimport/MaterialProvider.h"
#include "preview/Preview.h"

namespace {

ProgressMode ChooseProgress(const Options& options) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!options.progress.value_or(terminal)) return ProgressMode::Off;
    return terminal ? ProgressMode::InPlace : ProgressMode::Lines;
}

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Preview renders with programs outside matimport: a batch looks for them once, before
// it starts a worker for every file only to hear the same line from each.
std::optional<std::string> MissingRenderer(const Options& options) {
    if (options.command != Command::Preview) return std::nullopt;
    std::string why;
    if (FindWebTools(why)) return std::nullopt;
    return "preview: " + why;
}

// The provider's own test of the file kind, on the bytes given: the last four characters.
bool IsAxfPath(const std::string& file) { return LowerExtension(file) == ".axf"; }

// Options that only MDL materials use are answered, not silently dropped, when no file of
// the run is an MDL file: over a library of both kinds they are given for its MDL files,
// and a note for each AxF file would bury the findings. A batch answers them once, not
// each worker.
void NoteIgnoredOptions(Console& console, const Options& options, const std::vector<std::string>& files) {
    if (options.quiet || IsWorker()) return;
    if (!std::all_of(files.begin(), files.end(), IsAxfPath)) return;
    const std::string prefix = files.size() == 1 ? files.front() + ": " : "";
    if (options.bakeResolution) {
        console.Line(prefix + "note option.ignored --bake-resolution: only MDL materials are baked; " +
                     "an AxF file's textures keep their own size");
    }
    if (!options.mdlPaths.empty()) {
        console.Line(prefix + "note option.ignored --mdl-path: MDL search paths do not apply to an AxF file");
    }
}

// Memory kept for the way out of a run that ran out of it: the destructors on the way
// allocate too (a JSON value frees its members through a stack of its own), and a
// bad_alloc thrown in one of them ends the process.
constexpr std::size_t kReserveBytes = 16 << 20;
char* reserve = nullptr;

// The first allocation that fails gives the reserve back and fails all the same: the run
// ends, its destructors get the memory.
void OnMemoryExhausted() {
    if (reserve == nullptr) throw std::bad_alloc();
    std::free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
}

void KeepAReserve() {
    reserve = static_cast<char*>(std::malloc(kReserveBytes));
    std::set_new_handler(OnMemoryExhausted);
}

std::string OutOfMemory() {
    rlimit limit{};
    std::string line = "out of memory (std::bad_alloc)";
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        line += ": the address space of the process is limited to " + std::to_string(limit.rlim_cur >> 20) +
                " MiB (ulimit -v)";
    }
    return line;
}

// One file: the provider made as a host makes it, the command, and for a worker its tally.
int RunFile(const Options& options, Console& console) {
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = options.bakeResolution.value_or(0);
    for (const std::string& p : options.mdlPaths) parameters.mdlSearchPaths.emplace_back(p.c_str());
    Vis::MaterialProvider provider(parameters);
    provider.SetReporting(true, &console);
    int status = kExitUsage;
    FileTally tally;
    try {
        status = options.command == Command::List ? RunList(options, provider, tally)
                                                  : RunConvert(options, provider, console, tally);
    } catch (const std::bad_alloc&) {
        console.ClearProgress();
        console.Line(OutOfMemory());
        status = kExitUsage;
    } catch (const std::exception& e) {
        console.ClearProgress();
        console.Line(e.what());
        status = kExitUsage;
    }
    console.ClearProgress();
    if (IsWorker()) WriteTally(tally);
    return status;
}

bool OutputWritten() {
    const bool flushed = std::fflush(stdout) == 0;
    return flushed && std::ferror(stdout) == 0;
}

}  // namespace

int Dispatch(const Options& options) {
    KeepAReserve();
    if (IsWorker()) DieWithTheBatch();
    const Inputs inputs = ExpandInputs(options.inputs);
    Console console(stderr, ChooseProgress(options), options.file, TerminalColumns());
    if (options.quiet) console.HideNotes();
    NoteIgnoredOptions(console, options, inputs.files);
    int status = kExitUsage;
    try {
        if (!inputs.Batch()) {
            status = RunFile(options, console);
        } else if (const std::optional<std::string> missing = MissingRenderer(options)) {
            console.Line(*missing);
        } else {
            status = RunBatch(options, inputs, console);
        }
    } catch (const std::bad_alloc&) {
        console.Line(OutOfMemory());
        return kExitUsage;
    }
    if (!OutputWritten()) {
        console.Line(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kExitUsage;
    }
    return status;
}
