// Volumetric media (RGB and spectral), the spectrum-to-RGB reduction and transmissive
// layered materials, through stand-in files built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AxFFixtures.h"
#include "TestPaths.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"

namespace {

using namespace axffixture;
using axfstandin::Texture;
using Spectrum = std::array<float, kSpectralSampleCount>;

const char* const kClearcoatLayer = "AxFSvbsdfGGXDiracSimpleNoRefract";
const char* const kRoughLayer = "AxFSvbsdfGGX";

// A layer of the given profile (version 1) and textures, without properties.
axfstandin::Layer Layer(const std::string& profile, std::vector<axfstandin::Texture> textures) {
    axfstandin::Layer layer;
    layer.profile.name = profile;
    layer.textures = std::move(textures);
    return layer;
}

// The diffuse albedo and the attenuation of one channel, in double precision.
double ExpectedAlbedo(double sigmaA, double sigmaS, double g) {
    const double alpha = sigmaS / (sigmaA + sigmaS);
    const double s = std::sqrt((1.0 - alpha) / (1.0 - g * alpha));
    return (1.0 - 0.139 * s) * (1.0 - s) / (1.0 + 1.17 * s);
}

void ExpectColor(const VisMaterial& material, const std::string& name,
                 const std::array<double, 3>& expected, double tolerance) {
    const ParameterRecord& r = Param(material, name);
    ASSERT_EQ(r.kind, ValueKind::Float3) << name;
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(r.floats[c], expected[c], tolerance) << name << "[" << c << "]";
}

std::array<float, 3> Color(const VisMaterial& material, const std::string& name) {
    const ParameterRecord& r = Param(material, name);
    EXPECT_EQ(r.kind, ValueKind::Float3) << name;
    if (r.floats.size() != 3) return {};
    return {r.floats[0], r.floats[1], r.floats[2]};
}

bool IsSet(const VisMaterial& material, const std::string& name) {
    return Param(material, name).kind != ValueKind::None;
}

// The names of every parameter a material had set.
std::vector<std::string> SetNames(const VisMaterial& material) {
    std::vector<std::string> names;
    const hoststandin::Model* model = &ModelOf(material.GetMaterialModel());
    for (std::int32_t i = 0; i < model->GetParameterCount(); ++i)
        if (RecordOf(material).GetRecord(i).kind != ValueKind::None)
            names.push_back(model->GetParameterName(i));
    return names;
}

// A texture holding `values` for its first texel and 9 in every other one, so that taking
// anything but the first texel shows.
Texture FirstTexel(const std::string& name, std::vector<float> values, std::int32_t width = 2) {
    const auto channels = static_cast<std::int32_t>(values.size());
    std::vector<float> data = values;
    data.resize(static_cast<std::size_t>(width * width * channels), 9.0f);
    return DataTexture(name, width, width, channels, std::move(data));
}

// ---------------------------------------------------------------------------------------
// The RGB path

struct RgbVolumeCase {
    const char* label;
    std::vector<Texture> textures;
    std::array<double, 3> sigmaA;  // what the conversion should have worked with
    std::array<double, 3> sigmaS;
    double g;
    bool setsAnisotropy;
};

class RgbVolumeTest : public AxFImportTest {};

TEST_F(RgbVolumeTest, CoefficientsGiveVanDeHulstAlbedoAndAttenuation) {
    const RgbVolumeCase cases[] = {
        {"no coefficient textures: both start at 1, g at 0", {}, {1, 1, 1}, {1, 1, 1}, 0.0, false},
        {"sigmaA 0.5, sigmaS 2, g 0.5",
         {FirstTexel("SigmaA", {0.5f, 0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2, 2}),
          FirstTexel("PhaseFuncG", {0.5f})},
         {0.5, 0.5, 0.5},
         {2, 2, 2},
         0.5,
         true},
        {"purely scattering red, purely absorbing green",
         {FirstTexel("SigmaA", {0, 1, 2}), FirstTexel("SigmaS", {3, 0, 2})},
         {0, 1, 2},
         {3, 0, 2},
         0.0,
         false},
        {"a one-channel coefficient leaves zeros in green and blue",
         {FirstTexel("SigmaA", {0.5f}, 1)},
         {0.5, 0, 0},
         {1, 1, 1},
         0.0,
         false},
        {"a four-channel coefficient gives its first three",
         {FirstTexel("SigmaS", {2, 3, 4, 5}, 1)},
         {1, 1, 1},
         {2, 3, 4},
         0.0,
         false},
        {"a later texture of the same name wins",
         {FirstTexel("SigmaA", {4, 4, 4}), FirstTexel("SigmaA", {0.25f, 0.5f, 0.75f})},
         {0.25, 0.5, 0.75},
         {1, 1, 1},
         0.0,
         false},
        {"names compare with case",
         {FirstTexel("sigmaA", {4, 4, 4}), FirstTexel("PhaseFuncg", {0.9f})},
         {1, 1, 1},
         {1, 1, 1},
         0.0,
         false},
    };
    for (const RgbVolumeCase& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open =
            OpenSingle(VolumetricRepresentation(c.textures), kVolumetricProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        EXPECT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);

        std::array<double, 3> albedo{}, attenuation{};
        for (std::size_t i = 0; i < 3; ++i) {
            albedo[i] = ExpectedAlbedo(c.sigmaA[i], c.sigmaS[i], c.g);
            attenuation[i] = std::exp(-(c.sigmaA[i] + c.sigmaS[i]));
        }
        ExpectColor(*material, "subsurfaceColor", albedo, 1e-6);
        ExpectColor(*material, "attenuationColor", attenuation, 1e-6);
        ExpectColor(*material, "sheenColor", {0, 0, 0}, 0.0);
        EXPECT_EQ(Param(*material, "thinWalled").kind, ValueKind::Int);
        EXPECT_EQ(Param(*material, "thinWalled").ints, std::vector<std::int32_t>{0});
        EXPECT_EQ(FloatParam(*material, "attenuationDistance"), 1.0f);
        EXPECT_EQ(FloatParam(*material, "transparency"), 1.0f);
        EXPECT_FALSE(IsSet(*material, "ior")) << "no IOR property";
        if (c.setsAnisotropy) {
            EXPECT_EQ(FloatParam(*material, "subsurfaceAnisotropy"), static_cast<float>(c.g));
        } else {
            EXPECT_FALSE(IsSet(*material, "subsurfaceAnisotropy"));
        }
    }
}

TEST_F(RgbVolumeTest, ReferenceValues) {
    struct Case {
        const char* label;
        std::vector<Texture> textures;
        float subsurface;
        float attenuation;
    };
    const Case cases[] = {
        {"sigmaA = sigmaS = 1", {}, 0.1445f, 0.1353f},
        {"sigmaA 0.5, sigmaS 2, g 0.5",
         {FirstTexel("SigmaA", {0.5f, 0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2, 2}),
          FirstTexel("PhaseFuncG", {0.5f})},
         0.2320f,
         0.0821f},
        {"purely scattering", {FirstTexel("SigmaA", {0, 0, 0})}, 1.0f, 0.3679f},
        {"purely absorbing", {FirstTexel("SigmaS", {0, 0, 0})}, 0.0f, 0.3679f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open =
            OpenSingle(VolumetricRepresentation(c.textures), kVolumetricProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        ConvertVolumetric(open.pair, material.get());
        ExpectColor(*material, "subsurfaceColor", {c.subsurface, c.subsurface, c.subsurface}, 5e-5);
        ExpectColor(*material, "attenuationColor", {c.attenuation, c.attenuation, c.attenuation},
                    5e-5);
    }
}

TEST_F(RgbVolumeTest, UnreadableTexturesKeepThePreviousValues) {
    struct Case {
        FailingCall call;
        const char* texture;
    };
    const Case cases[] = {{FailingCall::TextureData, "SigmaA"},
                          {FailingCall::TextureSize, "SigmaA"},
                          {FailingCall::TextureName, "SigmaA"},
                          {FailingCall::TextureData, "PhaseFuncG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        OpenRepresentation open =
            OpenSingle(VolumetricRepresentation(
                           {FirstTexel("SigmaA", {3, 3, 3}), FirstTexel("PhaseFuncG", {0.5f})}),
                       kVolumetricProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        QorStatus status = 0;
        {
            const ScopedFailures failures(c.call, {c.texture});
            status = ConvertVolumetric(open.pair, material.get());
        }
        EXPECT_EQ(status, kQorOk) << "texture reads do not fail the conversion";
        const bool sigmaRead = std::string(c.texture) != "SigmaA";
        const double sigmaA = sigmaRead ? 3.0 : 1.0;
        const double g = sigmaRead ? 0.0 : 0.5;
        const double albedo = ExpectedAlbedo(sigmaA, 1.0, g);
        ExpectColor(*material, "subsurfaceColor", {albedo, albedo, albedo}, 1e-6);
        EXPECT_EQ(IsSet(*material, "subsurfaceAnisotropy"), !sigmaRead);
    }
}

TEST_F(RgbVolumeTest, TheFirstIorPropertySetsIor) {
    struct Case {
        const char* label;
        std::vector<axfstandin::Property> properties;
        bool failRead;
        float ior;  // NaN: not set
    };
    const float kNotSet = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"none", {FloatProperty("ior", 1.2f)}, false, kNotSet},
        {"one", {IntProperty("other", 3), FloatProperty("IOR", 1.33f)}, false, 1.33f},
        {"the first of two", {FloatProperty("IOR", 1.4f), FloatProperty("IOR", 2.0f)}, false, 1.4f},
        {"unreadable: 1.5", {FloatProperty("IOR", 1.4f), FloatProperty("IOR", 2.0f)}, true, 1.5f},
        {"of another type: 1.5", {IntProperty("IOR", 2)}, false, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = VolumetricRepresentation();
        rep.properties = c.properties;
        OpenRepresentation open = OpenSingle(rep, kVolumetricProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        {
            const ScopedFailures failures(
                c.failRead ? std::optional(FailingCall::Property) : std::nullopt, {"IOR"});
            EXPECT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);
        }
        if (std::isnan(c.ior)) {
            EXPECT_FALSE(IsSet(*material, "ior"));
        } else {
            EXPECT_EQ(FloatParam(*material, "ior"), c.ior);
            EXPECT_EQ(Param(*material, "ior").setCount, 1);
        }
    }
}

TEST_F(RgbVolumeTest, ReadRgbTexelTakesTheFirstThreeValuesOrFails) {
    OpenRepresentation open = OpenSingle(
        VolumetricRepresentation({FirstTexel("a", {0.1f, 0.2f, 0.3f, 0.4f}),
                                  FirstTexel("b", {0.7f}, 1), FirstTexel("c", {0.7f, 0.8f}, 4)}),
        kVolumetricProfile);
    ASSERT_TRUE(open);
    struct Case {
        std::int32_t index;
        QorStatus status;
        std::array<float, 3> rgb;
    };
    const Case cases[] = {{0, kQorOk, {0.1f, 0.2f, 0.3f}},
                          {1, kQorOk, {0.7f, 0.0f, 0.0f}},
                          {2, kQorOk, {0.7f, 0.8f, 9.0f}},
                          {3, kUnexpectedFailure, {-1.0f, -2.0f, -3.0f}},
                          {-1, kUnexpectedFailure, {-1.0f, -2.0f, -3.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        float r = -1.0f, g = -2.0f, b = -3.0f;
        EXPECT_EQ(ReadRgbTexel(open.Decoder(), c.index, r, g, b), c.status);
        EXPECT_EQ((std::array<float, 3>{r, g, b}), c.rgb);
    }
}

// ---------------------------------------------------------------------------------------
// SpectrumToRgb

// The CIE 1931 observer from the published table (tests/data): wavelength in nanometres,
// x-bar, y-bar and z-bar, every 5 nm from 380 to 780 nm.
std::vector<std::array<double, 4>> ObserverTable() {
    std::vector<std::array<double, 4>> rows;
    std::ifstream in(testpaths::SourceDir() / "tests" / "data" / "cie1931_2deg_5nm.csv");
    EXPECT_TRUE(in) << "cannot read the CIE table";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        std::istringstream row(line);
        double nm = 0, x = 0, y = 0, z = 0;
        char comma = 0;
        row >> nm >> comma >> x >> comma >> y >> comma >> z;
        rows.push_back({nm, x, y, z});
    }
    EXPECT_EQ(rows.size(), 81u);
    return rows;
}

// The observer rows at 400, 410, ..., 700 nm.
std::vector<std::array<double, 3>> ObserverSamples() {
    std::vector<std::array<double, 3>> samples;
    for (const auto& [nm, x, y, z] : ObserverTable())
        if (nm >= 400 && nm <= 700 && static_cast<int>(nm) % 10 == 0) samples.push_back({x, y, z});
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(kSpectralSampleCount));
    return samples;
}

// The spectrum p weighed at the observer rows cmf (one value per row), normalised so that
// ones everywhere give Y = 1, in linear "sRGB,E", limited to [0, 1].
template <typename Values>
std::array<double, 3> ExpectedRgb(const std::vector<std::array<double, 3>>& cmf, const Values& p) {
    constexpr double m[3][3] = {{2.689989, -1.27602, -0.413844},
                                {-1.022095, 1.978261, 0.043821},
                                {0.061203, -0.224411, 1.162859}};
    double xyz[3] = {0, 0, 0}, norm = 0;
    for (std::size_t k = 0; k < cmf.size(); ++k) {
        for (std::size_t i = 0; i < 3; ++i) xyz[i] += cmf[k][i] * p[k];
        norm += cmf[k][1];
    }
    std::array<double, 3> rgb{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double v = (m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2]) / norm;
        rgb[c] = std::max(0.0, std::min(1.0, v));
    }
    return rgb;
}

Spectrum Filled(float value) {
    Spectrum s;
    s.fill(value);
    return s;
}

TEST(SpectrumToRgbTest, FlatSpectra) {
    struct Case {
        float value;
        std::array<float, 3> rgb;
        float tolerance;
    };
    const Case cases[] = {
        {1.0f, {0.99758f, 1.0f, 0.99618f}, 2e-5f},  // green near 1.0013 is limited to 1
        {0.0f, {0.0f, 0.0f, 0.0f}, 0.0f},
        {0.5f, {0.49879f, 0.500645f, 0.49809f}, 2e-5f},
        {-1.0f, {0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::array<float, 3> rgb = SpectrumToRgb(Filled(c.value));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], c.tolerance) << i;
    }
}

TEST(SpectrumToRgbTest, NaNLandsInRange) {
    Spectrum s = Filled(0.5f);
    s[7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SpectrumToRgb(s), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

// Each sample weighted on its own, against the published table: a wrong or shifted
// table entry moves the result far beyond single-precision rounding.
TEST(SpectrumToRgbTest, MatchesThePublishedObserverAtEverySample) {
    const std::vector<std::array<double, 3>> cmf = ObserverSamples();
    ASSERT_EQ(cmf.size(), static_cast<std::size_t>(kSpectralSampleCount));
    for (int k = 0; k < kSpectralSampleCount; ++k) {
        SCOPED_TRACE(400 + 10 * k);
        Spectrum p = Filled(0.5f);
        p[static_cast<std::size_t>(k)] += 0.4f;
        const std::array<double, 3> expected = ExpectedRgb(cmf, p);
        const std::array<float, 3> rgb = SpectrumToRgb(p);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_GT(expected[i], 0.0) << "the case should not be clamped";
            EXPECT_LT(expected[i], 1.0) << "the case should not be clamped";
            EXPECT_NEAR(rgb[i], expected[i], 2e-6) << i;
        }
    }
}

TEST(SpectrumToRgbTest, ClampsSaturatedSpectra) {
    const std::vector<std::array<double, 3>> cmf = ObserverSamples();
    ASSERT_EQ(cmf.size(), static_cast<std::size_t>(kSpectralSampleCount));
    for (const int k : {0, 10, 15, 25, 30}) {
        SCOPED_TRACE(400 + 10 * k);
        Spectrum p{};
        p[static_cast<std::size_t>(k)] = 20.0f;
        const std::array<double, 3> expected = ExpectedRgb(cmf, p);
        const std::array<float, 3> rgb = SpectrumToRgb(p);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], expected[i], 1e-5) << i;
    }
}

// The published values in single precision, the sums over 400 to 700 nm in single
// precision, normalised before the matrix is applied: each answer exactly, where a
// tolerance would let sums in double (a few bits away) or a matrix digit slip through.
TEST(SpectrumToRgbTest, SumsInSinglePrecision) {
    const std::vector<std::array<double, 3>> cmf = ObserverSamples();
    ASSERT_EQ(cmf.size(), static_cast<std::size_t>(kSpectralSampleCount));
    const float m[3][3] = {{2.689989f, -1.27602f, -0.413844f},
                           {-1.022095f, 1.978261f, 0.043821f},
                           {0.061203f, -0.224411f, 1.162859f}};
    bool doubleDiffers = false;
    for (int variant = 0; variant < 8; ++variant) {
        SCOPED_TRACE(variant);
        Spectrum p{};
        for (int k = 0; k < kSpectralSampleCount; ++k)
            p[static_cast<std::size_t>(k)] = 0.2f + 0.6f * static_cast<float>((k * (variant + 3)) % 31) / 31.0f;
        float xyz[3] = {0.0f, 0.0f, 0.0f};
        float norm = 0.0f;
        double xyzDouble[3] = {0.0, 0.0, 0.0};
        double normDouble = 0.0;
        for (std::size_t k = 0; k < cmf.size(); ++k) {
            for (std::size_t i = 0; i < 3; ++i) {
                xyz[i] += static_cast<float>(cmf[k][i]) * p[k];
                xyzDouble[i] += static_cast<double>(static_cast<float>(cmf[k][i])) * p[k];
            }
            norm += static_cast<float>(cmf[k][1]);
            normDouble += static_cast<float>(cmf[k][1]);
        }
        for (float& v : xyz) v /= norm;
        std::array<float, 3> expected{};
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2];
            expected[c] = std::max(0.0f, std::min(1.0f, v));
            float fromDouble[3];
            for (std::size_t i = 0; i < 3; ++i) fromDouble[i] = static_cast<float>(xyzDouble[i] / normDouble);
            const float w = m[c][0] * fromDouble[0] + m[c][1] * fromDouble[1] + m[c][2] * fromDouble[2];
            doubleDiffers = doubleDiffers || std::max(0.0f, std::min(1.0f, w)) != expected[c];
        }
        EXPECT_EQ(SpectrumToRgb(p), expected);
    }
    EXPECT_TRUE(doubleDiffers) << "the spectra must tell the two precisions apart";
}

