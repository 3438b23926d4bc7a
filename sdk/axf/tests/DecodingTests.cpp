// The library calls against files written from the model: every call round-trips what
// the model holds.
#include <cstring>

#include "StandInFixture.h"

namespace axftest {
namespace {

using RoundTrip = StandInTest;

TEST_F(RoundTrip, Float32TextureDecodesAsWritten) {
    axfstandin::File file;
    file.materials.push_back({"Paint", {MakeRepresentation("EnergyPreservingSVBRDF", "AxFEPSvbrdfGGX")}});
    file.materials[0].representations[0].textures.push_back(MakeTexture("DiffuseColor", 4, 3, 3, 0.25f));
    FilePtr f = WriteAndOpen(file);
    ASSERT_TRUE(f);
    ASSERT_EQ(v::axfGetNumberOfMaterials(f.get()), 1);
    v::AxFRepresentationHandle* rep = FindRep(f.get());
    ASSERT_NE(rep, nullptr);
    DecoderPtr d = Decoder(rep);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->getNumTextures(), 1);
    int w = 0, h = 0, depth = 0, c = 0, type = 0;
    ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, c, type));
    EXPECT_EQ(std::vector<int>({w, h, depth, c, type}), std::vector<int>({4, 3, 1, 3, 4}));
    std::vector<float> values(36);
    ASSERT_TRUE(d->getTextureData(0, 0, 4, values.data()));
    EXPECT_EQ(values, file.materials[0].representations[0].textures[0].data);
}

}  // namespace
}  // namespace axftest
