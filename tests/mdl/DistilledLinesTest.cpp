// The stand-in SDK against the real one. Every public module under tests/data/mdl, and each of
// our realistic modules (tests/data/mdl/realistic), is converted through the material
// provider, as matimport converts it with --bake-resolution 64, and each value the host
// receives is compared with what the real distiller and baker gave the host for the same
// material (tests/data/mdl/distilled/*.jsonl and distilled/realistic/*.jsonl, one line per
// exported material). What still differs is listed below with its reason; a difference that
// is not listed fails, and so does a listed one that has started to agree.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DistilledLines.h"
#include "MdlTestSupport.h"
#include "mdlimport/BakeTable.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using mi::base::Handle;

constexpr std::int32_t kBakeResolution = 64;
constexpr double kConstantTolerance = 1e-3;
constexpr double kTextureTolerance = 0.02;  // of a texture's per-channel mean on the 64 x 64 canvas
constexpr double kNoiseTolerance = 0.05;    // the same, for textures of noise and flake generators

// Materials whose textures come from noise or flake generators.
const std::set<std::string> kNoisy = {"perlin", "worley", "flakes", "apply_metallicflakes", "flake_paint",
                                      "gun_metal", "example_execution1", "example_execution3",
                                      "example_distilling1", "example_distilling2"};

// Materials that still differ ("shape" among the parameters when the distilled shape does
// too). Differences that only the stand-in's evaluator and baker cause say "baker:" and name
// what it lacks.
using distilledlines::KnownDifference;

// clang-format off
const KnownDifference kKnownDifferences[] = {
    // The distiller.
    {"core_definitions", "retroreflective", "albedo metallic roughness",
     "a custom curve layer of a diffuse lobe over a backscattering lobe: the real distiller shares the two by the "
     "curve (0.88 to the diffuse lobe for reflectivities 0.95 to 0) and gives the backscattering lobe roughness "
     "0.63 for 0.15; the stand-in shares them by the layer's weight and keeps the roughness"},
    {"core_definitions", "apply_dustcover", "albedo",
     "a custom curve layer of a diffuse lobe over a diffuse base: the real distiller gives the layer a share of "
     "0.12 (reflectivities 0.125 to 1, exponent 1.1), the stand-in its weight 1"},
    // The distiller, on our realistic modules.
    {"metallic_layers", "metal_tinted_fresnel", "albedo metallic",
     "a colour Fresnel layer (ior (0.27, 0.42, 1.2)) of a glossy lobe over a black diffuse lobe: the real distiller "
     "makes a metal of share and colour 0.068 of it, the stand-in a specular layer over the black lobe"},
    {"pbr_arguments", "half_metal", "clearcoat clearcoatRoughness",
     "a Fresnel coat of weight 0.5 over a directional factor at share 0.5: the real distiller gives a coat of 0.5 and "
     "roughness 0.076, the stand-in adds the two sources (1.0) and averages their roughness (0.126)"},
    {"library_materials", "car_paint_metallic", "clearcoat clearcoatRoughness",
     "as half_metal: a curve coat of weight 1 over a blend holding a directional factor at share 0.4; the real "
     "distiller keeps the coat's weight and mixes part of the factor's roughness in (0.027), the stand-in adds the "
     "factor's share to the coat (1.4) and its roughness by that share (0.036)"},
    {"pbr_layering", "layering_f1", "roughness specular",
     "a Fresnel layer in a mix beside a bare diffuse lobe: the real distiller counts the diffuse lobe as a specular "
     "layer of weight 1 and roughness 1 (specular 1, roughness 0.475), the stand-in counts it in the parts only"},
    {"pbr_layering", "layering_f10", "shape clearcoat clearcoatRoughness metallic roughness",
     "a mix of a curve specular layer and a directional-factor metal: the real distiller makes both the coat and "
     "turns the diffuse lobe into a glossy one of roughness 1, the stand-in keeps the specular layer in the "
     "metallic mix"},
    {"pbr_layering", "layering_f13", "albedo roughness",
     "a Fresnel layer in a mix beside a glossy lobe: the real distiller's base colour and roughness take a share "
     "the stand-in does not give (0.352 against 0.31 of red, roughness 0.236 against 0.202)"},
    // The evaluator's noise, on our realistic modules: its gradient and cell noise are our own,
    // fitted to the SDK's means; where an option reshapes the noise beyond a scale, the means part.
    {"noise_perlin", "perlin_bands", "albedo",
     "Perlin noise in 4 bands: the SDK's bands never fall below 0.19 (mean 0.56), ours run over the whole range of "
     "a sine (mean 0.5)"},
    {"noise_options", "perlin_two_bands", "albedo", "as perlin_bands, with 2 bands (the SDK's mean 0.55)"},
    {"noise_perlin", "perlin_distorted", "albedo",
     "Perlin noise distorted by (0.5, 0.5, 0): the SDK's distortion brightens the noise (a mean of 0.86), ours "
     "moves the position only (a mean of 0.5)"},
    {"noise_options", "perlin_distortion", "albedo", "as perlin_distorted, at one octave (the SDK's mean 0.81)"},
    {"noise_options", "perlin_absolute_small", "albedo",
     "absolute Perlin noise of features smaller than a pixel: the SDK's samples average it down to 0.198 (0.233 at "
     "larger features), ours less"},
};
// clang-format on

