// Start-up of the MDL SDK in fresh processes: each scenario runs in a copy of this test,
// placed in a folder of its own with only the libraries the scenario gives it, so the
// library search finds exactly those and the process-wide SDK state starts zero-filled.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MdlTestSupport.h"
#include "matimport/MaterialProvider.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kScenarioVariable = "MDL_LOADER_SCENARIO";
constexpr const char* kSdkDirVariable = "MDL_LOADER_SDK_DIR";
constexpr const char* kFaultVariable = "MDL_LOADER_FAULT";
constexpr const char* kMarker = "--- libraries copied ---\n";
// The SDK's image plug-in, which the loader loads by its full path beside the executable.
constexpr const char* kImagePlugin = "nv_freeimage.so";

fs::path SelfDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// ---- the child side: one scenario, reported on standard output as "key=value" lines

void Report(const std::string& key, const std::string& value) { std::printf("%s=%s\n", key.c_str(), value.c_str()); }

// Copies the SDK's libraries from the build folder next to this copy of the test.
void CopyIn(const std::vector<std::string>& names) {
    const fs::path from = std::getenv(kSdkDirVariable);
    for (const std::string& name : names) {
        fs::copy_file(from / name, SelfDirectory() / name, fs::copy_options::overwrite_existing);
    }
    std::fputs(kMarker, stderr);
    std::fflush(stderr);
}

std::string Listing(const fs::path& module) {
    Vis::MaterialProvider provider;
    std::string names;
    for (const Vis::MaterialFileInfoPtr& record : provider.SetFile(module.c_str())) {
        names += std::string(record->GetName().CastToCharPtr()) + ";";
    }
    return names;
}

fs::path WriteModule() {
    const fs::path file = SelfDirectory() / "modules" / "loader_module.mdl";
    fs::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "w");
    std::fputs("mdl 1.4;\nexport material first() = material();\nexport material second() = material();\n", out);
    std::fclose(out);
    return file;
}

void MissingThenCopied() {
    const fs::path module = WriteModule();
    Report("first.sdk", GetMdlSdk() == nullptr ? "none" : "loaded");
    Report("first.listing", Listing(module));
    std::vector<QorUnicodeString> names;
    Report("first.status", std::to_string(ListMdlModuleMaterials(module.c_str(), {}, names)));
    CopyIn({"libmdl_sdk.so", kImagePlugin});
    Report("second.listing", Listing(module));
    MdlSdk* sdk = GetMdlSdk();
    Report("same.instance", sdk != nullptr && GetMdlSdk() == sdk && sdk->started ? "yes" : "no");
    const std::vector<std::string> paths = mdltest::ModulePaths(sdk);
    // The SDK starts with "." as its only module path; the paths start-up registers follow it.
    const auto registered = std::find_if(paths.begin(), paths.end(), [](const std::string& p) { return p != "."; });
    Report("first.module.path", registered == paths.end() ? "" : *registered);
    Report("executable.directory", SelfDirectory().string());
}

void MismatchedLibrary() {
    Report("first.sdk", GetMdlSdk() == nullptr ? "none" : "loaded");
    Report("second.sdk", GetMdlSdk() == nullptr ? "none" : "loaded");
    // The version the library itself answers, for the parent to compare the line with.
    void* library = dlopen("libmdl_sdk.so", RTLD_NOW | RTLD_NOLOAD);
    auto* factory =
        library != nullptr ? reinterpret_cast<MiFactoryFunction*>(dlsym(library, kMiFactorySymbol)) : nullptr;
    mi::base::Handle<mi::base::IInterface> offered(factory != nullptr ? factory(mi::neuraylib::IVersion::IID()) : nullptr);
    auto version = offered.get_interface<mi::neuraylib::IVersion>();
    Report("library.version", version ? version->get_product_version() : "");
    std::vector<QorUnicodeString> names;
    Report("listing.status", std::to_string(ListMdlModuleMaterials(WriteModule().c_str(), {}, names)));
}

void PluginMissingThenCopied() {
    Report("first.sdk", GetMdlSdk() == nullptr ? "none" : "loaded");
    CopyIn({kImagePlugin});
    Report("second.sdk", GetMdlSdk() == nullptr ? "none" : "loaded");
    Report("second.listing", Listing(WriteModule()));
}

