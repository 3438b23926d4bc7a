// matimport's command line: what the user asked for, read with CLI11.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class Command { List, Convert, Export, Preview };

struct Options {
    Command command = Command::List;
    // Files and folders as given: on POSIX a file name is bytes, not necessarily UTF-8.
    std::vector<std::string> inputs;
    // The one file a run converts or lists; a batch sets it for each of its workers.
    std::string file;
    // Files converted at once in a batch; absent: one per core.
    std::optional<int> jobs;
    // A list position (from 0), not the record's own index.
    std::optional<long long> index;
    // Absent: the module's default. Only MDL materials are baked.
    std::optional<std::int32_t> bakeResolution;
    std::vector<std::string> mdlPaths;
    std::optional<std::filesystem::path> out;
    // The OpenEXR compression of float textures written to --out; absent: none.
    std::optional<std::string> exrCompression;
    // export: the folder of the glTF assets.
    std::optional<std::filesystem::path> gltf;
    // export: one binary glTF file per record instead of .gltf, .bin and PNG files.
    bool glb = false;
    bool json = false;
    // Whether a loss (a finding of severity "loss") fails the run, as a failed
    // conversion does (--strict), or only failures do (--lenient, the default): a
    // conversion that wrote its output with losses is a routine result, and the losses
    // are printed and counted either way.
    bool strict = false;
    // Absent: progress on a terminal only.
    std::optional<bool> progress;
    // No notes and no progress on standard error; errors, losses and the summary stay.
    bool quiet = false;
};

// The command's name as typed.
const char* CommandName(Command command);

// Fills options from the command line. Returns the exit status when the run ends here:
// 0 after printing the help or the version to standard output, 2 after one line on
// standard error for a usage error; nothing when the command is to run.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& options);

// The help of the whole program (--help, `matimport help`): the commands, the inputs, the
// exit statuses.
std::string MatimportHelp();
// The help of one command (`COMMAND --help`, `matimport help COMMAND`): what it does and
// its own options only.
std::string CommandHelp(Command command);
