// Instances, compilation, the "transmissive_pbr" distiller and the baker of the built
// library, on small modules written per test and on the public modules of the test data.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <gmock/gmock.h>

#include <mdl_standin/material_builder.h>
#include <stb_image_write.h>

#include "sdk_fixture.h"

namespace mdlsdk_test {
namespace {

using mi::neuraylib::ICompiled_material;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_direct_call;
using mi::neuraylib::IMaterial_instance;
using mi::neuraylib::IMdl_distiller_api;

// Fixture for the whole suite. A test writes a small module with Module, which also loads it into
// the transaction, then takes a material through Compile and, for the target's shape, Distill.
// BakeConstant and BakeTexture turn one expression path of either result into floats, and Semantic
// tells which function is called at a path. The helpers report failures with EXPECT and hand back
// a null handle or an empty vector, so a test that goes on to dereference a result has to check it
// first.
class MaterialsTest : public SdkWithModules {
protected:
    // The base set-up has to run first, since the distiller is asked of the neuray object that the
    // fixture works with. A fatal assertion here makes gtest skip the test body, so the tests can
    // use m_distiller without checking it.
    void SetUp() override {
        SdkWithModules::SetUp();
        m_distiller = (*neuray)->get_api_component<IMdl_distiller_api>();
        ASSERT_TRUE(m_distiller);
    }

    // Writes a module "::<name>" with the given declarations after the version and imports.
    void Module(const std::string& name, const std::string& declarations) {
        // The version and the imports come first because MDL wants them ahead of the declarations.
        // A test that needs another language version or a different header cannot use this helper
        // and writes its file through m_dir itself, as the declarative materials test does with
        // 1.9.
        m_dir.Write(name + ".mdl", "mdl 1.7;\nimport ::df::*;\nimport ::state::*;\nimport ::tex::*;\nimport ::math::*;\n"
                                   "import ::base::*;\n" + declarations);
        // Exactly 0 is wanted here, stricter than the `>= 0` that suffices for the public modules.
        // ASSERT returns from this helper alone, so after a failed load the test body still runs
        // and its own checks on the compiled handles fail next.
        ASSERT_EQ(Load(m_transaction.get(), "::" + name), 0) << (Errors().empty() ? "" : Errors().back());
    }

    // With null `args` the material's parameter defaults are used; a list replaces the parameters
    // it names. gtest's ASSERT macros need a void function, so a failure is recorded with EXPECT
    // and the null handle is returned to the caller.
    Handle<ICompiled_material> Compile(const std::string& material, const mi::neuraylib::IExpression_list* args = nullptr) {
        Handle<ICompiled_material> compiled = CompileMaterial(material, args);
        EXPECT_TRUE(compiled) << material << ": " << (Errors().empty() ? "" : Errors().back());
        return compiled;
    }

