// The batch: a launcher thread per job slot runs the workers (Worker.h), so that starting
// one worker never holds up another; this thread prints their outputs in the order of the
// files, then the summary.
#include "batch/Batch.h"

#include <sys/wait.h>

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

#include "batch/Worker.h"
#include "cli/ExitStatus.h"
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
void PrintSummary(const std::vector<Job>& jobs, const Totals& totals, int status, double seconds) {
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
        // Each file's own output folder: --gltf of export, --out of the others.
        const std::optional<fs::path>& out = options.command == Command::Export ? options.gltf : options.out;
        if (out) jobs[i].out = *out / outNames[i];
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
