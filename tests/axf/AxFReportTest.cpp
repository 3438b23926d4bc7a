// The AxF import's report: one small file per finding, listed or converted through the
// provider with the report on and off. Each case names the finding's code, severity,
// record, material, subject and count and the whole list of codes; the status, the records
// and every value the material received are the same, bit for bit, with the report off.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "AxFFixtures.h"
#include "MaterialFileInfo.h"
#include "axfimport/AxFImport.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "hoststandin/Textures.h"
#include "MaterialSnapshot.h"
#include "matcore/Reporting.h"

namespace axffixture {
namespace {

using Vis::ConversionFinding;
using Vis::ConversionReport;
using Vis::FindingSeverity;

// Texel values that the value.non_finite cases feed in. NaN compares unequal even to itself, so
// results holding it can be checked only by their bits or by their count, never with a plain float
// comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The default of ReportCase::material: cases built with Single() expect their findings to carry
// this name, while the cases built with Paint() must name kPaint instead.
constexpr const char* kMaterial = "Material";
constexpr const char* kPaint = "Paint";
// Two profiles a transmissive interface layer can have. The first stands for the rough interface
// in the layered cases, the second for the clear coat, which has no use for a transmission colour.
constexpr const char* kRoughInterface = "AxFSvbsdfGGX";
constexpr const char* kClearcoatInterface = "AxFSvbsdfGGXDiracSimpleNoRefract";

// --- what a run leaves, compared bit for bit ----------------------------------------------

using testsupport::ParameterSnapshot;
using testsupport::Snapshot;

// The comparable part of one listed record, copied out so that the lists of two runs can be
// compared after their providers are gone.
struct RecordState {
    std::string name;
    std::int32_t index = 0;
    std::int32_t fileType = 0;
    // Tells only whether the record has a preview texture; its pixels are not compared.
    bool preview = false;

