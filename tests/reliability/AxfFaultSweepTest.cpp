// Every fault the host or the AxF library can raise, at every call a conversion path makes:
// a throw at the k-th fallible host call or the k-th allocating library call reaches the
// caller unchanged and leaves nothing alive; a failure at the k-th call of a kind gives the
// status and the settings the import's rules give for it.
#include <algorithm>
#include <map>
#include <new>
#include <ostream>
#include <set>

#include "HostRun.h"
#include "hoststandin/HostFaults.h"
#include "matcore/HostModels.h"

namespace reliability {
namespace {

using axffixture::AxFImportTest;
using axfstandin::FailingCall;
using hostfaults::CallKind;

// One conversion path, reached through the sample that exercises it.
struct ConversionPath {
    const char* label;
    const char* sample;
    bool carPaint = false;
    bool layered = false;
    bool spectral = false;
};

std::ostream& operator<<(std::ostream& out, const ConversionPath& p) { return out << p.label; }

const ConversionPath kPaths[] = {
    {"Svbrdf", "svbrdf_full.json"},
    {"CarPaintWithPerformanceMaterial", "carpaint.json", true},
    {"RgbVolume", "volume_rgb.json"},
    {"SpectralVolume", "volume_spectral.json", false, false, true},
    {"ClearcoatOverSvbrdf", "layered_clearcoat_svbrdf.json", false, true},
    {"RoughInterfaceOverVolume", "layered_rough_volume.json", false, true},
};

class FaultSweep : public AxFImportTest, public ::testing::WithParamInterface<ConversionPath> {
protected:
    void SetUp() override {
        AxFImportTest::SetUp();
        path_ = Write(LoadSample(GetParam().sample));
        // The dry run: what the path sets, and how many calls it makes.
        hostfaults::Reset();
        axfstandin::ClearFailures();
        clean_ = RunAsHost(path_);
        hostCalls_ = hostfaults::CallCount();
        libraryAllocations_ = axfstandin::AllocatingCallCount();
        for (std::size_t kind = 0; kind <= static_cast<std::size_t>(FailingCall::Property); ++kind)
            libraryCalls_[kind] = axfstandin::CallCount(static_cast<FailingCall>(kind));
        hostfaults::Reset();
        axfstandin::ClearFailures();
        ASSERT_EQ(clean_.records.size(), 1u);
        ASSERT_EQ(clean_.records[0].status, kQorOk) << "the sample converts cleanly";
        ASSERT_GT(hostCalls_, 0);
        ASSERT_GT(libraryAllocations_, 0);
    }

    const RecordOutcome& Clean() const { return clean_.records[0]; }

    // Runs the path with the fault armed by arm(); disarms everything afterwards and
    // checks that every live count is back where the test began.
    template <typename Arm>
    HostOutcome RunFaulted(Arm&& arm) {
        HostOutcome outcome;
        {
            hostfaults::Reset();
            axfstandin::ClearFailures();
            arm();
            outcome = RunAsHost(path_);
            hostfaults::Reset();
            axfstandin::ClearFailures();
        }
        ExpectBaseline();
        return outcome;
    }

    // Runs the path expecting the armed throw to reach this caller as an Exception.
    template <typename Exception, typename Arm, typename Check>
    void ExpectThrown(Arm&& arm, Check&& check) {
        bool thrown = false;
        {
            hostfaults::Reset();
            axfstandin::ClearFailures();
            arm();
            try {
                RunAsHost(path_);
            } catch (const Exception& e) {
                thrown = true;
                check(e);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another exception arrived: " << e.what();
            }
            hostfaults::Reset();
            axfstandin::ClearFailures();
        }
        EXPECT_TRUE(thrown) << "the armed call did not throw through to the caller";
        ExpectBaseline();
    }

