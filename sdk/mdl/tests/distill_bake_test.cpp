// Instances, compilation, the "transmissive_pbr" distiller and the baker of the built
// library, on small modules written per test and on the public modules of the test data.
#include <cmath>

#include <gmock/gmock.h>

#include <mi/standin/material_builder.h>
#include <stb_image_write.h>

#include "sdk_fixture.h"

namespace mdlsdk_test {
namespace {

using mi::neuraylib::ICompiled_material;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_direct_call;
using mi::neuraylib::IMaterial_instance;
using mi::neuraylib::IMdl_distiller_api;

class MaterialsTest : public SdkWithModules {
protected:
    void SetUp() override {
        SdkWithModules::SetUp();
        m_distiller = (*neuray)->get_api_component<IMdl_distiller_api>();
        ASSERT_TRUE(m_distiller);
    }

    // Writes a module "::<name>" with the given declarations after the version and imports.
    void Module(const std::string& name, const std::string& declarations) {
        m_dir.Write(name + ".mdl", "mdl 1.7;\nimport ::df::*;\nimport ::state::*;\nimport ::tex::*;\nimport ::math::*;\n"
                                   "import ::base::*;\n" + declarations);
        ASSERT_EQ(Load(m_transaction.get(), "::" + name), 0) << (Errors().empty() ? "" : Errors().back());
    }

    Handle<ICompiled_material> Compile(const std::string& material, const mi::neuraylib::IExpression_list* args = nullptr) {
        Handle<ICompiled_material> compiled = CompileMaterial(material, args);
        EXPECT_TRUE(compiled) << material << ": " << (Errors().empty() ? "" : Errors().back());
        return compiled;
    }