    // Compiles with the defaults and distills the result. `expected` is the error code the
    // distiller must report: 0 for success, or a negative code such as -4 for a material it
    // refuses, in which case the caller also expects a null handle back.
    Handle<ICompiled_material> Distill(const std::string& material, mi::Sint32 expected = 0) {
        Handle<ICompiled_material> compiled = Compile(material);
        if (!compiled) return {};
        // Starts at 1, a value no caller expects, so a distiller that left the code untouched
        // would fail the comparison instead of passing as a success.
        mi::Sint32 errors = 1;
        Handle<ICompiled_material> distilled(m_distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
        EXPECT_EQ(errors, expected) << material << ": " << (Errors().empty() ? "" : Errors().back());
        return distilled;
    }

    // The semantic of the call at `path`, through a temporary if need be; -1 when none.
    int Semantic(const ICompiled_material* material, const std::string& path) {
        // A subexpression used in several places is stored once as a temporary, and the lookup
        // then gives a reference to it in place of the call. One such step is followed; without it
        // a shared lobe would read as -1. For base_m, `surface.scattering` is a temporary and
        // yields 1536 through it.
        Handle<const IExpression> e(material->lookup_sub_expression(path.c_str()));
        if (e && e->get_kind() == IExpression::EK_TEMPORARY) {
            Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
            e = material->get_temporary(t->get_index());
        }
        auto call = e.get_interface<const IExpression_direct_call>();
        if (!call) return -1;
        Handle<const IFunction_definition> f(m_transaction->access<IFunction_definition>(call->get_definition()));
        // Two results mean different things: -1 says that there is no direct call at the path, 0
        // that there is a call but its definition was not accessible or has the semantic 0. The
        // shapes table uses both values.
        return f ? static_cast<int>(f->get_semantic()) : 0;
    }

    // Bakes `path` as a constant of `type` and returns its components (colour: r, g, b).
    std::vector<float> BakeConstant(const ICompiled_material* material, const std::string& path, const char* type) {
        // The path must be uniform, that is, independent of the position on the surface, and the
        // check below records a failure if it is not. A test that wants a varying expression baked
        // as a constant has to create its baker directly.
        Handle<const mi::neuraylib::IBaker> baker(m_distiller->create_baker(material, path.c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        EXPECT_TRUE(baker) << path << ": " << (Errors().empty() ? "" : Errors().back());
        if (!baker) return {};
        EXPECT_TRUE(baker->is_uniform()) << path;
        // The value is created by type name and then asked which interface it has, so `type`
        // decides how many floats come back: three for "Color" and "Float32<3>", one for a number.
        Handle<mi::base::IInterface> value(m_transaction->create(type));
        Handle<mi::IData> data = value.get_interface<mi::IData>();
        EXPECT_EQ(baker->bake_constant(data.get(), 1), 0) << path;
        // The alpha is checked here and then left out, so a colour compares as three components
        // just like a vector.
        if (auto color = value.get_interface<mi::IColor>()) {
            const mi::math::Color c = color->get_value();
            EXPECT_EQ(c.a, 1.0f);
            return {c.r, c.g, c.b};
        }
        if (auto vector = value.get_interface<mi::IFloat32_3>()) {
            const mi::Float32_3 v = vector->get_value();
            return {v.x, v.y, v.z};
        }
        // Whatever is neither a colour nor a three-component vector is read as a number, so `type`
        // must name a number kind here. A "Boolean" comes back as 1.0 or 0.0, which is how the
        // tests compare `thin_walled`.
        return {value.get_interface<mi::INumber>()->get_value<mi::Float32>()};
    }

    // Bakes `path` into a width x height canvas of `pixel_type`.
    std::vector<float> BakeTexture(const ICompiled_material* material, const std::string& path, const char* pixel_type,
                                   mi::Uint32 width, mi::Uint32 height, mi::Uint32 samples, bool* uniform = nullptr) {
        // The result is a flat copy of the canvas, pixel after pixel and row after row from the
        // top, with the components of a pixel side by side. Component c of pixel (x, y) is at (y *
        // width + x) * components + c. `samples` is the number of evaluations averaged per pixel.
        Handle<const mi::neuraylib::IBaker> baker(m_distiller->create_baker(material, path.c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        EXPECT_TRUE(baker) << path << ": " << (Errors().empty() ? "" : Errors().back());
        if (!baker) return {};
        // Written only once a baker exists, so a caller should start its variable at the value it
        // does not expect.
        if (uniform) *uniform = baker->is_uniform();
        Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
        // The pixels are read from tile (0, 0) of layer 0 alone, which therefore has to cover the
        // whole canvas: one layer, no cube map and no tile size asked for.
        Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas(pixel_type, width, height, 0, 0, 1, false, 0.0f));
        EXPECT_EQ(baker->bake_texture(canvas.get(), samples), 0) << path;
        // The cast to const picks the read-only overload of get_tile, which fits the handle to a
        // const tile.
        Handle<const mi::neuraylib::ITile> tile(static_cast<const mi::neuraylib::ICanvas*>(canvas.get())->get_tile(0, 0, 0));
        // The data is read as plain floats, so `pixel_type` must have 32-bit float components, as
        // "Rgb_fp", "Float32" and "Float32<3>" do. A byte format would be misread and overrun
        // here.
        const auto* pixels = static_cast<const float*>(tile->get_data());
        // The length follows from the pixel type: 4 x 2 pixels of "Float32" give 8 floats, of
        // "Rgb_fp" 24. The copy is made while `tile` still holds the memory, so the vector stays
        // valid after the canvas is released.
        return std::vector<float>(pixels, pixels + width * height * images->get_components_per_pixel(pixel_type));
    }

    // Set anew for each test, because gtest builds a fresh fixture object per TEST_F.
    Handle<IMdl_distiller_api> m_distiller;
};

// Matches two float vectors of the same length, component by component, within an absolute 1e-4.
// The tolerance is not relative, so expected zeros work too. The length check makes the empty
// vector of a failed bake a mismatch, where the loop alone would accept it.
MATCHER_P(Near, expected, "") {
    if (arg.size() != expected.size()) return false;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (std::fabs(arg[i] - expected[i]) > 1e-4f) return false;
    }
    return true;
}

// Follows the ways a parameter gets its value: the default, a variant that presets it, a call to a
// function, and an argument list given to the instance. The last part checks the two error codes
// of create_material_instance.
TEST_F(MaterialsTest, InstancesTakeDefaultsVariantsAndArguments) {
    // The default of `r` is written as a product and `darker` is declared after its first use, so
    // folding and forward references are exercised as well. `variant_m(*)` takes over the
    // parameters of base_m and changes the tint alone.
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
    // Reads the shared lobe straight from the table of temporaries. The definition's name carries
    // the full parameter list, which tells overloads apart.
    auto temporary = Handle<const IExpression>(base->get_temporary(0)).get_interface<const IExpression_direct_call>();
    ASSERT_TRUE(temporary);
    EXPECT_STREQ(temporary->get_definition(), "mdl::df::diffuse_reflection_bsdf(color,float,string)");
    EXPECT_EQ(Semantic(base.get(), "surface.scattering"), 1536);
    EXPECT_EQ(Semantic(base.get(), "backface.scattering"), 1536);
    // Constants are folded, so every argument is a constant.
    Handle<const IExpression> roughness(base->lookup_sub_expression("surface.scattering.roughness"));
    // The path goes on through the temporary into the call's arguments by parameter name, so
    // callers need not know whether the lobe is shared. The constant found here is the folded 0.5
    // * 0.5.
    ASSERT_TRUE(roughness);
    EXPECT_EQ(roughness->get_kind(), IExpression::EK_CONSTANT);
    Handle<const IExpression> handle(base->lookup_sub_expression("surface.scattering.handle"));
    EXPECT_TRUE(handle);  // defaults of the standard function are filled in

    Handle<ICompiled_material> distilled = Distill("mdl::inst::base_m");
    ASSERT_TRUE(distilled);
    // The distilled material wraps the lobe in a weighted layer, hence the extra `layer` in the
    // path compared with the compiled material.
    EXPECT_THAT(BakeConstant(distilled.get(), "surface.scattering.layer.tint", "Color"), Near(std::vector<float>{0.25f, 0.5f, 1.0f}));
    EXPECT_THAT(BakeConstant(distilled.get(), "thin_walled", "Boolean"), Near(std::vector<float>{1.0f}));
    Handle<ICompiled_material> variant = Distill("mdl::inst::variant_m");
    EXPECT_THAT(BakeConstant(variant.get(), "surface.scattering.layer.tint", "Color"), Near(std::vector<float>{1, 0, 0}));
    Handle<ICompiled_material> function = Distill("mdl::inst::through_function");
    // The call is evaluated on the way: darker(color(0.5)) is 0.5 * 0.5 = 0.25 in each channel.
    EXPECT_THAT(BakeConstant(function.get(), "surface.scattering.layer.tint", "Color"), Near(std::vector<float>{0.25f, 0.25f, 0.25f}));

    // The argument list and its constant come from the library's own material builder, since the
    // instance takes expressions and not plain values.
    auto builder = library->Hooks().CreateMaterialBuilder();
    Handle<mi::neuraylib::IExpression_list> args(builder->create_expression_list());
    Handle<const IExpression> green(builder->create_constant_color(0, 1, 0));
    args->add_expression("tint", green.get());
    // Only `tint` is named in the list, so `r` keeps its default.
    Handle<ICompiled_material> with_args = Compile("mdl::inst::base_m", args.get());
    mi::Sint32 errors = 1;
    Handle<ICompiled_material> with_args_distilled(m_distiller->distill_material(with_args.get(), "transmissive_pbr", nullptr, &errors));
    EXPECT_THAT(BakeConstant(with_args_distilled.get(), "surface.scattering.layer.tint", "Color"), Near(std::vector<float>{0, 1, 0}));

    Handle<const IMaterial_definition> needs(m_transaction->access<IMaterial_definition>("mdl::inst::needs_arg"));
    // `x` has neither a default nor an argument, so no instance can be made: the result is null
    // and the code is -3.
    EXPECT_EQ(needs->create_material_instance(nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -3);
    Handle<mi::neuraylib::IExpression_list> unknown(builder->create_expression_list());
    unknown->add_expression("no_such", green.get());
    Handle<const IMaterial_definition> base_definition(m_transaction->access<IMaterial_definition>("mdl::inst::base_m"));
    // An argument whose name matches no parameter is refused too, with -1, and is not silently
    // dropped. `errors` still holds -3 from the call before, so the check that follows proves that
    // it was written again.
    EXPECT_EQ(base_definition->create_material_instance(unknown.get(), &errors), nullptr);
    EXPECT_EQ(errors, -1);
}

// `material(m)` and `S(s)` are copies, and annotations between a return type and the name
// are the declaration's own: each material below compiles to its source's values.
TEST_F(MaterialsTest, CopyConstructorsCopyAndReturnAnnotationsAreRead) {
    // `copied_let` passes a tint that differs from the default of `source`, so a copy that fell
    // back to the defaults would show. In `struct_copy` the field `b` is set to 0.75 and read
    // through a copy of the struct; the other field, 0.25, would turn up if the fields were mixed
    // up.
    Module("copies", R"(
import ::anno::*;
struct pair_s { float a = 0.25; float b = 0.5; };
export material [[ anno::description("the source") ]] source(color tint = color(0.2, 0.4, 0.8)) = material(
    thin_walled: true, surface: material_surface(scattering: df::diffuse_reflection_bsdf(tint: tint)));
export material copied() = material(source());
export material copied_let() = let { material m = source(tint: color(0.9, 0.1, 0.1)); } in material(m);
float [[ anno::unused() ]] second(pair_s p) = pair_s(p).b;
export material struct_copy() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(second(pair_s(b: 0.75))))));
)");
    // Expected values per material. For `struct_copy` the tint is color(0.75), the same in all
    // three channels, and `thin_walled` is 0, because that material does not set it and the
    // default is false.
    struct Case {
        const char* material;
        std::vector<float> tint;
        float thin_walled;
    } const cases[] = {
        {"source", {0.2f, 0.4f, 0.8f}, 1},
        {"copied", {0.2f, 0.4f, 0.8f}, 1},
        {"copied_let", {0.9f, 0.1f, 0.1f}, 1},
        {"struct_copy", {0.75f, 0.75f, 0.75f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::copies::") + c.material);
        ASSERT_TRUE(compiled);
        // These are compiled materials, not distilled ones, so the diffuse lobe sits directly at
        // `surface.scattering`, without the weighted layer and its `layer` step.
        EXPECT_THAT(BakeConstant(compiled.get(), "surface.scattering.tint", "Color"), Near(c.tint));
        EXPECT_THAT(BakeConstant(compiled.get(), "thin_walled", "Boolean"), Near(std::vector<float>{c.thin_walled}));
    }
}

// Distills one material per kind of input and checks the result twice: first the function called
// at chosen paths, which fixes the shape of the layer tree, then the baked numbers at its leaves.
// The paths are the contract with readers of the target, so a change in nesting fails here even
// when the look of the material stays the same.
TEST_F(MaterialsTest, DistilledShapesReadLayerByLayer) {
    // Each material isolates one case: a single lobe, a lobe over a base, a coat over a layered
    // base, a normal on a layer, transmission with a volume, two lobes mixed, a measured lobe, and
    // mixes that have to be merged into fewer lobes.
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
export material measured() = material(surface: material_surface(scattering: df::measured_bsdf(bsdf_measurement("x.mbsdf"))));
export material three() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(0.3, df::diffuse_reflection_bsdf()), df::bsdf_component(0.3, df::specular_bsdf()),
    df::bsdf_component(0.3, df::diffuse_transmission_bsdf())))));
export material two_diffuse() = material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(0.5, df::diffuse_reflection_bsdf(tint: color(0.2))), df::bsdf_component(0.5, df::diffuse_reflection_bsdf())))));
export material diffuse_layer() = material(surface: material_surface(scattering: df::fresnel_layer(ior: 1.4, weight: 0.25,
    layer: df::diffuse_reflection_bsdf(tint: color(1, 0, 0)), base: df::diffuse_reflection_bsdf(tint: color(0, 0, 1)))));
)");
    // Paths to probe in the distilled tree. Semantics are compared as numbers; 1536 is the one the
    // first test ties to df::diffuse_reflection_bsdf. The -1 for the base of `diffuse` states that
    // the outer layer has no call beneath it.
    struct Case {
        const char* material;
        std::vector<std::pair<const char*, int>> semantics;  // path, semantic (-1: no call there)
    } const cases[] = {
        // Every result is a weighted layer with an empty base, the carrier of the normal.
        {"diffuse", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1536}, {"surface.scattering.base", -1}}},
        {"glossy", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1563}}},
        {"plastic", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1546},
                     {"surface.scattering.layer.components.1.component", 1563},
                     {"surface.scattering.layer.components.0.component", 1550},
                     {"surface.scattering.layer.components.0.component.base", 1536},
                     {"surface.scattering.layer.components.0.component.layer.roughness_u.s.r", 0}}},
        {"coated", {{"surface.scattering", 1550}, {"surface.scattering.base", 1548}, {"surface.scattering.base.layer", 1546},
                    {"surface.scattering.base.layer.components.0.component", 1550}}},
        {"normal_mapped", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1536}}},
        // Nothing glossy reflects: the specular layer (weight 0) lies straight over the transmission mix.
        {"glass", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1550},
                   {"surface.scattering.layer.base", 1546}, {"surface.scattering.layer.base.components.1.component", 1563}}},
        {"metal_mix", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1546}}},
        {"measured", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1536}}},
        {"three", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1546},
                   {"surface.scattering.layer.components.0.component.base", 1546}}},
        {"two_diffuse", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1536}}},
        {"diffuse_layer", {{"surface.scattering", 1548}, {"surface.scattering.layer", 1536}}},
    };
    for (const Case& c : cases) {
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::shapes::") + c.material);
        ASSERT_TRUE(distilled) << c.material;
        for (const auto& [path, semantic] : c.semantics) {
            EXPECT_EQ(Semantic(distilled.get(), path), semantic) << c.material << " " << path;
        }
        // These paths must exist in every result, for opaque materials too, so that a reader can
        // ask for them without knowing the material. The `.s.v.` steps lead into the arguments of
        // the call that produces the volume coefficients, where the attenuation, subsurface and
        // distance values can be read directly.
        for (const char* path : {"volume.absorption_coefficient.s.v.attenuation", "volume.absorption_coefficient.s.v.subsurface",
                                 "volume.scattering_coefficient.s.v.distance", "ior", "thin_walled"}) {
            EXPECT_TRUE(Handle<const IExpression>(distilled->lookup_sub_expression(path))) << c.material << " " << path;
        }
    }
    // Prefix for results whose outermost layer is the one carrying the normal. It does not fit
    // `coated`: there the coat is outermost and that layer is its base, so the paths for it are
    // written out in full.
    const std::string core = "surface.scattering.layer.";
    Handle<ICompiled_material> plastic = Distill("mdl::shapes::plastic");
    // Mix component 0 is the dielectric branch of `plastic`, a glossy layer over the diffuse base.
    // Its weight is the 0.8 given to fresnel_layer.
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.0.component.weight", "Float32"), Near(std::vector<float>{0.8f}));
    // Nothing in `plastic` is metallic, so component 1 of the mix has weight 0. It is still
    // present and still carries the base tint, as the next check shows, so its paths can be baked
    // whatever the weight.
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.1.weight", "Float32"), Near(std::vector<float>{0.0f}));
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.1.component.tint", "Color"), Near(std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The roughness is read from the struct argument below `roughness_u.s.r`, which keeps
    // roughness, anisotropy and rotation apart. With one roughness given for both directions it is
    // just the 0.2 of the source.
    EXPECT_THAT(BakeConstant(plastic.get(), core + "components.0.component.layer.roughness_u.s.r.roughness", "Float32"),
                Near(std::vector<float>{0.2f}));
    // An opaque material still has its cut-out opacity, a constant 1, a volume whose subsurface
    // colour is white, and the normal on the outer layer.
    EXPECT_THAT(BakeConstant(plastic.get(), "geometry.cutout_opacity", "Float32"), Near(std::vector<float>{1.0f}));
    EXPECT_THAT(BakeConstant(plastic.get(), "volume.absorption_coefficient.s.v.subsurface", "Color"), Near(std::vector<float>{1, 1, 1}));
    EXPECT_THAT(BakeConstant(plastic.get(), "surface.scattering.normal", "Float32<3>"), Near(std::vector<float>{0, 0, 1}));

    Handle<ICompiled_material> coated = Distill("mdl::shapes::coated");
    // The coat keeps its own weight of 0.6 on the outermost layer, and its purely specular lobe
    // becomes a glossy one of roughness 0. The 0.4 of the simple glossy layer beneath must end up
    // in the inner layer and not in the coat.
    EXPECT_THAT(BakeConstant(coated.get(), "surface.scattering.weight", "Float32"), Near(std::vector<float>{0.6f}));
    EXPECT_THAT(BakeConstant(coated.get(), "surface.scattering.layer.roughness_u", "Float32"), Near(std::vector<float>{0.0f}));
    EXPECT_THAT(BakeConstant(coated.get(), "surface.scattering.base.layer.components.0.component.layer.roughness_u.s.r.roughness",
                             "Float32"),
                Near(std::vector<float>{0.4f}));

    Handle<ICompiled_material> mapped = Distill("mdl::shapes::normal_mapped");
    // The normal of the source's weighted layer moves to the layer that carries it in the target.
    // The vector (0, 0.6, 0.8) already has length 1, so normalizing would not change it.
    EXPECT_THAT(BakeConstant(mapped.get(), "surface.scattering.normal", "Float32<3>"), Near(std::vector<float>{0, 0.6f, 0.8f}));

    Handle<ICompiled_material> glass = Distill("mdl::shapes::glass");
    // With nothing glossy reflecting there is no metal mix in between: the base of the specular
    // layer is the transmission mix itself, one level higher than in `three`.
    const std::string trans = core + "base.";
    // The transmitting lobe keeps its share of 0.7 as a weight and its blue tint unscaled. The
    // diffuse lobe beside it has its share multiplied into the tint instead: 0.3 * (1, 0, 0) =
    // (0.3, 0, 0).
    EXPECT_THAT(BakeConstant(glass.get(), trans + "components.1.weight", "Float32"), Near(std::vector<float>{0.7f}));
    EXPECT_THAT(BakeConstant(glass.get(), trans + "components.1.component.tint", "Color"), Near(std::vector<float>{0, 0, 1}));
    EXPECT_THAT(BakeConstant(glass.get(), trans + "components.0.component.tint", "Color"), Near(std::vector<float>{0.3f, 0, 0}));
    EXPECT_THAT(BakeConstant(glass.get(), "geometry.cutout_opacity", "Float32"), Near(std::vector<float>{0.25f}));
    // Absorption 0.5 without scattering: the distance is the mean free path 1 / 0.5, over which
    // the medium attenuates to exp(-1), and the subsurface colour is black.
    const float attenuation = std::exp(-1.0f);
    EXPECT_THAT(BakeConstant(glass.get(), "volume.absorption_coefficient.s.v.attenuation", "Color"),
                Near(std::vector<float>{attenuation, attenuation, attenuation}));
    // Distance and attenuation describe the same absorption: exp(-0.5 * 2) = exp(-1), about 0.368,
    // in each channel, since the coefficient is grey.
    EXPECT_THAT(BakeConstant(glass.get(), "volume.scattering_coefficient.s.v.distance", "Float32"), Near(std::vector<float>{2.0f}));
    EXPECT_THAT(BakeConstant(glass.get(), "volume.absorption_coefficient.s.v.subsurface", "Color"), Near(std::vector<float>{0, 0, 0}));
    // The source's own coefficients are still there: baking the coefficient path itself, instead
    // of an argument below it, gives back the 0.5 of absorption and the 0 of scattering.
    EXPECT_THAT(BakeConstant(glass.get(), "volume.absorption_coefficient", "Color"), Near(std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_THAT(BakeConstant(glass.get(), "volume.scattering_coefficient", "Color"), Near(std::vector<float>{0, 0, 0}));

    // A glossy lobe beside a diffuse one: the metal's share is what the glossy lobe reflects at
    // most against the diffuse one, 0.4 * 1 / (0.4 * 1 + 0.6 * 0.3), and it carries the tints summed.
    Handle<ICompiled_material> metal = Distill("mdl::shapes::metal_mix");
    // In numbers: 0.4 * 1 = 0.4 for the glossy lobe, whose largest tint component is 1, and 0.6 *
    // 0.3 = 0.18 for the diffuse one, so the share is 0.4 / 0.58, about 0.69.
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.weight", "Float32"), Near(std::vector<float>{0.4f / 0.58f}));
    // The tints are summed by mix weight in each channel: 0.4 * 1 + 0.18 = 0.58, 0.4 * 0.8 + 0.18
    // = 0.5 and 0.4 * 0.2 + 0.18 = 0.26.
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.component.tint", "Color"), Near(std::vector<float>{0.58f, 0.5f, 0.26f}));
    // Roughness 0.1 along u and 0.3 along v: the larger along the major axis, what the minor
    // axis lacks as the anisotropy, and a quarter turn since the major axis is v.
    const std::string rough = core + "components.1.component.roughness_u.s.r.";
    EXPECT_THAT(BakeConstant(metal.get(), rough + "roughness", "Float32"), Near(std::vector<float>{0.3f}));
    // 1 - 0.1 / 0.3 is about 0.667: the minor axis has a third of the major one's roughness. The
    // lobe's roughness along u is then recovered as 0.3 * (1 - 0.667) = 0.1, since the quarter
    // turn makes u the minor axis.
    EXPECT_THAT(BakeConstant(metal.get(), rough + "anisotropy", "Float32"), Near(std::vector<float>{1.0f - (0.1f / 0.3f)}));
    EXPECT_THAT(BakeConstant(metal.get(), rough + "rotation", "Float32"), Near(std::vector<float>{0.25f}));
    // The pair back from those: the lobe's own roughness along u and v.
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.1.component.roughness_u", "Float32"), Near(std::vector<float>{0.1f}));
    // The diffuse part under the dielectric branch keeps just the diffuse lobe's own contribution,
    // 0.6 * 0.3 = 0.18, without the glossy tint.
    EXPECT_THAT(BakeConstant(metal.get(), core + "components.0.component.base.tint", "Color"),
                Near(std::vector<float>{0.18f, 0.18f, 0.18f}));

    // A measurement reads as a black diffuse lobe; two diffuse lobes sum; a layer of a diffuse
    // lobe blends by its weight.
    EXPECT_THAT(BakeConstant(Distill("mdl::shapes::measured").get(), core + "tint", "Color"), Near(std::vector<float>{0, 0, 0}));
    // The second lobe has the default white tint: 0.5 * 0.2 + 0.5 * 1 = 0.6.
    EXPECT_THAT(BakeConstant(Distill("mdl::shapes::two_diffuse").get(), core + "tint", "Color"),
                Near(std::vector<float>{0.6f, 0.6f, 0.6f}));
    // With a weight of 0.25 the red layer gives 0.25 and the blue base 0.75. The plain weight is
    // what counts in this blend; the ior of 1.4 does not enter these numbers.
    EXPECT_THAT(BakeConstant(Distill("mdl::shapes::diffuse_layer").get(), core + "tint", "Color"),
                Near(std::vector<float>{0.25f, 0, 0.75f}));
    // Three lobes: the transmitting one's weight is the transparency.
    Handle<ICompiled_material> three = Distill("mdl::shapes::three");
    // The three shares add up to 0.9, which is not above 1, so they are not rescaled and the
    // transmitting share stays at 0.3. The transmission mix is found below component 0 because the
    // reflecting parts lie over it.
    EXPECT_THAT(BakeConstant(three.get(), core + "components.0.component.base.components.1.weight", "Float32"),
                Near(std::vector<float>{0.3f}));
}

// Both materials compile, and it is the distiller that turns them down. The test fixes the code -4
// together with the exact message, then the codes for bad arguments: -2 for an unknown target and
// -1 for a null material.
TEST_F(MaterialsTest, WhatTheRulesCannotMapIsRefusedWithAReason) {
    Module("refused", R"(
export material factor() = material(surface: material_surface(scattering: df::fresnel_factor(ior: color(1.5),
    extinction_coefficient: color(0.1), base: df::diffuse_reflection_bsdf())));
export material negated_component() = material(surface: material_surface(scattering: df::color_normalized_mix(
    df::color_bsdf_component[](df::color_bsdf_component(color(0.5), df::specular_bsdf()),
        !df::color_bsdf_component(color(0.5), df::diffuse_reflection_bsdf())))));
)");
    struct Case {
        const char* material;
        const char* reason;
    } const cases[] = {
        {"factor", "cannot distill to transmissive_pbr: '::df::fresnel_factor' has no place in transmissive_pbr"},
        // Found by fuzzing: an operator applied to a component leaves it no "component".
        {"negated_component", "cannot distill to transmissive_pbr: a part of the scattering is no distribution function"},
    };
    for (const Case& c : cases) {
        (*logger)->messages.clear();
        // The messages are cleared just before, and the comparison below is with a list of one
        // element. Compiling must therefore log nothing, and the distiller must give its reason
        // exactly once.
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::refused::") + c.material, -4);
        EXPECT_FALSE(distilled);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.reason});
    }
    // The unknown target is tried with a material that did compile, so the -2 can only come from
    // the target's name.
    Handle<ICompiled_material> compiled = Compile("mdl::refused::factor");
    mi::Sint32 errors = 0;
    EXPECT_EQ(m_distiller->distill_material(compiled.get(), "no_target", nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -2);
    EXPECT_EQ(m_distiller->distill_material(nullptr, "transmissive_pbr", nullptr, &errors), nullptr);
    EXPECT_EQ(errors, -1);
}

