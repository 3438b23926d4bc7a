// Listing MDL modules: the names derived from the path, the search paths registered, the
// materials read back, failures, and the SDK objects released on every way out.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MdlTestSupport.h"
#include "mdlimport/MdlCatalogue.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using mdltest::ModulePaths;
using mdltest::TempDir;

struct NamesCase {
    const char* path;
    const char* normalised;
    const char* directory;
    const char* stem;
};

TEST(MdlModuleNames, FollowFromThePathWhateverTheSlashes) {
    const NamesCase cases[] = {
        {"C:\\Materials\\paint.mdl", "C:/Materials/paint.mdl", "C:/Materials/", "paint"},
        {"C:/Materials/paint.mdl", "C:/Materials/paint.mdl", "C:/Materials/", "paint"},
        {"/srv\\mixed/deep\\car_paint.MDL", "/srv/mixed/deep/car_paint.MDL", "/srv/mixed/deep/", "car_paint"},
        {"paint.mdl", "paint.mdl", "", "paint"},
        {".mdl", ".mdl", "", ""},
        {"/lib/.mdl", "/lib/.mdl", "/lib/", ""},
        {"/lib/ab", "/lib/ab", "/lib/", ""},  // shorter than the extension
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.path);
        const MdlModuleNames names = DeriveMdlModuleNames(c.path);
        EXPECT_EQ(names.normalisedPath, c.normalised);
        EXPECT_EQ(names.directory, c.directory);
        EXPECT_EQ(names.stem, c.stem);
        EXPECT_EQ(names.moduleName, QorUnicodeString("::") + c.stem);
        EXPECT_EQ(names.databaseName, QorUnicodeString("mdl::") + c.stem);
    }
}

// A module of two materials and a function, in a fresh folder. Module names are global in
// the SDK's database, so every test uses a stem of its own.
std::filesystem::path WriteLacquers(const TempDir& dir, const std::string& stem) {
    return dir.Write(stem + ".mdl",
                     "mdl 1.4;\n"
                     "import ::df::*;\n"
                     "export float half(float x) { return x * 0.5; }\n"
                     "export material red_lacquer() = material(surface: material_surface(\n"
                     "    scattering: df::diffuse_reflection_bsdf(tint: color(0.8, 0.1, 0.1))));\n"
                     "export material blue_lacquer(color tint = color(0.1, 0.1, 0.8)) = material(\n"
                     "    surface: material_surface(scattering: df::diffuse_reflection_bsdf(tint: tint)));\n");
}

std::vector<std::string> Narrow(const std::vector<QorUnicodeString>& names) {
    std::vector<std::string> narrow;
    for (const QorUnicodeString& name : names) narrow.emplace_back(name.CastToCharPtr());
    return narrow;
}

std::ptrdiff_t Occurrences(const std::vector<std::string>& paths, const std::string& path) {
    return std::count(paths.begin(), paths.end(), path);
}

using mdlstandin::InDatabase;

class MdlCatalogue : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mdltest::RequireSdk(), nullptr); }
    void TearDown() override { hooks.Clear(); }

    MdlSdk* Sdk() const { return GetMdlSdk(); }

    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    TempDir dir;
    Vis::MaterialProviderParameters parameters;
};

TEST_F(MdlCatalogue, ListsTheMaterialsInModuleOrderAndRegistersTheDirectory) {
    const std::filesystem::path file = WriteLacquers(dir, "lacquers_order");
    std::vector<QorUnicodeString> names{"kept"};
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kQorOk);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(Narrow(names), (std::vector<std::string>{"kept", "mdl::lacquers_order::red_lacquer",
                                                       "mdl::lacquers_order::blue_lacquer"}));
    const std::vector<std::string> paths = ModulePaths(Sdk());
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), dir.Path().string() + "/");
    EXPECT_TRUE(InDatabase("mdl::lacquers_order")) << "the listing's transaction is committed";
}

