// Every fault the host or the MDL SDK can raise, at every call an MDL conversion path makes:
// a throw at the k-th fallible host call or the k-th allocating or fallible SDK call reaches
// the caller unchanged, leaves nothing alive and commits no transaction it interrupted; a
// failure at the k-th call of a kind gives the status and the settings the import's rules
// give for it.
#include <algorithm>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "MdlReliability.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"

namespace reliability {
namespace {

using hostfaults::CallKind;


// One conversion path: a module with one material.
struct MdlPath {
    const char* label;
    const char* fixture;  // a module of tests/data/mdl/fixtures, or null for the sample
    const char* sample;   // a module of samples/mdl, with its textures
    bool textured;
};

std::ostream& operator<<(std::ostream& out, const MdlPath& p) { return out << p.label; }

const MdlPath kPaths[] = {
    // Every row of the table a constant: a clear coat with its own normal over a weighted layer
    // with another, a metal beside a specular layer over a transmission mix, a cut-out; the
    // transmission colour is blended into the base colour.
    {"Constants", "full_structure.mdl", nullptr, false},
    {"Textures", nullptr, "brick_tile.mdl", true},
};

// The text of a module of tests/data/mdl/fixtures.
std::string FixtureText(const char* name) {
    return testsupport::TempDir::Read(testpaths::SourceDir() / "tests/data/mdl/fixtures" / name);
}

// Parameters the performance material holds, by name.
std::set<std::string> Touched(const RecordOutcome& r) {
    std::set<std::string> names;
    if (r.performance)
        for (const ParameterState& p : r.performance->parameters) names.insert(p.name);
    return names;
}

class MdlFaultSweep : public MdlHostTest, public ::testing::WithParamInterface<MdlPath> {
protected:
    void SetUp() override {
        MdlHostTest::SetUp();
        if (HasFatalFailure()) return;
        const MdlPath& p = GetParam();
        module_ = p.fixture != nullptr
                      ? WriteModule(std::filesystem::path(p.fixture).stem().string(), FixtureText(p.fixture))
                      : CopySample(p.sample);
        // The dry runs: the listing alone, then the whole path, with what it sets and the
        // calls it makes.
        MdlRun listing;
        {
            const mdlstandin::QuietSdk quiet;
            List(module_, listing);
        }
        listingCalls_ = listing.sdkCalls;
        allListingCalls_ = listing.allSdkCalls;
        {
            const mdlstandin::QuietSdk quiet;
            clean_ = Run(module_);
        }
        ASSERT_EQ(clean_.outcome.records.size(), 1u);
        ASSERT_EQ(Clean().status, kQorOk) << "the module converts cleanly";
        ASSERT_TRUE(Clean().performance.has_value());
        ASSERT_GT(clean_.hostCalls, 0);
        ASSERT_GT(allListingCalls_, 0u);
        ASSERT_GT(clean_.allSdkCalls, allListingCalls_);
        ASSERT_EQ(listing.hostCalls, 0) << "a listing makes no fallible host call";
    }

    const RecordOutcome& Clean() const { return clean_.outcome.records[0]; }

    // Runs the path with the faults armed by arm(), the SDK quiet.
    MdlRun RunFaulted(const std::function<void()>& arm) {
        const mdlstandin::QuietSdk quiet;
        return Run(module_, arm);
    }

    // Runs the path expecting the armed throw to reach this caller as an Exception.
    template <typename Exception, typename Check>
    MdlRun ExpectThrown(const std::function<void()>& arm, Check&& check) {
        const mdlstandin::QuietSdk quiet;
        MdlRun run;
        bool thrown = false;
        try {
            Run(module_, run, arm);
        } catch (const Exception& e) {
            thrown = true;
            check(e);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another exception arrived: " << e.what();
        }
        EXPECT_TRUE(thrown) << "the armed call did not throw through to the caller";
        return run;
    }

