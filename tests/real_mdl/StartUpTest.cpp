// The loader on a real MDL SDK: start-up with the module's logger and the release's plug-ins
// beside the executable, the version check, the refusal of another release's library, the
// logger's lines and the module search paths.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "RealSdk.h"
#include "StderrCapture.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using mi::base::Handle;

fs::path ExecutableDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasLoggerPrefix(const std::string& line) {
    for (const char* prefix : {"fatal: ", "error: ", "warn:  ", "info:  "}) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(RealSdkStartUp, StartsOnceAndKeepsTheOneInterfaceTheSdkHandsOut) {
    MdlSdk* sdk = GetMdlSdk();
    ASSERT_NE(sdk, nullptr) << realmdl::StartupOutput();
    EXPECT_TRUE(sdk->started);
    EXPECT_EQ(GetMdlSdk(), sdk);
    ASSERT_NE(GetNeuray(sdk), nullptr);
    EXPECT_EQ(GetNeuray(sdk)->get_status(), mi::neuraylib::INeuray::STARTED);

    void* library = dlopen("libmdl_sdk.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the SDK library is loaded by its name";
    EXPECT_EQ(library, sdk->library);
    auto* factory = reinterpret_cast<MiFactoryFunction*>(dlsym(library, kMiFactorySymbol));
    ASSERT_NE(factory, nullptr);
    // The premise of the loader's retry: a second request gets no INeuray.
    Handle<mi::base::IInterface> second(factory(mi::neuraylib::INeuray::IID()));
    EXPECT_FALSE(second);
    Handle<mi::base::IInterface> offered(factory(mi::neuraylib::IVersion::IID()));
    auto version = offered.get_interface<mi::neuraylib::IVersion>();
    ASSERT_TRUE(version);
    EXPECT_STREQ(version->get_product_version(), realmdl::kHeaderVersion) << "the library is of the headers' release";
    dlclose(library);
}

// Every line the SDK printed while it started went through the module's logger, and it was
// given its plug-ins by their full paths beside the executable.
TEST(RealSdkStartUp, TheSdksLinesGoThroughTheLoggerAndThePlugInsComeFromBesideTheExecutable) {
    const std::string& said = realmdl::StartupOutput();
    ASSERT_FALSE(said.empty()) << "the SDK says what it loaded at the info level";
    EXPECT_EQ(said.back(), '\n');
    for (const std::string& line : Lines(said)) EXPECT_TRUE(HasLoggerPrefix(line)) << line;
    // The SDK names each plug-in as the loader gave it.
    const std::string plugin = std::atoi(realmdl::kHeaderVersion) >= 2025 ? "nv_openimageio.so" : "nv_freeimage.so";
    EXPECT_NE(said.find((ExecutableDirectory() / plugin).string()), std::string::npos) << said;
    EXPECT_EQ(said.find("info : "), std::string::npos) << "one severity prefix per line, the logger's";
}

TEST(RealSdkStartUp, TheExecutablesFolderIsAModuleSearchPathAndOthersAreAddedOrRefused) {
    MdlSdk* sdk = GetMdlSdk();
    ASSERT_NE(sdk, nullptr);
    testsupport::TempDir elsewhere("real_mdl_paths");
    const fs::path beside = ExecutableDirectory() / "real_mdl_beside.mdl";
    std::ofstream(beside) << "mdl 1.4;\nexport material beside() = material();\n";
    std::ofstream(elsewhere.Path() / "real_mdl_elsewhere.mdl") << "mdl 1.4;\nexport material elsewhere() = material();\n";
    auto load = [&](const char* module) {
        mi::Sint32 result = -100;
        RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
            result = session.loader->load_module(session.transaction, module, session.context);
            return kQorOk;
        });
        return result;
    };
    testsupport::StderrCapture capture;
    EXPECT_GE(load("::real_mdl_beside"), 0) << "found through the executable's folder alone";
    EXPECT_LT(load("::real_mdl_elsewhere"), 0) << "not on a search path yet";
    EXPECT_EQ(AddMdlModulePath(sdk, QorUnicodeString(elsewhere.Path().c_str())), kQorOk);
    EXPECT_GE(load("::real_mdl_elsewhere"), 0);
    EXPECT_EQ(AddMdlModulePath(sdk, QorUnicodeString((elsewhere.Path() / "no such folder").c_str())), kGeneralFailure);
    const std::string said = capture.Finish();
    fs::remove(beside);
    for (const std::string& line : Lines(said)) EXPECT_TRUE(HasLoggerPrefix(line)) << line;
    EXPECT_NE(said.find("error: "), std::string::npos) << "the SDK says why it refused a module: " << said;
}

// This build's matimport beside the library of another release (scripts/test-real-mdl.sh
// assembles that folder when the SDK folder has both releases): the loader's own line, and
// nothing listed.
TEST(RealSdkStartUp, AnotherReleasesLibraryIsRefusedWithTheLoadersLine) {
    const std::string otherHost = realmdl::Environment("REAL_MDL_OTHER_HOST");
    if (otherHost.empty()) GTEST_SKIP() << "no library of another release given (REAL_MDL_OTHER_HOST)";
    const fs::path module = testpaths::SourceDir() / "tests/data/mdl/mdl_sdk/gun_metal.mdl";
    const realmdl::ProgramRun run = realmdl::RunProgram(fs::path(otherHost) / "matimport", {"list", module.string()});
    std::smatch match;
    const std::regex line("^Error: Library version (\\S+) does not match header version (\\S+)\\.\\n");
    ASSERT_TRUE(std::regex_search(run.err, match, line)) << run.err;
    EXPECT_NE(match[1].str(), realmdl::kHeaderVersion);
    EXPECT_EQ(match[2].str(), realmdl::kHeaderVersion);
    EXPECT_NE(run.err.find("mdl.sdk_unavailable"), std::string::npos) << run.err;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.out.find("record(s)"), std::string::npos) << run.out;
}

}  // namespace
