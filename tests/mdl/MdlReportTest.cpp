// The MDL import's report: what a listing and a creation say besides their status (rows the
// baking never reached, refused canvases, the distiller's refusals, file names the SDK does
// not take, values that are not numbers, the SDK's own lines), with the statuses, the host
// material and standard error exactly as without the report.
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "HostMaterials.h"
#include "MaterialFileInfo.h"
#include "MaterialSnapshot.h"
#include "MdlTestSupport.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "matcore/HostModels.h"
#include "matcore/Reporting.h"
#include "matimport/MaterialProvider.h"
#include "mdlimport/MdlCatalogue.h"
#include "mdlimport/MdlImport.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using Vis::ConversionFinding;
using Vis::FindingSeverity;
using FS = Vis::FindingSeverity;

// One finding as a case expects it: the message holds `says`, and the subject is `subject`
// (each when given).
struct Expected {
    const char* code;
    FindingSeverity severity;
    const char* subject;
    const char* says;
    std::int64_t count = 1;
};

std::string Describe(const std::vector<ConversionFinding>& findings) {
    std::string text;
    for (const ConversionFinding& f : findings) {
        text += std::string("\n  ") + Vis::FindingSeverityName(f.severity) + " " + f.code + " [" +
                std::to_string(f.recordIndex) + "] " + f.material + " '" + f.subject + "': " + f.message +
                " (" + std::to_string(f.count) + ")";
    }
    return text;
}

// Every finding in order, about `recordIndex` and `material`.
void ExpectFindings(const std::vector<ConversionFinding>& findings, const std::vector<Expected>& expected,
                    std::int32_t recordIndex, const std::string& material) {
    ASSERT_EQ(findings.size(), expected.size()) << Describe(findings);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "finding " << i << Describe(findings));
        const ConversionFinding& f = findings[i];
        EXPECT_EQ(f.code, expected[i].code);
        EXPECT_EQ(f.severity, expected[i].severity);
        if (expected[i].subject != nullptr) {
            EXPECT_EQ(f.subject, expected[i].subject);
        }
        EXPECT_EQ(f.recordIndex, recordIndex);
        EXPECT_EQ(f.material, material);
        EXPECT_EQ(f.count, expected[i].count);
        EXPECT_EQ(f.message.find('\n'), std::string::npos) << "one line";
        if (expected[i].says != nullptr) {
            EXPECT_NE(f.message.find(expected[i].says), std::string::npos);
        }
    }
}

class Listener : public Vis::ConversionListener {
public:
    void OnFinding(const ConversionFinding& finding) override { heard.push_back(finding.code); }
    void OnProgress(const Vis::ConversionProgress& progress) override { steps.push_back(progress); }
    std::vector<std::string> heard;
    std::vector<Vis::ConversionProgress> steps;
};

std::vector<std::string> Codes(const Vis::ConversionReport& report) {
    std::vector<std::string> codes;
    for (const ConversionFinding& f : report.findings) codes.push_back(f.code);
    return codes;
}

using testsupport::ParameterSnapshot;
using testsupport::Snapshot;

// A diffuse material of the tint given, as MDL source.
std::string Diffuse(const std::string& tint) {
    return "mdl 1.4;\nimport ::df::*;\nimport ::base::*;\nimport ::tex::*;\nimport ::state::*;\nimport ::math::*;\n"
           "export material m() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(\n"
           "  tint: " + tint + ")));\n";
}

// A glossy material of the roughness given.
std::string Glossy(const std::string& roughness) {
    return "mdl 1.4;\nimport ::df::*;\nimport ::math::*;\nimport ::state::*;\n"
           "export material m() = material(surface: material_surface(scattering:\n"
           "  df::microfacet_ggx_vcavities_bsdf(roughness_u: " + roughness + ", tint: color(0.5))));\n";
}

// A finding "bake.not_reached" for each of `rows` (host parameters), baking having stopped
// at `stoppedAt`.
std::vector<Expected> NotReached(const char* stoppedAt, const std::vector<const char*>& rows) {
    std::vector<Expected> findings;
    for (const char* row : rows) findings.push_back({"bake.not_reached", FS::Loss, row, stoppedAt});
    return findings;
}