// One step of the start failing once (MDL_LOADER_FAULT), on an SDK state of the scenario's
// own: what the first and the second load answer, the SDK's status in between, and how often
// the SDK was started.
void TransientFault() {
    const testsupport::MdlStandinHooks hooks(dlopen("libmdl_sdk.so", RTLD_NOW));
    MdlSdk sdk{};
    hooks.Clear();
    hooks.FailAt(std::getenv(kFaultVariable), 1);
    Report("first", LoadMdlSdk(&sdk) == kQorOk ? "loaded" : "none");
    Report("status", sdk.neuray != nullptr ? std::to_string(sdk.neuray->get_status()) : "no interface");
    Report("second", LoadMdlSdk(&sdk) == kQorOk ? "loaded" : "none");
    Report("starts", std::to_string(hooks.CallCount("start")));
}

// A reporting listing of a process whose SDK cannot start: what its report says.
void ReportedUnavailable() {
    Vis::MaterialProvider provider;
    provider.SetReporting(true);
    provider.SetFile(WriteModule().c_str());
    std::string codes;
    for (const Vis::ConversionFinding& f : provider.GetReport().findings) {
        codes += f.code + ";";
        if (f.code == "mdl.sdk_unavailable") {
            Report("unavailable.message", f.message);
            Report("unavailable.severity", Vis::FindingSeverityName(f.severity));
        }
    }
    Report("codes", codes);
}

int RunScenario(const std::string& scenario) {
    static const std::map<std::string, std::function<void()>> scenarios = {
        {"reported_unavailable", ReportedUnavailable},
        {"missing_then_copied", MissingThenCopied},
        {"mismatched_library", MismatchedLibrary},
        {"plugin_missing_then_copied", PluginMissingThenCopied},
        {"transient_fault", TransientFault},
    };
    const auto found = scenarios.find(scenario);
    if (found == scenarios.end()) return 2;
    found->second();
    std::fflush(stdout);
    return 0;
}

// ---- the parent side

struct ChildRun {
    int exitCode = -1;
    std::map<std::string, std::string> report;
    std::string err;
    // Standard error before and after the child copied libraries in.
    std::string ErrBeforeCopy() const { return err.substr(0, err.find(kMarker)); }
    std::string ErrAfterCopy() const {
        const std::string::size_type marker = err.find(kMarker);
        return marker == std::string::npos ? std::string() : err.substr(marker + std::strlen(kMarker));
    }
};

// Runs `scenario` in a copy of this test inside dir, next to the host's libraries and the
// files of `sdk` (build-folder path relative to bin, name to give it).
ChildRun RunInFreshProcess(const mdltest::TempDir& dir, const std::string& scenario,
                           const std::vector<std::pair<std::string, std::string>>& sdk,
                           const std::string& fault = std::string()) {
    const fs::path bin = SelfDirectory();
    const fs::path self = dir.Path() / "mdl_loader_tests";
    fs::copy_file("/proc/self/exe", self);
    fs::permissions(self, fs::perms::owner_all);
    const std::vector<std::string> excluded = {"libmdl_sdk.so", kImagePlugin, "libmatimport_module.so"};
    for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lib", 0) != 0 || name.find(".so") == std::string::npos) continue;
        if (std::find(excluded.begin(), excluded.end(), name) != excluded.end() || entry.is_directory()) continue;
        fs::copy_file(entry.path(), dir.Path() / name);
    }
    for (const auto& [from, name] : sdk) fs::copy_file(bin / from, dir.Path() / name);

    // The environment of this process, its library path replaced by the child's folder: no
    // other folder can offer an SDK, and the folder is searched even where the runpath is
    // not (a sanitizer's dlopen interceptor hides the real caller from the loader).
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LD_LIBRARY_PATH=", 16) != 0) variables.emplace_back(*variable);
    }
    variables.push_back("LD_LIBRARY_PATH=" + dir.Path().string());
    variables.push_back(std::string(kScenarioVariable) + "=" + scenario);
    variables.push_back(std::string(kSdkDirVariable) + "=" + bin.string());
    if (!fault.empty()) variables.push_back(std::string(kFaultVariable) + "=" + fault);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path out = dir.Path() / "stdout.txt";
    const fs::path err = dir.Path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = self.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ChildRun run;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << self << ": " << std::strerror(spawned);
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream lines(mdltest::ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type equals = line.find('=');
        if (equals != std::string::npos) run.report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    run.err = mdltest::ReadFile(err);
    return run;
}