    std::filesystem::path path_;
    HostOutcome clean_;
    std::int64_t hostCalls_ = 0;
    std::int64_t libraryAllocations_ = 0;
    std::int64_t libraryCalls_[static_cast<std::size_t>(FailingCall::Property) + 1] = {};
};

TEST_P(FaultSweep, HostBadAllocAtEveryCallReachesTheCallerAndLeavesNothing) {
    for (std::int64_t k = 1; k <= hostCalls_; ++k) {
        SCOPED_TRACE(::testing::Message() << "host call " << k << " of " << hostCalls_);
        ExpectThrown<std::bad_alloc>([&] { hostfaults::ThrowAt(k, hostfaults::Throw::BadAlloc); },
                                     [](const std::bad_alloc&) {});
    }
}

TEST_P(FaultSweep, HostExceptionAtEveryCallReachesTheCallerUnchanged) {
    for (std::int64_t k = 1; k <= hostCalls_; ++k) {
        SCOPED_TRACE(::testing::Message() << "host call " << k << " of " << hostCalls_);
        ExpectThrown<hostfaults::QorException>(
            [&] { hostfaults::ThrowAt(k, hostfaults::Throw::HostException); },
            [](const hostfaults::QorException& e) {
                EXPECT_EQ(e.status(), kGeneralFailure);
                EXPECT_STREQ(e.what(), "injected host failure");
            });
    }
}

TEST_P(FaultSweep, LibraryBadAllocAtEveryAllocatingCallReachesTheCallerAndLeavesNothing) {
    for (std::int64_t k = 1; k <= libraryAllocations_; ++k) {
        SCOPED_TRACE(::testing::Message() << "allocating library call " << k << " of " << libraryAllocations_);
        ExpectThrown<std::bad_alloc>([&] { axfstandin::ThrowAt(k); }, [](const std::bad_alloc&) {});
    }
}

TEST_P(FaultSweep, OneCallPastTheLastRunsThrough) {
    // The sweeps above end at the last call: one more arms nothing the path reaches.
    const HostOutcome host = RunFaulted([&] { hostfaults::ThrowAt(hostCalls_ + 1); });
    const HostOutcome library = RunFaulted([&] { axfstandin::ThrowAt(libraryAllocations_ + 1); });
    EXPECT_TRUE(host.records == clean_.records);
    EXPECT_TRUE(library.records == clean_.records);
}

// --- host failures ---------------------------------------------------------------------

// A setter or texture the host refuses changes one parameter at most. The car-paint
// conversion reports it unless `dropped` says its status is not looked at; the others do
// not look at setter statuses. Returns the car-paint parameter changed, if one was.
template <typename Dropped>
std::string ExpectOneSettingLost(const ConversionPath& path, const RecordOutcome& clean,
                                 const RecordOutcome& faulted, QorStatus reported, Dropped&& dropped) {
    if (!faulted.material || !clean.material) {
        ADD_FAILURE() << "no material";
        return {};
    }
    const std::vector<std::string> inMaterial = DifferingParameters(*clean.material, *faulted.material);
    const std::vector<std::string> inPerformance =
        clean.performance && faulted.performance ? DifferingParameters(*clean.performance, *faulted.performance)
                                                 : std::vector<std::string>{};
    EXPECT_EQ(faulted.performance.has_value(), clean.performance.has_value());
    EXPECT_LE(inMaterial.size() + inPerformance.size() + (faulted.preview != clean.preview ? 1u : 0u), 1u)
        << "one refused call changes one setting";
    const std::string changed = path.carPaint && inMaterial.size() == 1 ? inMaterial[0] : std::string();
    QorStatus expected = clean.status;
    if (!changed.empty() && !dropped(changed)) expected |= reported;
    EXPECT_EQ(faulted.status, expected) << "changed: " << ::testing::PrintToString(inMaterial)
                                        << ", in the performance material: " << ::testing::PrintToString(inPerformance);
    return changed;
}

std::int32_t CleanSetCount(const RecordOutcome& clean, const std::string& name) {
    for (const ParameterState& p : clean.material->parameters)
        if (p.name == name) return p.setCount;
    return 0;
}

TEST_P(FaultSweep, HostRefusingASetterLosesThatSettingOnly) {
    // Setters are refused in call order, so the n-th refusal that changes a parameter hit
    // its n-th setting. Car paint drops two statuses: the lobe count's, and the clear coat
    // switched on again by a coat normal (the last "clearcoat_enabled" setting: textures
    // come after the properties).
    std::map<std::string, std::int32_t> refused;
    const auto dropped = [&](const std::string& name) {
        return name == "ct_n_lobes" ||
               (name == "clearcoat_enabled" && refused[name] + 1 == CleanSetCount(Clean(), name));
    };
    for (std::int64_t k = 1; k <= hostCalls_; ++k) {
        SCOPED_TRACE(::testing::Message() << "setter call " << k);
        const HostOutcome faulted = RunFaulted([&] { hostfaults::FailAt(CallKind::SetParameter, k); });
        ASSERT_EQ(faulted.records.size(), 1u);
        const std::string changed = ExpectOneSettingLost(GetParam(), Clean(), faulted.records[0], kGeneralFailure, dropped);
        if (!changed.empty()) ++refused[changed];
    }
    if (GetParam().carPaint) {
        EXPECT_EQ(refused["clearcoat_enabled"], 3) << "the sample sets the clear coat three times";
    }
}

TEST_P(FaultSweep, HostRefusingATextureLosesThatTextureOrPreviewOnly) {
    for (std::int64_t k = 1; k <= hostCalls_; ++k) {
        SCOPED_TRACE(::testing::Message() << "texture creation " << k);
        const HostOutcome faulted = RunFaulted([&] { hostfaults::FailAt(CallKind::CreateTexture, k); });
        ASSERT_EQ(faulted.records.size(), 1u);
        // The null texture is refused by the setter as an invalid argument.
        ExpectOneSettingLost(GetParam(), Clean(), faulted.records[0], kInvalidArgument,
                             [](const std::string&) { return false; });
    }
}

TEST_P(FaultSweep, HostRefusingAMaterial) {
    // The first material is the record's own: the host gets no material and a failure.
    const HostOutcome first = RunFaulted([] { hostfaults::FailAt(CallKind::CreateMaterial, 1); });
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.records[0].status, kGeneralFailure);
    EXPECT_FALSE(first.records[0].material.has_value());
    EXPECT_TRUE(first.records[0].textureSizes.empty());

