// Prototypes in user modules: a material or function declared with its defaults and
// annotations before its definition, as libraries list their materials at the top of a module.
#include <string>

#include <gtest/gtest.h>

#include "parser.h"

namespace mdlsdk {
namespace {

constexpr const char* kHeader = "mdl 1.6;\nimport ::df::*;\n";

TEST(Prototypes, TheDefinitionTakesTheDeclaredDefaultsAndAnnotationsAndKeepsItsPlace) {
    const std::string source = std::string(kHeader) +
                               "export material a(color t = color(0.1), float w = 0.5) [[ anno::hidden() ]];\n"
                               "float half(float x);\n"
                               "export material b(color t = color(0.2));\n"
                               "export material b(color t) = material();\n"
                               "float half(float x) = x * 0.5;\n"
                               "export material a(color t, float w) = material();\n";
    ParseResult result = ParseModule(source, "order.mdl");
    ASSERT_TRUE(result.module) << result.error.ToString();
    const ast::Module& m = *result.module;
    ASSERT_EQ(m.materials.size(), 2u);
    // Listed where they are defined, as the SDK lists them.
    EXPECT_EQ(m.materials[0].name, "b");
    EXPECT_EQ(m.materials[1].name, "a");
    const ast::Material& a = m.materials[1];
    EXPECT_TRUE(a.exported);
    ASSERT_EQ(a.parameters.size(), 2u);
    ASSERT_TRUE(a.parameters[0].default_value);
    EXPECT_EQ(a.parameters[0].default_value->kind, ast::ExprKind::Call);
    ASSERT_TRUE(a.parameters[1].default_value);
    EXPECT_DOUBLE_EQ(a.parameters[1].default_value->float_value, 0.5);
    ASSERT_EQ(a.annotations.size(), 1u);
    EXPECT_TRUE(a.body);
    ASSERT_EQ(m.functions.size(), 1u);
    EXPECT_EQ(m.functions[0].name, "half");
    EXPECT_TRUE(m.functions[0].expression_body);
}

TEST(Prototypes, RefusedAsTheSdkRefusesThem) {
    struct Case {
        const char* declarations;
        const char* message;
    } const cases[] = {
        // The defaults belong to the declaration alone.
        {"material a(color t = color(0.1));\nexport material a(color t = color(0.3)) = material();\n",
         "bad.mdl:4:17: redefinition of default parameter 't' of 'material a'"},
        {"float f(float x);\nfloat f(float x = 1.0) = x;\n", "bad.mdl:4:7: redefinition of default parameter 'x' of 'f'"},
        // What other modules may call must be defined.
        {"export material a(color t = color(0.1));\n", "bad.mdl:3:17: exported function 'material a' not defined"},
        // A definition with other parameters is another overload, and leaves the declaration undefined.
        {"export float f(float x);\nexport float f(int x) = 1.0;\n", "bad.mdl:3:14: exported function 'f' not defined"},
    };
    for (const Case& c : cases) {
        ParseResult result = ParseModule(std::string(kHeader) + c.declarations, "bad.mdl");
        EXPECT_FALSE(result.module) << c.declarations;
        EXPECT_EQ(result.error.ToString(), c.message) << c.declarations;
    }
}

// A declaration that nothing exports and nothing defines is left out, as C++ leaves it.
TEST(Prototypes, AnUnusedLocalDeclarationIsLeftOut) {
    ParseResult result = ParseModule(std::string(kHeader) + "material m(color t);\nfloat f(float x);\n", "local.mdl");
    ASSERT_TRUE(result.module) << result.error.ToString();
    EXPECT_TRUE(result.module->materials.empty());
    EXPECT_TRUE(result.module->functions.empty());
}

}  // namespace
}  // namespace mdlsdk
