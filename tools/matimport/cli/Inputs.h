// The files a run's inputs name, as the module tells material files apart.
#pragma once

#include <string>
#include <vector>

// The last four characters of a file name, lower-cased: the module tells ".axf" from
// ".mdl" by them, without regard to case.
std::string LowerExtension(const std::string& name);

struct Inputs {
    std::vector<std::string> files;
    // A folder gave files.
    bool walked = false;
    // A line for each folder that could not be read through.
    std::vector<std::string> errors;
    // What a walk met and did not take, for the summary.
    struct Skipped {
        std::string path;
        std::string reason;
    };
    std::vector<Skipped> skipped;

    // Several files, or a folder: each file goes to a process of its own.
    bool Batch() const { return files.size() > 1 || walked || !errors.empty() || !skipped.empty(); }
};

// The files the inputs name, in their order: a folder gives the files in it and its
// sub-folders whose names end in ".axf" or ".mdl" in any case (how the module tells the
// kinds apart), sorted by path; a folder with none of them stands as itself, so that the
// module says why it cannot be read. Links to files are followed, links to folders not.
// Entries so named that are no regular file (FIFOs, devices, sockets, folders), and links
// that lead nowhere (dangling, loops) whatever their names, are skipped with the reason.
Inputs ExpandInputs(const std::vector<std::string>& inputs);
