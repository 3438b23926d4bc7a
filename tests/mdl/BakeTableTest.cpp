// The bake table: the paths the layer walk assigns on hand-built distilled materials, what
// each row does to a baked result on its way to the host material, and the lookups the walk
// is made of.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostMaterials.h"
#include "MdlDoubles.h"
#include "LeakCheck.h"
#include "MdlTestSupport.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "mdlimport/BakeTable.h"
#include "mdlimport/MdlMaterial.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using mdltest::Argument;
using mi::base::Handle;
using mi::neuraylib::IFunction_definition;
using Expression = Handle<const mi::neuraylib::IExpression>;

// Makes the expressions and compiled materials of a test: from the doubles, or from the
// SDK's own material builder with the SDK's definitions and transaction.
class Maker {
public:
    virtual ~Maker() = default;
    virtual Expression Call(const std::string& function, std::vector<Argument> arguments) const = 0;
    virtual Expression Constant() const = 0;
    virtual Expression Parameter(mi::Size index) const = 0;
    virtual Expression Temporary(mi::Size index) const = 0;
    virtual Handle<const mi::neuraylib::ICompiled_material> Compiled(std::vector<Argument> fields,
                                                                     std::vector<Expression> temporaries) const = 0;
    virtual mi::neuraylib::ITransaction* Transaction() const = 0;
};

class DoubleMaker : public Maker {
public:
    explicit DoubleMaker(mi::neuraylib::ITransaction* real) : transaction_(mdltest::LayerTransaction(real)) {}
    Expression Call(const std::string& function, std::vector<Argument> arguments) const override {
        return mdltest::Call(function, std::move(arguments));
    }
    Expression Constant() const override { return mdltest::Constant(); }
    Expression Parameter(mi::Size index) const override { return mdltest::Parameter(index); }
    Expression Temporary(mi::Size index) const override { return mdltest::Temporary(index); }
    Handle<const mi::neuraylib::ICompiled_material> Compiled(std::vector<Argument> fields,
                                                             std::vector<Expression> temporaries) const override {
        return mdltest::CompiledMaterial(std::move(fields), std::move(temporaries));
    }
    mi::neuraylib::ITransaction* Transaction() const override { return transaction_.get(); }

private:
    Handle<mi::neuraylib::ITransaction> transaction_;
};

class BuilderMaker : public Maker {
public:
    BuilderMaker(Handle<mdl_standin::IMaterial_builder> builder, mi::neuraylib::ITransaction* transaction)
        : builder_(std::move(builder)), transaction_(transaction) {}
    Expression Call(const std::string& function, std::vector<Argument> arguments) const override {
        Handle<mi::neuraylib::IExpression_list> list(builder_->create_expression_list());
        for (const auto& [name, expression] : arguments) list->add_expression(name.c_str(), expression.get());
        Expression call(builder_->create_direct_call(function.c_str(), list.get()));
        EXPECT_TRUE(call) << function;
        return call;
    }
    Expression Constant() const override { return Expression(builder_->create_constant_float(0.5f)); }
    Expression Parameter(mi::Size index) const override { return Expression(builder_->create_parameter(index, "bsdf")); }
    Expression Temporary(mi::Size index) const override { return Expression(builder_->create_temporary(index, "bsdf")); }
    Handle<const mi::neuraylib::ICompiled_material> Compiled(std::vector<Argument> fields,
                                                             std::vector<Expression> temporaries) const override {
        Handle<mi::neuraylib::IExpression_list> fieldList(builder_->create_expression_list());
        for (const auto& [name, expression] : fields) fieldList->add_expression(name.c_str(), expression.get());
        Handle<mi::neuraylib::IExpression_list> temporaryList(builder_->create_expression_list());
        for (std::size_t i = 0; i < temporaries.size(); ++i) {
            temporaryList->add_expression(std::to_string(i).c_str(), temporaries[i].get());
        }
        Handle<const mi::neuraylib::ICompiled_material> material(
            builder_->create_compiled_material(fieldList.get(), temporaryList.get()));
        EXPECT_TRUE(material);
        return material;
    }
    mi::neuraylib::ITransaction* Transaction() const override { return transaction_; }

private:
    Handle<mdl_standin::IMaterial_builder> builder_;
    mi::neuraylib::ITransaction* transaction_;
};