using distilledlines::Compare;
using distilledlines::Comparison;
using distilledlines::Converted;
using distilledlines::DataDir;
using distilledlines::LinesOf;
using distilledlines::ModuleFiles;
using distilledlines::Words;

bool IsRealistic(const std::string& module) { return !fs::exists(DataDir() / "distilled" / (module + ".jsonl")); }

// Materials whose textures come from noise generators: those listed, and every one of our
// noise modules, which hold nothing but noise textures.
bool Noisy(const json& line) {
    return kNoisy.count(line["material"].get<std::string>()) != 0 ||
           line["module"].get<std::string>().rfind("noise_", 0) == 0;
}

const distilledlines::Tolerances kTolerances{kConstantTolerance, kTextureTolerance, Noisy, kNoiseTolerance};

// Every material of `file` converted as matimport converts it with --bake-resolution 64.
std::map<std::string, Converted> ConvertModule(const fs::path& file) {
    mdltest::StderrCapture capture;  // the SDK's errors of what it cannot bake
    std::map<std::string, Converted> converted = distilledlines::ConvertModule(file, kBakeResolution);
    capture.Finish();
    return converted;
}

// Each material against its line: exactly the listed parameters differ. Prints the agreement.
void ExpectLinesAgree(const std::string& module, const std::vector<json>& lines,
                      const std::map<std::string, Converted>& converted, const char* onlyMaterial = nullptr) {
    std::size_t materials = 0, full = 0, values = 0, agreeing = 0;
    for (const json& line : lines) {
        const std::string material = line["material"];
        if (onlyMaterial != nullptr && material != onlyMaterial) continue;
        SCOPED_TRACE(module + "::" + material);
        const Comparison comparison = Compare(line, converted, kTolerances);
        const KnownDifference* known = distilledlines::FindKnown(kKnownDifferences, module, material);
        std::set<std::string> listed = known != nullptr ? Words(known->parameters) : std::set<std::string>();
        listed.erase("shape");
        EXPECT_EQ(comparison.differing, listed)
            << (known != nullptr ? std::string("listed because: ") + known->reason : std::string("not listed"))
            << "\n  differing:" << comparison.detail;
        if (line["status"] == "ok") {
            ++materials;
            full += comparison.differing.empty() ? 1 : 0;
            values += comparison.values;
            agreeing += comparison.agreeing;
        }
    }
    if (onlyMaterial == nullptr) {
        std::cout << module << ": materials agreeing " << full << " of " << materials << ", values agreeing "
                  << agreeing << " of " << values << "\n";
    }
}

// Every known difference names a material that has a line.
TEST(DistilledLines, EveryKnownDifferenceNamesAMaterialWithALine) {
    for (const KnownDifference& known : kKnownDifferences) {
        const std::vector<json> lines = LinesOf(known.module);
        const bool present = std::any_of(lines.begin(), lines.end(), [&](const json& l) { return l["material"] == known.material; });
        EXPECT_TRUE(present) << known.module << "::" << known.material;
        EXPECT_FALSE(Words(known.parameters).empty()) << known.module << "::" << known.material;
    }
}

// ---- the stand-in's distilled materials

