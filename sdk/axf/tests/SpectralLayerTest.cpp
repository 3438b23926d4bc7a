// Spectral resampling and layered representations through the decoders.
#include <cmath>

#include "StandInFixture.h"

namespace axftest {
namespace {

// A spectral volume stored at 400, 500 and 700 nm: "SigmaA" holds two texels of the
// spectra (1, 3, 7) and (0, 10, 20); "PhaseFuncG" is one plain channel.
Representation SpectralVolume(TextureType sigmaType = TextureType::Float32) {
    Representation rep = MakeRepresentation("Volumetric", "AxFVolumetric");
    rep.spectral = true;
    rep.wavelengths = {400.0f, 500.0f, 700.0f};
    Texture sigma = RampTexture("SigmaA", 2, 1, 3);
    sigma.type = sigmaType;
    sigma.data = {1, 3, 7, 0, 10, 20};
    if (sigmaType == TextureType::UInt8) sigma.data = {0.0f, 0.4f, 1.0f, 1.0f, 0.2f, 0.6f};
    rep.textures.push_back(sigma);
    Texture g = RampTexture("PhaseFuncG", 1, 1, 1);
    g.data = {0.3f};
    rep.textures.push_back(g);
    rep.properties.push_back(Property{"IOR", PropertyType::Float, {}, {1.33f}, {}});
    return rep;
}

DecoderPtr Spectral(v::AxFRepresentationHandle* rep, const std::vector<float>& wavelengths) {
    return DecoderPtr(v::TextureDecoder::createSpectral(rep, wavelengths.data(),
                                                        static_cast<int>(wavelengths.size()), 1, 0,
                                                        nullptr, nullptr));
}

std::vector<float> Decode(const v::TextureDecoder& d, int index) {
    int w = 0, h = 0, depth = 0, c = 0, type = 0;
    if (!d.getTextureSize(index, 0, w, h, depth, c, type)) return {};
    std::vector<float> values(static_cast<std::size_t>(w * h * depth * c));
    if (!d.getTextureData(index, 0, 4, values.data())) return {};
    return values;
}

using Spectra = StandInTest;

TEST_F(Spectra, ResamplingInterpolatesLinearlyAndClampsAtTheEnds) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(SpectralVolume()));
    v::AxFRepresentationHandle* rep = FindRep(f.get(), "AxFVolumetric");
    ASSERT_TRUE(v::axfGetRepresentationIsSpectral(rep));
    // below the range, at a stored one, between, between the last two, at the end, above
    const std::vector<float> targets = {350, 400, 450, 600, 700, 800};
    DecoderPtr d = Spectral(rep, targets);
    ASSERT_TRUE(d);
    int w, h, depth, c, type;
    ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, c, type));
    EXPECT_EQ(c, 6) << "channels become the number of requested wavelengths";
    EXPECT_EQ(type, 4);
    const std::vector<float> expected = {1, 1, 2, 5, 7, 7, 0, 0, 5, 15, 20, 20};
    EXPECT_EQ(Decode(*d, 0), expected);
    std::vector<std::uint8_t> raw(64);
    EXPECT_FALSE(d->getTextureData(0, 0, v::TEXTURE_TYPE_BYTE, raw.data())) << "resampled values exist only as float32";
}

TEST_F(Spectra, StoredTypesAreDecodedBeforeResampling) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(SpectralVolume(TextureType::UInt8)));
    DecoderPtr d = Spectral(FindRep(f.get(), "AxFVolumetric"), {450.0f, 600.0f});
    ASSERT_TRUE(d);
    const std::vector<float> values = Decode(*d, 0);
    ASSERT_EQ(values.size(), 4u);
    const float a0 = 0.0f, a1 = 102 / 255.0f, a2 = 1.0f;  // stored 0, 102, 255
    const float b0 = 1.0f, b1 = 51 / 255.0f, b2 = 153 / 255.0f;
    EXPECT_FLOAT_EQ(values[0], a0 + 0.5f * (a1 - a0));
    EXPECT_FLOAT_EQ(values[1], a1 + 0.5f * (a2 - a1));
    EXPECT_FLOAT_EQ(values[2], b0 + 0.5f * (b1 - b0));
    EXPECT_FLOAT_EQ(values[3], b1 + 0.5f * (b2 - b1));
}