// ---- the "transmissive_pbr" shapes

Expression Diffuse(const Maker& m) { return m.Call("::df::diffuse_reflection_bsdf", {{"tint", m.Constant()}}); }
Expression Glossy(const Maker& m) {
    return m.Call("::df::microfacet_ggx_vcavities_bsdf", {{"roughness_u", m.Constant()}, {"tint", m.Constant()}});
}
Expression Component(const Maker& m, Expression component) {
    return m.Call("::df::bsdf_component", {{"weight", m.Constant()}, {"component", std::move(component)}});
}
Expression Mix(const Maker& m, Expression first, Expression second) {
    return m.Call("::df::normalized_mix",
                  {{"components", m.Call("::df::bsdf_component[]", {{"0", Component(m, std::move(first))},
                                                                    {"1", Component(m, std::move(second))}})}});
}
Expression Curve(const Maker& m, Expression layer, Expression base) {
    return m.Call("::df::custom_curve_layer", {{"weight", m.Constant()},
                                               {"layer", std::move(layer)},
                                               {"base", std::move(base)},
                                               {"normal", m.Constant()}});
}
Expression Weighted(const Maker& m, Expression layer) {
    return m.Call("::df::weighted_layer", {{"weight", m.Constant()}, {"layer", std::move(layer)}, {"normal", m.Constant()}});
}
Expression Transmission(const Maker& m) { return Mix(m, Diffuse(m), Glossy(m)); }
Expression Specular(const Maker& m, Expression base) { return Curve(m, Glossy(m), std::move(base)); }
Expression Core(const Maker& m) { return Mix(m, Specular(m, Transmission(m)), Glossy(m)); }
Expression Full(const Maker& m) { return Curve(m, Glossy(m), Weighted(m, Core(m))); }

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

// The paths of CORE (metallic mix, specular layer, transmission mix, diffuse leaf) found
// at `core` below the scattering.
Paths CorePaths(const std::string& core) {
    return {{"metallic", core + "components.1.weight"},
            {"base_color", core + "components.1.component.tint"},
            {"specular", core + "components.0.component.weight"},
            {"roughness", core + "components.0.component.layer.roughness_u.s.r.roughness"},
            {"anisotropy", core + "components.0.component.layer.roughness_u.s.r.anisotropy"},
            {"anisotropy_rotation", core + "components.0.component.layer.roughness_u.s.r.rotation"},
            {"transparency", core + "components.0.component.base.components.1.weight"},
            {"transmission_color", core + "components.0.component.base.components.1.component.tint"}};
}

