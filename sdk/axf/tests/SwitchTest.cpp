// The switches tests steer the stand-in with: the k-th call of a kind failing, the k-th
// allocating call throwing, the counts behind both, and answers overridden for sizes no
// container can hold.
#include <cstring>
#include <new>
#include <vector>

#include "StandInFixture.h"

namespace axftest {
namespace {

using axfstandin::FailingCall;

class Switches : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        axfstandin::ClearFailures();
    }
    void TearDown() override {
        axfstandin::ClearFailures();
        StandInTest::TearDown();
    }

    // One SVBRDF representation of two textures and a property, and a spectral one of one
    // texture, written and opened.
    FilePtr OpenSample() {
        Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
        rep.textures.push_back(RampTexture("DiffuseColor", 2, 2, 3));
        rep.textures.push_back(RampTexture("Normal", 2, 1, 3));
        rep.properties.push_back(Property{"CT_coeffs", PropertyType::FloatArray, {}, {1.0f, 2.0f}, {}});
        Representation spectral = MakeRepresentation("S", "AxFVolumetric");
        spectral.spectral = true;
        spectral.wavelengths = {400.0f, 700.0f};
        spectral.textures.push_back(RampTexture("SigmaA", 1, 1, 2));
        spectral.layers.push_back({{"AxFVolumetric", 1}, {}, {}});
        File file;
        file.materials.push_back({"Paint", {rep, spectral}});
        return WriteAndOpen(file);
    }
};

TEST_F(Switches, TheKthCallOfAKindFailsOnceWhateverItsTexture) {
    FilePtr f = OpenSample();
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    float values[12];
    axfstandin::ClearFailures();
    axfstandin::FailCallAt(FailingCall::TextureData, 2);
    EXPECT_TRUE(d->getTextureData(0, 0, 4, values));
    EXPECT_FALSE(d->getTextureData(1, 0, 4, values)) << "the second call fails";
    EXPECT_TRUE(d->getTextureData(1, 0, 4, values)) << "only once";
    EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 3);
    EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureSize), 0) << "each kind counts apart";

    // Armed relative to the calls made so far.
    axfstandin::FailCallAt(FailingCall::TextureData, 1);
    EXPECT_FALSE(d->getTextureData(0, 0, 4, values));
    axfstandin::FailCallAt(FailingCall::TextureData, 1);
    axfstandin::FailCallAt(FailingCall::TextureData, 0);
    EXPECT_TRUE(d->getTextureData(0, 0, 4, values)) << "0 disarms";

    axfstandin::ClearFailures();
    EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 0) << "clearing restarts the counts";
}

TEST_F(Switches, DecoderCreationFailsAtItsKthCall) {
    FilePtr f = OpenSample();
    v::AxFRepresentationHandle* rep = FindRep(f.get());
    axfstandin::FailCallAt(FailingCall::Create, 2);
    DecoderPtr first = Decoder(rep);
    DecoderPtr second = Decoder(rep);
    DecoderPtr third = Decoder(rep);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(third);
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 2);
}

TEST_F(Switches, TheKthAllocatingCallThrowsBadAllocAndChangesNothing) {
    FilePtr f = OpenSample();
    ASSERT_TRUE(f);
    v::AxFRepresentationHandle* rep = FindRep(f.get());
    v::AxFRepresentationHandle* spectral = FindRep(f.get(), "AxFVolumetric");
    const float wavelengths[] = {450.0f, 550.0f};
    float values[12];
    // A dry run counts the allocating calls of this sequence.
    const auto run = [&]() {
        DecoderPtr d = Decoder(rep);
        d->getTextureData(0, 0, 4, values);
        DecoderPtr s(v::TextureDecoder::createSpectral(spectral, wavelengths, 2, 1, 0, nullptr, nullptr));
        DecoderPtr layer(s->createLayerDecoder(0, nullptr, nullptr));
        EXPECT_TRUE(layer);
        FilePtr again(v::axfOpenFileW(Wide(TempPath("test.axf")).c_str(), true, true));
        EXPECT_TRUE(again);
    };
    axfstandin::ClearFailures();
    run();
    const std::int64_t calls = axfstandin::AllocatingCallCount();
    EXPECT_EQ(calls, 5);
    for (std::int64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE(k);
        axfstandin::ClearFailures();
        axfstandin::ThrowAt(k);
        EXPECT_THROW(run(), std::bad_alloc);
        EXPECT_EQ(axfstandin::LiveDecoderCount(), 0);
        EXPECT_EQ(axfstandin::LiveFileCount(), 1) << "only the file the test holds";
    }
    axfstandin::ClearFailures();
    axfstandin::ThrowAt(calls + 1);
    EXPECT_NO_THROW(run());
    axfstandin::ThrowAt(0);
}

