// matimport on several files and folders: the files a folder gives, each file's output in
// the order given whatever the number of workers, the combined exit status, a worker that
// dies, the summary and the sub-folders of --out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AxFModelBuilders.h"
#include "MatimportRun.h"
#include "ToolsFixture.h"
#include "axf/standin/AxFStandIn.h"

namespace toolstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets an environment variable for the runs of one scope (the runs inherit it).
class ScopedVariable {
public:
    // Replaces a value that is already set. Only the pointer to the name is kept, so the name must
    // outlive the object; the tests pass string literals.
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    // Removes the variable altogether and does not bring back an earlier value.
    ~ScopedVariable() { ::unsetenv(name_); }
    // A copy would remove the variable when it goes, while the first object is still in scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// Standard error before the summary table: the files' own lines.
std::string BeforeSummary(const std::string& err) { return err.substr(0, err.find("matimport: summary of ")); }

// The words of the summary row that starts with name.
std::vector<std::string> SummaryRow(const std::string& err, const std::string& name) {
    // The search for the row starts at the table, because the files' own lines before it may hold
    // the same name. Without a table or a row the result is empty, so a test's size check fails
    // and prints the output.
    const std::size_t table = err.find("matimport: summary of ");
    if (table == std::string::npos) return {};
    // The line break and two spaces in front, and the space behind, make this match a complete
    // name at the start of a row and not a part of a longer one.
    const std::size_t at = err.find("\n  " + name + " ", table);
    if (at == std::string::npos) return {};
    // Skips the line break, the two spaces and the name, then takes the rest of that line. The
    // name is cut off before splitting because it can hold a space itself, as "2 file(s)" does.
    std::istringstream line(err.substr(at + 3 + name.size(), err.find('\n', at + 1) - at - 3 - name.size()));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words;
}

class MatimportBatch : public ToolsTest {
protected:
    MatimportRun Run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
        return RunMatimport(Dir(), args, setup);
    }
    // The tests' own build, whose workers crash on the file MATIMPORT_TEST_CRASH_ON names.
    static RunSetup Crashing() {
        // Only the program differs from an ordinary run. MATIMPORT_TEST_CRASH_ON still has to be
        // set by the test for anything to crash.
        RunSetup setup;
        setup.program = MATIMPORT_CRASHING_PATH;
        return setup;
    }

    // A file of SVBRDF materials with these names (an empty name makes a placeholder),
    // at a path under the test's folder.
    std::string WriteAxf(const std::string& name, const std::vector<std::string>& materials) {
        axfstandin::File file;
        for (const std::string& m : materials) {
            // Each material has one SVBRDF representation with a 2 x 2 diffuse colour. The
            // contents are the same everywhere, so files differ only in the names and number of
            // their materials.
            file.materials.push_back({m, {axfmodel::SvbrdfRepresentation(
                                             {axfmodel::FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f})})}});
        }
        const fs::path path = Dir() / name;
        fs::create_directories(path.parent_path());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. The path comes back exactly as the tests pass it to matimport, so they can
        // compare it with the output.
        EXPECT_TRUE(axfstandin::WriteFile(path.string(), file)) << path;
        return path.string();
    }
};