std::vector<WalkCase> WalkCases(const Maker& m) {
    const std::string s = "surface.scattering.";
    const Paths clearcoatOnly = With(FixedPaths(), s,
                                     {{"clearcoat_weight", "weight"},
                                      {"clearcoat_roughness", "layer.roughness_u"},
                                      {"clearcoat_normal", "normal"}});
    const Paths fullPaths = With(clearcoatOnly, s, With({{"normal", "base.normal"}}, "", CorePaths("base.layer.")));
    Paths cutout = With(FixedPaths(), s, {{"base_color", "tint"}});
    cutout["opacity"] = "geometry.cutout_opacity";

    std::vector<WalkCase> cases;
    auto add = [&cases](const char* name, std::vector<Argument> fields, std::vector<Expression> temporaries,
                        Paths expected, bool metallicDefault = false) {
        cases.push_back({name, std::move(fields), std::move(temporaries), std::move(expected), metallicDefault});
    };
    add("diffuse leaf", {{"surface.scattering", Diffuse(m)}}, {}, With(FixedPaths(), s, {{"base_color", "tint"}}));
    add("glossy leaf", {{"surface.scattering", Glossy(m)}}, {},
        With(FixedPaths(), s, {{"roughness", "roughness_u"}, {"base_color", "tint"}}), true);
    add("full structure", {{"surface.scattering", Full(m)}}, {}, fullPaths);
    // The shapes the distiller builds besides the full one: a missing outer layer is skipped
    // and the steps below it still apply.
    add("weighted layer over the core", {{"surface.scattering", Weighted(m, Core(m))}}, {},
        With(FixedPaths(), s, With({{"normal", "normal"}}, "", CorePaths("layer."))));
    add("clear coat over the core", {{"surface.scattering", Curve(m, Glossy(m), Core(m))}}, {},
        With(clearcoatOnly, s, CorePaths("base.")));
    add("the core alone", {{"surface.scattering", Core(m)}}, {}, With(FixedPaths(), s, CorePaths("")));
    add("full structure behind temporaries", {{"surface.scattering", m.Temporary(1)}},
        {Core(m), Curve(m, Glossy(m), Weighted(m, m.Temporary(0)))}, fullPaths);
    add("clear coat directly over a specular layer",
        {{"surface.scattering", Curve(m, Glossy(m), Specular(m, Transmission(m)))}}, {},
        With(clearcoatOnly, s,
             {{"specular", "base.weight"},
              {"roughness", "base.layer.roughness_u.s.r.roughness"},
              {"anisotropy", "base.layer.roughness_u.s.r.anisotropy"},
              {"anisotropy_rotation", "base.layer.roughness_u.s.r.rotation"},
              {"transparency", "base.base.components.1.weight"},
              {"transmission_color", "base.base.components.1.component.tint"},
              {"base_color", "base.base.components.0.component.tint"}}));
    add("metallic mix over a glossy base", {{"surface.scattering", Mix(m, Glossy(m), Glossy(m))}}, {},
        With(FixedPaths(), s,
             {{"metallic", "components.1.weight"},
              {"roughness", "components.1.component.roughness_u.s.r.roughness"},
              {"anisotropy", "components.1.component.roughness_u.s.r.anisotropy"},
              {"anisotropy_rotation", "components.1.component.roughness_u.s.r.rotation"},
              {"base_color", "components.1.component.tint"}}));
    add("no scattering", {{"thin_walled", m.Constant()}}, {}, FixedPaths());
    add("scattering is a constant", {{"surface.scattering", m.Constant()}}, {}, FixedPaths());
    add("descent into a constant", {{"surface.scattering", Curve(m, Glossy(m), m.Constant())}}, {}, clearcoatOnly);
    add("descent into a parameter", {{"surface.scattering", Curve(m, Glossy(m), m.Parameter(0))}}, {}, clearcoatOnly);
    add("descent into a temporary that is no call", {{"surface.scattering", Curve(m, Glossy(m), m.Temporary(0))}},
        {m.Constant()}, clearcoatOnly);
    add("descent into a missing temporary", {{"surface.scattering", Curve(m, Glossy(m), m.Temporary(5))}}, {},
        clearcoatOnly);
    add("descent into a missing argument",
        {{"surface.scattering", m.Call("::df::custom_curve_layer", {{"weight", m.Constant()}})}}, {}, clearcoatOnly);
    add("root of another function", {{"surface.scattering", m.Call("::df::sheen_bsdf", {})}}, {}, FixedPaths());
    add("constant cut-out", {{"surface.scattering", Diffuse(m)}, {"geometry.cutout_opacity", m.Constant()}}, {},
        cutout);
    add("cut-out of a call",
        {{"surface.scattering", Diffuse(m)},
         {"geometry.cutout_opacity", m.Call("::df::bsdf_component", {{"weight", m.Constant()}})}},
        {}, cutout);
    return cases;
}

