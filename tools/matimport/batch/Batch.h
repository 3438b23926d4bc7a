// Several files in one run: each listed or converted by a matimport process of its own
// (a worker), so that one file's crash stops only that file. The module and the host are
// not known to be safe for threads, so a process never converts two files at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"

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

// The sub-folder of --out DIR for each file: its stem, then STEM_2, STEM_3, ... for a
// stem already taken by an earlier file.
std::vector<std::string> OutFolderNames(const std::vector<std::string>& files);

// Lists or converts files with options.jobs workers at once; prints each file's output
// in the order of files, then the summary. Returns the highest exit status of the files
// (2 for a worker that crashed).
int RunBatch(const Options& options, const std::vector<std::string>& files, const std::vector<std::string>& errors,
             Console& console);

// In a worker: the tally, to the descriptor named by kWorkerTallyVariable.
void WriteTally(const FileTally& tally);
