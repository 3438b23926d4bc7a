// The steps of an MDL material's creation on their own: baking the rows, the transmission
// blend, reading baked colours and writing rows into a host material.
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostMaterials.h"
#include "MdlDoubles.h"
#include "LeakCheck.h"
#include "MdlTestSupport.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "matcore/HostModels.h"
#include "mdlimport/CanvasPixels.h"
#include "mdlimport/MdlMaterial.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::ValueKind;
using mi::base::Handle;

// A fresh TalvernPBR material of the performance release, given up at the end.
struct HostMaterial {
    HostMaterial() {
        VisMaterialPrivateFactory factory;
        material.reset(factory.CreateMaterial(factory.GetMaterialModel({matcore::kTalvernPbrModelType, 4240})));
    }
    const ParameterRecord& Record(const char* name) const {
        const ParameterRecord* record = RecordOf(material).FindRecord(name);
        EXPECT_NE(record, nullptr) << name;
        static const ParameterRecord none;
        return record != nullptr ? *record : none;
    }
    testsupport::MaterialPtr material;
};

class MdlMaterialSteps : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.transaction);
        live = testsupport::LiveCountsNow(&hooks);
    }
    void TearDown() override {
        testsupport::ExpectNoLeaks(live, testsupport::LiveCountsNow(&hooks));
        EXPECT_EQ(mdltest::LiveDoubles(), 0);
    }

    Handle<mi::neuraylib::ICanvas> Canvas(const char* type, mi::Uint32 width, mi::Uint32 height,
                                          const std::vector<float>& floats) {
        auto canvas = session.Canvas(type, width, height);
        std::copy(floats.begin(), floats.end(), CanvasPixels(canvas.get()).Data());
        return canvas;
    }
    Handle<mi::IData> Colour(float r, float g, float b, float a = 1.0f) {
        auto value = session.Create("Color");
        value.get_interface<mi::IColor>()->set_value(mi::math::Color{r, g, b, a});
        return value;
    }
    Handle<mi::IData> Float(float v) {
        auto value = session.Create("Float32");
        value.get_interface<mi::IFloat32>()->set_value(v);
        return value;
    }
    static BakeParameter Row(const char* host, const char* type, RemapHandler remap = nullptr,
                             const char* path = "baked.path") {
        BakeParameter row(host, type, remap);
        row.bakePath = path;
        return row;
    }

    mdltest::SdkSession session;
    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    testsupport::LiveCounts live;
};

