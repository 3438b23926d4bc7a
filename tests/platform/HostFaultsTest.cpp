// The stand-in host's injected exceptions and failures hit exactly the call asked for.
#include "hoststandin/HostFaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "hoststandin/Materials.h"
#include "platform/VisMaterial.h"

namespace {

using hoststandin::RecordOf;
using hoststandin::TextureOf;
using hoststandin::ValueKind;

class HostFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { hostfaults::Reset(); }
    void TearDown() override { hostfaults::Reset(); }
};

TEST_F(HostFaultsTest, ThrowsAtTheKthFallibleCall) {
    VisMaterialPrivateFactory factory;
    hostfaults::ThrowAt(3, hostfaults::Throw::HostException);
    VisMaterial* m = factory.CreateMaterial(factory.GetTalvernPBRModel_Latest());  // call 1
    EXPECT_EQ(m->SetParameterValue1f(0, 1.0f), kQorOk);                         // call 2
    EXPECT_THROW(m->SetParameterValue1f(1, 1.0f), hostfaults::QorException);    // call 3
    EXPECT_EQ(RecordOf(m).GetRecord(1).kind, ValueKind::None);
    EXPECT_EQ(m->SetParameterValue1f(1, 1.0f), kQorOk);  // disarmed after firing
    EXPECT_EQ(hostfaults::CallCount(), 4);
    m->Release();
    hostfaults::ThrowAt(1);
    EXPECT_THROW(QorPixelImage(2, 2, kQorPixelFormatRGB8), std::bad_alloc);
}

TEST_F(HostFaultsTest, FailsTheKthCallOfAKind) {
    VisMaterialPrivateFactory factory;
    hostfaults::FailAt(hostfaults::CallKind::CreateMaterial, 2);
    VisMaterial* first = factory.CreateMaterial(factory.GetTalvernPBRModel_Latest());
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(factory.CreateMaterial(factory.GetTalvernPBRModel_Latest()), nullptr);
    hostfaults::FailAt(hostfaults::CallKind::SetParameter, 1);
    EXPECT_EQ(first->SetParameterValue3f(0, 1, 1, 1), kGeneralFailure);
    EXPECT_EQ(RecordOf(first).GetRecord(0).kind, ValueKind::None);
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(1, 1, kQorPixelFormatGray8));
    hostfaults::FailAt(hostfaults::CallKind::CreateTexture, 1);
    EXPECT_EQ(TextureOf(VisTextureFactory::CreateTexture(image.get(), true, true)), nullptr);
    EXPECT_NE(TextureOf(VisTextureFactory::CreateTexture(image.get(), true, true)), nullptr);
    first->Release();
}

}  // namespace