TEST_F(Spectra, PlainTexturesPassUnchanged) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(SpectralVolume()));
    DecoderPtr d = Spectral(FindRep(f.get(), "AxFVolumetric"), std::vector<float>(31, 550.0f));
    ASSERT_TRUE(d);
    int w, h, depth, c, type;
    ASSERT_TRUE(d->getTextureSize(1, 0, w, h, depth, c, type));
    EXPECT_EQ(c, 1);
    EXPECT_EQ(Decode(*d, 1), std::vector<float>({0.3f}));
    float ior = 0;
    ASSERT_TRUE(d->getProperty(0, &ior, 4, 4));
    EXPECT_EQ(ior, 1.33f);
}

// A decoder made for "sRGB,E" hands spectra out in that space: three channels of float32,
// whatever the number of stored wavelengths or the stored type.
TEST_F(Spectra, ColourDecodersReduceSpectraToThreeChannels) {
    for (const TextureType stored : {TextureType::Float32, TextureType::UInt8}) {
        SCOPED_TRACE(static_cast<int>(stored));
        FilePtr f = WriteAndOpen(SingleRepresentationFile(SpectralVolume(stored)));
        DecoderPtr d = Decoder(FindRep(f.get(), "AxFVolumetric"));
        ASSERT_TRUE(d);
        int w, h, depth, c, type;
        ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, c, type));
        EXPECT_EQ((std::vector<int>{w, h, depth, c, type}), (std::vector<int>{2, 1, 1, 3, 4}));
        bool array = true;
        int levels = 0;
        ASSERT_TRUE(d->getTextureParams(0, levels, w, h, depth, c, array));
        EXPECT_EQ(c, 3);
        EXPECT_EQ(Decode(*d, 0).size(), 6u);
        std::vector<std::uint8_t> raw(64);
        EXPECT_FALSE(d->getTextureData(0, 0, v::TEXTURE_TYPE_BYTE, raw.data())) << "reduced values exist only as float32";
        EXPECT_EQ(Decode(*d, 1), std::vector<float>({0.3f})) << "a plain texture passes as stored";
    }
}

// The reduction itself: the equal-energy white of the space, a blue light, and sums.
TEST_F(Spectra, ColourDecodersGiveTheColourOfTheSpectrum) {
    Representation rep = MakeRepresentation("EnergyPreservingSVBRDF", "AxFEPSvbrdfGGX");
    rep.spectral = true;
    rep.wavelengths = {450.0f, 550.0f, 650.0f};
    Texture color = RampTexture("DiffuseColor", 5, 1, 3);
    color.data = {0.5f, 0.5f, 0.5f,  1.0f, 0.0f, 0.0f,  0.0f, 1.0f, 0.0f,  0.0f, 0.0f, 1.0f,
                  1.0f, 1.0f, 1.0f};
    rep.textures.push_back(color);
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    const std::vector<float> rgb = Decode(*d, 0);
    ASSERT_EQ(rgb.size(), 15u);
    auto texel = [&](std::size_t i) { return std::vector<float>(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3); };
    // A flat spectrum is the white of the space, at its own level: (1, 1, 1) times the level,
    // to the few parts in 10^4 by which the tabulated observer and the matrix miss it.
    for (const std::size_t i : {0u, 4u}) {
        const float level = i == 0 ? 0.5f : 1.0f;
        for (const float v : texel(i)) EXPECT_NEAR(v, level, 1e-3f * level) << i;
    }
    // Light at 450 nm alone (held below it down to 380 nm) is blue, not red.
    const std::vector<float> blue = texel(1);
    EXPECT_GT(blue[2], blue[1]);
    EXPECT_GT(blue[2], blue[0]);
    EXPECT_GT(blue[2], 1.0f) << "saturated colours are not limited";
    EXPECT_LT(blue[0], 0.0f) << "saturated colours are not limited";
    // Light at 550 nm alone is green, at 650 nm (and beyond) red.
    EXPECT_GT(texel(2)[1], std::max(texel(2)[0], texel(2)[2]));
    EXPECT_GT(texel(3)[0], std::max(texel(3)[1], texel(3)[2]));
    // The reduction is linear: the three lights add up to the white.
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(texel(1)[c] + texel(2)[c] + texel(3)[c], texel(4)[c], 1e-5f) << c;
}