// MDL 1.9 declarative materials: functions returning a struct of the material category are
// listed as materials, compile to a value of their struct (one such struct converts to another
// by the fields of the same name), and the distiller refuses them with -3.
TEST_F(MaterialsTest, DeclarativeMaterialsAreListedCompiledAndRefused) {
    // Written straight to the directory because Module would put the 1.7 header in front, and
    // these declarations belong to MDL 1.9. `other` shares the field `gain` with `look`, lacks
    // `rest` and adds `extra`, so that one conversion covers a field taken over, one defaulted and
    // one dropped.
    m_dir.Write("decl.mdl", R"(mdl 1.9;
import ::df::*;
export declarative struct look in material_category { float gain = 0.5; float rest = 0.25; bsdf scattering = bsdf(); };
export struct other in material_category { float gain = 2.0; float extra = 7.0; };
export struct plain { float gain = 1.0; };
look pick(look l) = l;
export look direct() = look(gain: 3.0);
export look by_default(look l = other()) = l;
export look by_argument() = pick(other(gain: 4.0));
export look by_let() = let { look l = other(gain: 5.0); } in l;
export plain no_material() = plain();
)");
    ASSERT_EQ(Load(m_transaction.get(), "::decl"), 0) << (Errors().empty() ? "" : Errors().back());
    // The listing follows the order of declaration. `pick` is absent because it is not exported,
    // `no_material` because its struct `plain` is not in the material category.
    EXPECT_EQ(Materials(m_transaction.get(), "mdl::decl"),
              (std::vector<std::string>{"mdl::decl::direct", "mdl::decl::by_default", "mdl::decl::by_argument",
                                        "mdl::decl::by_let"}));
    // The cases differ in where `other` becomes `look`: not at all, in a parameter default, in a
    // call's argument and in a let declaration. For `by_argument`, other(gain: 4.0) gives gain 4
    // from the source and rest 0.25 from the default of `look`.
    struct Case {
        const char* material;
        float gain;  // from the converted struct where it has the field
        float rest;  // the default where it has not
    } const cases[] = {
        {"direct", 3.0f, 0.25f}, {"by_default", 2.0f, 0.25f}, {"by_argument", 4.0f, 0.25f}, {"by_let", 5.0f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::decl::") + c.material);
        ASSERT_TRUE(compiled);
        // The compiled value is the struct itself, so its fields are top-level paths here, where a
        // classic material would have `surface` and the rest.
        EXPECT_THAT(BakeConstant(compiled.get(), "gain", "Float32"), Near(std::vector<float>{c.gain}));
        EXPECT_THAT(BakeConstant(compiled.get(), "rest", "Float32"), Near(std::vector<float>{c.rest}));
        // A field that the target struct does not have must leave no trace: `extra` would be found
        // if the value had stayed an `other`.
        EXPECT_FALSE(Handle<const IExpression>(compiled->lookup_sub_expression("extra")));
        (*logger)->messages.clear();
        mi::Sint32 errors = 0;
        EXPECT_EQ(m_distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors), nullptr);
        EXPECT_EQ(errors, -3);
        EXPECT_EQ(Errors(), std::vector<std::string>{"cannot distill to transmissive_pbr: the material is of the "
                                                     "declarative type '::decl::look', not 'material'"});
    }
}

