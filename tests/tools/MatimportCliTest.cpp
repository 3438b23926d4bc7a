// The matimport command line as a user meets it: exit statuses and their one-line
// messages, options and their values, list positions, failed writes, file names that are
// not UTF-8, non-finite texels and the progress shown on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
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

using nlohmann::json;

// Back to the start of the line and erase it: how the progress line is taken away.
const std::string kClear = "\r\033[K";

// Counts newline characters, so an unterminated last line adds nothing: "a\nb" gives 1. The usage
// tests rely on this to tell one finished line from several.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class Matimport : public ToolsTest {
protected:
    // Passes the test's folder along with the arguments. Leaving out the setup means a default
    // RunSetup; tests that need another working directory, a terminal, a redirected standard
    // output or another program fill one in.
    MatimportRun Run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
        return RunMatimport(Dir(), args, setup);
    }

    // An energy-preserving SVBRDF with a 2x2 albedo, and more textures when given.
    static axfstandin::Representation Svbrdf(std::vector<axfstandin::Texture> more = {}) {
        // Puts the albedo in front of the caller's textures, so it is present in each
        // representation made here. The list is taken by value, which lets it be changed in place
        // and then moved on.
        more.insert(more.begin(), axfmodel::FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f}));
        return axfmodel::SvbrdfRepresentation(std::move(more));
    }

    // A file of SVBRDF materials with these names; an empty name makes a placeholder.
    std::string WriteAxf(const std::string& name, const std::vector<std::string>& materials) {
        axfstandin::File file;
        // Gives each material exactly one representation, the plain one without extra textures.
        // The names keep their order, so the place in the argument becomes the list position the
        // tests later ask for: {"First", "", "Third"} has its placeholder at 1.
        for (const std::string& m : materials) file.materials.push_back({m, {Svbrdf()}});
        return WriteAxf(name, file);
    }
    // The overload for tests that build their own materials, and the one the other overload ends
    // in. The name may hold arbitrary bytes, which the Latin-1 test uses.
    std::string WriteAxf(const std::string& name, const axfstandin::File& file) {
        const std::string path = (Dir() / name).string();
        // A failed write is recorded as a failure but does not stop the test. The path is returned
        // all the same, so a run that then cannot find its file is a consequence of this first
        // message.
        EXPECT_TRUE(axfstandin::WriteFile(path, file)) << path;
        return path;
    }
};

// --- usage ------------------------------------------------------------------------------

struct UsageCase {
    const char* what;
    // An element counts as the placeholder when it is exactly "F"; a longer argument with an F in
    // it is left alone.
    std::vector<std::string> args;  // "F" stands for a readable AxF file
    // Some rows give just the option's name. They fix which option the line is about but leave its
    // wording open.
    const char* message;            // part of the one line on standard error
};