    // Compares member by member, which also gives std::vector<RecordState> its equality: two lists
    // match only with the same records in the same order.
    friend bool operator==(const RecordState&, const RecordState&) = default;
};

// Everything one run yields, held by value. A listing case leaves status at kQorOk and conversion,
// material and performance empty, so the same comparisons in Check hold for both stages.
struct RunResult {
    std::vector<RecordState> records;
    ConversionReport listing;
    QorStatus status = kQorOk;
    ConversionReport conversion;
    // Empty when the host handed over no material. That differs from a material with an empty
    // snapshot, so a run that lost its material cannot compare equal to one that has it.
    std::optional<std::vector<ParameterSnapshot>> material;
    std::optional<std::vector<ParameterSnapshot>> performance;
};

std::vector<std::string> Codes(const ConversionReport& report) {
    std::vector<std::string> codes;
    for (const ConversionFinding& f : report.findings) codes.push_back(f.code);
    return codes;
}

// --- the cases ---------------------------------------------------------------------------

enum class Stage { Listing, Conversion };

// What the finding looked at must hold. The subject is the texture, property, parameter, class or
// layer concerned, and is empty where the finding concerns the file or the record as a whole.
struct Expected {
    FindingSeverity severity;
    const char* code;
    const char* subject;
    // How many values or items one finding sums up: three albedo values outside the range make one
    // finding with count 3, not three findings.
    std::int64_t count = 1;
    // Matched as a substring, so the rest of the wording may change freely. Null skips the search,
    // but the message must still not be empty.
    const char* says = nullptr;  // a phrase of the message
};

// Declared ahead because ReportCase's file function takes the fixture, while the fixture's methods
// take a ReportCase.
class AxFReportTest;

// One row of a test's table, filled by position. The order of the members is therefore part of
// every row, and a row that needs a later member, such as the paint's name, has to spell out
// status, arm and record before it.
struct ReportCase {
    const char* label;
    Stage stage;
    // Writes the fixture; returns the path the provider is given.
    std::function<std::filesystem::path(AxFReportTest&)> file;
    // The report of the stage, in order, and the finding looked at: the first of its code.
    std::vector<std::string> codes;
    // Where two findings share a code, just the first one's details are checked; the second is
    // covered by the code list alone.
    Expected finding;
    // The status expected of the conversion, with and without the report. A listing runs no
    // conversion, so its cases must leave this at kQorOk.
    QorStatus status = kQorOk;
    // Faults armed just before the stage (the conversion: after the listing).
    std::function<void()> arm = nullptr;
    // Findings about the file itself, made before there is a record to name, use -1 here and an
    // empty material name. Findings about a record use 0, because RunCase converts the first
    // record.
    std::int32_t record = 0;
    const char* material = kMaterial;
};

// Builds the fixture files and drives the provider over them. A case goes through Check, which
// writes the file once, runs it through RunCase with reporting off and then on, and compares the
// two results before it looks at the finding.
class AxFReportTest : public AxFImportTest {
public:
    // Each call writes under a fresh name, so several cases of one test do not overwrite each
    // other's files.
    std::filesystem::path File(const axfstandin::File& file) { return Write(file, NextName()); }
    std::filesystem::path Single(axfstandin::Representation representation) {
        return File(SingleRepresentationFile(std::move(representation)));
    }
    // A car paint with its fallback SVBRDF, so that it lists as convertible.
    std::filesystem::path Paint(std::vector<axfstandin::Texture> textures,
                                std::vector<axfstandin::Property> properties = {}) {
        // The paint comes first and the SVBRDF second in the material. The fallback supplies the
        // performance material; a paint without one ends in performance.missing, as the dispatch
        // test at the end shows.
        axfstandin::Representation paint = CarPaintRepresentation(std::move(textures));
        paint.properties = std::move(properties);
        axfstandin::File f;
        f.materials.push_back(MakeMaterial(kPaint, {paint, SvbrdfRepresentation()}));
        return File(f);
    }
    // Writes raw content that need not be a valid file, for the empty, foreign and truncated
    // cases.
    std::filesystem::path Bytes(const std::string& bytes) {
        const std::filesystem::path path = TempPath(NextName());
        // Binary mode keeps the bytes from being translated on platforms that do so. The temporary
        // stream closes at the end of this statement, so the file is complete on disk before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Counts before it names, so the first file of a test is case1.axf. GoogleTest makes a new
    // fixture object for every test, and the numbering starts again with it.
    std::string NextName() { return "case" + std::to_string(++files_) + ".axf"; }
    // Only forms the path and creates nothing. The missing-file case depends on that; the folder
    // and symlink cases create the entry themselves.
    std::filesystem::path Path(const std::string& name) const { return TempPath(name); }

    // One complete run: list, then convert the first record if the case is about conversion. The
    // provider is new each time, so the quiet run cannot leave anything in it for the loud one.
    RunResult RunCase(const ReportCase& c, const std::filesystem::path& path, bool reporting) {
        // Armed faults live outside the provider and outlast it. Clearing them first makes both
        // runs of a case start alike, whatever ran before.
        axfstandin::ClearFailures();
        hostfaults::Reset();
        RunResult run;
        Vis::MaterialProvider provider;
        provider.SetReporting(reporting);
        // Armed after the provider is set up and right before SetFile, so that the fault meets the
        // listing and nothing earlier.
        if (c.stage == Stage::Listing && c.arm) c.arm();
        const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
        // Taken before the conversion, since the same provider is asked again afterwards for the
        // conversion's report.
        run.listing = provider.GetReport();
        for (const Vis::MaterialFileInfoPtr& r : records) {
            run.records.push_back({r->GetName().CastToCharPtr(), r->GetIndex(), r->GetFileType(),
                                   hoststandin::TextureOf(r->GetPreview()) != nullptr});
        }
        // With no record there is nothing to convert and status would stay kQorOk, which looks
        // like success. Check guards against that by asserting that the quiet run listed
        // something.
        if (c.stage == Stage::Conversion && !records.empty()) {
            // Arming after the listing lets the record be listed normally and makes counted faults
            // start here: FailAt(CreateMaterial, 1) meets the first material this conversion asks
            // for, and 2 the performance material of a car paint.
            if (c.arm) c.arm();
            Vis::ExtMaterialApplicationData data;
            run.status = provider.CreateMaterialFromFile(records.front(), data);
            run.conversion = provider.GetReport();
            // Disarmed before anything is read back, so that no fault meant for the conversion can
            // act on the snapshots below.
            axfstandin::ClearFailures();
            hostfaults::Reset();
            // Depends on the material and not on the status: a failed conversion may still leave a
            // material behind, and its values must match between the two runs as well.
            if (data.material != nullptr) {
                run.material = Snapshot(data.material);
                // Where there is no performance material the optional stays empty, and two empty
                // ones compare equal.
                if (const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial())
                    run.performance = Snapshot(performance);
            }
        }
        // Needed besides the clearing above because a listing case, or a conversion without
        // records, never gets there and would leave its faults armed for the next case.
        axfstandin::ClearFailures();
        hostfaults::Reset();
        return run;
    }

    // Checks first that reporting has no effect on the outcome, then that the report itself is the
    // expected one. The ASSERT macros return from this function only, so a broken case does not
    // keep a caller's loop from trying the rest.
    void Check(const ReportCase& c) {
        // Adds the case's label to every failure below; the line numbers alone are the same for
        // all cases.
        SCOPED_TRACE(c.label);
        // Called once per case, with both runs reading the same file. File functions that create a
        // folder or a symlink rely on this: create_symlink throws if the link is already there.
        const std::filesystem::path path = c.file(*this);
        const RunResult quiet = RunCase(c, path, false);
        const RunResult loud = RunCase(c, path, true);
        if (c.stage == Stage::Conversion) {
            ASSERT_FALSE(quiet.records.empty());
        }

        // The report changes nothing the host sees.
        EXPECT_TRUE(quiet.listing.findings.empty());
        // With reporting off the provider must hand out an empty report, also when the run itself
        // failed.
        EXPECT_TRUE(quiet.conversion.findings.empty());
        EXPECT_EQ(loud.records, quiet.records);
        EXPECT_EQ(loud.status, quiet.status);
        // The loud status was just compared with the quiet one, so this ties both to the expected
        // value.
        EXPECT_EQ(quiet.status, c.status);
        // Compares the optionals as a whole: both empty, or both holding equal snapshots.
        EXPECT_EQ(loud.material, quiet.material);
        EXPECT_EQ(loud.performance, quiet.performance);

        const ConversionReport& report = c.stage == Stage::Listing ? loud.listing : loud.conversion;
        // A conversion case must list without findings. Otherwise its fixture would be at odds
        // with the listing too, and the case would test more than its label says.
        if (c.stage == Stage::Conversion) {
            EXPECT_EQ(Codes(loud.listing), std::vector<std::string>{});
        }
        // The whole list is compared, so a finding told twice or an unexpected companion fails the
        // case even when the one looked at is right.
        EXPECT_EQ(Codes(report), c.codes);
        // Points into the loud run's report, which lives until the end of this function.
        const ConversionFinding* found = nullptr;
        for (const ConversionFinding& f : report.findings) {
            if (f.code == c.finding.code) {
                found = &f;
                break;
            }
        }
        // Has to be an ASSERT, because everything below dereferences the pointer.
        ASSERT_NE(found, nullptr) << c.finding.code;
        EXPECT_EQ(found->severity, c.finding.severity) << Vis::FindingSeverityName(found->severity);
        EXPECT_EQ(found->recordIndex, c.record);
        EXPECT_EQ(found->material, c.material);
        EXPECT_EQ(found->subject, c.finding.subject);
        EXPECT_EQ(found->count, c.finding.count);
        EXPECT_FALSE(found->message.empty());
        if (c.finding.says != nullptr) {
            EXPECT_NE(found->message.find(c.finding.says), std::string::npos) << found->message;
        }
    }

private:
    int files_ = 0;
};

// Sets just the profile name and the textures; whatever else a layer has keeps its default.
axfstandin::Layer Layer(const std::string& profile, std::vector<axfstandin::Texture> textures) {
    axfstandin::Layer layer;
    layer.profile.name = profile;
    layer.textures = std::move(textures);
    return layer;
}

// A transmissive layered representation as the listing finds it (through its volumetric
// compatibility), over an SVBRDF base layer unless layers are given.
axfstandin::Representation Layered(std::vector<axfstandin::Layer> layers) {
    axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, kLayeringProfile);
    // Names the rough interface whatever layers are passed, so the record is listed the same way
    // even when the actual layer is a clear coat, has an unknown profile or stands alone. The
    // layers themselves are met at conversion.
    rep.compatible = {{kVolumetricProfile, 1, kRoughInterface}};
    rep.layers = std::move(layers);
    return rep;
}
// Layer 0 is the interface under test and layer 1 a plain SVBRDF base without textures. A finding
// that names layer 0 therefore means the interface.
axfstandin::Representation OverSvbrdf(const std::string& interface, std::vector<axfstandin::Texture> textures) {
    return Layered({Layer(interface, std::move(textures)), Layer(kSvbrdfProfile, {})});
}

// A row of three-channel texels.
axfstandin::Texture Color(const std::string& name, std::vector<float> data) {
    // The width is worked out before data is moved away in the call below. Six values make two
    // texels; the division drops a remainder, so the data should be a multiple of three.
    const auto width = static_cast<std::int32_t>(data.size() / 3);
    return DataTexture(name, width, 1, 3, std::move(data));
}

// A spectral volume sampled at the 31 wavelengths the import reads (400 to 700 nm), its
// coefficients given per wavelength by sigmaA(nm) and sigmaS(nm).
template <typename SigmaA, typename SigmaS>
axfstandin::Representation SpectralVolume(SigmaA sigmaA, SigmaS sigmaS) {
    axfstandin::Representation rep = VolumetricRepresentation();
    rep.spectral = true;
    std::vector<float> a, s;
    // 31 steps of 10 nm, from 400 + 10 * 0 = 400 up to 400 + 10 * 30 = 700.
    for (int k = 0; k < 31; ++k) {
        const float nm = 400.0f + 10.0f * static_cast<float>(k);
        rep.wavelengths.push_back(nm);
        a.push_back(sigmaA(nm));
        s.push_back(sigmaS(nm));
    }
    // Each coefficient is a single texel with 31 channels, channel k belonging to wavelengths[k].
    // The three vectors are filled in one loop and must keep the same length and order.
    rep.textures = {DataTexture("SigmaA", 1, 1, 31, a), DataTexture("SigmaS", 1, 1, 31, s)};
    return rep;
}

// File-level failures are errors with record -1 and no material name, and the record list may be
// empty. The two preview cases are losses instead: the record is still listed, so they name record
// 0 and its material.
TEST_F(AxFReportTest, ListingTellsWhyAFileGivesNoMaterials) {
    const ReportCase cases[] = {
        {"missing", Stage::Listing, [](AxFReportTest& t) { return t.Path("missing.axf"); },
         {"file.missing"}, {FindingSeverity::Error, "file.missing", "", 1, "does not exist"}, kQorOk, nullptr, -1, ""},
        {"a folder", Stage::Listing,
         [](AxFReportTest& t) {
             // The folder's name ends like that of an AxF file, so the name alone does not give it
             // away.
             std::filesystem::create_directories(t.Path("folder.axf"));
             return t.Path("folder.axf");
         },
         {"file.not_a_file"}, {FindingSeverity::Error, "file.not_a_file", "", 1, "folder"}, kQorOk, nullptr, -1, ""},
        {"empty", Stage::Listing, [](AxFReportTest& t) { return t.Bytes(""); }, {"file.empty"},
         {FindingSeverity::Error, "file.empty", "", 1, "0 bytes"}, kQorOk, nullptr, -1, ""},
        {"not an AxF file", Stage::Listing, [](AxFReportTest& t) { return t.Bytes("P3\n1 1\n255\n0 0 0\n"); },
         {"file.not_opened"}, {FindingSeverity::Error, "file.not_opened", "", 1, "not an AxF file"}, kQorOk,
         nullptr, -1, ""},
        {"truncated", Stage::Listing,
         [](AxFReportTest& t) {
             const std::vector<std::uint8_t> whole = axfstandin::Serialize(
                 SingleRepresentationFile(SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})})));
             // The first half of a valid file keeps its proper beginning. That is what separates
             // this case from the one that is not an AxF file at all: both give file.not_opened,
             // but with a different explanation.
             return t.Bytes(std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
         },
         {"file.not_opened"}, {FindingSeverity::Error, "file.not_opened", "", 1, "truncated"}, kQorOk, nullptr, -1, ""},
        {"holding no material", Stage::Listing, [](AxFReportTest& t) { return t.File(axfstandin::File{}); },
         {"file.no_materials"}, {FindingSeverity::Error, "file.no_materials", ""}, kQorOk, nullptr, -1, ""},
        {"a preview of one channel", Stage::Listing,
         [](AxFReportTest& t) {
             // The preview itself reads without trouble and is turned down for its single channel.
             axfstandin::Representation rep = SvbrdfRepresentation();
             rep.preview = FilledPreview(2, 2, 1, 0.5f);
             return t.Single(rep);
         },
         {"preview.refused"}, {FindingSeverity::Loss, "preview.refused", "", 1, "1 channel"}},
        {"a preview that cannot be read", Stage::Listing,
         [](AxFReportTest& t) {
             axfstandin::Representation rep = SvbrdfRepresentation();
             // Three channels would be accepted, so the finding can come from nothing but the
             // fault armed for this case.
             rep.preview = FilledPreview(2, 2, 3, 0.5f);
             return t.Single(rep);
         },
         {"preview.unreadable"}, {FindingSeverity::Loss, "preview.unreadable", ""}, kQorOk,
         [] { axfstandin::FailCall(FailingCall::PreviewImage); }},
    };
    for (const ReportCase& c : cases) Check(c);
}

