// With the report on, no fault leaves the host short without a word: for every call of every
// kind the MDL SDK or the host can fail, at every call a listing and a conversion make, a
// listing that finds nothing holds an error, a failed creation holds an error, and a
// creation that gives the host less than a clean one holds a loss. A throw at any call still
// reaches the caller with nothing left alive, and the report of the next run is whole.
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "MaterialSnapshot.h"
#include "MdlReliability.h"
#include "MdlTestSupport.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"

namespace reliability {
namespace {

using hostfaults::CallKind;
using testsupport::ParameterSnapshot;

struct ReportPath {
    const char* label;
    const char* fixture;  // a module of tests/data/mdl/fixtures, or null for the sample
    const char* sample;   // a module of samples/mdl, with its textures
};

std::ostream& operator<<(std::ostream& out, const ReportPath& p) { return out << p.label; }

const ReportPath kReportPaths[] = {
    {"Constants", "full_structure.mdl", nullptr},
    {"Textures", nullptr, "brick_tile.mdl"},
};

// One reporting run: the listing's report, the creation's status, report and what the host
// got in the performance material.
struct ReportedRun {
    std::size_t records = 0;
    Vis::ConversionReport listing;
    QorStatus status = kGeneralFailure;
    Vis::ConversionReport creation;
    std::vector<ParameterSnapshot> performance;
    std::uint64_t sdkCalls = 0;
    std::map<std::string, std::uint64_t> callsOf;
    std::int64_t hostCalls = 0;
};

std::string Describe(const Vis::ConversionReport& report) {
    std::string text;
    for (const Vis::ConversionFinding& f : report.findings) {
        text += std::string("\n  ") + Vis::FindingSeverityName(f.severity) + " " + f.code + " " + f.subject + ": " +
                f.message;
    }
    return text.empty() ? "\n  (nothing)" : text;
}

class MdlReportSweep : public MdlHostTest, public ::testing::WithParamInterface<ReportPath> {
protected:
    void SetUp() override {
        MdlHostTest::SetUp();
        if (HasFatalFailure()) return;
        const ReportPath& p = GetParam();
        module_ = p.fixture != nullptr
                      ? WriteModule(std::filesystem::path(p.fixture).stem().string(),
                                    testsupport::TempDir::Read(testpaths::SourceDir() / "tests/data/mdl/fixtures" /
                                                               p.fixture))
                      : CopySample(p.sample);
        clean_ = RunReported({});
        ASSERT_EQ(clean_.records, 1u);
        ASSERT_EQ(clean_.status, kQorOk);
        ASSERT_FALSE(clean_.performance.empty());
        ASSERT_TRUE(clean_.listing.findings.empty()) << Describe(clean_.listing);
        ASSERT_FALSE(clean_.creation.HasLosses()) << "the path converts without a loss" << Describe(clean_.creation);
        ASSERT_GT(clean_.sdkCalls, 0u);
        ASSERT_GT(clean_.hostCalls, 0);
    }

    // Lists and converts the module with a reporting provider, the faults armed by arm()
    // before the listing; standard error is kept apart. Exceptions propagate after what the
    // run left is taken back.
    ReportedRun RunReported(const std::function<void()>& arm) {
        ReportedRun run;
        const ModuleScope scope(*this, module_);
        Disarm();
        if (arm) arm();
        mdltest::StderrCapture capture;
        {
            Vis::MaterialProviderParameters parameters;
            parameters.bakeResolution = kMdlBakeResolution;
            Vis::MaterialProvider provider(parameters);
            provider.SetReporting(true);
            const Vis::MaterialFileInfoList records = provider.SetFile(module_.c_str());
            run.records = records.size();
            run.listing = provider.GetReport();
            if (!records.empty()) {
                Vis::ExtMaterialApplicationData data;
                run.status = provider.CreateMaterialFromFile(records[0], data);
                run.creation = provider.GetReport();
                if (data.material != nullptr) {
                    run.performance =
                        testsupport::Snapshot(hoststandin::RecordOf(data.material).GetPerformanceMaterial());
                }
            }
        }
        run.sdkCalls = hooks_.CallCount();
        for (const char* operation : kSdkOperations) run.callsOf[operation] = hooks_.CallCount(operation);
        run.hostCalls = hostfaults::CallCount();
        return run;
    }

