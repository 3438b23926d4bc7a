// Car paint: every property row and texture row into the car-paint model, the statuses
// they report, and the conversion end to end with its performance material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AxFFixtures.h"
#include "axfimport/AxFImport.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "matcore/HostModels.h"

namespace {

using namespace axffixture;
using axfstandin::Property;
using axfstandin::Texture;

// What a parameter should hold after the conversion.
struct Expected {
    std::string name;
    ValueKind kind;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
};

Expected Int(const std::string& name, std::int32_t value) {
    return {name, ValueKind::Int, {}, {value}};
}
Expected Float(const std::string& name, float value) {
    return {name, ValueKind::Float, {value}, {}};
}
Expected Floats(const std::string& name, std::vector<float> values) {
    return {name, ValueKind::Floats, std::move(values), {}};
}
Expected Ints(const std::string& name, std::vector<std::int32_t> values) {
    return {name, ValueKind::Ints, {}, std::move(values)};
}

// Every parameter the material had set, by name.
std::map<std::string, const ParameterRecord*> SetRecords(const VisMaterial& material) {
    std::map<std::string, const ParameterRecord*> set;
    const hoststandin::Model* model = &ModelOf(material.GetMaterialModel());
    for (std::int32_t i = 0; i < model->GetParameterCount(); ++i) {
        const ParameterRecord& r = RecordOf(material).GetRecord(i);
        if (r.kind != ValueKind::None || r.hasSampler) set[model->GetParameterName(i)] = &r;
    }
    return set;
}

// The material holds exactly the expected parameters (and no others).
void ExpectExactly(const VisMaterial& material, const std::vector<Expected>& expected) {
    std::map<std::string, const ParameterRecord*> set = SetRecords(material);
    for (const Expected& e : expected) {
        const auto found = set.find(e.name);
        if (found == set.end()) {
            ADD_FAILURE() << e.name << " was not set";
            continue;
        }
        const ParameterRecord& r = *found->second;
        EXPECT_EQ(r.kind, e.kind) << e.name;
        if (e.kind == ValueKind::Float && !e.floats.empty() && std::isnan(e.floats[0])) {
            EXPECT_TRUE(r.floats.size() == 1 && std::isnan(r.floats[0])) << e.name;
        } else {
            EXPECT_EQ(r.floats, e.floats) << e.name;
        }
        EXPECT_EQ(r.ints, e.ints) << e.name;
        set.erase(found);
    }
    for (const auto& [name, record] : set) ADD_FAILURE() << name << " was set unexpectedly";
}

std::vector<float> Sequence(std::size_t count, float start, float step) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = start + step * static_cast<float>(i);
    return values;
}

std::vector<std::int32_t> IntSequence(std::size_t count, std::int32_t start) {
    std::vector<std::int32_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = start + static_cast<std::int32_t>(i);
    return values;
}

std::vector<std::int32_t> Padded(std::vector<std::int32_t> values, std::size_t size) {
    values.resize(size, 0);
    return values;
}

class CarPaintTest : public AxFImportTest {
protected:
    // Converts a car-paint representation into a new car-paint material held by data.
    QorStatus Convert(axfstandin::Representation representation,
                      Vis::ExtMaterialApplicationData& data,
                      FailingCall call = FailingCall::Property,
                      const std::vector<std::string>& failing = {}) {
        OpenRepresentation open = OpenSingle(std::move(representation), kCarPaintProfile);
        EXPECT_TRUE(open);
        if (!open) return kUnexpectedFailure;
        AdoptCarPaintMaterial(data);
        const ScopedFailures failures(call, failing);
        return ConvertCarPaint(open.pair, data);
    }
};

struct PropertyCase {
    const char* label;
    std::vector<Property> properties;
    std::vector<std::string> unreadable;  // getProperty fails for these
    QorStatus status;
    std::vector<Expected> expected;  // everything the material ends up holding
};

