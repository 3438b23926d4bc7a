// Names from a hostile file on their way to the terminal: every control class a material,
// texture or file name can carry, through each command and the batch, reaches standard
// output and error only as visible escapes, while the JSON document keeps the exact text.
#include <gtest/gtest.h>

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

struct HostileName {
    const char* what;
    std::string name;
};

// One name per class; each also names an unknown texture, so findings carry it too. An
// AxF name is UTF-8 by the format: bytes that are not come in through the file's name.
const HostileName kNames[] = {
    {"ESC colour", "red\x1b[31mred"},
    {"OSC title", "title\x1b]0;owned\x07"},
    {"BEL", "bell\x07"},
    {"CR", "hidden\rshown"},
    {"LF forging a line", "two\nmatimport: forged line"},
    {"DEL", "del\x7f"},
    {"C1 CSI", "c1\xc2\x9b" "31m"},
    {"bidi override", "abc\xe2\x80\xae" "fdp.exe"},
    {"bidi isolate", "\xe2\x81\xa6iso\xe2\x81\xa9"},
    {"wide characters", "\xe6\x9d\x90\xe6\x96\x99 wide"},
};

// The first byte sequence a terminal would act on rather than show, described; empty when
// there is none. The only control allowed is the newline that ends a line. Written apart
// from matimport's escaping, as a terminal reads bytes.
std::string RawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        if (b == '\n' || (b >= 0x20 && b < 0x7F)) {
            ++i;
            continue;
        }
        const std::string where = " at byte " + std::to_string(i);
        if (b < 0x20 || b == 0x7F) return "C0/DEL " + std::to_string(b) + where;
        std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || b > 0xF4 || i + length > text.size()) return "invalid UTF-8" + where;
        char32_t c = b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(k) & 0xC0) != 0x80) return "invalid UTF-8" + where;
            c = (c << 6) | (at(k) & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return "invalid UTF-8" + where;
        if (c <= 0x9F) return "C1" + where;
        if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            return "bidi control" + where;
        }
        i += length;
    }
    return "";
}

// Lines that begin as matimport's own would, but say what a name made up.
bool Forged(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("matimport: forged", 0) == 0) return true;
    }
    return false;
}

class MatimportTerminal : public ToolsTest {
protected:
    // A file (its own name hostile too) of one SVBRDF material per hostile name.
    std::string WriteHostileAxf(const std::string& stem) {
        axfstandin::File file;
        for (const HostileName& n : kNames) {
            file.materials.push_back(
                {n.name, {axfmodel::SvbrdfRepresentation(
                             {axfmodel::FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f}),
                              axfmodel::FilledTexture(n.name, 2, 2, {0.5f, 0.5f, 0.5f})})}});
        }
        const std::string path = (Dir() / (stem + "\x1b]0;file\x07\xe2\x80\xae\xff.axf")).string();
        EXPECT_TRUE(axfstandin::WriteFile(path, file)) << path;
        return path;
    }

    void ExpectShownSafely(const MatimportRun& run, const std::string& what) {
        EXPECT_EQ(RawControl(run.out), "") << what << ", standard output:\n" << run.out;
        EXPECT_EQ(RawControl(run.err), "") << what << ", standard error:\n" << run.err;
        EXPECT_FALSE(Forged(run.out) || Forged(run.err)) << what;
    }
};

TEST_F(MatimportTerminal, NoCommandPrintsANameRaw) {
    const std::string file = WriteHostileAxf("hostile");
    const std::string other = WriteHostileAxf("second");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* shown;  // a name as it must be seen, escaped
        int status;         // losses alone exit 0, and with --strict 1; a usage error is 2
    };
    const Case cases[] = {
        {"list", {"list", file}, "two\\x0amatimport: forged line", 0},
        {"convert", {"convert", file, "--progress"}, "title\\x1b]0;owned\\x07", 0},
        {"convert --out", {"convert", file, "--progress", "--out", (Dir() / "out").string()}, "abc\\u202efdp.exe", 0},
        {"export", {"export", file, "--strict", "--gltf", (Dir() / "gltf").string()}, "c1\\u009b31m", 1},
        {"list, a batch", {"list", file, other, "--jobs", "2"}, "second\\x1b]0;file\\x07\\u202e\\xff.axf", 0},
        {"convert, a batch", {"convert", file, other, "--jobs", "2", "--progress", "--strict"}, "hidden\\x0dshown", 1},
        // A usage error quotes the argument: here an unknown command named like a title.
        {"a usage error", {"\x1b]0;cmd\x07", file}, "unknown command '\\x1b]0;cmd\\x07'", 2},
    };
    for (const Case& c : cases) {
        const MatimportRun run = RunMatimport(Dir(), c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        ExpectShownSafely(run, c.what);
        EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << c.what << "\n" << run.out << run.err;
    }
}