TEST_F(MatimportBatch, AFolderGivesItsMaterialFilesThroughSubFoldersInSortedOrder) {
    const std::string lib = (Dir() / "lib").string();
    // Written in the order matimport must report them: what folder b holds comes between a.axf and
    // d.axf. The different spellings of the extension check that its case does not matter.
    const std::vector<std::string> expected = {
        WriteAxf("lib/a.axf", {"A"}),
        WriteAxf("lib/b/B.AXF", {"B"}),
        WriteAxf("lib/b/c/c.AxF", {"C"}),
        WriteAxf("lib/d.axf", {"D"}),
    };
    // Neither of these two may be listed. In a.axf.bak the .axf is not at the end of the name, so
    // it does not count.
    WriteText(Dir() / "lib/notes.txt", "not a material");
    WriteText(Dir() / "lib/b/a.axf.bak", "AXFC");
    fs::create_directories(Dir() / "lib/empty.axf");  // a folder, not a file
    const MatimportRun run = Run({"list", lib, "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const json out = json::parse(run.out);
    // Checked with ASSERT because the loop below reads one entry for each expected file.
    ASSERT_EQ(out["files"].size(), expected.size()) << out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out["files"][i]["file"], expected[i]);
        EXPECT_EQ(out["files"][i]["records"].size(), 1u);
        EXPECT_EQ(out["summary"]["file_statuses"][i]["file"], expected[i]);
    }
    EXPECT_EQ(out["summary"]["files"], expected.size());
    EXPECT_EQ(out["summary"]["materials"], expected.size());
    EXPECT_TRUE(out["summary"]["converted"].is_null()) << "a listing converts nothing";

    // A folder with no material file in it stands as itself: the module says why.
    const MatimportRun empty = Run({"list", (Dir() / "lib/b/c").string(), (Dir() / "lib/empty.axf").string()});
    // The first folder holds a good file, so the status 2 comes from the empty folder alone. The
    // name of that folder ends in .axf, which does not make it a file.
    EXPECT_EQ(empty.status, 2) << empty.err;
    EXPECT_NE(empty.err.find("matimport: " + (Dir() / "lib/empty.axf").string() + ": error file.not_a_file"),
              std::string::npos)
        << empty.err;
}

TEST_F(MatimportBatch, EachFilePrintsWhatItPrintsAloneInTheOrderGiven) {
    const std::string a = WriteAxf("a.axf", {"First", "Second"});
    // The empty name makes a placeholder, so this file also has something to say on standard error
    // when it is converted.
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    for (const char* command : {"list", "convert"}) {
        SCOPED_TRACE(command);
        const MatimportRun alone1 = Run({command, mixed});
        const MatimportRun alone2 = Run({command, a});
        // The same file is given twice and must be handled twice, once at each position, without
        // being dropped as a duplicate.
        const MatimportRun both = Run({command, mixed, a, mixed});
        EXPECT_EQ(both.out, alone1.out + alone2.out + alone1.out);
        // The summary goes to standard error after the files' own lines, so it is cut off before
        // the comparison. Standard output is compared whole.
        EXPECT_EQ(BeforeSummary(both.err), alone1.err + alone2.err + alone1.err);
        EXPECT_EQ(alone1.err.find("summary"), std::string::npos) << "one file: no summary";
    }
    // After -- an option is a file name: here one that does not exist.
    const MatimportRun dashed = Run({"list", "--", a, "--json"});
    EXPECT_EQ(dashed.status, 2);
    // A search from position 0 tests how the output begins. The two records of a.axf are still
    // listed although the second name cannot be read.
    EXPECT_EQ(dashed.out.rfind(a + ": 2 record(s)\n", 0), 0u) << "text, not JSON: " << dashed.out;
    EXPECT_NE(dashed.err.find("matimport: --json: error file."), std::string::npos) << dashed.err;
}

// One batch and the status it must end with. The files are only names, and one that the test has
// not written stands for a missing file.
struct CombinedCase {
    const char* what;
    std::vector<std::string> files;  // names in the test's folder, made by the fixture
    std::vector<std::string> options;
    int status;
};

