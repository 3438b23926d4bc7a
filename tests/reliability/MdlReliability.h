// What the MDL reliability tests share: a module in a per-test folder handled as a host
// handles it, with the stand-ins' live counts, the SDK's module paths and database taken
// back after every run, so that each run meets the SDK in the same state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "HostRun.h"
#include "LiveCounts.h"
#include "MdlStandin.h"
#include "TempDir.h"

namespace reliability {

// Small enough for sweeps of thousands of runs, large enough for textured rows.
inline constexpr std::int32_t kMdlBakeResolution = 8;

// The SDK's allocating or fallible calls, by the names its fault hooks know them by.
inline constexpr const char* kSdkOperations[] = {
    "get_api_component", "add_module_path", "get_global_scope", "create_transaction", "create_execution_context",
    "load_module", "access", "create_material_instance", "create_compiled_material", "distill_material",
    "lookup_sub_expression", "get_temporary", "create_baker", "create", "bake_constant", "create_canvas",
    "bake_texture", "get_tile", "commit"};

// One run as the host makes it, and what it left in the SDK.
struct MdlRun {
    HostOutcome outcome;
    std::map<std::string, std::uint64_t> sdkCalls;  // by operation: the calls that went on
    std::uint64_t allSdkCalls = 0;                  // every call, a thrown one included
    std::int64_t hostCalls = 0;                     // the host's fallible calls
    bool inDatabase = false;                        // the module stayed in the SDK's database
};

class MdlHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The module file written into the test's folder, named stem.mdl.
    std::filesystem::path WriteModule(const std::string& stem, const std::string& source) const;
    // A sample of samples/mdl copied into the test's folder, with its textures.
    std::filesystem::path CopySample(const std::string& file) const;

    // Lists and converts the module as RunAsHost does, with the counts restarted and the
    // faults armed by arm(); then records into `run` what the run did, disarms every fault,
    // takes back what the run left in the SDK (its module, its module paths) and checks
    // that every live count is back where the test began. Exceptions propagate, after all
    // of that.
    void Run(const std::filesystem::path& module, MdlRun& run, const std::function<void()>& arm = {},
             std::int32_t bakeResolution = kMdlBakeResolution);
    MdlRun Run(const std::filesystem::path& module, const std::function<void()>& arm = {},
               std::int32_t bakeResolution = kMdlBakeResolution);
    // The listing alone (SetFile with default parameters), begun and ended like Run;
    // run.outcome holds one record per name listed, with its name, index and file type.
    void List(const std::filesystem::path& module, MdlRun& run);

    // Disarms every fault of the host and of the SDK; their counts start again.
    void Disarm() const;

    // Every live count (LiveCounts.h, the SDK's objects among them) and the number of module
    // paths are where they were when the test began.
    void ExpectBaseline() const;

    // For a test's own moves on a module: on every way out of the scope, every fault is
    // disarmed, what the moves left in the SDK is taken back and the baseline checked.
    class ModuleScope {
    public:
        ModuleScope(const MdlHostTest& test, std::filesystem::path module) : test_(test), module_(std::move(module)) {}
        ~ModuleScope() { test_.TakeBack(module_); }
        ModuleScope(const ModuleScope&) = delete;
        ModuleScope& operator=(const ModuleScope&) = delete;

    private:
        const MdlHostTest& test_;
        std::filesystem::path module_;
    };

    testsupport::MdlStandinHooks hooks_ = mdlstandin::StartedSdkHooks();
    testsupport::TempDir dir_{"mdl_reliability"};

private:
    class RunEnd;
    // Disarms, forgets the module if the database holds it (true then), drops the module
    // paths added since the test began and checks the baseline.
    bool TakeBack(const std::filesystem::path& module) const;

    testsupport::LiveCounts baseline_;
    std::size_t modulePaths_ = 0;
};

// The module's name in the SDK's database: "mdl::" followed by the file's stem.
std::string ModuleDatabaseName(const std::filesystem::path& module);

}  // namespace reliability
