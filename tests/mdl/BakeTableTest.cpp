// The bake table: its rows, the paths the layer walk assigns on hand-built distilled
// materials, and the lookups the walk is made of.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MdlDoubles.h"
#include "MdlTestSupport.h"
#include "mdlimport/BakeTable.h"

namespace {

using mdltest::Argument;
using mdltest::Call;
using mdltest::CompiledMaterial;
using mdltest::Constant;
using mdltest::Parameter;
using mdltest::Temporary;
using mi::base::Handle;
using Expression = Handle<const mi::neuraylib::IExpression>;

// ---- the "transmissive_pbr" shapes, built from double calls

Expression Roughness() {
    return Call("::helpers::roughness_u",
                {{"s", Call("::helpers::s", {{"r", Call("::helpers::r", {{"roughness", Constant()},
                                                                         {"anisotropy", Constant()},
                                                                         {"rotation", Constant()}})}})}});
}
Expression Diffuse() { return Call("::df::diffuse_reflection_bsdf", {{"tint", Constant()}}); }
Expression Glossy() {
    return Call("::df::microfacet_ggx_vcavities_bsdf", {{"roughness_u", Roughness()}, {"tint", Constant()}});
}
Expression Component(Expression component) {
    return Call("::df::bsdf_component", {{"weight", Constant()}, {"component", std::move(component)}});
}
Expression Mix(Expression first, Expression second) {
    return Call("::df::normalized_mix",
                {{"components", Call("::df::bsdf_component[]",
                                     {{"0", Component(std::move(first))}, {"1", Component(std::move(second))}})}});
}
Expression Curve(Expression layer, Expression base) {
    return Call("::df::custom_curve_layer",
                {{"weight", Constant()}, {"layer", std::move(layer)}, {"base", std::move(base)}, {"normal", Constant()}});
}
Expression Weighted(Expression layer) {
    return Call("::df::weighted_layer", {{"weight", Constant()}, {"layer", std::move(layer)}, {"normal", Constant()}});
}
Expression Transmission() { return Mix(Diffuse(), Glossy()); }
Expression Specular(Expression base) { return Curve(Glossy(), std::move(base)); }
Expression Core() { return Mix(Specular(Transmission()), Glossy()); }
Expression Full() { return Curve(Glossy(), Weighted(Core())); }

using Paths = std::map<std::string, std::string>;

// The paths every table has, whatever the layering.
Paths FixedPaths() {
    return {{"attenuation_color", "volume.absorption_coefficient.s.v.attenuation"},
            {"subsurface_color", "volume.absorption_coefficient.s.v.subsurface"},
            {"attenuation_distance", "volume.scattering_coefficient.s.v.distance"},
            {"volume_ior", "ior"},
            {"thin_walled", "thin_walled"}};
}

Paths With(Paths paths, const std::string& prefix, const Paths& relative) {
    for (const auto& [key, path] : relative) paths[key] = prefix + path;
    return paths;
}

const char* const kKeys[] = {"anisotropy", "anisotropy_rotation", "attenuation_color", "attenuation_distance",
                             "base_color", "clearcoat_normal", "clearcoat_roughness", "clearcoat_weight",
                             "metallic", "normal", "opacity", "roughness", "specular", "subsurface_color",
                             "thin_walled", "transmission_color", "transparency", "volume_ior"};

struct WalkCase {
    const char* name;
    std::vector<Argument> fields;
    std::vector<Expression> temporaries;
    Paths expected;
    bool metallicDefault;  // "metallic" holds the constant 1.0
};

std::vector<WalkCase> WalkCases() {
    const std::string s = "surface.scattering.";
    const Paths fullPaths = With(FixedPaths(), s,
                                 {{"clearcoat_weight", "weight"},
                                  {"clearcoat_roughness", "layer.roughness_u"},
                                  {"clearcoat_normal", "normal"},
                                  {"normal", "base.normal"},
                                  {"metallic", "base.layer.components.1.weight"},
                                  {"base_color", "base.layer.components.1.component.tint"},
                                  {"specular", "base.layer.components.0.component.weight"},
                                  {"roughness", "base.layer.components.0.component.layer.roughness_u.s.r.roughness"},
                                  {"anisotropy", "base.layer.components.0.component.layer.roughness_u.s.r.anisotropy"},
                                  {"anisotropy_rotation",
                                   "base.layer.components.0.component.layer.roughness_u.s.r.rotation"},
                                  {"transparency", "base.layer.components.0.component.base.components.1.weight"},
                                  {"transmission_color",
                                   "base.layer.components.0.component.base.components.1.component.tint"}});
    const Paths clearcoatOnly = With(FixedPaths(), s,
                                     {{"clearcoat_weight", "weight"},
                                      {"clearcoat_roughness", "layer.roughness_u"},
                                      {"clearcoat_normal", "normal"}});
    std::vector<WalkCase> cases;
    cases.push_back({"diffuse leaf", {{"surface.scattering", Diffuse()}}, {}, With(FixedPaths(), s, {{"base_color", "tint"}}), false});
    cases.push_back({"glossy leaf",
                     {{"surface.scattering", Glossy()}},
                     {},
                     With(FixedPaths(), s, {{"roughness", "roughness_u"}, {"base_color", "tint"}}),
                     true});
    cases.push_back({"full structure", {{"surface.scattering", Full()}}, {}, fullPaths, false});
    cases.push_back({"full structure behind temporaries",
                     {{"surface.scattering", Temporary(1)}},
                     {Core(), Curve(Glossy(), Weighted(Temporary(0)))},
                     fullPaths,
                     false});
    cases.push_back({"clear coat directly over a specular layer",
                     {{"surface.scattering", Curve(Glossy(), Specular(Transmission()))}},
                     {},
                     With(clearcoatOnly, s,
                          {{"specular", "base.weight"},
                           {"roughness", "base.layer.roughness_u.s.r.roughness"},
                           {"anisotropy", "base.layer.roughness_u.s.r.anisotropy"},
                           {"anisotropy_rotation", "base.layer.roughness_u.s.r.rotation"},
                           {"transparency", "base.base.components.1.weight"},
                           {"transmission_color", "base.base.components.1.component.tint"},
                           {"base_color", "base.base.components.0.component.tint"}}),
                     false});
    cases.push_back({"metallic mix over a glossy base",
                     {{"surface.scattering", Mix(Glossy(), Glossy())}},
                     {},
                     With(FixedPaths(), s,
                          {{"metallic", "components.1.weight"},
                           {"roughness", "components.1.component.roughness_u.s.r.roughness"},
                           {"anisotropy", "components.1.component.roughness_u.s.r.anisotropy"},
                           {"anisotropy_rotation", "components.1.component.roughness_u.s.r.rotation"},
                           {"base_color", "components.1.component.tint"}}),
                     false});
    cases.push_back({"no scattering", {{"thin_walled", Constant()}}, {}, FixedPaths(), false});
    cases.push_back({"scattering is a constant", {{"surface.scattering", Constant()}}, {}, FixedPaths(), false});
    cases.push_back({"descent into a constant", {{"surface.scattering", Curve(Glossy(), Constant())}}, {}, clearcoatOnly, false});
    cases.push_back({"descent into a parameter", {{"surface.scattering", Curve(Glossy(), Parameter(0))}}, {}, clearcoatOnly, false});
    cases.push_back({"descent into a temporary that is no call",
                     {{"surface.scattering", Curve(Glossy(), Temporary(0))}},
                     {Constant()},
                     clearcoatOnly,
                     false});
    cases.push_back({"descent into a missing temporary",
                     {{"surface.scattering", Curve(Glossy(), Temporary(5))}},
                     {},
                     clearcoatOnly,
                     false});
    cases.push_back({"descent into a missing argument",
                     {{"surface.scattering", Call("::df::custom_curve_layer", {{"weight", Constant()}})}},
                     {},
                     clearcoatOnly,
                     false});
    cases.push_back({"unknown root function", {{"surface.scattering", Call("::df::sheen_bsdf")}}, {}, FixedPaths(), false});
    Paths cutout = With(FixedPaths(), s, {{"base_color", "tint"}});
    cutout["opacity"] = "geometry.cutout_opacity";
    cases.push_back({"constant cut-out",
                     {{"surface.scattering", Diffuse()}, {"geometry.cutout_opacity", Constant()}},
                     {},
                     cutout,
                     false});
    cases.push_back({"textured cut-out",
                     {{"surface.scattering", Diffuse()}, {"geometry.cutout_opacity", Call("::tex::lookup_float")}},
                     {},
                     cutout,
                     false});
    return cases;
}

class BakeTable : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.transaction);
        transaction = mdltest::LayerTransaction(session.transaction.get());
        live = hooks.LiveObjects();
    }
    void TearDown() override {
        transaction.reset();
        EXPECT_EQ(mdltest::LiveDoubles(), 0) << "every double released";
        EXPECT_EQ(hooks.LiveObjects(), live) << "every SDK value released";
    }

    mdltest::SdkSession session;
    mdltest::StandinHooks hooks;
    Handle<mi::neuraylib::ITransaction> transaction;
    mi::Sint64 live = 0;
};

