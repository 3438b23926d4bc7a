// Several files in one run: each listed or converted by a matimport process of its own
// (a worker), so that one file's crash stops only that file. The module and the host are
// not known to be safe for threads, so a process never converts two files at once.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"

// The sub-folder of --out DIR for each file: its stem, then STEM_2, STEM_3, ... for a
// stem already taken by an earlier file.
std::vector<std::string> OutFolderNames(const std::vector<std::string>& files);

// Lists or converts files with options.jobs workers at once; prints each file's output
// in the order of files, then the summary. Returns the highest exit status of the files
// (2 for a worker that crashed).
int RunBatch(const Options& options, const std::vector<std::string>& files, const std::vector<std::string>& errors,
             Console& console);

