// Hostile MDL inputs, each handled as a host handles it: module names that are no MDL identifiers,
// names and paths of 300 characters and of other scripts, bake resolutions of 1 and of
// 100000, and baked results that are NaN or infinite. None crashes; each gives the answer
// the import's rules give, prints what the SDK says, and leaves nothing behind.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MdlReliability.h"
#include "MdlTestSupport.h"
#include "hoststandin/Materials.h"

namespace reliability {
namespace {

// One grey diffuse material m, and one made of a name of the caller's.
std::string GreyModule(const std::string& material = "m") {
    return "mdl 1.6;\nimport ::df::*;\nexport material " + material +
           "() = material(surface: material_surface(\n"
           "    scattering: df::diffuse_reflection_bsdf(tint: color(0.5))));\n";
}

class HostileMdl : public MdlHostTest {
protected:
    // Lists the module with stderr captured; every record's conversion with it too.
    MdlRun Convert(const std::filesystem::path& module, std::int32_t bakeResolution = kMdlBakeResolution) {
        mdltest::StderrCapture capture;
        MdlRun run = Run(module, {}, bakeResolution);
        printed_ = capture.Finish();
        return run;
    }

    std::string printed_;
};

TEST_F(HostileMdl, ModuleFileNamesLoadAsUnicodeNamesUnlessNoFileNameCouldHoldThem) {
    // The module's name is the file's stem. As with the SDK, a stem that is no MDL
    // identifier (blanks, "$", other scripts, a leading digit, a hyphen) is a Unicode module
    // name and loads; one that is not UTF-8 or holds a separator is none, and is refused.
    for (const char* stem : {"my module", "a$b", "mat\xC3\xA9riau", "\xE6\x9D\x90\xE6\x96\x99", "9lives", "a-b"}) {
        SCOPED_TRACE(stem);
        const MdlRun run = Convert(WriteModule(stem, GreyModule()));
        ASSERT_EQ(run.outcome.records.size(), 1u);
        EXPECT_EQ(run.outcome.records[0].name, std::string("mdl::") + stem + "::m");
        EXPECT_EQ(run.outcome.records[0].status, kQorOk);
        EXPECT_TRUE(run.outcome.records[0].performance.has_value());
        EXPECT_EQ(printed_, "") << "nothing to complain about";
    }
    // The SDK's line names the stem as the logger prints it: the Latin-1 byte as an escape.
    for (const auto& [stem, shown] : {std::pair{"a:b", "a:b"}, std::pair{"lat\xE9" /* Latin-1, not UTF-8 */, "lat\\xe9"},
                                      std::pair{".", "."}}) {
        SCOPED_TRACE(stem);
        const MdlRun run = Convert(WriteModule(stem, GreyModule()));
        EXPECT_TRUE(run.outcome.records.empty());
        EXPECT_FALSE(run.inDatabase);
        EXPECT_NE(printed_.find(std::string("error: invalid module name '::") + shown + "'"), std::string::npos)
            << printed_;
    }
}

TEST_F(HostileMdl, FoldersOfAnyNameServeTheirModules) {
    // Only the file's stem is an MDL name: a folder may have blanks, "$" and other scripts.
    for (const char* folder : {"my folder", "a$b", "mat\xC3\xA9riaux \xE6\x9D\x90\xE6\x96\x99"}) {
        SCOPED_TRACE(folder);
        const std::filesystem::path module = dir_.Write(std::string(folder) + "/grey.mdl", GreyModule());
        const MdlRun run = Convert(module);
        ASSERT_EQ(run.outcome.records.size(), 1u);
        EXPECT_EQ(run.outcome.records[0].name, "mdl::grey::m");
        EXPECT_EQ(run.outcome.records[0].status, kQorOk);
        EXPECT_TRUE(run.outcome.records[0].performance.has_value());
        EXPECT_EQ(printed_, "") << "nothing to complain about";
    }
}

TEST_F(HostileMdl, NamesAndPathsOf300Characters) {
    // A path of more than 300 characters.
    const std::filesystem::path deep = dir_.Write(std::string(150, 'd') + "/" + std::string(150, 'e') + "/deep.mdl",
                                                  GreyModule());
    ASSERT_GT(deep.string().size(), 300u);
    const MdlRun throughDeepFolders = Convert(deep);
    ASSERT_EQ(throughDeepFolders.outcome.records.size(), 1u);
    EXPECT_EQ(throughDeepFolders.outcome.records[0].status, kQorOk);

    // A material name of 300 characters, and a module name as long as a file name can be.
    const std::string material(300, 'n');
    const std::string stem(250, 's');
    const MdlRun longNames = Convert(WriteModule(stem, GreyModule(material)));
    ASSERT_EQ(longNames.outcome.records.size(), 1u);
    EXPECT_EQ(longNames.outcome.records[0].name, "mdl::" + stem + "::" + material);
    EXPECT_EQ(longNames.outcome.records[0].status, kQorOk);

    // A module file name of 300 characters cannot exist: the SDK does not find the module.
    const MdlRun tooLong = Convert(dir_.Path() / (std::string(300, 'x') + ".mdl"));
    EXPECT_TRUE(tooLong.outcome.records.empty());
    EXPECT_NE(printed_.find("error: "), std::string::npos) << printed_;
    EXPECT_NE(printed_.find(std::string(300, 'x')), std::string::npos) << "the message names the module";
}

TEST_F(HostileMdl, NamesInOtherScripts) {
    // An identifier of another script is no MDL identifier: the module does not parse, and
    // the SDK says where. In a string it is only text.
    const MdlRun identifier = Convert(WriteModule("foreign_identifier", GreyModule("rouge_\xC3\xA9")));
    EXPECT_TRUE(identifier.outcome.records.empty());
    EXPECT_NE(printed_.find("error: "), std::string::npos);
    EXPECT_NE(printed_.find("foreign_identifier.mdl:3:"), std::string::npos) << printed_;

    const MdlRun text = Convert(WriteModule(
        "foreign_text", "mdl 1.6;\nimport ::df::*;\nimport ::anno::*;\n"
                        "export material m() [[ anno::description(\"\xE6\x9D\x90\xE6\x96\x99 \xC3\xA9\") ]] = material();\n"));
    ASSERT_EQ(text.outcome.records.size(), 1u);
    EXPECT_EQ(text.outcome.records[0].status, kQorOk);
}

TEST_F(HostileMdl, BakeResolutionsOfOneAndOf100000) {
    const std::filesystem::path module = CopySample("brick_tile.mdl");
    const MdlRun small = Convert(module);
    ASSERT_EQ(small.outcome.records.size(), 1u);
    ASSERT_TRUE(small.outcome.records[0].performance.has_value());
    std::vector<std::string> textured;
    for (const ParameterState& p : small.outcome.records[0].performance->parameters)
        if (!p.textureShape.empty()) textured.push_back(p.name);
    ASSERT_FALSE(textured.empty());
    std::sort(textured.begin(), textured.end());

    // One pixel: every textured row becomes a 1 x 1 texture.
    const MdlRun one = Convert(module, 1);
    ASSERT_EQ(one.outcome.records.size(), 1u);
    EXPECT_EQ(one.outcome.records[0].status, kQorOk);
    for (const ParameterState& p : one.outcome.records[0].performance->parameters) {
        if (!p.textureShape.empty()) {
            EXPECT_EQ(p.textureShape, (std::vector<std::int32_t>{1, 1, 1})) << p.name;
        }
    }

    // 100000 x 100000 pixels cannot be a canvas: the SDK refuses each canvas, the textured
    // rows stay unbaked, and everything else is as at any resolution.
    const MdlRun huge = Convert(module, 100000);
    ASSERT_EQ(huge.outcome.records.size(), 1u);
    const RecordOutcome& r = huge.outcome.records[0];
    EXPECT_EQ(r.status, kQorOk);
    ASSERT_TRUE(r.performance.has_value());
    EXPECT_EQ(DifferingParameters(*small.outcome.records[0].performance, *r.performance), textured)
        << "only the textured rows are missing";
    for (const ParameterState& p : r.performance->parameters) EXPECT_TRUE(p.textureShape.empty()) << p.name;
    EXPECT_EQ(printed_, "") << "a refused canvas is no error of the module";
}

// Baked results that are NaN or infinite, as constants and as textures: the encodings the
// host receives are those of the conversion rules (NaN encodes as 1 in sRGB, and as the
// byte 0), never undefined.
TEST_F(HostileMdl, NanAndInfiniteBakeResults) {
    constexpr const char* kConstants = R"(mdl 1.6;
import ::df::*;
import ::math::*;
export material m() = material(
  surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
    df::bsdf_component(weight: math::log(-1.0),
      component: df::specular_bsdf(tint: color(math::exp(1000.0)), mode: df::scatter_transmit)),
    df::bsdf_component(weight: 0.5, component: df::diffuse_reflection_bsdf(tint: color(math::log(-1.0))))))),
  volume: material_volume(absorption_coefficient: color(-math::exp(1000.0))));
)";
    const MdlRun constants = Convert(WriteModule("nan_constants", kConstants));
    ASSERT_EQ(constants.outcome.records.size(), 1u);
    const RecordOutcome& c = constants.outcome.records[0];
    ASSERT_EQ(c.status, kQorOk);
    ASSERT_TRUE(c.performance.has_value());
    const auto constant = [&](const char* name) -> std::vector<float> {
        for (const ParameterState& p : c.performance->parameters)
            if (p.name == name) return p.floats;
        ADD_FAILURE() << name << " is not set";
        return {};
    };
    // A NaN transparency blends a NaN into the base colour, which encodes as 1.
    EXPECT_EQ(constant("albedo"), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(constant("transmissionColor"), (std::vector<float>{1.0f, 1.0f, 1.0f})) << "infinity encodes as 1";
    const std::vector<float> transparency = constant("transparency");
    ASSERT_EQ(transparency.size(), 1u);
    EXPECT_TRUE(std::isnan(transparency[0])) << "a plain float passes as it is";

    constexpr const char* kTextures = R"(mdl 1.6;
import ::df::*;
import ::math::*;
import ::state::*;
export material m() = let {
  float u = state::texture_coordinate(0).x;
} in material(surface: material_surface(scattering: df::normalized_mix(df::bsdf_component[](
  df::bsdf_component(weight: 0.5, component: df::microfacet_ggx_vcavities_bsdf(
    tint: color(math::exp(1000.0 + u)), roughness_u: -1.0 - u)),
  df::bsdf_component(weight: 0.5, component: df::diffuse_reflection_bsdf(tint: color(math::log(u - 2.0))))))));
)";
    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = 4;
    const std::filesystem::path module = WriteModule("nan_textures", kTextures);
    const ModuleScope scope(*this, module);
    Vis::MaterialProvider provider(parameters);
    const Vis::MaterialFileInfoList records = provider.SetFile(module.c_str());
    ASSERT_EQ(records.size(), 1u);
    Vis::ExtMaterialApplicationData data;
    mdltest::StderrCapture capture;
    ASSERT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
    capture.Finish();
    const VisMaterial* performance = hoststandin::RecordOf(data.material).GetPerformanceMaterial();
    ASSERT_NE(performance, nullptr);
    const auto bytes = [&](const char* name) -> std::vector<std::uint8_t> {
        const hoststandin::ParameterRecord* record = hoststandin::RecordOf(performance).FindRecord(name);
        if (record == nullptr || record->texture == nullptr) {
            ADD_FAILURE() << name << " has no texture";
            return {};
        }
        return record->texture->GetBytes();
    };
    // The metal's infinite tint is the base colour, blended with nothing: sRGB 1, byte 255.
    EXPECT_EQ(bytes("albedo"), std::vector<std::uint8_t>(4 * 4 * 3, 255));
    // The square root of a negative roughness is NaN, which becomes the byte 0.
    EXPECT_EQ(bytes("roughness"), std::vector<std::uint8_t>(4 * 4, 0));
}

}  // namespace
}  // namespace reliability