// A transmission mix: specular transmission of blue by the weight given, diffuse of the
// tint given.
std::string TransmissionMix(const std::string& weight, const std::string& tint) {
    return "mdl 1.4;\nimport ::df::*;\nimport ::state::*;\n"
           "export material m() = material(surface: material_surface(scattering: df::normalized_mix(\n"
           "  components: df::bsdf_component[](\n"
           "    df::bsdf_component(weight: " + weight + ", component: df::specular_bsdf(tint: color(0, 0, 1), mode: "
           "df::scatter_transmit)),\n"
           "    df::bsdf_component(weight: 1.0 - " + weight + ", component: df::diffuse_reflection_bsdf(tint: " + tint +
           "))))));\n";
}

// The rows of a diffuse material after its base colour, and of a glossy one after its roughness.
const std::vector<const char*> kRowsAfterAlbedo = {"normal", "cutoutOpacity", "subsurfaceColor", "thinWalled", "ior"};
const std::vector<const char*> kRowsAfterRoughness = {"subsurfaceColor", "thinWalled", "ior"};

std::vector<Expected> Then(std::vector<Expected> first, const std::vector<Expected>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Arms a fault after the listing, before the creation.
using Arm = std::function<void(const testsupport::MdlStandinHooks&)>;

// Call number k of the creation's calls of a stand-in SDK operation fails.
Arm SdkFails(const char* operation, std::uint64_t k = 1) {
    return [operation, k](const testsupport::MdlStandinHooks& hooks) {
        EXPECT_TRUE(hooks.FailAt(operation, k)) << operation;
    };
}

// Call number k of the creation's host calls of a kind fails.
Arm HostFails(hostfaults::CallKind kind, std::int64_t k) {
    return [kind, k](const testsupport::MdlStandinHooks&) { hostfaults::FailAt(kind, k); };
}

// One creation: a module of one material m, listed, then converted with a fault armed or a
// search path that the SDK rejects, when the case says so.
struct CreationCase {
    const char* stem;
    std::string source;
    std::int32_t bakeResolution;
    QorStatus status;
    std::vector<Expected> findings;
    Arm arm = nullptr;
    bool missingSearchPath = false;
};

// What one run of a case gave the host.
struct Outcome {
    QorStatus status = kGeneralFailure;
    std::vector<ParameterSnapshot> performance;
    std::string err;
    Vis::ConversionReport listing;
    Vis::ConversionReport creation;
    std::vector<std::string> heard;
    std::string record;
};

class MdlReport : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mdltest::RequireSdk(), nullptr); }
    void TearDown() override {
        hooks.Clear();
        hostfaults::Reset();
    }

    bool HasDistiller() const {
        return GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(GetMdlSdk())).is_valid_interface();
    }

    Outcome Create(const CreationCase& c, const fs::path& file, bool reporting) {
        Outcome outcome;
        Listener listener;
        Vis::MaterialProviderParameters parameters;
        parameters.bakeResolution = c.bakeResolution;
        Vis::MaterialProvider provider(parameters);
        if (reporting) provider.SetReporting(true, &listener);
        mdltest::StderrCapture capture;
        const Vis::MaterialFileInfoList records = provider.SetFile(file.c_str());
        outcome.listing = provider.GetReport();
        if (records.size() != 1u) {
            ADD_FAILURE() << "the module lists " << records.size() << " records";
            return outcome;
        }
        outcome.record = records[0]->GetName().CastToCharPtr();
        if (c.missingSearchPath) {
            parameters.mdlSearchPaths = {(dir.Path() / "missing").c_str()};
            provider.SetParameters(parameters);
        }
        if (c.arm) c.arm(hooks);
        Vis::ExtMaterialApplicationData data;
        outcome.status = provider.CreateMaterialFromFile(records[0], data);
        hooks.Clear();
        hostfaults::Reset();
        outcome.err = capture.Finish();
        outcome.creation = provider.GetReport();
        outcome.heard = listener.heard;
        if (data.material != nullptr) {
            outcome.performance = Snapshot(hoststandin::RecordOf(data.material).GetPerformanceMaterial());
        }
        return outcome;
    }

    void Check(const CreationCase& c) {
        SCOPED_TRACE(c.stem);
        const fs::path file = dir.Write(std::string(c.stem) + ".mdl", c.source);
        const Outcome quiet = Create(c, file, false);
        const Outcome told = Create(c, file, true);
        EXPECT_EQ(quiet.status, c.status);
        EXPECT_EQ(told.status, quiet.status) << "the report changes no status";
        EXPECT_TRUE(told.performance == quiet.performance) << "nor anything the host gets";
        EXPECT_EQ(told.err, quiet.err) << "nor what the logger prints";
        EXPECT_TRUE(quiet.listing.findings.empty() && quiet.creation.findings.empty()) << "off unless asked";
        EXPECT_TRUE(told.listing.findings.empty()) << Describe(told.listing.findings);
        ExpectFindings(told.creation.findings, c.findings, 0, told.record);
        EXPECT_EQ(told.heard, Codes(told.creation)) << "the listener hears each finding as it comes";
    }

    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    mdltest::TempDir dir;
};