// Checks the texel order, the decoding by gamma mode and the placement of the samples, then what
// happens when a texture is missing or an expression cannot be baked.
TEST_F(MaterialsTest, TexturesBakeAtPixelCentresWithTheirGamma) {
    // 2 x 2 texture, rows from the top: (64, 128, 255) (255, 0, 0) / (0, 255, 0) (0, 0, 0).
    const unsigned char rgb[] = {64, 128, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    // The last argument is the row stride in bytes, 2 pixels of 3 bytes each. The picture has to
    // be in the directory before the module that refers to it is loaded.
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
    // Decoded with the power 2.2, as the SDK decodes sRGB textures.
    auto srgb = [](int byte) { return static_cast<float>(std::pow(byte / 255.0, 2.2)); };
    // Starts at true, so the later check proves that the baker reported the texture-driven tint as
    // varying.
    bool uniform = true;
    // On a 2 x 2 canvas with one sample the pixel centres fall on the texel centres, so each pixel
    // shows one texel without any filtering from its neighbours.
    Handle<ICompiled_material> decoded = Distill("mdl::textured::srgb");
    // Canvas rows run top to bottom like the file's: pixel (0, 0) is the top-left texel.
    EXPECT_THAT(BakeTexture(decoded.get(), "surface.scattering.layer.tint", "Rgb_fp", 2, 2, 1, &uniform),
                Near(std::vector<float>{srgb(64), srgb(128), 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(uniform);
    Handle<ICompiled_material> linear = Distill("mdl::textured::linear");
    // The same picture through base::file_texture and with linear gamma: the bytes are divided by
    // 255 and nothing else.
    EXPECT_THAT(BakeTexture(linear.get(), "surface.scattering.layer.tint", "Rgb_fp", 2, 2, 1),
                Near(std::vector<float>{64 / 255.0f, 128 / 255.0f, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
    // A linear function averages to its value at the pixel centre, whatever the samples.
    Handle<ICompiled_material> gradient = Distill("mdl::textured::gradient");
    const std::vector<float> centres = {0.125f, 0.25f, 0.5f, 0.375f, 0.25f, 0.5f};
    // The sample of pixel x lies at u = (x + 0.5) / 4, that is 0.125, 0.375, 0.625 and 0.875, and
    // the single row lies at v = 0.5. Blue is the constant of the source.
    EXPECT_THAT(BakeTexture(gradient.get(), "surface.scattering.layer.tint", "Rgb_fp", 4, 1, 1), Near(std::vector<float>{
        0.125f, 0.5f, 0.5f, 0.375f, 0.5f, 0.5f, 0.625f, 0.5f, 0.5f, 0.875f, 0.5f, 0.5f}));
    // Four samples centred on the pixel: their mean offset is 0, so a linear function still
    // averages to its value at the centre (row 0 is the top, v = 0.75).
    const std::vector<float> four = BakeTexture(gradient.get(), "surface.scattering.layer.tint", "Float32", 4, 2, 4);
    ASSERT_EQ(four.size(), 8u);
    EXPECT_NEAR(four[0], (0.125f + 0.75f + 0.5f) / 3.0f, 1e-6f);  // average of three floats
    EXPECT_NEAR(four[7], (0.875f + 0.25f + 0.5f) / 3.0f, 1e-6f);
    (*logger)->messages.clear();
    // A texture file that cannot be found does not stop the material: it still distills, and the
    // lookup bakes to black.
    Handle<ICompiled_material> missing = Distill("mdl::textured::missing");
    EXPECT_THAT(BakeTexture(missing.get(), "surface.scattering.layer.tint", "Rgb_fp", 1, 1, 1), Near(std::vector<float>{0, 0, 0}));
    // Distilling does not evaluate the tint, so this succeeds. The refusal comes when a baker is
    // asked for, and the messages are cleared in between so that it is the one entry left.
    Handle<ICompiled_material> unevaluated = Distill("mdl::textured::unevaluated");
    (*logger)->messages.clear();
    EXPECT_EQ(m_distiller->create_baker(unevaluated.get(), "surface.scattering.layer.tint", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "cannot bake 'surface.scattering.layer.tint': the stand-in does not evaluate '::tex::texel_color'");
    // Three further refusals, each with one thing wrong: a path that leads to a distribution
    // function instead of a value, a path that does not exist, and baking on the GPU. `ior` is a
    // path that every distilled material in the shapes test has, so the last null is due to the
    // resource asked for.
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "surface.scattering", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "surface.nothing", mi::neuraylib::BAKE_ON_CPU, 0), nullptr);
    EXPECT_EQ(m_distiller->create_baker(decoded.get(), "ior", mi::neuraylib::BAKE_ON_GPU, 0), nullptr);
}

// Encoded texels are filtered before they are decoded: halfway between a black and a white
// sRGB texel reads the decoded 0.5 (0.5^2.2), not the 0.5 that filtering decoded texels gives.
TEST_F(MaterialsTest, EncodedTexelsAreFilteredBeforeDecoding) {
    // One black and one white texel side by side. Their centres lie at u = 0.25 and u = 0.75, so a
    // lookup at u = 0.5 weighs both equally.
    const unsigned char rgb[] = {0, 0, 0, 255, 255, 255};
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/pair.png").c_str(), 2, 1, 3, rgb, 6), 0);
    Module("halfway", R"(
export material at_half(uniform texture_2d t = texture_2d("pair.png", tex::gamma_srgb)) = material(surface:
    material_surface(scattering: df::diffuse_reflection_bsdf(tint: tex::lookup_color(t,
        float2(state::texture_coordinate(0).x, state::texture_coordinate(0).y), tex::wrap_clamp, tex::wrap_clamp))));
export material srgb(*) = at_half();
export material by_default(*) = at_half(t: texture_2d("pair.png", tex::gamma_default));
export material linear(*) = at_half(t: texture_2d("pair.png", tex::gamma_linear));
)");
    // About 0.218, far enough from 0.5 that the two orders of filtering and decoding cannot be
    // confused within the matcher's tolerance.
    const float decoded_half = static_cast<float>(std::pow(0.5, 2.2));
    // The default gamma must treat this 8-bit colour picture as sRGB. With linear gamma the
    // decoding changes nothing, so both orders give 0.5; that case confirms that the lookup really
    // lands halfway.
    const struct {
        const char* material;
        float expected;
    } cases[] = {{"srgb", decoded_half}, {"by_default", decoded_half}, {"linear", 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::halfway::") + c.material);
        // One sample at the pixel's centre, (0.5, 0.5): halfway between the two texel centres.
        EXPECT_THAT(BakeTexture(distilled.get(), "surface.scattering.layer.tint", "Rgb_fp", 1, 1, 1),
                    Near(std::vector<float>{c.expected, c.expected, c.expected}));
    }
}

// The sample pattern is centred on the pixel: a function linear in u and v averages to its
// value at the pixel's centre for every sample count, and a constant bakes at (0.5, 0.5).
TEST_F(MaterialsTest, SamplesAreCentredOnThePixel) {
    // Red is u and green is v, so a pixel shows the mean position of its samples directly and any
    // shift of the pattern can be read off it.
    Module("centred", R"(
export material uv() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(state::texture_coordinate(0).x, state::texture_coordinate(0).y, 0.0))));
)");
    Handle<ICompiled_material> uv = Compile("mdl::centred::uv");
    ASSERT_TRUE(uv);
    constexpr mi::Uint32 kSize = 8;
    // The counts include 2, 3 and 7, which do not form a square grid: the mean offset has to be 0
    // for those as well, not just for 1, 4 and 16.
    for (const mi::Uint32 samples : {1u, 2u, 3u, 4u, 7u, 16u}) {
        SCOPED_TRACE(samples);
        const std::vector<float> pixels = BakeTexture(uv.get(), "surface.scattering.tint", "Rgb_fp", kSize, kSize, samples);
        ASSERT_EQ(pixels.size(), kSize * kSize * 3);
        for (mi::Uint32 y = 0; y < kSize; ++y) {
            for (mi::Uint32 x = 0; x < kSize; ++x) {
                const float* p = &pixels[(y * kSize + x) * 3];
                // For pixel (0, 0) of the 8 x 8 canvas, u is 0.5 / 8 = 0.0625 and v is 1 - 0.0625
                // = 0.9375. The tolerance is far below a pixel's width of 0.125, so an offset of
                // even a small part of a pixel fails.
                EXPECT_NEAR(p[0], (x + 0.5) / kSize, 1e-6) << x << "," << y;
                EXPECT_NEAR(p[1], 1.0 - (y + 0.5) / kSize, 1e-6) << x << "," << y;  // row 0 at the top
            }
        }
    }
    // Made directly instead of through BakeConstant, because this tint varies over the surface and
    // that helper expects a uniform path.
    Handle<const mi::neuraylib::IBaker> baker(
        m_distiller->create_baker(uv.get(), "surface.scattering.tint", mi::neuraylib::BAKE_ON_CPU, 0));
    ASSERT_TRUE(baker);
    Handle<mi::IColor> colour(m_transaction->create<mi::IColor>("Color"));
    ASSERT_EQ(baker->bake_constant(colour.get(), 4), 0);
    EXPECT_NEAR(colour->get_value().r, 0.5f, 1e-6f);
    EXPECT_NEAR(colour->get_value().g, 0.5f, 1e-6f);
}

// Statistics of one channel of a baked canvas.
struct Channel {
    // The extremes start inverted, so the first value replaces both. For no pixels at all they
    // keep these starting values and the mean stays 0.
    double mean = 0, min = 1e300, max = -1e300;
};

// `stride` is the number of components per pixel and `channel` the offset within a pixel: 3 and 2
// pick the blue of an "Rgb_fp" canvas.
Channel ChannelOf(const std::vector<float>& pixels, std::size_t stride, std::size_t channel) {
    Channel c;
    const std::size_t count = pixels.size() / stride;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = pixels[i * stride + channel];
        // Each value is divided before it is added, so the sum is the mean itself when the loop
        // ends. With no pixels the loop does not run and the division by 0 does not arise.
        c.mean += v / count;
        c.min = std::min(c.min, v);
        c.max = std::max(c.max, v);
    }
    return c;
}

// The checker of ::base: color1 in the cells where an odd number of the coordinates'
// fractions lie below checker_position (z = 0 always does), color2 in the others.
TEST_F(MaterialsTest, CheckerTextureGivesItsColoursByCell) {
    // Known coordinates, repeating with period 1 in u and v.
    struct At {
        float u, v;
        bool first;
    };
    // Worked through the rule: (0.1, 0.1) has all three coordinates below 0.5, an odd number, so
    // color1; (0.6, 0.1) has two, so color2; (0.9, 0.9) has just z, so color1. For negative
    // positions the fraction counts from the next lower integer: -0.2 has 0.8, which leaves v and
    // z below and gives color2.
    const At points[] = {{0.1f, 0.1f, true}, {0.6f, 0.1f, false}, {0.1f, 0.6f, false}, {0.9f, 0.9f, true},
                         {1.1f, 2.2f, true}, {-0.2f, 0.3f, false}, {3.7f, -0.4f, true}};
    std::string source = R"(
export material checker(float p = 0.5, float blur = 0.0) = material(surface: material_surface(scattering:
    df::diffuse_reflection_bsdf(tint: base::checker_texture(color1: color(1.0, 0.0, 0.0), color2: color(0.0, 0.0, 1.0),
        checker_position: p, blur: blur).tint)));
export material quarter(*) = checker(p: 0.25);
export material quarter_blurred(*) = checker(p: 0.25, blur: 0.1);
)";
    // Each point gets a material of its own with the position written in as a constant, so the
    // pattern is tested independently of the canvas. std::to_string writes six decimals, which is
    // plenty as no point lies near a cell border.
    for (std::size_t i = 0; i < std::size(points); ++i) {
        source += "export material at" + std::to_string(i) + "() = material(surface: material_surface(scattering:\n"
                  "    df::diffuse_reflection_bsdf(tint: base::checker_texture(color1: color(1.0, 0.5, 0.0),\n"
                  "    color2: color(0.0, 0.25, 1.0), uvw: base::texture_coordinate_info(position: float3(" +
                  std::to_string(points[i].u) + ", " + std::to_string(points[i].v) + ", 0.0))).tint)));\n";
    }
    Module("checkers", source);
    // Pixel centres of a 2 x 2 canvas, rows from the top: (0.25, 0.75), (0.75, 0.75), (0.25, 0.25), (0.75, 0.25).
    Handle<ICompiled_material> half = Compile("mdl::checkers::checker");
    // The top-left pixel at (0.25, 0.75) has u and z below 0.5, an even number, hence blue. The
    // other pixels follow in the same way and give the two diagonals.
    EXPECT_THAT(BakeTexture(half.get(), "surface.scattering.tint", "Rgb_fp", 2, 2, 1),
                Near(std::vector<float>{0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1}));
    for (std::size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(std::to_string(points[i].u) + ", " + std::to_string(points[i].v));
        Handle<ICompiled_material> at = Compile("mdl::checkers::at" + std::to_string(i));
        ASSERT_TRUE(at);
        // The colours used here differ in the green channel too, 0.5 against 0.25, so a swap or a
        // mixture of the two shows in more than one component.
        EXPECT_THAT(BakeConstant(at.get(), "surface.scattering.tint", "Color"),
                    Near(points[i].first ? std::vector<float>{1, 0.5f, 0} : std::vector<float>{0, 0.25f, 1}));
    }
    // checker_position 0.25: color1 where u and v are both below it or both above it, a
    // share of 0.25^2 + 0.75^2; a blur keeps the shares and both colours' extremes.
    for (const char* material : {"quarter", "quarter_blurred"}) {
        SCOPED_TRACE(material);
        Handle<ICompiled_material> quarter = Compile(std::string("mdl::checkers::") + material);
        const std::vector<float> pixels = BakeTexture(quarter.get(), "surface.scattering.tint", "Rgb_fp", 64, 64, 4);
        const Channel red = ChannelOf(pixels, 3, 0), blue = ChannelOf(pixels, 3, 2);
        // 0.0625 + 0.5625 = 0.625. The 64 x 64 canvas with four samples approximates the area, and
        // the wider tolerance leaves room for the blurred edges.
        EXPECT_NEAR(red.mean, 0.625, 0.01);
        // Red is the share of color1 and blue that of color2, so they have to add up to 1 wherever
        // the blur mixes the two.
        EXPECT_NEAR(red.mean + blue.mean, 1.0, 1e-5);
        // Exact equality is meant: with the blur on, the inside of a cell must still show a pure
        // colour somewhere.
        EXPECT_EQ(red.max, 1.0);
        EXPECT_EQ(red.min, 0.0);
    }
}

// The noise generators: each stays within its two colours, spreads over them, and averages
// where the noise's own distribution does (gradient noise 0.5; the distance to the nearest
// of one random point per cell about 0.53 cell; flakes half their intensity).
TEST_F(MaterialsTest, NoiseGeneratorsStayInRangeWithTheirMeans) {
    // Most of the materials go from black to white, so a baked value is the noise itself. The
    // variants change one parameter each, which ties a change in the statistics to that parameter.
    Module("noises", R"(
export material perlin(int levels = 1, bool absolute = false) = material(surface: material_surface(scattering:
    df::diffuse_reflection_bsdf(tint: base::perlin_noise_texture(color1: color(0.0), color2: color(1.0), size: 0.25,
        noise_levels: levels, absolute_noise: absolute).tint)));
export material perlin_levels(*) = perlin(levels: 4);
export material perlin_absolute(*) = perlin(absolute: true);
export material perlin_colours() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::perlin_noise_texture(color1: color(0.1), color2: color(0.9, 0.8, 0.2), size: 0.25).tint)));
export material perlin_lattice() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::perlin_noise_texture(color1: color(0.0), color2: color(1.0), size: 0.25,
        uvw: base::texture_coordinate_info(position: float3(0.5, 0.75, 0.0))).tint)));
