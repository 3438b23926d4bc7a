// matimport's parts on their own: the finding line, the console's progress (bake rows
// with their rate, in place or as lines), the exit rule, texture statistics, paths in the
// document and the document written piece by piece.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Console.h"
#include "cli/Verdict.h"
#include "report/JsonDocument.h"
#include "report/MaterialReport.h"

namespace {

using nlohmann::json;
using Vis::ConversionFinding;
using Vis::ConversionProgress;
using Vis::FindingSeverity;

const std::string kClear = "\r\033[K";

// A stream into memory, read back as a string.
class MemoryStream {
public:
    MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        std::fclose(stream_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* Get() const { return stream_; }
    std::string Text() {
        std::fflush(stream_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// A clock a test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    Console::Clock Get() {
        return [this] { return now; };
    }
};

ConversionFinding Finding(FindingSeverity severity, const char* code, std::int32_t record, const char* material,
                          const char* subject, const char* message, std::int64_t count = 1) {
    ConversionFinding f;
    f.severity = severity;
    f.code = code;
    f.recordIndex = record;
    f.material = material;
    f.subject = subject;
    f.message = message;
    f.count = count;
    return f;
}

ConversionProgress Step(const char* stage, const char* material, const char* subject, std::int32_t done,
                        std::int32_t total, std::int32_t width = 0, std::int32_t height = 0) {
    ConversionProgress p;
    p.material = material;
    p.stage = stage;
    p.subject = subject;
    p.done = done;
    p.total = total;
    p.width = width;
    p.height = height;
    return p;
}

TEST(FindingLine, FollowsTheAgreedFormat) {
    struct Case {
        ConversionFinding finding;
        const char* line;
    };
    const Case cases[] = {
        {Finding(FindingSeverity::Error, "file.empty", -1, "", "", "the file is empty"),
         "matimport: f.axf: error file.empty: the file is empty"},
        {Finding(FindingSeverity::Loss, "texture.unused", 1, "Paint", "Foo", "no rule takes it"),
         "matimport: f.axf: [1] Paint: loss texture.unused Foo: no rule takes it"},
        {Finding(FindingSeverity::Note, "bake.row_skipped", 0, "mdl::m::x", "", "nothing to bake"),
         "matimport: f.axf: [0] mdl::m::x: note bake.row_skipped: nothing to bake"},
        {Finding(FindingSeverity::Error, "record.placeholder", 2, "", "", "no name"),
         "matimport: f.axf: [2]: error record.placeholder: no name"},
        // The count is the message's to tell; the line adds nothing to it.
        {Finding(FindingSeverity::Loss, "value.non_finite", 0, "M", "albedo", "12 NaN replaced by 0", 12),
         "matimport: f.axf: [0] M: loss value.non_finite albedo: 12 NaN replaced by 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindingLine("f.axf", c.finding), c.line);
}

TEST(Console, BakeRowsShowNameCanvasAndRate) {
    ManualClock clock;
    Console console(nullptr, ProgressMode::Off, "s.mdl", 80, clock.Get());
    EXPECT_EQ(console.ProgressText(Step("material", "mdl::s::a", "", 1, 3)), "matimport: s.mdl: [2/3] mdl::s::a");
    EXPECT_EQ(console.ProgressText(Step("bake", "mdl::s::a", "albedo", 0, 18, 1000, 1000)),
              "matimport: s.mdl: [2/3] mdl::s::a: bake 1/18 albedo 1000x1000");
    // The first row took half a second: a million pixels at 2 Mpx/s.
    clock.now += std::chrono::milliseconds(500);
    EXPECT_EQ(console.ProgressText(Step("bake", "mdl::s::a", "roughness", 1, 18)),
              "matimport: s.mdl: [2/3] mdl::s::a: bake 2/18 roughness constant, 2.0 Mpx/s");
    // A constant adds time but no pixels.
    clock.now += std::chrono::milliseconds(500);
    EXPECT_EQ(console.ProgressText(Step("bake", "mdl::s::a", "normal", 2, 18, 10, 10)),
              "matimport: s.mdl: [2/3] mdl::s::a: bake 3/18 normal 10x10, 1.0 Mpx/s");
    // The next material starts its own count.
    clock.now += std::chrono::seconds(1);
    EXPECT_EQ(console.ProgressText(Step("material", "mdl::s::b", "", 2, 3)), "matimport: s.mdl: [3/3] mdl::s::b");
    EXPECT_EQ(console.ProgressText(Step("bake", "mdl::s::b", "albedo", 0, 18, 4, 4)),
              "matimport: s.mdl: [3/3] mdl::s::b: bake 1/18 albedo 4x4");
}

TEST(Console, InPlaceRewritesOneLineAndMovesItBelowOtherLines) {
    MemoryStream stream;
    ManualClock clock;
    Console console(stream.Get(), ProgressMode::InPlace, "f.axf", 30, clock.Get());
    console.Line("before any progress");
    console.OnProgress(Step("material", "A", "", 0, 2));
    console.OnProgress(Step("material", "A rather long material name", "", 1, 2));
    console.OnFinding(Finding(FindingSeverity::Note, "x.y", -1, "", "", "said"));
    console.ClearProgress();
    console.ClearProgress();  // nothing shown: nothing to take away
    console.Line("after");
    const std::string cut = "matimport: f.axf: [2/2] A rat";  // 29 columns of 30
    EXPECT_EQ(stream.Text(), "matimport: before any progress\n" + kClear + "matimport: f.axf: [1/2] A" + kClear + cut +
                                 kClear + "matimport: f.axf: note x.y: said\n" + kClear + cut + kClear +
                                 "matimport: after\n");
}

TEST(Console, TheProgressLineIsCutByColumnsBetweenWholeCharacters) {
    struct Case {
        const char* what;
        const char* material;
        const char* shown;  // the step as shown on a terminal of 30 columns: 29 of them
    };
    const Case cases[] = {
        // "matimport: f.axf: [1/1] " takes 24 columns; 5 are left.
        {"wide characters, the third not fitting whole", "\xe6\x9d\x90\xe6\x96\x99\xe5\x90\x8d",
         "matimport: f.axf: [1/1] \xe6\x9d\x90\xe6\x96\x99"},
        {"two-byte letters", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "matimport: f.axf: [1/1] \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"combining marks take no column", "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81",
         "matimport: f.axf: [1/1] e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81"},
        {"an escape counts as shown", "\x1b[2J", "matimport: f.axf: [1/1] \\x1b["},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        ManualClock clock;
        Console console(stream.Get(), ProgressMode::InPlace, "f.axf", 30, clock.Get());
        console.OnProgress(Step("material", c.material, "", 0, 1));
        EXPECT_EQ(stream.Text(), kClear + c.shown) << c.what;
    }
}

TEST(Console, AnSdkLineOnlyTakesTheProgressLineAway) {
    // The SDK's logger prints its own line right after the finding: the console makes room
    // for it and prints nothing of its own, and the next step draws the progress again.
    MemoryStream stream;
    ManualClock clock;
    Console console(stream.Get(), ProgressMode::InPlace, "m.mdl", 80, clock.Get());
    console.OnProgress(Step("material", "M", "", 0, 1));
    console.OnFinding(Finding(FindingSeverity::Error, "sdk.message", 0, "M", "MDLC", "cannot resolve"));
    console.OnFinding(Finding(FindingSeverity::Error, "sdk.message", 0, "M", "MDLC", "again"));
    console.OnProgress(Step("material", "M", "", 0, 1));
    const std::string line = "matimport: m.mdl: [1/1] M";
    EXPECT_EQ(stream.Text(), kClear + line + kClear + kClear + line);
}

TEST(Console, LinesModeWritesEachStepAndOffWritesNone) {
    MemoryStream lines, off;
    Console logging(lines.Get(), ProgressMode::Lines, "f.axf");
    Console quiet(off.Get(), ProgressMode::Off, "f.axf");
    for (Console* console : {&logging, &quiet}) {
        console->OnProgress(Step("material", "A", "", 0, 1));
        console->OnProgress(Step("bake", "A", "albedo", 0, 2, 8, 8));
        console->OnFinding(Finding(FindingSeverity::Loss, "bake.stopped", 0, "A", "ior", "cannot evaluate"));
        console->ClearProgress();
    }
    EXPECT_EQ(lines.Text(), "matimport: f.axf: [1/1] A\nmatimport: f.axf: [1/1] A: bake 1/2 albedo 8x8\n"
                            "matimport: f.axf: [0] A: loss bake.stopped ior: cannot evaluate\n");
    EXPECT_EQ(off.Text(), "matimport: f.axf: [0] A: loss bake.stopped ior: cannot evaluate\n");
}

TEST(Verdict, ErrorsFailLossesFailWhenStrictNotesNever) {
    struct Case {
        const char* what;
        std::vector<ConversionFinding> findings;
        std::optional<long long> position;
        int strict;
        int lenient;
    };
    const ConversionFinding note = Finding(FindingSeverity::Note, "n", -1, "", "", "");
    const ConversionFinding loss = Finding(FindingSeverity::Loss, "l", 1, "M", "", "");
    const ConversionFinding error = Finding(FindingSeverity::Error, "e", 2, "N", "", "");
    const ConversionFinding fileError = Finding(FindingSeverity::Error, "e", -1, "", "", "");
    const Case cases[] = {
        {"nothing", {}, std::nullopt, 0, 0},
        {"a note", {note}, std::nullopt, 0, 0},
        {"a loss", {note, loss}, std::nullopt, 1, 0},
        {"an error", {error}, std::nullopt, 1, 1},
        {"a loss of another record", {loss}, 2, 0, 0},
        {"an error of another record", {error}, 1, 0, 0},
        {"an error of the record", {error}, 2, 1, 1},
        {"an error about the file", {fileError}, 5, 1, 1},
    };
    for (const Case& c : cases) {
        Vis::ConversionReport report;
        report.findings = c.findings;
        Verdict verdict;
        verdict.Add(report, c.position);
        EXPECT_EQ(verdict.ExitStatus(true), c.strict) << c.what;
        EXPECT_EQ(verdict.ExitStatus(false), c.lenient) << c.what;
    }
    Verdict failed;
    failed.failed = true;  // a negative status
    EXPECT_EQ(failed.ExitStatus(false), 1);
}

// The names the JSON gives beside the host's numbers: one per number the host defines,
// each its own, and "unknown" for the rest.
TEST(EnumNames, EachNumberTheHostDefinesHasANameOfItsOwn) {
    struct Case {
        std::int32_t number;
        const char* name;
    };
    const Case formats[] = {{kQorPixelFormatGray8, "gray8"},
                            {kQorPixelFormatRGB8, "rgb8"},
                            {kQorPixelFormatRGBFloat, "rgb_float"},
                            {kQorPixelFormatRGBAFloat, "rgba_float"},
                            {kQorPixelFormatGrayFloat, "gray_float"},
                            {1, "unknown"},
                            {-1, "unknown"}};
    for (const Case& c : formats) EXPECT_EQ(PixelFormatName(c.number), c.name) << c.number;
    const Case fileTypes[] = {{0, "none"}, {1, "axf"}, {2, "mdl"}, {3, "unknown"}, {-1, "unknown"}};
    for (const Case& c : fileTypes) EXPECT_EQ(FileTypeName(c.number), c.name) << c.number;
}

TEST(DescribeTexture, StatisticsOverFiniteValuesWithNonFiniteCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        QorPixelImageFormat format;
        std::int32_t width;
        std::vector<float> floats;         // float formats
        std::vector<std::uint8_t> bytes;   // byte formats
        const char* expected;              // min, max, mean, first, non_finite
    };
    const Case cases[] = {
        {"gray float", kQorPixelFormatGrayFloat, 4, {nan, 0.25f, -inf, 0.75f}, {},
         R"({"min": [0.25], "max": [0.75], "mean": [0.5], "first": [null], "non_finite": [2]})"},
        {"no finite value", kQorPixelFormatGrayFloat, 2, {nan, inf}, {},
         R"({"min": [null], "max": [null], "mean": [null], "first": [null], "non_finite": [2]})"},
        {"RGBA float", kQorPixelFormatRGBAFloat, 2, {1, 2, 3, 4, 3, nan, 5, 0}, {},
         R"({"min": [1, 2, 3, 0], "max": [3, 2, 5, 4], "mean": [2, 2, 4, 2], "first": [1, 2, 3, 4],
             "non_finite": [0, 1, 0, 0]})"},
        {"gray bytes", kQorPixelFormatGray8, 4, {}, {0, 255, 51, 51},
         R"({"min": [0], "max": [1], "mean": [0.35], "first": [0], "non_finite": [0]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const void* pixels = c.floats.empty() ? static_cast<const void*>(c.bytes.data()) : c.floats.data();
        VisTexture texture(c.width, 1, 1, c.format, &pixels);
        json described = DescribeTexture(texture);
        const json expected = json::parse(c.expected);
        for (const auto& [key, values] : expected.items()) {
            ASSERT_EQ(described[key].size(), values.size()) << key;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i].is_null()) {
                    EXPECT_TRUE(described[key][i].is_null()) << key << "[" << i << "]";
                } else {
                    EXPECT_NEAR(described[key][i].get<double>(), values[i].get<double>(), 1e-6) << key << "[" << i << "]";
                }
            }
        }
    }
}

TEST(DescribeTexture, ManyLayersAndTexelsAreAllCounted) {
    // More texels than one pass of the statistics reads at once, over two layers.
    const int width = 1500;
    std::vector<float> first(width, 1.0f), second(width, 3.0f);
    second[1234] = std::numeric_limits<float>::quiet_NaN();
    const void* layers[] = {first.data(), second.data()};
    VisTexture texture(width, 1, 2, kQorPixelFormatGrayFloat, layers);
    const json described = DescribeTexture(texture);
    EXPECT_EQ(described["non_finite"], json::parse("[1]"));
    EXPECT_EQ(described["min"], json::parse("[1.0]"));
    EXPECT_EQ(described["max"], json::parse("[3.0]"));
    EXPECT_NEAR(described["mean"][0].get<double>(), (1.0 * width + 3.0 * (width - 1)) / (2 * width - 1), 1e-9);
}

TEST(Document, PathsThatAreNotUtf8KeepTheirBytes) {
    json object = json::object();
    SetPath(object, "file", "plain/\xc3\xa9.axf");
    EXPECT_EQ(object, json::parse(R"({"file": "plain/\u00e9.axf"})"));
    SetPath(object, "file", std::string("a\xe9\x00z", 3));
    EXPECT_EQ(object["file_bytes"], "61e900");
    // The document prints whatever bytes a name holds: U+FFFD for each that does not decode.
    object["name"] = "mdl::mat\xe9riau::x";
    const json printed = json::parse(DumpDocument(object));
    EXPECT_EQ(printed["name"], "mdl::mat\xef\xbf\xbdriau::x");
    EXPECT_EQ(printed["file_bytes"], "61e900");
}

// How a test writes a document through the writer: how much of it goes as whole values.
enum class Pieces { Whole, EveryContainer, PrintedChildren };

void WriteThrough(JsonWriter& writer, const json& value, Pieces pieces, bool top) {
    if (!value.is_structured() || pieces == Pieces::Whole || (pieces == Pieces::PrintedChildren && !top)) {
        if (pieces == Pieces::PrintedChildren) {
            writer.Printed(DumpDocument(value));
        } else {
            writer.Value(value);
        }
        return;
    }
    if (value.is_object()) {
        writer.BeginObject();
        for (const auto& [key, member] : value.items()) {
            writer.Key(key);
            WriteThrough(writer, member, pieces, false);
        }
    } else {
        writer.BeginArray();
        for (const json& element : value) WriteThrough(writer, element, pieces, false);
    }
    writer.End();
}

TEST(JsonWriter, WritesPieceByPieceWhatDumpDocumentPrintsWhole) {
    const json documents[] = {
        json::object(),
        json::array(),
        json::parse(R"({"a": 1})"),
        json::parse(R"([1, 2.5, -0.0, 1e300, "x", null, true])"),
        json::parse(R"({"empty object": {}, "empty array": [], "nested": [[], [{}], [[1, [2]], {"k": {"l": []}}]]})"),
        json::parse(R"({"file": "a.axf", "materials": [{"name": "First", "report": []}, {"name": "Second"}],
                       "report": [{"code": "x", "message": "quote \" backslash \\ tab \t"}]})"),
        // Keys and strings that are not UTF-8 show U+FFFD, as DumpDocument shows them.
        json{{"mdl::mat\xe9riau", {"name\xff", "\xc3\xa9t\xc3\xa9"}}},
    };
    for (const json& document : documents) {
        for (const Pieces pieces : {Pieces::Whole, Pieces::EveryContainer, Pieces::PrintedChildren}) {
            SCOPED_TRACE(document.dump(-1, ' ', false, json::error_handler_t::replace) + " pieces " +
                         std::to_string(static_cast<int>(pieces)));
            std::string written;
            JsonWriter writer([&written](std::string_view text) { written += text; });
            WriteThrough(writer, document, pieces, true);
            EXPECT_EQ(written, DumpDocument(document));
        }
    }
}

}  // namespace