TEST_F(MdlReport, BakingThatStopsNamesTheRowItStoppedAtAndEveryRowAfterIt) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const char* unevaluated =
        "mdl 1.4;\nimport ::df::*;\nimport ::math::*;\n"
        "export material m() = material(surface: material_surface(scattering:\n"
        "  df::microfacet_ggx_vcavities_bsdf(roughness_u: math::average(math::blackbody(4000.0)), tint: color(0.5))));\n";
    const CreationCase cases[] = {
        // A function the SDK stand-in does not evaluate.
        {"stops_at_unevaluated",
         Diffuse("math::blackbody(4000.0 + state::texture_coordinate(0).x)"), 4, kQorOk,
         Then({{"sdk.message", FS::Error, "DIST", "blackbody"},
               {"bake.stopped", FS::Loss, "albedo", "blackbody"}},
              NotReached("\"albedo\"", kRowsAfterAlbedo))},
        {"stops_at_unevaluated_roughness", unevaluated, 4, kQorOk,
         Then({{"sdk.message", FS::Error, "DIST", "blackbody"},
               {"bake.stopped", FS::Loss, "roughness", "blackbody"}},
              NotReached("\"roughness\"", kRowsAfterRoughness))},
        // Without a baker for the very first row nothing is baked at all.
        {"stops_at_first_row", Diffuse("color(0.5)"), 4, kQorOk,
         Then({{"bake.stopped", FS::Loss, "attenuationColor", "gives no baker"}},
              NotReached("\"attenuationColor\"", {"attenuationDistance", "albedo", "normal", "cutoutOpacity", "subsurfaceColor",
                                                       "thinWalled", "ior"})),
         SdkFails("create_baker")},
    };
    for (const CreationCase& c : cases) Check(c);
}