// The walk and the lookups, on the doubles and on the SDK's builder alike.
enum class Source { Doubles, SdkBuilder };

class BakeTable : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.transaction);
        if (GetParam() == Source::SdkBuilder) {
            // The builder resolves definitions from the database: the standard modules in it.
            mdltest::SdkSession loading;
            ASSERT_GE(loading.compiler->load_module(loading.transaction.get(), "::df"), 0);
            loading.transaction->commit();
        }
        live = testsupport::LiveCountsNow(&hooks);
        if (GetParam() == Source::Doubles) {
            maker = std::make_unique<DoubleMaker>(session.transaction.get());
            return;
        }
        auto builder = hooks.CreateMaterialBuilder();
        if (!builder) GTEST_SKIP() << "the SDK library offers no material builder";
        maker = std::make_unique<BuilderMaker>(std::move(builder), session.transaction.get());
    }
    void TearDown() override {
        maker.reset();
        EXPECT_EQ(mdltest::LiveDoubles(), 0) << "every double released";
        testsupport::ExpectNoLeaks(live, testsupport::LiveCountsNow(&hooks));
    }
    mi::neuraylib::ITransaction* Transaction() const { return maker->Transaction(); }

    mdltest::SdkSession session;
    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    std::unique_ptr<Maker> maker;
    testsupport::LiveCounts live;
};

INSTANTIATE_TEST_SUITE_P(Sources, BakeTable, testing::Values(Source::Doubles, Source::SdkBuilder),
                         [](const testing::TestParamInfo<Source>& info) {
                             return info.param == Source::Doubles ? std::string("Doubles") : std::string("SdkBuilder");
                         });

// What a row does to the result baked for its path on the way to the host: the conversion
// of its remap handler.
enum class Remap { None, Srgb, NormalToUnit, SquareRoot, TimesThousand };

float Remapped(Remap remap, float x, bool constant) {
    switch (remap) {
        case Remap::Srgb: return matcore::LinearToSrgb(x);
        case Remap::NormalToUnit: return constant ? x : (x + 1.0f) * 0.5f;  // constants pass unchanged
        case Remap::SquareRoot: return std::sqrt(x);
        case Remap::TimesThousand: return x * 1000.0f;
        case Remap::None: break;
    }
    return x;
}

// One row of a material with every path (the full structure and a cut-out), seen from
// outside: the host parameter its bake reaches, the value the baker computes for it, the SDK
// type a uniform bake creates for it, the pixel type of its canvas when it varies (none:
// the SDK has no canvas of its type) and its conversion.
struct RowEffect {
    const char* key;
    const char* host;
    std::vector<float> baked;
    const char* constantType;
    const char* pixelType;
    Remap remap;
};

const RowEffect kRowEffects[] = {
    {"anisotropy", "anisotropy", {0.6f}, "Float32", "Float32", Remap::None},
    {"anisotropy_rotation", "anisotropyRotation", {0.65f}, "Float32", "Float32", Remap::None},
    {"attenuation_color", "attenuationColor", {0.3f, 0.002f, 0.9f}, "Color", "Rgb_fp", Remap::Srgb},
    {"attenuation_distance", "attenuationDistance", {0.0005f}, "Float32", "Float32", Remap::TimesThousand},
    {"base_color", "albedo", {0.2f, 0.5f, 1.5f}, "Color", "Rgb_fp", Remap::Srgb},
    {"clearcoat_normal", "clearcoatNormal", {0.0f, -1.0f, 0.5f}, "Float32<3>", "Float32<3>", Remap::NormalToUnit},
    {"clearcoat_roughness", "clearcoatRoughness", {0.25f}, "Float32", "Float32", Remap::None},
    {"clearcoat_weight", "clearcoat", {0.45f}, "Float32", "Float32", Remap::None},
    {"metallic", "metallic", {0.3f}, "Float32", "Float32", Remap::None},
    {"normal", "normal", {-0.5f, 0.0f, 1.0f}, "Float32<3>", "Float32<3>", Remap::NormalToUnit},
    {"opacity", "cutoutOpacity", {0.55f}, "Float32", "Float32", Remap::None},
    {"roughness", "roughness", {0.25f}, "Float32", "Float32", Remap::SquareRoot},
    {"specular", "specular", {0.35f}, "Float32", "Float32", Remap::None},
    {"subsurface_color", "subsurfaceColor", {0.8f, 0.1f, 0.0f}, "Color", "Rgb_fp", Remap::Srgb},
    {"thin_walled", "thinWalled", {1.0f}, "Boolean", nullptr, Remap::None},
    {"transmission_color", "transmissionColor", {0.04f, 0.6f, 0.7f}, "Color", "Rgb_fp", Remap::Srgb},
    {"transparency", "transparency", {0.7f}, "Float32", "Float32", Remap::None},
    {"volume_ior", "ior", {1.5f, 1.4f, 1.3f}, "Color", "Rgb_fp", Remap::None},
};

