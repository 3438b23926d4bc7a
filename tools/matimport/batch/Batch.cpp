// The batch: a launcher thread per job slot runs the workers (Worker.h), so that starting
// one worker never holds up another; this thread prints their outputs in the order of the
// files, then the summary.
#include "batch/Batch.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string.h>
#include <string_view>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "batch/Worker.h"
#include "cli/ExitStatus.h"
#include "images/OutputFolder.h"
#include "report/JsonDocument.h"
#include "text/TerminalText.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string Count(std::int64_t n) { return n < 0 ? "-" : std::to_string(n); }

json CountJson(std::int64_t n) { return n < 0 ? json(nullptr) : json(n); }

std::string Rate(double count, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds > 0 ? count / seconds : 0.0);
    return text;
}

struct Totals {
    FileTally tally{0, 0, 0, 0};
    bool listing = false;
    std::size_t crashed = 0;
    void Add(const Job& job) {
        tally.materials += job.tally.materials;
        if (job.tally.converted >= 0) tally.converted += job.tally.converted;
        if (job.tally.losses >= 0) tally.losses += job.tally.losses;
        if (job.tally.failed >= 0) tally.failed += job.tally.failed;
        if (job.signal != 0) ++crashed;
    }
    FileTally Shown() const { return listing ? FileTally{tally.materials, -1, -1, -1} : tally; }
};

// The table on standard error: names escaped, and the FILE column padded by the columns
// a name takes on the terminal (a wide character takes two, a combining mark none), so
// that the counts line up whatever the names' bytes.
void PrintSummary(const std::vector<Job>& jobs, const std::vector<Inputs::Skipped>& skipped, const Totals& totals,
                  int status, double seconds) {
    std::vector<std::string> names;
    int width = DisplayWidth("FILE");
    for (const Job& job : jobs) {
        names.push_back(TerminalSafe(job.file));
        width = std::max(width, DisplayWidth(names.back()));
    }
    const std::string total = std::to_string(jobs.size()) + " file(s)";
    width = std::max(width, DisplayWidth(total));
    std::fprintf(stderr, "matimport: summary of %zu file(s)\n", jobs.size());
    std::fprintf(stderr, "  %s %9s %9s %11s %6s %6s %8s\n", PadToWidth("FILE", width).c_str(), "MATERIALS",
                 "CONVERTED", "WITH LOSSES", "FAILED", "STATUS", "TIME");
    auto row = [&](const std::string& name, const FileTally& t, const std::string& shownStatus, double s) {
        std::fprintf(stderr, "  %s %9s %9s %11s %6s %6s %7.2fs\n", PadToWidth(name, width).c_str(),
                     Count(t.materials).c_str(), Count(t.converted).c_str(), Count(t.losses).c_str(),
                     Count(t.failed).c_str(), shownStatus.c_str(), s);
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const FileTally none{-1, -1, -1, -1};
        row(names[i], job.signal != 0 ? none : job.tally,
            job.signal != 0 ? "signal " + std::to_string(job.signal) : std::to_string(job.status), job.seconds);
    }
    row(total, totals.Shown(), std::to_string(status), seconds);
    if (skipped.empty()) return;
    std::fprintf(stderr, "  skipped %zu entr%s of the folders:\n", skipped.size(), skipped.size() == 1 ? "y" : "ies");
    for (const Inputs::Skipped& s : skipped) std::fprintf(stderr, "  %s: %s\n", TerminalSafe(s.path).c_str(), TerminalSafe(s.reason).c_str());
}

json SummaryJson(const std::vector<Job>& jobs, const std::vector<Inputs::Skipped>& skipped, const Totals& totals,
                 int status, double seconds) {
    const FileTally t = totals.Shown();
    json files = json::array();
    for (const Job& job : jobs) {
        json entry = json::object();
        SetPath(entry, "file", job.file);
        entry["exit_status"] = job.status;
        entry["signal"] = job.signal != 0 ? json(job.signal) : json(nullptr);
        entry["seconds"] = job.seconds;
        files.push_back(std::move(entry));
    }
    json skips = json::array();
    for (const Inputs::Skipped& s : skipped) {
        json entry = json::object();
        SetPath(entry, "path", s.path);
        entry["reason"] = s.reason;
        skips.push_back(std::move(entry));
    }
    return {{"files", jobs.size()},
            {"materials", t.materials},
            {"converted", CountJson(t.converted)},
            {"with_losses", CountJson(t.losses)},
            {"failed", CountJson(t.failed)},
            {"crashed", totals.crashed},
            {"exit_status", status},
            {"seconds", seconds},
            {"file_statuses", std::move(files)},
            {"skipped", std::move(skips)}};
}