TEST_F(MdlReport, RowsLostOnTheWayAreEachNamedWithTheReason) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const std::string textured = Diffuse("color(state::texture_coordinate(0).x, 0.5, 0.5)");
    const CreationCase cases[] = {
        {"canvas_refused", textured, 100000, kQorOk,
         {{"bake.canvas_refused", FS::Loss, "albedo", "100000x100000"}}},
        {"constant_not_created", Diffuse("color(0.5)"), 4, kQorOk,
         {{"bake.row_skipped", FS::Loss, "attenuationColor", "\"Color\""}}, SdkFails("create")},
        {"constant_bake_fails", Diffuse("color(0.5)"), 4, kQorOk,
         {{"sdk.message", FS::Error, "DIST", "injected fault"},
          {"bake.failed", FS::Loss, "attenuationColor", "injected fault"}},
         SdkFails("bake_constant")},
        {"texture_bake_fails", textured, 4, kQorOk,
         {{"sdk.message", FS::Error, "DIST", "injected fault"}, {"bake.failed", FS::Loss, "albedo", "injected fault"}},
         SdkFails("bake_texture")},
        {"no_image_component", textured, 4, kQorOk,
         {{"bake.row_skipped", FS::Loss, "albedo", "image component"}},
         // The database, the compiler, the factory and the distiller come first.
         SdkFails("get_api_component", 5)},
        // Read through the SDK's pixels: the conversion of the roughness (its first), its
        // writing (the second), the blend of a textured base colour (the first of all).
        {"remap_without_pixels", Glossy("state::texture_coordinate(0).x"), 4, kQorOk,
         {{"bake.unconverted", FS::Loss, "roughness", "unconverted"}}, SdkFails("get_tile", 1)},
        {"texture_without_pixels", Glossy("state::texture_coordinate(0).x"), 4, kQorOk,
         {{"bake.row_skipped", FS::Loss, "roughness", "no pixels"}}, SdkFails("get_tile", 2)},
        {"blend_without_pixels", TransmissionMix("0.25", "color(state::texture_coordinate(0).x, 0.5, 0.5)"), 4,
         kQorOk, {{"bake.blend_skipped", FS::Loss, "albedo", "no pixels"}}, SdkFails("get_tile", 1)},
        // The base colour reaches the host unblended, its transparency refused (the diffuse
        // lobe's share is a constant 1, so its tint stays a constant).
        {"blend_without_transparency",
         "mdl 1.4;\nimport ::df::*;\nimport ::state::*;\n"
         "export material m() = material(surface: material_surface(scattering: df::normalized_mix(\n"
         "  components: df::bsdf_component[](\n"
         "    df::bsdf_component(weight: state::texture_coordinate(0).x, component: df::specular_bsdf(\n"
         "      tint: color(0, 0, 1), mode: df::scatter_transmit)),\n"
         "    df::bsdf_component(weight: 1.0, component: df::diffuse_reflection_bsdf(tint: color(0.5)))))));\n",
         100000,
         kQorOk,
         {{"bake.canvas_refused", FS::Loss, "transparency", "100000x100000"},
          {"bake.blend_skipped", FS::Loss, "albedo", "not baked"}}},
        // A base colour that is not baked is not blended either, which needs no word of its own.
        {"blend_without_base", TransmissionMix("0.25", "color(state::texture_coordinate(0).x, 0.5, 0.5)"), 100000,
         kQorOk, {{"bake.canvas_refused", FS::Loss, "albedo", "100000x100000"}}},
        // The walk through the layers: the scattering itself, and the definition of its call.
        {"no_scattering", Glossy("0.3"), 4, kQorOk,
         {{"distill.unread", FS::Loss, "", "surface.scattering"}}, SdkFails("lookup_sub_expression", 1)},
        {"no_layer_definition", Glossy("0.3"), 4, kQorOk,
         {{"distill.unread", FS::Loss, "", "weighted_layer"}}, SdkFails("access", 2)},
        // The host's first setter clears the sheen; the second is the first row's.
        {"host_refuses_a_value", Diffuse("color(0.5)"), 4, kQorOk,
         {{"parameter.refused", FS::Loss, "attenuationColor", "value (status 0x"}},
         HostFails(hostfaults::CallKind::SetParameter, 2)},
        {"host_refuses_a_texture", textured, 4, kQorOk,
         {{"parameter.refused", FS::Loss, "albedo", "texture (status 0x"}},
         HostFails(hostfaults::CallKind::CreateTexture, 1)},
    };
    for (const CreationCase& c : cases) Check(c);
}

TEST_F(MdlReport, AFailedCreationSaysWhichStepFailedAndWhy) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const std::string grey = Diffuse("color(0.5)");
    const char* factor =
        "mdl 1.4;\nimport ::df::*;\n"
        "export material m() = material(surface: material_surface(scattering:\n"
        "  df::fresnel_factor(ior: color(1.5), extinction_coefficient: color(0.1))));\n";
    const CreationCase cases[] = {
        {"refused_by_distiller", factor, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "DIST", "fresnel_factor"}, {"distill.refused", FS::Error, "", "fresnel_factor"}}},
        {"distiller_fault", grey, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "DIST", "injected fault"}, {"distill.refused", FS::Error, "", "injected fault"}},
         SdkFails("distill_material")},
        {"module_fault", grey, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "MDLC", "injected fault"},
          {"mdl.module_not_loaded", FS::Error, "", "injected fault"}},
         SdkFails("load_module")},
        {"definition_not_found", grey, 4, kGeneralFailure,
         {{"mdl.material_not_found", FS::Error, "", "mdl::definition_not_found::m"}}, SdkFails("access")},
        {"instance_fault", grey, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "MDLC", "injected fault"},
          {"mdl.instance_refused", FS::Error, "", "injected fault"}},
         SdkFails("create_material_instance")},
        {"parameter_without_default",
         "mdl 1.4;\nimport ::df::*;\nexport material m(color tint) = material(surface: material_surface(\n"
         "  scattering: df::diffuse_reflection_bsdf(tint: tint)));\n",
         4, kGeneralFailure, {{"mdl.instance_refused", FS::Error, "", "has no default"}}},
        {"compile_fault", grey, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "MDLC", "injected fault"}, {"mdl.compile_failed", FS::Error, "", "injected fault"}},
         SdkFails("create_compiled_material")},
        {"transaction_fault", grey, 4, kGeneralFailure,
         {{"mdl.session_failed", FS::Error, "", "transaction"}}, SdkFails("create_transaction")},
        {"search_path_rejected", grey, 4, kGeneralFailure,
         {{"sdk.message", FS::Error, "MDLC", "missing"}, {"mdl.search_path_rejected", FS::Error, nullptr, "missing"}},
         nullptr, true},
    };
    for (const CreationCase& c : cases) Check(c);
}