export material worley(int mode = 0) = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::worley_noise_texture(color1: color(0.0), color2: color(1.0), size: 0.125, mode: mode).tint)));
export material worley_cells(*) = worley(mode: 1);
export material flow() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::flow_noise_texture(size: 0.125).tint)));
export material flakes(float intensity = 1.0) = material(surface: material_surface(scattering:
    df::diffuse_reflection_bsdf(tint: base::flake_noise_texture(scale: 0.02, intensity: intensity).tint)));
export material flakes_half(*) = flakes(intensity: 0.5);
)");
    // The expected mean and its tolerance are checked per channel. `spread` guards against a
    // generator that returns a constant near the right mean, which the mean check alone would let
    // through.
    struct Case {
        const char* material;
        double mean, tolerance;  // of every channel
        double spread;           // max - min at least
    };
    // The tolerances allow for the small number of cells on the canvas. With size 0.125 there are
    // 8 x 8 cells, so `worley_cells` averages about 64 random values; the mean of a squared
    // uniform value is 1/3.
    const Case cases[] = {
        {"perlin", 0.5, 0.05, 0.4},
        {"perlin_levels", 0.5, 0.05, 0.4},
        {"perlin_absolute", 0.2, 0.1, 0.3},  // |n|: how far the noise is from 0 on average
        {"worley", 0.53, 0.05, 0.5},
        {"worley_cells", 1.0 / 3.0, 0.1, 0.8},  // one value per cell, low as the SDK's: a uniform value squared
        {"flow", 0.5, 0.05, 0.25},               // the SDK's flow noise swings about 0.14 either way
        {"flakes", 0.5, 0.05, 0.5},
        {"flakes_half", 0.25, 0.025, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::noises::") + c.material);
        ASSERT_TRUE(compiled);
        const std::vector<float> pixels = BakeTexture(compiled.get(), "surface.scattering.tint", "Rgb_fp", 64, 64, 4);
        ASSERT_EQ(pixels.size(), 64u * 64u * 3u);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const Channel s = ChannelOf(pixels, 3, channel);
            EXPECT_NEAR(s.mean, c.mean, c.tolerance) << channel;
            EXPECT_GE(s.min, 0.0) << channel;
            EXPECT_LE(s.max, 1.0) << channel;
            EXPECT_GE(s.max - s.min, c.spread) << channel;
        }
    }
    // Between two colours the tint is their blend by the noise, the same in every channel.
    Handle<ICompiled_material> colours = Compile("mdl::noises::perlin_colours");
    const std::vector<float> tinted = BakeTexture(colours.get(), "surface.scattering.tint", "Rgb_fp", 16, 16, 1);
    ASSERT_EQ(tinted.size(), 16u * 16u * 3u);
    for (std::size_t i = 0; i < tinted.size(); i += 3) {
        // Red runs from 0.1 to 0.9, so the blend factor is found by inverting it. Green and blue
        // must then follow from the same factor: at t = 0.5 the pixel is (0.5, 0.45, 0.15).
        const double t = (tinted[i] - 0.1) / 0.8;
        EXPECT_NEAR(tinted[i + 1], 0.1 + 0.7 * t, 1e-5);
        EXPECT_NEAR(tinted[i + 2], 0.1 + 0.1 * t, 1e-5);
    }
    // Gradient noise is 0 on its lattice, so the texture is halfway there.
    Handle<ICompiled_material> lattice = Compile("mdl::noises::perlin_lattice");
    // The position divided by the size 0.25 is (2, 3, 0), a point of the lattice. Halfway between
    // black and white is 0.5.
    EXPECT_THAT(BakeConstant(lattice.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0.5f, 0.5f, 0.5f}));
    // The intensity scales every flake.
    Handle<ICompiled_material> full = Compile("mdl::noises::flakes"), half = Compile("mdl::noises::flakes_half");
    const std::vector<float> a = BakeTexture(full.get(), "surface.scattering.tint", "Float32", 16, 16, 1);
    const std::vector<float> b = BakeTexture(half.get(), "surface.scattering.tint", "Float32", 16, 16, 1);
    ASSERT_EQ(a.size(), b.size());
    // Compared pixel by pixel, not by mean: the intensity may scale the flakes but must not move
    // them or pick other random values.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i], a[i] / 2, 1e-6) << i;
}

