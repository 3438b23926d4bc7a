// A module handled as a host handles it, for the MDL reliability tests.
#include "MdlReliability.h"

#include "LeakCheck.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"

namespace reliability {

std::string ModuleDatabaseName(const std::filesystem::path& module) { return "mdl::" + module.stem().string(); }

// Ends a run on every way out: what it did is recorded, every fault disarmed, and what it
// left in the SDK taken back.
class MdlHostTest::RunEnd {
public:
    RunEnd(const MdlHostTest& test, const std::filesystem::path& module, MdlRun& run)
        : test_(test), module_(module), run_(run) {}
    ~RunEnd() {
        for (const char* operation : kSdkOperations) run_.sdkCalls[operation] = test_.hooks_.CallCount(operation);
        run_.allSdkCalls = test_.hooks_.CallCount();
        run_.hostCalls = hostfaults::CallCount();
        run_.inDatabase = test_.TakeBack(module_);
    }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

private:
    const MdlHostTest& test_;
    const std::filesystem::path& module_;
    MdlRun& run_;
};

void MdlHostTest::SetUp() {
    ASSERT_TRUE(hooks_.Available()) << "the MDL SDK stand-in did not load beside the test";
    Disarm();
    baseline_ = testsupport::LiveCountsNow(&hooks_);
    modulePaths_ = mdlstandin::ModulePathCount();
}

void MdlHostTest::TearDown() { Disarm(); }

void MdlHostTest::Disarm() const {
    hostfaults::Reset();
    hooks_.Clear();
}

std::filesystem::path MdlHostTest::WriteModule(const std::string& stem, const std::string& source) const {
    return dir_.Write(stem + ".mdl", source);
}

std::filesystem::path MdlHostTest::CopySample(const std::string& file) const {
    const std::filesystem::path samples = testpaths::SourceDir() / "samples" / "mdl";
    std::filesystem::copy(samples / "textures", dir_ / "textures", std::filesystem::copy_options::recursive);
    const std::filesystem::path module = dir_ / file;
    std::filesystem::copy_file(samples / file, module);
    return module;
}

void MdlHostTest::Run(const std::filesystem::path& module, MdlRun& run, const std::function<void()>& arm,
                      std::int32_t bakeResolution) {
    Disarm();
    if (arm) arm();
    const RunEnd end(*this, module, run);
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = bakeResolution;
    run.outcome = RunAsHost(module, parameters);
}

void MdlHostTest::List(const std::filesystem::path& module, MdlRun& run) {
    Disarm();
    const RunEnd end(*this, module, run);
    Vis::MaterialProvider provider;
    for (const Vis::MaterialFileInfoPtr& record : provider.SetFile(module.c_str())) {
        RecordOutcome r;
        r.name = record->GetName().CastToCharPtr();
        r.index = record->GetIndex();
        r.fileType = record->GetFileType();
        run.outcome.records.push_back(std::move(r));
    }
}

MdlRun MdlHostTest::Run(const std::filesystem::path& module, const std::function<void()>& arm,
                        std::int32_t bakeResolution) {
    MdlRun run;
    Run(module, run, arm, bakeResolution);
    return run;
}

bool MdlHostTest::TakeBack(const std::filesystem::path& module) const {
    Disarm();
    const std::string name = ModuleDatabaseName(module);
    const bool inDatabase = mdlstandin::InDatabase(name);
    if (inDatabase) {
        EXPECT_TRUE(mdlstandin::ForgetModule(name));
    }
    mdlstandin::KeepModulePaths(modulePaths_);
    Disarm();
    ExpectBaseline();
    return inDatabase;
}

void MdlHostTest::ExpectBaseline() const {
    testsupport::ExpectNoLeaks(baseline_, testsupport::LiveCountsNow(&hooks_));
    EXPECT_EQ(mdlstandin::ModulePathCount(), modulePaths_) << "module paths left behind";
}

}  // namespace reliability
