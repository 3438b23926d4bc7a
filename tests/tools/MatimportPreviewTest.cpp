// `matimport preview` without a browser: how it finds node, the render script with its
// npm packages and Chromium, what it says when one is missing, and what it does with the
// renderer's answer. A stand-in node (a shell script) takes the renderer's place, so these
// run everywhere; tests/render/ renders for real.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AxFModelBuilders.h"
#include "MatimportRun.h"
#include "ScopedEnv.h"
#include "TestPaths.h"
#include "ToolsFixture.h"
#include "axf/standin/AxFStandIn.h"

namespace toolstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The renderer's stand-in, called as `node render.mjs --chromium C --out DIR --print0
// [--caption TEXT [--failed WHY] --asset ASSET]...`: the assets, one a line, go to
// DIR/args.txt, each with its caption and failure as "ASSET|CAPTION|WHY"; each asset's
// render is written as the renderer names it (the asset's stem, .png) and its path printed
// with a NUL after it, except the one whose stem is in SKIP; the exit status is EXIT.
const char* const kStandInNode = R"(#!/bin/sh
shift
out=
caption=
failed=
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --chromium) shift 2 ;;
    --caption) caption=$2; shift 2 ;;
    --failed) failed=$2; shift 2 ;;
    --print0) shift ;;
    --asset)
       printf '%s|%s|%s\n' "$2" "$caption" "$failed" >> "$out/args.txt"
       name=${2##*/}; stem=${name%.gltf}
       if [ "$stem" != "$SKIP" ]; then
         printf 'png' > "$out/$stem.png"
         printf '%s\0' "$out/$stem.png"
       fi
       caption=; failed=
       shift 2 ;;
    *) echo "unexpected argument $1" >&2; exit 2 ;;
  esac
done
exit ${EXIT:-0}
)";

// The stand-in renderer's args.txt with each asset named by its file name alone: the
// renderer meets the assets in the staging folder of --out, which is gone after the run.
std::string AssetsByName(const std::string& args) {
    std::string named, line;
    for (std::istringstream lines(args); std::getline(lines, line);) {
        const std::size_t bar = line.find('|');
        named += fs::path(line.substr(0, bar)).filename().string() + line.substr(bar) + "\n";
    }
    return named;
}

class MatimportPreview : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        bin_ = Dir() / "bin";
        web_ = Dir() / "web";
        Stage();
    }

    // The stand-ins, whole, and no output folder yet.
    void Stage() {
        for (const fs::path& folder : {bin_, web_, Out()}) fs::remove_all(folder);
        fs::create_directories(bin_);
        for (const char* package : {"three", "puppeteer-core"}) fs::create_directories(web_ / "node_modules" / package);
        WriteText(web_ / "render.mjs", "// the renderer's place\n");
        WriteText(web_ / "node_modules/three/package.json", "{}");
        WriteText(web_ / "node_modules/puppeteer-core/package.json", "{}");
        WriteExecutable(bin_ / "node", kStandInNode);
        WriteExecutable(bin_ / "chromium", "#!/bin/sh\nexit 0\n");
    }

    static void WriteExecutable(const fs::path& path, const std::string& text) {
        WriteText(path, text);
        ::chmod(path.c_str(), 0755);
    }

    using Environment = std::vector<std::pair<const char*, std::string>>;

    // Runs preview on the showroom sample into Dir()/out with the stand-ins found on PATH
    // (the folder of the stand-in node and Chromium alone) and in MATIMPORT_WEB_DIR, then
    // env on top. --lenient: what glTF cannot hold of the samples is not what these show.
    MatimportRun Preview(const std::vector<std::string>& more = {}, const Environment& env = {},
                         const RunSetup& setup = {}) {
        std::vector<std::unique_ptr<testsupport::ScopedEnv>> scoped;
        scoped.push_back(std::make_unique<testsupport::ScopedEnv>("PATH", bin_.string()));
        scoped.push_back(std::make_unique<testsupport::ScopedEnv>(kWeb, web_.string()));
        for (const auto& [name, value] : env) scoped.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
        std::vector<std::string> args = {"preview", Showroom(), "--bake-resolution", "16", "--lenient", "--out", Out().string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunMatimport(Dir(), args, setup);
    }

    static std::string Showroom() { return (testpaths::SourceDir() / "samples/mdl/showroom.mdl").string(); }
    fs::path Out() const { return Dir() / "out"; }

    static constexpr const char* kWeb = "MATIMPORT_WEB_DIR";
    fs::path bin_;
    fs::path web_;
};