    Handle<ICompiled_material> Distill(const std::string& material, mi::Sint32 expected = 0) {
        Handle<ICompiled_material> compiled = Compile(material);
        if (!compiled) return {};
        mi::Sint32 errors = 1;
        Handle<ICompiled_material> distilled(m_distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
        EXPECT_EQ(errors, expected) << material << ": " << (Errors().empty() ? "" : Errors().back());
        return distilled;
    }

    // The semantic of the call at `path`, through a temporary if need be; -1 when none.
    int Semantic(const ICompiled_material* material, const std::string& path) {
        Handle<const IExpression> e(material->lookup_sub_expression(path.c_str()));
        if (e && e->get_kind() == IExpression::EK_TEMPORARY) {
            Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
            e = material->get_temporary(t->get_index());
        }
        auto call = e.get_interface<const IExpression_direct_call>();
        if (!call) return -1;
        Handle<const IFunction_definition> f(m_transaction->access<IFunction_definition>(call->get_definition()));
        return f ? static_cast<int>(f->get_semantic()) : 0;
    }

    // Bakes `path` as a constant of `type` and returns its components (colour: r, g, b).
    std::vector<float> BakeConstant(const ICompiled_material* material, const std::string& path, const char* type) {
        Handle<const mi::neuraylib::IBaker> baker(m_distiller->create_baker(material, path.c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        EXPECT_TRUE(baker) << path << ": " << (Errors().empty() ? "" : Errors().back());
        if (!baker) return {};
        EXPECT_TRUE(baker->is_uniform()) << path;
        Handle<mi::base::IInterface> value(m_transaction->create(type));
        Handle<mi::IData> data = value.get_interface<mi::IData>();
        EXPECT_EQ(baker->bake_constant(data.get(), 1), 0) << path;
        if (auto color = value.get_interface<mi::IColor>()) {
            const mi::math::Color c = color->get_value();
            EXPECT_EQ(c.a, 1.0f);
            return {c.r, c.g, c.b};
        }
        if (auto vector = value.get_interface<mi::IFloat32_3>()) {
            const mi::Float32_3 v = vector->get_value();
            return {v.x, v.y, v.z};
        }
        return {value.get_interface<mi::INumber>()->get_value<mi::Float32>()};
    }

    // Bakes `path` into a width x height canvas of `pixel_type`.
    std::vector<float> BakeTexture(const ICompiled_material* material, const std::string& path, const char* pixel_type,
                                   mi::Uint32 width, mi::Uint32 height, mi::Uint32 samples, bool* uniform = nullptr) {
        Handle<const mi::neuraylib::IBaker> baker(m_distiller->create_baker(material, path.c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        EXPECT_TRUE(baker) << path << ": " << (Errors().empty() ? "" : Errors().back());
        if (!baker) return {};
        if (uniform) *uniform = baker->is_uniform();
        Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
        Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas(pixel_type, width, height, 0, 0, 1, false, 0.0f));
        EXPECT_EQ(baker->bake_texture(canvas.get(), samples), 0) << path;
        Handle<const mi::neuraylib::ITile> tile(static_cast<const mi::neuraylib::ICanvas*>(canvas.get())->get_tile(0, 0, 0));
        const auto* pixels = static_cast<const float*>(tile->get_data());
        return std::vector<float>(pixels, pixels + width * height * images->get_components_per_pixel(pixel_type));
    }

    Handle<IMdl_distiller_api> m_distiller;
};

MATCHER_P(Near, expected, "") {
    if (arg.size() != expected.size()) return false;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (std::fabs(arg[i] - expected[i]) > 1e-4f) return false;
    }
    return true;
}

TEST_F(MaterialsTest, InstancesTakeDefaultsVariantsAndArguments) {
    Module("inst", R"(
export material base_m(color tint = color(0.25, 0.5, 1.0), float r = 0.5 * 0.5)
= let { bsdf b = df::diffuse_reflection_bsdf(tint: tint, roughness: r); }
  in material(thin_walled: true, surface: material_surface(scattering: b), backface: material_surface(scattering: b));
export material variant_m(*) = base_m(tint: color(1, 0, 0));
export material needs_arg(float x) = material();
export material through_function() = base_m(tint: darker(color(0.5)));
color darker(color c) = c * 0.5;
)");
    Handle<ICompiled_material> base = Compile("mdl::inst::base_m");
    ASSERT_TRUE(base);
    // The scattering is shared by surface and backface: one temporary.
    Handle<const IExpression> scattering(base->lookup_sub_expression("surface.scattering"));
    ASSERT_TRUE(scattering);
    EXPECT_EQ(scattering->get_kind(), IExpression::EK_TEMPORARY);
    EXPECT_EQ(base->get_temporary_count(), 1u);
    auto temporary = Handle<const IExpression>(base->get_temporary(0)).get_interface<const IExpression_direct_call>();
    ASSERT_TRUE(temporary);
    EXPECT_STREQ(temporary->get_definition(), "mdl::df::diffuse_reflection_bsdf(color,float,string)");
    EXPECT_EQ(Semantic(base.get(), "surface.scattering"), 1536);
    EXPECT_EQ(Semantic(base.get(), "backface.scattering"), 1536);
    // Constants are folded, so every argument is a constant.
    Handle<const IExpression> roughness(base->lookup_sub_expression("surface.scattering.roughness"));
    ASSERT_TRUE(roughness);
    EXPECT_EQ(roughness->get_kind(), IExpression::EK_CONSTANT);
    Handle<const IExpression> handle(base->lookup_sub_expression("surface.scattering.handle"));
    EXPECT_TRUE(handle);  // defaults of the standard function are filled in

    Handle<ICompiled_material> distilled = Distill("mdl::inst::base_m");
    ASSERT_TRUE(distilled);
    EXPECT_THAT(BakeConstant(distilled.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0.25f, 0.5f, 1.0f}));
    EXPECT_THAT(BakeConstant(distilled.get(), "thin_walled", "Boolean"), Near(std::vector<float>{1.0f}));
    Handle<ICompiled_material> variant = Distill("mdl::inst::variant_m");
    EXPECT_THAT(BakeConstant(variant.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{1, 0, 0}));
    Handle<ICompiled_material> function = Distill("mdl::inst::through_function");
    EXPECT_THAT(BakeConstant(function.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0.25f, 0.25f, 0.25f}));

    auto builder = library->Hooks().CreateMaterialBuilder();
    Handle<mi::neuraylib::IExpression_list> args(builder->create_expression_list());
    Handle<const IExpression> green(builder->create_constant_color(0, 1, 0));
    args->add_expression("tint", green.get());
    Handle<ICompiled_material> with_args = Compile("mdl::inst::base_m", args.get());
    mi::Sint32 errors = 1;
    Handle<ICompiled_material> with_args_distilled(m_distiller->distill_material(with_args.get(), "transmissive_pbr", nullptr, &errors));
    EXPECT_THAT(BakeConstant(with_args_distilled.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0, 1, 0}));