    std::filesystem::path module_;
    MdlRun clean_;
    std::map<std::string, std::uint64_t> listingCalls_;
    std::uint64_t allListingCalls_ = 0;
};

// --- exceptions -----------------------------------------------------------------------------

TEST_P(MdlFaultSweep, SdkBadAllocAtEveryCallReachesTheCallerAndCommitsNothingItInterrupted) {
    for (std::uint64_t k = 1; k <= clean_.allSdkCalls; ++k) {
        SCOPED_TRACE(::testing::Message() << "SDK call " << k << " of " << clean_.allSdkCalls);
        const MdlRun run = ExpectThrown<std::bad_alloc>([&] { hooks_.ThrowAt(k); }, [](const std::bad_alloc&) {});
        EXPECT_EQ(run.allSdkCalls, k) << "the SDK is not called again once it threw";
        // The listing's commit is its last call; the creation's is never reached.
        const bool listed = k > allListingCalls_;
        EXPECT_EQ(run.sdkCalls.at("commit"), listed ? 1u : 0u);
        EXPECT_EQ(run.inDatabase, listed);
    }
}

TEST_P(MdlFaultSweep, HostExceptionsAtEveryCallReachTheCallerUnchanged) {
    // The last fallible host call attaches the performance material, after the MDL work
    // committed; every one before it interrupts the creation before its commit.
    for (std::int64_t k = 1; k <= clean_.hostCalls; ++k) {
        SCOPED_TRACE(::testing::Message() << "host call " << k << " of " << clean_.hostCalls);
        const std::uint64_t commits = k == clean_.hostCalls ? 2u : 1u;
        const MdlRun badAlloc = ExpectThrown<std::bad_alloc>(
            [&] { hostfaults::ThrowAt(k, hostfaults::Throw::BadAlloc); }, [](const std::bad_alloc&) {});
        EXPECT_EQ(badAlloc.sdkCalls.at("commit"), commits);
        EXPECT_TRUE(badAlloc.inDatabase) << "the listing committed the module";
        const MdlRun host = ExpectThrown<hostfaults::QorException>(
            [&] { hostfaults::ThrowAt(k, hostfaults::Throw::HostException); },
            [](const hostfaults::QorException& e) {
                EXPECT_EQ(e.status(), kGeneralFailure);
                EXPECT_STREQ(e.what(), "injected host failure");
            });
        EXPECT_EQ(host.sdkCalls.at("commit"), commits);
    }
}

TEST_P(MdlFaultSweep, OneCallPastTheLastRunsThrough) {
    // The sweeps end at the last call: one more arms nothing the path reaches.
    const MdlRun sdk = RunFaulted([&] { hooks_.ThrowAt(clean_.allSdkCalls + 1); });
    const MdlRun host = RunFaulted([&] { hostfaults::ThrowAt(clean_.hostCalls + 1); });
    EXPECT_TRUE(sdk.outcome.records == clean_.outcome.records);
    EXPECT_TRUE(host.outcome.records == clean_.outcome.records);
}

// --- SDK failures ---------------------------------------------------------------------------

// Whether call number `k` of `operation` in the creation (the listing's calls not counted)
// fails the creation: the transaction, its context, the module, the definition (the first
// access; the others read the semantics of the layers), the instance, its compilation and
// the distillation, and the components fetched for them (the first four: the database, the
// compiler, the factory, the distiller; without the fifth, the image component, textured
// rows stay unbaked).
bool FailsTheCreation(const std::string& operation, std::uint64_t k) {
    static const std::set<std::string> kAlways = {
        "get_global_scope",         "create_transaction",       "create_execution_context", "load_module",
        "create_material_instance", "create_compiled_material", "distill_material"};
    if (kAlways.count(operation) != 0) return true;
    if (operation == "access") return k == 1;
    if (operation == "get_api_component") return k <= 4;
    return false;
}

TEST_P(MdlFaultSweep, EveryCallOfEveryKindFailingGivesItsStatus) {
    const std::set<std::string> cleanTouched = Touched(Clean());
    for (const char* operation : kSdkOperations) {
        const std::uint64_t listing = listingCalls_.at(operation);
        const std::uint64_t calls = clean_.sdkCalls.at(operation);
        for (std::uint64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE(::testing::Message() << operation << " call " << k << " of " << calls << " (" << listing
                                              << " in the listing)");
            const MdlRun run = RunFaulted([&] { ASSERT_TRUE(hooks_.FailAt(operation, k)); });
            const std::string op = operation;
            if (k <= listing) {
                if (op == "commit") {
                    // Not committed, the module is loaded again by the creation, which commits it.
                    EXPECT_TRUE(run.outcome.records == clean_.outcome.records);
                    EXPECT_TRUE(run.inDatabase);
                } else {
                    // Every other call of the listing is needed for its names: no records.
                    EXPECT_TRUE(run.outcome.records.empty());
                    EXPECT_FALSE(run.inDatabase) << "the listing's transaction is dropped";
                }
                continue;
            }
            ASSERT_EQ(run.outcome.records.size(), 1u);
            const RecordOutcome& r = run.outcome.records[0];
            ASSERT_TRUE(r.material.has_value()) << "the host always receives a material";
            EXPECT_TRUE(run.inDatabase) << "the listing committed the module";
            if (FailsTheCreation(op, k - listing)) {
                EXPECT_EQ(r.status, kGeneralFailure);
                EXPECT_FALSE(r.performance.has_value()) << "a failed creation attaches nothing";
                EXPECT_TRUE(r.material->parameters.empty());
                EXPECT_EQ(run.sdkCalls.at("commit"), 1u) << "the creation's transaction is not committed";
                continue;
            }
            // The rest costs rows at most: baked results, paths, or a conversion.
            EXPECT_EQ(r.status, kQorOk);
            ASSERT_TRUE(r.performance.has_value());
            EXPECT_EQ(run.sdkCalls.at("commit"), 2u);
            const std::set<std::string> touched = Touched(r);
            EXPECT_TRUE(std::includes(cleanTouched.begin(), cleanTouched.end(), touched.begin(), touched.end()))
                << "nothing is written that a clean run does not write";
            if (op == "commit" || op == "get_api_component") {
                // The creation's commit is not looked at; without the image component a
                // module of constants needs none.
                if (op == "commit" || !GetParam().textured) {
                    EXPECT_TRUE(r == Clean());
                }
            } else if (op == "create_canvas" || op == "create" || op == "bake_constant" || op == "get_tile") {
                // One refused call costs one row; a row the base colour is blended with
                // changes the albedo besides.
                std::vector<std::string> differing = DifferingParameters(*Clean().performance, *r.performance);
                std::erase(differing, std::string("albedo"));
                EXPECT_LE(differing.size(), 1u) << ::testing::PrintToString(differing);
            }
        }
    }
}

TEST_P(MdlFaultSweep, TheDryRunReachesTheCallsOfItsPath) {
    // The sweeps above are only as good as the calls the path makes.
    const auto calls = [&](const char* operation) { return clean_.sdkCalls.at(operation); };
    EXPECT_EQ(calls("create_transaction"), 2u) << "one transaction for the listing, one for the creation";
    EXPECT_EQ(calls("commit"), 2u);
    EXPECT_EQ(calls("get_api_component"), 9u);
    EXPECT_EQ(calls("distill_material"), 1u);
    EXPECT_GT(calls("create_baker"), 5u);
    EXPECT_GT(calls("lookup_sub_expression"), 0u);
    EXPECT_GT(calls("access"), 2u) << "the module, the definition and the semantics of the layers";
    if (GetParam().textured) {
        EXPECT_GT(calls("create_canvas"), 0u);
        EXPECT_GT(calls("bake_texture"), 0u);
        EXPECT_GT(calls("get_tile"), 0u);
    } else {
        EXPECT_EQ(calls("create_canvas"), 0u);
        EXPECT_GT(calls("bake_constant"), 10u);
    }
    std::uint64_t counted = 0;
    for (const char* operation : kSdkOperations) counted += calls(operation);
    EXPECT_EQ(counted, clean_.allSdkCalls) << "the sweep by kind covers every call";
}

// --- host failures --------------------------------------------------------------------------

TEST_P(MdlFaultSweep, HostRefusingASetterOrATextureLosesThatParameterOnly) {
    // The MDL side does not look at the host's setter statuses; a refused texture is a null
    // texture, which the setter refuses in turn.
    for (const CallKind kind : {CallKind::SetParameter, CallKind::CreateTexture}) {
        for (std::int64_t k = 1; k <= clean_.hostCalls; ++k) {
            SCOPED_TRACE(::testing::Message() << (kind == CallKind::SetParameter ? "setter " : "texture ") << k);
            const MdlRun run = RunFaulted([&] { hostfaults::FailAt(kind, k); });
            ASSERT_EQ(run.outcome.records.size(), 1u);
            const RecordOutcome& r = run.outcome.records[0];
            EXPECT_EQ(r.status, kQorOk);
            ASSERT_TRUE(r.performance.has_value());
            EXPECT_LE(DifferingParameters(*Clean().performance, *r.performance).size(), 1u);
        }
    }
}

TEST_P(MdlFaultSweep, HostRefusingAMaterialOrTheAttach) {
    struct Case {
        CallKind kind;
        std::int64_t k;
        QorStatus status;
        bool material;
    };
    const Case cases[] = {
        // The record's own material: the MDL work runs, the attach to nothing is refused.
        {CallKind::CreateMaterial, 1, kInvalidArgument, false},
        // The performance material: the MDL work runs without one, nothing to attach.
        {CallKind::CreateMaterial, 2, kInvalidArgument, true},
        {CallKind::SetPerformance, 1, kGeneralFailure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " call " << c.k);
        const MdlRun run = RunFaulted([&] { hostfaults::FailAt(c.kind, c.k); });
        ASSERT_EQ(run.outcome.records.size(), 1u);
        const RecordOutcome& r = run.outcome.records[0];
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.material.has_value(), c.material);
        EXPECT_FALSE(r.performance.has_value()) << "the performance material is given up";
        EXPECT_EQ(run.sdkCalls.at("commit"), 2u) << "the MDL work succeeded and committed";
    }
}

INSTANTIATE_TEST_SUITE_P(MdlPaths, MdlFaultSweep, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace reliability