// A file's document as its worker printed it; without one (a crash, a usage error), only
// the file's name, and the signal that ended the worker.
json FileJson(const Job& job) {
    json document = json::parse(job.outText, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        document = json::object();
        SetPath(document, "file", job.file);
    }
    if (job.signal != 0) document["signal"] = job.signal;
    return document;
}

// The file's document for the batch's --json output, as an element of its "files". A
// worker's own document is passed on as it printed it, once it is known to be whole: it is
// the text that parsing it and printing it again would give (the same printer, keys in
// order, numbers in their shortest exact form), without the parent's serial work of doing
// so for every file at the end.
std::string NestedDocument(const Job& job) {
    std::string text = job.outText;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (job.signal != 0 || !json::accept(text)) text = DumpDocument(FileJson(job));
    return text;
}

// The batch's --json document: {"files": [...], "summary": {...}}, as DumpDocument would
// print it with the files' documents in place.
std::string BatchDocument(const std::vector<std::string>& files, const json& summary) {
    std::string out;
    JsonWriter writer([&out](std::string_view text) { out += text; });
    writer.BeginObject();
    writer.Key("files");
    writer.BeginArray();
    for (const std::string& file : files) writer.Printed(file);
    writer.End();
    writer.Key("summary");
    writer.Value(summary);
    writer.End();
    return out;
}

}  // namespace

std::vector<std::string> OutFolderNames(const std::vector<std::string>& files) {
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const std::string& file : files) {
        std::string stem = fs::path(file).stem().string();
        // "...axf" has the stem "..", "..axf" the stem ".": neither may name a sub-folder.
        if (stem.empty() || stem == "." || stem == "..") stem = "file";
        std::string name = stem;
        for (int n = 2; taken.count(name) != 0; ++n) name = stem + "_" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

namespace {

// What the signal handler may reach: the pid of each launcher's running worker (0: none).
// A pid stays here until its worker is reaped, so that it is never one the system gave
// again to another process.
std::atomic<std::atomic<pid_t>*> runningWorkers{nullptr};
std::atomic<std::size_t> launcherCount{0};
std::atomic<int> interruption{0};

void KillRunningWorkers() {
    std::atomic<pid_t>* workers = runningWorkers.load();
    const std::size_t count = launcherCount.load();
    for (std::size_t i = 0; workers != nullptr && i < count; ++i) {
        const pid_t pid = workers[i].load();
        if (pid > 0) ::kill(pid, SIGKILL);
    }
}

// SIGINT, SIGTERM, SIGHUP to the batch: its workers are stopped with it (they may be in
// another process group, where the terminal's signal does not reach them).
extern "C" void OnInterruption(int signal) {
    interruption.store(signal);
    KillRunningWorkers();
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers of the batch's signals for its lifetime, the earlier ones back after it.
class InterruptionHandlers {
public:
    InterruptionHandlers() {
        struct sigaction action {};
        action.sa_handler = OnInterruption;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kInterruptions); ++i) ::sigaction(kInterruptions[i], &action, &old_[i]);
    }
    ~InterruptionHandlers() {
        for (std::size_t i = 0; i < std::size(kInterruptions); ++i) ::sigaction(kInterruptions[i], &old_[i], nullptr);
    }
    InterruptionHandlers(const InterruptionHandlers&) = delete;
    InterruptionHandlers& operator=(const InterruptionHandlers&) = delete;

private:
    struct sigaction old_[std::size(kInterruptions)] {};
};

BatchLauncherHook launcherHook = nullptr;

// Waits for the worker to end without reaping it, clears its slot, then reaps it.
int WaitFor(pid_t pid, std::atomic<pid_t>& slot) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    slot.store(0);
    int raw = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid ? raw : W_EXITCODE(kExitUsage, 0);
}

