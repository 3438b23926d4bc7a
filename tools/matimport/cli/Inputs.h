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

    // Several files, or a folder: each file goes to a process of its own.
    bool Batch() const { return files.size() > 1 || walked || !errors.empty(); }
};

// The files the inputs name, in their order: a folder gives the files in it and its
// sub-folders whose names end in ".axf" or ".mdl" in any case (how the module tells the
// kinds apart), sorted by path; a folder with none of them stands as itself, so that the
// module says why it cannot be read.
Inputs ExpandInputs(const std::vector<std::string>& inputs);