TEST_F(BakeTable, HasTheEighteenRowsInByteOrder) {
    auto material = CompiledMaterial({});
    BakeParameterTable table;
    BuildBakeParameterTable(transaction.get(), material.get(), table);
    std::vector<std::string> keys;
    for (const auto& [key, row] : table) keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));

    struct RowCase {
        const char* key;
        const char* hostName;
        const char* valueType;
        RemapHandler remap;
    };
    const RowCase rows[] = {
        {"base_color", "albedo", "Rgb_fp", RemapLinearToSrgb},
        {"metallic", "metallic", "Float32", nullptr},
        {"specular", "specular", "Float32", nullptr},
        {"roughness", "roughness", "Float32", RemapSquareRoot},
        {"normal", "normal", "Float32<3>", RemapNormalToUnit},
        {"clearcoat_weight", "clearcoat", "Float32", nullptr},
        {"clearcoat_roughness", "clearcoatRoughness", "Float32", nullptr},
        {"clearcoat_normal", "clearcoatNormal", "Float32<3>", RemapNormalToUnit},
        {"opacity", "cutoutOpacity", "Float32", nullptr},
        {"anisotropy", "anisotropy", "Float32", nullptr},
        {"anisotropy_rotation", "anisotropyRotation", "Float32", nullptr},
        {"transparency", "transparency", "Float32", nullptr},
        {"transmission_color", "transmissionColor", "Rgb_fp", RemapLinearToSrgb},
        {"attenuation_color", "attenuationColor", "Rgb_fp", RemapLinearToSrgb},
        {"attenuation_distance", "attenuationDistance", "Float32", RemapTimesThousand},
        {"subsurface_color", "subsurfaceColor", "Rgb_fp", RemapLinearToSrgb},
        {"volume_ior", "ior", "Rgb_fp", nullptr},
        {"thin_walled", "thinWalled", "Boolean", nullptr},
    };
    for (const RowCase& r : rows) {
        SCOPED_TRACE(r.key);
        const BakeParameter& row = table.at(r.key);
        EXPECT_EQ(row.hostName, r.hostName);
        EXPECT_EQ(row.valueType, r.valueType);
        EXPECT_EQ(row.remap, r.remap);
        EXPECT_FALSE(row.texture);
    }
}

