// The container model: Serialize and Deserialize round-trip it, and the writer refuses
// inconsistent models with a message naming the element.
#include <cmath>
#include <functional>
#include <stdexcept>
#include <ostream>

#include "StandInFixture.h"

namespace axftest {
namespace {

// Everything the model can hold, with values that survive their stored types exactly.
File Everything() {
    File file;
    Representation paint = MakeRepresentation("CarPaint2", "AxFCarPaint2");
    paint.compatible = {{"AxFCarPaint2", 1, "CCRefract"}, {"AxFCarPaint2", 2, ""}};
    paint.preview = axfstandin::Preview{2, 1, 3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}};
    Texture flakes = RampTexture("BTFflakes", 2, 2, 3, 1.0f, 4);
    for (float& v : flakes.data) v /= 255.0f;  // as uint8 decodes: byte / 255
    flakes.type = TextureType::UInt8;
    flakes.array = true;
    flakes.sizeMM = std::make_pair(5.0f, 6.0f);
    flakes.spectral = false;
    paint.textures.push_back(flakes);
    Texture colors = RampTexture("BRDFcolors", 3, 2, 3, 0.25f);
    colors.type = TextureType::Float16;
    colors.spectral = false;
    paint.textures.push_back(colors);
    paint.properties = {Property{"cc_no_refraction", PropertyType::Int, {1}, {}, {}},
                        Property{"thetaFI_sliceLUT", PropertyType::IntArray, {0, 1, 2, 3}, {}, {}},
                        Property{"IOR", PropertyType::Float, {}, {1.5f}, {}},
                        Property{"CT_coeffs", PropertyType::FloatArray, {}, {0.5f, 0.25f, 0.125f}, {}},
                        Property{"empty", PropertyType::FloatArray, {}, {}, {}},
                        Property{"comment", PropertyType::String, {}, {}, "Gr\xc3\xbcn"},
                        Property{"table", PropertyType::Int, {7, 8, 9}, {}, {}}};
    Representation layered = MakeRepresentation("TransmissiveLayered", "AxFLayering");
    layered.spectral = true;
    layered.wavelengths = {400.0f, 550.0f, 700.0f};
    Texture sigma = RampTexture("SigmaA", 1, 1, 3, 0.5f);
    sigma.spectral = true;
    Layer interface;
    interface.profile.name = "AxFSvbsdfGGX";
    Layer volume;
    volume.profile.name = "AxFVolumetric";
    volume.textures.push_back(sigma);
    Property ior;
    ior.name = "IOR";
    ior.type = PropertyType::Float;
    ior.floats = {1.2f};
    volume.properties.push_back(ior);
    layered.layers = {interface, volume};
    file.materials.push_back({"Gr\xc3\xbcn Metallic", {paint, layered}});
    file.materials.push_back({"", {}});
    return file;
}

TEST(Model, SerializeThenDeserializeGivesTheModelBack) {
    const File file = Everything();
    const std::vector<std::uint8_t> bytes = axfstandin::Serialize(file);
    File back;
    std::string reason;
    ASSERT_TRUE(axfstandin::Deserialize(bytes.data(), bytes.size(), back, &reason)) << reason;
    EXPECT_TRUE(back == file);
    EXPECT_EQ(axfstandin::Serialize(back), bytes);
}

TEST(Model, DeserializeResolvesTheSpectralDefault) {
    File file = Everything();
    file.materials[0].representations[1].layers[1].textures[0].spectral.reset();
    const std::vector<std::uint8_t> bytes = axfstandin::Serialize(file);
    File back;
    ASSERT_TRUE(axfstandin::Deserialize(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.materials[0].representations[1].layers[1].textures[0].spectral, std::optional<bool>(true));
}

TEST(Model, TextureValueCountChecksDimensionsAndOverflow) {
    Texture t;
    t.width = 3, t.height = 4, t.depth = 5, t.channels = 2;
    EXPECT_EQ(axfstandin::TextureValueCount(t), std::optional<std::uint64_t>(120));
    t.width = t.height = t.depth = t.channels = 0x7FFFFFFF;
    EXPECT_EQ(axfstandin::TextureValueCount(t), std::nullopt);
    t.width = 0;
    EXPECT_EQ(axfstandin::TextureValueCount(t), std::nullopt);
}

struct Inconsistency {
    const char* expectedStart;  // the element the message must name
    std::function<void(File&)> apply;
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const Inconsistency& c, std::ostream* os) { *os << c.expectedStart; }

class Refusals : public ::testing::TestWithParam<Inconsistency> {};

TEST_P(Refusals, WriterNamesTheElement) {
    File file = Everything();
    GetParam().apply(file);
    try {
        axfstandin::Serialize(file);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().expectedStart, 0), 0u) << e.what();
    }
}

Representation& Paint(File& f) { return f.materials[0].representations[0]; }
Representation& Layered(File& f) { return f.materials[0].representations[1]; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Inconsistency{"materials[0].representations[0].textures[1].data: holds 17 values, expected 18",
                      [](File& f) { Paint(f).textures[1].data.pop_back(); }},
        Inconsistency{"materials[0].representations[0].textures[0]: dimensions",
                      [](File& f) { Paint(f).textures[0].width = 0; }},
        Inconsistency{"materials[0].representations[0].textures[0].name: contains a NUL",
                      [](File& f) { Paint(f).textures[0].name = std::string("a\0b", 3); }},
        Inconsistency{"materials[0].name: not valid UTF-8", [](File& f) { f.materials[0].name = "\xff"; }},
        Inconsistency{"materials[0].representations[0].wavelengths",
                      [](File& f) { Paint(f).wavelengths = {500.0f}; }},
        Inconsistency{"materials[0].representations[1].wavelengths: not strictly ascending",
                      [](File& f) { Layered(f).wavelengths = {400.0f, 400.0f, 700.0f}; }},
        Inconsistency{"materials[0].representations[1].wavelengths",
                      [](File& f) { Layered(f).wavelengths.clear(); }},
        Inconsistency{"materials[0].representations[0].textures[0].spectral",
                      [](File& f) { Paint(f).textures[0].spectral = true; }},
        Inconsistency{"materials[0].representations[1].layers[1].textures[0].spectral",
                      [](File& f) { Layered(f).wavelengths = {400.0f, 700.0f}; }},
        Inconsistency{"materials[0].representations[0].properties[2]: a float property holds exactly one",
                      [](File& f) { Paint(f).properties[2].floats.push_back(2.0f); }},
        Inconsistency{"materials[0].representations[0].properties[2]: holds values of another type",
                      [](File& f) { Paint(f).properties[2].ints.push_back(2); }},
        Inconsistency{"materials[0].representations[0].preview.data: holds 5 values, expected 6",
                      [](File& f) { Paint(f).preview->data.pop_back(); }},
        Inconsistency{"materials[0].representations[0].sizeMM: not a finite number",
                      [](File& f) { Paint(f).sizeMM.first = INFINITY; }},
        Inconsistency{"materials[0].representations[0].textures[0].type",
                      [](File& f) { Paint(f).textures[0].type = static_cast<TextureType>(2); }},
        Inconsistency{"materials[0].representations[0].properties[0].type",
                      [](File& f) { Paint(f).properties[0].type = static_cast<PropertyType>(6); }}),
    [](const ::testing::TestParamInfo<Inconsistency>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace axftest