    Handle<const IMaterial_definition> needs(m_transaction->access<IMaterial_definition>("mdl::inst::needs_arg"));
    EXPECT_EQ(needs->create_material_instance(nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -3);
    Handle<mi::neuraylib::IExpression_list> unknown(builder->create_expression_list());
    unknown->add_expression("no_such", green.get());
    Handle<const IMaterial_definition> base_definition(m_transaction->access<IMaterial_definition>("mdl::inst::base_m"));
    EXPECT_EQ(base_definition->create_material_instance(unknown.get(), &errors), nullptr);
    EXPECT_EQ(errors, -1);
}

TEST_F(MaterialsTest, DistilledShapesReadLayerByLayer) {
    Module("shapes", R"(
export material diffuse() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(tint: color(0.2))));
export material glossy() = material(surface: material_surface(scattering:
    df::simple_glossy_bsdf(roughness_u: 0.3, tint: color(0.9, 0.5, 0.1))));
export material plastic() = material(surface: material_surface(scattering: df::fresnel_layer(ior: 1.5, weight: 0.8,
    layer: df::microfacet_ggx_smith_bsdf(roughness_u: 0.2), base: df::diffuse_reflection_bsdf(tint: color(0.1, 0.2, 0.3)))));
export material coated() = material(surface: material_surface(scattering: df::custom_curve_layer(normal_reflectivity: 0.04,
    weight: 0.6, layer: df::specular_bsdf(),
    base: df::fresnel_layer(ior: 1.5, layer: df::simple_glossy_bsdf(roughness_u: 0.4), base: df::diffuse_reflection_bsdf()))));
export material normal_mapped() = material(surface: material_surface(scattering: df::weighted_layer(weight: 1.0,
    layer: df::diffuse_reflection_bsdf(tint: color(0.5)), normal: float3(0, 0.6, 0.8))));
export material glass() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(weight: 0.3, component: df::diffuse_reflection_bsdf(tint: color(1, 0, 0))),
    df::bsdf_component(weight: 0.7, component: df::specular_bsdf(tint: color(0, 0, 1), mode: df::scatter_transmit))))),
    volume: material_volume(absorption_coefficient: color(0.5)), geometry: material_geometry(cutout_opacity: 0.25));