// A file that exists but cannot be read, even by a process allowed to read every file: the
// process's own memory at address 0, which the kernel lists as a file and answers with an
// input/output error.
TEST_F(AxFReportTest, ListingTellsAFileThatCannotBeRead) {
    // Without this file there is no simple way to get the wanted error, so the test is skipped on
    // systems that lack it.
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    Check({"unreadable", Stage::Listing,
           [](AxFReportTest& t) {
               // The link gives the special file an ordinary .axf path among the test's files. It
               // shows up as an existing file, and the error appears only on reading.
               std::filesystem::create_symlink("/proc/self/mem", t.Path("memory.axf"));
               return t.Path("memory.axf");
           },
           {"file.unreadable"}, {FindingSeverity::Error, "file.unreadable", "", 1, "cannot be read"}, kQorOk, nullptr,
           -1, ""});
}

// Textures that leave no trace in the material. Each is a loss and not an error, so every
// conversion here still returns kQorOk. The subject is the texture's name as the file spells it,
// or its index, such as #0, when the name cannot be read.
TEST_F(AxFReportTest, TexturesNoRuleTakes) {
    const ReportCase cases[] = {
        {"unknown SVBRDF texture", Stage::Conversion,
         [](AxFReportTest& t) {
             // DiffuseColor is there as a control: it has a rule, so Sheen must be the only
             // texture told.
             return t.Single(SvbrdfRepresentation(
                 {FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f}), FilledTexture("Sheen", 1, 1, {0.5f})}));
         },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "Sheen", 1, "no rule of the SVBRDF mapping"}},
        {"name differing only in case", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("diffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})})); },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "diffuseColor", 1, "did you mean 'DiffuseColor'?"}},
        {"unknown car-paint texture", Stage::Conversion,
         [](AxFReportTest& t) { return t.Paint({FilledTexture("Sparkle", 2, 2, {0.5f, 0.5f, 0.5f})}); },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "Sparkle", 1, "car-paint mapping"}, kQorOk,
         nullptr, 0, kPaint},
        {"unknown volume texture", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(VolumetricRepresentation({FilledTexture("Density", 1, 1, {2.0f})})); },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "Density", 1, "volume mapping"}},
        {"a clear-coat layer's colour", Stage::Conversion,
         [](AxFReportTest& t) {
             // The same texture name has a meaning on a transmissive interface, so the message has
             // to say that it is the clear-coat layer that does not use it.
             return t.Single(OverSvbrdf(kClearcoatInterface, {FilledTexture("TransmissionColor", 1, 1, {0.5f, 0.5f, 0.5f})}));
         },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "TransmissionColor", 1, "clear-coat layer"}},
        {"a clear coat's index of refraction", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("ClearcoatIOR", 1, 1, {1.5f})})); },
         {"texture.values_unused"}, {FindingSeverity::Loss, "texture.values_unused", "ClearcoatIOR", 1, "clear coat on"}},
        {"a texture replaced by a later one", Stage::Conversion,
         [](AxFReportTest& t) {
             // Of two textures with one name the later wins, here the one with 0.5, and the
             // message tells that texture 0 goes unused.
             return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f}),
                                                   FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})}));
         },
         {"texture.duplicate"}, {FindingSeverity::Loss, "texture.duplicate", "DiffuseColor", 1, "texture 0 is not used"}},
        {"a texture whose name cannot be read", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("Alpha", 2, 2, {0.5f})})); },
         {"texture.unused"}, {FindingSeverity::Loss, "texture.unused", "#0", 1, "name cannot be read"}, kQorOk,
         [] { axfstandin::FailCall(FailingCall::TextureName); }},
    };
    for (const ReportCase& c : cases) Check(c);
}