TEST_F(MatimportBatch, TheExitStatusIsTheHighestOfTheFiles) {
    WriteAxf("good.axf", {"First"});
    WriteAxf("other.axf", {"Second", "Third"});
    WriteAxf("mixed.axf", {"First", "", "Third"});
    // Status 0 means that everything converted, 1 that a material failed and 2 that a file could
    // not be handled at all. The missing file beats the failed material in the fourth case. In the
    // last, good.axf has only position 0 while other.axf has 0 and 1, so position 1 is lacking in
    // one file.
    const CombinedCase cases[] = {
        {"all good", {"good.axf", "other.axf"}, {}, 0},
        {"a failed conversion", {"good.axf", "mixed.axf", "other.axf"}, {}, 1},
        {"a failed conversion, lenient", {"good.axf", "mixed.axf"}, {"--lenient"}, 1},
        {"a missing file", {"good.axf", "missing.axf", "mixed.axf"}, {}, 2},
        {"a list position one file lacks", {"good.axf", "other.axf"}, {"--index", "1"}, 2},
    };
    for (const CombinedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"convert", "--json"};
        for (const std::string& f : c.files) args.push_back((Dir() / f).string());
        // The options come after the files here and before nothing else, and the single runs below
        // get the same ones, so both kinds of run differ only in the files.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const json out = json::parse(run.out);
        EXPECT_EQ(out["summary"]["exit_status"], c.status);
        // Must hold before the loop, which uses the positions in c.files to read the document.
        ASSERT_EQ(out["files"].size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(out["files"][i]["file"], (Dir() / c.files[i]).string());
            // Every file converts alone as it would, whatever the others did.
            std::vector<std::string> alone{"convert", "--json", (Dir() / c.files[i]).string()};
            alone.insert(alone.end(), c.options.begin(), c.options.end());
            const MatimportRun single = Run(alone);
            EXPECT_EQ(out["summary"]["file_statuses"][i]["exit_status"], single.status) << c.files[i];
            // A file that gives no document alone has nothing to parse. Then only its exit status
            // is compared.
            if (!single.out.empty()) {
                EXPECT_EQ(out["files"][i], json::parse(single.out)) << c.files[i];
            }
        }
    }
}

TEST_F(MatimportBatch, AWorkerThatDiesIsReportedAndTheOthersGoOn) {
    const std::string a = WriteAxf("a.axf", {"First"});
    const std::string b = WriteAxf("b.axf", {"Second"});
    const std::string c = WriteAxf("c.axf", {"Third"});
    // The variable stays set for the whole test, so the runs of both builds see it. That is what
    // lets the next run show that the ordinary build takes no notice.
    const ScopedVariable crash("MATIMPORT_TEST_CRASH_ON", "b.axf");
    // matimport as it ships has no such hook: all three convert.
    const MatimportRun shipped = Run({"convert", a, b, c});
    EXPECT_EQ(shipped.status, 0) << shipped.err;
    EXPECT_EQ(shipped.out, Run({"convert", a}).out + Run({"convert", b}).out + Run({"convert", c}).out);
    // In the build that has it only a worker heeds it: b.axf alone converts.
    const RunSetup crashing = Crashing();
    // A single file is converted without a worker, so the hook does not fire although the file's
    // name matches.
    EXPECT_EQ(Run({"convert", b}, crashing).status, 0);

    const MatimportRun text = Run({"convert", a, b, c, "--jobs", "2"}, crashing);
    EXPECT_EQ(text.status, 2);
    // The dead worker's file adds nothing to standard output, and the files before and after it
    // keep their places. The expected text comes from the ordinary build.
    EXPECT_EQ(text.out, Run({"convert", a}).out + Run({"convert", c}).out);
    EXPECT_EQ(BeforeSummary(text.err), "matimport: " + b + ": the conversion crashed (signal 9)\n");
    const std::vector<std::string> row = SummaryRow(text.err, b);
    // Seven words and not the usual six, because the status "signal 9" splits in two. The last
    // word is the time, which varies between runs and is left out below.
    ASSERT_EQ(row.size(), 7u) << text.err;
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.end() - 1),
              (std::vector<std::string>{"-", "-", "-", "-", "signal", "9"}));

    const MatimportRun document = Run({"convert", a, b, c, "--json"}, crashing);
    EXPECT_EQ(document.status, 2);
    const json out = json::parse(document.out);
    ASSERT_EQ(out["files"].size(), 3u);
    // The entry of a crashed file holds its name and the signal and nothing else, and it keeps the
    // file's position in the list.
    EXPECT_EQ(out["files"][1], json::parse(R"({"file": ")" + b + R"(", "signal": 9})"));
    EXPECT_EQ(out["files"][2]["materials"].size(), 1u);
    EXPECT_EQ(out["summary"]["crashed"], 1);
    // The two files whose workers lived still count as converted.
    EXPECT_EQ(out["summary"]["converted"], 2);
    EXPECT_EQ(out["summary"]["file_statuses"][1]["signal"], 9);
    // For a file that ended normally the signal may be null or left out: reading a missing key
    // through a non-const json gives null as well.
    EXPECT_TRUE(out["summary"]["file_statuses"][0]["signal"].is_null());
}

