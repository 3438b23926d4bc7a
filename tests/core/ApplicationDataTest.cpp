// Application data: shared ownership of the material among copies, and the physical
// scale read from the recorded texture sizes.
#include <gtest/gtest.h>

#include "LeakCheck.h"
#include "hoststandin/Materials.h"
#include "hoststandin/ValueEquality.h"
#include "matimport/ApplicationData.h"
#include "platform/VisMaterial.h"

namespace {

using Vis::ExtMaterialApplicationData;

class ApplicationDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline_ = testsupport::LiveCountsNow();
        live_ = baseline_.materials;
    }
    void TearDown() override { testsupport::ExpectNoLeaks(baseline_, testsupport::LiveCountsNow()); }

    static VisMaterial* Create(VisMaterialModelVersion::TypeDesc desc) {
        VisMaterialPrivateFactory factory;
        return factory.CreateMaterial(factory.GetMaterialModel(desc));
    }
    std::int32_t Index(const ExtMaterialApplicationData& d, const char* name) {
        return d.material->GetMaterialModel()->GetParameterIndex(name);
    }
    testsupport::LiveCounts baseline_;
    std::int64_t live_ = 0;  // materials alive when the test began
};

TEST_F(ApplicationDataTest, CopiesShareOneMaterialAndGiveItUpOnce) {
    {
        ExtMaterialApplicationData original;
        original.AdoptMaterial(Create({4, 4240}));
        original.textureSizes[0] = {2.0f, 3.0f};
        ExtMaterialApplicationData copy(original);
        EXPECT_EQ(copy.material, original.material);
        EXPECT_EQ(copy.textureSizes, original.textureSizes);
        original.reset();
        EXPECT_EQ(original.material, nullptr);
        EXPECT_TRUE(original.textureSizes.empty());
        EXPECT_EQ(hoststandin::LiveMaterials(), live_ + 1);  // the copy still holds it
        EXPECT_EQ(copy.textureSizes.size(), 1u);
    }
    EXPECT_EQ(hoststandin::LiveMaterials(), live_);
}

TEST_F(ApplicationDataTest, AssignmentReleasesAReplacedMaterialOnlyWhenUnshared) {
    ExtMaterialApplicationData a, b, keep;
    a.AdoptMaterial(Create({4, 4240}));
    b.AdoptMaterial(Create({34, 4220}));
    keep = b;
    b.textureSizes[1] = {5.0f, 5.0f};
    a.textureSizes[7] = {1.0f, 1.0f};
    a = b;  // a's own material had no other holder: given up
    EXPECT_EQ(hoststandin::LiveMaterials(), live_ + 1);
    EXPECT_EQ(a.material, b.material);
    EXPECT_EQ(a.textureSizes.size(), 1u);
    EXPECT_EQ(a.textureSizes.count(1), 1u);
    b = ExtMaterialApplicationData();  // still held by a and keep
    EXPECT_EQ(hoststandin::LiveMaterials(), live_ + 1);
    a = a;  // NOLINT: self-assignment keeps everything
    EXPECT_NE(a.material, nullptr);
    EXPECT_EQ(a.textureSizes.size(), 1u);
}

TEST_F(ApplicationDataTest, MaterialStoredInTheFieldIsGivenUpToo) {
    ExtMaterialApplicationData direct;
    direct.material = Create({4, 4240});
    ExtMaterialApplicationData copy(direct);
    direct.reset();
    EXPECT_EQ(hoststandin::LiveMaterials(), live_ + 1);
    copy.reset();
    copy.reset();  // reset without a material only empties the table
    EXPECT_EQ(copy.material, nullptr);
}

TEST_F(ApplicationDataTest, PhysicalScaleComesFromTheFirstKeyTextureWiderThanOneMillimetre) {
    using V = QorMathVector2Df;
    struct Entry { const char* name; V size; };
    struct Case { VisMaterialModelVersion::TypeDesc model; std::vector<Entry> entries; V expected; };
    const std::vector<Case> cases = {
        {{4, 4240}, {{"specular", {500, 250}}, {"albedo", {0.5f, 0.5f}}}, {500, 250}},
        {{4, 4240}, {{"albedo", {1.0f, 9.0f}}, {"normal", {30, 40}}}, {30, 40}},
        {{4, 4240}, {{"albedo", {1.0f, 9.0f}}}, {1, 1}},
        {{4, 4240}, {{"albedo", {20, 10}}, {"specular", {500, 250}}}, {20, 10}},
        {{4, 4240}, {{"roughness", {80, 80}}}, {1, 1}},
        {{34, 4220}, {{"btf_flakes", {20, 20}}}, {20, 20}},
        {{34, 4220}, {{"brdf_colors", {7, 8}}, {"clearcoat_normal", {1.5f, 2}}}, {1.5f, 2}},
        {{34, 4220}, {{"brdf_colors", {7, 8}}, {"clearcoat_normal", {0.5f, 2}}}, {7, 8}},
        {{35, 4230}, {}, {1, 1}},
    };
    for (const Case& c : cases) {
        ExtMaterialApplicationData data;
        data.AdoptMaterial(Create(c.model));
        for (const Entry& e : c.entries) data.textureSizes[Index(data, e.name)] = e.size;
        QorMathVector2Df scale = data.GetSomePhysicalScale();
        EXPECT_EQ(scale.x, c.expected.x) << c.model.type;
        EXPECT_EQ(scale.y, c.expected.y) << c.model.type;
    }
    ExtMaterialApplicationData empty;
    EXPECT_EQ(empty.GetSomePhysicalScale(), QorMathVector2Df(1.0f, 1.0f));
}

}  // namespace