// The distilled scattering as an s-expression of df function names, outermost first: a layer's
// arguments are (layer) (base), a mix's its components in order, () an empty base.
std::string Shape(const mi::neuraylib::ICompiled_material* material, const mi::neuraylib::IExpression* e) {
    using mi::neuraylib::IExpression;
    Handle<const IExpression> expression = mi::base::make_handle_dup(e);
    if (expression->get_kind() == IExpression::EK_TEMPORARY) {
        auto temporary = expression.get_interface<const mi::neuraylib::IExpression_temporary>();
        expression = Handle<const IExpression>(material->get_temporary(temporary->get_index()));
        if (!expression) return "?";
    }
    if (expression->get_kind() == IExpression::EK_CONSTANT) {
        auto constant = expression.get_interface<const mi::neuraylib::IExpression_constant>();
        Handle<const mi::neuraylib::IValue> value(constant->get_value());
        return value->get_kind() == mi::neuraylib::IValue::VK_INVALID_DF ? "()" : "?";
    }
    auto call = expression.get_interface<const mi::neuraylib::IExpression_direct_call>();
    if (!call) return "?";
    std::string name = call->get_definition();  // "mdl::df::weighted_layer(float,bsdf,bsdf,float3)"
    name = name.substr(0, name.find('('));
    name = name.substr(name.rfind("::") + 2);
    Handle<const mi::neuraylib::IExpression_list> arguments(call->get_arguments());
    std::string shape = "(" + name;
    auto argument = [&](const char* n) { return Handle<const IExpression>(arguments->get_expression(n)); };
    if (Handle<const IExpression> layer = argument("layer"); layer && argument("base")) {
        shape += " " + Shape(material, layer.get()) + " " + Shape(material, argument("base").get());
    } else if (Handle<const IExpression> components = argument("components")) {
        auto array = components.get_interface<const mi::neuraylib::IExpression_direct_call>();
        Handle<const mi::neuraylib::IExpression_list> items(array ? array->get_arguments() : nullptr);
        for (mi::Size i = 0; items && i < items->get_size(); ++i) {
            Handle<const IExpression> item(items->get_expression(i));
            auto component = item.get_interface<const mi::neuraylib::IExpression_direct_call>();
            Handle<const mi::neuraylib::IExpression_list> fields(component ? component->get_arguments() : nullptr);
            Handle<const IExpression> inner(fields ? fields->get_expression("component") : nullptr);
            shape += " " + (inner ? Shape(material, inner.get()) : std::string("?"));
        }
    }
    return shape + ")";
}

// What the stand-in distils one material to: its shape ("" when it does not distil) and the
// bake-table paths the import's walk finds in it, by row.
struct Distilled {
    std::string shape;
    std::map<std::string, std::string> paths;
    // How far the material got, in the lines' words: "ok", "instance_failed", "compile_failed"
    // or "distill_material error N".
    std::string outcome;
};

// Every material with a line in `module`, distilled by the stand-in from the module's file.
std::map<std::string, Distilled> DistillModule(const std::string& module, const fs::path& file) {
    std::map<std::string, Distilled> distilled;
    mdltest::SdkSession session;
    if (!session.transaction) return distilled;
    const std::string folder = file.parent_path().string();
    session.compiler->add_module_path(folder.c_str());
    Handle<mi::neuraylib::IMdl_distiller_api> distiller =
        GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(mdltest::RequireSdk()));
    mdltest::StderrCapture capture;
    if (distiller && session.compiler->load_module(session.transaction.get(), ("::" + module).c_str()) >= 0) {
        for (const json& line : LinesOf(module)) {
            const std::string material = line["material"];
            Handle<const mi::neuraylib::IMaterial_definition> definition(session.transaction->access<mi::neuraylib::IMaterial_definition>(
                ("mdl::" + module + "::" + material).c_str()));
            mi::Sint32 errors = 0;
            Handle<mi::neuraylib::IMaterial_instance> instance(definition ? definition->create_material_instance(nullptr, &errors)
                                                                          : nullptr);
            Handle<mi::neuraylib::ICompiled_material> compiled(instance ? instance->create_compiled_material(0, nullptr) : nullptr);
            Handle<mi::neuraylib::ICompiled_material> result(
                compiled ? distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors) : nullptr);
            Handle<const mi::neuraylib::IExpression> scattering(result ? result->lookup_sub_expression("surface.scattering")
                                                                       : nullptr);
            Distilled& out = distilled[material];
            out.outcome = !definition ? "not listed"
                          : !instance ? "instance_failed"
                          : !compiled ? "compile_failed"
                          : !result   ? "distill_material error " + std::to_string(errors)
                                      : "ok";
            if (!scattering) continue;
            out.shape = Shape(result.get(), scattering.get());
            BakeParameterTable table;
            BuildBakeParameterTable(session.transaction.get(), result.get(), table);
            for (const auto& [key, row] : table) out.paths[key] = row.bakePath;
        }
    }
    capture.Finish();
    session.transaction->abort();
    session.compiler->remove_module_path(folder.c_str());
    return distilled;
}

