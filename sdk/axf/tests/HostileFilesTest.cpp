// The library against hostile files and folders: only regular files are opened, and a file
// that shrinks, grows or is rewritten while it is open fails the reads after the change,
// whatever the read, without a signal.
#include <chrono>
#include <fstream>
#include <functional>

#include "HostileFiles.h"
#include "StandInFixture.h"

namespace axftest {
namespace {

namespace fs = std::filesystem;
using testsupport::BoundSocket;
using testsupport::HeldFifo;
using testsupport::OpenWatch;

using HostileFiles = StandInTest;

TEST_F(HostileFiles, OnlyRegularFilesAreOpened) {
    ASSERT_TRUE(axfstandin::WriteFile(TempPath("real.axf").string(),
                                      SingleRepresentationFile(MakeRepresentation("C", "P"))));
    const HeldFifo fifo(TempPath("x.axf"));
    fs::create_directory(TempPath("y.axf"));
    fs::create_symlink(TempPath("x.axf"), TempPath("fifo_link.axf"));
    fs::create_symlink("/dev/zero", TempPath("zeros.axf"));
    fs::create_symlink(TempPath("real.axf"), TempPath("file_link.axf"));
    const BoundSocket socket(TempPath("s.axf"));

    struct Case {
        const char* name;
        bool opens;
        bool watched;  // whether to show that nothing opened it at all
    } const cases[] = {
        {"x.axf", false, true},           // a FIFO: opening it would wait for a writer
        {"fifo_link.axf", false, true},   // a link to it
        {"y.axf", false, true},           // a folder
        {"zeros.axf", false, false},      // a device, endless (others may open it: no watch)
        {"s.axf", false, false},          // a socket, which no open reaches
        {"file_link.axf", true, false},   // a link to a regular file is that file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<OpenWatch> watch;
        if (c.watched) watch.emplace(fs::canonical(TempPath(c.name)));
        FilePtr f(v::axfOpenFileW(Wide(TempPath(c.name)).c_str(), true, true));
        EXPECT_EQ(f != nullptr, c.opens);
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "the library opened it";
        }
    }
}

// A file of one SVBRDF with a preview, a float texture as stored ("Stored") and a byte
// texture of more than one 256 KiB piece ("Bytes", last in the file).
class ChangingFile : public StandInTest {
protected:
    static constexpr int kBytesWidth = 520, kBytesHeight = 512;

    void SetUp() override {
        StandInTest::SetUp();
        path = TempPath("changing.axf");
    }

    void WriteTheFile() {
        Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
        rep.preview = axfmodel::FilledPreview(2, 2, 3, 0.5f);
        rep.textures.push_back(RampTexture("Stored", 2, 2, 3, 0.125f));
        Texture bytes = RampTexture("Bytes", kBytesWidth, kBytesHeight, 1, 0.0f);
        bytes.type = TextureType::UInt8;
        rep.textures.push_back(bytes);
        ASSERT_TRUE(axfstandin::WriteFile(path.string(), SingleRepresentationFile(rep)));
        size = fs::file_size(path);
    }

    struct Outcome {
        bool read;   // the call named
        bool later;  // reads of the same handle after it: the preview and "Stored"
    };

    // Opens the file and makes the call `read` names on it: "open", "preview", "stored"
    // (float32 as stored, one read) or "bytes" (uint8 as float32, two reads); then reads
    // again through the same handle.
    Outcome Read(const std::string& read) const {
        FilePtr f(v::axfOpenFileW(Wide(path).c_str(), true, true));
        if (!f) return {false, false};
        v::AxFRepresentationHandle* rep = FindRep(f.get());
        DecoderPtr d = Decoder(rep);
        if (!d) return {false, false};
        std::vector<float> values(static_cast<std::size_t>(kBytesWidth) * kBytesHeight, -1.0f);
        const auto preview = [&] { return v::axfGetPreviewImage(rep, 0, "sRGB,E", values.data(), 2, 2, 3, 1); };
        const auto texture = [&](int index) {
            return d->getTextureData(index, 0, v::TEXTURE_TYPE_FLOAT, values.data());
        };
        const bool first = read == "open" || (read == "preview" ? preview() : texture(read == "stored" ? 0 : 1));
        const bool later = preview() || texture(0);
        return {first, later};
    }

    fs::path path;
    std::uintmax_t size = 0;
};

TEST_F(ChangingFile, ReadsAfterAChangeFailWithoutASignal) {
    const std::function<void()> shrinkToHalf = [&] { fs::resize_file(path, size / 2); };
    const std::function<void()> shrinkByOne = [&] { fs::resize_file(path, size - 1); };
    const std::function<void()> growByOne = [&] { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; };
    // Same size, another byte, written a second later (a coarse clock could give a rewrite
    // right after the open the time of the open).
    const std::function<void()> rewrite = [&] {
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).put('\x7f');
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    };
    // Reads: the header (1) and the metadata (2) at open, then one per call, and two for
    // "Bytes", a piece each.
    struct Case {
        const char* label;
        const char* read;
        std::int64_t changeAt;  // 0: no change
        const std::function<void()>* change;
        bool succeeds;
    } const cases[] = {
        {"unchanged byte texture", "bytes", 0, nullptr, true},
        {"unchanged preview", "preview", 0, nullptr, true},
        {"shrunk between the header and the metadata", "open", 2, &shrinkToHalf, false},
        {"grown between the header and the metadata", "open", 2, &growByOne, false},
        {"shrunk before the preview", "preview", 3, &shrinkToHalf, false},
        {"shrunk by one byte before the preview, whose bytes are all there", "preview", 3, &shrinkByOne, false},
        {"grown before a texture read as stored", "stored", 3, &growByOne, false},
        {"rewritten before a texture read as stored", "stored", 3, &rewrite, false},
        {"shrunk past a byte texture after its first piece", "bytes", 4, &shrinkToHalf, false},
        {"shrunk by its last byte after its first piece", "bytes", 4, &shrinkByOne, false},
        {"grown after its first piece", "bytes", 4, &growByOne, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteTheFile();
        axfstandin::ClearFailures();
        if (c.change != nullptr) axfstandin::ChangeFileBeforeReadAt(c.changeAt, *c.change);
        const Outcome outcome = Read(c.read);
        EXPECT_EQ(outcome.read, c.succeeds);
        // The file stays changed: whatever is read of it afterwards fails as well.
        EXPECT_EQ(outcome.later, c.change == nullptr);
        if (c.change != nullptr) {
            EXPECT_GE(axfstandin::ReadCount(), c.changeAt) << "the change was made";
        }
    }
    axfstandin::ClearFailures();
}

}  // namespace
}  // namespace axftest