    // What the report must hold after a faulted run.
    void ExpectTold(const ReportedRun& run) const {
        if (run.records == 0) {
            EXPECT_TRUE(run.listing.HasErrors()) << "a listing that finds nothing says why" << Describe(run.listing);
            return;
        }
        if (run.status < 0) {
            EXPECT_TRUE(run.creation.HasErrors()) << "a failed creation says why" << Describe(run.creation);
        } else if (run.performance != clean_.performance) {
            EXPECT_TRUE(run.creation.HasLosses()) << "the host got less than a clean run gives it"
                                                  << Describe(run.creation);
        }
        for (const Vis::ConversionReport* report : {&run.listing, &run.creation}) {
            for (const Vis::ConversionFinding& f : report->findings) {
                EXPECT_FALSE(f.code.empty());
                EXPECT_FALSE(f.message.empty()) << f.code;
            }
        }
    }

    std::filesystem::path module_;
    ReportedRun clean_;
};

TEST_P(MdlReportSweep, EverySdkCallThatFailsIsToldOfWhereItCostsSomething) {
    std::uint64_t swept = 0;
    for (const char* operation : kSdkOperations) {
        const std::uint64_t calls = clean_.callsOf.at(operation);
        for (std::uint64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE(::testing::Message() << operation << " call " << k << " of " << calls);
            const ReportedRun run = RunReported([&] { ASSERT_TRUE(hooks_.FailAt(operation, k)); });
            ++swept;
            // The last lookup asks for the cut-out, which a material without one lacks: the
            // SDK answers that as it answers a lookup it fails, with none, so the loss of
            // the cut-out to a failed lookup cannot be told apart from its absence.
            if (std::string(operation) == "lookup_sub_expression" && k == calls) continue;
            ExpectTold(run);
        }
    }
    EXPECT_EQ(swept, clean_.sdkCalls) << "the sweep by kind covers every call";
}

TEST_P(MdlReportSweep, EveryHostRefusalIsToldOf) {
    for (const CallKind kind : {CallKind::SetParameter, CallKind::CreateTexture, CallKind::CreateMaterial,
                                CallKind::SetPerformance}) {
        for (std::int64_t k = 1; k <= clean_.hostCalls; ++k) {
            SCOPED_TRACE(::testing::Message() << "host call kind " << static_cast<int>(kind) << ", call " << k);
            const ReportedRun run = RunReported([&] { hostfaults::FailAt(kind, k); });
            // A refused material or attach is a status the host itself gave; the rest must
            // be in the report.
            if (kind == CallKind::SetParameter || kind == CallKind::CreateTexture) ExpectTold(run);
        }
    }
}

TEST_P(MdlReportSweep, ThrowsAtEveryCallReachTheCallerAndLeaveTheNextReportWhole) {
    for (std::uint64_t k = 1; k <= clean_.sdkCalls; ++k) {
        SCOPED_TRACE(::testing::Message() << "SDK call " << k << " of " << clean_.sdkCalls);
        EXPECT_THROW(RunReported([&] { hooks_.ThrowAt(k); }), std::bad_alloc);
    }
    for (std::int64_t k = 1; k <= clean_.hostCalls; ++k) {
        SCOPED_TRACE(::testing::Message() << "host call " << k << " of " << clean_.hostCalls);
        EXPECT_THROW(RunReported([&] { hostfaults::ThrowAt(k, hostfaults::Throw::HostException); }),
                     hostfaults::QorException);
    }
    // The scopes the throws unwound are gone: a clean run reports nothing, and a refused
    // distillation is told with the SDK's own reason.
    const ReportedRun again = RunReported({});
    EXPECT_TRUE(again.listing.findings.empty()) << Describe(again.listing);
    EXPECT_TRUE(again.creation.findings.empty()) << Describe(again.creation);
    EXPECT_TRUE(again.performance == clean_.performance);
    const ReportedRun refused = RunReported([&] { ASSERT_TRUE(hooks_.FailAt("distill_material", 1)); });
    ASSERT_FALSE(refused.creation.findings.empty());
    EXPECT_EQ(refused.creation.findings.back().code, "distill.refused");
    EXPECT_NE(refused.creation.findings.back().message.find("injected fault"), std::string::npos)
        << Describe(refused.creation);
}

INSTANTIATE_TEST_SUITE_P(MdlPaths, MdlReportSweep, ::testing::ValuesIn(kReportPaths),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace reliability