// The walk over the stand-in's distilled material finds the paths it finds over the real one:
// the same layers where the lines have them.
void ExpectSamePaths(const json& line, const Distilled& distilled) {
    if (line["status"] != "ok") return;
    for (const auto& [key, row] : line["rows"].items()) {
        const auto found = distilled.paths.find(key);
        EXPECT_EQ(found != distilled.paths.end() ? found->second : std::string("(no row)"), row["path"].get<std::string>())
            << "row " << key;
    }
}

// ---- every module but patterns, one case each

std::vector<std::string> ModuleNames(bool realistic) {
    std::vector<std::string> names;
    for (const auto& [name, file] : ModuleFiles()) {
        if (name != "patterns" && IsRealistic(name) == realistic) names.push_back(name);
    }
    return names;
}

class ModuleLines : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_NE(mdltest::RequireSdk(), nullptr); }
};

TEST_P(ModuleLines, HostValuesAgreeWithTheRealSdkButForTheKnownDifferences) {
    const std::string module = GetParam();
    const std::vector<json> lines = LinesOf(module);
    ASSERT_FALSE(lines.empty());
    ExpectLinesAgree(module, lines, ConvertModule(ModuleFiles().at(module)));
}

TEST_P(ModuleLines, DistilToTheRealShapesWhoseLayersTheWalkReadsAlike) {
    const std::string module = GetParam();
    const std::map<std::string, Distilled> distilled = DistillModule(module, ModuleFiles().at(module));
    for (const json& line : LinesOf(module)) {
        if (line["status"] != "ok") continue;
        SCOPED_TRACE(module + "::" + line["material"].get<std::string>());
        const auto found = distilled.find(line["material"]);
        ASSERT_NE(found, distilled.end());
        const KnownDifference* known = distilledlines::FindKnown(kKnownDifferences, module, line["material"]);
        if (known != nullptr && Words(known->parameters).count("shape")) {
            // Listed: the shape differs, and so may the paths the walk finds in it.
            EXPECT_NE(found->second.shape, line["shape"].get<std::string>()) << "listed because: " << known->reason;
            continue;
        }
        EXPECT_EQ(found->second.shape, line["shape"].get<std::string>());
        ExpectSamePaths(line, found->second);
    }
}

// Where the real distiller refuses a material, the stand-in's refuses it with the same error.
TEST_P(ModuleLines, TheDistillerRefusesWhatTheRealOneRefuses) {
    const std::string module = GetParam();
    const std::map<std::string, Distilled> distilled = DistillModule(module, ModuleFiles().at(module));
    for (const json& line : LinesOf(module)) {
        if (line["status"] != "distill_failed") continue;
        const std::string material = line["material"];
        SCOPED_TRACE(module + "::" + material);
        const auto found = distilled.find(material);
        ASSERT_NE(found, distilled.end());
        EXPECT_EQ(found->second.outcome, line["note"].get<std::string>());  // "distill_material error -3"
    }
}

INSTANTIATE_TEST_SUITE_P(Public, ModuleLines, testing::ValuesIn(ModuleNames(false)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Realistic, ModuleLines, testing::ValuesIn(ModuleNames(true)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- patterns.mdl, one case per material: the distilled shape and the host values

std::vector<std::string> PatternMaterials() {
    std::vector<std::string> names;
    for (const json& line : LinesOf("patterns")) names.push_back(line["material"]);
    return names;
}

class PatternLines : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        if (mdltest::RequireSdk() == nullptr) return;
        converted = new std::map<std::string, Converted>(ConvertModule(DataDir() / "patterns/patterns.mdl"));
        distilled = new std::map<std::string, Distilled>(DistillModule("patterns", DataDir() / "patterns/patterns.mdl"));
    }
    static void TearDownTestSuite() {
        delete converted;
        delete distilled;
        converted = nullptr;
        distilled = nullptr;
    }
    void SetUp() override { ASSERT_NE(converted, nullptr); }

    static std::map<std::string, Converted>* converted;
    static std::map<std::string, Distilled>* distilled;
};

std::map<std::string, Converted>* PatternLines::converted = nullptr;
std::map<std::string, Distilled>* PatternLines::distilled = nullptr;

TEST_P(PatternLines, DistilsToTheRealShapeAndGivesTheHostItsValues) {
    const std::string material = GetParam();
    const std::vector<json> lines = LinesOf("patterns");
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const json& l) { return l["material"] == material; });
    ASSERT_NE(line, lines.end());
    const auto found = distilled->find(material);
    ASSERT_NE(found, distilled->end());
    EXPECT_EQ(found->second.shape, line->value("shape", std::string()));
    ExpectSamePaths(*line, found->second);
    ExpectLinesAgree("patterns", lines, *converted, material.c_str());
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternLines, testing::ValuesIn(PatternMaterials()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