TEST_P(BakeTable, EachRowTakesItsBakedResultToItsHostParameter) {
    auto material = maker->Compiled({{"surface.scattering", Full(*maker)}, {"geometry.cutout_opacity", maker->Constant()}},
                                    {});
    for (const bool uniform : {true, false}) {
        SCOPED_TRACE(uniform ? "uniform" : "varying");
        BakeParameterTable table;
        BuildBakeParameterTable(Transaction(), material.get(), table);
        ASSERT_EQ(table.size(), std::size(kRowEffects));
        std::map<std::string, mdltest::BakeScript> scripts;
        std::vector<std::string> pathsInKeyOrder;
        for (const RowEffect& row : kRowEffects) {
            const std::string& path = table.at(row.key).bakePath;
            ASSERT_FALSE(path.empty()) << row.key;
            std::array<float, 3> value{};
            std::copy(row.baked.begin(), row.baked.end(), value.begin());
            scripts[path] = {uniform, value, [value](mi::Uint32, mi::Uint32) { return value; }};
            pathsInKeyOrder.push_back(path);
        }
        auto log = std::make_shared<mdltest::BakeLog>();
        auto distiller = mdltest::ScriptedDistiller(scripts, log);
        BakeParameterRows(1, session.transaction.get(), material.get(), distiller.get(), session.imageApi.get(), table);
        EXPECT_EQ(log->bakerPaths, pathsInKeyOrder) << "rows are baked in the byte order of their keys";

        testsupport::MaterialPtr host = testsupport::NewTalvernMaterial();
        for (auto& [key, row] : table) ApplyBakeParameter(row, host.get());
        for (const RowEffect& row : kRowEffects) {
            SCOPED_TRACE(row.key);
            const BakeParameter& baked = table.at(row.key);
            const hoststandin::ParameterRecord* record = hoststandin::RecordOf(host).FindRecord(row.host);
            ASSERT_NE(record, nullptr);
            if (uniform) {
                ASSERT_TRUE(baked.value);
                EXPECT_STREQ(baked.value->get_type_name(), row.constantType);
                std::vector<float> expected;
                for (float x : row.baked) expected.push_back(Remapped(row.remap, x, true));
                if (std::string(row.constantType) == "Boolean") {
                    EXPECT_EQ(record->ints, std::vector<std::int32_t>{1});
                } else {
                    ASSERT_EQ(record->floats.size(), expected.size());
                    for (std::size_t i = 0; i < expected.size(); ++i) {
                        EXPECT_NEAR(record->floats[i], expected[i], 1e-6f) << i;
                    }
                }
            } else if (row.pixelType == nullptr) {
                EXPECT_FALSE(baked.texture);
                EXPECT_EQ(record->setCount, 0) << "nothing to write";
            } else {
                ASSERT_TRUE(baked.texture);
                EXPECT_STREQ(baked.texture->get_type(), row.pixelType);
                std::vector<std::uint8_t> expected;
                for (float x : row.baked) expected.push_back(BakedFloatToByte(Remapped(row.remap, x, false)));
                ASSERT_TRUE(record->texture);
                EXPECT_EQ(record->texture->GetBytes(), expected);
            }
        }
    }
}