    // The second is the car paint's performance material: the car paint stays as converted,
    // without one, and fails.
    const HostOutcome second = RunFaulted([] { hostfaults::FailAt(CallKind::CreateMaterial, 2); });
    ASSERT_EQ(second.records.size(), 1u);
    const RecordOutcome& r = second.records[0];
    if (GetParam().carPaint) {
        EXPECT_EQ(r.status, Clean().status | kGeneralFailure);
        EXPECT_FALSE(r.performance.has_value());
        ASSERT_TRUE(r.material.has_value());
        EXPECT_TRUE(*r.material == *Clean().material);
    } else {
        EXPECT_TRUE(r == Clean()) << "no second material is made";
    }
}

TEST_P(FaultSweep, HostRefusingThePerformanceMaterial) {
    const HostOutcome faulted = RunFaulted([] { hostfaults::FailAt(CallKind::SetPerformance, 1); });
    ASSERT_EQ(faulted.records.size(), 1u);
    const RecordOutcome& r = faulted.records[0];
    if (GetParam().carPaint) {
        // Not attached, given up (the baseline shows it), and reported.
        EXPECT_EQ(r.status, Clean().status | kGeneralFailure);
        EXPECT_FALSE(r.performance.has_value());
        EXPECT_TRUE(*r.material == *Clean().material);
    } else {
        EXPECT_TRUE(r == Clean());
    }
}

// --- library failures -----------------------------------------------------------------

struct LibraryFailure {
    FailingCall call;
    const char* label;
};

const LibraryFailure kLibraryFailures[] = {
    {FailingCall::OpenFile, "axfOpenFileW"},
    {FailingCall::RepresentationClass, "axfGetRepresentationClass"},
    {FailingCall::PreviewImageInfo, "axfGetPreviewImageInfo"},
    {FailingCall::PreviewImage, "axfGetPreviewImage"},
    {FailingCall::Create, "TextureDecoder::create"},
    {FailingCall::CreateSpectral, "TextureDecoder::createSpectral"},
    {FailingCall::CreateLayerDecoder, "createLayerDecoder"},
    {FailingCall::CompatibilityProfile, "getRepresentationCompatibilityProfile"},
    {FailingCall::TextureName, "getTextureName"},
    {FailingCall::TextureSize, "getTextureSize"},
    {FailingCall::TextureParams, "getTextureParams"},
    {FailingCall::TextureData, "getTextureData"},
    {FailingCall::TextureSizeMM, "getTextureSizeMM"},
    {FailingCall::PropertyName, "getPropertyName"},
    {FailingCall::Property, "getProperty"},
};

class LibraryFailureSweep : public FaultSweep {
protected:
    // For car paint: how many calls of each kind come before the performance material's
    // decoder, counted by a run in which that decoder cannot be made.
    std::int64_t CarPaintShare(FailingCall call) {
        if (!GetParam().carPaint) return 0;
        hostfaults::Reset();
        axfstandin::ClearFailures();
        axfstandin::FailCallAt(FailingCall::Create, 2);
        RunAsHost(path_);
        const std::int64_t share = axfstandin::CallCount(call);
        axfstandin::ClearFailures();
        ExpectBaseline();
        return share;
    }