TEST_F(Spectra, SpectralDecodersNeedASpectralRepresentationAndWavelengths) {
    File file = SingleRepresentationFile(SpectralVolume());
    file.materials[0].representations.push_back(MakeRepresentation("C", "AxFEPSvbrdfGGX"));
    FilePtr f = WriteAndOpen(file);
    const float one[] = {500.0f};
    const float notFinite[] = {500.0f, NAN};
    v::AxFRepresentationHandle* spectral = FindRep(f.get(), "AxFVolumetric");
    EXPECT_EQ(v::TextureDecoder::createSpectral(FindRep(f.get()), one, 1, 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::createSpectral(spectral, one, 0, 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::createSpectral(spectral, nullptr, 1, 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::createSpectral(spectral, notFinite, 2, 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::createSpectral(nullptr, one, 1, 1, 0, nullptr, nullptr), nullptr);
}

TEST_F(Spectra, AnExplicitlyPlainTextureIsNotResampled) {
    Representation rep = SpectralVolume();
    rep.textures[0].spectral = false;  // three channels that happen to match the wavelengths
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Spectral(FindRep(f.get(), "AxFVolumetric"), {450.0f});
    ASSERT_TRUE(d);
    EXPECT_EQ(Decode(*d, 0), std::vector<float>({1, 3, 7, 0, 10, 20}));
}

// A layered representation: a rough interface over a spectral volume.
Representation Layered(bool spectral) {
    Representation rep = MakeRepresentation("TransmissiveLayered", "AxFLayering");
    rep.sizeMM = {30.0f, 40.0f};
    if (spectral) {
        rep.spectral = true;
        rep.wavelengths = {400.0f, 700.0f};
    }
    Layer interface{{"AxFSvbsdfGGX", 2}, {}, {}};
    Texture ior = RampTexture("IOR", 2, 2, 1);
    ior.data = {1.4f, 1.5f, 1.6f, 1.7f};
    interface.textures.push_back(ior);
    interface.properties.push_back(Property{"name", PropertyType::String, {}, {}, "top"});
    Layer volume{{"AxFVolumetric", 1}, {}, {}};
    Texture sigma = RampTexture("SigmaS", 1, 1, spectral ? 2 : 3);
    sigma.data = spectral ? std::vector<float>{2.0f, 8.0f} : std::vector<float>{1.0f, 2.0f, 3.0f};
    volume.textures.push_back(sigma);
    rep.layers = {interface, volume};
    return rep;
}

using Layers = StandInTest;

TEST_F(Layers, EachLayerHasItsProfileTexturesAndProperties) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(Layered(false)));
    DecoderPtr whole = Decoder(FindRep(f.get(), "AxFLayering"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->getNumLayers(), 2);
    EXPECT_EQ(whole->getNumTextures(), 0);

    struct Expected {
        const char* profile;
        int version;
        const char* texture;
        std::vector<float> values;
        int properties;
    };
    const Expected expected[] = {{"AxFSvbsdfGGX", 2, "IOR", {1.4f, 1.5f, 1.6f, 1.7f}, 1},
                                 {"AxFVolumetric", 1, "SigmaS", {1.0f, 2.0f, 3.0f}, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        v::TextureDecoder* layer = whole->createLayerDecoder(i, nullptr, nullptr);
        ASSERT_NE(layer, nullptr);
        char text[32];
        int version = 0;
        ASSERT_TRUE(layer->getRepresentationCompatibilityProfile(text, sizeof text, version));
        EXPECT_STREQ(text, expected[i].profile);
        EXPECT_EQ(version, expected[i].version);
        EXPECT_EQ(layer->getNumLayers(), 0);
        ASSERT_EQ(layer->getNumTextures(), 1);
        ASSERT_TRUE(layer->getTextureName(0, text, sizeof text));
        EXPECT_STREQ(text, expected[i].texture);
        EXPECT_EQ(Decode(*layer, 0), expected[i].values);
        EXPECT_EQ(layer->getNumProperties(), expected[i].properties);
        EXPECT_EQ(layer->getWidthMM(), 30.0f);
        EXPECT_EQ(layer->getHeightMM(), 40.0f);
        EXPECT_EQ(layer->createLayerDecoder(0, nullptr, nullptr), nullptr) << "no layers of layers";
        layer->destroy();
    }
    EXPECT_EQ(whole->createLayerDecoder(2, nullptr, nullptr), nullptr);
    EXPECT_EQ(whole->createLayerDecoder(-1, nullptr, nullptr), nullptr);
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 1);
}

TEST_F(Layers, LayerDecodersOfSpectralDecodersResampleToo) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(Layered(true)));
    v::AxFRepresentationHandle* rep = FindRep(f.get(), "AxFLayering");
    DecoderPtr spectral = Spectral(rep, {400.0f, 500.0f, 550.0f, 700.0f});
    ASSERT_TRUE(spectral);
    v::TextureDecoder* volume = spectral->createLayerDecoder(1, nullptr, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(Decode(*volume, 0), std::vector<float>({2.0f, 4.0f, 5.0f, 8.0f}));
    v::TextureDecoder* interface = spectral->createLayerDecoder(0, nullptr, nullptr);
    EXPECT_EQ(Decode(*interface, 0), std::vector<float>({1.4f, 1.5f, 1.6f, 1.7f})) << "plain texture";
    // The spectral decoder can go first: its layers hold their own state.
    spectral.reset();
    EXPECT_EQ(Decode(*volume, 0), std::vector<float>({2.0f, 4.0f, 5.0f, 8.0f}));
    v::TextureDecoder::destroy(&volume);
    interface->destroy();
}

TEST_F(Layers, LayerDecodersOfColourDecodersReduceToo) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(Layered(true)));
    DecoderPtr whole = Decoder(FindRep(f.get(), "AxFLayering"));
    ASSERT_TRUE(whole);
    v::TextureDecoder* volume = whole->createLayerDecoder(1, nullptr, nullptr);
    ASSERT_NE(volume, nullptr);
    const std::vector<float> rgb = Decode(*volume, 0);
    ASSERT_EQ(rgb.size(), 3u) << "a spectrum of 2 wavelengths as one colour";
    // 2 at 400 nm rising to 8 at 700 nm: more red than blue.
    EXPECT_GT(rgb[0], rgb[2]);
    v::TextureDecoder* interface = whole->createLayerDecoder(0, nullptr, nullptr);
    EXPECT_EQ(Decode(*interface, 0), std::vector<float>({1.4f, 1.5f, 1.6f, 1.7f})) << "plain texture";
    volume->destroy();
    interface->destroy();
}

TEST_F(Layers, RepresentationsWithoutLayersHaveNone) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(SpectralVolume()));
    DecoderPtr d = Spectral(FindRep(f.get(), "AxFVolumetric"), {500.0f});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getNumLayers(), 0);
    EXPECT_EQ(d->createLayerDecoder(0, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace axftest
