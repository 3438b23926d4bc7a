// Every module under tests/data/mdl on a real MDL SDK: listed with the names the stand-in
// gives and the real distiller's lines name, or refused as the release refuses it, with the
// SDK's message in the report; every listed material instantiated with its defaults and
// compiled; on a release without a distiller, the conversion refused and the report saying so.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mi/neuraylib/imdl_distiller_api.h>
#include <nlohmann/json.hpp>

#include "DistilledLines.h"
#include "RealSdk.h"
#include "StderrCapture.h"
#include "hoststandin/Materials.h"
#include "mdlimport/MdlMaterial.h"
#include "mdlimport/MdlSdk.h"
#include "matimport/MaterialProvider.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using mi::base::Handle;
using nlohmann::json;

// The names the stand-in lists for each module file (matimport list --json run on the
// stand-in, REAL_MDL_STANDIN_LISTING), by file path.
std::map<std::string, std::vector<std::string>> StandinListing() {
    std::map<std::string, std::vector<std::string>> names;
    const std::string file = realmdl::Environment("REAL_MDL_STANDIN_LISTING");
    if (file.empty()) return names;
    std::ifstream in(file);
    const json listing = json::parse(in, nullptr, false);
    if (!listing.is_object()) return names;
    for (const json& entry : listing.value("files", json::array())) {
        std::vector<std::string>& listed = names[entry.value("file", std::string())];
        for (const json& record : entry.value("records", json::array())) listed.push_back(record.value("name", std::string()));
    }
    return names;
}

// The errors of the stand-in's listing of a module, for a failure's message.
std::string StandinErrors(const fs::path& module) {
    std::ifstream in(realmdl::Environment("REAL_MDL_STANDIN_LISTING"));
    const json listing = json::parse(in, nullptr, false);
    std::string errors;
    if (!listing.is_object()) return errors;
    for (const json& entry : listing.value("files", json::array())) {
        if (entry.value("file", std::string()) != module.string()) continue;
        for (const json& finding : entry.value("report", json::array())) {
            if (finding.value("severity", std::string()) == "error") errors += "\n  stand-in: " + finding.value("message", std::string());
        }
    }
    return errors;
}

// What one listing gave: the material names and the report.
struct Listing {
    std::vector<std::string> names;
    std::vector<Vis::ConversionFinding> findings;
};

Listing List(const fs::path& module) {
    Listing listing;
    Vis::MaterialProvider provider;
    provider.SetReporting(true);
    testsupport::StderrCapture capture;  // the SDK's messages of what it refuses
    for (const Vis::MaterialFileInfoPtr& record : provider.SetFile(module.c_str())) {
        listing.names.push_back(record->GetName().CastToCharPtr());
    }
    listing.findings = provider.GetReport().findings;
    return listing;
}

std::string FindingText(const std::vector<Vis::ConversionFinding>& findings) {
    std::string text;
    for (const Vis::ConversionFinding& f : findings) text += "\n  " + f.code + ": " + f.message;
    return text;
}

const Vis::ConversionFinding* Finding(const std::vector<Vis::ConversionFinding>& findings, const std::string& code) {
    const auto found = std::find_if(findings.begin(), findings.end(), [&](const Vis::ConversionFinding& f) { return f.code == code; });
    return found != findings.end() ? &*found : nullptr;
}

std::vector<std::string> OwnNames(const std::vector<std::string>& names) {
    std::vector<std::string> own;
    for (const std::string& name : names) own.push_back(distilledlines::MaterialNameOf(name));
    return own;
}

// The real distiller's lines of the module: its materials in declaration order, and how far
// each got there ("ok", "no_defaults", ...). Empty for a module without lines.
std::vector<json> Lines(const fs::path& module) {
    const fs::path file = distilledlines::DataDir() / "distilled" / (module.stem().string() + ".jsonl");
    return fs::exists(file) ? distilledlines::ReadLines(file) : std::vector<json>();
}

class RealSdkModules : public testing::TestWithParam<fs::path> {
protected:
    void SetUp() override { ASSERT_NE(GetMdlSdk(), nullptr) << realmdl::StartupOutput(); }
};