TEST_P(BakeTable, TheWalkAssignsThePathsOfEachLayering) {
    for (WalkCase& c : WalkCases(*maker)) {
        SCOPED_TRACE(c.name);
        auto material = maker->Compiled(std::move(c.fields), std::move(c.temporaries));
        BakeParameterTable table;
        BuildBakeParameterTable(Transaction(), material.get(), table);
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
            EXPECT_FALSE(table.at(key).texture) << key << ": nothing is baked yet";
        }
    }
}

TEST_P(BakeTable, RowsWrittenAgainAreReplaced) {
    auto material = maker->Compiled({{"surface.scattering", Glossy(*maker)}}, {});
    BakeParameterTable table;
    table["metallic"].bakePath = "stale";
    table["base_color"].value = session.Create("Color");
    table["extra"].hostName = "kept";
    BuildBakeParameterTable(Transaction(), material.get(), table);
    EXPECT_EQ(table.at("metallic").bakePath, "");
    EXPECT_TRUE(table.at("metallic").value) << "the glossy leaf's default";
    EXPECT_FALSE(table.at("base_color").value);
    EXPECT_EQ(table.at("base_color").bakePath, "surface.scattering.tint");
    EXPECT_EQ(table.at("extra").hostName, "kept") << "rows of other keys are not touched";
}

TEST_P(BakeTable, WithoutAMaterialOrTransactionOnlyTheFixedPathsAreSet) {
    BakeParameterTable table;
    BuildBakeParameterTable(Transaction(), nullptr, table);
    EXPECT_EQ(table.size(), 18u);
    EXPECT_EQ(table.at("volume_ior").bakePath, "ior");
    EXPECT_EQ(table.at("base_color").bakePath, "");

    auto material = maker->Compiled({{"surface.scattering", Glossy(*maker)}}, {});
    BakeParameterTable noTransaction;
    BuildBakeParameterTable(nullptr, material.get(), noTransaction);
    EXPECT_EQ(noTransaction.at("roughness").bakePath, "") << "no semantic without a transaction";
}