TEST_F(MdlCatalogue, BackslashesInThePathGiveTheSameListing) {
    const std::filesystem::path file = WriteLacquers(dir, "lacquers_slashes");
    const std::string backslashed = dir.Path().string() + "\\lacquers_slashes.mdl";
    std::vector<QorUnicodeString> names;
    EXPECT_EQ(ListMdlModuleMaterials(backslashed.c_str(), parameters, names), kQorOk);
    EXPECT_EQ(Narrow(names), (std::vector<std::string>{"mdl::lacquers_slashes::red_lacquer",
                                                       "mdl::lacquers_slashes::blue_lacquer"}));
    EXPECT_EQ(ModulePaths(Sdk()).back(), dir.Path().string() + "/");
}

TEST_F(MdlCatalogue, ListingTwiceGivesTheSameNamesAndAddsTheDirectoryEachTime) {
    const std::filesystem::path file = WriteLacquers(dir, "lacquers_twice");
    const std::string directory = dir.Path().string() + "/";
    std::vector<QorUnicodeString> first;
    ASSERT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, first), kQorOk);
    const std::ptrdiff_t registered = Occurrences(ModulePaths(Sdk()), directory);
    const mi::Sint64 live = hooks.LiveObjects();

    std::vector<QorUnicodeString> second;
    ASSERT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, second), kQorOk);
    EXPECT_EQ(Narrow(second), Narrow(first));
    EXPECT_EQ(Occurrences(ModulePaths(Sdk()), directory), registered + 1);
    EXPECT_EQ(hooks.LiveObjects(), live) << "the module was loaded already: every object of the "
                                            "second listing must be released";
}

TEST_F(MdlCatalogue, SearchPathsComeFirstInOrderAndFindImportedModules) {
    TempDir library;
    library.Write("shared_tints.mdl",
                  "mdl 1.4;\nexport const color warm = color(0.9, 0.6, 0.3);\n"
                  "export material warm_base() = material();\n");
    const std::filesystem::path file = dir.Write("uses_tints.mdl",
                                                 "mdl 1.4;\nimport ::shared_tints::*;\nimport ::df::*;\n"
                                                 "export material warm() = material(surface: material_surface(\n"
                                                 "    scattering: df::diffuse_reflection_bsdf(tint: warm)));\n");
    TempDir extra;
    parameters.mdlSearchPaths = {library.Path().c_str(), extra.Path().c_str()};
    const std::size_t before = ModulePaths(Sdk()).size();
    std::vector<QorUnicodeString> names;
    EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kQorOk);
    EXPECT_EQ(Narrow(names), std::vector<std::string>{"mdl::uses_tints::warm"});
    const std::vector<std::string> paths = ModulePaths(Sdk());
    ASSERT_EQ(paths.size(), before + 3);
    EXPECT_EQ(paths[before], library.Path().string());
    EXPECT_EQ(paths[before + 1], extra.Path().string());
    EXPECT_EQ(paths[before + 2], dir.Path().string() + "/");
}

TEST_F(MdlCatalogue, ARejectedSearchPathStopsBeforeTheFilesDirectory) {
    const std::filesystem::path file = WriteLacquers(dir, "lacquers_rejected");
    TempDir accepted;
    TempDir after;
    parameters.mdlSearchPaths = {accepted.Path().c_str(), (dir.Path() / "missing").c_str(), after.Path().c_str()};
    const std::vector<std::string> before = ModulePaths(Sdk());
    std::vector<QorUnicodeString> names{"kept"};
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kGeneralFailure);
    const std::string logged = capture.Finish();

    EXPECT_EQ(Narrow(names), std::vector<std::string>{"kept"});
    std::vector<std::string> expected = before;
    expected.push_back(accepted.Path().string());
    EXPECT_EQ(ModulePaths(Sdk()), expected) << "only the path before the rejected one is added";
    EXPECT_FALSE(InDatabase("mdl::lacquers_rejected")) << "nothing is loaded";
    EXPECT_EQ(logged.rfind("error: ", 0), 0u) << logged;
}