export material metal_mix() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(weight: 0.4, component: df::microfacet_ggx_vcavities_bsdf(roughness_u: 0.1, roughness_v: 0.3,
        tint: color(1, 0.8, 0.2))),
    df::bsdf_component(weight: 0.6, component: df::diffuse_reflection_bsdf(tint: color(0.3)))))));
)");
    struct Case {
        const char* material;
        std::vector<std::pair<const char*, int>> semantics;  // path, semantic (-1: no call there)
    } const cases[] = {
        {"diffuse", {{"surface.scattering", 1536}}},
        {"glossy", {{"surface.scattering", 1563}}},
        {"plastic", {{"surface.scattering", 1546}, {"surface.scattering.components.1.component", 1563},
                     {"surface.scattering.components.0.component", 1550},
                     {"surface.scattering.components.0.component.base", 1546},
                     {"surface.scattering.components.0.component.base.components.0.component", 1536},
                     {"surface.scattering.components.0.component.layer.roughness_u.s.r", 0}}},
        {"coated", {{"surface.scattering", 1550}, {"surface.scattering.base", 1546},
                    {"surface.scattering.base.components.0.component", 1550}}},
        {"normal_mapped", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1546}}},
        {"glass", {{"surface.scattering", 1546}, {"surface.scattering.components.0.component.base.components.1.component", 1563}}},
        {"metal_mix", {{"surface.scattering", 1546}}},
    };
    for (const Case& c : cases) {
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::shapes::") + c.material);
        ASSERT_TRUE(distilled) << c.material;
        for (const auto& [path, semantic] : c.semantics) {
            EXPECT_EQ(Semantic(distilled.get(), path), semantic) << c.material << " " << path;
        }
        for (const char* path : {"volume.absorption_coefficient.s.v.attenuation", "volume.absorption_coefficient.s.v.subsurface",
                                 "volume.scattering_coefficient.s.v.distance", "ior", "thin_walled"}) {
            EXPECT_TRUE(Handle<const IExpression>(distilled->lookup_sub_expression(path))) << c.material << " " << path;
        }
    }
    const std::string core = "surface.scattering.";
    Handle<ICompiled_material> plastic = Distill("mdl::shapes::plastic");
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.0.component.weight", "Float32"), Near(std::vector<float>{0.8f}));
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.1.weight", "Float32"), Near(std::vector<float>{0.0f}));
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.1.component.tint", "Color"), Near(std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.0.component.layer.roughness_u.s.r.roughness", "Float32"),
                Near(std::vector<float>{0.2f}));
    EXPECT_FALSE(Handle<const IExpression>(plastic->lookup_sub_expression("geometry.cutout_opacity")));

    Handle<ICompiled_material> coated = Distill("mdl::shapes::coated");
    EXPECT_THAT(BakeConstant(coated.get(), core + "weight", "Float32"), Near(std::vector<float>{0.6f}));
    EXPECT_THAT(BakeConstant(coated.get(), core + "layer.roughness_u", "Float32"), Near(std::vector<float>{0.0f}));
    EXPECT_THAT(BakeConstant(coated.get(), core + "base.components.0.component.layer.roughness_u.s.r.roughness", "Float32"),
                Near(std::vector<float>{0.4f}));

    Handle<ICompiled_material> mapped = Distill("mdl::shapes::normal_mapped");
    EXPECT_THAT(BakeConstant(mapped.get(), core + "normal", "Float32<3>"), Near(std::vector<float>{0, 0.6f, 0.8f}));

    Handle<ICompiled_material> glass = Distill("mdl::shapes::glass");
    const std::string trans = core + "components.0.component.base.";
    EXPECT_THAT(BakeConstant(glass.get(), trans + "components.1.weight", "Float32"), Near(std::vector<float>{0.7f}));
    EXPECT_THAT(BakeConstant(glass.get(), trans + "components.1.component.tint", "Color"), Near(std::vector<float>{0, 0, 1}));
    EXPECT_THAT(BakeConstant(glass.get(), "geometry.cutout_opacity", "Float32"), Near(std::vector<float>{0.25f}));
    // absorption 0.5 with the distance fixed at 1: attenuation exp(-0.5).
    const float attenuation = std::exp(-0.5f);
    EXPECT_THAT(BakeConstant(glass.get(), "volume.absorption_coefficient.s.v.attenuation", "Color"),
                Near(std::vector<float>{attenuation, attenuation, attenuation}));
    EXPECT_THAT(BakeConstant(glass.get(), "volume.scattering_coefficient.s.v.distance", "Float32"), Near(std::vector<float>{1.0f}));
    EXPECT_THAT(BakeConstant(glass.get(), "volume.absorption_coefficient", "Color"), Near(std::vector<float>{0.5f, 0.5f, 0.5f}));

    Handle<ICompiled_material> metal = Distill("mdl::shapes::metal_mix");
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.weight", "Float32"), Near(std::vector<float>{0.4f}));
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.component.tint", "Color"), Near(std::vector<float>{1, 0.8f, 0.2f}));
    // Roughness 0.1 along u and 0.3 along v: their mean, anisotropy (u - v) / (u + v).
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.component.roughness_u.s.r.roughness", "Float32"),
                Near(std::vector<float>{0.2f}));
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.component.roughness_u.s.r.anisotropy", "Float32"),
                Near(std::vector<float>{-0.5f}));
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.0.component.base.components.0.component.tint", "Color"),
                Near(std::vector<float>{0.3f, 0.3f, 0.3f}));
}