// The batch's document is put together from the workers' own texts: it must be the very
// text matimport prints for a document, whatever each file gave (a conversion, a listing, a
// file the module cannot read, a worker that died), at one job or several.
TEST_F(MatimportBatch, TheJsonDocumentIsPrintedAsAnyDocumentIs) {
    // The four paths give four kinds of entry: a and c convert or list, c with a material that
    // fails, b kills its worker, and the missing file cannot be read.
    const std::string a = WriteAxf("a.axf", {"First", "Second"});
    const std::string b = WriteAxf("b.axf", {"Third"});
    const std::string c = WriteAxf("c.axf", {"Fourth", ""});
    const std::string missing = (Dir() / "missing.axf").string();
    const ScopedVariable crash("MATIMPORT_TEST_CRASH_ON", "b.axf");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"convert", a, b, c, missing, "--json", "--jobs", "1"},
             {"convert", a, b, c, missing, "--json", "--jobs", "3"},
             {"list", a, c, missing, "--json"}}) {
        const MatimportRun run = Run(args, Crashing());
        // Every run includes the missing file, so the status is 2 even for the listing, which
        // leaves out b.axf.
        EXPECT_EQ(run.status, 2) << args[0];
        const json document = json::parse(run.out);
        // Parsing and printing again gives keys in sorted order and an indent of two spaces. The
        // text is equal only if the joined pieces already have this order, indent and number
        // format, with one line break at the end.
        EXPECT_EQ(run.out, document.dump(2) + "\n") << args[0];
        EXPECT_EQ(document["files"].size(), args[0] == "list" ? 3u : 4u);
    }
}

TEST_F(MatimportBatch, TheSummaryCountsMaterialsConvertedAndFailed) {
    const std::string good = WriteAxf("good.axf", {"First", "Second"});
    // Three materials, of which the unnamed one fails: this gives the 3, 2 and 1 in the row below
    // and the status 1.
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    const MatimportRun run = Run({"convert", good, mixed});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("matimport: summary of 2 file(s)\n"), std::string::npos) << run.err;
    // MATERIALS CONVERTED WITH-LOSSES FAILED STATUS TIME
    const std::vector<std::string> goodRow = SummaryRow(run.err, good);
    // The row is found by the path as it was given on the command line.
    const std::vector<std::string> mixedRow = SummaryRow(run.err, mixed);
    // The total row is found like a file's row, with the count of files in place of a name.
    const std::vector<std::string> totalRow = SummaryRow(run.err, "2 file(s)");
    ASSERT_EQ(goodRow.size(), 6u) << run.err;
    ASSERT_EQ(mixedRow.size(), 6u) << run.err;
    ASSERT_EQ(totalRow.size(), 6u) << run.err;
    // The last word is the time and differs from run to run, so it is left out of the comparison.
    EXPECT_EQ(std::vector<std::string>(goodRow.begin(), goodRow.end() - 1),
              (std::vector<std::string>{"2", "2", "0", "0", "0"}));
    EXPECT_EQ(std::vector<std::string>(mixedRow.begin(), mixedRow.end() - 1),
              (std::vector<std::string>{"3", "2", "0", "1", "1"}));
    // Counts are added up, 2 + 3 = 5 materials and 2 + 2 = 4 converted, but the status is the
    // highest of the files and not their sum.
    EXPECT_EQ(std::vector<std::string>(totalRow.begin(), totalRow.end() - 1),
              (std::vector<std::string>{"5", "4", "0", "1", "1"}));
    EXPECT_EQ(totalRow.back().back(), 's');

    // The JSON summary has to give the same totals as the table.
    const json out = json::parse(Run({"convert", good, mixed, "--json"}).out);
    EXPECT_EQ(out["summary"]["materials"], 5);
    EXPECT_EQ(out["summary"]["converted"], 4);
    EXPECT_EQ(out["summary"]["with_losses"], 0);
    EXPECT_EQ(out["summary"]["failed"], 1);
    EXPECT_EQ(out["summary"]["crashed"], 0);
}