TEST_F(MdlCatalogue, ARejectedFileDirectoryStopsBeforeLoading) {
    // The module is on a search path, so only the rejected directory can keep it from loading.
    WriteLacquers(dir, "lacquers_elsewhere");
    parameters.mdlSearchPaths = {dir.Path().c_str()};
    const std::string missing = (dir.Path() / "missing").string();
    std::vector<QorUnicodeString> names{"kept"};
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials((missing + "/lacquers_elsewhere.mdl").c_str(), parameters, names),
              kGeneralFailure);
    const std::string logged = capture.Finish();
    EXPECT_EQ(Narrow(names), std::vector<std::string>{"kept"});
    EXPECT_FALSE(InDatabase("mdl::lacquers_elsewhere")) << "nothing is loaded";
    EXPECT_EQ(ModulePaths(Sdk()).back(), dir.Path().string());
    EXPECT_EQ(logged.rfind("error: ", 0), 0u) << logged;
}

TEST_F(MdlCatalogue, AFileNameWithoutDirectoryRegistersTheEmptyPath) {
    std::vector<QorUnicodeString> names;
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials("no_directory_part_at_all.mdl", parameters, names), kGeneralFailure)
        << "no such module in the current directory";
    capture.Finish();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ModulePaths(Sdk()).back(), "") << "handed to the SDK unchanged";
}

TEST_F(MdlCatalogue, ASyntaxErrorIsLoggedWithItsPositionAndListsNothing) {
    const std::filesystem::path file =
        dir.Write("broken_syntax.mdl", "mdl 1.4;\nexport material m() = material(\n  surface: ;\n");
    std::vector<QorUnicodeString> names;
    const mi::Sint64 live = hooks.LiveObjects();
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kGeneralFailure);
    const std::string logged = capture.Finish();
    EXPECT_TRUE(names.empty());
    EXPECT_NE(logged.find("error: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("broken_syntax.mdl:3:"), std::string::npos) << logged;
    EXPECT_EQ(hooks.LiveObjects(), live) << "the failed load leaves nothing behind";
    EXPECT_FALSE(InDatabase("mdl::broken_syntax"));
}

TEST_F(MdlCatalogue, AModuleWithoutMaterialsSucceedsWithNoNames) {
    const std::filesystem::path file = dir.Write("only_functions.mdl", "mdl 1.4;\nexport float two() { return 2.0; }\n");
    std::vector<QorUnicodeString> names;
    EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kQorOk);
    EXPECT_TRUE(names.empty());
}

TEST_F(MdlCatalogue, AMissingFileFails) {
    std::vector<QorUnicodeString> names;
    mdltest::StderrCapture capture;
    EXPECT_EQ(ListMdlModuleMaterials((dir.Path() / "absent_module.mdl").c_str(), parameters, names),
              kGeneralFailure);
    EXPECT_EQ(capture.Finish().rfind("error: ", 0), 0u) << "the SDK says why, through the logger";
    EXPECT_TRUE(names.empty());
}

// A failure of the SDK at each step after the module paths: no names, nothing committed,
// nothing left alive.
TEST_F(MdlCatalogue, SdkFailuresAfterThePathsLeaveNoTrace) {
    const char* const operations[] = {"create_transaction", "create_execution_context", "load_module", "access"};
    for (const char* operation : operations) {
        SCOPED_TRACE(operation);
        const std::string stem = std::string("fault_") + operation;
        const std::filesystem::path file = WriteLacquers(dir, stem);
        const mi::Sint64 live = hooks.LiveObjects();
        ASSERT_TRUE(hooks.FailAt(operation, 1));
        std::vector<QorUnicodeString> names;
        mdltest::StderrCapture capture;
        EXPECT_EQ(ListMdlModuleMaterials(file.c_str(), parameters, names), kGeneralFailure);
        capture.Finish();
        hooks.Clear();
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(hooks.LiveObjects(), live);
        EXPECT_FALSE(InDatabase("mdl::" + stem)) << "the transaction is not committed";
    }
}

}  // namespace