TEST_F(MatimportPreview, WhatIsMissingIsNamedInOneLineWithExitStatus2AndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& bin, const fs::path& web)> breakIt;
        Environment env;
        std::string message;  // the line after "matimport: preview: "
    };
    const fs::path missing = Dir() / "missing";
    const std::vector<Case> cases = {
        {"no node on PATH", [](const fs::path& bin, const fs::path&) { fs::remove(bin / "node"); }, {},
         "no node on PATH (node); install it with `bash scripts/setup.sh web` or name it in MATIMPORT_NODE"},
        {"MATIMPORT_NODE names nothing", nullptr, {{"MATIMPORT_NODE", (missing / "node").string()}},
         "MATIMPORT_NODE names " + (missing / "node").string() + ", which is no executable node"},
        {"MATIMPORT_WEB_DIR without render.mjs", nullptr, {{"MATIMPORT_WEB_DIR", missing.string()}},
         "MATIMPORT_WEB_DIR names " + missing.string() + ", which holds no render.mjs"},
        {"three not installed",
         [](const fs::path&, const fs::path& web) { fs::remove_all(web / "node_modules/three"); }, {},
         "the npm package three is not installed in " + (Dir() / "web/node_modules").string() +
             "; install it with `bash scripts/setup.sh web`"},
        {"puppeteer-core not installed",
         [](const fs::path&, const fs::path& web) { fs::remove_all(web / "node_modules/puppeteer-core"); }, {},
         "the npm package puppeteer-core is not installed in " + (Dir() / "web/node_modules").string() +
             "; install it with `bash scripts/setup.sh web`"},
        {"no Chromium on PATH", [](const fs::path& bin, const fs::path&) { fs::remove(bin / "chromium"); }, {},
         "no Chromium on PATH (chromium); install it with `bash scripts/setup.sh web` or name it in "
         "MATIMPORT_CHROMIUM"},
        {"MATIMPORT_CHROMIUM names a folder", nullptr, {{"MATIMPORT_CHROMIUM", Dir().string()}},
         "MATIMPORT_CHROMIUM names " + Dir().string() + ", which is no executable Chromium"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage();
        if (c.breakIt) c.breakIt(bin_, web_);
        const MatimportRun run = Preview({}, c.env);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "matimport: preview: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(Out())) << "converted although it could not render";
    }
}

// The renders' paths are what preview prints: lost on a standard output that takes nothing
// (a full disk, `> /dev/full`), which is a failure, with the renders in place all the same.
TEST_F(MatimportPreview, PathsThatCannotBePrintedAreAFailure) {
    RunSetup full;
    full.stdoutUnwritable = true;
    const MatimportRun run = Preview({}, {}, full);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("matimport: cannot write to standard output: Bad file descriptor\n"), std::string::npos)
        << run.err;
    const json document = json::parse(ReadText(Out() / "material.json"));
    ASSERT_FALSE(document["materials"].empty());
    for (const json& m : document["materials"]) EXPECT_TRUE(fs::is_regular_file(Out() / m["render"].get<std::string>()));
}

TEST_F(MatimportPreview, RendersEveryExportedAssetAndTheCardsShowTheRenders) {
    const MatimportRun run = Preview();
    ASSERT_EQ(run.status, 0) << run.err;
    const json document = json::parse(ReadText(Out() / "material.json"));
    ASSERT_EQ(document["materials"].size(), 3u);
    std::string expectedArgs, expectedOut;
    const std::string html = ReadText(Out() / "index.html");
    for (const json& m : document["materials"]) {
        const std::string gltf = m["gltf"];
        const std::string render = fs::path(gltf).replace_extension(".png").string();
        SCOPED_TRACE(gltf);
        EXPECT_TRUE(fs::is_regular_file(Out() / gltf));
        EXPECT_EQ(m["render"], render);
        EXPECT_NE(html.find("<img class=\"render\" src=\"" + render + "\""), std::string::npos);
        expectedArgs += gltf + "|" + m["name"].get<std::string>() + "|\n";
        expectedOut += (Out() / render).string() + "\n";
    }
    // Every asset in the order of the list, in one run of the renderer; matimport prints
    // where the renders are once the run is done. The renderer met them in DIR's staging
    // folder, beside DIR, which is gone.
    std::string args, line;
    for (std::istringstream lines(ReadText(Out() / "args.txt")); std::getline(lines, line);) {
        // "ASSET|CAPTION|WHY"
        const fs::path asset(line.substr(0, line.find('|')));
        EXPECT_EQ(asset.parent_path().parent_path(), Out().parent_path()) << line;
        EXPECT_EQ(asset.parent_path().filename().string().rfind(".out.matimport-", 0), 0u) << line;
        EXPECT_FALSE(fs::exists(asset.parent_path())) << line;
        args += asset.filename().string() + line.substr(asset.string().size()) + "\n";
    }
    EXPECT_EQ(args, expectedArgs);
    EXPECT_EQ(run.out, expectedOut);
    // DIR is the assets': no loose texture files of convert --out beside them.
    for (const auto& entry : fs::directory_iterator(Out())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(entry.is_directory() || name == "index.html" || name == "material.json" || name == "args.txt" ||
                    name.find("_mdl_showroom_") != std::string::npos)
            << name;
    }
}

