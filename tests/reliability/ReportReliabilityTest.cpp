// The report under every fault the host or the AxF library can raise, on every AxF
// conversion path: a run with the report on gives the host exactly what the same run gives
// with it off; a creation fails exactly when its report holds an error, and a listing that
// yields nothing says why. The bundled samples report what they lose, and nothing else.
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "hoststandin/HostFaults.h"

namespace reliability {
namespace {

using axffixture::AxFImportTest;
using axfstandin::FailingCall;
using hostfaults::CallKind;

std::string Describe(const Vis::ConversionReport& report) {
    std::string text;
    for (const Vis::ConversionFinding& f : report.findings)
        text += std::string(Vis::FindingSeverityName(f.severity)) + " " + f.code + " " + f.subject + "; ";
    return text;
}

// Library calls the report makes of its own (names, geometry, profiles): a fault armed at
// their k-th call lands elsewhere with the report on, so only the others are swept by count.
bool ReportCallsIt(FailingCall call) {
    return call == FailingCall::TextureName || call == FailingCall::TextureSize ||
           call == FailingCall::PropertyName || call == FailingCall::CompatibilityProfile;
}

constexpr CallKind kHostKinds[] = {CallKind::PixelImage, CallKind::CreateTexture, CallKind::CreateMaterial,
                                   CallKind::SetParameter, CallKind::SetPerformance};
constexpr auto kLastLibraryCall = static_cast<std::size_t>(FailingCall::Property);

class ReportUnderFaults : public AxFImportTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        AxFImportTest::SetUp();
        path_ = Write(LoadSample(GetParam()));
        hostfaults::Reset();
        axfstandin::ClearFailures();
        RunAsReportingHost(path_);
        hostCalls_ = hostfaults::CallCount();
        libraryAllocations_ = axfstandin::AllocatingCallCount();
        for (std::size_t kind = 0; kind <= kLastLibraryCall; ++kind)
            libraryCalls_[kind] = axfstandin::CallCount(static_cast<FailingCall>(kind));
        hostfaults::Reset();
        axfstandin::ClearFailures();
    }

    // Runs the path with the fault armed by arm(), the report off and then on, and compares.
    template <typename Arm>
    void Compare(Arm&& arm) {
        hostfaults::Reset();
        axfstandin::ClearFailures();
        arm();
        const HostOutcome quiet = RunAsHost(path_);
        hostfaults::Reset();
        axfstandin::ClearFailures();
        arm();
        const ReportedOutcome loud = RunAsReportingHost(path_);
        hostfaults::Reset();
        axfstandin::ClearFailures();

        EXPECT_TRUE(loud.outcome.records == quiet.records) << "the report changed what the host got";
        ASSERT_EQ(loud.creations.size(), loud.outcome.records.size());
        if (loud.outcome.records.empty()) {
            EXPECT_TRUE(loud.listing.HasErrors()) << "a listing of nothing without a reason";
        }
        for (std::size_t i = 0; i < loud.creations.size(); ++i) {
            const QorStatus status = loud.outcome.records[i].status;
            EXPECT_EQ(status < 0, loud.creations[i].HasErrors())
                << "status " << std::hex << status << ", report: " << Describe(loud.creations[i]);
        }
        ExpectBaseline();
    }

    // Runs the path with the report on, expecting the armed throw to reach this caller.
    template <typename Arm>
    void ExpectBadAlloc(Arm&& arm) {
        hostfaults::Reset();
        axfstandin::ClearFailures();
        arm();
        EXPECT_THROW(RunAsReportingHost(path_), std::bad_alloc);
        hostfaults::Reset();
        axfstandin::ClearFailures();
        ExpectBaseline();
    }

    std::filesystem::path path_;
    std::int64_t hostCalls_ = 0;
    std::int64_t libraryAllocations_ = 0;
    std::int64_t libraryCalls_[kLastLibraryCall + 1] = {};
};