// ---------------------------------------------------------------------------------------
// The spectral path

// A spectral volume stored at a few wavelengths; textures whose channel count equals the
// number of wavelengths are spectral.
axfstandin::Representation SpectralVolume(std::vector<float> wavelengths,
                                          std::vector<Texture> textures) {
    axfstandin::Representation rep = VolumetricRepresentation(std::move(textures));
    rep.spectral = true;
    rep.wavelengths = std::move(wavelengths);
    return rep;
}

class SpectralVolumeTest : public AxFImportTest {};

// A flat spectrum gives the RGB path's colour times the reduction of a flat spectrum.
TEST_F(SpectralVolumeTest, FlatSpectraMatchTheRgbPath) {
    struct Case {
        const char* label;
        std::vector<Texture> spectral;
        std::vector<Texture> rgb;
    };
    const Case cases[] = {
        {"no coefficient textures", {}, {}},
        {"sigmaA 0.5, sigmaS 2, g 0.5",
         {FirstTexel("SigmaA", {0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2}),
          FirstTexel("PhaseFuncG", {0.5f})},
         {FirstTexel("SigmaA", {0.5f, 0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2, 2}),
          FirstTexel("PhaseFuncG", {0.5f})}},
        {"only sigmaS",
         {FirstTexel("SigmaS", {0.3f, 0.3f})},
         {FirstTexel("SigmaS", {0.3f, 0.3f, 0.3f})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation spectral =
            OpenSingle(SpectralVolume({380, 780}, c.spectral), kVolumetricProfile);
        ASSERT_TRUE(spectral);
        const MaterialPtr fromSpectrum = NewTalvernMaterial();
        EXPECT_EQ(ConvertVolumetric(spectral.pair, fromSpectrum.get()), kQorOk);

        OpenRepresentation rgb = OpenSingle(VolumetricRepresentation(c.rgb), kVolumetricProfile);
        ASSERT_TRUE(rgb);
        const MaterialPtr fromRgb = NewTalvernMaterial();
        ConvertVolumetric(rgb.pair, fromRgb.get());

        for (const char* name : {"subsurfaceColor", "attenuationColor"}) {
            const std::array<float, 3> s = Color(*fromSpectrum, name);
            const std::array<float, 3> r = Color(*fromRgb, name);
            // The RGB path's value per channel, as a flat spectrum.
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(s[i], SpectrumToRgb(Filled(r[i]))[i]) << name << "[" << i << "]";
        }
        EXPECT_EQ(FloatParam(*fromSpectrum, "transparency"), 1.0f);
        EXPECT_EQ(Param(*fromSpectrum, "subsurfaceAnisotropy").kind,
                  Param(*fromRgb, "subsurfaceAnisotropy").kind);
    }
}

// Coefficients that vary over the spectrum are resampled to the 31 wavelengths and
// reduced sample by sample.
TEST_F(SpectralVolumeTest, VaryingSpectraAreReducedPerWavelength) {
    // Linear in wavelength from 400 to 700 nm, so each sample is known.
    OpenRepresentation open = OpenSingle(
        SpectralVolume({400, 700},
                       {FirstTexel("SigmaA", {0.1f, 3.1f}), FirstTexel("SigmaS", {2.0f, 0.5f})}),
        kVolumetricProfile);
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    ASSERT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);
    Spectrum albedo{}, attenuation{};
    for (std::size_t k = 0; k < albedo.size(); ++k) {
        const double t = static_cast<double>(k) / 30.0;
        const double a = 0.1 + 3.0 * t, s = 2.0 - 1.5 * t;
        albedo[k] = static_cast<float>(ExpectedAlbedo(a, s, 0.0));
        attenuation[k] = static_cast<float>(std::exp(-(a + s)));
    }
    const std::array<float, 3> expectedAlbedo = SpectrumToRgb(albedo);
    const std::array<float, 3> expectedAttenuation = SpectrumToRgb(attenuation);
    ExpectColor(*material, "subsurfaceColor",
                {expectedAlbedo[0], expectedAlbedo[1], expectedAlbedo[2]}, 1e-5);
    ExpectColor(*material, "attenuationColor",
                {expectedAttenuation[0], expectedAttenuation[1], expectedAttenuation[2]}, 1e-5);
}

// A coefficient texture that is not spectral holds fewer than 31 values: its values come
// first and the rest keep the start value 1, as without the texture. With zeros there, two
// short arrays would give 0 / 0 at the wavelengths neither reaches.
TEST_F(SpectralVolumeTest, ShortCoefficientTexturesKeepTheStartValueBeyondTheirValues) {
    struct Case {
        const char* label;
        std::vector<float> sigmaA;  // empty: no such texture
        std::vector<float> sigmaS;
    };
    const Case cases[] = {
        {"sigmaA of three values", {0.5f, 0.25f, 4.0f}, {}},
        {"both of 28 values", std::vector<float>(28, 0.5f), std::vector<float>(28, 2.0f)},
        {"sigmaS of one value", {}, {3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Texture> textures;
        for (const auto& [name, values] : {std::pair{"SigmaA", c.sigmaA}, std::pair{"SigmaS", c.sigmaS}}) {
            if (values.empty()) continue;
            Texture t = FirstTexel(name, values, 1);
            t.spectral = false;
            textures.push_back(t);
        }
        OpenRepresentation open = OpenSingle(SpectralVolume({400, 700}, textures), kVolumetricProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        ASSERT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);
        Spectrum albedo{}, attenuation{};
        for (std::size_t k = 0; k < albedo.size(); ++k) {
            const double a = k < c.sigmaA.size() ? c.sigmaA[k] : 1.0;
            const double s = k < c.sigmaS.size() ? c.sigmaS[k] : 1.0;
            albedo[k] = static_cast<float>(ExpectedAlbedo(a, s, 0.0));
            attenuation[k] = static_cast<float>(std::exp(-(a + s)));
        }
        const std::array<float, 3> rgbAlbedo = SpectrumToRgb(albedo);
        const std::array<float, 3> rgbAttenuation = SpectrumToRgb(attenuation);
        ExpectColor(*material, "subsurfaceColor", {rgbAlbedo[0], rgbAlbedo[1], rgbAlbedo[2]}, 1e-5);
        ExpectColor(*material, "attenuationColor",
                    {rgbAttenuation[0], rgbAttenuation[1], rgbAttenuation[2]}, 1e-5);
    }
}

TEST_F(SpectralVolumeTest, NoSpectralDecoderFailsAfterTheFirstSteps) {
    axfstandin::Representation rep =
        SpectralVolume({400, 700}, {FirstTexel("SigmaA", {0.5f, 0.5f})});
    rep.properties = {FloatProperty("IOR", 1.4f)};
    OpenRepresentation open = OpenSingle(rep, kVolumetricProfile);
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    {
        const ScopedFailures failures(FailingCall::CreateSpectral);
        EXPECT_EQ(ConvertVolumetric(open.pair, material.get()), kGeneralFailure);
    }
    EXPECT_EQ((SetNames(*material)),
              (std::vector<std::string>{"ior", "transparency", "thinWalled", "attenuationDistance",
                                        "sheenColor"}));
    EXPECT_EQ(FloatParam(*material, "ior"), 1.4f);
}

// A layer asked of a spectral representation that is not layered, or whose layer decoder
// cannot be made: what steps 1 and 2 set stays, and every decoder made is gone.
TEST_F(SpectralVolumeTest, LayerRequestsNeedALayeredRepresentation) {
    struct Case {
        const char* label;
        const char* profile;
        std::int32_t layers;
        bool failLayerDecoder;
        std::int32_t layer;
        QorStatus status;
    };
    const Case cases[] = {
        {"not layered", kVolumetricProfile, 2, false, 1, kGeneralFailure},
        {"layered with one layer", kLayeringProfile, 1, false, 0, kGeneralFailure},
        {"no layer decoder", kLayeringProfile, 2, true, 1, kGeneralFailure},
        {"no such layer", kLayeringProfile, 2, false, 2, kGeneralFailure},
        {"layer 1", kLayeringProfile, 2, false, 1, kQorOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = SpectralVolume({400, 700}, {});
        rep.className = kTransmissiveClass;
        rep.profile = {c.profile, 1};
        rep.properties = {FloatProperty("IOR", 1.25f)};
        for (std::int32_t i = 0; i < c.layers; ++i)
            rep.layers.push_back(Layer(kVolumetricProfile, {FirstTexel("SigmaA", {0.5f, 0.5f})}));
        OpenRepresentation open = OpenSingle(rep, c.profile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        const int decoders = axfstandin::LiveDecoderCount();
        {
            const ScopedFailures failures(
                c.failLayerDecoder ? std::optional(FailingCall::CreateLayerDecoder) : std::nullopt);
            EXPECT_EQ(ConvertVolume(open.pair.representation, c.layer, open.Decoder(), false,
                                    material.get()),
                      c.status);
        }
        EXPECT_EQ(axfstandin::LiveDecoderCount(), decoders);
        EXPECT_EQ(FloatParam(*material, "ior"), 1.25f);
        EXPECT_EQ(FloatParam(*material, "attenuationDistance"), 1.0f);
        EXPECT_FALSE(IsSet(*material, "transparency")) << "the transparency switch is off";
        EXPECT_EQ(IsSet(*material, "subsurfaceColor"), c.status == kQorOk);
        if (c.status == kQorOk) {
            const float a = static_cast<float>(ExpectedAlbedo(0.5, 1.0, 0.0));
            const std::array<float, 3> rgb = SpectrumToRgb(Filled(a));
            ExpectColor(*material, "subsurfaceColor", {rgb[0], rgb[1], rgb[2]}, 2e-6);
        }
    }
}

// The RGB path ignores the layer index: it reads the decoder it is given.
TEST_F(SpectralVolumeTest, RgbRepresentationsReadTheGivenDecoder) {
    OpenRepresentation open = OpenSingle(
        VolumetricRepresentation({FirstTexel("SigmaA", {0.5f, 0.5f, 0.5f})}), kVolumetricProfile);
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    EXPECT_EQ(ConvertVolume(open.pair.representation, 1, open.Decoder(), false, material.get()),
              kQorOk);
    const double a = ExpectedAlbedo(0.5, 1.0, 0.0);
    ExpectColor(*material, "subsurfaceColor", {a, a, a}, 1e-6);
    EXPECT_FALSE(IsSet(*material, "transparency"));
    EXPECT_FALSE(IsSet(*material, "sheenColor")) << "only the Volumetric class clears the sheen";
}

// ---------------------------------------------------------------------------------------
// Transmissive layered materials

axfstandin::Representation Layered(const std::string& layer0, std::vector<Texture> textures0,
                                   const std::string& layer1, std::vector<Texture> textures1) {
    axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, kLayeringProfile);
    rep.layers = {Layer(layer0, std::move(textures0)), Layer(layer1, std::move(textures1))};
    return rep;
}

// Layer-0 textures of every name the interface reads.
std::vector<Texture> InterfaceTextures() {
    Texture ior = DataTexture("IOR", 2, 2, 1, {1.25f, 1.5f, 1.75f, 2.0f});
    ior.type = axfstandin::TextureType::Float16;  // read as floats all the same
    return {FilledTexture("SpecularRoughness", 1, 1, {0.25f}),
            FilledTexture("TransmissionRoughness", 1, 1, {0.81f}),
            DataTexture("Normal", 2, 1, 3, {-1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.8f}), ior,
            FilledTexture("TransmissionColor", 1, 1, {0.5f, 0.5f, 0.5f})};
}

class TransmissiveLayeredTest : public AxFImportTest {};

TEST_F(TransmissiveLayeredTest, BothInterfacesOverBothBases) {
    const float srgbHalf = matcore::LinearToSrgb(0.5f);
    for (const bool clearcoat : {true, false}) {
        for (const bool volume : {false, true}) {
            SCOPED_TRACE(std::string(clearcoat ? "clear coat" : "rough interface") + " over " +
                         (volume ? "a volume" : "an SVBRDF"));
            std::vector<Texture> base;
            if (volume) {
                base = {FirstTexel("SigmaA", {0.5f, 0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2, 2}),
                        FirstTexel("PhaseFuncG", {0.5f})};
            } else {
                base = {FilledTexture("SpecularColor", 1, 1, {0.2f, 0.4f, 0.6f})};
            }
            OpenRepresentation open =
                OpenSingle(Layered(clearcoat ? kClearcoatLayer : kRoughLayer, InterfaceTextures(),
                                   volume ? kVolumetricProfile : kSvbrdfProfile, base),
                           kLayeringProfile);
            ASSERT_TRUE(open);
            const MaterialPtr material = NewTalvernMaterial();
            const VisMaterial& m = *material;
            EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);

            // The defaults.
            EXPECT_EQ(FloatParam(m, "metallic"), 0.0f);
            EXPECT_EQ(FloatParam(m, "cutoutOpacity"), 1.0f);
            EXPECT_EQ(FloatParam(m, "anisotropy"), 0.0f);
            ExpectColor(m, "sheenColor", {0, 0, 0}, 0.0);

            // Layer 0.
            EXPECT_EQ(FloatParam(m, "clearcoat"), clearcoat ? 1.0f : 0.0f);
            if (clearcoat) {
                EXPECT_EQ(FloatParam(m, "clearcoatRoughness"), 0.5f);
                EXPECT_EQ(FloatParam(m, "roughness"), 1.0f);
                EXPECT_FALSE(TextureValues(m, "clearcoatNormal").empty());
                EXPECT_FALSE(IsSet(m, "normal"));
                EXPECT_EQ(FloatParam(m, "ior"), 1.5f) << "the layer's IOR is ignored";
                ExpectColor(m, "albedo", {1, 1, 1}, 0.0);
                EXPECT_FALSE(IsSet(m, "translucency"));
                EXPECT_EQ(FloatParam(m, "transparency"), volume ? 1.0f : 0.0f);
            } else {
                EXPECT_EQ(FloatParam(m, "roughness"), 0.5f);
                EXPECT_FALSE(IsSet(m, "clearcoatRoughness"));
                EXPECT_EQ(TextureValues(m, "normal"),
                          (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f, 0.75f, 0.8f}));
                EXPECT_FALSE(IsSet(m, "clearcoatNormal"));
                EXPECT_FLOAT_EQ(FloatParam(m, "ior"), 1.625f);
                ExpectColor(m, "albedo", {srgbHalf, srgbHalf, srgbHalf}, 0.0);
                EXPECT_FLOAT_EQ(FloatParam(m, "translucency"), 0.9f);
                EXPECT_FLOAT_EQ(FloatParam(m, "transparency"), 0.1f) << "the volume step leaves it";
            }

            // Layer 1.
            if (volume) {
                ExpectColor(m, "subsurfaceColor", {0.2320, 0.2320, 0.2320}, 5e-5);
                ExpectColor(m, "attenuationColor", {0.0821, 0.0821, 0.0821}, 5e-5);
                EXPECT_EQ(FloatParam(m, "subsurfaceAnisotropy"), 0.5f);
                EXPECT_EQ(FloatParam(m, "attenuationDistance"), 1.0f);
                EXPECT_FALSE(IsSet(m, "specular"));
                EXPECT_FALSE(IsSet(m, "specularTint"));
            } else {
                EXPECT_EQ(FloatParam(m, "specular"), 1.0f) << "raised by the specular colour";
                EXPECT_TRUE(IsSet(m, "specularTint"));
                EXPECT_FALSE(IsSet(m, "subsurfaceColor"));
                EXPECT_FALSE(IsSet(m, "thinWalled"));
            }
        }
    }
}

// Without a specular texture in the SVBRDF layer, "specular" keeps the host's default.
TEST_F(TransmissiveLayeredTest, SpecularIsNotAmongTheDefaults) {
    OpenRepresentation open =
        OpenSingle(Layered(kRoughLayer, {}, kSvbrdfProfile,
                           {FilledTexture("DiffuseColor", 1, 1, {0.5f, 0.5f, 0.5f})}),
                   kLayeringProfile);
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
    EXPECT_FALSE(IsSet(*material, "specular"));
    EXPECT_EQ(FloatParam(*material, "transparency"), 0.0f);
    const float srgbHalf = matcore::LinearToSrgb(0.5f);
    ExpectColor(*material, "albedo", {srgbHalf, srgbHalf, srgbHalf}, 0.0);
}

TEST_F(TransmissiveLayeredTest, LayerIorIsTheMeanOrOneAndAHalf) {
    struct Case {
        const char* label;
        Texture texture;
        std::optional<FailingCall> failure;
        float ior;
    };
    Texture uint8 = DataTexture("IOR", 2, 1, 2, {0.2f, 0.4f, 0.6f, 1.0f});
    uint8.type = axfstandin::TextureType::UInt8;
    const Case cases[] = {
        {"float32", DataTexture("IOR", 3, 1, 1, {1.66f, 1.21f, 1.18f}), std::nullopt,
         1.66f / 3 + 1.21f / 3 + 1.18f / 3},
        {"uint8, two channels", uint8, std::nullopt,
         ((51.0f / 255 / 4 + 102.0f / 255 / 4) + 153.0f / 255 / 4) + 255.0f / 255 / 4},
        {"a stack of two slices", FilledTexture("IOR", 2, 2, {1.3f}, 2), std::nullopt, 1.5f},
        {"unreadable data", FilledTexture("IOR", 2, 2, {1.3f}), FailingCall::TextureData, 1.5f},
        {"unreadable size", FilledTexture("IOR", 2, 2, {1.3f}), FailingCall::TextureSize, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open =
            OpenSingle(Layered(kRoughLayer, {c.texture}, kSvbrdfProfile, {}), kLayeringProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        {
            const ScopedFailures failures(c.failure, {"IOR"});
            EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
        }
        // Each value divided by the count, then summed in single precision, in order.
        EXPECT_EQ(FloatParam(*material, "ior"), c.ior);
        EXPECT_EQ(Param(*material, "ior").setCount, 2) << "the default, then the layer";
    }
}

// Anything that is not one of the known layer profiles stops the conversion; what was set
// before stays, and every layer decoder made is gone.
TEST_F(TransmissiveLayeredTest, UnknownProfilesFail) {
    struct Case {
        const char* label;
        const char* wholeProfile;
        std::vector<std::string> layers;
        std::optional<FailingCall> failure;
        bool defaultsSet;
        bool interfaceSet;
    };
    const Case cases[] = {
        {"whole profile not layering",
         kVolumetricProfile,
         {kRoughLayer, kSvbrdfProfile},
         std::nullopt,
         false,
         false},
        {"a single layer", kLayeringProfile, {kRoughLayer}, std::nullopt, false, false},
        {"unreadable profiles",
         kLayeringProfile,
         {kRoughLayer, kSvbrdfProfile},
         FailingCall::CompatibilityProfile,
         false,
         false},
        {"unknown layer 0",
         kLayeringProfile,
         {"AxFSvbsdfGGXDirac", kSvbrdfProfile},
         std::nullopt,
         true,
         false},
        {"layer 0 in other case",
         kLayeringProfile,
         {"axfsvbsdfggx", kSvbrdfProfile},
         std::nullopt,
         true,
         false},
        {"a base profile as layer 0",
         kLayeringProfile,
         {kSvbrdfProfile, kSvbrdfProfile},
         std::nullopt,
         true,
         false},
        {"no layer decoders",
         kLayeringProfile,
         {kRoughLayer, kSvbrdfProfile},
         FailingCall::CreateLayerDecoder,
         true,
         false},
        {"unknown layer 1",
         kLayeringProfile,
         {kRoughLayer, "AxFCarPaint2"},
         std::nullopt,
         true,
         true},
        {"an interface profile as layer 1",
         kLayeringProfile,
         {kClearcoatLayer, kRoughLayer},
         std::nullopt,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, c.wholeProfile);
        for (const std::string& profile : c.layers)
            rep.layers.push_back(Layer(profile, {FilledTexture("SpecularRoughness", 1, 1, {0.25f})}));
        OpenRepresentation open = OpenSingle(rep, c.wholeProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        const int decoders = axfstandin::LiveDecoderCount();
        {
            const ScopedFailures failures(c.failure);
            EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kGeneralFailure);
        }
        EXPECT_EQ(axfstandin::LiveDecoderCount(), decoders);
        EXPECT_EQ(IsSet(*material, "metallic"), c.defaultsSet);
        EXPECT_EQ(IsSet(*material, "clearcoat"), c.interfaceSet);
        if (c.interfaceSet) {
            EXPECT_TRUE(IsSet(*material, "clearcoatRoughness") ||
                        FloatParam(*material, "roughness") == 0.5f);
        }
        if (!c.defaultsSet) {
            EXPECT_EQ(SetNames(*material), std::vector<std::string>{});
        }
        EXPECT_FALSE(IsSet(*material, "subsurfaceColor"));
    }
}

// A clear coat over a spectral volume: the volume is decoded through a spectral decoder
// and its layer decoder, and the coat makes the material transparent.
TEST_F(TransmissiveLayeredTest, ClearcoatOverASpectralVolume) {
    axfstandin::Representation rep =
        Layered(kClearcoatLayer, {}, kVolumetricProfile,
                {FirstTexel("SigmaA", {0.5f, 0.5f}), FirstTexel("SigmaS", {2, 2})});
    rep.spectral = true;
    rep.wavelengths = {400, 700};
    rep.layers[1].properties = {FloatProperty("IOR", 1.33f)};
    OpenRepresentation open = OpenSingle(rep, kLayeringProfile);
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
    const float a = static_cast<float>(ExpectedAlbedo(0.5, 2.0, 0.0));
    const std::array<float, 3> rgb = SpectrumToRgb(Filled(a));
    ExpectColor(*material, "subsurfaceColor", {rgb[0], rgb[1], rgb[2]}, 2e-6);
    EXPECT_EQ(FloatParam(*material, "transparency"), 1.0f);
    EXPECT_EQ(FloatParam(*material, "ior"), 1.33f) << "the volume layer's IOR property";
    EXPECT_EQ(FloatParam(*material, "clearcoat"), 1.0f);
}

// A host exception at any call leaves no decoder behind: the layer decoders, the spectral
// decoder and the layer decoder made from it are all released as the stack unwinds.
TEST_F(TransmissiveLayeredTest, HostExceptionsReleaseEveryDecoder) {
    axfstandin::Representation rep = Layered(
        kRoughLayer,
        {FilledTexture("TransmissionRoughness", 2, 2, {0.9f}),
         FilledTexture("Normal", 2, 2, {0, 0, 1})},
        kVolumetricProfile, {FirstTexel("SigmaA", {0.5f, 0.5f}), FirstTexel("PhaseFuncG", {0.2f})});
    rep.spectral = true;
    rep.wavelengths = {400, 700};
    bool finished = false;
    int thrown = 0;
    for (std::int64_t k = 1; !finished && k < 100; ++k) {
        SCOPED_TRACE(k);
        OpenRepresentation open = OpenSingle(rep, kLayeringProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        const int decoders = axfstandin::LiveDecoderCount();
        hostfaults::Reset();
        hostfaults::ThrowAt(k, hostfaults::Throw::HostException);
        try {
            EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
            finished = true;
        } catch (const hostfaults::QorException&) {
            ++thrown;
        }
        hostfaults::Reset();
        EXPECT_EQ(axfstandin::LiveDecoderCount(), decoders);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(thrown, 20) << "every setting call and image of the conversion throws once";
}

TEST_F(TransmissiveLayeredTest, IsLayeredRepresentationNeedsTheProfileAndTwoLayers) {
    struct Case {
        const char* profile;
        int layers;
        bool layered;
    };
    const Case cases[] = {{kLayeringProfile, 2, true},  {kLayeringProfile, 3, true},
                          {kLayeringProfile, 1, false}, {kLayeringProfile, 0, false},
                          {"AxFLayering ", 2, false},   {"axflayering", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " with " + std::to_string(c.layers));
        axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, c.profile);
        for (int i = 0; i < c.layers; ++i) rep.layers.push_back(Layer(kRoughLayer, {}));
        OpenRepresentation open = OpenSingle(rep, c.profile);
        ASSERT_TRUE(open);
        EXPECT_EQ(IsLayeredRepresentation(open.Decoder()), c.layered);
    }
}

// ---------------------------------------------------------------------------------------
// Spectral colours through the "sRGB,E" decoder

// A stored spectrum at a wavelength: linear between the stored wavelengths, held at its end
// values beyond them.
double SpectrumAt(const std::vector<float>& wavelengths, const std::vector<float>& values, double nm) {
    if (nm <= wavelengths.front()) return values.front();
    if (nm >= wavelengths.back()) return values.back();
    std::size_t i = 1;
    while (wavelengths[i] < nm) ++i;
    const double t = (nm - wavelengths[i - 1]) / (wavelengths[i] - wavelengths[i - 1]);
    return values[i - 1] + t * (values[i] - values[i - 1]);
}

// The colour a decoder made for "sRGB,E" gives a stored spectrum: weighed at every row of
// the observer, limited to [0, 1] as "albedo" and "specularTint" limit it.
std::array<double, 3> ExpectedSrgbE(const std::vector<float>& wavelengths, const std::vector<float>& values) {
    std::vector<std::array<double, 3>> cmf;
    std::vector<double> p;
    for (const auto& [nm, x, y, z] : ObserverTable()) {
        cmf.push_back({x, y, z});
        p.push_back(SpectrumAt(wavelengths, values, nm));
    }
    return ExpectedRgb(cmf, p);
}

// Texel after texel, the colour of each stored spectrum of `spectra` (one spectrum per texel,
// each of wavelengths.size() values).
std::vector<double> ExpectedTexels(const std::vector<float>& wavelengths, const std::vector<float>& spectra) {
    std::vector<double> texels;
    for (std::size_t at = 0; at + wavelengths.size() <= spectra.size(); at += wavelengths.size()) {
        const std::vector<float> one(spectra.begin() + static_cast<std::ptrdiff_t>(at),
                                     spectra.begin() + static_cast<std::ptrdiff_t>(at + wavelengths.size()));
        for (const double c : ExpectedSrgbE(wavelengths, one)) texels.push_back(c);
    }
    return texels;
}

void ExpectTexels(const std::vector<float>& actual, const std::vector<double>& expected, const std::string& name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << name << "[" << i << "]";
}

// The wavelengths 400, 410, ..., 700 nm, and a spectrum linear in wavelength over them.
std::vector<float> ThirtyOneWavelengths() {
    std::vector<float> nm;
    for (int k = 0; k < kSpectralSampleCount; ++k) nm.push_back(400.0f + 10.0f * static_cast<float>(k));
    return nm;
}
std::vector<float> Ramp(const std::vector<float>& wavelengths, float at400, float at700) {
    std::vector<float> values;
    for (const float nm : wavelengths) values.push_back(at400 + (at700 - at400) * (nm - 400.0f) / 300.0f);
    return values;
}
std::vector<float> Joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const std::vector<float>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class SpectralColourTest : public AxFImportTest {};

// A spectral SVBRDF's colours arrive in "sRGB,E": the diffuse colour as "albedo", the
// specular colour as "specularTint" (raising "specular"), each texel the reduction of its
// spectrum, whether stored at the 31 usual wavelengths or at three.
TEST_F(SpectralColourTest, SvbrdfColoursAreReducedToSrgbE) {
    const std::vector<float> nm31 = ThirtyOneWavelengths();
    const std::vector<float> nm3 = {450.0f, 550.0f, 650.0f};
    struct Case {
        const char* label;
        std::vector<float> wavelengths;
        std::vector<float> diffuse;   // two texels
        std::vector<float> specular;  // two texels
    };
    const Case cases[] = {
        {"31 wavelengths", nm31, Joined({Ramp(nm31, 0.1f, 0.8f), Ramp(nm31, 0.8f, 0.2f)}),
         Joined({Ramp(nm31, 0.3f, 0.3f), Ramp(nm31, 0.05f, 0.6f)})},
        {"three wavelengths", nm3, {0.9f, 0.1f, 0.1f, 0.2f, 0.6f, 0.3f}, {0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::int32_t n = static_cast<std::int32_t>(c.wavelengths.size());
        axfstandin::Representation rep = SvbrdfRepresentation(
            {DataTexture("DiffuseColor", 2, 1, n, c.diffuse), DataTexture("SpecularColor", 2, 1, n, c.specular)});
        rep.spectral = true;
        rep.wavelengths = c.wavelengths;
        OpenRepresentation open = OpenSingle(rep, kSvbrdfProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
        const std::vector<float> albedo = TextureValues(*material, "albedo");
        ExpectTexels(albedo, ExpectedTexels(c.wavelengths, c.diffuse), "albedo");
        ExpectTexels(TextureValues(*material, "specularTint"), ExpectedTexels(c.wavelengths, c.specular),
                     "specularTint");
        EXPECT_EQ(FloatParam(*material, "specular"), 1.0f);
        if (albedo.size() == 6 && n == 3) {
            EXPECT_GT(albedo[2], albedo[0]) << "most light at 450 nm is blue";
        }
    }
}

// The transmission colour of a rough layer-0 interface, spectral: reduced to "sRGB,E" on
// its way to "albedo", as a texture or, for one texel, as the encoded constant.
TEST_F(SpectralColourTest, TransmissionColourIsReducedToSrgbE) {
    const std::vector<float> nm = {420.0f, 480.0f, 560.0f, 640.0f, 690.0f};
    const std::vector<float> amber = {0.1f, 0.2f, 0.5f, 0.8f, 0.85f};
    const std::vector<float> teal = {0.4f, 0.7f, 0.6f, 0.2f, 0.1f};
    struct Case {
        const char* label;
        Texture color;
        std::vector<float> spectra;
    };
    const Case cases[] = {
        {"a texture", DataTexture("TransmissionColor", 2, 1, 5, Joined({amber, teal})), Joined({amber, teal})},
        {"one texel", DataTexture("TransmissionColor", 1, 1, 5, amber), amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = Layered(kRoughLayer, {c.color}, kSvbrdfProfile, {});
        rep.spectral = true;
        rep.wavelengths = nm;
        OpenRepresentation open = OpenSingle(rep, kLayeringProfile);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
        const std::vector<double> expected = ExpectedTexels(nm, c.spectra);
        if (c.color.width == 1) {
            std::array<double, 3> encoded{};
            for (std::size_t i = 0; i < 3; ++i) encoded[i] = matcore::LinearToSrgb(static_cast<float>(expected[i]));
            ExpectColor(*material, "albedo", encoded, 2e-6);
        } else {
            ExpectTexels(TextureValues(*material, "albedo"), expected, "albedo");
        }
    }
}

}  // namespace