TEST(MdlModuleNameOf, IsTheTextBetweenTheFirstAndTheLastSeparator) {
    struct NameCase {
        const char* databaseName;
        const char* module;
    };
    const NameCase cases[] = {
        {"mdl::paint::red_lacquer", "::paint"},
        {"mdl::vendor::paints::red", "::vendor::paints"},
        {"mdl::paint", "mdl::paint"},  // one separator: taken whole
        {"red_lacquer", "red_lacquer"},
        {"m", "m"},
        {"", ""},
        {"mdl::::m", "::"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(MdlModuleNameOf(c.databaseName), c.module) << c.databaseName;
}

// ---- writing rows

TEST(BakedFloatToByte, ClampsScalesAndTruncates) {
    struct ByteCase {
        float value;
        int expected;
    };
    const ByteCase cases[] = {{0.5f, 127},  {1.0f, 255}, {1.7f, 255},       {-0.2f, 0},
                              {0.0f, 0},    {0.2f, 51},  {0.999f, 254},     {std::numeric_limits<float>::infinity(), 255},
                              {-std::numeric_limits<float>::infinity(), 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const ByteCase& c : cases) EXPECT_EQ(BakedFloatToByte(c.value), c.expected) << c.value;
}

// The conversion clamps on the float's bits for speed; over a sweep of every 509th bit
// pattern, and around each k/255, it must agree with the plain clamp-scale-truncate.
TEST(BakedFloatToByte, AgreesWithThePlainConversionOverTheWholeFloatRange) {
    const auto plain = [](float v) -> int {
        if (std::isnan(v) || v <= 0.0f) return 0;
        if (v >= 1.0f) return 255;
        return static_cast<int>(static_cast<double>(v) * 255.0);
    };
    std::uint64_t mismatches = 0;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 509) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (BakedFloatToByte(v) != plain(v)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    for (int k = 0; k <= 255; ++k) {
        const float edge = static_cast<float>(k) / 255.0f;
        for (float v : {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f)}) {
            EXPECT_EQ(BakedFloatToByte(v), plain(v)) << v;
        }
    }
    const float specials[] = {-0.0f, std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::bit_cast<float>(0x7fc00123u), std::bit_cast<float>(0xffa00001u)};
    for (float v : specials) EXPECT_EQ(BakedFloatToByte(v), plain(v)) << v;
}

TEST_F(MdlMaterialSteps, TexturesBecomeEightBitImagesInCanvasOrder) {
    HostMaterial host;
    BakeParameter metallic = Row("metallic", "Float32");
    metallic.texture = Canvas("Float32", 2, 2, {0.5f, 1.0f, 1.7f, -0.2f});
    metallic.value = Float(0.25f);  // a texture goes before a value
    ApplyBakeParameter(metallic, host.material.get());
    const ParameterRecord& grey = host.Record("metallic");
    ASSERT_EQ(grey.kind, ValueKind::Texture);
    EXPECT_EQ(grey.texture->GetFormat(), kQorPixelFormatGray8);
    EXPECT_EQ(grey.texture->GetWidth(), 2);
    EXPECT_EQ(grey.texture->GetHeight(), 2);
    EXPECT_EQ(grey.texture->GetBytes(), (std::vector<std::uint8_t>{127, 255, 255, 0}));
    EXPECT_TRUE(grey.texture->mipmaps);
    EXPECT_TRUE(grey.texture->filtered);

    BakeParameter albedo = Row("albedo", "Rgb_fp", RemapLinearToSrgb);
    albedo.texture = Canvas("Rgb_fp", 2, 1, {0.002f, 0.5f, 1.0f, 0.0f, 0.2f, 2.0f});
    ApplyBakeParameter(albedo, host.material.get());
    const ParameterRecord& rgb = host.Record("albedo");
    ASSERT_EQ(rgb.kind, ValueKind::Texture);
    EXPECT_EQ(rgb.texture->GetFormat(), kQorPixelFormatRGB8);
    std::vector<std::uint8_t> expected;
    for (float x : {0.002f, 0.5f, 1.0f, 0.0f, 0.2f, 2.0f}) expected.push_back(BakedFloatToByte(matcore::LinearToSrgb(x)));
    EXPECT_EQ(rgb.texture->GetBytes(), expected) << "remapped, then converted";

    BakeParameter normal = Row("normal", "Float32<3>", RemapNormalToUnit);
    normal.texture = Canvas("Float32<3>", 1, 1, {0.0f, -1.0f, 1.0f});
    ApplyBakeParameter(normal, host.material.get());
    EXPECT_EQ(host.Record("normal").texture->GetFormat(), kQorPixelFormatRGB8);
    EXPECT_EQ(host.Record("normal").texture->GetBytes(), (std::vector<std::uint8_t>{127, 0, 255}));
}

TEST_F(MdlMaterialSteps, ConstantsGoThroughTheSetterOfTheirType) {
    HostMaterial host;
    BakeParameter albedo = Row("albedo", "Rgb_fp", RemapLinearToSrgb);
    albedo.value = Colour(0.5f, 0.0f, 1.0f, 0.3f);
    BakeParameter normal = Row("normal", "Float32<3>", RemapNormalToUnit);
    normal.value = session.Create("Float32<3>");
    normal.value.get_interface<mi::IFloat32_3>()->set_value(mi::Float32_3{0.0f, 0.0f, 1.0f});
    BakeParameter roughness = Row("roughness", "Float32", RemapSquareRoot);
    roughness.value = Float(0.25f);
    BakeParameter distance = Row("attenuationDistance", "Float32", RemapTimesThousand);
    distance.value = Float(0.002f);
    BakeParameter thin = Row("thinWalled", "Boolean");
    thin.value = session.Create("Boolean");
    thin.value.get_interface<mi::IBoolean>()->set_value(true);
    BakeParameter thick = Row("clearcoat", "Boolean");
    thick.value = session.Create("Boolean");
    for (BakeParameter* row : {&albedo, &normal, &roughness, &distance, &thin, &thick}) {
        ApplyBakeParameter(*row, host.material.get());
    }
    const ParameterRecord& a = host.Record("albedo");
    ASSERT_EQ(a.kind, ValueKind::Float3);
    EXPECT_NEAR(a.floats[0], 0.73536f, 1e-5f);
    EXPECT_EQ(a.floats[1], 0.0f);
    EXPECT_EQ(a.floats[2], 1.0f);
    EXPECT_EQ(host.Record("normal").kind, ValueKind::Float3);
    EXPECT_EQ(host.Record("normal").floats, (std::vector<float>{0.0f, 0.0f, 1.0f})) << "a constant normal is not remapped";
    EXPECT_EQ(host.Record("roughness").kind, ValueKind::Float);
    EXPECT_EQ(host.Record("roughness").floats, std::vector<float>{0.5f});
    EXPECT_NEAR(host.Record("attenuationDistance").floats.at(0), 2.0f, 1e-5f);
    EXPECT_EQ(host.Record("thinWalled").kind, ValueKind::Int);
    EXPECT_EQ(host.Record("thinWalled").ints, std::vector<std::int32_t>{1});
    EXPECT_EQ(host.Record("clearcoat").ints, std::vector<std::int32_t>{0});
}

TEST_F(MdlMaterialSteps, RowsTheModelCannotTakeWriteNothingAndAreNotRemapped) {
    HostMaterial host;
    BakeParameter unknown = Row("noSuchParameter", "Float32", RemapSquareRoot);
    unknown.value = Float(0.25f);
    ApplyBakeParameter(unknown, host.material.get());
    EXPECT_EQ(unknown.value.get_interface<mi::IFloat32>()->get_value<mi::Float32>(), 0.25f);

    BakeParameter empty = Row("metallic", "Float32");
    ApplyBakeParameter(empty, host.material.get());
    BakeParameter oddType = Row("specular", "Sint32");
    oddType.value = session.Create("Sint32");
    ApplyBakeParameter(oddType, host.material.get());
    BakeParameter wrongInterface = Row("roughness", "Float32");
    wrongInterface.value = Colour(1.0f, 1.0f, 1.0f);
    ApplyBakeParameter(wrongInterface, host.material.get());
    BakeParameter emptyCanvas = Row("albedo", "Rgb_fp");
    emptyCanvas.texture = session.Canvas("Rgb_fp", 0, 0);
    if (emptyCanvas.texture) ApplyBakeParameter(emptyCanvas, host.material.get());
    BakeParameter noPixels = Row("normal", "Float32<3>");
    noPixels.texture = mdltest::SizeOnlyCanvas(4, 4, "Float32<3>");
    ApplyBakeParameter(noPixels, host.material.get());
    noPixels.texture.reset();

    for (const char* name : {"metallic", "specular", "roughness", "albedo", "normal"}) {
        EXPECT_EQ(host.Record(name).setCount, 0) << name;
    }
    ApplyBakeParameter(unknown, nullptr);
}

// ---- baked colours and the blend

TEST_F(MdlMaterialSteps, GetBakedColorReadsPixelsOrTheConstant) {
    BakeParameter textured = Row("albedo", "Rgb_fp");
    textured.texture = Canvas("Rgb_fp", 2, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    const mi::math::Color second = GetBakedColor(textured, 1);
    EXPECT_EQ(second.r, 0.4f);
    EXPECT_EQ(second.g, 0.5f);
    EXPECT_EQ(second.b, 0.6f);
    EXPECT_EQ(second.a, 1.0f);
    BakeParameter constant = Row("albedo", "Rgb_fp");
    constant.value = Colour(0.7f, 0.8f, 0.9f, 0.25f);
    const mi::math::Color c = GetBakedColor(constant, 5);
    EXPECT_EQ(c.r, 0.7f);
    EXPECT_EQ(c.a, 0.25f) << "the constant's own four components";
    const mi::math::Color none = GetBakedColor(Row("albedo", "Rgb_fp"), 0);
    EXPECT_EQ(none.r + none.g + none.b, 0.0f);
    EXPECT_EQ(GetBakedColor(textured, 2).r, 0.0f) << "outside the canvas";
}

// (1 - t) b + t c in single precision, as the blend computes it.
float Blend(float b, float c, float t) { return ((1.0f - t) * b) + (c * t); }

TEST_F(MdlMaterialSteps, ConstantsBlendIntoAConstantBaseColour) {
    BakeParameter base = Row("albedo", "Rgb_fp");
    base.value = Colour(0.8f, 0.2f, 0.1f, 0.5f);
    BakeParameter transmission = Row("transmissionColor", "Rgb_fp");
    transmission.value = Colour(0.1f, 0.5f, 0.9f);
    BakeParameter transparency = Row("transparency", "Float32");
    transparency.value = Float(0.25f);
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    const mi::math::Color c = base.value.get_interface<mi::IColor>()->get_value();
    EXPECT_EQ(c.r, Blend(0.8f, 0.1f, 0.25f));
    EXPECT_EQ(c.g, Blend(0.2f, 0.5f, 0.25f));
    EXPECT_EQ(c.b, Blend(0.1f, 0.9f, 0.25f));
    EXPECT_EQ(c.a, 1.0f);

    transparency.value = Float(1.5f);  // not clamped
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    EXPECT_EQ(base.value.get_interface<mi::IColor>()->get_value().r, Blend(c.r, 0.1f, 1.5f));
}

TEST_F(MdlMaterialSteps, ATexturedBaseColourBlendsEveryPixel) {
    BakeParameter base = Row("albedo", "Rgb_fp");
    base.texture = Canvas("Rgb_fp", 2, 1, {1.0f, 0.0f, 0.5f, 0.2f, 0.4f, 0.6f});
    BakeParameter transmission = Row("transmissionColor", "Rgb_fp");
    transmission.value = Colour(0.0f, 1.0f, 0.0f);
    BakeParameter transparency = Row("transparency", "Float32");
    transparency.value = Float(0.5f);
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    const float* pixels = CanvasPixels(base.texture.get()).Data();
    const std::vector<float> expected{Blend(1.0f, 0.0f, 0.5f), Blend(0.0f, 1.0f, 0.5f), Blend(0.5f, 0.0f, 0.5f),
                                      Blend(0.2f, 0.0f, 0.5f), Blend(0.4f, 1.0f, 0.5f), Blend(0.6f, 0.0f, 0.5f)};
    EXPECT_EQ(std::vector<float>(pixels, pixels + 6), expected);

    // Textured transmission and transparency too: pixel by pixel.
    transmission.value.reset();
    transmission.texture = Canvas("Rgb_fp", 2, 1, {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    transparency.value.reset();
    transparency.texture = Canvas("Float32", 2, 1, {1.0f, 0.0f});
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 6),
              (std::vector<float>{1.0f, 1.0f, 1.0f, expected[3], expected[4], expected[5]}));
}

TEST_F(MdlMaterialSteps, AConstantBaseColourIsNotBlendedWithTextures) {
    BakeParameter base = Row("albedo", "Rgb_fp");
    base.value = Colour(0.8f, 0.2f, 0.1f);
    BakeParameter transmission = Row("transmissionColor", "Rgb_fp");
    transmission.value = Colour(0.1f, 0.5f, 0.9f);
    BakeParameter transparency = Row("transparency", "Float32");
    transparency.texture = Canvas("Float32", 2, 2, {0.5f, 0.5f, 0.5f, 0.5f});
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    EXPECT_EQ(base.value.get_interface<mi::IColor>()->get_value().r, 0.8f);

    // A one-pixel texture counts as one value.
    transparency.texture = Canvas("Float32", 1, 1, {0.5f});
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    EXPECT_EQ(base.value.get_interface<mi::IColor>()->get_value().r, Blend(0.8f, 0.1f, 0.5f));
}

TEST_F(MdlMaterialSteps, TheBlendNeedsAllThreeRowsBaked) {
    struct MissingCase {
        const char* name;
        bool basePath, transmissionPath, transparencyPath;
        bool transmissionBaked, transparencyBaked;
    };
    const MissingCase cases[] = {
        {"no base path", false, true, true, true, true},
        {"no transmission path", true, false, true, true, true},
        {"no transparency path", true, true, false, true, true},
        // Baking stopped before these rows: a path, but nothing baked to read.
        {"transmission never baked", true, true, true, false, true},
        {"transparency never baked", true, true, true, true, false},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        BakeParameter base = Row("albedo", "Rgb_fp", nullptr, c.basePath ? "p" : "");
        base.value = Colour(0.8f, 0.2f, 0.1f);
        BakeParameter transmission = Row("transmissionColor", "Rgb_fp", nullptr, c.transmissionPath ? "p" : "");
        if (c.transmissionBaked) transmission.value = Colour(0.1f, 0.5f, 0.9f);
        BakeParameter transparency = Row("transparency", "Float32", nullptr, c.transparencyPath ? "p" : "");
        if (c.transparencyBaked) transparency.value = Float(0.5f);
        BlendTransmissionIntoBaseColor(base, transmission, transparency);
        const mi::math::Color colour = base.value.get_interface<mi::IColor>()->get_value();
        EXPECT_EQ(colour.r, 0.8f);
        EXPECT_EQ(colour.b, 0.1f);
    }
    BakeParameter unbakedBase = Row("albedo", "Rgb_fp");
    BakeParameter transmission = Row("transmissionColor", "Rgb_fp");
    transmission.value = Colour(0.1f, 0.5f, 0.9f);
    BakeParameter transparency = Row("transparency", "Float32");
    transparency.value = Float(0.5f);
    BlendTransmissionIntoBaseColor(unbakedBase, transmission, transparency);
    EXPECT_FALSE(unbakedBase.value);
}

TEST_F(MdlMaterialSteps, TexturesOfAnotherSizeAreNotRead) {
    BakeParameter base = Row("albedo", "Rgb_fp");
    base.texture = Canvas("Rgb_fp", 2, 2, std::vector<float>(12, 0.25f));
    BakeParameter transmission = Row("transmissionColor", "Rgb_fp");
    transmission.texture = Canvas("Rgb_fp", 1, 1, {1.0f, 1.0f, 1.0f});
    BakeParameter transparency = Row("transparency", "Float32");
    transparency.value = Float(0.5f);
    BlendTransmissionIntoBaseColor(base, transmission, transparency);
    EXPECT_EQ(CanvasPixels(base.texture.get()).Data()[11], 0.25f);
}

// ---- baking

class BakeRows : public MdlMaterialSteps {
protected:
    BakeParameterTable Table() {
        BakeParameterTable table;
        table["base_color"] = Row("albedo", "Rgb_fp", nullptr, "surface.scattering.tint");
        table["metallic"] = Row("metallic", "Float32", nullptr, "");
        table["metallic"].value = Float(1.0f);
        table["normal"] = Row("normal", "Float32<3>", nullptr, "surface.scattering.normal");
        table["roughness"] = Row("roughness", "Float32", nullptr, "surface.scattering.roughness_u");
        table["thin_walled"] = Row("thinWalled", "Boolean", nullptr, "thin_walled");
        table["volume_ior"] = Row("ior", "Rgb_fp", nullptr, "ior");
        return table;
    }
    std::shared_ptr<mdltest::BakeLog> log = std::make_shared<mdltest::BakeLog>();
};

mdltest::BakeScript Uniform(float a, float b = 0.0f, float c = 0.0f) { return {true, {a, b, c}, nullptr}; }
mdltest::BakeScript Varying() {
    return {false, {}, [](mi::Uint32 x, mi::Uint32 y) { return std::array<float, 3>{x * 0.25f, y * 0.25f, 0.5f}; }};
}

TEST_F(BakeRows, UniformRowsBecomeConstantsAndOthersSquareTextures) {
    auto distiller = mdltest::ScriptedDistiller({{"surface.scattering.tint", Varying()},
                                                 {"surface.scattering.normal", Uniform(0.0f, 0.0f, 1.0f)},
                                                 {"surface.scattering.roughness_u", Varying()},
                                                 {"thin_walled", Uniform(1.0f)},
                                                 {"ior", Uniform(1.5f, 1.5f, 1.5f)}},
                                                log);
    BakeParameterTable table = Table();
    BakeParameterRows(4, session.transaction.get(), nullptr, distiller.get(), session.imageApi.get(), table);

    EXPECT_EQ(log->bakerPaths, (std::vector<std::string>{"surface.scattering.tint", "surface.scattering.normal",
                                                         "surface.scattering.roughness_u", "thin_walled", "ior"}))
        << "key order, rows without a path skipped";
    const BakeParameter& tint = table.at("base_color");
    ASSERT_TRUE(tint.texture);
    EXPECT_FALSE(tint.value);
    EXPECT_STREQ(tint.texture->get_type(), "Rgb_fp");
    EXPECT_EQ(tint.texture->get_resolution_x(), 4u);
    EXPECT_EQ(tint.texture->get_resolution_y(), 4u);
    EXPECT_EQ(tint.texture->get_layers_size(), 1u);
    EXPECT_EQ(tint.texture->get_tile_resolution_x(), 4u) << "one tile covers the canvas";
    EXPECT_EQ(tint.texture->get_tile_resolution_y(), 4u);
    Handle<mi::neuraylib::ICanvas> gammaZero(session.imageApi->create_canvas("Rgb_fp", 1, 1, 0, 0, 1, false, 0.0f));
    EXPECT_EQ(tint.texture->get_gamma(), gammaZero->get_gamma()) << "asked for with gamma 0";
    const float* pixels = CanvasPixels(tint.texture.get()).Data();
    EXPECT_EQ(pixels[3 * 6 + 0], 0.5f);   // pixel (2, 1)
    EXPECT_EQ(pixels[3 * 6 + 1], 0.25f);
    EXPECT_EQ(log->textureSamples.at("surface.scattering.tint"), 4u);
    EXPECT_STREQ(table.at("roughness").texture->get_type(), "Float32");

    const BakeParameter& normal = table.at("normal");
    ASSERT_TRUE(normal.value);
    EXPECT_FALSE(normal.texture);
    EXPECT_STREQ(normal.value->get_type_name(), "Float32<3>");
    EXPECT_EQ(normal.value.get_interface<mi::IFloat32_3>()->get_value().z, 1.0f);
    EXPECT_EQ(log->constantSamples.at("surface.scattering.normal"), 1u);
    EXPECT_STREQ(table.at("volume_ior").value->get_type_name(), "Color");
    EXPECT_EQ(table.at("volume_ior").value.get_interface<mi::IColor>()->get_value().g, 1.5f);
    EXPECT_STREQ(table.at("thin_walled").value->get_type_name(), "Boolean");
    EXPECT_TRUE(table.at("thin_walled").value.get_interface<mi::IBoolean>()->get_value<bool>());
    EXPECT_EQ(table.at("metallic").value.get_interface<mi::IFloat32>()->get_value<mi::Float32>(), 1.0f)
        << "a default without a path stays";
}

TEST_F(BakeRows, TheFirstRowWithoutABakerStopsTheBaking) {
    // "surface.scattering.normal" has no baker: it and every row after it stay unbaked.
    auto distiller = mdltest::ScriptedDistiller({{"surface.scattering.tint", Uniform(0.5f, 0.5f, 0.5f)},
                                                 {"surface.scattering.roughness_u", Uniform(0.3f)},
                                                 {"thin_walled", Uniform(1.0f)},
                                                 {"ior", Uniform(1.5f)}},
                                                log);
    BakeParameterTable table = Table();
    BakeParameterRows(4, session.transaction.get(), nullptr, distiller.get(), session.imageApi.get(), table);
    EXPECT_EQ(log->bakerPaths, (std::vector<std::string>{"surface.scattering.tint", "surface.scattering.normal"}));
    EXPECT_TRUE(table.at("base_color").value);
    for (const char* key : {"normal", "roughness", "thin_walled", "volume_ior"}) {
        EXPECT_FALSE(table.at(key).value || table.at(key).texture) << key;
    }
}

TEST_F(BakeRows, RowsTheSdkCannotHoldStayUnbakedAndTheOthersGoOn) {
    auto distiller = mdltest::ScriptedDistiller({{"surface.scattering.tint", Uniform(0.5f)},
                                                 {"odd", Uniform(2.0f)},
                                                 {"thin_walled", Varying()},
                                                 {"ior", Uniform(1.5f)}},
                                                log);
    BakeParameterTable table;
    table["a_odd"] = Row("specular", "Sint32", nullptr, "odd");
    table["base_color"] = Row("albedo", "Rgb_fp", nullptr, "surface.scattering.tint");
    table["thin_walled"] = Row("thinWalled", "Boolean", nullptr, "thin_walled");
    table["thin_walled"].texture = mdltest::SizeOnlyCanvas(1, 1, "Float32");
    table["volume_ior"] = Row("ior", "Rgb_fp", nullptr, "ior");
    BakeParameterRows(8, session.transaction.get(), nullptr, distiller.get(), session.imageApi.get(), table);
    EXPECT_FALSE(table.at("a_odd").value) << "no constant type for Sint32";
    EXPECT_FALSE(table.at("thin_walled").texture) << "no Boolean canvas: the earlier texture is replaced by none";
    EXPECT_TRUE(table.at("volume_ior").value) << "baking goes on after both";
    EXPECT_TRUE(table.at("base_color").value);
}

}  // namespace