TEST_F(BakeTable, TheWalkAssignsThePathsOfEachLayering) {
    for (WalkCase& c : WalkCases()) {
        SCOPED_TRACE(c.name);
        auto material = CompiledMaterial(std::move(c.fields), std::move(c.temporaries));
        BakeParameterTable table;
        BuildBakeParameterTable(transaction.get(), material.get(), table);
        for (const char* key : kKeys) {
            const auto expected = c.expected.find(key);
            EXPECT_EQ(table.at(key).bakePath, expected != c.expected.end() ? expected->second : "") << key;
        }
        const BakeParameter& metallic = table.at("metallic");
        if (c.metallicDefault) {
            auto number = metallic.value.get_interface<mi::IFloat32>();
            ASSERT_TRUE(number);
            EXPECT_EQ(number->get_value<mi::Float32>(), 1.0f);
        } else {
            EXPECT_FALSE(metallic.value) << "metallic gets no default";
        }
        for (const char* key : kKeys) {
            if (std::string(key) != "metallic") {
                EXPECT_FALSE(table.at(key).value) << key;
            }
        }
    }
}

TEST_F(BakeTable, RowsWrittenAgainAreReplaced) {
    auto material = CompiledMaterial({{"surface.scattering", Glossy()}});
    BakeParameterTable table;
    table["metallic"].bakePath = "stale";
    table["base_color"].value = session.Create("Color");
    table["extra"].hostName = "kept";
    BuildBakeParameterTable(transaction.get(), material.get(), table);
    EXPECT_EQ(table.at("metallic").bakePath, "");
    EXPECT_TRUE(table.at("metallic").value) << "the glossy leaf's default";
    EXPECT_FALSE(table.at("base_color").value);
    EXPECT_EQ(table.at("base_color").bakePath, "surface.scattering.tint");
    EXPECT_EQ(table.at("extra").hostName, "kept") << "rows of other keys are not touched";
}