TEST_F(Matimport, UsageErrorsExitWith2AndOneLine) {
    // The file is real and readable, so a row that exits with 2 does so for its arguments and not
    // for its input.
    const std::string file = WriteAxf("a.axf", {"First"});
    const UsageCase cases[] = {
        {"no command", {}, "missing command (list, convert, export or preview)"},
        {"an unknown command", {"show", "F"}, "unknown command 'show'"},
        {"no file", {"list"}, "FILE is required"},
        {"an unknown option", {"list", "F", "--bogus"}, "--bogus"},
        {"--jobs 0", {"list", "F", "F", "--jobs", "0"}, "--jobs 0: give at least 1"},
        {"--jobs not a number", {"convert", "F", "--jobs", "all"}, "--jobs"},
        {"--jobs twice", {"convert", "F", "--jobs=1", "--jobs=2"}, "--jobs is given more than once"},
        {"a convert option on list", {"list", "F", "--index", "0"}, "--index"},
        {"--index twice", {"convert", "F", "--index", "0", "--index", "0"}, "--index is given more than once"},
        {"--index twice, = form", {"convert", "F", "--index=0", "--index=1"}, "--index is given more than once"},
        {"--out twice", {"convert", "F", "--out", "x", "--out", "y"}, "--out is given more than once"},
        {"--bake-resolution twice", {"convert", "F", "--bake-resolution=1", "--bake-resolution=2"},
         "--bake-resolution is given more than once"},
        {"--index not a number", {"convert", "F", "--index", "first"}, "--index"},
        {"--bake-resolution beyond 32 bits", {"convert", "F", "--bake-resolution", "99999999999"},
         "--bake-resolution"},
        {"--out without a value", {"convert", "F", "--out"}, "--out"},
        {"--strict and --lenient", {"convert", "F", "--strict", "--lenient"}, "excludes"},
        {"--progress and --no-progress", {"convert", "F", "--progress", "--no-progress"}, "excludes"},
        {"export without --gltf", {"export", "F"}, "--gltf is required"},
        {"--gltf twice", {"export", "F", "--gltf", "x", "--gltf", "y"}, "--gltf is given more than once"},
        {"-o twice on export", {"export", "F", "-o", "x", "--gltf", "y"}, "--gltf is given more than once"},
        {"--glb on convert", {"convert", "F", "--glb"}, "--glb"},
        {"--quiet and --progress", {"convert", "F", "-q", "-v"}, "excludes"},
        {"help of no such command", {"help", "show"}, "help show: no such command"},
        {"help of two commands", {"help", "list", "convert"}, "convert"},
        {"a short flag of another command", {"list", "F", "-o", "x"}, "-o"},
        {"a convert option on export", {"export", "F", "--gltf", "x", "--out", "y"}, "--out"},
        {"--gltf on convert", {"convert", "F", "--gltf", "x"}, "--gltf"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        // Works on a copy because the table is const, and replaces each matching element: the
        // "--jobs 0" row has two, and both become the same path.
        std::replace(args.begin(), args.end(), std::string("F"), file);
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, 2);
        // Searching backwards from position 0 can match at position 0 and nowhere else, so this
        // asks whether the text starts with the prefix. The same idiom is used throughout these
        // tests.
        EXPECT_EQ(run.err.rfind("matimport: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Together with the count of one newline below, this puts the hint at the end of the
        // single line: the newline it matches is the one newline there is.
        EXPECT_NE(run.err.find("(try --help)\n"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The longest line of a text, in bytes (the help is ASCII).
std::size_t Widest(const std::string& text) {
    // Steps from newline to newline and keeps the largest distance. For "ab\nabcd\n" the first
    // newline is at 2, width 2, and the next starts at 3 and ends at 7, width 4. Text after the
    // last newline is not measured, and a text without any gives 0.
    std::size_t widest = 0, start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        widest = std::max(widest, end - start);
    }
    return widest;
}

// The long options of a help text's option lines ("  -o, --out DIR   ..."), in order.
std::vector<std::string> HelpOptions(const std::string& help) {
    std::vector<std::string> options;
    std::size_t at = 0;
    // An option line is a newline, exactly two spaces and a dash. Lines indented further do not
    // match because a third space stands where the dash must be, and neither does the very first
    // line, which has no newline before it.
    while ((at = help.find("\n  -", at)) != std::string::npos) {
        // Skips the short flag. In "\n  -o, --out DIR" the match is at 0, the double dash at 7 and
        // the space after the name at 12, so five characters are taken: "--out". Each option line
        // must hold a long option, or the search would run on into a later line.
        const std::size_t start = help.find("--", at);
        const std::size_t end = help.find_first_of(" \n", start);
        options.push_back(help.substr(start, end - start));
        // Resumes on the character that ended the name, not after it. If that is a newline it may
        // itself begin the next option line, and skipping it would lose that option.
        at = end;
    }
    return options;
}

TEST_F(Matimport, HelpAndVersionGoToStandardOutput) {
    // Holds the text of the first run, against which the later spellings are compared, and is then
    // read for its options after the loop.
    std::string whole;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        SCOPED_TRACE(args[0]);
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("matimport: list, convert, export and preview", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
        for (const char* command : {"\n  list ", "\n  convert ", "\n  export ", "\n  preview "}) {
            EXPECT_NE(run.out.find(command), std::string::npos) << command;
        }
        EXPECT_EQ(run.err, "");
        if (whole.empty()) whole = run.out;
        EXPECT_EQ(run.out, whole) << "every way of asking gives the one text";
        EXPECT_LE(Widest(run.out), 80u) << "a line wraps on a terminal of 80 columns";
    }
    // The program's help shows the options every command takes, and only those.
    EXPECT_EQ(HelpOptions(whole), (std::vector<std::string>{"--mdl-path", "--jobs", "--json", "--strict", "--lenient",
                                                           "--progress", "--no-progress", "--quiet", "--help"}));
    const MatimportRun version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so nothing may follow the version but the newline. The number
    // comes from the build's macro and needs no edit here when it changes.
    EXPECT_EQ(version.out, std::string("matimport ") + MATIMPORT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// A command's help, however asked for, is that command's alone: its own options and no
// other command's, each of them one the command takes.
TEST_F(Matimport, EachCommandHasAHelpWithItsOwnOptions) {
    // Needed by the form of asking that names a file before --help, and by the runs further down
    // that try the options one at a time.
    const std::string file = WriteAxf("a.axf", {"First"});
    const std::vector<std::string> common = {"--mdl-path", "--jobs", "--json", "--strict", "--lenient",
                                             "--progress", "--no-progress", "--quiet", "--help"};
    struct Case {
        const char* command;
        // An option added to a command must be added here too, or the comparison with its help
        // fails. If it takes a value, it also needs an entry in the map of values below.
        std::vector<std::string> own;  // besides the common options
    };
    const Case cases[] = {
        {"list", {}},
        {"convert", {"--index", "--bake-resolution", "--out", "--exr-compression"}},
        {"export", {"--index", "--bake-resolution", "--gltf", "--glb"}},
        {"preview", {"--index", "--bake-resolution", "--out"}},
    };
    // A value each value option accepts, so that taking it shows the command knows it.
    const std::map<std::string, std::string> values = {
        {"--index", "0"}, {"--bake-resolution", "16"}, {"--mdl-path", Dir().string()}, {"--jobs", "1"},
        {"--out", (Dir() / "o").string()}, {"--gltf", (Dir() / "g").string()}, {"--exr-compression", "zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string help;
        // The last form has a complete, runnable command in front of --help. The help must still
        // win, with status 0 and the same text as the other three.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"help", c.command}, {c.command, "--help"}, {c.command, "-h"}, {c.command, file, "--help"}}) {
            const MatimportRun run = Run(args);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out.rfind("matimport " + std::string(c.command) + ": ", 0), 0u) << run.out;
            if (help.empty()) help = run.out;
            EXPECT_EQ(run.out, help) << args[0] << " " << args[1];
        }
        EXPECT_EQ(help.find("Exit status:"), std::string::npos) << "the program's help holds the statuses";
        EXPECT_LE(Widest(help), 80u) << "a line wraps on a terminal of 80 columns";
        std::vector<std::string> shown = HelpOptions(help), expected = common;
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        // Both lists are sorted, so unlike the program's help the order of a command's options is
        // left open. Duplicates still count: an option shown twice makes the lists differ in
        // length.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        for (const std::string& option : shown) {
            // The help was already asked for above, and --strict and --lenient get no trial run in
            // this loop. Each other option shown is given to the command in a run of its own.
            if (option == "--help" || option == "--strict" || option == "--lenient") continue;
            std::vector<std::string> args = {c.command, file, option};
            // An option missing from the map is passed as a bare flag.
            if (values.count(option) != 0) args.push_back(values.at(option));
            // Export refuses to run without --gltf, which would hide whether the option on trial
            // was accepted. It is left out when it is itself on trial, because giving it twice is
            // a usage error too.
            if (std::string(c.command) == "export" && option != "--gltf") args.push_back("--gltf=" + (Dir() / "g").string());
            if (std::string(c.command) == "preview" && option != "--out") args.push_back("--out=" + (Dir() / "p").string());
            const MatimportRun run = Run(args);
            // The hint is what marks a usage error, so its absence shows the option was taken. The
            // status is deliberately not compared: a run may end otherwise than with 0 for reasons
            // that have nothing to do with knowing the option.
            EXPECT_EQ(run.err.find("(try --help)"), std::string::npos) << option << " is shown but refused: " << run.err;
        }
    }
}

// Each short flag does what its long option does.
TEST_F(Matimport, ShortFlagsAreTheLongOptions) {
    const std::string file = WriteAxf("a.axf", {"First", "Second"});
    const std::string other = WriteAxf("b.axf", {"Third"});
    struct Case {
        const char* what;
        std::vector<std::string> shortArgs, longArgs;
        // Empty when the case has no file to look for; the check after the run is then skipped.
        std::filesystem::path written;  // a file each run writes, under its own folder
    };
    const Case cases[] = {
        {"-o of convert", {"convert", file, "-o", "OUT"}, {"convert", file, "--out", "OUT"}, "material.json"},
        {"-o of export", {"export", file, "-o", "OUT"}, {"export", file, "--gltf", "OUT"}, "1_Second.gltf"},
        {"-i", {"convert", file, "-i", "1", "--json"}, {"convert", file, "--index", "1", "--json"}, ""},
        {"-j, attached", {"list", file, other, "-j1"}, {"list", file, other, "--jobs", "1"}, ""},
        {"-r and -I on AxF: notes", {"convert", file, "-r", "8", "-I", "DIR"},
         {"convert", file, "--bake-resolution", "8", "--mdl-path", "DIR"}, ""},
        {"-q: no notes", {"convert", file, "-q", "-r", "8"}, {"convert", file, "--quiet", "--bake-resolution", "8"}, ""},
        {"-v: progress off a terminal", {"convert", file, "-v"}, {"convert", file, "--progress"}, ""},
    };
    // Counts runs, not cases, so no two runs share a folder: the first case writes to out0 and
    // out1, the second to out2 and out3. A file found in one therefore comes from that run and not
    // from its twin.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MatimportRun> runs;
        for (std::vector<std::string> args : {c.shortArgs, c.longArgs}) {
            const std::filesystem::path out = Dir() / ("out" + std::to_string(n++));
            for (std::string& a : args) {
                if (a == "OUT") a = out.string();
                if (a == "DIR") a = Dir().string();
            }
            runs.push_back(Run(args));
            if (!c.written.empty()) {
                EXPECT_TRUE(std::filesystem::is_regular_file(out / c.written)) << out;
            }
        }
        // With the short form at 0 and the two equal, both forms succeeded. The runs of a pair
        // write to different folders, so equal output also means the folder's name is not part of
        // what is printed.
        EXPECT_EQ(runs[0].status, 0) << runs[0].err;
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].out, runs[1].out);
        // Times in the summary and progress differ from run to run; the lines do not.
        EXPECT_EQ(Lines(runs[0].err), Lines(runs[1].err)) << runs[0].err << runs[1].err;
    }
    // What the flags say: -q keeps the notes -r would give away, -v shows progress lines.
    EXPECT_EQ(Run({"convert", file, "-q", "-r", "8"}).err, "");
    EXPECT_NE(Run({"convert", file, "-r", "8"}).err.find("note option.ignored --bake-resolution"), std::string::npos);
    EXPECT_NE(Run({"convert", file, "-v"}).err.find("[1/2] First"), std::string::npos);
}

// Files named like every library matimport, the module and the stand-ins load, planted in
// the working directory: none of them may be loaded in place of the real one.
TEST_F(Matimport, LibrariesInTheWorkingDirectoryAreNotLoaded) {
    // Both inputs lie outside the folder that becomes the working directory, so that folder holds
    // nothing but the planted files.
    const std::string axf = WriteAxf("a.axf", {"First"});
    const std::string mdl = (Dir() / "m.mdl").string();
    WriteText(mdl, "mdl 1.6;\nexport material plain() = material();\n");
    const std::filesystem::path planted = Dir() / "planted";
    std::filesystem::create_directories(planted);
    for (const char* name : {"libmatimport_module.so.1", "libqorvis_host.so", "libAxFDecoding.so.1.8", "libmdl_sdk.so",
                             "nv_freeimage.so", "libpng16.so.16", "libz.so.1", "libOpenEXR-3_1.so.30",
                             "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6"}) {
        // The content is plain text, which no loader accepts as a library. Had one of these been
        // picked up, loading it would fail, so a run that ends with 0 and the expected records
        // shows it was passed over.
        WriteText((planted / name).string(), "not a library\n");
    }
    RunSetup setup;
    setup.cwd = planted;
    const MatimportRun converted = Run({"convert", axf, "--json"}, setup);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(json::parse(converted.out)["materials"].size(), 1u);
    // A second run on an MDL file, because converting an AxF file alone does not show that the
    // other format's import works from this folder.
    const MatimportRun listed = Run({"list", mdl, "--json"}, setup);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(json::parse(listed.out)["records"].size(), 1u) << listed.out;
}

TEST_F(Matimport, AValueOptionTakesTheNextArgumentWhateverItLooksLike) {
    WriteAxf("a.axf", {"First"});
    RunSetup here;
    // Running in the test's folder lets the cases name the file and the output folder by bare
    // names. A full path would not begin with a dash, which is the very thing under test.
    here.cwd = Dir();
    struct Case {
        std::vector<std::string> args;
        const char* folder;
    };
    // Alone, -h would ask for the help and --json for a document. The rows cover a value in the
    // next argument, a value attached with an equals sign, and an option and its value standing
    // before the file.
    const Case cases[] = {
        {{"convert", "a.axf", "--out", "-h"}, "-h"},
        {{"convert", "a.axf", "--out=--json"}, "--json"},
        {{"convert", "--out", "-1", "a.axf"}, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const MatimportRun run = Run(c.args, here);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("a.axf: 1 material(s)\n", 0), 0u) << "not the help, not JSON: " << run.out;
        // The folder really carries the odd name: the value was used as a path and not merely
        // accepted.
        EXPECT_TRUE(std::filesystem::is_regular_file(Dir() / c.folder / "material.json"));
    }
    // A negative list position is a position, not an option: it is refused as one.
    const MatimportRun negative = Run({"convert", "a.axf", "--index", "-1"}, here);
    EXPECT_EQ(negative.status, 2);
    // The whole text is compared. There is one material, so the valid range shown is 0 to 0, and
    // the usual hint at --help is missing because the option itself was understood.
    EXPECT_EQ(negative.err, "matimport: --index -1 is not a list position of a.axf (0 to 0)\n");
}

TEST_F(Matimport, DoubleDashEndsTheOptions) {
    WriteAxf("-odd.axf", {"First"});
    // The file must be given as a bare name for its leading dash to matter, so the run works in
    // its folder.
    RunSetup here;
    here.cwd = Dir();
    const MatimportRun run = Run({"list", "--", "-odd.axf"}, here);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("-odd.axf: 1 record(s)\n", 0), 0u) << run.out;
    // Options before the double dash still take effect: --json gives a document that parses, and
    // --index=0 picks the one material.
    const MatimportRun options = Run({"convert", "--json", "--index=0", "--", "-odd.axf"}, here);
    EXPECT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(json::parse(options.out)["materials"].size(), 1u);
    EXPECT_EQ(Run({"list", "-odd.axf"}, here).status, 2) << "without --, an unknown option";
}

TEST_F(Matimport, OptionsForMdlOnlyAreAnsweredOnAnAxfFile) {
    const std::string file = WriteAxf("a.axf", {"First"});
    // Two options that mean nothing for AxF are given at once, and each must be answered by its
    // own note.
    const MatimportRun run = Run({"convert", file, "--bake-resolution", "64", "--mdl-path", Dir().string()});
    EXPECT_EQ(run.status, 0) << "a note fails nothing: " << run.err;
    EXPECT_NE(run.err.find("matimport: " + file + ": note option.ignored --bake-resolution: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("matimport: " + file + ": note option.ignored --mdl-path: "), std::string::npos) << run.err;
    // Exactly two lines, so neither note is repeated and nothing else is reported beside them.
    EXPECT_EQ(Lines(run.err), 2u) << run.err;

    // On an MDL file they do what they say, without a note.
    const std::string module = (testpaths::SourceDir() / "tests/data/mdl/fixtures/full_structure.mdl").string();
    const MatimportRun mdl = Run({"list", module, "--mdl-path", Dir().string()});
    // Only the absence of the note is checked. The status of this listing is left open, since the
    // fixture module serves other tests as well.
    EXPECT_EQ(mdl.err.find("option.ignored"), std::string::npos) << mdl.err;
}

// --- exit statuses ----------------------------------------------------------------------

struct UnreadableCase {
    const char* what;
    std::string name;     // in the test's folder
    // An empty string differs from null: it makes an empty file, while null makes no file at all.
    const char* content;  // null: nothing at that path, or a folder
    // Compared as the beginning of the code in the report, and in the printed line as what
    // directly follows the word "error".
    const char* code;     // of the error finding that names the reason
    // Has a default, as does the count below, so that most rows can stop after the code.
    bool folder = false;
    // Lines the MDL SDK's logger prints itself before the module's finding.
    std::size_t sdkLines = 0;
};

// GoogleTest finds this function by its argument's type and uses it to print the parameter, which
// gives a readable label in place of a dump of the struct's bytes.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.what; }

// Joins the fixture with the parameter, so the test body has both Run and GetParam.
class UnreadableInput : public Matimport, public ::testing::WithParamInterface<UnreadableCase> {};

// Nothing listed and the module says why: exit 2, the module's finding as the one line,
// nothing on standard output; with --json the document and its report.
TEST_P(UnreadableInput, ExitsWith2AndTheModulesReason) {
    const UnreadableCase& c = GetParam();
    const std::string path = (Dir() / c.name).string();
    // Neither of these two steps applies when the content is null and no folder is asked for. The
    // path then stays absent, which is the case of the missing file.
    if (c.content != nullptr) WriteText(path, c.content);
    if (c.folder) std::filesystem::create_directories(path);
    // Both commands must answer alike, first as text and then as a document, since both begin by
    // reading the file's list of records.
    for (const char* command : {"list", "convert"}) {
        SCOPED_TRACE(command);
        const MatimportRun run = Run({command, path});
        EXPECT_EQ(run.status, 2);
        // The module's finding is matimport's one line, after whatever the SDK printed.
        const std::string finding = "matimport: " + path + ": error " + c.code;
        const std::size_t at = run.err.find(finding);
        ASSERT_NE(at, std::string::npos) << run.err;
        // The finding must begin a line: it is either at the very start or right after a newline,
        // not in the middle of something the SDK printed.
        EXPECT_TRUE(at == 0 || run.err[at - 1] == '\n') << run.err;
        // For the MDL stem that names no module this means two lines, one from the SDK and one
        // from matimport. For the other cases it is one.
        EXPECT_EQ(Lines(run.err), 1u + c.sdkLines) << run.err;
        // Searches from just past the start of the finding, so a second line of matimport's own
        // after it would be found and fail the test.
        EXPECT_EQ(run.err.find("matimport: ", at + 1), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        const MatimportRun document = Run({command, path, "--json"});
        EXPECT_EQ(document.status, 2);
        const json out = json::parse(document.out);
        EXPECT_EQ(out["file"], path);
        // The two commands keep their results under different keys. The list must be empty in
        // both, as status 2 here means nothing was reached.
        EXPECT_TRUE(out[std::string(command) == "list" ? "records" : "materials"].empty());
        // The last finding of the listing names the reason; the SDK's own lines come first.
        ASSERT_EQ(out["report"].size(), 1u + c.sdkLines) << out["report"];
        const json& reason = out["report"].back();
        EXPECT_EQ(reason["severity"], "error");
        EXPECT_EQ(reason["code"].get<std::string>().rfind(c.code, 0), 0u) << out["report"];
        // The finding concerns the file as a whole, so it points at no list position.
        EXPECT_EQ(reason["record"], -1);
        // With a count of zero the loop does nothing. Otherwise the SDK's lines fill the places
        // before the reason, which is the last entry.
        for (std::size_t i = 0; i < c.sdkLines; ++i) EXPECT_EQ(out["report"][i]["code"], "sdk.message");
    }
}

// Tests are named by index because GoogleTest allows only letters, digits and underscores in these
// names, and the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableInput,
                         ::testing::Values(
                             UnreadableCase{"missing", "missing.axf", nullptr, "file.missing"},
                             UnreadableCase{"not AxF or MDL", "notes.txt", "a material?", "file.unsupported_extension"},
                             UnreadableCase{"AxF without its extension", "paint.axf.bak", "AXFC", "file.unsupported_extension"},
                             UnreadableCase{"a folder", "folder", nullptr, "file.unsupported_extension", true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Reasons the AxF import gives for a file it cannot open, and the MDL import for a file
// whose stem cannot name a module: the same rule, shown per reason. The AxF decoding
// library says no more than that it could not open a file, so a truncated file and one of
// another format are both "file.not_opened".
INSTANTIATE_TEST_SUITE_P(ImportersReasons, UnreadableInput,
                         ::testing::Values(UnreadableCase{"empty", "empty.axf", "", "file.empty"},
                                           UnreadableCase{"a folder named .axf", "folder.axf", nullptr, "file.not_a_file", true},
                                           UnreadableCase{"truncated", "cut.axf", "AXFC\x01", "file.not_opened"},
                                           UnreadableCase{"not an AxF container", "text.axf", "a text file", "file.not_opened"},
                                           UnreadableCase{"an MDL stem that names no module", "show:room.mdl",
                                                          "mdl 1.6;\nexport material m() = material();\n",
                                                          "file.mdl_module_name", false, 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct StatusCase {
    const char* what;
    std::vector<std::string> args;  // "F": the file First, placeholder, Third
    int status;
    // One part for each line expected, since their number is also compared with the number of
    // lines printed. An empty list means standard error must stay empty.
    std::vector<std::string> errLines;  // parts of the lines on standard error, in order
};

// The statuses of `matimport help`, each shown: 0 written (losses printed and counted), 1
// a failure (or with --strict a loss), 2 nothing could be done; several files, the highest.
TEST_F(Matimport, ExitStatusSaysWhetherEverythingConverted) {
    const std::string good = WriteAxf("good.axf", {"First", "Second"});
    // Position 1 has no name and becomes a placeholder. Listing this file already reports an
    // error, and converting that record reports a second one.
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    axfstandin::File bumpyFile;
    // The Height texture gives the material a displacement, which the glTF export reports as a
    // loss. This is the material that separates the default from --strict.
    bumpyFile.materials.push_back({"Bumpy", {Svbrdf({axfmodel::FilledTexture("Height", 2, 2, {0.5f})})}});
    const std::string bumpy = WriteAxf("bumpy.axf", bumpyFile);
    const std::string missing = (Dir() / "missing.axf").string();
    const std::string gltf = (Dir() / "gltf").string();
    const char* const loss = ": [0] Bumpy: loss gltf.unsupported displacement: ";
    // In the two-file rows --strict changes the status from 0 to 1 and one figure of the summary:
    // the line for bumpy.axf goes from 1 1 1 0 0 to 1 1 1 0 1, while good.axf keeps 2 2 0 0 0. A
    // missing file beside a failing one gives 2, the higher of 2 and 1. With --index 2 the
    // listing's error is still printed, yet the status is 0, since the one record asked for
    // converted.
    const StatusCase cases[] = {
        {"a loss is written, printed and exits 0", {"export", bumpy, "-o", gltf, "--json"}, 0, {loss}},
        {"a loss with --strict", {"export", bumpy, "-o", gltf, "--json", "--strict"}, 1, {loss}},
        {"two files, one with a loss: counted in the summary",
         {"export", good, bumpy, "-o", gltf, "--json"},
         0,
         {loss, "summary of 2 file(s)", "WITH LOSSES", "good.axf 2 2 0 0 0", "bumpy.axf 1 1 1 0 0", "2 file(s)"}},
        {"two files, one with a loss, --strict",
         {"export", good, bumpy, "-o", gltf, "--json", "--strict"},
         1,
         {loss, "summary of 2 file(s)", "WITH LOSSES", "good.axf 2 2 0 0 0", "bumpy.axf 1 1 1 0 1", "2 file(s)"}},
        {"a failure and a missing file: the highest",
         {"convert", mixed, missing},
         2,
         {": [1]: error record.placeholder: ", ": error record.unconvertible: ", ": error file.missing",
          "summary of 2 file(s)", "FILE", "mixed.axf", "missing.axf", "2 file(s)"}},
        {"a good file listed", {"list", good}, 0, {}},
        {"a good file converted", {"convert", good}, 0, {}},
        {"a good file converted, lenient", {"convert", good, "--lenient"}, 0, {}},
        {"a placeholder listed", {"list", mixed}, 1, {": [1]: error record.placeholder: "}},
        {"a placeholder listed, lenient: an error still counts", {"list", mixed, "--lenient"}, 1,
         {": [1]: error record.placeholder: "}},
        {"a placeholder converted",
         {"convert", mixed},
         1,
         {": [1]: error record.placeholder: ", ": error record.unconvertible: "}},
        {"only the good record converted", {"convert", mixed, "--index", "2"}, 0, {": [1]: error record.placeholder: "}},
        {"only the placeholder converted",
         {"convert", mixed, "--index", "1"},
         1,
         {": [1]: error record.placeholder: ", ": error record.unconvertible: "}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MatimportRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Makes the list of parts complete: a line without a part for it raises the count and
        // fails. The two-file export expects six, namely the loss, the title, the column heads,
        // two files and the total.
        EXPECT_EQ(Lines(run.err), c.errLines.size()) << run.err;
        // The summary's columns are as wide as the longest path: runs of spaces count as one.
        std::string err;
        // Drops a space that follows a space, so "good.axf   2  2" becomes "good.axf 2 2" and the
        // parts can be written without knowing the width of the test's folder name.
        for (const char ch : run.err) {
            if (ch != ' ' || err.empty() || err.back() != ' ') err.push_back(ch);
        }
        std::size_t from = 0;
        for (const std::string& part : c.errLines) {
            // Each search starts where the previous part was found, which enforces the order. It
            // also lets the last part, "2 file(s)", match the closing total: the search has by
            // then moved past the title, which contains the same words.
            from = err.find(part, from);
            ASSERT_NE(from, std::string::npos) << part << " in " << run.err;
        }
        EXPECT_FALSE(run.out.empty()) << "the document is printed whatever the status";
    }
}

TEST_F(Matimport, ReportArraysHoldTheFindings) {
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    const MatimportRun run = Run({"convert", mixed, "--json"});
    ASSERT_EQ(run.status, 1) << run.err;
    const json out = json::parse(run.out);
    // The top-level report holds what was found while listing. The failure to convert the same
    // record is kept apart, in that material's own report.
    ASSERT_EQ(out["report"].size(), 1u);
    // Both sides are parsed JSON, so the order of keys and the spacing do not matter, but a field
    // added, dropped or renamed does.
    EXPECT_EQ(out["report"][0], json::parse(R"({"severity": "error", "code": "record.placeholder", "record": 1,
        "material": "", "subject": "", "count": 1,
        "message": "the material has no name: listed as a placeholder"})"));
    ASSERT_EQ(out["materials"].size(), 3u);
    // A material without findings has an empty array, not a missing key or null, so a reader can
    // loop over it without a check.
    EXPECT_EQ(out["materials"][0]["report"], json::array());
    ASSERT_EQ(out["materials"][1]["report"].size(), 1u);
    EXPECT_EQ(out["materials"][1]["report"][0]["code"], "record.unconvertible");
    EXPECT_EQ(out["materials"][1]["report"][0]["severity"], "error");
    EXPECT_EQ(out["materials"][1]["status_hex"], "0x80004005");
}

// --- glTF export ------------------------------------------------------------------------

TEST_F(Matimport, ExportWritesAnAssetPerRecordAndPrintsOnlyWithJson) {
    const std::string good = WriteAxf("good.axf", {"First", "Second"});
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    struct ExportCase {
        const char* what;
        std::vector<std::string> args;  // after "export FILE --gltf DIR"
        std::string file;
        int status;
        std::vector<std::string> assets;
    };
    // An asset is named after its list position and its material. The prefix stays the position
    // within the file: --index 1 alone writes 1_Second.gltf, not 0_Second.gltf. The placeholder
    // has no name and gets "material" in its place.
    const ExportCase cases[] = {
        {"every record", {}, good, 0, {"0_First.gltf", "1_Second.gltf"}},
        {"the record at a list position", {"--index", "1"}, good, 0, {"1_Second.gltf"}},
        {"a placeholder is exported with its marker material and fails the run", {}, mixed, 1,
         {"0_First.gltf", "1_material.gltf", "2_Third.gltf"}},
        {"as a document", {"--json"}, good, 0, {"0_First.gltf", "1_Second.gltf"}},
    };
    int n = 0;
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so the listing below sees the files of this run alone.
        const std::filesystem::path dir = Dir() / ("gltf" + std::to_string(n++));
        std::vector<std::string> args = {"export", c.file, "--gltf", dir.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> assets;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            // Other files, such as the buffers, stand beside the assets and are not part of the
            // comparison.
            if (entry.path().extension() == ".gltf") assets.push_back(entry.path().filename().string());
        }
        // A directory is read in no particular order, so the names are sorted to match the lists
        // in the table.
        std::sort(assets.begin(), assets.end());
        EXPECT_EQ(assets, c.assets);
        for (const std::string& asset : assets) {
            const json gltf = json::parse(ReadText(dir / asset));
            EXPECT_EQ(gltf["asset"]["version"], "2.0");
            // A buffer's uri is relative to the asset that names it, so it is looked up in the
            // same folder.
            EXPECT_TRUE(std::filesystem::exists(dir / gltf["buffers"][0]["uri"].get<std::string>())) << asset;
        }
        // Without --json an export prints nothing to standard output, and there is no document to
        // look into for that case.
        if (std::find(c.args.begin(), c.args.end(), "--json") == c.args.end()) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        const json out = json::parse(run.out);
        ASSERT_EQ(out["materials"].size(), c.assets.size());
        // The materials come in list order and each names its own asset by file name alone,
        // without the folder.
        for (std::size_t i = 0; i < c.assets.size(); ++i) EXPECT_EQ(out["materials"][i]["gltf"], c.assets[i]);
    }
}

// Every number of a kind the document gives has its name beside it, over the bundled
// samples: the same number always the same name, two numbers never one name.
TEST_F(Matimport, EnumNamesStandBesideTheirNumbers) {
    const std::string samples = (testpaths::SourceDir() / "samples").string();
    const MatimportRun run = Run({"convert", samples, "--json", "-r", "8", "-j", "4"});
    // Status 1 is accepted, as single samples may fail to convert and still have their numbers and
    // names. Status 2 is not, because then something could not be read or written at all.
    ASSERT_LE(run.status, 1) << run.err;
    const json document = json::parse(run.out);
    std::map<std::string, std::map<std::int64_t, std::string>> names;  // kind: number -> name
    std::size_t seen = 0;
    // Walks the document for objects holding a number and its name.
    std::function<void(const json&)> walk = [&](const json& node) {
        if (node.is_object()) {
            for (const char* kind : {"type", "format", "file_type"}) {
                // A key of this name that is absent or holds something other than an integer is
                // not a number of a kind and is passed over.
                if (!node.contains(kind) || !node[kind].is_number_integer()) continue;
                const std::string nameKey = std::string(kind) + "_name";
                // Inside the lambda a failed ASSERT leaves this call of the walk only.
                // Neighbouring nodes are still visited, so one run can report several missing
                // names.
                ASSERT_TRUE(node.contains(nameKey)) << kind << " without its name in " << node.dump().substr(0, 200);
                const std::string name = node[nameKey];
                EXPECT_NE(name, "unknown") << kind << " " << node[kind];
                // Inserting leaves an existing entry as it is, so the entry returned holds the
                // first name seen for the number. A later, different name is caught by the
                // comparison on the next line.
                const auto [at, added] = names[kind].emplace(node[kind].get<std::int64_t>(), name);
                EXPECT_EQ(at->second, name) << kind << " " << node[kind] << " has two names";
                ++seen;
            }
        }
        if (node.is_structured()) {
            // Going over an object visits its values and over an array its elements, so one loop
            // serves both.
            for (const json& child : node) walk(child);
        }
    };
    walk(document);
    // Guards against passing on nothing: if the keys were renamed, no name would be compared and
    // the checks would hold trivially.
    EXPECT_GT(seen, 0u);
    for (const auto& [kind, byNumber] : names) {
        std::set<std::string> distinct;
        for (const auto& [number, name] : byNumber) distinct.insert(name);
        // A set keeps equal names once. If numbers 1 and 2 were both called "a", the set would
        // have one entry against two numbers.
        EXPECT_EQ(distinct.size(), byNumber.size()) << kind << ": two numbers share a name";
    }
    // The models of the samples: the physically based one, car paint and MDL's carrier.
    EXPECT_EQ(names["type"].size(), 3u);
    EXPECT_EQ(names["file_type"].size(), 3u) << "AxF, MDL and the placeholder's";
}

// A binary glTF file's two chunks, read as its readers must: a 12-byte header whose length
// is the file's, then the JSON chunk and the BIN chunk, each 4-byte aligned.
struct Glb {
    json document;
    // The BIN chunk as long as its header says, padding included, so it may be a few bytes longer
    // than the buffer it carries.
    std::string bin;
};

// Reads four bytes starting with the last, the most significant. The bytes 10 01 00 00 in hex give
// 0, 0, 1 and then 0x110, which is 272. The cast to unsigned char keeps a byte of 0x80 or more
// from being extended with sign bits. The caller must make sure that four bytes are there.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Checks the framing while taking the file apart. ASSERT needs a function that returns nothing, so
// here a failure is recorded and, where reading on would leave the bytes, an empty result is
// returned.
Glb ReadGlb(const std::string& bytes) {
    Glb glb;
    // The smallest possible size is the 12-byte file header and two chunk headers of 8 bytes each:
    // 28.
    EXPECT_GE(bytes.size(), 28u);
    if (bytes.size() < 28) return glb;
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(LittleEndian(bytes, 4), 2u);
    EXPECT_EQ(LittleEndian(bytes, 8), bytes.size());
    const std::uint32_t jsonLength = LittleEndian(bytes, 12);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    EXPECT_EQ(jsonLength % 4, 0u);
    // The JSON text starts at 20, after the file header and the chunk's own header. The other 8
    // bytes are the BIN chunk's header, which is read next and so must lie within the file too.
    if (20u + jsonLength + 8u > bytes.size()) {
        ADD_FAILURE() << "the JSON chunk runs past the file";
        return glb;
    }
    glb.document = json::parse(bytes.substr(20, jsonLength));
    // With a JSON chunk of 400 bytes the BIN header is at 420 and its data at 428.
    const std::size_t binAt = 20u + jsonLength;
    const std::uint32_t binLength = LittleEndian(bytes, binAt);
    // The length is given because the tag ends in a zero byte, at which a string built from the
    // literal alone would stop.
    EXPECT_EQ(bytes.substr(binAt + 4, 4), std::string("BIN\0", 4));
    EXPECT_EQ(binLength % 4, 0u);
    // The BIN chunk must reach exactly to the end of the file, leaving neither missing nor
    // trailing bytes.
    EXPECT_EQ(binAt + 8 + binLength, bytes.size());
    glb.bin = bytes.substr(binAt + 8, binLength);
    return glb;
}

// --glb: one file per record holding what .gltf, .bin and the PNG files hold apart.
TEST_F(Matimport, ExportGlbIsOneFileWithTheAssetsJsonBufferAndImages) {
    const std::string file = WriteAxf("a.axf", {"First"});
    const std::filesystem::path apart = Dir() / "apart", binary = Dir() / "binary";
    // The same material is exported in both forms. The separate files serve as the reference for
    // everything the single file contains.
    ASSERT_EQ(Run({"export", file, "-o", apart.string()}).status, 0);
    const MatimportRun run = Run({"export", file, "-o", binary.string(), "--glb", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["materials"][0]["gltf"], "0_First.glb");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(binary)) written.push_back(entry.path().filename());
    // One record was exported, so the folder must hold this one name: no buffer and no image may
    // be left beside it.
    EXPECT_EQ(written, std::vector<std::string>{"0_First.glb"});

    const json gltf = json::parse(ReadText(apart / "0_First.gltf"));
    const std::string gltfBin = ReadText(apart / gltf["buffers"][0]["uri"].get<std::string>());
    const Glb glb = ReadGlb(ReadText(binary / "0_First.glb"));
    const json& document = glb.document;
    // Stops the test if the file could not be taken apart, since the document is then null and has
    // no fields to read.
    ASSERT_TRUE(document.is_object());
    // The BIN chunk is buffer 0, which has no uri; it is padded by fewer than 4 bytes.
    ASSERT_EQ(document["buffers"].size(), 1u);
    EXPECT_FALSE(document["buffers"][0].contains("uri"));
    const std::size_t length = document["buffers"][0]["byteLength"];
    EXPECT_LE(length, glb.bin.size());
    EXPECT_LT(glb.bin.size() - length, 4u);
    // These parts do not depend on where the bytes are stored, so they must be identical. Buffers,
    // their views and the images differ between the two forms and are compared one by one around
    // this loop.
    for (const char* key : {"asset", "scenes", "nodes", "meshes", "materials", "accessors", "textures", "samplers"}) {
        EXPECT_EQ(document[key], gltf[key]) << key;
    }
    // The geometry's views are the .bin's, at the same places.
    for (std::size_t i = 0; i < gltf["bufferViews"].size(); ++i) {
        EXPECT_EQ(document["bufferViews"][i], gltf["bufferViews"][i]) << i;
    }
    // The separate buffer is the beginning of the chunk, byte for byte, which is what lets the
    // geometry keep its offsets.
    EXPECT_EQ(glb.bin.substr(0, gltfBin.size()), gltfBin);
    // Each image is a view of the buffer holding the very PNG file export writes apart.
    ASSERT_FALSE(gltf["images"].empty());
    ASSERT_EQ(document["images"].size(), gltf["images"].size());
    for (std::size_t i = 0; i < document["images"].size(); ++i) {
        SCOPED_TRACE(i);
        const json& image = document["images"][i];
        EXPECT_EQ(image["mimeType"], "image/png");
        EXPECT_FALSE(image.contains("uri"));
        // Follows the chain an image is read by: the image names a view by index, and the view
        // gives offset and length in the chunk.
        const json& view = document["bufferViews"][image["bufferView"].get<std::size_t>()];
        // In glTF a target marks a view as vertex or index data, which an image is not.
        EXPECT_FALSE(view.contains("target"));
        const std::size_t offset = view["byteOffset"], size = view["byteLength"];
        // Checked against the buffer's own length, not the padded chunk, so an image may not reach
        // into the padding.
        ASSERT_LE(offset + size, length);
        EXPECT_EQ(glb.bin.substr(offset, size), ReadText(apart / gltf["images"][i]["uri"].get<std::string>()));
    }
}

TEST_F(Matimport, ExportLossesAreFindingsAndFailTheRunOnlyWhenStrict) {
    axfstandin::File file;
    file.materials.push_back(
        {"Bumpy", {Svbrdf({axfmodel::FilledTexture("Height", 2, 2, {0.5f})})}});
    const std::string path = WriteAxf("bumpy.axf", file);
    struct Case {
        const char* what;
        std::vector<std::string> more;
        int status;
    };
    // The material is the same each time. Only the flag differs, which shows that leniency is the
    // default and that --strict alone turns the loss into status 1.
    const Case cases[] = {{"the default", {}, 0}, {"--lenient", {"--lenient"}, 0}, {"--strict", {"--strict"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"export", path, "--gltf", (Dir() / "out").string(), "--json"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const MatimportRun run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(": [0] Bumpy: loss gltf.unsupported displacement: "), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(Dir() / "out/0_Bumpy.gltf")) << "written whatever the status";
        const json report = json::parse(run.out)["materials"][0]["report"];
        ASSERT_FALSE(report.empty());
        // The loss is expected as the last entry of the record's report; findings from earlier
        // steps may stand before it.
        EXPECT_EQ(report.back()["code"], "gltf.unsupported");
        EXPECT_EQ(report.back()["subject"], "displacement");
        EXPECT_EQ(report.back()["record"], 0);
    }
}

// --- list positions -----------------------------------------------------------------------

TEST_F(Matimport, ListShowsPositionAndIndexAndIndexTakesThePosition) {
    // A file in which position and index part ways: the placeholder is at position 1 but has index
    // -1, while the material after it has 2 for both.
    const std::string mixed = WriteAxf("mixed.axf", {"First", "", "Third"});
    const MatimportRun list = Run({"list", mixed});
    // A line gives the position, then the index in brackets, then the name. The placeholder's name
    // is empty, which leaves just the spaces around it.
    EXPECT_NE(list.out.find("\n  0 [0] First  file type 1"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n  1 [-1]   file type 0"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n  2 [2] Third  file type 1"), std::string::npos) << list.out;
    const json records = json::parse(Run({"list", mixed, "--json"}).out)["records"];
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i]["position"], i);
    EXPECT_EQ(records[1]["index"], -1);

    // Asks for 1 and gets the record whose index is -1, so the option counts list positions and
    // does not look up the index.
    const json placeholder = json::parse(Run({"convert", mixed, "--json", "--index", "1"}).out)["materials"];
    ASSERT_EQ(placeholder.size(), 1u);
    EXPECT_EQ(placeholder[0]["position"], 1);
    EXPECT_EQ(placeholder[0]["index"], -1);
    const json third = json::parse(Run({"convert", mixed, "--json", "--index", "2"}).out)["materials"];
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0]["name"], "Third");
    EXPECT_EQ(third[0]["index"], 2);

    // One past the last position of a list of three, the nearest value that must be refused.
    const MatimportRun outside = Run({"convert", mixed, "--index", "3"});
    EXPECT_EQ(outside.status, 2);
    // After the listing's own finding.
    const std::string line = "matimport: --index 3 is not a list position of " + mixed + " (0 to 2)\n";
    // Without this check a shorter text would make the subtraction below wrap around and the cut
    // throw instead of failing with a message.
    ASSERT_GE(outside.err.size(), line.size());
    EXPECT_EQ(outside.err.substr(outside.err.size() - line.size()), line) << outside.err;
    EXPECT_EQ(Lines(outside.err), 2u) << outside.err;
}

// --- writes that fail -----------------------------------------------------------------------

TEST_F(Matimport, AFailedWriteIsExit2WithAMessage) {
    const std::string file = WriteAxf("a.axf", {"First"});
    RunSetup full;
    // On Linux each write to this device fails as if the disk were full, which makes the failure
    // repeatable without filling anything.
    full.stdoutPath = "/dev/full";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list", file}, {"list", file, "--json"}, {"convert", file, "--json"},
                                               {"convert", file}}) {
        // Names the case by its command and, if there is one, the argument after the file, so that
        // the text and JSON forms can be told apart.
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
        const MatimportRun run = Run(args, full);
        EXPECT_EQ(run.status, 2);
        // The whole text is compared: one message for the failed write, and no hint at the help,
        // which belongs to usage errors.
        EXPECT_EQ(run.err, "matimport: cannot write to standard output: No space left on device\n");
    }
    // A file of --out that cannot be written: the disk is full when material.json is
    // written (the tests' own build fails that write).
    RunSetup hooked;
    hooked.program = MATIMPORT_CRASHING_PATH;
    // Names the file whose write is to fail. The object must outlive the run, as it sets the
    // variable for its own lifetime.
    const testsupport::ScopedEnv failing("MATIMPORT_TEST_FAIL_WRITE", "material.json");
    const MatimportRun out = Run({"convert", file, "--out", (Dir() / "out").string()}, hooked);
    EXPECT_EQ(out.status, 2);
    EXPECT_NE(out.err.find(": No space left on device\n"), std::string::npos) << out.err;
    EXPECT_EQ(out.err.rfind("matimport: cannot write " + (Dir() / "out" / "material.json").string() + ": ", 0), 0u)
        << out.err;
    // The failure is reported once. Status 2 therefore comes with a single line naming the full
    // path and the reason.
    EXPECT_EQ(Lines(out.err), 1u) << out.err;
    // And a folder of --out that cannot be made.
    const MatimportRun folder = Run({"convert", file, "--out", "/dev/full/out"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err.rfind("matimport: cannot create /dev/full/out: ", 0), 0u) << folder.err;
}

// --- file names that are not UTF-8 -------------------------------------------------------

TEST_F(Matimport, ALatin1FileNameReachesTheModuleUnchanged) {
    // "matériau.axf" in Latin-1: é is the single byte 0xE9, which is not UTF-8.
    const std::string name = "mat\xe9riau.axf";
    const std::string path = WriteAxf(name, {"First"});
    std::string hex;
    // Writes each byte of the path as two digits, the high half first: 0xE9 gives "e" and "9". The
    // bytes are read as unsigned, since a negative value would give an index outside the digits.
    for (unsigned char b : path) {
        static const char* const kDigits = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    const MatimportRun list = Run({"list", path});
    EXPECT_EQ(list.status, 0) << list.err;
    // The terminal gets the byte as a visible escape; the module got it as it is.
    const std::string shown = (Dir() / "mat\\xe9riau.axf").string();
    // The path appears twice, once in the heading and once for the record, and must be escaped in
    // both places.
    EXPECT_EQ(list.out, shown + ": 1 record(s)\n  0 [0] First  file type 1  preview none  " + shown + "\n");

    const MatimportRun listed = Run({"list", path, "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json document = json::parse(listed.out);
    // The hex form covers the whole path, folder included, so a reader can restore the exact name
    // although the text beside it has lost the byte.
    EXPECT_EQ(document["file_bytes"], hex);
    EXPECT_EQ(document["records"][0]["file_path_bytes"], hex);
    // The three bytes ef bf bd are U+FFFD in UTF-8. JSON text must be Unicode, so the raw byte
    // cannot stand in it.
    EXPECT_NE(document["file"].get<std::string>().find("mat\xef\xbf\xbdriau.axf"), std::string::npos)
        << "shown with U+FFFD for the byte";

    const MatimportRun converted = Run({"convert", path, "--json"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const json materials = json::parse(converted.out)["materials"];
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]["status"], 0);
    // Beyond status 0, a texture in the albedo shows that the file's content was read through the
    // unchanged name.
    EXPECT_EQ(materials[0]["material"]["parameters"]["albedo"]["kind"], "texture");

    // A UTF-8 path has no _bytes field.
    const json plain = json::parse(Run({"list", WriteAxf("plain.axf", {"First"}), "--json"}).out);
    EXPECT_FALSE(plain.contains("file_bytes"));
    EXPECT_FALSE(plain["records"][0].contains("file_path_bytes"));
}

// --- non-finite texels ---------------------------------------------------------------------

TEST_F(Matimport, NonFiniteTexelsAreCountedAndLeftOutOfTheStatistics) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Builds a 2x2 texture of one channel, so the list must hold four values. They are given as
    // they are, which is how the non-finite ones get into the file.
    auto height = [](std::vector<float> data) {
        axfstandin::Texture t;
        t.name = "Height";
        t.width = 2, t.height = 2, t.channels = 1;
        t.data = std::move(data);
        return t;
    };
    axfstandin::File file;
    // Two finite texels among four: 0.25 and 0.75. The first texel is NaN, so that the value shown
    // as the first is affected too.
    file.materials.push_back({"Some", {Svbrdf({height({nan, 0.25f, inf, 0.75f})})}});
    // No finite texel at all, with a negative infinity among the NaNs, so there is nothing to
    // compute a statistic from.
    file.materials.push_back({"None", {Svbrdf({height({nan, nan, -inf, nan})})}});
    const std::string path = WriteAxf("nan.axf", file);
    // Whether the import counts replaced values as a loss is its own business: lenient.
    const MatimportRun run = Run({"convert", path, "--json", "--lenient"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json materials = json::parse(run.out)["materials"];
    ASSERT_EQ(materials.size(), 2u);
    // Displacement is an RGB texture with the height in blue.
    const json& some = materials[0]["material"]["parameters"]["displacement"]["value"];
    EXPECT_EQ(some["non_finite"], json::parse("[0, 0, 2]"));
    EXPECT_EQ(some["min"], json::parse("[0.0, 0.0, 0.25]"));
    EXPECT_EQ(some["max"], json::parse("[0.0, 0.0, 0.75]"));
    // The mean is taken over the finite texels: (0.25 + 0.75) / 2 = 0.5. Dividing by all four
    // would give 0.25.
    EXPECT_EQ(some["mean"], json::parse("[0.0, 0.0, 0.5]"));
    // JSON has no NaN, so the texel is given as null. Unlike the statistics, the first value is
    // not moved on to the next finite texel.
    EXPECT_EQ(some["first"], json::parse("[0.0, 0.0, null]"));
    const json& none = materials[1]["material"]["parameters"]["displacement"]["value"];
    EXPECT_EQ(none["non_finite"], json::parse("[0, 0, 4]"));
    // Blue has no finite value and gives null, not 0, which could be taken for a measurement. Red
    // and green are unaffected, as each channel is counted by itself.
    EXPECT_EQ(none["min"], json::parse("[0.0, 0.0, null]"));
    EXPECT_EQ(none["max"], json::parse("[0.0, 0.0, null]"));
    EXPECT_EQ(none["mean"], json::parse("[0.0, 0.0, null]"));
    // The albedo beside them has nothing to count.
    EXPECT_EQ(materials[0]["material"]["parameters"]["albedo"]["value"]["non_finite"], json::parse("[0, 0, 0]"));
}

// --- progress --------------------------------------------------------------------------------

TEST_F(Matimport, ProgressIsShownInPlaceOnATerminal) {
    const std::string path = WriteAxf("two.axf", {"First", "Second"});
    RunSetup terminal;
    terminal.terminal = true;
    // The document goes to a file, so the text checked below is the progress alone and the
    // document can be parsed separately.
    terminal.stdoutPath = (Dir() / "document.json").string();
    const MatimportRun run = Run({"convert", path, "--json"}, terminal);
    ASSERT_EQ(run.status, 0) << run.err;
    // Each step starts by clearing the line, the first one included, and ends without a newline.
    const std::string first = kClear + "matimport: " + path + ": [1/2] First";
    const std::string second = kClear + "matimport: " + path + ": [2/2] Second";
    const std::size_t at = run.err.find(first);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::size_t next = run.err.find(second, at);
    ASSERT_NE(next, std::string::npos) << run.err;
    // Updated in place: no line ends between the steps, and the last is taken away.
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
    // What follows the last step must be the clearing sequence and nothing else, so the terminal
    // is left with an empty line.
    EXPECT_EQ(run.err.substr(next + second.size()), kClear) << run.err;
    EXPECT_EQ(json::parse(testsupport::TempDir::Read(Dir() / "document.json"))["materials"].size(), 2u);

    // On a terminal progress is shown without being asked for, so here the option must silence it
    // entirely, clearing sequences included.
    const MatimportRun quiet = Run({"convert", path, "--no-progress"}, terminal);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // --index converts one record: one step of one.
    const MatimportRun one = Run({"convert", path, "--index", "1"}, terminal);
    // The count is of the records converted in this run, not of those in the file: position 1 of
    // two is step 1 of 1.
    EXPECT_NE(one.err.find(kClear + "matimport: " + path + ": [1/1] Second"), std::string::npos) << one.err;
}

TEST_F(Matimport, FindingsTakeTheProgressLineAwayFirst) {
    const std::string path = WriteAxf("mixed.axf", {"First", "", "Third"});
    RunSetup terminal;
    terminal.terminal = true;
    const MatimportRun run = Run({"convert", path}, terminal);
    ASSERT_EQ(run.status, 1);
    // The placeholder's conversion is reported while its step is shown: the line is
    // cleared, the finding written, the step shown again below it.
    const std::string step = "matimport: " + path + ": [2/3] ";
    const std::string finding = "matimport: " + path + ": error record.unconvertible: ";
    // The two sequences touch: step 2 is drawn, then cleared at once for the finding. Without the
    // second clearing the finding would be appended to the progress text.
    const std::size_t at = run.err.find(kClear + step + kClear + finding);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::size_t end = run.err.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // Looks right after the finding's newline. The step is drawn again with the same number, so
    // progress stays visible while the conversion goes on.
    EXPECT_EQ(run.err.substr(end + 1, kClear.size() + step.size()), kClear + step) << run.err;
    // The listing's finding came before any step.
    EXPECT_EQ(run.err.rfind("matimport: " + path + ": [1]: error record.placeholder: ", 0), 0u) << run.err;
}

TEST_F(Matimport, ProgressOffATerminalOnlyWhenAskedFor) {
    const std::string path = WriteAxf("two.axf", {"First", "Second"});
    const MatimportRun quiet = Run({"convert", path});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const MatimportRun asked = Run({"convert", path, "--progress"});
    EXPECT_EQ(asked.status, 0);
    // Compared in full: whole lines ended by newlines, with no clearing sequences, so a log file
    // stays readable. The default run above prints nothing at all.
    EXPECT_EQ(asked.err, "matimport: " + path + ": [1/2] First\nmatimport: " + path + ": [2/2] Second\n");
}

}  // namespace
}  // namespace toolstest