// Textures that have a rule but arrive reduced, skipped or not at all. The same texture.refused is
// a loss with kQorOk on an SVBRDF and an error with kGeneralFailure on a car paint, where a lost
// texture fails the whole material.
TEST_F(AxFReportTest, TexturesARuleWantedButCouldNotTransfer) {
    // Expected means come from the data: Fresnel values 0.02 and 0.06 give 0.04, and IOR values
    // 1.25 and 1.75 give 1.5. The oversized case overrides only the reported size, so the fixture
    // stays a 2 x 2 texture and no large buffer has to be written.
    const ReportCase cases[] = {
        {"five channels", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f})})); },
         {"texture.refused"}, {FindingSeverity::Loss, "texture.refused", "DiffuseColor", 1, "only 1 to 4 channels"}},
        {"data that cannot be decoded", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})})); },
         {"texture.refused"}, {FindingSeverity::Loss, "texture.refused", "DiffuseColor", 1, "could not decode"}, kQorOk,
         [] { axfstandin::FailCall(FailingCall::TextureData, "DiffuseColor"); }},
        {"a size that cannot be held", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})})); },
         {"texture.refused"}, {FindingSeverity::Loss, "texture.refused", "DiffuseColor", 1, "cannot be held"}, kQorOk,
         [] { axfstandin::OverrideTextureSize("DiffuseColor", 65536, 65536, 1, 3); }},
        {"a car-paint texture fails the paint", Stage::Conversion,
         [](AxFReportTest& t) { return t.Paint({FilledTexture("BRDFcolors", 2, 2, {0.5f, 0.5f, 0.5f})}); },
         {"texture.refused"}, {FindingSeverity::Error, "texture.refused", "BRDFcolors", 1, "could not decode"},
         kGeneralFailure, [] { axfstandin::FailCall(FailingCall::TextureData, "BRDFcolors"); }, 0, kPaint},
        {"a transmission roughness of three channels", Stage::Conversion,
         [](AxFReportTest& t) {
             // Three channels are fine for a colour, but the transmission roughness has to be one
             // channel in one slice.
             return t.Single(OverSvbrdf(kRoughInterface, {FilledTexture("TransmissionRoughness", 2, 2, {0.5f, 0.5f, 0.5f})}));
         },
         {"texture.refused"}, {FindingSeverity::Loss, "texture.refused", "TransmissionRoughness", 1, "one channel of one slice"}},
        {"a single-texel normal", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("Normal", 1, 1, {0.0f, 0.0f, 1.0f})})); },
         {"texture.skipped"}, {FindingSeverity::Note, "texture.skipped", "Normal", 1, "single-texel normal"}},
        {"a Fresnel texture that varies", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({DataTexture("Fresnel", 2, 1, 1, {0.02f, 0.06f})})); },
         {"texture.reduced"}, {FindingSeverity::Loss, "texture.reduced", "Fresnel", 1, "mean F0 = 0.04"}},
        {"a volume coefficient that varies", Stage::Conversion,
         [](AxFReportTest& t) {
             // Two texels of three channels make six values. A volume has one coefficient per
             // channel, so only the first three are taken and the message says so.
             return t.Single(VolumetricRepresentation({Color("SigmaA", {0.5f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f})}));
         },
         {"texture.reduced"}, {FindingSeverity::Loss, "texture.reduced", "SigmaA", 1, "first 3 of 6"}},
        {"a layer's index of refraction that varies", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(OverSvbrdf(kRoughInterface, {DataTexture("IOR", 2, 1, 1, {1.25f, 1.75f})})); },
         {"texture.reduced"}, {FindingSeverity::Loss, "texture.reduced", "IOR", 1, "mean 1.5"}},
        {"a Fresnel texture that cannot be decoded", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("Fresnel", 2, 2, {0.04f})})); },
         {"texture.refused"}, {FindingSeverity::Loss, "texture.refused", "Fresnel", 1, "'ior' keeps 1.5"}, kQorOk,
         [] { axfstandin::FailCall(FailingCall::TextureData, "Fresnel"); }},
        {"flakes without a physical size", Stage::Conversion,
         [](AxFReportTest& t) {
             // The texture itself is valid. The armed fault fails just the query for its size in
             // millimetres, so the paint still converts and the finding reports a size of 0 x 0
             // mm.
             axfstandin::Texture flakes = FilledTexture("BTFflakes", 2, 2, {0.5f, 0.5f, 0.5f}, 2);
             flakes.array = true;
             return t.Paint({flakes});
         },
         {"texture.no_size"}, {FindingSeverity::Loss, "texture.no_size", "BTFflakes", 1, "0 x 0 mm"}, kQorOk,
         [] { axfstandin::FailCall(FailingCall::TextureSizeMM); }, 0, kPaint},
    };
    for (const ReportCase& c : cases) Check(c);
}