TEST_F(MdlReport, ValuesThatAreNotNumbersAreCountedPerParameter) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const CreationCase cases[] = {
        // Every sample is NaN: 4 x 4 pixels of three floats, hidden by the colour encoding,
        // which makes a NaN 1.
        {"nan_texture", Diffuse("color(math::sqrt(-1.0 - state::texture_coordinate(0).x))"), 4, kQorOk,
         {{"value.non_finite", FS::Loss, "albedo", "48 of the 48", 48}}},
        {"nan_constant", Diffuse("color(math::sqrt(-1.0))"), 4, kQorOk,
         {{"value.non_finite", FS::Loss, "albedo", "clamped to 0 or 1", 3}}},
        // Finite as baked; the square root the host's roughness takes makes it NaN.
        {"negative_roughness", Glossy("-0.25"), 4, kQorOk,
         {{"value.non_finite", FS::Loss, "roughness", "receives as they are", 1}}},
    };
    for (const CreationCase& c : cases) Check(c);
}

// The SDK's lines, as the logger prints them, are findings of the material being processed.
TEST_F(MdlReport, TheSdksLinesAreFindingsOfTheMaterialBeingProcessed) {
    struct SeverityCase {
        mi::base::Message_severity level;
        const char* prefix;                        // of the printed line
        std::optional<FindingSeverity> severity;  // none: neither printed nor reported
    };
    const SeverityCase cases[] = {
        {mi::base::MESSAGE_SEVERITY_FATAL, "fatal: ", FS::Error},
        {mi::base::MESSAGE_SEVERITY_ERROR, "error: ", FS::Error},
        {mi::base::MESSAGE_SEVERITY_WARNING, "warn:  ", FS::Loss},
        {mi::base::MESSAGE_SEVERITY_INFO, "info:  ", FS::Note},
        {mi::base::MESSAGE_SEVERITY_VERBOSE, nullptr, std::nullopt},
        {mi::base::MESSAGE_SEVERITY_DEBUG, nullptr, std::nullopt},
    };
    mi::base::Handle<MdlLogger> logger(new MdlLogger);
    for (const SeverityCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        Vis::ConversionReport report;
        mdltest::StderrCapture capture;
        {
            matcore::ReportScope scope(&report, nullptr);
            matcore::RecordScope record(3, "mdl::paint::red");
            logger->message(c.level, "DIST", "x");
        }
        logger->message(c.level, "DIST", "outside any report");
        const std::string printed = capture.Finish();
        if (!c.severity) {
            EXPECT_EQ(printed, "");
            EXPECT_TRUE(report.findings.empty());
            continue;
        }
        EXPECT_EQ(printed, std::string(c.prefix) + "x\n" + c.prefix + "outside any report\n") << "printed as before";
        ExpectFindings(report.findings, {{"sdk.message", *c.severity, "DIST", "x"}}, 3, "mdl::paint::red");
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(report.findings[0].message, "x") << "the SDK's text as it stands";
    }

    // Through a creation: a texture the SDK cannot read is a warning of that material (it
    // bakes 0 where the texture was), printed all the same.
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    Check({"missing_texture", Diffuse("base::file_texture(texture: texture_2d(\"missing.png\", tex::gamma_srgb)).tint"),
           4, kQorOk, {{"sdk.message", FS::Loss, "IMAGE", "missing.png"}}});
}