TEST_P(ReportUnderFaults, HostFailuresAtEveryCall) {
    ASSERT_GT(hostCalls_, 0);
    for (const CallKind kind : kHostKinds) {
        for (std::int64_t k = 1; k <= hostCalls_; ++k) {
            SCOPED_TRACE(::testing::Message() << "host call kind " << static_cast<int>(kind) << ", call " << k);
            Compare([&] { hostfaults::FailAt(kind, k); });
        }
    }
}

TEST_P(ReportUnderFaults, LibraryFailuresOfEveryKind) {
    for (std::size_t index = 0; index <= kLastLibraryCall; ++index) {
        const auto kind = static_cast<FailingCall>(index);
        SCOPED_TRACE(::testing::Message() << "library call kind " << index);
        Compare([&] { axfstandin::FailCall(kind); });
        if (ReportCallsIt(kind)) continue;
        for (std::int64_t k = 1; k <= libraryCalls_[index]; ++k) {
            SCOPED_TRACE(::testing::Message() << "call " << k << " of " << libraryCalls_[index]);
            Compare([&] { axfstandin::FailCallAt(kind, k); });
        }
    }
}

TEST_P(ReportUnderFaults, ThrowsReachTheCallerWithTheReportOn) {
    for (std::int64_t k = 1; k <= hostCalls_; ++k) {
        SCOPED_TRACE(::testing::Message() << "host call " << k);
        ExpectBadAlloc([&] { hostfaults::ThrowAt(k, hostfaults::Throw::BadAlloc); });
    }
    for (std::int64_t k = 1; k <= libraryAllocations_; ++k) {
        SCOPED_TRACE(::testing::Message() << "allocating library call " << k);
        ExpectBadAlloc([&] { axfstandin::ThrowAt(k); });
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ReportUnderFaults,
                         ::testing::Values("svbrdf_full.json", "carpaint.json", "volume_rgb.json",
                                           "volume_spectral.json", "layered_clearcoat_svbrdf.json",
                                           "layered_rough_volume.json", "three_materials.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '_') c = 'X';
                             return name;
                         });

// What each bundled sample loses, finding by finding: the listing's, then each record's.
class SampleReports : public AxFImportTest {};

TEST_F(SampleReports, EachSampleReportsWhatItLoses) {
    struct Case {
        const char* sample;
        std::vector<std::string> findings;  // "[record] severity code subject"
    };
    const Case cases[] = {
        {"svbrdf_full.json",
         {"[0] loss texture.reduced Fresnel", "[0] loss texture.values_unused ClearcoatIOR"}},
        {"svbrdf_textured.json", {}},
        {"three_materials.json", {"[1] error record.placeholder ", "[-1] error record.unconvertible "}},
        {"carpaint.json", {"[0] note texture.skipped ClearcoatNormal"}},
        {"volume_rgb.json", {}},
        {"volume_spectral.json", {}},
        {"layered_clearcoat_svbrdf.json", {"[0] note texture.skipped Normal", "[0] loss texture.unused IOR"}},
        {"layered_rough_volume.json", {"[0] loss texture.reduced IOR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const ReportedOutcome run = RunAsReportingHost(Write(LoadSample(c.sample), std::string(c.sample) + ".axf"));
        std::vector<std::string> findings;
        const auto add = [&](const Vis::ConversionReport& report) {
            for (const Vis::ConversionFinding& f : report.findings) {
                findings.push_back("[" + std::to_string(f.recordIndex) + "] " + Vis::FindingSeverityName(f.severity) +
                                   " " + f.code + " " + f.subject);
            }
        };
        add(run.listing);
        for (const Vis::ConversionReport& report : run.creations) add(report);
        EXPECT_EQ(findings, c.findings);
        for (const RecordOutcome& record : run.outcome.records) {
            if (record.fileType == Vis::kFileTypeAxF) {
                EXPECT_EQ(record.status, kQorOk) << record.name;
            }
        }
    }
}

}  // namespace
}  // namespace reliability
