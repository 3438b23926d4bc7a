// Several files in one run: each listed or converted by a matimport process of its own
// (a worker), so that one file's crash stops only that file. The module and the host are
// not known to be safe for threads, so a process never converts two files at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Inputs.h"

// The sub-folder of --out DIR for each file: its stem, then STEM_2, STEM_3, ... for a
// stem already taken by an earlier file.
std::vector<std::string> OutFolderNames(const std::vector<std::string>& files);

// Lists or converts the inputs' files with options.jobs workers at once; prints each file's output
// in the order of files, then the summary, with what the walks skipped. Returns the highest exit status of the files
// (2 for a worker that crashed, or a file not run because a thread of the batch could not be
// made). With --out DIR, the files' sub-folders are staged and put in place together once
// every worker has ended (OutputFolder). SIGINT, SIGTERM or SIGHUP stop the workers, leave
// DIR as it was, and, after the summary, end the process by the same signal.
int RunBatch(const Options& options, const Inputs& inputs, Console& console);


// For the tests' own build of matimport only (the shipped program never sets it): called
// before each launcher thread is made, with its number; it may throw std::system_error as
// a thread that cannot be made does.
using BatchLauncherHook = void (*)(std::size_t launcher);
void SetBatchLauncherHook(BatchLauncherHook hook);