// Columns a step takes, counted as a terminal does for the characters these names hold:
// a CJK ideograph two, any other character one.
int Columns(const std::string& text) {
    int columns = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) columns += (b >= 0xE4 && b <= 0xE9) ? 2 : 1;
    }
    return columns;
}

TEST_F(MatimportTerminal, TheProgressLineInPlaceCarriesOnlyItsOwnControls) {
    const std::string file = fs::path(WriteHostileAxf("hostile")).filename().string();
    const std::string kClear = "\r\033[K";
    for (const int width : {200, 40}) {
        RunSetup terminal;
        terminal.terminal = true;
        terminal.columns = width;
        terminal.cwd = Dir();
        terminal.stdoutPath = (Dir() / "document.json").string();
        for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", file, "--json"},
                                                     {"convert", file, file, "--json", "--jobs", "2"}}) {
            const std::string what = args[0] + (args.size() > 3 ? " batch" : "") + " on " + std::to_string(width);
            MatimportRun run = RunMatimport(Dir(), args, terminal);
            // What the console itself sends (the line taken away, and the terminal's CR LF)
            // taken out; each step shown in place is what stands between two clears.
            std::string seen;
            std::vector<std::string> steps;
            for (std::size_t i = 0; i < run.err.size();) {
                if (run.err.compare(i, kClear.size(), kClear) == 0) {
                    i += kClear.size();
                    const std::size_t end = std::min(run.err.find(kClear, i), run.err.find("\r\n", i));
                    if (run.err.compare(std::min(end, run.err.size()), kClear.size(), kClear) == 0) {
                        steps.push_back(run.err.substr(i, end - i));
                    }
                    seen += '\n';
                } else if (run.err.compare(i, 2, "\r\n") == 0) {
                    seen += '\n';
                    i += 2;
                } else {
                    seen += run.err[i++];
                }
            }
            run.err = seen;
            EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
            ExpectShownSafely(run, what);
            EXPECT_GE(steps.size(), std::size(kNames)) << what << "\n" << seen;
            for (const std::string& step : steps) EXPECT_LT(Columns(step), width) << what << ": " << step;
        }
    }
}

TEST_F(MatimportTerminal, TheDocumentKeepsEveryNameExactly) {
    const std::string file = WriteHostileAxf("hostile");
    const MatimportRun listed = RunMatimport(Dir(), {"list", file, "--json"});
    const MatimportRun converted = RunMatimport(Dir(), {"convert", file, "--json"});
    ASSERT_LE(listed.status, 1) << listed.err;
    ASSERT_LE(converted.status, 1) << converted.err;
    const json records = json::parse(listed.out)["records"];
    const json materials = json::parse(converted.out)["materials"];
    ASSERT_EQ(records.size(), std::size(kNames));
    ASSERT_EQ(materials.size(), std::size(kNames));
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const std::string& name = kNames[i].name;
        for (const json& entry : {records[i], materials[i]}) {
            if (entry.contains("name_bytes")) {
                // Bytes that are not UTF-8 cannot be a JSON string: they are given in hex.
                std::string bytes;
                const std::string hex = entry["name_bytes"];
                for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
                    bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
                }
                EXPECT_EQ(bytes, name) << kNames[i].what;
            } else {
                EXPECT_EQ(entry["name"].get<std::string>(), name) << kNames[i].what;
            }
        }
    }
    // The file's name, not UTF-8, keeps its bytes beside the shown text.
    EXPECT_TRUE(json::parse(listed.out).contains("file_bytes")) << listed.out;
    // The findings keep the texture's name as the file gives it.
    bool found = false;
    for (const json& finding : materials[4]["report"]) found = found || finding["subject"] == kNames[4].name;
    EXPECT_TRUE(found) << materials[4]["report"].dump();
}

}  // namespace
}  // namespace toolstest