// Values are counted one by one and not per texel, and the subject is the host parameter they went
// to; the texture's name appears in the message.
TEST_F(AxFReportTest, ValuesClampedOrNotFiniteAreCounted) {
    // In the first case 1.5, -0.25 and 2.0 lie outside [0, 1], so the count is 3 although there
    // are only two texels. In the negative-lobe case just the first of four values is below 0,
    // which gives roughness a count of 1.
    const ReportCase cases[] = {
        {"albedo texels outside [0, 1]", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({Color("DiffuseColor", {1.5f, 0.5f, -0.25f, 0.5f, 0.5f, 2.0f})})); },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "albedo", 3, "texture 'DiffuseColor'"}},
        {"a constant colour above 1", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 1, 1, {2.0f, 0.5f, 0.5f})})); },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "albedo", 1}},
        {"a reflectance above 1", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("Fresnel", 1, 1, {1.5f})})); },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "ior", 1, "limited to 1"}},
        {"a transmission roughness above 1", Stage::Conversion,
         [](AxFReportTest& t) {
             // Of the two values only 4.0 is above 1, so the count is 1. The finding names
             // translucency, the parameter that receives the roughness.
             return t.Single(OverSvbrdf(kRoughInterface, {DataTexture("TransmissionRoughness", 2, 1, 1, {4.0f, 0.81f})}));
         },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "translucency", 1}},
        {"NaN and infinite albedo texels", Stage::Conversion,
         [](AxFReportTest& t) {
             // One NaN and one infinity give a single finding with count 2, whose message tells
             // apart the values passed on from those replaced.
             return t.Single(SvbrdfRepresentation({Color("DiffuseColor", {kNaN, 0.5f, 0.5f, kInfinity, 0.5f, 0.5f})}));
         },
         {"value.non_finite"}, {FindingSeverity::Loss, "value.non_finite", "albedo", 2, "1 reach the host as they are, 1 were replaced"}},
        {"square roots of negative lobes", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({DataTexture("SpecularLobe", 2, 1, 2, {-0.25f, 0.25f, 0.25f, 0.25f})})); },
         {"value.non_finite", "value.non_finite"}, {FindingSeverity::Loss, "value.non_finite", "roughness", 1, "reach the host"}},
        {"non-finite albedo texels on both sides of the counting's blocks", Stage::Conversion,
         [](AxFReportTest& t) {
             // 40 x 30 texels, 3600 values: blocks of 1024 values end at 1023, 2047, 3071.
             std::vector<float> values(3600, 0.5f);
             // The last value of the first block, the first of the second, the last of the third,
             // and the last of all, in a final block of 3600 - 3072 = 528 values. A count that
             // skips a block edge or the short rest comes out below 4.
             values[1023] = kNaN, values[1024] = kInfinity, values[3071] = -kInfinity, values[3599] = kNaN;
             return t.Single(SvbrdfRepresentation({DataTexture("DiffuseColor", 40, 30, 3, values)}));
         },
         {"value.non_finite"}, {FindingSeverity::Loss, "value.non_finite", "albedo", 4, "2 reach the host as they are, 2 were replaced"}},
        {"albedo texels outside [0, 1] on both sides of the counting's blocks", Stage::Conversion,
         [](AxFReportTest& t) {
             std::vector<float> values(3600, 0.5f);
             // Five special values but a count of 4: -0.0 equals 0 and so lies inside the range,
             // even as the first value of the last block. The others are -0.5 at the very start,
             // 1.5 and 2.0 on either side of a block edge, and 1.0001 at the very end.
             values[0] = -0.5f, values[2047] = 1.5f, values[2048] = 2.0f, values[3072] = -0.0f, values[3599] = 1.0001f;
             return t.Single(SvbrdfRepresentation({DataTexture("DiffuseColor", 40, 30, 3, values)}));
         },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "albedo", 4, "texture 'DiffuseColor'"}},
        {"a NaN constant colour", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation({FilledTexture("DiffuseColor", 1, 1, {kNaN, 0.5f, 0.5f})})); },
         {"value.non_finite"}, {FindingSeverity::Loss, "value.non_finite", "albedo", 1, "replaced"}},
        {"a spectral volume passing only green", Stage::Conversion,
         [](AxFReportTest& t) {
             // Clear from 500 to 570 nm and opaque elsewhere: a green beyond the sRGB
             // primaries, whose attenuation colour is about (-0.19, 0.94, -0.055) before the
             // limit, so red and blue are raised to 0. Nothing scatters: the subsurface
             // colour is 0 throughout.
             return t.Single(SpectralVolume([](float nm) { return nm >= 500.0f && nm <= 570.0f ? 0.001f : 20.0f; },
                                            [](float) { return 0.0f; }));
         },
         {"value.clamped"}, {FindingSeverity::Loss, "value.clamped", "attenuationColor", 2, "spectra"}},
        {"a volume without scattering or absorption", Stage::Conversion,
         [](AxFReportTest& t) {
             // Only the first channel has neither absorption nor scattering, and the share of
             // scattering in their sum is 0 / 0 there. The other two give 0.5 / 1.0, so exactly
             // one value is counted.
             return t.Single(VolumetricRepresentation(
                 {FilledTexture("SigmaA", 1, 1, {0.0f, 0.5f, 0.5f}), FilledTexture("SigmaS", 1, 1, {0.0f, 0.5f, 0.5f})}));
         },
         {"value.non_finite"}, {FindingSeverity::Loss, "value.non_finite", "subsurfaceColor", 1}},
    };
    for (const ReportCase& c : cases) Check(c);
}