TEST_F(MaterialsTest, WhatTheRulesCannotMapIsRefusedWithAReason) {
    Module("refused", R"(
export material measured() = material(surface: material_surface(scattering: df::measured_bsdf(bsdf_measurement("x.mbsdf"))));
export material three() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(0.3, df::diffuse_reflection_bsdf()), df::bsdf_component(0.3, df::specular_bsdf()),
    df::bsdf_component(0.3, df::diffuse_transmission_bsdf())))));
export material two_diffuse() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(0.5, df::diffuse_reflection_bsdf()), df::bsdf_component(0.5, df::diffuse_reflection_bsdf())))));
export material diffuse_layer() = material(surface: material_surface(scattering: df::fresnel_layer(ior: 1.4,
    layer: df::diffuse_reflection_bsdf(), base: df::diffuse_reflection_bsdf())));
export material negated_component() = material(surface: material_surface(scattering: df::color_normalized_mix(
    df::color_bsdf_component[](df::color_bsdf_component(color(0.5), df::specular_bsdf()),
        !df::color_bsdf_component(color(0.5), df::diffuse_reflection_bsdf())))));
)");
    struct Case {
        const char* material;
        const char* reason;
    } const cases[] = {
        {"measured", "cannot distill to transmissive_pbr: '::df::measured_bsdf' has no place in transmissive_pbr"},
        {"three", "cannot distill to transmissive_pbr: a mix of 3 components"},
        {"two_diffuse",
         "cannot distill to transmissive_pbr: a blend of '::df::diffuse_reflection_bsdf' and '::df::diffuse_reflection_bsdf'"},
        {"diffuse_layer",
         "cannot distill to transmissive_pbr: the layer of '::df::fresnel_layer' is '::df::diffuse_reflection_bsdf', not a glossy lobe"},
        // Found by fuzzing: an operator applied to a component leaves it no "component".
        {"negated_component", "cannot distill to transmissive_pbr: a part of the scattering is no distribution function"},
    };
    for (const Case& c : cases) {
        (*logger)->messages.clear();
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::refused::") + c.material, -4);
        EXPECT_FALSE(distilled);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.reason});
    }
    Handle<ICompiled_material> compiled = Compile("mdl::refused::measured");
    mi::Sint32 errors = 0;
    EXPECT_EQ(m_distiller->distill_material(compiled.get(), "no_target", nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -2);
    EXPECT_EQ(m_distiller->distill_material(nullptr, "transmissive_pbr", nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -1);
}

TEST_F(MaterialsTest, TexturesBakeAtPixelCentresWithTheirGamma) {
    // 2 x 2 texture, rows from the top: (64, 128, 255) (255, 0, 0) / (0, 255, 0) (0, 0, 0).
    const unsigned char rgb[] = {64, 128, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/quad.png").c_str(), 2, 2, 3, rgb, 6), 0);
    Module("textured", R"(
export material srgb(uniform texture_2d t = texture_2d("quad.png", tex::gamma_srgb)) = material(surface:
    material_surface(scattering: df::diffuse_reflection_bsdf(tint: tex::lookup_color(t,
        float2(state::texture_coordinate(0).x, state::texture_coordinate(0).y), tex::wrap_clamp, tex::wrap_clamp))));
export material linear() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::file_texture(texture_2d("./quad.png", tex::gamma_linear)).tint)));
export material gradient() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(state::texture_coordinate(0).x, state::texture_coordinate(0).y, 0.5))));
export material missing() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: tex::lookup_color(texture_2d("nowhere.png"), float2(0.5)))));
export material unevaluated() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: tex::texel_color(texture_2d("./quad.png"), int2(0)))));
)");
    auto srgb = [](int byte) {
        const double c = byte / 255.0;
        return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    };
    bool uniform = true;
    Handle<ICompiled_material> decoded = Distill("mdl::textured::srgb");
    // Pixel (0, 0) is the bottom-left one: the texture's bottom row.
    EXPECT_THAT(BakeTexture(decoded.get(), "surface.scattering.tint", "Rgb_fp", 2, 2, 1, &uniform),
                Near(std::vector<float>{0, 1, 0, 0, 0, 0, srgb(64), srgb(128), 1, 1, 0, 0}));
    EXPECT_FALSE(uniform);
    Handle<ICompiled_material> linear = Distill("mdl::textured::linear");
    EXPECT_THAT(BakeTexture(linear.get(), "surface.scattering.tint", "Rgb_fp", 2, 2, 1),
                Near(std::vector<float>{0, 1, 0, 0, 0, 0, 64 / 255.0f, 128 / 255.0f, 1, 1, 0, 0}));
    // A linear function averages to its value at the pixel centre, whatever the samples.
    Handle<ICompiled_material> gradient = Distill("mdl::textured::gradient");
    const std::vector<float> centres = {0.125f, 0.25f, 0.5f, 0.375f, 0.25f, 0.5f};
    EXPECT_THAT(BakeTexture(gradient.get(), "surface.scattering.tint", "Rgb_fp", 4, 1, 1), Near(std::vector<float>{
        0.125f, 0.5f, 0.5f, 0.375f, 0.5f, 0.5f, 0.625f, 0.5f, 0.5f, 0.875f, 0.5f, 0.5f}));
    const std::vector<float> four = BakeTexture(gradient.get(), "surface.scattering.tint", "Float32", 4, 2, 4);
    ASSERT_EQ(four.size(), 8u);
    EXPECT_NEAR(four[0], (0.125f + 0.25f + 0.5f) / 3.0f, 0.05f);  // average of three floats, jittered
    EXPECT_NEAR(four[7], (0.875f + 0.75f + 0.5f) / 3.0f, 0.05f);
    (*logger)->messages.clear();
    Handle<ICompiled_material> missing = Distill("mdl::textured::missing");
    EXPECT_THAT(BakeTexture(missing.get(), "surface.scattering.tint", "Rgb_fp", 1, 1, 1), Near(std::vector<float>{0, 0, 0}));
    Handle<ICompiled_material> unevaluated = Distill("mdl::textured::unevaluated");
    (*logger)->messages.clear();
    EXPECT_EQ(m_distiller->create_baker(unevaluated.get(), "surface.scattering.tint", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "cannot bake 'surface.scattering.tint': the stand-in does not evaluate '::tex::texel_color'");
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "surface.scattering", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "surface.nothing", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "ior", mi::neuraylib::BAKE_ON_GPU, 0), nullptr);
}

