// Workers run matimport itself (/proc/self/exe) on one file each; their standard output,
// standard error and tally go to anonymous in-memory files that are read once they exit.
//
// At many jobs of small files the parent's own cost per file bounds the batch, so it is
// kept small: workers are started with posix_spawn, which does not copy the parent's page
// tables as fork does (nor pays the copy-on-write faults after it); their files are memfds,
// which cost no inode of the file system /tmp is on; and each job slot has a launcher
// thread of its own, so that starting one worker never holds up another.
#include "batch/Batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/ExitStatus.h"
#include "report/JsonDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kTallyDescriptor = 3;

struct Job {
    std::string file;
    std::optional<fs::path> out;
    std::FILE* stdoutFile = nullptr;
    std::FILE* stderrFile = nullptr;
    std::FILE* tallyFile = nullptr;
    pid_t pid = -1;
    Clock::time_point start{};
    double seconds = 0;
    int status = 0;
    int signal = 0;
    bool done = false;
    FileTally tally;
    std::string outText;
    std::string errText;
    std::string document;  // with --json: the file's document as the batch's prints it
    bool ready = false;    // the launcher is done with the job: the printing thread may read it
};

std::string ReadAll(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::rewind(file);
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The lowest descriptor a worker's file may have: above the three a worker is given, so that
// placing them never duplicates a descriptor onto itself (which would leave its
// close-on-exec flag set).
constexpr int kFirstFileDescriptor = 10;

// An anonymous temporary file that workers started later do not inherit.
std::FILE* TemporaryFile() {
    const int made = ::memfd_create("matimport-worker", MFD_CLOEXEC);
    if (made < 0) return nullptr;
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, kFirstFileDescriptor);
    ::close(made);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w+");
    if (file == nullptr) ::close(fd);
    return file;
}

std::vector<std::string> WorkerArgs(const Options& options, const Job& job) {
    std::vector<std::string> args{"matimport", options.command == Command::List ? "list" : "convert"};
    if (options.json) args.emplace_back("--json");
    for (const std::string& p : options.mdlPaths) args.push_back("--mdl-path=" + p);
    if (!options.strict) args.emplace_back("--lenient");
    if (options.command == Command::Convert) {
        if (options.index) args.push_back("--index=" + std::to_string(*options.index));
        if (options.bakeResolution) args.push_back("--bake-resolution=" + std::to_string(*options.bakeResolution));
        if (job.out) args.push_back("--out=" + job.out->string());
        if (options.exrCompression) args.push_back("--exr-compression=" + *options.exrCompression);
        args.emplace_back("--no-progress");
    }
    args.emplace_back("--");
    args.push_back(job.file);
    return args;
}

constexpr char kSdkThreadsVariable[] = "MDL_SDK_THREADS";

// The environment of this run, with the worker's tally descriptor (sanitizer options and
// the rest pass on unchanged). The workers share the cores: each one's MDL SDK bakes with
// its share of them, unless the user set the SDK's thread count.
std::vector<std::string> WorkerEnvironment(std::size_t parallel) {
    const std::string prefix = std::string(kWorkerTallyVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + std::to_string(kTallyDescriptor));
    if (std::getenv(kSdkThreadsVariable) == nullptr) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        env.push_back(std::string(kSdkThreadsVariable) + "=" + std::to_string(std::max<std::size_t>(1, cores / parallel)));
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts job's worker with its three files in place; on failure the job is done with
// status 2 and the reason.
// envp: the workers' environment, shared by every launcher (posix_spawn only reads it).
void Start(const Options& options, Job& job, char* const* envp) {
    job.start = Clock::now();
    job.stdoutFile = TemporaryFile();
    job.stderrFile = TemporaryFile();
    job.tallyFile = TemporaryFile();
    std::vector<std::string> args = WorkerArgs(options, job);
    std::vector<char*> argv = Pointers(args);
    int error = 0;
    if (job.stdoutFile == nullptr || job.stderrFile == nullptr || job.tallyFile == nullptr) {
        error = errno != 0 ? errno : EMFILE;
    } else {
        posix_spawn_file_actions_t actions;
        error = ::posix_spawn_file_actions_init(&actions);
        if (error == 0) {
            const int placed[][2] = {{::fileno(job.stdoutFile), STDOUT_FILENO},
                                     {::fileno(job.stderrFile), STDERR_FILENO},
                                     {::fileno(job.tallyFile), kTallyDescriptor}};
            for (const auto& [from, to] : placed) {
                if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, from, to);
            }
            if (error == 0) error = ::posix_spawn(&job.pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp);
            ::posix_spawn_file_actions_destroy(&actions);
        }
    }
    if (error != 0 || job.pid <= 0) {
        job.pid = -1;
        for (std::FILE* file : {job.stdoutFile, job.stderrFile, job.tallyFile}) {
            if (file != nullptr) std::fclose(file);
        }
        job.stdoutFile = job.stderrFile = job.tallyFile = nullptr;
        job.errText = "matimport: " + job.file + ": cannot start a worker: " + std::strerror(error) + "\n";
        job.status = kExitUsage;
        job.done = true;
    }
}

FileTally ParseTally(const std::string& text) {
    FileTally tally;
    long long m = 0, c = 0, l = 0, f = 0;
    if (std::sscanf(text.c_str(), "%lld %lld %lld %lld", &m, &c, &l, &f) == 4) {
        tally = {m, c, l, f};
    }
    return tally;
}