// Properties that go unused or are refused, and values the host turns down. As with textures, an
// SVBRDF or volume loses the value and still succeeds, while an unreadable CT_diffuse or a refused
// parameter fails a car paint.
TEST_F(AxFReportTest, PropertiesAndParameters) {
    // The host faults hit the first SetParameter call after the listing, so the expected subject
    // is whatever the conversion sets first: clearcoat_enabled for a paint, metallic for an
    // SVBRDF. Changing the order of those calls changes these two cases.
    const ReportCase cases[] = {
        {"an SVBRDF property", Stage::Conversion,
         [](AxFReportTest& t) {
             axfstandin::Representation rep = SvbrdfRepresentation();
             rep.properties = {FloatProperty("Gloss", 0.5f)};
             return t.Single(rep);
         },
         {"property.unused"}, {FindingSeverity::Loss, "property.unused", "Gloss", 1, "SVBRDF mapping"}},
        {"a second volume index of refraction", Stage::Conversion,
         [](AxFReportTest& t) {
             axfstandin::Representation rep = VolumetricRepresentation();
             // The reverse of the rule for textures: of two properties with one name the earlier
             // counts, here 1.3, and the finding is about the later one.
             rep.properties = {FloatProperty("IOR", 1.3f), FloatProperty("IOR", 1.6f)};
             return t.Single(rep);
         },
         {"property.duplicate"}, {FindingSeverity::Loss, "property.duplicate", "IOR", 1, "comes first"}},
        {"five lobe coefficients", Stage::Conversion,
         [](AxFReportTest& t) { return t.Paint({}, {FloatArrayProperty("CT_coeffs", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f})}); },
         {"property.refused"}, {FindingSeverity::Loss, "property.refused", "CT_coeffs", 1, "20 bytes"}, kQorOk, nullptr,
         0, kPaint},
        {"a slice table of the wrong type", Stage::Conversion,
         [](AxFReportTest& t) {
             axfstandin::Property table = IntProperty("thetaFI_sliceLUT", 0);
             // The entries are a plausible table, so it is the integer type given by IntProperty
             // that gets it refused, not its content. The paint is still converted, unlike with
             // CT_diffuse below.
             table.ints = {0, 1, 2, 3};
             return t.Paint({}, {table});
         },
         {"property.refused"}, {FindingSeverity::Loss, "property.refused", "thetaFI_sliceLUT", 1, "type 2"}, kQorOk,
         nullptr, 0, kPaint},
        {"an unreadable car-paint property fails the paint", Stage::Conversion,
         [](AxFReportTest& t) { return t.Paint({}, {IntProperty("CT_diffuse", 1)}); },
         {"property.refused"}, {FindingSeverity::Error, "property.refused", "CT_diffuse", 1, "'ct_diffuse' is set to 0"},
         kGeneralFailure, nullptr, 0, kPaint},
        {"a volume index of refraction that cannot be read", Stage::Conversion,
         [](AxFReportTest& t) {
             axfstandin::Representation rep = VolumetricRepresentation();
             // An integer where a float is expected. The value 2 is not converted, and the volume
             // falls back to an index of refraction of 1.5.
             rep.properties = {IntProperty("IOR", 2)};
             return t.Single(rep);
         },
         {"property.refused"}, {FindingSeverity::Loss, "property.refused", "IOR", 1, "'ior' is set to 1.5"}},
        {"a car-paint value the host refuses fails the paint", Stage::Conversion,
         [](AxFReportTest& t) { return t.Paint({}); },
         {"parameter.refused"}, {FindingSeverity::Error, "parameter.refused", "clearcoat_enabled", 1, "0x80004005"},
         kGeneralFailure, [] { hostfaults::FailAt(hostfaults::CallKind::SetParameter, 1); }, 0, kPaint},
        {"a value the host refuses", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation()); },
         {"parameter.refused"}, {FindingSeverity::Loss, "parameter.refused", "metallic", 1, "0x80004005"}, kQorOk,
         [] { hostfaults::FailAt(hostfaults::CallKind::SetParameter, 1); }},
    };
    for (const ReportCase& c : cases) Check(c);
}