    // The status the import's rules give when the k-th call of `call` fails.
    QorStatus ExpectedStatus(FailingCall call, std::int64_t k, std::int64_t carPaintShare) const {
        const ConversionPath& p = GetParam();
        const QorStatus clean = Clean().status;
        switch (call) {
            case FailingCall::RepresentationClass:
                // The provider asks first, to choose the model: without the class a car paint
                // is made a TalvernPBR material, whose parameters the car-paint names miss.
                // The dispatch asks second and cannot go on without the class.
                if (k == 2) return kUnexpectedFailure;
                return p.carPaint ? clean | kInvalidArgument : clean;
            case FailingCall::Create:
                // The representation's decoder, then (car paint) the performance material's.
                return k == 1 ? kGeneralFailure : clean | kGeneralFailure;
            case FailingCall::CreateSpectral:
            case FailingCall::CreateLayerDecoder:
            case FailingCall::CompatibilityProfile:
                return kGeneralFailure;
            case FailingCall::TextureSize:
            case FailingCall::TextureParams:
            case FailingCall::TextureData:
            case FailingCall::Property:
                // Only car paint combines the statuses of its transfers and reads.
                return p.carPaint && k <= carPaintShare ? clean | kGeneralFailure : clean;
            default:
                // Names, physical sizes and previews never change a status.
                return clean;
        }
    }
};

TEST_P(LibraryFailureSweep, EveryCallOfEveryKindFailingGivesItsStatus) {
    for (const LibraryFailure& failure : kLibraryFailures) {
        const std::int64_t calls = libraryCalls_[static_cast<std::size_t>(failure.call)];
        const std::int64_t share = CarPaintShare(failure.call);
        for (std::int64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE(::testing::Message() << failure.label << " call " << k << " of " << calls);
            const HostOutcome faulted = RunFaulted([&] { axfstandin::FailCallAt(failure.call, k); });
            if (failure.call == FailingCall::OpenFile) {
                EXPECT_TRUE(faulted.records.empty()) << "a file the library cannot open lists nothing";
                continue;
            }
            ASSERT_EQ(faulted.records.size(), 1u);
            const RecordOutcome& r = faulted.records[0];
            EXPECT_EQ(r.status, ExpectedStatus(failure.call, k, share));
            switch (failure.call) {
                case FailingCall::PreviewImageInfo:
                    EXPECT_FALSE(r.preview) << "no preview without its size";
                    EXPECT_TRUE(r.material == Clean().material);
                    break;
                case FailingCall::PreviewImage:
                    EXPECT_TRUE(r.preview) << "an unreadable preview is shown all the same";
                    EXPECT_TRUE(r.material == Clean().material);
                    break;
                case FailingCall::RepresentationClass:
                    ASSERT_TRUE(r.material.has_value());
                    if (k == 1) {
                        EXPECT_EQ(r.material->type, matcore::kTalvernPbrModelType);
                    } else {
                        EXPECT_TRUE(r.material->parameters.empty()) << "nothing is converted";
                    }
                    break;
                case FailingCall::TextureSizeMM:
                    if (GetParam().carPaint) {
                        // Only the flakes ask their own size: (0, 0), and no flake scale.
                        ASSERT_TRUE(r.material.has_value());
                        const auto scale = std::find_if(r.material->parameters.begin(), r.material->parameters.end(),
                                                        [](const ParameterState& p) { return p.name == "flakes_uv_trf_scale"; });
                        ASSERT_NE(scale, r.material->parameters.end());
                        EXPECT_EQ(scale->floats, std::vector<float>{0.0f});
                        const bool zeroSize = std::any_of(r.textureSizes.begin(), r.textureSizes.end(), [](const auto& entry) {
                            return entry.second == std::make_pair(0.0f, 0.0f);
                        });
                        EXPECT_TRUE(zeroSize) << "the flakes are registered at (0, 0)";
                    }
                    break;
                case FailingCall::Create:
                    if (k == 1) {
                        ASSERT_TRUE(r.material.has_value());
                        EXPECT_TRUE(r.material->parameters.empty()) << "nothing is converted";
                    } else {
                        EXPECT_FALSE(r.performance.has_value()) << "no performance material without its decoder";
                    }
                    break;
                default:
                    break;
            }
        }
    }
}

TEST_P(LibraryFailureSweep, TheDryRunReachesTheCallsOfItsPath) {
    // The sweep above is only as good as the calls the path makes.
    const ConversionPath& p = GetParam();
    const auto calls = [&](FailingCall call) { return libraryCalls_[static_cast<std::size_t>(call)]; };
    EXPECT_EQ(calls(FailingCall::OpenFile), 1);
    EXPECT_EQ(calls(FailingCall::RepresentationClass), 2);
    EXPECT_EQ(calls(FailingCall::Create), p.carPaint ? 2 : 1);
    EXPECT_EQ(calls(FailingCall::CreateSpectral), p.spectral ? 1 : 0);
    EXPECT_EQ(calls(FailingCall::CreateLayerDecoder), p.layered ? 2 : 0);
    EXPECT_EQ(calls(FailingCall::CompatibilityProfile), p.layered ? 3 : 0);
    EXPECT_GT(calls(FailingCall::TextureName), 0);
    EXPECT_GT(calls(FailingCall::TextureData), 0);
}

INSTANTIATE_TEST_SUITE_P(AxfPaths, FaultSweep, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(AxfPaths, LibraryFailureSweep, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace reliability