// An image whose data ends early is a warning of the material that reads it, with the
// reason; the SDK bakes 0 where it was, as for an image it cannot find.
TEST_F(MdlReport, AnImageWhoseDataEndsEarlyIsAWarningWithItsReason) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    std::vector<unsigned char> grey(32 * 32 * 3, 128);
    const fs::path whole = dir / "whole.jpg";
    ASSERT_NE(stbi_write_jpg(whole.c_str(), 32, 32, 3, grey.data(), 90), 0);
    const std::string jpeg = mdltest::ReadFile(whole);
    // Its last bytes of coded data and its end marker cut off.
    dir.Write("cut.jpg", jpeg.substr(0, jpeg.size() - 4));
    // The frame of the same file declares 16384 x 16384 pixels: its data holds 32 x 32.
    std::string huge = jpeg;
    const std::size_t frame = huge.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    huge.replace(frame + 5, 4, std::string("\x40\x00\x40\x00", 4));
    dir.Write("huge.jpg", huge);
    const auto textured = [](const char* image) {
        return Diffuse(std::string("base::file_texture(texture: texture_2d(\"") + image + "\", tex::gamma_srgb)).tint");
    };
    const CreationCase cases[] = {
        {"cut_texture", textured("cut.jpg"), 4, kQorOk,
         {{"sdk.message", FS::Loss, "IMAGE", "premature end of JPEG data: the file ends inside the coded data"}}},
        {"huge_texture", textured("huge.jpg"), 4, kQorOk,
         {{"sdk.message", FS::Loss, "IMAGE", "cannot hold the 16384 x 16384 pixels declared"}}},
    };
    for (const CreationCase& c : cases) Check(c);
}

// A model without the parameters of the rows: each row with a result is a loss of its own;
// the sheen the module clears is a note.
TEST_F(MdlReport, AModelWithoutTheRowsParametersLosesEachOfThem) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    const fs::path file = dir.Write("unknown_parameters.mdl", Diffuse("color(0.5)"));
    Vis::MaterialProvider lister;
    ASSERT_EQ(lister.SetFile(file.c_str()).size(), 1u);
    const Vis::MaterialFileInfoPtr record = std::make_shared<const Vis::MaterialFileInfo>(
        "mdl::unknown_parameters::m", IVisTexturePtr::kNullPtr, 0, file.c_str(), Vis::kFileTypeMdl);
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = 4;
    // The model that carries an MDL material has none of them.
    testsupport::MaterialPtr carrier = testsupport::NewMaterial({matcore::kMdlModelType, 4230});
    testsupport::MaterialPtr quiet = testsupport::NewMaterial({matcore::kMdlModelType, 4230});
    ASSERT_EQ(CreateMdlMaterial(record, parameters, quiet.get()), kQorOk);
    Vis::ConversionReport report;
    {
        matcore::ReportScope scope(&report, nullptr);
        matcore::RecordScope named(0, "mdl::unknown_parameters::m");
        ASSERT_EQ(CreateMdlMaterial(record, parameters, carrier.get()), kQorOk);
    }
    EXPECT_TRUE(Snapshot(carrier.get()) == Snapshot(quiet.get()));
    ExpectFindings(report.findings,
                   {{"parameter.unknown", FS::Note, "sheenColor", "sheenColor"},
                    {"parameter.unknown", FS::Loss, "attenuationColor", "\"attenuationColor\""},
                    {"parameter.unknown", FS::Loss, "attenuationDistance", "\"attenuationDistance\""},
                    {"parameter.unknown", FS::Loss, "albedo", "\"albedo\""},
                    {"parameter.unknown", FS::Loss, "normal", "\"normal\""},
                    {"parameter.unknown", FS::Loss, "cutoutOpacity", "\"cutoutOpacity\""},
                    {"parameter.unknown", FS::Loss, "subsurfaceColor", "\"subsurfaceColor\""},
                    {"parameter.unknown", FS::Loss, "thinWalled", "\"thinWalled\""},
                    {"parameter.unknown", FS::Loss, "ior", "\"ior\""}},
                   0, "mdl::unknown_parameters::m");
}