// Every case here is an error with a failing status, yet each record is listed without findings
// first, because the faults are armed after the listing. The one with an unreadable class returns
// kUnexpectedFailure, the others kGeneralFailure.
TEST_F(AxFReportTest, RecordsThatConvertNothing) {
    // In the paint cases the host's second CreateMaterial call is the one for the performance
    // material, so failing call 2 lets the paint itself be made and hits only its companion.
    const ReportCase cases[] = {
        {"a class differing only in case", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(MakeRepresentation("energyPreservingSVBRDF", kSvbrdfProfile)); },
         {"representation.unknown_class"},
         {FindingSeverity::Error, "representation.unknown_class", "energyPreservingSVBRDF", 1, "did you mean 'EnergyPreservingSVBRDF'?"},
         kGeneralFailure},
        {"a class that cannot be read", Stage::Conversion, [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation()); },
         {"representation.unreadable"}, {FindingSeverity::Error, "representation.unreadable", ""}, kUnexpectedFailure,
         [] { axfstandin::FailCall(FailingCall::RepresentationClass); }},
        {"no decoder", Stage::Conversion, [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation()); },
         {"decoder.not_opened"}, {FindingSeverity::Error, "decoder.not_opened", kSvbrdfClass}, kGeneralFailure,
         [] { axfstandin::FailCall(FailingCall::Create); }},
        {"no spectral decoder", Stage::Conversion,
         [](AxFReportTest& t) {
             // Constant, positive spectra make an ordinary volume, so the finding can come from
             // nothing but the refused spectral decoder.
             return t.Single(SpectralVolume([](float) { return 0.5f; }, [](float) { return 1.0f; }));
         },
         {"decoder.not_opened"}, {FindingSeverity::Error, "decoder.not_opened", "", 1, "spectral decoder"},
         kGeneralFailure, [] { axfstandin::FailCall(FailingCall::CreateSpectral); }},
        {"a layered representation of one layer", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(Layered({Layer(kRoughInterface, {})})); },
         {"representation.not_layered"}, {FindingSeverity::Error, "representation.not_layered", "", 1, "with 1"},
         kGeneralFailure},
        {"an interface layer of another profile", Stage::Conversion,
         [](AxFReportTest& t) { return t.Single(OverSvbrdf("AxFSvbsdfOther", {})); },
         {"layer.unknown_profile"}, {FindingSeverity::Error, "layer.unknown_profile", "AxFSvbsdfOther"}, kGeneralFailure},
        {"no layer decoder", Stage::Conversion, [](AxFReportTest& t) { return t.Single(OverSvbrdf(kRoughInterface, {})); },
         {"layer.missing"}, {FindingSeverity::Error, "layer.missing", "layer 0"}, kGeneralFailure,
         [] { axfstandin::FailCall(FailingCall::CreateLayerDecoder); }},
        {"no material from the host", Stage::Conversion, [](AxFReportTest& t) { return t.Single(SvbrdfRepresentation()); },
         {"material.not_created"}, {FindingSeverity::Error, "material.not_created", ""}, kGeneralFailure,
         [] { hostfaults::FailAt(hostfaults::CallKind::CreateMaterial, 1); }},
        {"no performance material from the host", Stage::Conversion, [](AxFReportTest& t) { return t.Paint({}); },
         {"performance.not_created"},
         {FindingSeverity::Error, "performance.not_created", "", 1, "performance material: the host made no"},
         kGeneralFailure, [] { hostfaults::FailAt(hostfaults::CallKind::CreateMaterial, 2); }, 0, kPaint},
        {"a performance material the host refuses", Stage::Conversion, [](AxFReportTest& t) { return t.Paint({}); },
         {"performance.refused"}, {FindingSeverity::Error, "performance.refused", "", 1, "0x80004005"}, kGeneralFailure,
         [] { hostfaults::FailAt(hostfaults::CallKind::SetPerformance, 1); }, 0, kPaint},
    };
    for (const ReportCase& c : cases) Check(c);
}

// A spectrum of ones comes out of the observer table a little above 1 in green (1.0013):
// limited by less than one 8-bit step, which is no colour lost and is not told.
TEST_F(AxFReportTest, ColoursLimitedByLessThanAStepAreNotTold) {
    // Runs the provider directly, because Check requires a finding and this test is about there
    // being none.
    const std::filesystem::path path =
        Single(SpectralVolume([](float) { return 1e-6f; }, [](float) { return 1e-6f; }));
    Vis::MaterialProvider provider;
    provider.SetReporting(true);
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    // An ASSERT, since records[0] is used below.
    ASSERT_EQ(records.size(), 1u);
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
    // The excess of 0.0013 is below one 8-bit step of 1 / 255, about 0.0039, so the report stays
    // empty.
    EXPECT_EQ(Codes(provider.GetReport()), std::vector<std::string>{});
    // Index 1 is green. Being exactly 1 shows that the limit did act, so the empty report above is
    // a matter of the threshold and not of a value that was in range anyway.
    EXPECT_EQ(FloatsParam(*data.material, "attenuationColor")[1], 1.0f) << "green was limited";
}

// --- what only a direct call reaches -------------------------------------------------------