// The worker's end, as waitpid gave it.
void Ended(Job& job, int raw) {
    job.seconds = std::chrono::duration<double>(Clock::now() - job.start).count();
    job.done = true;
    if (WIFSIGNALED(raw)) {
        job.signal = WTERMSIG(raw);
        job.status = kExitUsage;
    } else {
        // 127: the worker could not run matimport at all.
        job.status = std::min(WIFEXITED(raw) ? WEXITSTATUS(raw) : kExitUsage, kExitUsage);
    }
}

// What the worker left in its files.
void ReadOutputs(Job& job) {
    if (job.stdoutFile == nullptr) return;  // never started: Start said why
    job.outText = ReadAll(job.stdoutFile);
    job.errText = ReadAll(job.stderrFile);
    job.tally = ParseTally(ReadAll(job.tallyFile));
    job.stdoutFile = job.stderrFile = job.tallyFile = nullptr;
}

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

void PrintSummary(const std::vector<Job>& jobs, const Totals& totals, int status, double seconds) {
    std::size_t width = std::string("FILE").size();
    for (const Job& job : jobs) width = std::max(width, job.file.size());
    const int w = static_cast<int>(width);
    std::fprintf(stderr, "matimport: summary of %zu file(s)\n", jobs.size());
    std::fprintf(stderr, "  %-*s %9s %9s %11s %6s %6s %8s\n", w, "FILE", "MATERIALS", "CONVERTED", "WITH LOSSES",
                 "FAILED", "STATUS", "TIME");
    auto row = [&](const std::string& name, const FileTally& t, const std::string& shownStatus, double s) {
        std::fprintf(stderr, "  %-*s %9s %9s %11s %6s %6s %7.2fs\n", w, name.c_str(), Count(t.materials).c_str(),
                     Count(t.converted).c_str(), Count(t.losses).c_str(), Count(t.failed).c_str(),
                     shownStatus.c_str(), s);
    };
    for (const Job& job : jobs) {
        const FileTally none{-1, -1, -1, -1};
        row(job.file, job.signal != 0 ? none : job.tally,
            job.signal != 0 ? "signal " + std::to_string(job.signal) : std::to_string(job.status), job.seconds);
    }
    row(std::to_string(jobs.size()) + " file(s)", totals.Shown(), std::to_string(status), seconds);
}

json SummaryJson(const std::vector<Job>& jobs, const Totals& totals, int status, double seconds) {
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
    return {{"files", jobs.size()},
            {"materials", t.materials},
            {"converted", CountJson(t.converted)},
            {"with_losses", CountJson(t.losses)},
            {"failed", CountJson(t.failed)},
            {"crashed", totals.crashed},
            {"exit_status", status},
            {"seconds", seconds},
            {"file_statuses", std::move(files)}};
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
        if (stem.empty()) stem = "file";
        std::string name = stem;
        for (int n = 2; taken.count(name) != 0; ++n) name = stem + "_" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

int RunBatch(const Options& options, const std::vector<std::string>& files, const std::vector<std::string>& errors,
             Console& console) {
    const Clock::time_point start = Clock::now();
    int status = errors.empty() ? 0 : kExitUsage;
    for (const std::string& e : errors) console.Line(e);
    std::vector<Job> jobs(files.size());
    const std::vector<std::string> outNames = OutFolderNames(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        jobs[i].file = files[i];
        if (options.out) jobs[i].out = *options.out / outNames[i];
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
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    auto launch = [&] {
        Job* left = nullptr;
        for (;;) {
            Job* job = nullptr;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (next < jobs.size()) job = &jobs[next++];
            }
            if (job != nullptr) Start(options, *job, envp.data());
            if (left != nullptr) {
                ReadOutputs(*left);
                if (options.json) left->document = NestedDocument(*left);
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    left->ready = true;
                }
                changed.notify_one();
            }
            if (job == nullptr) return;
            if (!job->done) {
                int raw = 0;
                pid_t waited = -1;
                do {
                    waited = ::waitpid(job->pid, &raw, 0);
                } while (waited < 0 && errno == EINTR);
                Ended(*job, waited == job->pid ? raw : W_EXITCODE(kExitUsage, 0));
            }
            left = job;
        }
    };
    std::vector<std::thread> launchers;
    for (std::size_t i = 0; i < std::min(parallel, jobs.size()); ++i) launchers.emplace_back(launch);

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
    console.ClearProgress();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (options.json) {
        const std::string document = BatchDocument(documents, SummaryJson(jobs, totals, status, seconds));
        std::fwrite(document.data(), 1, document.size(), stdout);
        std::fputc('\n', stdout);
    }
    PrintSummary(jobs, totals, status, seconds);
    return status;
}

void WriteTally(const FileTally& tally) {
    const char* variable = std::getenv(kWorkerTallyVariable);
    if (variable == nullptr) return;
    const int fd = std::atoi(variable);
    const std::string text = std::to_string(tally.materials) + " " + std::to_string(tally.converted) + " " +
                             std::to_string(tally.losses) + " " + std::to_string(tally.failed) + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
        // The summary then counts nothing for this file; its output and status still stand.
    }
}

bool IsWorker() { return std::getenv(kWorkerTallyVariable) != nullptr; }
