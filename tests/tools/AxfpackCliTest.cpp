// The axfpack command line: packing, dumping, and the exit statuses and single error
// line of bad input.
#include <axf/standin/AxFStandIn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "TestPaths.h"
#include "ToolsFixture.h"

namespace toolstest {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class Cli : public ToolsTest {
protected:
    // Runs axfpack with the given arguments (each quoted), standard output and error to files.
    ToolRun Axfpack(const std::string& args) {
        const std::filesystem::path out = Dir() / "stdout.txt", err = Dir() / "stderr.txt";
        const std::string command =
            std::string("'") + AXFPACK_PATH + "' " + args + " > '" + out.string() + "' 2> '" + err.string() + "'";
        const int raw = std::system(command.c_str());
        ToolRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }
    std::string Quote(const std::filesystem::path& p) const {
        std::string quoted(1, '\'');
        quoted += p.string();
        quoted += '\'';
        return quoted;
    }
};

const char* kManifest = R"({"materials": [{"name": "Grau", "representations": [
  {"class": "EnergyPreservingSVBRDF", "profile": {"name": "AxFEPSvbrdfGGX", "version": 1},
   "size_mm": [100, 50],
   "textures": [{"name": "DiffuseColor", "width": 2, "height": 1, "channels": 3, "data": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]},
                {"name": "Alpha", "width": 1, "height": 1, "channels": 1, "type": "uint8", "fill": [0.5]}]}]}]})";

TEST_F(Cli, PacksAndDumpsBack) {
    WriteText(Dir() / "m.json", kManifest);
    const ToolRun pack = Axfpack(Quote(Dir() / "m.json") + " " + Quote(Dir() / "out.axf"));
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.err, "");
    const ToolRun dump = Axfpack("--dump " + Quote(Dir() / "out.axf"));
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto manifest = nlohmann::json::parse(dump.out);
    const auto& textures = manifest["materials"][0]["representations"][0]["textures"];
    EXPECT_EQ(manifest["materials"][0]["name"], "Grau");
    EXPECT_EQ(textures[0]["data"], nlohmann::json::parse("[0.1, 0.2, 0.3, 0.4, 0.5, 0.6]"));
    EXPECT_EQ(textures[1]["data"][0].get<float>(), 128 / 255.0f) << "a fill dumps as data, decoded";

    // The dump packs to the same container.
    WriteText(Dir() / "again.json", dump.out);
    ASSERT_EQ(Axfpack(Quote(Dir() / "again.json") + " " + Quote(Dir() / "again.axf")).status, 0);
    EXPECT_EQ(ReadText(Dir() / "again.axf"), ReadText(Dir() / "out.axf"));
}

TEST_F(Cli, ImagePathsAreRelativeToTheManifest) {
    std::filesystem::create_directories(Dir() / "sub");
    WriteText(Dir() / "sub" / "m.json", R"({"materials": [{"name": "M", "representations": [{"class": "C",
        "profile": {"name": "P"}, "textures": [{"name": "T", "image": "missing.png"}]}]}]})");
    const ToolRun run = Axfpack(Quote(Dir() / "sub" / "m.json") + " " + Quote(Dir() / "out.axf"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read \"missing.png\""), std::string::npos) << run.err;
}

struct Failure {
    const char* what;
    const char* manifest;  // null: no manifest file
    int status;
    const char* errorPart;
};

TEST_F(Cli, BadInputExitsWithOneLine) {
    const Failure cases[] = {
        {"bad manifest", R"({"materials": [{"name": 1}]})", 2, "m.json: materials[0].name: expected a string\n"},
        {"invalid JSON", R"({"materials": [)", 2, "m.json: invalid JSON: "},
        {"missing manifest", nullptr, 1, "m.json: cannot be read\n"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Dir() / "m.json");
        if (c.manifest != nullptr) WriteText(Dir() / "m.json", c.manifest);
        const ToolRun run = Axfpack(Quote(Dir() / "m.json") + " " + Quote(Dir() / "out.axf"));
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Dir() / "out.axf"));
    }
}

TEST_F(Cli, DumpRefusesWhatIsNotAContainer) {
    WriteText(Dir() / "bad.axf", "AXFC but not really a container");
    const ToolRun run = Axfpack("--dump " + Quote(Dir() / "bad.axf"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.axf: not a valid container: bad magic"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(Cli, UsageErrorsExitWith2) {
    for (const char* args : {"", "--dump", "one", "a b c", "--bogus x"}) {
        const ToolRun run = Axfpack(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("usage: axfpack"), std::string::npos) << args;
    }
}

TEST_F(Cli, HelpGoesToStandardOutput) {
    for (const char* args : {"--help", "-h"}) {
        const ToolRun run = Axfpack(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_EQ(run.out.rfind("usage: axfpack", 0), 0u) << args << ": " << run.out;
        EXPECT_NE(run.out.find("Exit status"), std::string::npos) << args;
        EXPECT_EQ(run.err, "") << args;
    }
    // Help is asked for alone: beside other arguments it is a usage error.
    EXPECT_EQ(Axfpack("--help x").status, 2);
}

// The bundled AxF samples are there to open as they are: each .axf in samples/axf is what
// axfpack packs from its manifest today, byte for byte, and every manifest has its file.
TEST_F(Cli, EachBundledSampleIsItsManifestPacked) {
    const std::filesystem::path samples = testpaths::SourceDir() / "samples/axf";
    std::set<std::string> manifests, packed;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".json") manifests.insert(path.stem().string());
        if (path.extension() == ".axf") packed.insert(path.stem().string());
    }
    ASSERT_FALSE(manifests.empty());
    EXPECT_EQ(packed, manifests) << "a manifest without its .axf, or an .axf without its source";
    for (const std::string& stem : manifests) {
        SCOPED_TRACE(stem);
        const std::filesystem::path fresh = Dir() / (stem + ".axf");
        const ToolRun pack = Axfpack(Quote(samples / (stem + ".json")) + " " + Quote(fresh));
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_TRUE(ReadText(fresh) == ReadText(samples / (stem + ".axf")))
            << "samples/axf/" << stem << ".axf is not its manifest packed: build/bin/axfpack samples/axf/" << stem
            << ".json samples/axf/" << stem << ".axf";
    }
}

}  // namespace
}  // namespace toolstest