TEST_F(Switches, OverriddenGeometryIsReportedAndItsDataWritten) {
    FilePtr f = OpenSample();
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    axfstandin::OverrideTextureSize("Normal", 3, 2, 1, 3);
    int w = 0, h = 0, depth = 0, c = 0, type = 0, mips = 0;
    bool isArray = true;
    ASSERT_TRUE(d->getTextureSize(1, 0, w, h, depth, c, type));
    EXPECT_EQ(std::vector<int>({w, h, depth, c, type}), std::vector<int>({3, 2, 1, 3, 4}));
    ASSERT_TRUE(d->getTextureParams(1, mips, w, h, depth, c, isArray));
    EXPECT_EQ(std::vector<int>({w, h, depth, c}), std::vector<int>({3, 2, 1, 3}));
    EXPECT_FALSE(isArray);
    // The six stored values, then zeros up to the 18 the geometry holds; never more.
    std::vector<float> values(19, -1.0f);
    ASSERT_TRUE(d->getTextureData(1, 0, 4, values.data()));
    EXPECT_EQ(values, std::vector<float>({0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}));
    // Other textures keep their own.
    ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, c, type));
    EXPECT_EQ(std::vector<int>({w, h, c}), std::vector<int>({2, 2, 3}));

    // A smaller geometry gets only its share of the values.
    axfstandin::ClearFailures();
    axfstandin::OverrideTextureSize("DiffuseColor", 1, 1, 1, 2);
    std::vector<float> two(3, -1.0f);
    ASSERT_TRUE(d->getTextureData(0, 0, 4, two.data()));
    EXPECT_EQ(two, std::vector<float>({0, 1, -1}));
}

TEST_F(Switches, OverriddenGeometriesThatCannotBeHeldGiveNoData) {
    FilePtr f = OpenSample();
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    const struct {
        const char* what;
        int width, height, depth, channels;
    } cases[] = {
        {"depth 0", 2, 2, 0, 3},
        {"negative width", -2, 2, 1, 3},
        {"product beyond 64 bits", 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        axfstandin::ClearFailures();
        axfstandin::OverrideTextureSize("DiffuseColor", c.width, c.height, c.depth, c.channels);
        int w = 0, h = 0, depth = 0, channels = 0, type = 0;
        ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, channels, type)) << "the answer is handed out as set";
        EXPECT_EQ(std::vector<int>({w, h, depth, channels}),
                  std::vector<int>({c.width, c.height, c.depth, c.channels}));
        float values[12];
        EXPECT_FALSE(d->getTextureData(0, 0, 4, values));
    }
}

TEST_F(Switches, OverriddenPropertySizeLeavesTheCopyBounded) {
    FilePtr f = OpenSample();
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getPropertySize(0), 8);
    axfstandin::OverridePropertySize("CT_coeffs", -4);
    EXPECT_EQ(d->getPropertySize(0), -4);
    axfstandin::OverridePropertySize("Other", 100);
    EXPECT_EQ(d->getPropertySize(0), -4);
    float values[4] = {};
    EXPECT_FALSE(d->getProperty(0, values, 5, 12)) << "more than stored is still refused";
    EXPECT_TRUE(d->getProperty(0, values, 5, 8));
    axfstandin::ClearFailures();
    EXPECT_EQ(d->getPropertySize(0), 8);
}

}  // namespace
}  // namespace axftest