TEST_F(MdlReport, AListingThatFindsNothingSaysWhy) {
    struct ListingCase {
        const char* file;    // in the test's folder
        const char* source;  // the file is written when there is one
        std::vector<Expected> findings;
    };
    const char* one = "mdl 1.4;\nexport material m() = material();\n";
    const ListingCase cases[] = {
        // Stems the SDK does not take as module names (a ':' is no part of a Unicode module
        // name); the listing stays empty.
        {"show:room.mdl", one,
         {{"sdk.message", FS::Error, "MDLC", "show:room"},
          {"file.mdl_module_name", FS::Error, "", "rename the file to \"show_room.mdl\""}}},
        {"2show:room.mdl", one,
         {{"sdk.message", FS::Error, "MDLC", "2show:room"},
          {"file.mdl_module_name", FS::Error, "", "rename the file to \"m_2show_room.mdl\""}}},
        // A standard module's name: the SDK would load its own module instead of the file.
        {"base.mdl", one, {{"file.mdl_module_name", FS::Error, "", "rename the file to \"m_base.mdl\""}}},
        {"tex.mdl", one, {{"file.mdl_module_name", FS::Error, "", "name of a standard MDL module"}}},
        {"absent.mdl", nullptr,
         {{"sdk.message", FS::Error, "MDLC", "not found"},
          {"file.missing", FS::Error, "", "it does not exist"}}},
        // The SDK refuses the folder before it looks for the file.
        {"no_such_folder/absent.mdl", nullptr,
         {{"sdk.message", FS::Error, "MDLC", "no_such_folder"},
          {"mdl.search_path_rejected", FS::Error, nullptr, "no_such_folder"},
          {"file.missing", FS::Error, "", "it does not exist"}}},
        // Told from the file system, as for AxF files: an empty file, and a folder.
        {"empty.mdl", "",
         {{"sdk.message", FS::Error, "MDLC", ""}, {"file.empty", FS::Error, "", "it is empty"}}},
        {"broken.mdl", "mdl 1.4;\nexport material m( = material();\n",
         {{"sdk.message", FS::Error, "MDLC", "broken.mdl:2:"},
          {"mdl.module_not_loaded", FS::Error, "", "broken.mdl:2:"}}},
        {"no_materials.mdl", "mdl 1.4;\n", {{"mdl.no_materials", FS::Note, "", "no material"}}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = dir / c.file;
        if (c.source != nullptr) dir.Write(c.file, c.source);
        Vis::MaterialProvider quiet;
        Vis::MaterialProvider told;
        Listener listener;
        told.SetReporting(true, &listener);
        mdltest::StderrCapture quietCapture;
        EXPECT_TRUE(quiet.SetFile(file.c_str()).empty());
        const std::string quietErr = quietCapture.Finish();
        mdltest::StderrCapture toldCapture;
        EXPECT_TRUE(told.SetFile(file.c_str()).empty()) << "the listing is what the module's rules give";
        EXPECT_EQ(toldCapture.Finish(), quietErr) << "the logger prints what it printed";
        EXPECT_TRUE(quiet.GetReport().findings.empty());
        ExpectFindings(told.GetReport().findings, c.findings, -1, "");
        EXPECT_EQ(listener.heard, Codes(told.GetReport()));
    }
}

// A module newer than the SDK release reads still lists, and the SDK's warning about it is a
// finding of the listing, printed as well.
TEST_F(MdlReport, AModuleNewerThanTheSdkReadsIsListedWithTheSdksWarning) {
    const fs::path file = dir.Write("newer.mdl", "mdl 1.8;\nexport material m() = material();\n");
    Vis::MaterialProvider told;
    Listener listener;
    told.SetReporting(true, &listener);
    mdltest::StderrCapture capture;
    const Vis::MaterialFileInfoList records = told.SetFile(file.c_str());
    const std::string printed = capture.Finish();
    ASSERT_EQ(records.size(), 1u);
    const std::string warning = file.string() + ":1:5: MDL 1.8 is newer than MDL 1.6, the newest this SDK release reads";
    ExpectFindings(told.GetReport().findings, {{"sdk.message", FS::Loss, "MDLC", warning.c_str()}}, -1, "");
    EXPECT_NE(printed.find("warn:  " + warning), std::string::npos) << printed;
}

TEST(MdlModuleNames, AStemTheSdkRefusesGetsOneItTakes) {
    const std::pair<const char*, const char*> cases[] = {
        {"show-room", "show_room"},  {"2showroom", "m_2showroom"}, {"show room 2", "show_room_2"},
        {"_hidden", "m_hidden"},     {"a--b..c", "a_b_c"},         {"material", "m_material"},
        {"", "material_module"},     {"-", "material_module"},     {"caf\xc3\xa9", "caf_"},
    };
    for (const auto& [stem, suggestion] : cases) EXPECT_EQ(SuggestedMdlModuleStem(stem), suggestion) << stem;
}

TEST_F(MdlReport, ProgressNamesEachRowBeforeItIsBakedWithItsCanvas) {
    if (!HasDistiller()) GTEST_SKIP() << "the SDK library has no distiller yet";
    struct Step {
        const char* row;
        std::int32_t done;
        std::int32_t side;  // of the canvas; 0 for a constant
    };
    struct ProgressCase {
        const char* stem;
        std::string source;
        std::int32_t total;
        std::vector<Step> steps;
    };
    const std::string fullStructure =
        mdltest::ReadFile(testpaths::SourceDir() / "tests/data/mdl/fixtures/full_structure.mdl");
    const ProgressCase cases[] = {
        // Every row from its own layer, each a constant, in the table's order.
        {"full_structure", fullStructure, 18,
         {{"anisotropy", 0, 0},          {"anisotropyRotation", 1, 0}, {"attenuationColor", 2, 0},
          {"attenuationDistance", 3, 0}, {"albedo", 4, 0},             {"clearcoatNormal", 5, 0},
          {"clearcoatRoughness", 6, 0},  {"clearcoat", 7, 0},          {"metallic", 8, 0},
          {"normal", 9, 0},              {"cutoutOpacity", 10, 0},     {"roughness", 11, 0},
          {"specular", 12, 0},           {"subsurfaceColor", 13, 0},   {"thinWalled", 14, 0},
          {"transmissionColor", 15, 0},  {"transparency", 16, 0},      {"ior", 17, 0}}},
        {"textured", Diffuse("color(state::texture_coordinate(0).x, 0.5, 0.5)"), 8,
         {{"attenuationColor", 0, 0}, {"attenuationDistance", 1, 0}, {"albedo", 2, 8}, {"normal", 3, 0},
          {"cutoutOpacity", 4, 0}, {"subsurfaceColor", 5, 0}, {"thinWalled", 6, 0}, {"ior", 7, 0}}},
        // A row that cannot be baked has no step, nor have the rows after it.
        {"stopping", Diffuse("math::blackbody(4000.0 + state::texture_coordinate(0).x)"), 8,
         {{"attenuationColor", 0, 0}, {"attenuationDistance", 1, 0}}},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.stem);
        const fs::path file = dir.Write(std::string(c.stem) + ".mdl", c.source);
        Vis::MaterialProviderParameters parameters;
        parameters.bakeResolution = 8;
        Vis::MaterialProvider provider(parameters);
        Listener listener;
        provider.SetReporting(true, &listener);
        mdltest::StderrCapture capture;
        const Vis::MaterialFileInfoList records = provider.SetFile(file.c_str());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(listener.steps.empty()) << "a listing bakes nothing";
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
        capture.Finish();
        ASSERT_EQ(listener.steps.size(), c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(c.steps[i].row);
            const Vis::ConversionProgress& step = listener.steps[i];
            EXPECT_EQ(step.stage, "bake");
            EXPECT_EQ(step.subject, c.steps[i].row);
            EXPECT_EQ(step.done, c.steps[i].done);
            EXPECT_EQ(step.total, c.total);
            EXPECT_EQ(step.width, c.steps[i].side);
            EXPECT_EQ(step.height, c.steps[i].side);
            EXPECT_EQ(step.recordIndex, 0);
            EXPECT_EQ(step.material, records[0]->GetName().CastToCharPtr());
        }
    }
}

}  // namespace
