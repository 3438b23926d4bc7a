// The tests on a real MDL SDK: they run in a copy of their program placed in a host folder
// beside the SDK's library and plug-ins (scripts/test-real-mdl.sh assembles it), so that the
// module finds the SDK as a host installation offers it. What they share: the release the
// build is for, what the SDK printed while it started, the modules under tests/data/mdl, and
// a program run in another folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <mi/neuraylib/version.h>

namespace realmdl {

// The release the module was built for, as its headers name it ("2020.0.2", "2025.0.0").
inline constexpr const char* kHeaderVersion = MI_NEURAYLIB_PRODUCT_VERSION_STRING;

// The newest MDL version (minor number of 1.x) the build's release reads: 2020.0.2 reads up
// to MDL 1.6, 2025 up to 1.9.
int NewestMdlMinorVersion();

// A module whose header names an MDL version the release reads, and which the release still
// refuses.
struct KnownRefusal {
    const char* release;  // the headers' product version
    const char* module;   // the file's stem
    const char* says;     // in the report's reason, the SDK's message
    const char* why;
};
// The build's release's refusal of the module (by its file's stem), or null.
const KnownRefusal* FindRefusal(const std::string& module);

// What standard error received while the SDK started (the test program's first MDL call,
// made before any test).
const std::string& StartupOutput();
// Starts the SDK, capturing what it prints; main calls it once before the tests.
void StartSdkCapturingOutput();

// Every module file under tests/data/mdl, in path order.
std::vector<std::filesystem::path> DataModules();
// The minor version of the module's "mdl 1.x;" header; -1 without one.
int MdlMinorVersionOf(const std::filesystem::path& module);

// A program run to its end with its standard output and error.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs `program` with `arguments` in a fresh process, the environment as this one's.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// An environment variable, or "" when it is not set.
std::string Environment(const char* name);

}  // namespace realmdl
