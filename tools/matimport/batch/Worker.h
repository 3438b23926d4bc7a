// One worker of a batch: a matimport process (/proc/self/exe) on one file, its standard
// output, standard error and tally in anonymous in-memory files read once it exits; and,
// in the worker, the tally it leaves.
//
// At many jobs of small files the parent's own cost per file bounds the batch, so it is
// kept small: workers are started with posix_spawn, which does not copy the parent's page
// tables as fork does (nor pays the copy-on-write faults after it), and their files are
// memfds, which cost no inode of the file system /tmp is on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

// What a worker did with its file, for the summary. -1: not counted (a listing converts
// nothing).
struct FileTally {
    std::int64_t materials = 0;  // records listed, or materials converted
    std::int64_t converted = -1;
    std::int64_t losses = -1;  // converted, with a loss
    std::int64_t failed = -1;
};

// A worker finds the descriptor for its tally in this environment variable; a run
// without it is not a worker.
constexpr const char* kWorkerTallyVariable = "MATIMPORT_WORKER_FD";

// Whether this run is a batch's worker.
bool IsWorker();
// In a worker: be killed when the batch that started it dies, however it dies; ends at once
// when the batch is gone already.
void DieWithTheBatch();
// In a worker: the tally, to the descriptor named by kWorkerTallyVariable.
void WriteTally(const FileTally& tally);

// One file of a batch and its worker, from the start to what it left. A job belongs to the
// launcher that runs it until `ready`.
struct Job {
    std::string file;
    // The file's own output folder: --out, or export's --gltf.
    std::optional<std::filesystem::path> out;
    std::FILE* stdoutFile = nullptr;
    std::FILE* stderrFile = nullptr;
    std::FILE* tallyFile = nullptr;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start{};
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


// The environment of this run for workers, `parallel` at once, with the worker's tally
// descriptor; and its strings as the pointer array posix_spawn takes (into env, which
// must outlive it).
std::vector<std::string> WorkerEnvironment(std::size_t parallel);
std::vector<char*> Pointers(std::vector<std::string>& strings);

// Starts job's worker with its three files in place; on failure the job is done with
// status 2 and the reason. envp: the workers' environment, shared by every launcher
// (posix_spawn only reads it).
void Start(const Options& options, Job& job, char* const* envp);
// The worker's end, as waitpid gave it.
void Ended(Job& job, int raw);
// What the worker left in its files.
void ReadOutputs(Job& job);