// Numbers no integer can hold, NaN among them, where the evaluator needs an integer or a
// texel: each has its one defined answer, whatever the compiler would make of a plain cast.
TEST_F(MaterialsTest, NumbersNoIntegerCanHoldBakeToDefinedValues) {
    const unsigned char rgb[] = {64, 128, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/quad.png").c_str(), 2, 2, 3, rgb, 6), 0);
    Module("hostile_numbers", R"(
export material nan_texel() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: tex::lookup_color(texture_2d("quad.png"), float2(math::log(-1.0) + state::texture_coordinate(0).x, 0.5)))));
export material far_texel() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: tex::lookup_color(texture_2d("quad.png"), float2(1e30 * state::texture_coordinate(0).x, -1e300)))));
export material huge_modulo() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(float(int(1e30 * state::texture_coordinate(0).x) % 7) + 0.25))));
export material wide_shifts() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(float((1 << 40) >> -3) + float(int(state::texture_coordinate(0).x + 1.0) << 99)
                + float(-8 >> (40 + int(state::texture_coordinate(0).x)))))));
export material nan_index() = let { float[3] a = float[](0.1, 0.2, 0.3); } in material(surface: material_surface(
    scattering: df::diffuse_reflection_bsdf(tint: color(a[int(math::log(-1.0) + state::texture_coordinate(0).x)]))));