TEST_F(MatimportPreview, TheRenderersStatusBecomesTheRunsAndAMissingRenderIsShownAsSuch) {
    struct Case {
        const char* what;
        const char* exit;
        const char* skip;  // the stem not rendered
        int status;
    };
    const Case cases[] = {
        {"an asset not rendered", "1", "1_mdl_showroom_brushed_aluminium", 1},
        {"the renderer failed", "3", "", 2},
        {"the renderer could not write", "2", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage();
        const MatimportRun run = Preview({}, {{"EXIT", c.exit}, {"SKIP", c.skip}});
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string html = ReadText(Out() / "index.html");
        const json document = json::parse(ReadText(Out() / "material.json"));
        for (const json& m : document["materials"]) {
            const std::string render = fs::path(m["gltf"].get<std::string>()).replace_extension(".png").string();
            const bool skipped = fs::path(render).stem() == c.skip;
            EXPECT_EQ(m.contains("render"), !skipped) << render;
            EXPECT_EQ(html.find("src=\"" + render + "\"") != std::string::npos, !skipped) << render;
        }
        EXPECT_EQ(html.find("not rendered") != std::string::npos, *c.skip != '\0');
    }
}

TEST_F(MatimportPreview, TheRendererIsToldWhichMaterialFailedAndWhy) {
    // A material, and a record without a name: a placeholder whose conversion fails.
    axfstandin::File file;
    for (const std::string name : {"Oak", ""}) {
        file.materials.push_back({name, {axfmodel::SvbrdfRepresentation(
                                            {axfmodel::FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f})})}});
    }
    const std::string path = (Dir() / "two.axf").string();
    ASSERT_TRUE(axfstandin::WriteFile(path, file));
    const testsupport::ScopedEnv onPath("PATH", bin_.string());
    const testsupport::ScopedEnv web(kWeb, web_.string());
    const MatimportRun run = RunMatimport(Dir(), {"preview", path, "--lenient", "--out", Out().string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(AssetsByName(ReadText(Out() / "args.txt")),
              "0_Oak.gltf|Oak|\n1_material.gltf|(no name)|status 0x80004005, record.unconvertible\n");
}

TEST_F(MatimportPreview, ARenderLeftByAnEarlierRunIsNotAdopted) {
    ASSERT_EQ(Preview().status, 0);
    const std::string stale = "1_mdl_showroom_brushed_aluminium";
    ASSERT_TRUE(fs::is_regular_file(Out() / (stale + ".png")));
    // The second run does not render that asset: the picture of the first stays on disk,
    // and is not this run's.
    const MatimportRun run = Preview({}, {{"EXIT", "1"}, {"SKIP", stale}});
    EXPECT_EQ(run.status, 1) << run.err;
    const json document = json::parse(ReadText(Out() / "material.json"));
    const std::string html = ReadText(Out() / "index.html");
    for (const json& m : document["materials"]) {
        const std::string render = fs::path(m["gltf"].get<std::string>()).replace_extension(".png").string();
        const bool skipped = fs::path(render).stem() == stale;
        EXPECT_EQ(m.contains("render"), !skipped) << render;
        EXPECT_EQ(html.find("src=\"" + render + "\"") != std::string::npos, !skipped) << render;
        EXPECT_EQ(run.out.find(render) != std::string::npos, !skipped) << run.out;
    }
    EXPECT_NE(html.find("not rendered"), std::string::npos);
}

// Files and folders as convert takes them: each file previewed into DIR/STEM by a worker of
// its own, the renders printed in the order of the files.
TEST_F(MatimportPreview, TakesFilesAndFoldersEachIntoAFolderOfItsOwn) {
    const std::string folder = (testpaths::SourceDir() / "samples/mdl").string();
    const MatimportRun run = Preview({folder, "-j", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The showroom first, as given; then the folder's files in sorted order.
    std::string expectedOut;
    for (const char* stem : {"showroom", "brick_tile", "showroom_2"}) {
        SCOPED_TRACE(stem);
        const fs::path dir = Out() / stem;
        const json document = json::parse(ReadText(dir / "material.json"));
        ASSERT_FALSE(document["materials"].empty());
        std::string expectedArgs;
        for (const json& m : document["materials"]) {
            const std::string render = fs::path(m["gltf"].get<std::string>()).replace_extension(".png").string();
            EXPECT_EQ(m["render"], render);
            expectedArgs += m["gltf"].get<std::string>() + "|" + m["name"].get<std::string>() + "|\n";
            expectedOut += (dir / render).string() + "\n";
        }
        EXPECT_EQ(AssetsByName(ReadText(dir / "args.txt")), expectedArgs);
        EXPECT_TRUE(fs::is_regular_file(dir / "index.html"));
    }
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_NE(run.err.find("matimport: summary of 3 file(s)\n"), std::string::npos) << run.err;

    // Without the renderer, a batch says so once and starts no worker.
    Stage();
    fs::remove(bin_ / "node");
    const MatimportRun missing = Preview({folder});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("matimport: preview: no node on PATH", 0), 0u) << missing.err;
    EXPECT_EQ(Lines(missing.err), 1u) << missing.err;
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(MatimportPreview, JsonKeepsStandardOutputForTheDocument) {
    Stage();
    const MatimportRun run = Preview({"--json", "--index", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json document = json::parse(run.out);
    ASSERT_EQ(document["materials"].size(), 1u);
    EXPECT_EQ(document["materials"][0]["render"], "2_mdl_showroom_bottle_glass.png");
}

}  // namespace
}  // namespace toolstest