void NotRun(Job& job, const std::string& why) {
    job.errText = "matimport: " + job.file + ": not run: " + why + "\n";
    job.status = kExitUsage;
    job.done = true;
}

// The staging folders of workers that were stopped before they could remove them.
void RemoveLeftovers(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name[0] == '.' && name.find(".matimport-") != std::string::npos) fs::remove_all(it->path(), ignored);
    }
}

// The limits a thread is made within, for the message of one that could not be made.
std::string ThreadLimits() {
    const auto limit = [](int resource, int shift) {
        rlimit value{};
        if (::getrlimit(resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY) return std::string("unlimited");
        return std::to_string(value.rlim_cur >> shift);
    };
    return " (each thread's stack: ulimit -s " + limit(RLIMIT_STACK, 10) + " KiB, address space: ulimit -v " +
           limit(RLIMIT_AS, 10) + " KiB, processes: ulimit -u " + limit(RLIMIT_NPROC, 0) + ")";
}

std::string SignalName(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace

void SetBatchLauncherHook(BatchLauncherHook hook) { launcherHook = hook; }

namespace {

// A worker's lines that name a file under the batch's staging folder (the paths of the
// renders preview prints) name it where it will be once the folder is put in place.
std::string AtFinalFolder(const std::string& text, const std::string& staging, const std::string& final) {
    std::string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const bool under = text.compare(start, staging.size(), staging) == 0 && start + staging.size() < end &&
                           text[start + staging.size()] == '/';
        shown += under ? final + text.substr(start + staging.size(), end - start - staging.size())
                       : text.substr(start, end - start);
        start = end;
    }
    return shown;
}

}  // namespace

int RunBatch(const Options& options, const Inputs& inputs, Console& console) {
    const std::vector<std::string>& files = inputs.files;
    const std::vector<std::string>& errors = inputs.errors;
    const Clock::time_point start = Clock::now();
    int status = errors.empty() ? 0 : kExitUsage;
    for (const std::string& e : errors) console.Line(e);
    // --out as a whole is staged: the files' sub-folders are put in place together at the end.
    std::optional<OutputFolder> staged;
    if (options.out) {
        if (const std::optional<std::string> why = Stage(staged, *options.out)) {
            console.Line(*why);
            return kExitUsage;
        }
    }
    std::vector<Job> jobs(files.size());
    const std::vector<std::string> outNames = OutFolderNames(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        jobs[i].file = files[i];
        // Each file's own output folder: under --gltf of export, which several exports may
        // share and so is not staged; under the staged --out of the others.
        if (options.command == Command::Export && options.gltf) {
            jobs[i].out = *options.gltf / outNames[i];
        } else if (staged) {
            jobs[i].out = staged->Path() / outNames[i];
        }
    }
    const std::size_t parallel = options.jobs ? static_cast<std::size_t>(*options.jobs)
                                              : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> env = WorkerEnvironment(parallel);
    const std::vector<char*> envp = Pointers(env);

    // One launcher thread per job slot starts a worker, waits for it, and starts the next
    // before it reads what the last one left (so the freed core is not kept waiting for
    // that). Starting a worker holds its launcher until the worker runs matimport: with one
    // launcher for all slots, that alone kept cores idle once files took a few milliseconds
    // each. This thread prints, in the order of the files.
    const std::size_t slots = std::min(parallel, jobs.size());
    const std::unique_ptr<std::atomic<pid_t>[]> running(new std::atomic<pid_t>[slots]);
    for (std::size_t i = 0; i < slots; ++i) running[i].store(0);
    runningWorkers.store(running.get());
    launcherCount.store(slots);
    interruption.store(0);
    const InterruptionHandlers handlers;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::string stopped;  // why the files not yet started are not run
    auto finished = [&](Job& job) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            job.ready = true;
        }
        changed.notify_one();
    };
    auto launch = [&](std::size_t slot) {
        Job* left = nullptr;
        for (;;) {
            Job* job = nullptr;
            std::string why;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (next < jobs.size()) job = &jobs[next++];
                why = stopped;
            }
            if (why.empty() && interruption.load() != 0) why = "the batch was interrupted";
            if (job != nullptr) {
                if (why.empty()) {
                    Start(options, *job, envp.data());
                    running[slot].store(job->pid);
                    // A signal that came before the pid was in its slot did not stop it.
                    if (interruption.load() != 0 && job->pid > 0) ::kill(job->pid, SIGKILL);
                } else {
                    NotRun(*job, why);
                }
            }
            if (left != nullptr) {
                ReadOutputs(*left);
                if (options.json) left->document = NestedDocument(*left);
                finished(*left);
            }
            if (job == nullptr) return;
            if (!job->done) Ended(*job, WaitFor(job->pid, running[slot]));
            left = job;
        }
    };
    std::vector<std::thread> launchers;
    try {
        for (std::size_t i = 0; i < slots; ++i) {
            if (launcherHook != nullptr) launcherHook(i);
            launchers.emplace_back(launch, i);
        }
    } catch (const std::system_error& e) {
        // The batch stops: what runs is stopped, what did not start is not run.
        const std::string why = std::string("cannot start a thread of the batch: ") + e.what() + ThreadLimits();
        console.Line(why);
        std::vector<Job*> left;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopped = why;
            for (; next < jobs.size(); ++next) left.push_back(&jobs[next]);
        }
        for (Job* job : left) NotRun(*job, why), finished(*job);
        KillRunningWorkers();
        status = kExitUsage;
    }

    Totals totals;
    totals.listing = options.command == Command::List;
    std::vector<std::string> documents;
    // Each file's output once it and every file before it are done, then a progress step
    // for it: the files counted are those printed, so that each step's materials are the
    // materials of its files, and no step is merged into the next when files end together.
    for (std::size_t shown = 0; shown < jobs.size(); ++shown) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return jobs[shown].ready; });
        }
        Job& job = jobs[shown];
        totals.Add(job);
        status = std::max(status, job.status);
        console.Lines(job.errText);
        if (job.signal != 0) {
            console.Line(job.file + ": the conversion crashed (signal " + std::to_string(job.signal) + ")");
        }
        if (options.json) {
            documents.push_back(std::move(job.document));
            job.document = std::string();
        } else if (!job.outText.empty()) {
            console.ClearProgress();
            if (staged) {
                job.outText = AtFinalFolder(job.outText, TerminalSafe(staged->Path().string()),
                                            TerminalSafe(staged->Final().string()));
            }
            std::fwrite(job.outText.data(), 1, job.outText.size(), stdout);
            std::fflush(stdout);
        }
        job.outText = std::string();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t done = shown + 1;
        console.ShowProgress("[" + std::to_string(done) + "/" + std::to_string(jobs.size()) + " files] " +
                             std::to_string(totals.tally.materials) + " materials, " +
                             Rate(static_cast<double>(done), seconds) + " files/s, " +
                             Rate(static_cast<double>(totals.tally.materials), seconds) + " materials/s");
    }
    for (std::thread& launcher : launchers) launcher.join();
    runningWorkers.store(nullptr);
    console.ClearProgress();
    const int signal = interruption.load();
    if (signal != 0) {
        console.Line("interrupted by " + SignalName(signal) + ": the workers are stopped" +
                     (staged ? ", " + staged->Final().string() + " is left as it was" : std::string()));
        status = kExitUsage;
    } else if (staged && stopped.empty()) {
        // A file whose worker did not put its outputs in place (it failed or crashed) keeps
        // the sub-folder it had: each sub-folder holds one file's outputs of one run.
        for (const Job& job : jobs) {
            if (job.out) ::rmdir(job.out->c_str());
        }
        RemoveLeftovers(staged->Path());
        try {
            staged->Commit();
        } catch (const std::runtime_error& e) {
            console.Line(e.what());
            status = kExitUsage;
        }
    }
    staged.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (options.json) {
        const std::string document = BatchDocument(documents, SummaryJson(jobs, inputs.skipped, totals, status, seconds));
        std::fwrite(document.data(), 1, document.size(), stdout);
        std::fputc('\n', stdout);
    }
    PrintSummary(jobs, inputs.skipped, totals, status, seconds);
    if (signal != 0) {
        // Ended by the signal, as the shell expects of an interrupted program.
        std::fflush(stdout);
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    return status;
}