export material nan_complement() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(float(~int(math::log(-1.0) + state::texture_coordinate(0).x))))));
)");
    struct Case {
        const char* material;
        float expected;  // every component of every pixel; NaN: any number in [0, 1]
    };
    const Case cases[] = {
        {"nan_texel", 0.0f},        // a coordinate that is no number samples nothing
        {"far_texel", NAN},         // brought within reach of a texel, then sampled
        {"huge_modulo", 0.25f},     // the largest integer, 2^63 - 1, is a multiple of 7
        {"wide_shifts", -1.0f},     // 0, 0, and the sign of -8
        {"nan_index", 0.1f},        // NaN indexes as 0
        {"nan_complement", -1.0f},  // ~0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::hostile_numbers::") + c.material);
        ASSERT_TRUE(distilled);
        const std::vector<float> pixels = BakeTexture(distilled.get(), "surface.scattering.tint", "Rgb_fp", 4, 2, 4);
        ASSERT_EQ(pixels.size(), 4u * 2u * 3u);
        for (const float p : pixels) {
            if (std::isnan(c.expected)) {
                EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
            } else {
                EXPECT_EQ(p, c.expected);
            }
        }
    }
}

TEST_F(MaterialsTest, PublicModulesCompileAndMostDistill) {
    std::size_t compiled = 0, distilled = 0, materials = 0;
    for (const char* name : {"::tutorials", "::core_definitions", "::test_mdl_hashing", "::tutorials_distilling",
                             "::gun_metal", "::bsdf_diffuse_reflection", "::bsdf_diffuse_reflection_tex",
                             "::bsdf_microfacet_ggx_vcavities_reflect", "::bsdf_specular_reflect", "::layer_weighted",
                             "::mixer_normalized_color"}) {
        ASSERT_GE(Load(m_transaction.get(), name), 0);
        for (const std::string& material : Sdk::Materials(m_transaction.get(), std::string("mdl") + name)) {
            ++materials;
            Handle<const IMaterial_definition> definition(m_transaction->access<IMaterial_definition>(material.c_str()));
            mi::Sint32 errors = 0;
            Handle<IMaterial_instance> instance(definition->create_material_instance(nullptr, &errors));
            Handle<ICompiled_material> c(instance ? instance->create_compiled_material(0, nullptr) : nullptr);
            if (!c) continue;
            ++compiled;
            Handle<ICompiled_material> d(m_distiller->distill_material(c.get(), "transmissive_pbr", nullptr, &errors));
            distilled += d ? 1 : 0;
        }
    }
    EXPECT_EQ(materials, 188u);
    EXPECT_EQ(compiled, 187u);  // core_definitions::light_ies has a parameter without default
    EXPECT_EQ(distilled, 172u);
}

TEST_F(MaterialsTest, DistillingAndBakingReleaseEverything) {
    Module("release", "export material m() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf()));\n");
    Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
    const mi::Sint64 baseline = library->Hooks().LiveObjects();
    {
        Handle<ICompiled_material> distilled = Distill("mdl::release::m");
        BakeTexture(distilled.get(), "surface.scattering.tint", "Rgb_fp", 3, 3, 2);
        BakeConstant(distilled.get(), "surface.scattering.tint", "Color");
    }
    EXPECT_EQ(library->Hooks().LiveObjects(), baseline);
}

}  // namespace
}  // namespace mdlsdk_test