TEST_F(BakeTable, WithoutAMaterialOrTransactionOnlyTheFixedPathsAreSet) {
    BakeParameterTable table;
    BuildBakeParameterTable(transaction.get(), nullptr, table);
    EXPECT_EQ(table.size(), 18u);
    EXPECT_EQ(table.at("volume_ior").bakePath, "ior");
    EXPECT_EQ(table.at("base_color").bakePath, "");

    auto material = CompiledMaterial({{"surface.scattering", Glossy()}});
    BakeParameterTable noTransaction;
    BuildBakeParameterTable(nullptr, material.get(), noTransaction);
    EXPECT_EQ(noTransaction.at("roughness").bakePath, "") << "no semantic without a transaction";
}

TEST(BakeParameter, MovesEverythingAndLeavesTheSourceEmpty) {
    auto canvas = mdltest::SizeOnlyCanvas(4, 4, "Float32");
    BakeParameter source("albedo", "Rgb_fp", RemapLinearToSrgb);
    source.bakePath = "surface.scattering.tint";
    source.texture = canvas;
    BakeParameter target(std::move(source));
    EXPECT_EQ(target.hostName, "albedo");
    EXPECT_EQ(target.valueType, "Rgb_fp");
    EXPECT_EQ(target.bakePath, "surface.scattering.tint");
    EXPECT_EQ(target.remap, RemapLinearToSrgb);
    EXPECT_EQ(target.texture.get(), canvas.get());
    EXPECT_TRUE(source.hostName.empty() && source.valueType.empty() && source.bakePath.empty());
    EXPECT_FALSE(source.texture);
    EXPECT_EQ(source.remap, nullptr);

    BakeParameter assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.texture.get(), canvas.get());
    EXPECT_FALSE(target.texture);
    EXPECT_TRUE(target.hostName.empty());
    assigned = BakeParameter();
    canvas.reset();
    EXPECT_EQ(mdltest::LiveDoubles(), 0) << "the overwritten row gave its canvas back";
}