TEST_F(CarPaintTest, PropertyRows) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::int32_t> lut40 = IntSequence(40, 1);
    const PropertyCase cases[] = {
        {"no properties", {}, {}, kQorOk, {Int("clearcoat_enabled", 1)}},
        {"CT_coeffs of 12 bytes",
         {FloatArrayProperty("CT_coeffs", {0.1f, 0.2f, 0.3f})},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Int("ct_n_lobes", 3),
          Floats("ct_coeffs", {0.1f, 0.2f, 0.3f, 0.0f})}},
        {"CT_coeffs of 16 bytes",
         {FloatArrayProperty("CT_coeffs", {0.1f, 0.2f, 0.3f, 0.4f})},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Int("ct_n_lobes", 4),
          Floats("ct_coeffs", {0.1f, 0.2f, 0.3f, 0.4f})}},
        {"CT_coeffs of 20 bytes",
         {FloatArrayProperty("CT_coeffs", Sequence(5, 0.1f, 0.1f))},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"empty arrays are read as nothing and passed as zeros",
         {FloatArrayProperty("CT_coeffs", {}), FloatArrayProperty("CT_F0s", {}),
          IntArrayProperty("thetaFI_sliceLUT", {})},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Int("ct_n_lobes", 0), Floats("ct_coeffs", {0, 0, 0, 0}),
          Floats("ct_f0s", {0, 0, 0, 0}), Ints("thetaFI_sliceLUT", std::vector<std::int32_t>(64, 0))}},
        {"CT_F0s and CT_spreads carry no lobe count",
         {FloatArrayProperty("CT_F0s", {0.04f, 0.05f}),
          FloatArrayProperty("CT_spreads", {0.1f, 0.2f, 0.3f, 0.4f})},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Floats("ct_f0s", {0.04f, 0.05f, 0.0f, 0.0f}),
          Floats("ct_spreads", {0.1f, 0.2f, 0.3f, 0.4f})}},
        {"CT_F0s and CT_spreads of 20 bytes",
         {FloatArrayProperty("CT_F0s", Sequence(5, 1, 1)),
          FloatArrayProperty("CT_spreads", Sequence(5, 1, 1))},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"CT arrays of another type are read and fail",
         {IntArrayProperty("CT_coeffs", {1, 2})},
         {},
         kGeneralFailure,
         {Int("clearcoat_enabled", 1), Int("ct_n_lobes", 2), Floats("ct_coeffs", {0, 0, 0, 0})}},
        {"slice table of 40 integers",
         {IntArrayProperty("thetaFI_sliceLUT", lut40)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Ints("thetaFI_sliceLUT", Padded(lut40, 64))}},
        {"slice table of 64 integers",
         {IntArrayProperty("thetaFI_sliceLUT", IntSequence(64, -5))},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Ints("thetaFI_sliceLUT", IntSequence(64, -5))}},
        {"slice table of 65 integers",
         {IntArrayProperty("thetaFI_sliceLUT", IntSequence(65, 1))},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"slice table of type 2",
         {IntProperty("thetaFI_sliceLUT", 7)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"slice table of 40 integers of type 2 (160 bytes)",
         {axfstandin::Property{"thetaFI_sliceLUT", axfstandin::PropertyType::Int, lut40, {}, {}}},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"slice table of type 5",
         {FloatArrayProperty("thetaFI_sliceLUT", Sequence(40, 1, 1))},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
        {"IOR 1.0 switches the coat off",
         {FloatProperty("IOR", 1.0f)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 0), Float("clearcoat_ior", 1.0f)}},
        {"IOR 1.5",
         {FloatProperty("IOR", 1.5f)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Float("clearcoat_ior", 1.5f)}},
        {"IOR NaN is not 1",
         {FloatProperty("IOR", kNaN)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Float("clearcoat_ior", kNaN)}},
        {"the last IOR wins",
         {FloatProperty("IOR", 1.0f), FloatProperty("IOR", 1.4f)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Float("clearcoat_ior", 1.4f)}},
        {"scalars",
         {IntProperty("cc_no_refraction", 1), FloatProperty("CT_diffuse", 0.25f),
          IntProperty("num_thetaF", 4), IntProperty("num_thetaI", 3),
          IntProperty("max_thetaI", 60)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1), Int("clearcoat_no_refraction", 1),
          Float("ct_diffuse", 0.25f), Int("num_thetaF", 4), Int("num_thetaI", 3),
          Int("max_thetaI", 60)}},
        {"unreadable scalars still set their starting values",
         {IntProperty("cc_no_refraction", 1), FloatProperty("CT_diffuse", 0.25f),
          IntProperty("num_thetaF", 4), IntProperty("num_thetaI", 3), IntProperty("max_thetaI", 60),
          FloatProperty("IOR", 1.0f)},
         {"cc_no_refraction", "CT_diffuse", "num_thetaF", "num_thetaI", "max_thetaI", "IOR"},
         kGeneralFailure,
         {Int("clearcoat_enabled", 1), Int("clearcoat_no_refraction", 0), Float("ct_diffuse", 0.0f),
          Int("num_thetaF", 0), Int("num_thetaI", 0), Int("max_thetaI", 0),
          Float("clearcoat_ior", 0.0f)}},
        {"scalars of another type fail",
         {FloatProperty("cc_no_refraction", 1.0f), IntProperty("CT_diffuse", 3)},
         {},
         kGeneralFailure,
         {Int("clearcoat_enabled", 1), Int("clearcoat_no_refraction", 0),
          Float("ct_diffuse", 0.0f)}},
        {"unreadable arrays are passed as zeros",
         {FloatArrayProperty("CT_coeffs", {1, 2, 3}), IntArrayProperty("thetaFI_sliceLUT", {1, 2})},
         {"CT_coeffs", "thetaFI_sliceLUT"},
         kGeneralFailure,
         {Int("clearcoat_enabled", 1), Int("ct_n_lobes", 3), Floats("ct_coeffs", {0, 0, 0, 0}),
          Ints("thetaFI_sliceLUT", std::vector<std::int32_t>(64, 0))}},
        {"one failure among good rows",
         {FloatProperty("CT_diffuse", 0.5f), IntProperty("num_thetaF", 4)},
         {"num_thetaF"},
         kGeneralFailure,
         {Int("clearcoat_enabled", 1), Float("ct_diffuse", 0.5f), Int("num_thetaF", 0)}},
        {"names compare with case",
         {FloatProperty("ior", 1.0f), FloatArrayProperty("ct_coeffs", {1}),
          IntProperty("Num_thetaF", 2), FloatProperty("clearcoat_ior", 2.0f)},
         {},
         kQorOk,
         {Int("clearcoat_enabled", 1)}},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = CarPaintRepresentation();
        rep.properties = c.properties;
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(Convert(rep, data, FailingCall::Property, c.unreadable), c.status);
        ExpectExactly(*data.material, c.expected);
        EXPECT_TRUE(data.textureSizes.empty());
    }
}