// The flake weight (mono) thins the flakes out by the density, the tint does not: per point,
// mono = intensity (tint / intensity)^(1 / density), nothing at density 0.
TEST_F(MaterialsTest, FlakeWeightFollowsTheDensity) {
    // `tint` uses density 0.1 while the other materials use four different densities, so the
    // comparison below also relies on the tint being the same at all of them.
    Module("flake_weights", R"(
export material tint() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::flake_noise_texture(scale: 0.02, intensity: 0.5, density: 0.1).tint)));
export material mono(float density = 1.0) = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(base::flake_noise_texture(scale: 0.02, intensity: 0.5, density: density).mono))));
export material mono_half(*) = mono(density: 0.5);
export material mono_quarter(*) = mono(density: 0.25);
export material mono_none(*) = mono(density: 0.0);
)");
    Handle<ICompiled_material> tint = Compile("mdl::flake_weights::tint");
    ASSERT_TRUE(tint);
    const std::vector<float> values = BakeTexture(tint.get(), "surface.scattering.tint", "Float32", 16, 16, 1);
    ASSERT_EQ(values.size(), 16u * 16u);
    // 0.25 is half the intensity, so at least one flake is clearly visible even at the low density
    // of 0.1. It also keeps the later comparisons from being satisfied by a canvas of zeros.
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.25f);  // flakes show at any density
    const struct {
        const char* material;
        double density;
    } cases[] = {{"mono", 1.0}, {"mono_half", 0.5}, {"mono_quarter", 0.25}, {"mono_none", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::flake_weights::") + c.material);
        ASSERT_TRUE(compiled);
        const std::vector<float> weights = BakeTexture(compiled.get(), "surface.scattering.tint", "Float32", 16, 16, 1);
        ASSERT_EQ(weights.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // For a tint of 0.4, density 1 gives 0.4 again, density 0.5 gives 0.5 * 0.8^2 = 0.32
            // and density 0.25 gives 0.5 * 0.8^4 = 0.2048. Density 0 has its own branch because
            // the exponent would divide by zero.
            const double expected = c.density > 0 ? 0.5 * std::pow(values[i] / 0.5, 1.0 / c.density) : 0.0;
            EXPECT_NEAR(weights[i], expected, 1e-5) << i;
        }
    }
}