// Columns a line takes on a terminal, for the characters these names hold: a CJK
// ideograph two, U+0301 (a combining acute) none, any other character one.
int Columns(const std::string& line) {
    int columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character whose first byte has already been
        // counted.
        if ((b & 0xC0) == 0x80) continue;
        // Skips the first byte of the combining acute. Its second byte is a continuation byte and
        // is skipped by the test above on the next pass.
        if (line.compare(i, 2, "\xcc\x81") == 0) continue;
        // First bytes 0xE4 to 0xE9 cover U+4000 to U+9FFF, where the common ideographs lie. Three
        // of them and ".axf" make 3 * 2 + 4 = 10 columns from 13 bytes.
        columns += (b >= 0xE4 && b <= 0xE9) ? 2 : 1;
    }
    return columns;
}

TEST_F(MatimportBatch, TheSummaryIsAlignedByDisplayWidth) {
    // Names whose bytes and columns differ: wide characters, a combining mark, an escape.
    const std::vector<std::string> names = {"plain.axf", "\xe6\x9d\x90\xe6\x96\x99\xe5\x90\x8d.axf",
                                            "cafe\xcc\x81.axf", "esc\x1b.axf"};
    // A listing is enough here, since it prints the same kind of summary without converting
    // anything.
    std::vector<std::string> args = {"list"};
    for (const std::string& name : names) args.push_back(WriteAxf(name, {"First"}));
    const MatimportRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t table = run.err.find("matimport: summary of 4 file(s)\n");
    ASSERT_NE(table, std::string::npos) << run.err;
    std::istringstream lines(run.err.substr(table));
    std::string line;
    // Drops the title line, which is not part of the aligned table.
    std::getline(lines, line);
    // Every column has its width, the FILE column that of the widest name: each row of
    // the table takes as many columns as the head.
    std::vector<int> widths;
    // Takes every line up to the end of standard error, so nothing may follow the table. Output
    // after the total row would fail the count below.
    for (; std::getline(lines, line);) widths.push_back(Columns(line));
    ASSERT_EQ(widths.size(), 6u) << run.err;  // the head, four files, the total
    for (std::size_t i = 1; i < widths.size(); ++i) {
        EXPECT_EQ(widths[i], widths[0]) << "row " << i << " of\n" << run.err.substr(table);
    }
    // The escape byte must appear as the four visible characters \x1b. Printed raw it would act on
    // the terminal, and the width of the column would no longer fit the name.
    EXPECT_NE(run.err.find("/esc\\x1b.axf "), std::string::npos) << run.err;
}

TEST_F(MatimportBatch, OneWorkerAndFourGiveTheSameOutput) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        // The fourth file gets a placeholder in place of its second material, so the runs have one
        // failure among the good files and end with status 1.
        files.push_back(WriteAxf("f" + std::to_string(i) + ".axf", {"M" + std::to_string(i), i == 3 ? "" : "N"}));
    }
    for (const bool asJson : {false, true}) {
        std::vector<std::string> args{"convert", files[0], files[1], files[2], files[3], files[4], files[5]};
        if (asJson) args.emplace_back("--json");
        // Both runs start from the same arguments and differ only in the number of jobs.
        std::vector<std::string> one = args, four = args;
        one.insert(one.end(), {"--jobs", "1"});
        four.insert(four.end(), {"--jobs", "4"});
        const MatimportRun serial = Run(one);
        const MatimportRun parallel = Run(four);
        EXPECT_EQ(serial.status, 1);
        EXPECT_EQ(parallel.status, serial.status);
        // The summary holds times, which differ between runs, so only the lines before it are
        // compared.
        EXPECT_EQ(BeforeSummary(parallel.err), BeforeSummary(serial.err));
        if (asJson) {
            // The JSON document carries its summary on standard output, so only the files' entries
            // are compared. In text form the summary is on standard error and standard output can
            // be compared whole.
            EXPECT_EQ(json::parse(parallel.out)["files"], json::parse(serial.out)["files"]);
        } else {
            EXPECT_EQ(parallel.out, serial.out);
        }
    }
}