// Each scalar row on its own: an unreadable value reaches the status, and the parameter
// is still set from the row's starting value.
TEST_F(CarPaintTest, EachUnreadableScalarIsReported) {
    struct Case {
        Property property;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {IntProperty("cc_no_refraction", 1), {Int("clearcoat_no_refraction", 0)}},
        {FloatProperty("CT_diffuse", 0.5f), {Float("ct_diffuse", 0.0f)}},
        {IntProperty("num_thetaF", 4), {Int("num_thetaF", 0)}},
        {IntProperty("num_thetaI", 3), {Int("num_thetaI", 0)}},
        {IntProperty("max_thetaI", 60), {Int("max_thetaI", 0)}},
        {FloatProperty("IOR", 1.0f), {Float("clearcoat_ior", 0.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property.name);
        axfstandin::Representation rep = CarPaintRepresentation();
        rep.properties = {c.property};
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(Convert(rep, data, FailingCall::Property, {c.property.name}), kGeneralFailure);
        std::vector<Expected> expected = c.expected;
        expected.push_back(Int("clearcoat_enabled", 1));
        ExpectExactly(*data.material, expected);
    }
}

// Sizes are compared as unsigned: a negative size is too large, and the property is
// skipped without a trace in the material or the status.
TEST_F(CarPaintTest, NegativePropertySizesAreSkipped) {
    const Property properties[] = {
        FloatArrayProperty("CT_coeffs", {0.1f, 0.2f}), FloatArrayProperty("CT_F0s", {0.1f, 0.2f}),
        FloatArrayProperty("CT_spreads", {0.1f, 0.2f}), IntArrayProperty("thetaFI_sliceLUT", {1, 2})};
    for (const Property& property : properties) {
        SCOPED_TRACE(property.name);
        axfstandin::Representation rep = CarPaintRepresentation();
        rep.properties = {property};
        axfstandin::OverridePropertySize(property.name, -4);
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(Convert(rep, data), kQorOk);
        ExpectExactly(*data.material, {Int("clearcoat_enabled", 1)});
    }
}

// A name that cannot be read matches no row.
TEST_F(CarPaintTest, UnreadablePropertyNamesAreIgnored) {
    axfstandin::Representation rep = CarPaintRepresentation();
    rep.properties = {FloatProperty("IOR", 1.0f), FloatProperty("CT_diffuse", 0.5f)};
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(Convert(rep, data, FailingCall::PropertyName, {"IOR"}), kQorOk);
    ExpectExactly(*data.material, {Int("clearcoat_enabled", 1), Float("ct_diffuse", 0.5f)});
}

// Properties run before textures: a coat normal re-enables the coat that an IOR of 1
// switched off, even when it is a single texel that the transfer skips.
TEST_F(CarPaintTest, ClearcoatNormalReenablesTheCoat) {
    struct Case {
        const char* label;
        Texture normal;
        QorStatus status;
        bool attached;
    };
    const std::vector<float> normals = {-1.0f, 0.0f, 1.0f, 0.5f, -0.5f, 0.7f};
    const Case cases[] = {
        {"single texel", FilledTexture("ClearcoatNormal", 1, 1, {0.0f, 0.0f, 1.0f}), kSkippedByRule,
         false},
        {"2 x 1", DataTexture("ClearcoatNormal", 2, 1, 3, normals), kQorOk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        axfstandin::Representation rep = CarPaintRepresentation({c.normal});
        rep.properties = {FloatProperty("IOR", 1.0f)};
        Vis::ExtMaterialApplicationData data;
        EXPECT_EQ(Convert(rep, data), c.status);
        const VisMaterial& m = *data.material;
        EXPECT_EQ(Param(m, "clearcoat_enabled").ints, std::vector<std::int32_t>{1});
        EXPECT_EQ(Param(m, "clearcoat_enabled").setCount, 3) << "start, IOR, normal";
        EXPECT_EQ(FloatParam(m, "clearcoat_ior"), 1.0f);
        const std::int32_t key = m.GetParameterIndex("clearcoat_normal");
        ASSERT_EQ(data.textureSizes.count(key), 1u);
        EXPECT_EQ(data.textureSizes.at(key), QorMathVector2Df(100.0f, 50.0f));
        if (c.attached) {
            EXPECT_EQ(TextureValues(m, "clearcoat_normal"), normals) << "passed without remapping";
        } else {
            EXPECT_EQ(Param(m, "clearcoat_normal").kind, ValueKind::None);
        }
        EXPECT_FALSE(Param(m, "clearcoat_normal").hasSampler);
    }
}

TEST_F(CarPaintTest, ColourTableAndFlakesGetTheirSamplers) {
    Texture flakes = RampTexture("BTFflakes", 2, 2, 3, 0.01f, 4);
    flakes.array = true;
    flakes.sizeMM = std::make_pair(2.5f, 2.0f);
    const Texture colors = RampTexture("BRDFcolors", 4, 2, 3, 0.05f);
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(Convert(CarPaintRepresentation({colors, flakes}), data), kQorOk);
    const VisMaterial& m = *data.material;

    const ParameterRecord& table = Param(m, "brdf_colors");
    ASSERT_EQ(table.kind, ValueKind::Texture);
    EXPECT_EQ(table.texture->GetLayerCount(), 1);
    EXPECT_EQ(TextureValues(m, "brdf_colors"), colors.data);
    ASSERT_TRUE(table.hasSampler);
    VisMaterialTextureSampler expectedTable;
    expectedTable.addressU = expectedTable.addressV = 1;
    expectedTable.minFilter = expectedTable.magFilter = expectedTable.mipFilter = 1;
    EXPECT_EQ(table.sampler, expectedTable);

    const ParameterRecord& slices = Param(m, "btf_flakes");
    ASSERT_EQ(slices.kind, ValueKind::Texture);
    EXPECT_EQ(slices.texture->GetLayerCount(), 4);
    EXPECT_EQ(slices.texture->GetWidth(), 2);
    EXPECT_EQ(TextureValues(m, "btf_flakes"), flakes.data);
    ASSERT_TRUE(slices.hasSampler);
    VisMaterialTextureSampler expectedFlakes;
    expectedFlakes.addressU = 0;
    expectedFlakes.addressV = 0;
    expectedFlakes.minFilter = 1;
    expectedFlakes.magFilter = 3;
    expectedFlakes.mipFilter = 3;
    EXPECT_EQ(slices.sampler, expectedFlakes);

    // The flake texture's own size, in metres, scales the flakes.
    EXPECT_FLOAT_EQ(FloatParam(m, "flakes_uv_trf_scale"), 0.0025f);
    EXPECT_EQ(data.textureSizes.at(m.GetParameterIndex("btf_flakes")),
              QorMathVector2Df(2.5f, 2.0f));
    EXPECT_EQ(data.textureSizes.at(m.GetParameterIndex("brdf_colors")),
              QorMathVector2Df(100.0f, 50.0f));
    EXPECT_EQ(data.textureSizes.size(), 2u);
    EXPECT_EQ(Param(m, "clearcoat_enabled").setCount, 1);
}

// A single-texel colour table becomes an sRGB-encoded constant and still gets its sampler.
TEST_F(CarPaintTest, SingleTexelColourTable) {
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(
        Convert(CarPaintRepresentation({FilledTexture("BRDFcolors", 1, 1, {0.5f, 0.25f, 2.0f})}),
                data),
        kQorOk);
    const ParameterRecord& table = Param(*data.material, "brdf_colors");
    EXPECT_EQ(table.kind, ValueKind::Float3);
    EXPECT_EQ(table.floats, (std::vector<float>{matcore::LinearToSrgb(0.5f), matcore::LinearToSrgb(0.25f), 1.0f}));
    EXPECT_TRUE(table.hasSampler);
    EXPECT_EQ(table.sampler.addressU, 1);
}

// Texture failures are ORed in and the conversion runs on.
TEST_F(CarPaintTest, TextureFailuresAreCombined) {
    struct Case {
        const char* label;
        std::vector<Texture> textures;
        std::optional<FailingCall> failure;
        const char* failing;
        QorStatus status;
        std::vector<std::string> set;  // parameters holding a value or texture afterwards
    };
    const Case cases[] = {
        {"flakes of one channel",
         {FilledTexture("BTFflakes", 2, 2, {0.5f}, 3), RampTexture("BRDFcolors", 2, 2, 3)},
         std::nullopt,
         "",
         kGeneralFailure,
         {"clearcoat_enabled", "brdf_colors", "flakes_uv_trf_scale"}},
        {"a skipped normal and failing flakes",
         {FilledTexture("ClearcoatNormal", 1, 1, {0, 0, 1}),
          FilledTexture("BTFflakes", 2, 2, {0.5f}, 3)},
         std::nullopt,
         "",
         kGeneralFailure | kSkippedByRule,
         {"clearcoat_enabled", "flakes_uv_trf_scale"}},
        {"undecodable colour table",
         {RampTexture("BRDFcolors", 2, 2, 3)},
         FailingCall::TextureData,
         "BRDFcolors",
         kGeneralFailure,
         {"clearcoat_enabled"}},
        {"unreadable name",
         {RampTexture("BRDFcolors", 2, 2, 3)},
         FailingCall::TextureName,
         "BRDFcolors",
         kQorOk,
         {"clearcoat_enabled"}},
        {"other names",
         {RampTexture("brdfcolors", 2, 2, 3), RampTexture("DiffuseColor", 2, 2, 3),
          RampTexture("Normal", 2, 2, 3)},
         std::nullopt,
         "",
         kQorOk,
         {"clearcoat_enabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Vis::ExtMaterialApplicationData data;
        const QorStatus status =
            c.failure ? Convert(CarPaintRepresentation(c.textures), data, *c.failure, {c.failing})
                      : Convert(CarPaintRepresentation(c.textures), data);
        EXPECT_EQ(status, c.status);
        std::vector<std::string> set;
        for (const auto& [name, record] : SetRecords(*data.material))
            if (record->kind != ValueKind::None) set.push_back(name);
        std::vector<std::string> expected = c.set;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(set, expected);
    }
}

// Disarms the stand-in host's fault injection when the scope ends.
struct HostFaultsReset {
    HostFaultsReset() { hostfaults::Reset(); }
    ~HostFaultsReset() { hostfaults::Reset(); }
    HostFaultsReset(const HostFaultsReset&) = delete;
    HostFaultsReset& operator=(const HostFaultsReset&) = delete;
};

// The host rejects one setting call after the other: every rejection reaches the status
// except those of the lobe count and of the coat switch that a coat normal sets.
TEST_F(CarPaintTest, HostRejectionsAreCombinedIntoTheStatus) {
    axfstandin::Representation rep =
        CarPaintRepresentation({DataTexture("ClearcoatNormal", 2, 1, 3, {0, 0, 1, 0, 0, 1}),
                                RampTexture("BRDFcolors", 2, 2, 3, 0.1f),
                                RampTexture("BTFflakes", 2, 2, 3, 0.1f, 2)});
    rep.properties = {IntProperty("cc_no_refraction", 1),
                      FloatArrayProperty("CT_coeffs", {1, 2, 3}), FloatProperty("IOR", 1.5f)};
    struct Case {
        std::int64_t call;  // the setting call that fails, 1 = the first
        const char* what;
        QorStatus status;
    };
    const Case cases[] = {
        {1, "clearcoat_enabled at the start", kGeneralFailure},
        {2, "clearcoat_no_refraction", kGeneralFailure},
        {3, "ct_n_lobes", kQorOk},
        {4, "ct_coeffs", kGeneralFailure},
        {5, "clearcoat_ior", kGeneralFailure},
        {6, "clearcoat_enabled of the IOR", kGeneralFailure},
        {7, "clearcoat_enabled of the coat normal", kQorOk},
        {8, "the clearcoat_normal texture", kGeneralFailure},
        {9, "the brdf_colors texture", kGeneralFailure},
        {10, "the brdf_colors sampler", kGeneralFailure},
        {11, "the btf_flakes texture", kGeneralFailure},
        {12, "flakes_uv_trf_scale of the size registration", kGeneralFailure},
        {13, "the btf_flakes sampler", kGeneralFailure},
        {14, "no such call", kQorOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenRepresentation open = OpenSingle(rep, kCarPaintProfile);
        ASSERT_TRUE(open);
        Vis::ExtMaterialApplicationData data;
        AdoptCarPaintMaterial(data);
        const HostFaultsReset reset;
        hostfaults::FailAt(hostfaults::CallKind::SetParameter, c.call);
        EXPECT_EQ(ConvertCarPaint(open.pair, data), c.status);
        EXPECT_EQ(data.textureSizes.size(), 3u) << "the conversion runs to the end";
    }
}

// The converter reports what the host rejects: on a material of another model every
// parameter is missing. Without a material there is nothing to convert into.
TEST_F(CarPaintTest, MissingParametersAreReported) {
    OpenRepresentation open = OpenSingle(CarPaintRepresentation(), kCarPaintProfile);
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    AdoptTalvernMaterial(data);
    EXPECT_EQ(ConvertCarPaint(open.pair, data), kInvalidArgument);

    Vis::ExtMaterialApplicationData empty;
    EXPECT_EQ(ConvertCarPaint(open.pair, empty), kGeneralFailure) << "no material to fill";
}

// --- end to end ------------------------------------------------------------------------

// A record of the stand-in material list, for calling the dispatch directly.
class Record final : public Vis::IMaterialFileInfo {
public:
    explicit Record(std::int32_t index) : index_(index) {}
    const QorUnicodeString& GetName() const override { return name_; }
    IVisTexturePtr GetPreview() const override { return IVisTexturePtr::kNullPtr; }
    const QorUnicodeString& GetFilePath() const override { return name_; }
    std::int32_t GetIndex() const override { return index_; }
    std::int32_t GetFileType() const override { return Vis::kFileTypeAxF; }

private:
    QorUnicodeString name_;
    std::int32_t index_;
};

axfstandin::Representation FullCarPaint() {
    Texture flakes = RampTexture("BTFflakes", 2, 2, 3, 0.01f, 3);
    flakes.array = true;
    flakes.sizeMM = std::make_pair(4.0f, 4.0f);
    axfstandin::Representation rep =
        CarPaintRepresentation({DataTexture("ClearcoatNormal", 2, 1, 3, {0, 0, 1, 0, 0, 1}),
                                RampTexture("BRDFcolors", 4, 2, 3, 0.05f), flakes});
    rep.properties = {FloatProperty("IOR", 1.5f), FloatArrayProperty("CT_coeffs", {0.5f, 0.3f}),
                      IntArrayProperty("thetaFI_sliceLUT", {0, 1, 2})};
    return rep;
}

class CarPaintDispatchTest : public AxFImportTest {};

// Without an SVBRDF or volumetric representation beside it, the car paint keeps its
// parameters but fails, and no performance material is made.
TEST_F(CarPaintDispatchTest, WithoutFallbackThereIsNoPerformanceMaterial) {
    const ScopedEnv noDisable("DISABLE_AXF_CARPAINT2", std::nullopt);
    const std::unique_ptr<AxFFile> file = WriteAndOpen(SingleRepresentationFile(FullCarPaint()));
    ASSERT_NE(file->GetFileHandle(), nullptr);
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    const AxFConversion converted =
        SetAxFMaterialParameters(*file, std::make_shared<const Record>(0), data);
    EXPECT_EQ(converted.status, kGeneralFailure);
    EXPECT_EQ(converted.performance, nullptr);
    EXPECT_EQ(FloatParam(*data.material, "clearcoat_ior"), 1.5f);
    EXPECT_EQ(Param(*data.material, "ct_n_lobes").ints, std::vector<std::int32_t>{2});
    EXPECT_EQ(Param(*data.material, "btf_flakes").kind, ValueKind::Texture);
}

// Through the provider: the car paint converts with the car-paint model, its performance
// material comes from the SVBRDF beside it, and its physical scale from the flakes.
TEST_F(CarPaintDispatchTest, ProviderConvertsCarPaintWithPerformanceMaterial) {
    const ScopedEnv noDisable("DISABLE_AXF_CARPAINT2", std::nullopt);
    axfstandin::File file;
    file.materials.push_back(MakeMaterial(
        "Paint", {FullCarPaint(), SvbrdfRepresentation(
                                      {FilledTexture("DiffuseColor", 1, 1, {0.5f, 0.5f, 0.5f})})}));
    const std::filesystem::path path = Write(file, "paint.axf");

    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeAxF);
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
    ASSERT_NE(data.material, nullptr);
    EXPECT_EQ(data.material->GetMaterialModel()->GetTypeDesc(),
              VisMaterialModelVersion::TypeDesc(matcore::kCarPaintModelType, 4220));
    EXPECT_EQ(Param(*data.material, "thetaFI_sliceLUT").ints, Padded({0, 1, 2}, 64));
    EXPECT_EQ(Param(*data.material, "btf_flakes").texture->GetLayerCount(), 3);

    const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial();
    ASSERT_NE(performance, nullptr);
    EXPECT_EQ(performance->GetMaterialModel()->GetTypeDesc().type, matcore::kTalvernPbrModelType);
    const float srgbHalf = matcore::LinearToSrgb(0.5f);
    EXPECT_EQ(Param(*performance, "albedo").floats,
              (std::vector<float>{srgbHalf, srgbHalf, srgbHalf}));
    EXPECT_EQ(FloatParam(*performance, "roughness"), 1.0f);

    EXPECT_EQ(data.GetSomePhysicalScale(), QorMathVector2Df(4.0f, 4.0f));
}

}  // namespace