constexpr const char* kListed = "mdl::loader_module::first;mdl::loader_module::second;";

TEST(MdlSdkLoader, WithoutTheLibraryNothingIsListedOrPrintedUntilItIsPutInPlace) {
    mdltest::TempDir dir;
    const ChildRun run = RunInFreshProcess(dir, "missing_then_copied", {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.report.at("first.sdk"), "none");
    EXPECT_EQ(run.report.at("first.listing"), "");
    EXPECT_EQ(run.report.at("first.status"), std::to_string(kGeneralFailure));
    EXPECT_EQ(run.ErrBeforeCopy(), "") << "a missing library prints nothing";
    EXPECT_EQ(run.report.at("second.listing"), kListed) << "found without restarting";
    EXPECT_EQ(run.report.at("same.instance"), "yes");
    EXPECT_EQ(run.report.at("first.module.path"), run.report.at("executable.directory"))
        << "start-up registers the executable's own folder first";
    EXPECT_EQ(run.report.at("executable.directory"), dir.Path().string());
    EXPECT_EQ(run.ErrAfterCopy(), "");
}

// Libraries that are not the SDK of this release: each attempt fails again and says why in
// the loader's own line, or says nothing when the entry point is missing.
TEST(MdlSdkLoader, ALibraryThatIsNotThisReleasesSdkFailsEveryTime) {
    struct LibraryCase {
        const char* library;
        bool answersVersion;
        std::function<std::string(const std::string& version)> line;
    };
    const LibraryCase cases[] = {
        {"mdl_variants/version_mismatch/libmdl_sdk.so", true,
         [](const std::string& version) {
             return "Error: Library version " + version + " does not match header version 2020.0.2.\n";
         }},
        {"mdl_variants/incompatible/libmdl_sdk.so", false,
         [](const std::string&) { return std::string("Error: Incompatible library.\n"); }},
        {"mdl_test_variants/no_entry_point/libmdl_sdk.so", false, [](const std::string&) { return std::string(); }},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.library);
        mdltest::TempDir dir;
        const ChildRun run = RunInFreshProcess(dir, "mismatched_library", {{c.library, "libmdl_sdk.so"}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string version = run.report.at("library.version");
        EXPECT_EQ(!version.empty(), c.answersVersion);
        EXPECT_NE(version, "2020.0.2");
        const std::string line = c.line(version);
        EXPECT_EQ(run.err, line + line + line) << "two GetMdlSdk calls and a listing, each trying again";
        EXPECT_EQ(run.report.at("first.sdk"), "none");
        EXPECT_EQ(run.report.at("second.sdk"), "none");
        EXPECT_EQ(run.report.at("listing.status"), std::to_string(kGeneralFailure));
    }
}

TEST(MdlSdkLoader, AMissingImagePluginIsReportedByTheSdkAndRetriedLater) {
    mdltest::TempDir dir;
    const ChildRun run = RunInFreshProcess(dir, "plugin_missing_then_copied", {{"libmdl_sdk.so", "libmdl_sdk.so"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.report.at("first.sdk"), "none");
    EXPECT_EQ(run.report.at("second.sdk"), "loaded");
    EXPECT_EQ(run.report.at("second.listing"), kListed);
    // The SDK hands out its INeuray once: the second attempt goes on with the one of the
    // first, rather than asking again and being told of a version mismatch.
    EXPECT_EQ(run.ErrAfterCopy().find("Error: "), std::string::npos) << run.ErrAfterCopy();
    // What the SDK said went through the module's logger: whole lines with its prefixes.
    const std::string said = run.ErrBeforeCopy();
    EXPECT_EQ(said.rfind("error: ", 0), 0u) << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        const bool prefixed = line.rfind("fatal: ", 0) == 0 || line.rfind("error: ", 0) == 0 ||
                              line.rfind("warn:  ", 0) == 0 || line.rfind("info:  ", 0) == 0;
        EXPECT_TRUE(prefixed) << line;
    }
    EXPECT_EQ(said.back(), '\n');
}

// A step of the start that failed once is tried again on the next load, with the INeuray the
// SDK handed out the first time (it hands out one per process): before the start, the whole
// configuration and the start; after it, only what comes after the start. A start that left
// the SDK failed is not tried again, since the SDK cannot be started a second time.
TEST(MdlSdkLoader, AFailedStartIsResumedWithTheInterfaceTheSdkHandedOut) {
    const std::string preStarting = std::to_string(mi::neuraylib::INeuray::PRE_STARTING);
    const std::string started = std::to_string(mi::neuraylib::INeuray::STARTED);
    struct FaultCase {
        const char* operation;
        const char* status;  // between the two loads; "" for the SDK's own answer to a failed start
        const char* starts;  // calls of start in both loads
    };
    const FaultCase cases[] = {
        {"get_api_component", preStarting.c_str(), "1"},
        {"load_plugin_library", preStarting.c_str(), "1"},
        {"start", "", ""},
        {"add_module_path", started.c_str(), "1"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.operation);
        mdltest::TempDir dir;
        const ChildRun run = RunInFreshProcess(dir, "transient_fault",
                                               {{"libmdl_sdk.so", "libmdl_sdk.so"}, {kImagePlugin, kImagePlugin}},
                                               c.operation);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.report.at("first"), "none");
        EXPECT_EQ(run.err.find("Error: "), std::string::npos) << "the entry point is asked once: " << run.err;
        const std::string status = run.report.at("status");
        if (*c.status != '\0') {
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(run.report.at("second"), "loaded");
            EXPECT_EQ(run.report.at("starts"), c.starts);
        } else if (status == preStarting) {
            // The failed start left the SDK as it was: the second load starts it.
            EXPECT_EQ(run.report.at("second"), "loaded");
            EXPECT_EQ(run.report.at("starts"), "2");
        } else {
            EXPECT_EQ(run.report.at("second"), "none");
            EXPECT_EQ(run.report.at("starts"), "1") << "a failed SDK is not started again";
        }
    }
}

// A listing that reports says why the SDK could not be used, whatever kept it from starting.
TEST(MdlSdkLoader, AReportSaysWhyTheSdkCannotBeUsed) {
    struct UnavailableCase {
        std::vector<std::pair<std::string, std::string>> libraries;
        const char* codes;
        const char* says;
    };
    const UnavailableCase cases[] = {
        {{}, "mdl.sdk_unavailable;", "libmdl_sdk.so cannot be found"},
        {{{"mdl_variants/version_mismatch/libmdl_sdk.so", "libmdl_sdk.so"}}, "mdl.sdk_unavailable;",
         "release 2019.1.4; the module needs release 2020.0.2"},
        {{{"mdl_variants/incompatible/libmdl_sdk.so", "libmdl_sdk.so"}}, "mdl.sdk_unavailable;", "not an MDL SDK"},
        {{{"mdl_test_variants/no_entry_point/libmdl_sdk.so", "libmdl_sdk.so"}}, "mdl.sdk_unavailable;",
         "no entry point mi_factory"},
        // The SDK logs why its plug-in did not load: that line comes first. The plug-in was
        // asked for by its full path beside the executable.
        {{{"libmdl_sdk.so", "libmdl_sdk.so"}}, "sdk.message;mdl.sdk_unavailable;", "image plug-in {dir}/nv_freeimage.so"},
    };
    for (const UnavailableCase& c : cases) {
        SCOPED_TRACE(c.says);
        mdltest::TempDir dir;
        const ChildRun run = RunInFreshProcess(dir, "reported_unavailable", c.libraries);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.report.at("codes"), c.codes);
        EXPECT_EQ(run.report.at("unavailable.severity"), "error");
        std::string says = c.says;
        if (const std::string::size_type at = says.find("{dir}"); at != std::string::npos) {
            says.replace(at, 5, dir.Path().string());
        }
        EXPECT_NE(run.report.at("unavailable.message").find(says), std::string::npos)
            << run.report.at("unavailable.message");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* scenario = std::getenv(kScenarioVariable)) return RunScenario(scenario);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