TEST_F(BakeTable, LookupCallFollowsArgumentsSegmentBySegment) {
    auto full = Full();
    auto material = CompiledMaterial({{"surface.scattering", full}});
    auto root = LookupCall("surface.scattering", material.get(), nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(GetCallSemantic(transaction.get(), root.get()), kSemanticCustomCurveLayer);

    struct LookupCase {
        const char* path;
        mi::Uint32 semantic;  // 0: no call found
        bool found;
    };
    const LookupCase cases[] = {
        {"base", kSemanticWeightedLayer, true},
        {"base.layer", kSemanticNormalizedMix, true},
        {"base.layer.components.0.component", kSemanticCustomCurveLayer, true},
        {"base.layer.components.1.component", kSemanticGgxVcavities, true},
        {"base.layer.components.0.component.base.components.0.component", kSemanticDiffuseReflection, true},
        {"base.layer.components", 0, true},  // the array constructor is a call too
        {"layer.roughness_u.s.r", 0, true},
        {"missing", 0, false},
        {"missing.base", 0, false},
        {"base.missing", 0, false},
        {"weight", 0, false},  // a constant
        {"base.layer.components.2.component", 0, false},
        {"", 0, false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        auto call = LookupCall(c.path, material.get(), root.get());
        EXPECT_EQ(call.is_valid_interface(), c.found);
        EXPECT_EQ(GetCallSemantic(transaction.get(), call.get()), c.semantic);
    }
    EXPECT_FALSE(LookupCall("surface.missing", material.get(), nullptr));
    EXPECT_FALSE(LookupCall("surface.scattering", nullptr, nullptr));
}

TEST_F(BakeTable, ToDirectCallResolvesCallsAndTemporariesOnly) {
    auto call = Diffuse();
    auto material = CompiledMaterial({}, {call, Constant()});
    struct ConvertCase {
        const char* name;
        Expression expression;
        const mi::neuraylib::IExpression* expected;
    };
    const ConvertCase cases[] = {
        {"direct call", call, call.get()},
        {"temporary of a call", Temporary(0), call.get()},
        {"temporary of a constant", Temporary(1), nullptr},
        {"temporary out of range", Temporary(2), nullptr},
        {"constant", Constant(), nullptr},
        {"parameter", Parameter(0), nullptr},
        {"none", Expression(), nullptr},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto converted = ToDirectCall(c.expression.get(), material.get());
        EXPECT_EQ(static_cast<const mi::neuraylib::IExpression*>(converted.get()), c.expected);
    }
    EXPECT_FALSE(ToDirectCall(Temporary(0).get(), nullptr)) << "a temporary needs its material";
}

TEST_F(BakeTable, GetCallSemanticNeedsACallWithADefinition) {
    EXPECT_EQ(GetCallSemantic(transaction.get(), nullptr), 0u);
    auto unknown = Handle<const mi::neuraylib::IExpression_direct_call>(
        Call("::df::weighted_layer")->get_interface<mi::neuraylib::IExpression_direct_call>());
    EXPECT_EQ(GetCallSemantic(transaction.get(), unknown.get()), kSemanticWeightedLayer);
    EXPECT_EQ(GetCallSemantic(session.transaction.get(), unknown.get()), 0u)
        << "the SDK has no definition of that name";
}

TEST_F(BakeTable, GetCallSemanticReadsTheDefinitionsOfTheSdk) {
    ASSERT_GE(session.compiler->load_module(session.transaction.get(), "::df"), 0);
    Handle<const mi::neuraylib::IModule> df(session.transaction->access<mi::neuraylib::IModule>("mdl::df"));
    ASSERT_TRUE(df);
    const std::map<std::string, mi::Uint32> expected = {
        {"::df::diffuse_reflection_bsdf", 1536}, {"::df::normalized_mix", 1546}, {"::df::weighted_layer", 1548},
        {"::df::custom_curve_layer", 1550},      {"::df::microfacet_ggx_vcavities_bsdf", 1563}};
    std::map<std::string, mi::Uint32> seen;
    for (mi::Size i = 0; i < df->get_function_count(); ++i) {
        const std::string name = df->get_function(i);
        Handle<const mi::neuraylib::IFunction_definition> definition(
            session.transaction->access<mi::neuraylib::IFunction_definition>(name.c_str()));
        ASSERT_TRUE(definition) << name;
        if (expected.count(definition->get_mdl_name()) == 0) continue;
        auto call = mdltest::CallOf(name).get_interface<const mi::neuraylib::IExpression_direct_call>();
        seen[definition->get_mdl_name()] = GetCallSemantic(session.transaction.get(), call.get());
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(BakeTable, CreateFloatValueStoresTheFloatInTheTypeAsked) {
    auto f = CreateFloatValue(session.transaction.get(), "Float32", 0.75f);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->get_type_name(), "Float32");
    EXPECT_EQ(f.get_interface<mi::IFloat32>()->get_value<mi::Float32>(), 0.75f);
    auto i = CreateFloatValue(session.transaction.get(), "Sint32", 2.9f);
    ASSERT_TRUE(i);
    EXPECT_EQ(i.get_interface<mi::INumber>()->get_value<mi::Sint32>(), 2);
    auto colour = CreateFloatValue(session.transaction.get(), "Color", 0.5f);
    ASSERT_TRUE(colour) << "created, though no number to store into";
    EXPECT_EQ(colour.get_interface<mi::IColor>()->get_value().r, 0.0f);
    EXPECT_FALSE(CreateFloatValue(session.transaction.get(), "NoSuchType", 1.0f));
    EXPECT_FALSE(CreateFloatValue(nullptr, "Float32", 1.0f));
}

}  // namespace