TEST_P(BakeTable, LookupCallFollowsArgumentsSegmentBySegment) {
    auto material = maker->Compiled({{"surface.scattering", Full(*maker)}}, {});
    auto root = LookupCall("surface.scattering", material.get(), nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(GetCallSemantic(Transaction(), root.get()), IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER);

    using F = IFunction_definition;
    struct LookupCase {
        const char* path;
        F::Semantics semantic;
        bool found;
    };
    const LookupCase cases[] = {
        {"base", F::DS_INTRINSIC_DF_WEIGHTED_LAYER, true},
        {"base.layer", F::DS_INTRINSIC_DF_NORMALIZED_MIX, true},
        {"base.layer.components.0.component", F::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER, true},
        {"base.layer.components.1.component", F::DS_INTRINSIC_DF_MICROFACET_GGX_VCAVITIES_BSDF, true},
        {"base.layer.components.0.component.base.components.0.component", F::DS_INTRINSIC_DF_DIFFUSE_REFLECTION_BSDF,
         true},
        {"base.layer.components", F::DS_UNKNOWN, true},  // the array constructor is a call too
        {"missing", F::DS_UNKNOWN, false},
        {"missing.base", F::DS_UNKNOWN, false},
        {"base.missing", F::DS_UNKNOWN, false},
        {"weight", F::DS_UNKNOWN, false},  // a constant
        {"layer.roughness_u", F::DS_UNKNOWN, false},
        {"base.layer.components.2.component", F::DS_UNKNOWN, false},
        {"", F::DS_UNKNOWN, false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        auto call = LookupCall(c.path, material.get(), root.get());
        EXPECT_EQ(call.is_valid_interface(), c.found);
        EXPECT_EQ(GetCallSemantic(Transaction(), call.get()), c.semantic);
    }
    EXPECT_FALSE(LookupCall("surface.missing", material.get(), nullptr));
    EXPECT_FALSE(LookupCall("surface.scattering", nullptr, nullptr));
}

TEST_P(BakeTable, ToDirectCallResolvesCallsAndTemporariesOnly) {
    auto call = Diffuse(*maker);
    auto material = maker->Compiled({{"surface.scattering", maker->Temporary(0)}},
                                    {call, maker->Constant(), maker->Temporary(0)});
    Handle<const mi::neuraylib::IExpression> temporaryCall(material->get_temporary(0));
    struct ConvertCase {
        const char* name;
        Expression expression;
        const mi::neuraylib::IExpression* expected;
    };
    const ConvertCase cases[] = {
        {"direct call", call, call.get()},
        {"temporary of a call", maker->Temporary(0), temporaryCall.get()},
        {"temporary of a constant", maker->Temporary(1), nullptr},
        {"temporary of a temporary", maker->Temporary(2), nullptr},  // not followed further
        {"temporary out of range", maker->Temporary(3), nullptr},
        {"constant", maker->Constant(), nullptr},
        {"parameter", maker->Parameter(0), nullptr},
        {"none", Expression(), nullptr},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto converted = ToDirectCall(c.expression.get(), material.get());
        EXPECT_EQ(static_cast<const mi::neuraylib::IExpression*>(converted.get()), c.expected);
    }
    EXPECT_FALSE(ToDirectCall(maker->Temporary(0).get(), nullptr)) << "a temporary needs its material";
}

// ---- semantics and values, against the SDK

class BakeTableSdk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.transaction);
        live = testsupport::LiveCountsNow(&hooks);
    }
    void TearDown() override {
        EXPECT_EQ(mdltest::LiveDoubles(), 0);
        testsupport::ExpectNoLeaks(live, testsupport::LiveCountsNow(&hooks));
    }
    mdltest::SdkSession session;
    testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    testsupport::LiveCounts live;
};

TEST_F(BakeTableSdk, GetCallSemanticReadsTheDefinitionsOfTheSdk) {
    ASSERT_GE(session.compiler->load_module(session.transaction.get(), "::df"), 0);
    live = testsupport::LiveCountsNow(&hooks);
    Handle<const mi::neuraylib::IModule> df(session.transaction->access<mi::neuraylib::IModule>("mdl::df"));
    ASSERT_TRUE(df);
    // The numbers the SDK gives these semantics, as its callers rely on them.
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
    auto unknown = mdltest::CallOf("mdl::df::no_such_function(float)").get_interface<const mi::neuraylib::IExpression_direct_call>();
    EXPECT_EQ(GetCallSemantic(session.transaction.get(), unknown.get()), IFunction_definition::DS_UNKNOWN);
    EXPECT_EQ(GetCallSemantic(session.transaction.get(), nullptr), IFunction_definition::DS_UNKNOWN);
    df.reset();
}

TEST_F(BakeTableSdk, CreateFloatValueStoresTheFloatInTheTypeAsked) {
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
    auto layers = mdltest::LayerTransaction(session.transaction.get());
    for (const auto& [value, expected] : {std::pair{2.9f, 2}, std::pair{-1.7f, -1}}) {
        auto enumeration = CreateFloatValue(layers.get(), mdltest::kEnumDoubleType, value);
        ASSERT_TRUE(enumeration);
        EXPECT_EQ(enumeration.get_interface<mi::IEnum>()->get_value(), expected) << "truncated towards zero";
    }
    EXPECT_FALSE(CreateFloatValue(session.transaction.get(), "NoSuchType", 1.0f));
    EXPECT_FALSE(CreateFloatValue(nullptr, "Float32", 1.0f));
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

}  // namespace