TEST_F(MatimportBatch, OutGivesEachFileASubFolderNamedByItsStem) {
    const std::string first = WriteAxf("one/paint.axf", {"First"});
    const std::string second = WriteAxf("two/paint.axf", {"Second"});
    // The stem of this file is the very name that the second paint.axf gets when its own is taken,
    // so the two would share a folder if only the stems were compared.
    const std::string taken = WriteAxf("paint_2.axf", {"Third"});
    const std::string other = WriteAxf("wood.AXF", {"Fourth"});
    const fs::path out = Dir() / "out";
    const MatimportRun run = Run({"convert", first, second, taken, other, "--out", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Names are given out in the order of the files. The second paint becomes paint_2, so the file
    // really called paint_2 has to move on to paint_2_2. The extension is removed whatever its
    // case.
    const std::pair<const char*, std::string> folders[] = {
        {"paint", first}, {"paint_2", second}, {"paint_2_2", taken}, {"wood", other}};
    for (const auto& [folder, file] : folders) {
        SCOPED_TRACE(folder);
        // ASSERT, because the check below reads this file and parses it.
        ASSERT_TRUE(fs::is_regular_file(out / folder / "material.json"));
        EXPECT_TRUE(fs::is_regular_file(out / folder / "index.html"));
        // The recorded path shows that each folder holds the conversion of its own file and that
        // files with the same stem were not mixed up.
        EXPECT_EQ(json::parse(ReadText(out / folder / "material.json"))["file"], file);
    }
    EXPECT_FALSE(fs::exists(out / "material.json")) << "nothing of a file in DIR itself";
}

// export over a folder: each file's assets in --gltf DIR/STEM, each file's document what
// exporting it alone prints, whatever --jobs.
TEST_F(MatimportBatch, ExportTakesAFolderAndGivesEachFileItsOwnAssetFolder) {
    // Listed in the sorted order in which the folder lib gives them, so one index serves files,
    // assets and stems alike.
    const std::vector<std::string> files = {WriteAxf("lib/a.axf", {"First", "Second"}),
                                            WriteAxf("lib/b/mixed.axf", {"First", "", "Third"}),
                                            WriteAxf("lib/c.axf", {"Fourth"})};
    // An asset is named by the material's position in its file and its name. The unnamed material
    // is called "material", and its asset is expected too, although it makes the run end with
    // status 1.
    const std::vector<std::vector<std::string>> assets = {
        {"0_First", "1_Second"}, {"0_First", "1_material", "2_Third"}, {"0_Fourth"}};
    // The asset folders lie directly under the output folder: lib/b/mixed.axf goes to mixed, and
    // the sub-folder b is not repeated.
    const std::vector<std::string> stems = {"a", "mixed", "c"};
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* extension;
    };
    // The cases also cover three ways to write the number of workers: "-j 1", "--jobs 3" and
    // "-j3".
    const Case cases[] = {{"one at a time", {"-j", "1"}, ".gltf"},
                          {"three at once", {"--jobs", "3"}, ".gltf"},
                          {"binary, three at once", {"-j3", "--glb"}, ".glb"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder, so assets left by the case before cannot make a missing one
        // look written.
        const fs::path out = Dir() / ("gltf" + std::to_string(n++));
        std::vector<std::string> args = {"export", (Dir() / "lib").string(), "-o", out.string(), "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, 1) << "the placeholder fails, the rest is written: " << run.err;
        const json document = json::parse(run.out);
        ASSERT_EQ(document["files"].size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            // The single runs write to a folder of their own, whose name is none of the stems, so
            // they add nothing to the folders checked below.
            std::vector<std::string> aloneArgs = {"export", files[i], "-o", (out / "alone").string(), "--json"};
            if (std::string(c.extension) == ".glb") aloneArgs.emplace_back("--glb");
            const MatimportRun alone = Run(aloneArgs);
            // The two runs write to different folders, so the documents can be equal only if they
            // do not mention the folder.
            EXPECT_EQ(document["files"][i], json::parse(alone.out));
            std::vector<std::string> written;
            for (const auto& entry : fs::directory_iterator(out / stems[i])) {
                written.push_back(entry.path().filename().string());
            }
            // The order of a directory iterator is unspecified, so both lists are sorted before
            // they are compared.
            std::sort(written.begin(), written.end());
            std::vector<std::string> expected;
            for (const std::string& asset : assets[i]) {
                expected.push_back(asset + c.extension);
                // A .gltf asset keeps its geometry in a .bin file beside it, while a .glb holds
                // everything in one file.
                if (std::string(c.extension) == ".gltf") expected.push_back(asset + ".bin");
            }
            std::vector<std::string> assetFiles;
            for (const std::string& name : written) {
                // Texture images are left out of this comparison, so the test does not depend on
                // how many there are or what they are called.
                if (name.find(".png") == std::string::npos) assetFiles.push_back(name);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(assetFiles, expected);
            // A binary asset holds its textures: nothing else lies beside it.
            if (std::string(c.extension) == ".glb") {
                EXPECT_EQ(written, expected);
            }
        }
    }
}

TEST_F(MatimportBatch, ProgressCountsFilesAndMaterials) {
    const std::string a = WriteAxf("a.axf", {"First", "Second"});
    const std::string b = WriteAxf("b.axf", {"Third"});
    // With one job the files finish in the order given, which fixes the counts: 2 materials after
    // a.axf, then 2 + 1 = 3 after b.axf.
    const MatimportRun run = Run({"convert", a, b, "--progress", "--jobs", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t first = run.err.find("matimport: [1/2 files] 2 materials, ");
    const std::size_t second = run.err.find("matimport: [2/2 files] 3 materials, ");
    ASSERT_NE(first, std::string::npos) << run.err;
    ASSERT_NE(second, std::string::npos) << run.err;
    EXPECT_LT(first, second);
    // The search starts at the first progress line, and the line break after the rate shows that
    // each report is a line of its own when the output is no terminal.
    EXPECT_NE(run.err.find(" files/s, ", first), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" materials/s\n", first), std::string::npos) << run.err;
    // The same files with progress turned off must not print any such line.
    EXPECT_EQ(Run({"convert", a, b, "--no-progress"}).err.find("files]"), std::string::npos);

    // On a terminal the line is rewritten in place and taken away before the summary.
    RunSetup terminal;
    // No --progress is given in this run: on a terminal the progress line is shown without being
    // asked for.
    terminal.terminal = true;
    const MatimportRun shown = Run({"list", a, b, "--jobs", "1"}, terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // A carriage return and the terminal sequence that erases to the end of the line. Together
    // they let the next text replace the progress line.
    const std::string clear = "\r\033[K";
    const std::size_t last = shown.err.find(clear + "matimport: [2/2 files] 3 materials, ");
    ASSERT_NE(last, std::string::npos) << shown.err;
    // The title of the summary must come straight after an erase that follows the last progress
    // line, or remains of that line would stand in front of the table.
    EXPECT_NE(shown.err.find(clear + "matimport: summary of 2 file(s)", last), std::string::npos) << shown.err;
}

}  // namespace
}  // namespace toolstest