TEST_P(RealSdkModules, AreListedAsTheStandinListsThemOrRefusedAsTheReleaseRefusesThem) {
    const fs::path module = GetParam();
    const int minor = realmdl::MdlMinorVersionOf(module);
    const Listing listing = List(module);
    const realmdl::KnownRefusal* refusal = realmdl::FindRefusal(module.stem().string());
    if (minor > realmdl::NewestMdlMinorVersion() || refusal != nullptr) {
        EXPECT_TRUE(listing.names.empty());
        const Vis::ConversionFinding* notLoaded = Finding(listing.findings, "mdl.module_not_loaded");
        ASSERT_NE(notLoaded, nullptr) << FindingText(listing.findings);
        const std::string says = refusal != nullptr ? refusal->says : "Unsupported MDL version 1." + std::to_string(minor);
        EXPECT_NE(notLoaded->message.find(says), std::string::npos)
            << notLoaded->message << (refusal != nullptr ? std::string("\n  known refusal: ") + refusal->why : "");
        return;
    }
    ASSERT_FALSE(listing.names.empty()) << FindingText(listing.findings);
    EXPECT_EQ(Finding(listing.findings, "mdl.module_not_loaded"), nullptr) << FindingText(listing.findings);
    const std::map<std::string, std::vector<std::string>> standin = StandinListing();
    const auto listedByStandin = standin.find(module.string());
    if (!standin.empty()) {
        ASSERT_NE(listedByStandin, standin.end()) << "the stand-in's listing has no entry for the module";
        EXPECT_EQ(OwnNames(listing.names), OwnNames(listedByStandin->second))
            << "the names the stand-in lists" << StandinErrors(module);
        // The release the module is written for names materials as the stand-in does: by
        // name alone, without a signature.
        if (std::atoi(realmdl::kHeaderVersion) < 2025) {
            EXPECT_EQ(listing.names, listedByStandin->second);
        }
    }
    std::vector<std::string> lineNames;
    for (const json& line : Lines(module)) lineNames.push_back(line["material"]);
    if (!lineNames.empty()) {
        EXPECT_EQ(OwnNames(listing.names), lineNames) << "the names of the real distiller's lines";
    }
}

// The modules the release reads: of an MDL version it reads, and not refused for another
// reason.
std::vector<fs::path> ReadableModules() {
    std::vector<fs::path> readable;
    for (const fs::path& module : realmdl::DataModules()) {
        if (realmdl::MdlMinorVersionOf(module) <= realmdl::NewestMdlMinorVersion() &&
            realmdl::FindRefusal(module.stem().string()) == nullptr) {
            readable.push_back(module);
        }
    }
    return readable;
}

