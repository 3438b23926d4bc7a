// Hostile files and folders as the host meets them: a path that is not a regular file is
// refused before the AxF decoding library is asked to open it (a FIFO would block the open
// for ever), and a file that shrinks or grows while it is listed or converted gives
// findings that say so, never a signal. Each case is listed and converted through a
// reporting provider, with the exact statuses and findings.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AxFFixtures.h"
#include "HostileFiles.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using namespace axffixture;
using axfstandin::FailingCall;
using testsupport::BoundSocket;
using testsupport::HeldFifo;
using testsupport::OpenWatch;
using Vis::FindingSeverity;

struct Expected {
    FindingSeverity severity;
    const char* code;
    const char* subject;
    const char* says;  // a phrase of the message
};

class HostileFiles : public AxFImportTest {
protected:
    // One SVBRDF with a preview and two textures: read by the library at open (the header,
    // then the metadata: reads 1 and 2), for the preview while listing (read 3) and for
    // each texture while converting (reads 4 and 5).
    fs::path Svbrdf() {
        axfstandin::Representation rep = SvbrdfRepresentation(
            {FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.25f, 0.125f}), FilledTexture("Normal", 2, 2, {0.0f, 0.0f, 1.0f})});
        rep.preview = FilledPreview(2, 2, 3, 0.5f);
        return Write(SingleRepresentationFile(rep), "changing.axf");
    }

    // What a case keeps alive while it runs.
    std::optional<HeldFifo> fifo_;
    std::optional<BoundSocket> socket_;
};

void ExpectFindings(const Vis::ConversionReport& report, const std::vector<Expected>& expected) {
    ASSERT_EQ(report.findings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("finding " + std::to_string(i) + ": " + report.findings[i].code + " " + report.findings[i].message);
        EXPECT_EQ(report.findings[i].severity, expected[i].severity);
        EXPECT_EQ(report.findings[i].code, expected[i].code);
        EXPECT_EQ(report.findings[i].subject, expected[i].subject);
        EXPECT_NE(report.findings[i].message.find(expected[i].says), std::string::npos);
    }
}

TEST_F(HostileFiles, EachCaseGivesItsStatusAndFindings) {
    const auto shrink = [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2); };
    const auto grow = [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; };
    const Expected notAFile{FindingSeverity::Error, "file.not_a_file", "", "not a regular file"};
    const Expected changed{FindingSeverity::Error, "file.changed", "", "bytes when opened"};
    const Expected albedoRefused{FindingSeverity::Loss, "texture.refused", "DiffuseColor", "could not decode"};
    const Expected normalRefused{FindingSeverity::Loss, "texture.refused", "Normal", "could not decode"};
    struct Case {
        const char* label;
        std::function<fs::path()> make;
        bool watched;  // whether to show that nothing opened it at all
        std::int64_t changeAt = 0;  // the library's read before which the file changes; 0: none
        std::function<void(const fs::path&)> change = nullptr;
        std::size_t records = 0;
        std::vector<Expected> listing;
        QorStatus status = kQorOk;  // of the first record's conversion, when there is one
        std::vector<Expected> conversion = {};
    } const cases[] = {
        {"a FIFO named x.axf", [&] { fifo_.emplace(TempPath("x.axf")); return TempPath("x.axf"); },
         true, 0, nullptr, 0, {notAFile}},
        {"a folder named y.axf",
         [&] { fs::create_directory(TempPath("y.axf")); return TempPath("y.axf"); }, true, 0,
         nullptr, 0, {{FindingSeverity::Error, "file.not_a_file", "", "a folder"}}},
        {"a link to a device that never ends",
         [&] { fs::create_symlink("/dev/zero", TempPath("zeros.axf")); return TempPath("zeros.axf"); },
         false, 0, nullptr, 0, {notAFile}},
        {"a socket", [&] { socket_.emplace(TempPath("s.axf")); return TempPath("s.axf"); }, false, 0, nullptr, 0, {notAFile}},
        {"a dangling link",
         [&] {
             fs::create_symlink(TempPath("gone.axf"), TempPath("dangling.axf"));
             return TempPath("dangling.axf");
         },
         false, 0, nullptr, 0, {{FindingSeverity::Error, "file.missing", "", "a link to a file that does not exist"}}},
        {"a link loop",
         [&] {
             fs::create_symlink(TempPath("loop.axf"), TempPath("loop.axf"));
             return TempPath("loop.axf");
         },
         false, 0, nullptr, 0, {{FindingSeverity::Error, "file.unreadable", "", "symbolic links"}}},
        {"a regular file, unchanged", [&] { return Svbrdf(); }, false, 0, nullptr, 1, {}, kQorOk, {}},
        {"shrunk between its header and its metadata", [&] { return Svbrdf(); }, false, 2, shrink,
         0, {{FindingSeverity::Error, "file.not_opened", "", "could not open it"}}},
        {"shrunk while listed, before its preview", [&] { return Svbrdf(); }, false, 3, shrink, 1,
         {{FindingSeverity::Loss, "preview.unreadable", "", "listed black"}, changed}, kQorOk,
         {albedoRefused, normalRefused, changed}},
        {"shrunk between the listing and the conversion", [&] { return Svbrdf(); }, false, 4,
         shrink, 1, {}, kQorOk, {albedoRefused, normalRefused, changed}},
        {"shrunk while converted, after its first texture", [&] { return Svbrdf(); }, false, 5,
         shrink, 1, {}, kQorOk, {normalRefused, changed}},
        {"grown while converted, after its first texture", [&] { return Svbrdf(); }, false, 5, grow,
         1, {}, kQorOk, {normalRefused, changed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path path = c.make();
        std::optional<OpenWatch> watch;
        if (c.watched) watch.emplace(path);
        axfstandin::ClearFailures();
        if (c.change) axfstandin::ChangeFileBeforeReadAt(c.changeAt, [&] { c.change(path); });

        Vis::MaterialProvider provider;
        provider.SetReporting(true, nullptr);
        const Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
        ASSERT_EQ(records.size(), c.records);
        ExpectFindings(provider.GetReport(), c.listing);
        EXPECT_EQ(axfstandin::CallCount(FailingCall::OpenFile), c.records > 0 || c.changeAt != 0 ? 1 : 0)
            << "the library is asked to open regular files only";
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "something opened it";
        }
        if (!records.empty()) {
            Vis::ExtMaterialApplicationData data;
            EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), c.status);
            ExpectFindings(provider.GetReport(), c.conversion);
        }
        if (c.change) {
            EXPECT_GE(axfstandin::ReadCount(), c.changeAt) << "the file was changed";
        }
        fifo_.reset();
        socket_.reset();
    }
    axfstandin::ClearFailures();
}

}  // namespace
}  // namespace reliability
