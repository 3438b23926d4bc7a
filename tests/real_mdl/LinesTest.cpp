// Every public module under tests/data/mdl converted through the material provider on a real
// MDL SDK with a distiller (release 2025), as matimport converts it with --bake-resolution 64,
// and each value the host receives compared with what the same SDK's distiller and baker gave
// the host for that material (tests/data/mdl/distilled): constants within 1e-3, texture means
// within 0.02. What differs is listed below with its reason; a difference that is not listed
// fails, and so does a listed one that has started to agree. The agreement is printed.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mi/neuraylib/imdl_distiller_api.h>

#include "DistilledLines.h"
#include "RealSdk.h"
#include "StderrCapture.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int32_t kBakeResolution = 64;
const distilledlines::Tolerances kTolerances{1e-3, 0.02, nullptr, 0.02};

// Materials whose host values differ from their lines, with the reason. A module the SDK
// refuses altogether is realmdl::FindRefusal's.
const std::vector<distilledlines::KnownDifference> kKnownDifferences = {};

bool HasDistiller() {
    MdlSdk* sdk = GetMdlSdk();
    return sdk != nullptr && GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(sdk));
}

std::vector<std::string> ModuleNames() {
    std::vector<std::string> names;
    for (const auto& [name, file] : distilledlines::ModuleFiles()) names.push_back(name);
    return names;
}

// Totals over every module, printed when the suite ends.
struct Agreement {
    std::size_t materials = 0, fullMaterials = 0, values = 0, agreeing = 0;
};
Agreement total;

class RealSdkLines : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_NE(GetMdlSdk(), nullptr) << realmdl::StartupOutput();
        if (!HasDistiller()) GTEST_SKIP() << "the SDK has no distiller";
    }
    static void TearDownTestSuite() {
        if (total.materials == 0) return;
        std::cout << "all modules: materials agreeing " << total.fullMaterials << " of " << total.materials
                  << ", values agreeing " << total.agreeing << " of " << total.values << "\n";
    }
};

TEST_P(RealSdkLines, HostValuesAgreeWithTheLinesButForTheKnownDifferences) {
    const std::string module = GetParam();
    const std::vector<json> lines = distilledlines::LinesOf(module);
    ASSERT_FALSE(lines.empty());
    testsupport::StderrCapture capture;  // the SDK's messages of what it cannot bake
    const std::map<std::string, distilledlines::Converted> converted =
        distilledlines::ConvertModule(distilledlines::ModuleFiles().at(module), kBakeResolution);
    capture.Finish();
    Agreement here;
    if (const realmdl::KnownRefusal* refusal = realmdl::FindRefusal(module)) {
        // Nothing listed, nothing converted: every material of the module differs.
        EXPECT_TRUE(converted.empty()) << "listed because: " << refusal->why;
        for (const json& line : lines) here.materials += line["status"] == "ok" ? 1 : 0;
        for (const json& line : lines) here.values += line["status"] == "ok" ? line["host_values"].size() : 0;
        std::cout << module << ": refused by the SDK (" << refusal->why << "); materials agreeing 0 of "
                  << here.materials << ", values agreeing 0 of " << here.values << "\n";
        total.materials += here.materials;
        total.values += here.values;
        return;
    }
    for (const json& line : lines) {
        const std::string material = line["material"];
        SCOPED_TRACE(module + "::" + material);
        const distilledlines::Comparison comparison = distilledlines::Compare(line, converted, kTolerances);
        const distilledlines::KnownDifference* known = distilledlines::FindKnown(kKnownDifferences, module, material);
        const std::set<std::string> listed = known != nullptr ? distilledlines::Words(known->parameters) : std::set<std::string>();
        EXPECT_EQ(comparison.differing, listed)
            << (known != nullptr ? std::string("listed because: ") + known->reason : std::string("not listed"))
            << "\n  differing:" << comparison.detail;
        if (line["status"] != "ok") continue;
        ++here.materials;
        here.fullMaterials += comparison.differing.empty() ? 1 : 0;
        here.values += comparison.values;
        here.agreeing += comparison.agreeing;
    }
    std::cout << module << ": materials agreeing " << here.fullMaterials << " of " << here.materials
              << ", values agreeing " << here.agreeing << " of " << here.values << "\n";
    total.materials += here.materials;
    total.fullMaterials += here.fullMaterials;
    total.values += here.values;
    total.agreeing += here.agreeing;
}

INSTANTIATE_TEST_SUITE_P(Public, RealSdkLines, testing::ValuesIn(ModuleNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