std::string TestName(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The materials' statuses in the real distiller's lines, by material name.
std::map<std::string, std::string> LineStatuses(const fs::path& module) {
    std::map<std::string, std::string> statuses;
    for (const json& line : Lines(module)) statuses[line["material"]] = line["status"];
    return statuses;
}

bool WithoutDefaults(const std::map<std::string, std::string>& statuses, const std::string& name) {
    const auto status = statuses.find(distilledlines::MaterialNameOf(name));
    return status != statuses.end() && status->second == "no_defaults";
}

// Materials a release lists and instantiates but does not compile, with what the SDK says.
struct KnownCompileRefusal {
    const char* release;  // the headers' product version
    const char* module;   // the file's stem
    const char* material;
    const char* says;
    const char* why;
};

// clang-format off
const KnownCompileRefusal kKnownCompileRefusals[] = {
    {"2020.0.2", "pbr_thin_walled", "pbr_paper", "has different transmission for surface and backface",
     "a thin-walled material whose back face transmits otherwise than its front: this release's compiler refuses "
     "it, release 2025's compiles it (and its distiller gave the line)"},
};
// clang-format on

const KnownCompileRefusal* FindCompileRefusal(const fs::path& module, const std::string& name) {
    for (const KnownCompileRefusal& refusal : kKnownCompileRefusals) {
        if (refusal.release == std::string(realmdl::kHeaderVersion) && module.stem() == refusal.module &&
            distilledlines::MaterialNameOf(name) == refusal.material) {
            return &refusal;
        }
    }
    return nullptr;
}

class RealSdkReadableModules : public RealSdkModules {};

// Every material the release lists is instantiated with its defaults and compiled, unless a
// parameter has no default (the lines' "no_defaults") or the release refuses to compile it.
TEST_P(RealSdkReadableModules, HaveEveryMaterialInstantiatedAndCompiled) {
    const fs::path module = GetParam();
    const Listing listing = List(module);
    ASSERT_FALSE(listing.names.empty()) << FindingText(listing.findings);
    const std::map<std::string, std::string> statuses = LineStatuses(module);
    MdlSdk* sdk = GetMdlSdk();
    testsupport::StderrCapture capture;
    for (const std::string& name : listing.names) {
        SCOPED_TRACE(name);
        RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
            Handle<mi::neuraylib::IMaterial_instance> instance =
                InstantiateMdlMaterial(session.transaction, session.loader, session.context, name.c_str());
            EXPECT_EQ(!instance, WithoutDefaults(statuses, name));
            if (!instance) return kGeneralFailure;
            const MdlErrorTrail trail;
            Handle<const mi::neuraylib::ICompiled_material> compiled(
                instance->create_compiled_material(mi::neuraylib::IMaterial_instance::DEFAULT_OPTIONS, session.context));
            const KnownCompileRefusal* refusal = FindCompileRefusal(module, name);
            EXPECT_EQ(!compiled, refusal != nullptr) << (refusal != nullptr ? refusal->why : "");
            if (refusal != nullptr) {
                const std::string says = trail.Reason(session.context, "");
                EXPECT_NE(says.find(refusal->says), std::string::npos) << says;
            }
            return kQorOk;
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Data, RealSdkReadableModules, testing::ValuesIn(ReadableModules()), TestName);

// A release without a distiller (2020.0.2 built from its public source) converts nothing:
// each conversion of every module it reads fails, writes nothing into the host material, and
// its report says so.
TEST(RealSdkWithoutADistiller, RefusesEveryConversionAndTheReportSaysSo) {
    MdlSdk* sdk = GetMdlSdk();
    ASSERT_NE(sdk, nullptr);
    if (GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(sdk))) GTEST_SKIP() << "the SDK has a distiller";
    for (const fs::path& module : ReadableModules()) {
        Vis::MaterialProvider provider;
        const std::vector<Vis::MaterialFileInfoPtr> records = provider.SetFile(module.c_str());
        EXPECT_FALSE(records.empty()) << module;
        const std::map<std::string, std::string> statuses = LineStatuses(module);
        testsupport::StderrCapture capture;
        provider.SetReporting(true);
        for (const Vis::MaterialFileInfoPtr& record : records) {
            const std::string name = record->GetName().CastToCharPtr();
            SCOPED_TRACE(name);
            Vis::ExtMaterialApplicationData data;
            EXPECT_EQ(provider.CreateMaterialFromFile(record, data), kGeneralFailure);
            const std::vector<Vis::ConversionFinding>& findings = provider.GetReport().findings;
            if (WithoutDefaults(statuses, name)) {
                EXPECT_NE(Finding(findings, "mdl.instance_refused"), nullptr) << FindingText(findings);
                continue;
            }
            const Vis::ConversionFinding* refused = Finding(findings, "distill.refused");
            ASSERT_NE(refused, nullptr) << FindingText(findings);
            EXPECT_EQ(refused->severity, Vis::FindingSeverity::Error);
            EXPECT_NE(refused->message.find("offers no distiller"), std::string::npos) << refused->message;
            EXPECT_EQ(Finding(findings, "mdl.instance_refused"), nullptr) << "instantiated: " << FindingText(findings);
            const Vis::ConversionFinding* notCompiled = Finding(findings, "mdl.compile_failed");
            if (const KnownCompileRefusal* refusal = FindCompileRefusal(module, name)) {
                ASSERT_NE(notCompiled, nullptr) << refusal->why << FindingText(findings);
                EXPECT_NE(notCompiled->message.find(refusal->says), std::string::npos) << notCompiled->message;
            } else {
                EXPECT_EQ(notCompiled, nullptr) << "compiled: " << FindingText(findings);
            }
            ASSERT_NE(data.material, nullptr) << "the marker material";
            const VisMaterial* performance = hoststandin::RecordOf(data.material).GetPerformanceMaterial();
            EXPECT_TRUE(distilledlines::HostValues(performance).empty()) << "nothing reaches the host";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, RealSdkModules, testing::ValuesIn(realmdl::DataModules()), TestName);

}  // namespace
