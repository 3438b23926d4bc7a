// The shared side of the tests on a real MDL SDK.
#include "RealSdk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "StderrCapture.h"
#include "TestPaths.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

// POSIX leaves this declaration to the program; RunProgram passes it on so that the child gets
// this process's environment.
extern char** environ;

namespace realmdl {

namespace fs = std::filesystem;

namespace {

// Empty until StartSdkCapturingOutput has run.
std::string startupOutput;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// clang-format off
const KnownRefusal kKnownRefusals[] = {
    {"2020.0.2", "core_definitions", "'base::blend_normals' has not been declared",
     "an example module of a later SDK release: its header says MDL 1.6, but it calls base::blend_normals and passes "
     "a varying matrix to base::transform_coordinate, neither of which this release's ::base offers"},
    {"2020.0.2", "tutorials", "resolve file path './resources/example.png'",
     "the module's images, light profile and measured BSDF are left out of tests/data (the real distiller's lines "
     "were made with the resources unresolved, reading as black), and a module whose resources the SDK cannot "
     "resolve is not loaded; the import sets no option of the execution context. Besides, this example of a later "
     "SDK release has a let expression (example_let_expressions) whose second name this release does not see"},
    {"2025.0.0", "tutorials", "resolve file path './resources/example.png'",
     "the module's images, light profile and measured BSDF are left out of tests/data (the real distiller's lines "
     "were made with the resources unresolved, reading as black), and a module whose resources the SDK cannot "
     "resolve is not loaded; the import sets no option of the execution context"},
};
// clang-format on

}  // namespace

// Release and module must both match: core_definitions is found under 2020.0.2 but gives null
// under 2025.0.0. The pointer refers to the static table, so callers need not free it.
const KnownRefusal* FindRefusal(const std::string& module) {
    for (const KnownRefusal& refusal : kKnownRefusals) {
        // Making a std::string of the version compares the text; two plain C strings would be
        // compared by address.
        if (refusal.release == std::string(realmdl::kHeaderVersion) && refusal.module == module) return &refusal;
    }
    return nullptr;
}

int NewestMdlMinorVersion() {
    // The product version's year: releases before 2021 read MDL up to 1.6; 2025 reads 1.9.
    return std::atoi(kHeaderVersion) >= 2025 ? 9 : 6;
}

const std::string& StartupOutput() { return startupOutput; }

// The capture is opened before the SDK is requested, so that what this call writes to stderr is
// kept for the tests to show when there is no SDK.
void StartSdkCapturingOutput() {
    testsupport::StderrCapture capture;
    GetMdlSdk();
    startupOutput = capture.Finish();
}

std::vector<fs::path> DataModules() {
    std::vector<fs::path> modules;
    for (const auto& entry : fs::recursive_directory_iterator(testpaths::SourceDir() / "tests/data/mdl")) {
        if (entry.path().extension() == ".mdl") modules.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting gives the parameterized tests the same
    // sequence on every run.
    std::sort(modules.begin(), modules.end());
    return modules;
}

// A file with the line "mdl 1.6;" gives 6. Without such a line, or when the file cannot be read,
// the result is -1, which is below every supported version, so callers comparing against the
// newest one treat the module as readable.
int MdlMinorVersionOf(const fs::path& module) {
    std::smatch match;
    const std::string text = ReadWhole(module);
    static const std::regex header("(^|\\n)\\s*mdl\\s+1\\.([0-9]+)\\s*;");
    return std::regex_search(text, match, header) ? std::atoi(match[2].str().c_str()) : -1;
}

// The child's output goes to temporary files instead of pipes, so it can write any amount to
// either stream without blocking while the parent just waits. If the spawn fails, exitCode keeps
// its initial value and both texts are empty.
ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    char outName[] = "/tmp/matimport_real_out_XXXXXX";
    char errName[] = "/tmp/matimport_real_err_XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and
    // outlive the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, without a search through PATH; a nonzero return is an error
    // number and means there is no child to wait for.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported as shells do it: signal 11 gives 139.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    // Read only after the child has been waited for, and before the files are removed.
    run.out = ReadWhole(outName);
    run.err = ReadWhole(errName);
    fs::remove(outName);
    fs::remove(errName);
    return run;
}

// An unset variable and one set to nothing both come back as an empty string, which spares callers
// a null check.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace realmdl
