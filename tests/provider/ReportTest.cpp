// The provider's report: off by default, a fresh report per call, findings about the file
// and its records with their record and code, a listener hearing them as they happen, and
// the statuses and records exactly as without the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProviderFixture.h"
#include "matimport/MaterialProvider.h"

namespace {

using Vis::ConversionFinding;
using Vis::FindingSeverity;
using Vis::MaterialProvider;

class Collector : public Vis::ConversionListener {
public:
    void OnFinding(const ConversionFinding& finding) override { heard.push_back(finding.code); }
    std::vector<std::string> heard;
};

std::vector<std::string> Codes(const Vis::ConversionReport& report) {
    std::vector<std::string> codes;
    for (const ConversionFinding& f : report.findings) codes.push_back(f.code);
    return codes;
}

TEST_F(ProviderTest, ReportNamesWhatTheListingCouldNotTake) {
    axfstandin::File f;
    f.materials.push_back(axfmodel::MakeMaterial("First", {Svbrdf()}));
    f.materials.push_back(axfmodel::MakeMaterial("", {Svbrdf()}));
    f.materials.push_back(axfmodel::MakeMaterial("No representation", {}));
    const std::string placeholders = Write("placeholders.axf", f);
    const std::string wrongKind = Write("paint.axf.bak", f);
    const std::string missing = (folder_ / "missing.axf").string();

    struct Case {
        std::string path;
        std::size_t records;
        std::vector<std::string> codes;
        std::vector<std::int32_t> recordIndices;
        std::vector<std::string> materials;
    };
    const Case cases[] = {
        {placeholders, 3, {"record.placeholder", "record.placeholder"}, {1, 2}, {"", "No representation"}},
        {wrongKind, 0, {"file.unsupported_extension"}, {-1}, {""}},
        {missing, 0, {"file.missing"}, {-1}, {""}},
    };
    for (const Case& c : cases) {
        MaterialProvider quiet;
        MaterialProvider reporting;
        Collector listener;
        reporting.SetReporting(true, &listener);
        const Vis::MaterialFileInfoList expected = quiet.SetFile(c.path.c_str());
        const Vis::MaterialFileInfoList records = reporting.SetFile(c.path.c_str());
        ASSERT_EQ(records.size(), c.records) << c.path;
        ASSERT_EQ(expected.size(), c.records) << c.path;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]->GetIndex(), expected[i]->GetIndex()) << c.path << " " << i;
            EXPECT_EQ(records[i]->GetFileType(), expected[i]->GetFileType()) << c.path << " " << i;
        }
        EXPECT_TRUE(quiet.GetReport().findings.empty()) << c.path;
        EXPECT_EQ(Codes(reporting.GetReport()), c.codes) << c.path;
        EXPECT_EQ(listener.heard, c.codes) << c.path;
        const std::vector<ConversionFinding>& findings = reporting.GetReport().findings;
        for (std::size_t i = 0; i < findings.size() && i < c.recordIndices.size(); ++i) {
            EXPECT_EQ(findings[i].severity, FindingSeverity::Error) << c.path << " " << i;
            EXPECT_EQ(findings[i].recordIndex, c.recordIndices[i]) << c.path << " " << i;
            EXPECT_EQ(findings[i].material, c.materials[i]) << c.path << " " << i;
            EXPECT_FALSE(findings[i].message.empty()) << c.path << " " << i;
        }
        EXPECT_TRUE(reporting.GetReport().HasErrors()) << c.path;
    }
}

TEST_F(ProviderTest, EachCallStartsAFreshReport) {
    axfstandin::File f;
    f.materials.push_back(axfmodel::MakeMaterial("", {Svbrdf()}));
    f.materials.push_back(axfmodel::MakeMaterial("Paint", {Svbrdf()}));
    const std::string path = Write("two.axf", f);
    MaterialProvider provider;
    provider.SetReporting(true);
    const Vis::MaterialFileInfoList records = provider.SetFile(path.c_str());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Codes(provider.GetReport()), std::vector<std::string>{"record.placeholder"});

    // The placeholder converts to the marker material: an error of that record alone.
    Vis::ExtMaterialApplicationData data;
    EXPECT_LT(provider.CreateMaterialFromFile(records[0], data), 0);
    EXPECT_EQ(Codes(provider.GetReport()), std::vector<std::string>{"record.unconvertible"});

    // A clean conversion leaves an empty report, and switching off keeps it empty.
    EXPECT_EQ(provider.CreateMaterialFromFile(records[1], data), 0);
    EXPECT_FALSE(provider.GetReport().HasLosses());
    provider.SetReporting(false);
    provider.SetFile(path.c_str());
    EXPECT_TRUE(provider.GetReport().findings.empty());
}

}  // namespace