// Reporting as the provider does around a conversion of record 0, "Direct".
struct DirectReport {
    // Declared first on purpose: scope keeps its address, so it must be built before the scope and
    // destroyed after it. Reporting is on for as long as the object lives, which means quiet runs
    // have to come before it is declared.
    ConversionReport report;
    matcore::ReportScope scope{&report, nullptr};
    matcore::RecordScope record{0, "Direct"};
};

// Like Codes, keeps order and repetitions, so the two lists can be read side by side.
std::vector<std::string> Subjects(const ConversionReport& report) {
    std::vector<std::string> subjects;
    for (const ConversionFinding& f : report.findings) subjects.push_back(f.subject);
    return subjects;
}

// A model without the parameters set: every one is named once per value it loses, with the
// status and values as without the report.
TEST_F(AxFReportTest, ParametersTheHostModelLacks) {
    // The volume itself is fine; what does not fit is the target below, a car-paint material that
    // lacks the volume's parameters.
    OpenRepresentation open =
        OpenSingle(VolumetricRepresentation({FilledTexture("SigmaA", 1, 1, {0.5f, 0.5f, 0.5f})}), kVolumetricProfile);
    ASSERT_TRUE(open);
    const MaterialPtr quietPaint = NewCarPaintMaterial();
    // Runs before DirectReport exists and so without a report; its status and values are the
    // reference for the second run.
    const QorStatus quiet = ConvertVolumetric(open.pair, quietPaint.get());
    const MaterialPtr paint = NewCarPaintMaterial();
    DirectReport direct;
    EXPECT_EQ(ConvertVolumetric(open.pair, paint.get()), quiet);
    EXPECT_EQ(Snapshot(paint.get()), Snapshot(quietPaint.get()));
    // Six copies of one code, one for each subject listed below, in the order the conversion sets
    // them.
    EXPECT_EQ(Codes(direct.report), std::vector<std::string>(6, "parameter.unknown"));
    EXPECT_EQ(Subjects(direct.report), (std::vector<std::string>{"sheenColor", "thinWalled", "attenuationDistance",
                                                                 "transparency", "subsurfaceColor", "attenuationColor"}));
    for (const ConversionFinding& f : direct.report.findings) {
        EXPECT_EQ(f.severity, FindingSeverity::Loss);
        EXPECT_EQ(f.recordIndex, 0);
        EXPECT_EQ(f.material, "Direct");
        EXPECT_EQ(f.count, 1);
    }

    // A texture sent to a parameter the model lacks is named under the parameter.
    OpenRepresentation texture = OpenTexture(FilledTexture("T", 2, 2, {0.5f}));
    ASSERT_TRUE(texture);
    const MaterialPtr material = NewTalvernMaterial();
    // Empties the report in place. The scope still points at this same object, so the next call
    // reports into it without the six earlier findings.
    direct.report = {};
    EXPECT_EQ(TransferTexture(texture.Decoder(), "noSuchParameter", 0, material.get()), kInvalidArgument);
    // An ASSERT, since findings[0] is read right after it.
    ASSERT_EQ(Codes(direct.report), std::vector<std::string>{"parameter.unknown"});
    EXPECT_EQ(direct.report.findings[0].subject, "noSuchParameter");
    // The subject is the parameter, so the message is the only place that says which texture was
    // lost.
    EXPECT_NE(direct.report.findings[0].message.find("texture 'T'"), std::string::npos);
}

// Records the provider would not hand over: an index the file no longer has, and a car
// paint without a representation for its performance material.
TEST_F(AxFReportTest, DispatchOfRecordsTheListingWouldNotOffer) {
    // The only material is a car paint with no second representation, which leaves nothing to
    // build a performance material from.
    axfstandin::File paintOnly;
    paintOnly.materials.push_back(MakeMaterial(kPaint, {CarPaintRepresentation()}));
    const std::unique_ptr<AxFFile> file = WriteAndOpen(paintOnly);
    struct Case {
        const char* label;
        // The file holds one material, so 0 is its only valid index and 3 points past the end.
        std::int32_t index;
        QorStatus status;
        const char* code;
    };
    const Case cases[] = {
        {"an index the file no longer has", 3, kUnexpectedFailure, "representation.none"},
        {"a car paint without a fallback", 0, kGeneralFailure, "performance.missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made by hand, because the listing would offer neither record. It has no preview, and its
        // name stays Paint in both cases.
        const auto record = std::make_shared<const Vis::MaterialFileInfo>(QorUnicodeString(kPaint), IVisTexturePtr::kNullPtr,
                                                                          c.index, QorUnicodeString(), Vis::kFileTypeAxF);
        // Each run gets its own freshly adopted car-paint material, so the snapshots compared
        // below show what that run alone has set.
        Vis::ExtMaterialApplicationData quietData;
        AdoptCarPaintMaterial(quietData);
        const QorStatus quiet = SetAxFMaterialParameters(*file, record, quietData).status;
        Vis::ExtMaterialApplicationData data;
        AdoptCarPaintMaterial(data);
        // Declared inside the loop and after the quiet run, so the reporting ends with this pass
        // and the next quiet run is not reported.
        DirectReport direct;
        const AxFConversion converted = SetAxFMaterialParameters(*file, record, data);
        EXPECT_EQ(converted.status, quiet);
        EXPECT_EQ(converted.status, c.status);
        // In both cases there is no performance material to hand back, and the result must say so
        // with a null pointer.
        EXPECT_EQ(converted.performance, nullptr);
        EXPECT_EQ(Snapshot(data.material), Snapshot(quietData.material));
        ASSERT_EQ(Codes(direct.report), std::vector<std::string>{c.code});
        EXPECT_EQ(direct.report.findings[0].severity, FindingSeverity::Error);
        // The name comes from the surrounding RecordScope and not from the record, which is called
        // Paint.
        EXPECT_EQ(direct.report.findings[0].material, "Direct");
    }
}

}  // namespace
}  // namespace axffixture