// MDL_SDK_THREADS sets how many threads a bake uses; each pixel is one thread's, so the
// canvas is the same bits whatever the count (a count that is not a positive number is
// ignored).
TEST_F(MaterialsTest, BakesAreTheSameWithEveryThreadCount) {
    Module("threads", R"(
export material worley() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::worley_noise_texture(color1: color(0.0), color2: color(1.0, 0.5, 0.25), size: 0.125).tint)));
)");
    Handle<ICompiled_material> compiled = Compile("mdl::threads::worley");
    ASSERT_TRUE(compiled);
    // The value is copied at once, since the pointer from getenv need not survive the changes to
    // the environment below. From then on `before` serves just to tell an unset variable from an
    // empty one.
    const char* before = std::getenv("MDL_SDK_THREADS");
    const std::string saved = before ? before : "";
    ::unsetenv("MDL_SDK_THREADS");
    // The reference is baked with the variable unset, so the library's own choice of thread count
    // is held to the same bits as the explicit ones. The 37 rows are a prime number, which none of
    // the counts from 2 to 64 divides evenly.
    const std::vector<float> reference = BakeTexture(compiled.get(), "surface.scattering.tint", "Rgb_fp", 40, 37, 4);
    ASSERT_EQ(reference.size(), 40u * 37u * 3u);
    // After the counts that take effect come the values to be ignored: zero, a negative number, a
    // word and an empty string.
    for (const char* count : {"1", "2", "3", "16", "64", "0", "-2", "four", ""}) {
        SCOPED_TRACE(count);
        ::setenv("MDL_SDK_THREADS", count, 1);
        const std::vector<float> pixels = BakeTexture(compiled.get(), "surface.scattering.tint", "Rgb_fp", 40, 37, 4);
        ASSERT_EQ(pixels.size(), reference.size());
        // Compares bits, not values within a tolerance. Unlike a comparison of floats it also
        // tells 0.0 from -0.0, so a pixel computed or summed in a different order would be
        // noticed.
        EXPECT_EQ(std::memcmp(pixels.data(), reference.data(), pixels.size() * sizeof(float)), 0);
    }
    // The environment belongs to the whole test process, so it is put back as it was, including
    // the case that the variable did not exist.
    if (before) {
        ::setenv("MDL_SDK_THREADS", saved.c_str(), 1);
    } else {
        ::unsetenv("MDL_SDK_THREADS");
    }
}

// The flake normal: unit length, tilted per flake by up to a fifth of the strength along each
// tangent (so z is at least 1 / sqrt(1 + 2 (strength / 5)^2)), untilted at strength 0.
TEST_F(MaterialsTest, FlakeBumpTiltsTheNormalByItsStrength) {
    // `geometry.normal` is what gets baked here; the diffuse surface merely completes the
    // material.
    Module("flake_normals", R"(
export material m(float strength = 1.0) = material(geometry: material_geometry(
    normal: base::flake_noise_bump_texture(scale: 0.02, strength: strength)),
    surface: material_surface(scattering: df::diffuse_reflection_bsdf()));
export material flat(*) = m(strength: 0.0);
export material quarter(*) = m(strength: 0.25);
)");
    struct Case {
        const char* material;
        double strength;
    };
    // Strength 0 is the degenerate case: the tilt is 0, the lowest z is 1, and the checks below
    // shrink to a normal of (0, 0, 1) on every pixel.
    for (const Case& c : {Case{"flat", 0.0}, Case{"quarter", 0.25}, Case{"m", 1.0}}) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::flake_normals::") + c.material);
        ASSERT_TRUE(compiled);
        const std::vector<float> n = BakeTexture(compiled.get(), "geometry.normal", "Float32<3>", 32, 32, 1);
        ASSERT_EQ(n.size(), 32u * 32u * 3u);
        // At strength 1 the tilt along a tangent is at most 0.2 and z at least 1 / sqrt(1.08),
        // about 0.962; at strength 0.25 they are 0.05 and about 0.998.
        const double tilt = c.strength / 5.0, lowest_z = 1.0 / std::sqrt(1.0 + 2 * tilt * tilt);
        for (std::size_t i = 0; i < n.size(); i += 3) {
            EXPECT_NEAR(n[i] * n[i] + n[i + 1] * n[i + 1] + n[i + 2] * n[i + 2], 1.0, 1e-5);
            EXPECT_GE(n[i + 2], lowest_z - 1e-6);
        }
        // The tilts must point equally to both sides, so the mean stays within a quarter of the
        // largest tilt. At strength 1 the spread along x has to be about 0.4 / sqrt(1.04) = 0.392,
        // give or take 0.06. The added 1e-9 keeps the bounds usable when the tilt is 0.
        const Channel x = ChannelOf(n, 3, 0), y = ChannelOf(n, 3, 1);
        EXPECT_NEAR(x.mean, 0.0, tilt / 4 + 1e-9);
        EXPECT_NEAR(y.mean, 0.0, tilt / 4 + 1e-9);
        // Tilts spread over most of [-tilt, tilt] (normalized).
        EXPECT_NEAR(x.max - x.min, 2 * tilt / std::sqrt(1 + tilt * tilt), 0.3 * tilt + 1e-9);
    }
}

// Colour layers over a base, each mixed in by its weight after its mode: the results
// computed here from the modes' formulas.
TEST_F(MaterialsTest, ColourLayersBlendByModeAndWeight) {
    // Base and layer colours, which must be the same as the literals in the generated source
    // below. Across the channels the layer is brighter than the base twice and darker once, so
    // lighten, darken, subtract and difference each take both of their branches.
    const double b[3] = {0.2, 0.4, 0.6}, l[3] = {0.8, 0.5, 0.1};
    // `mode` has three uses: it completes the enum constant base::color_layer_<mode>, names the
    // generated material, and labels failures. The functions are lambdas without captures, which
    // convert to plain function pointers.
    struct Case {
        const char* mode;
        double (*op)(double base, double layer);
    };
    const Case cases[] = {
        {"blend", [](double, double y) { return y; }},
        {"add", [](double x, double y) { return std::min(x + y, 1.0); }},
        {"multiply", [](double x, double y) { return x * y; }},
        {"screen", [](double x, double y) { return 1 - (1 - x) * (1 - y); }},
        {"average", [](double x, double y) { return (x + y) / 2; }},
        {"lighten", [](double x, double y) { return std::max(x, y); }},
        {"darken", [](double x, double y) { return std::min(x, y); }},
        {"subtract", [](double x, double y) { return std::max(x - y, 0.0); }},
        {"difference", [](double x, double y) { return std::fabs(x - y); }},
    };
    // Full weight shows the mode's formula on its own, a quarter shows how the result is mixed
    // with the base.
    const float weights[] = {1.0f, 0.25f};
    std::string source = R"(
export material two() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: base::blend_color_layers(layers: base::color_layer[](
        base::color_layer(layer_color: color(1.0, 0.0, 0.0), weight: 0.5),
        base::color_layer(layer_color: color(0.5), weight: 1.0, mode: base::color_layer_multiply)),
        base: color(0.2, 0.4, 0.6)).tint)));
export material mono() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: color(base::blend_color_layers(layers: base::color_layer[](
        base::color_layer(layer_color: color(0.9, 0.3, 0.3), weight: 0.5)), base: color(0.1, 0.3, 0.5)).mono))));
)";
    // Generates nine modes times two weights, 18 materials in one module, named by mode and weight
    // index: `add1` is the add mode at weight 0.25. The loop that checks them builds the same
    // names.
    for (const Case& c : cases) {
        for (std::size_t w = 0; w < std::size(weights); ++w) {
            source += std::string("export material ") + c.mode + std::to_string(w) +
                      "() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(\n"
                      "    tint: base::blend_color_layers(layers: base::color_layer[](base::color_layer(\n"
                      "        layer_color: color(0.8, 0.5, 0.1), weight: " + std::to_string(weights[w]) +
                      ", mode: base::color_layer_" + c.mode + ")), base: color(0.2, 0.4, 0.6)).tint)));\n";
        }
    }
    Module("layers", source);
    for (const Case& c : cases) {
        for (std::size_t w = 0; w < std::size(weights); ++w) {
            SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(weights[w]));
            Handle<ICompiled_material> compiled = Compile(std::string("mdl::layers::") + c.mode + std::to_string(w));
            ASSERT_TRUE(compiled);
            std::vector<float> expected(3);
            // The mode's result replaces the base in proportion to the weight. Add at 0.25 in the
            // first channel: min(0.2 + 0.8, 1) = 1, so 0.2 + 0.8 * 0.25 = 0.4.
            for (int i = 0; i < 3; ++i) expected[i] = static_cast<float>(b[i] + (c.op(b[i], l[i]) - b[i]) * weights[w]);
            EXPECT_THAT(BakeConstant(compiled.get(), "surface.scattering.tint", "Color"), Near(expected));
        }
    }
    // Layers apply in order: red at half weight, then a multiply by 0.5.
    Handle<ICompiled_material> two = Compile("mdl::layers::two");
    // Half red over the base gives (0.6, 0.2, 0.3), and the multiply halves that. In the opposite
    // order the first channel would come out as 0.55, so the order of the layers is really tested.
    EXPECT_THAT(BakeConstant(two.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0.3f, 0.1f, 0.15f}));
    // mono: the average of the tint (0.5, 0.3, 0.4).
    Handle<ICompiled_material> mono = Compile("mdl::layers::mono");
    EXPECT_THAT(BakeConstant(mono.get(), "surface.scattering.tint", "Color"), Near(std::vector<float>{0.4f, 0.4f, 0.4f}));
}

