// Starting a worker, reading what it left, and the tally it leaves.
#include "batch/Worker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/ExitStatus.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTallyDescriptor = 3;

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
    std::vector<std::string> args{"matimport", CommandName(options.command)};
    if (options.json) args.emplace_back("--json");
    for (const std::string& p : options.mdlPaths) args.push_back("--mdl-path=" + p);
    if (options.strict) args.emplace_back("--strict");
    if (options.quiet) args.emplace_back("--quiet");
    if (options.command != Command::List) {
        if (options.index) args.push_back("--index=" + std::to_string(*options.index));
        if (options.bakeResolution) args.push_back("--bake-resolution=" + std::to_string(*options.bakeResolution));
        if (job.out) args.push_back((options.command == Command::Export ? "--gltf=" : "--out=") + job.out->string());
        if (options.glb) args.emplace_back("--glb");
        if (options.exrCompression) args.push_back("--exr-compression=" + *options.exrCompression);
        args.emplace_back("--no-progress");
    }
    args.emplace_back("--");
    args.push_back(job.file);
    return args;
}

constexpr char kSdkThreadsVariable[] = "MDL_SDK_THREADS";
// The batch's pid, for the worker to tell whether the batch is gone already.
constexpr char kParentVariable[] = "MATIMPORT_WORKER_PARENT";

FileTally ParseTally(const std::string& text) {
    FileTally tally;
    long long m = 0, c = 0, l = 0, f = 0;
    if (std::sscanf(text.c_str(), "%lld %lld %lld %lld", &m, &c, &l, &f) == 4) {
        tally = {m, c, l, f};
    }
    return tally;
}

}  // namespace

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
    env.push_back(std::string(kParentVariable) + "=" + std::to_string(::getpid()));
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

void ReadOutputs(Job& job) {
    if (job.stdoutFile == nullptr) return;  // never started: Start said why
    job.outText = ReadAll(job.stdoutFile);
    job.errText = ReadAll(job.stderrFile);
    job.tally = ParseTally(ReadAll(job.tallyFile));
    job.stdoutFile = job.stderrFile = job.tallyFile = nullptr;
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

void DieWithTheBatch() {
    // SIGKILL when the launcher thread that started this worker ends, which it does only
    // once the worker ended, unless the batch itself ends (kill -9 included).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kParentVariable);
    if (parent != nullptr && ::getppid() != static_cast<pid_t>(std::atoll(parent))) ::_exit(kExitUsage);
}

bool IsWorker() { return std::getenv(kWorkerTallyVariable) != nullptr; }