// file_bump_texture tilts the normal against the height's slope: the difference of the
// heights one texel either side, times the factor, along each tangent.
TEST_F(MaterialsTest, FileBumpTextureTiltsTheNormalByTheHeightsSlope) {
    // 16 x 16 greys rising by 16 per texel: along u (left to right) and along the rows (top to bottom).
    constexpr int kSize = 16;
    // Two height maps that differ only in direction, so a swap of u and v or a wrong sign along
    // the rows would show. The largest grey is 16 * 15 = 240 and fits a byte.
    std::vector<unsigned char> along_u(kSize * kSize), along_rows(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            along_u[y * kSize + x] = static_cast<unsigned char>(16 * x);
            along_rows[y * kSize + x] = static_cast<unsigned char>(16 * y);
        }
    }
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/ramp_u.png").c_str(), kSize, kSize, 1, along_u.data(), kSize), 0);
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/ramp_rows.png").c_str(), kSize, kSize, 1, along_rows.data(), kSize), 0);
    // All textures are read with linear gamma, which makes a height the byte divided by 255 and
    // the slope the same everywhere inside the ramp.
    Module("bumps", R"(
export material bumped(uniform texture_2d t = texture_2d("ramp_u.png", tex::gamma_linear), float factor = 1.0) = material(
    geometry: material_geometry(normal: base::file_bump_texture(texture: t, factor: factor)));
export material half(*) = bumped(factor: 0.5);
export material flat(*) = bumped(factor: 0.0);
export material rows(*) = bumped(t: texture_2d("ramp_rows.png", tex::gamma_linear));
export material missing(*) = bumped(t: texture_2d("nowhere.png", tex::gamma_linear));
)");
    // 32 / 255, about 0.125.
    const double step = 2 * 16 / 255.0;  // the heights one texel either side differ by two steps
    // The slopes are along increasing u and v. `flat` and `missing` both expect none: a factor of
    // 0 cancels the slope, and a texture that cannot be found has no heights to differ.
    struct Case {
        const char* material;
        double slope_u, slope_v;  // of the interior texels
    } const cases[] = {
        {"bumped", step, 0}, {"half", step / 2, 0}, {"flat", 0, 0}, {"missing", 0, 0},
        // Row 0 is the top of the image and v = 0 its bottom: the height falls as v rises.
        {"rows", 0, -step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Handle<ICompiled_material> compiled = Compile(std::string("mdl::bumps::") + c.material);
        ASSERT_TRUE(compiled);
        // The canvas has the size of the texture, so with one sample each pixel reads at the
        // centre of the texel with the same index.
        const std::vector<float> n = BakeTexture(compiled.get(), "geometry.normal", "Float32<3>", kSize, kSize, 1);
        ASSERT_EQ(n.size(), static_cast<std::size_t>(kSize * kSize * 3));
        // The tilted normal is (-slope_u, -slope_v, 1) divided by its length. For `bumped` that is
        // about 1.008, so x is about -0.1245; for `rows` the falling height gives +0.1245 in y.
        const double length = std::sqrt(1 + c.slope_u * c.slope_u + c.slope_v * c.slope_v);
        // Pixels at texel centres away from the wrapped edges.
        for (const int x : {1, 7, 14}) {
            for (const int y : {1, 8, 14}) {
                SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
                const float* p = &n[(y * kSize + x) * 3];
                EXPECT_NEAR(p[0], -c.slope_u / length, 1e-5);
                EXPECT_NEAR(p[1], -c.slope_v / length, 1e-5);
                EXPECT_NEAR(p[2], 1 / length, 1e-5);
            }
        }
    }
    // At the wrapped edge the ramp falls from its top to 0: the normal tilts the other way.
    Handle<ICompiled_material> bumped = Compile("mdl::bumps::bumped");
    const std::vector<float> n = BakeTexture(bumped.get(), "geometry.normal", "Float32<3>", kSize, kSize, 1);
    ASSERT_EQ(n.size(), static_cast<std::size_t>(kSize * kSize * 3));
    // The left neighbour of texel 0 is texel 15 through the wrap-around. The difference (16 - 240)
    // / 255 is about -0.878, which makes x about +0.66 where the interior has -0.1245.
    const double seam = (16 - 240) / 255.0;  // height(texel 1) - height(texel 15)
    EXPECT_NEAR(n[0], -seam / std::sqrt(1 + seam * seam), 1e-5);
}

// Numbers no integer can hold, NaN among them, where the evaluator needs an integer or a
// texel: each has its one defined answer, whatever the compiler would make of a plain cast.
TEST_F(MaterialsTest, NumbersNoIntegerCanHoldBakeToDefinedValues) {
    const unsigned char rgb[] = {64, 128, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    ASSERT_NE(stbi_write_png((m_dir.Path() + "/quad.png").c_str(), 2, 2, 3, rgb, 6), 0);
    // Adding or multiplying by the texture coordinate keeps an expression from being constant, so
    // it is worked out during the bake and not folded at compile time. math::log(-1.0) is the
    // source of NaN; 1e30 and -1e300 are finite but far outside the range of an integer.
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
export material far_noise() = let {
    base::texture_coordinate_info far = base::texture_coordinate_info(position:
        float3(1e30 * state::texture_coordinate(0).x, -1e300 * state::texture_coordinate(0).y, math::log(-1.0)));
} in material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
    tint: (base::perlin_noise_texture(uvw: far, noise_levels: 3).tint + base::worley_noise_texture(uvw: far).tint
           + base::flake_noise_texture(uvw: far).tint + base::checker_texture(uvw: far, blur: 0.1).tint
           + base::flow_noise_texture(uvw: far).tint) / 5.0)));
)");
    // NaN as the expected value marks a case without one exact result: the pixels then just have
    // to be ordinary numbers in range.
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
        {"far_noise", NAN},         // generators at positions no lattice cell can hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        // Goes through the distiller as well, so these expressions have to survive distilling
        // before they are baked.
        Handle<ICompiled_material> distilled = Distill(std::string("mdl::hostile_numbers::") + c.material);
        ASSERT_TRUE(distilled);
        const std::vector<float> pixels = BakeTexture(distilled.get(), "surface.scattering.layer.tint", "Rgb_fp", 4, 2, 4);
        ASSERT_EQ(pixels.size(), 4u * 2u * 3u);
        for (const float p : pixels) {
            // The marker has to be tested with isnan, since NaN compares unequal to everything,
            // itself included.
            if (std::isnan(c.expected)) {
                // Both comparisons are false for NaN, so a pixel that is NaN fails here without a
                // check of its own.
                EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
            } else {
                // Exact, with no tolerance: the results are meant to be defined values, the same
                // for all samples of a pixel.
                EXPECT_EQ(p, c.expected);
            }
        }
    }
}

// A count over real modules: how many materials are listed, how many compile with their defaults
// alone, and how many of those distill. The helpers of the fixture are not used, because a
// material that does not compile is an expected outcome here and not a failure.
TEST_F(MaterialsTest, PublicModulesCompileAndMostDistill) {
    std::size_t compiled = 0, distilled = 0, materials = 0;
    for (const char* name : {"::tutorials", "::core_definitions", "::test_mdl_hashing", "::tutorials_distilling",
                             "::gun_metal", "::bsdf_diffuse_reflection", "::bsdf_diffuse_reflection_tex",
                             "::bsdf_microfacet_ggx_vcavities_reflect", "::bsdf_specular_reflect", "::layer_weighted",
                             "::mixer_normalized_color"}) {
        // A positive result is accepted as well as 0, unlike in Module; just a negative one stops
        // the test.
        ASSERT_GE(Load(m_transaction.get(), name), 0);
        for (const std::string& material : Sdk::Materials(m_transaction.get(), std::string("mdl") + name)) {
            ++materials;
            Handle<const IMaterial_definition> definition(m_transaction->access<IMaterial_definition>(material.c_str()));
            mi::Sint32 errors = 0;
            // No arguments are given, so a parameter without a default makes the instance null.
            // The conditional that follows passes this on as a null compiled material, which is
            // then left out of both counts.
            Handle<IMaterial_instance> instance(definition->create_material_instance(nullptr, &errors));
            Handle<ICompiled_material> c(instance ? instance->create_compiled_material(0, nullptr) : nullptr);
            if (!c) continue;
            ++compiled;
            Handle<ICompiled_material> d(m_distiller->distill_material(c.get(), "transmissive_pbr", nullptr, &errors));
            distilled += d ? 1 : 0;
        }
    }
    // The exact counts make a lost material visible: a listing that skipped some would otherwise
    // still satisfy the comparison of compiled and distilled.
    EXPECT_EQ(materials, 188u);
    EXPECT_EQ(compiled, 187u);  // core_definitions::light_ies has a parameter without default
    EXPECT_EQ(distilled, compiled);  // as with the real distiller, every material that compiles distils
}

// Reference counts are checked as a whole: after a distillation and both kinds of bake, the number
// of live objects must be back where it was.
TEST_F(MaterialsTest, DistillingAndBakingReleaseEverything) {
    Module("release", "export material m() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf()));\n");
    // Requested before the count is taken and held to the end of the test, so that BakeTexture's
    // own request for the same component does not appear as a new object.
    Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
    // Taken after the module is loaded, as the definitions in the transaction stay alive on
    // purpose.
    const mi::Sint64 baseline = library->Hooks().LiveObjects();
    {
        // The enclosing block ends before the second count, which releases this handle first. The
        // helpers release their bakers, canvas and values when they return.
        Handle<ICompiled_material> distilled = Distill("mdl::release::m");
        BakeTexture(distilled.get(), "surface.scattering.layer.tint", "Rgb_fp", 3, 3, 2);
        BakeConstant(distilled.get(), "surface.scattering.layer.tint", "Color");
    }
    EXPECT_EQ(library->Hooks().LiveObjects(), baseline);
}

}  // namespace
}  // namespace mdlsdk_test
