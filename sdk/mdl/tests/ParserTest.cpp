// The MDL parser on its own: each construct of the subset, errors with their positions, and
// the exact material lists of the public modules in the test data.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "parser.h"

namespace mdlsdk {
namespace {

// Parses source that has to be valid and hands its tree to the caller. The expectation is
// non-fatal, so after a failed parse the function still returns, with a null pointer; callers
// therefore assert the result before they read through it. The name test.mdl is a label for
// messages, since the source comes from the string.
std::unique_ptr<ast::Module> ParseOk(const std::string& source) {
    ParseResult result = ParseModule(source, "test.mdl");
    EXPECT_TRUE(result.module) << result.error.ToString() << "\n" << source;
    return std::move(result.module);
}

// Returns the rendered error of source that has to be refused. The label bad.mdl is the prefix
// that the expected messages in the tests below spell out, so another label here would break them.
// Source that parses after all is reported with its text, and the caller's comparison of messages
// follows as a second check.
std::string ParseError(const std::string& source) {
    ParseResult result = ParseModule(source, "bad.mdl");
    EXPECT_FALSE(result.module) << source;
    return result.error.ToString();
}

// Binary mode keeps the line endings as they are on disk. A file that cannot be opened is reported
// by its relative path and read as an empty string, which the parser refuses for its missing
// version header, so a caller that asserts the module stops there too.
std::string ReadData(const std::string& relative) {
    std::ifstream in(std::string(MDL_SDK_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The plain form and the using form fill the same imports list, in source order. Wildcard,
// is_using and exported tell the entries apart, and an entry without a wildcard lists the imported
// declarations in names.
TEST(Parser, VersionHeaderAndImportForms) {
    auto m = ParseOk(
        "mdl 1.3;\n"
        "import ::df::*;\n"
        "import ::base::texture_return, ::state::normal;\n"
        "import .::sibling::*;\n"
        "import ..::uncle::thing;\n"
        "using ::anno import display_name, description;\n"
        "export using ::base import *;\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version_major, 1);
    EXPECT_EQ(m->version_minor, 3);
    // Six statements give seven entries, 1 + 2 + 1 + 1 + 1 + 1, because the second one names
    // declarations of two modules and is split into an entry for each. The assertion is fatal
    // since the lines below index up to 6.
    ASSERT_EQ(m->imports.size(), 7u);
    EXPECT_EQ(m->imports[0].module.ToString(), "::df");
    EXPECT_TRUE(m->imports[0].wildcard);
    EXPECT_EQ(m->imports[1].module.ToString(), "::base");
    // The last component of a qualified import is the declaration and what stands before it is the
    // module: ::base::texture_return splits into ::base and texture_return.
    EXPECT_EQ(m->imports[1].names, std::vector<std::string>{"texture_return"});
    EXPECT_EQ(m->imports[2].module.ToString(), "::state");
    // A relative path keeps its leading . or .. as a part of its own, so .::sibling has two parts.
    EXPECT_EQ(m->imports[3].module.parts, (std::vector<std::string>{".", "sibling"}));
    EXPECT_EQ(m->imports[4].module.parts, (std::vector<std::string>{"..", "uncle"}));
    EXPECT_EQ(m->imports[4].names, std::vector<std::string>{"thing"});
    EXPECT_TRUE(m->imports[5].is_using);
    EXPECT_EQ(m->imports[5].names, (std::vector<std::string>{"display_name", "description"}));
    EXPECT_TRUE(m->imports[6].exported);
    EXPECT_TRUE(m->imports[6].wildcard);
}

TEST(Parser, MaterialsWithQualifiedParametersAnnotationsAndVariants) {
    auto m = ParseOk(R"(mdl 1.7;
import ::df::*;
import ::anno::*;
export material plain(
    uniform color tint = color(0.5, 0.25, 1.0) [[ anno::display_name("Tint"), anno::hard_range(color(0), color(1)) ]],
    varying float roughness = .2,
    float2[3] offsets = float2[](float2(0), float2(1.), float2(2.0f)),
    uniform texture_2d tex = texture_2d("./a.png", tex::gamma_srgb)
) [[ anno::description("plain") ]]
= material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(tint: tint, roughness: roughness)));
material hidden_one() = plain(color(1));
export material greenish(*) = plain(tint: color(0, 1, 0));
)");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->materials.size(), 3u);
    const ast::Material& plain = m->materials[0];
    EXPECT_TRUE(plain.exported);
    EXPECT_EQ(plain.name, "plain");
    // A material's position is that of its name, not of the export in front: export fills columns
    // 1 to 6, material 8 to 15, and plain starts at 17.
    EXPECT_EQ(plain.pos.line, 4u);
    EXPECT_EQ(plain.pos.column, 17u);
    ASSERT_EQ(plain.parameters.size(), 4u);
    EXPECT_EQ(plain.parameters[0].type.frequency, ast::Frequency::Uniform);
    EXPECT_EQ(plain.parameters[0].annotations.size(), 2u);
    EXPECT_EQ(plain.parameters[0].annotations[1].name.ToString(), "anno::hard_range");
    EXPECT_EQ(plain.parameters[1].type.frequency, ast::Frequency::Varying);
    // The default is written .2, so a literal without a digit before the point has to be read as a
    // float.
    EXPECT_DOUBLE_EQ(plain.parameters[1].default_value->float_value, 0.2);
    // The declared size is part of the type, ahead of the name. The default leaves the size out,
    // float2[](...), and its three elements are held as arguments.
    EXPECT_EQ(plain.parameters[2].type.ToString(), "float2[3]");
    EXPECT_EQ(plain.parameters[2].default_value->kind, ast::ExprKind::ArrayConstruct);
    EXPECT_EQ(plain.parameters[2].default_value->arguments.size(), 3u);
    const ast::Expr& tex = *plain.parameters[3].default_value;
    EXPECT_EQ(tex.kind, ast::ExprKind::Call);
    EXPECT_EQ(tex.name.ToString(), "texture_2d");
    EXPECT_EQ(tex.arguments[0].value->text, "./a.png");
    // An enumerator passed as an argument is a name expression, so its spelling is found in name,
    // while the string literal before it keeps its contents, without quotes, in text.
    EXPECT_EQ(tex.arguments[1].value->name.ToString(), "tex::gamma_srgb");
    EXPECT_EQ(plain.annotations.size(), 1u);
    const ast::Expr& body = *plain.body;
    ASSERT_EQ(body.kind, ast::ExprKind::Call);
    EXPECT_EQ(body.arguments[0].name, "surface");
    // Two calls down: the body is material(surface: ...), the value of its first argument is
    // material_surface(scattering: ...), and the first argument of that call holds the BSDF.
    const ast::Expr& scattering = *body.arguments[0].value->arguments[0].value;
    EXPECT_EQ(scattering.name.ToString(), "df::diffuse_reflection_bsdf");
    EXPECT_EQ(scattering.arguments[1].name, "roughness");
    EXPECT_FALSE(m->materials[1].exported);
    // The (*) in place of a parameter list marks a variant. Its body is the call of the material
    // it is based on, and the arguments of that call are the values it overrides.
    EXPECT_TRUE(m->materials[2].is_variant);
    EXPECT_EQ(m->materials[2].body->arguments[0].name, "tint");
}

// Annotations between a declaration's return type and its name belong to what it returns.
TEST(Parser, AnnotationsBetweenTheReturnTypeAndTheNameAreRead) {
    // The flag material picks the list in which the declaration is looked up, and first is null in
    // the row without return annotations, where there is no element to read.
    struct Case {
        const char* declaration;
        bool material;
        const char* name;
        std::size_t return_annotations, annotations;
        const char* first;  // the first return annotation
    } const cases[] = {
        {"export material [[ anno::description(\"d\") ]] m(color c = color(1)) = material();", true, "m", 1, 0,
         "anno::description"},
        {"material [[ anno::hidden(), anno::unused() ]] m() [[ anno::display_name(\"M\") ]] = material();", true, "m",
         2, 1, "anno::hidden"},
        {"export material [[ anno::hidden() ]] v(*) = base_m(c: color(0));", true, "v", 1, 0, "anno::hidden"},
        {"export float [[ anno::unused() ]] f(float x) = x;", false, "f", 1, 0, "anno::unused"},
        {"uniform float [[ anno::unused() ]] g() uniform [[ anno::hidden() ]] { return 1.0; }", false, "g", 1, 1,
         "anno::unused"},
        {"float[2] [[ anno::description(\"pair\") ]] h() = float[](1.0, 2.0);", false, "h", 1, 0, "anno::description"},
        {"export color k() = color(0);", false, "k", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        auto m = ParseOk(std::string("mdl 1.6;\nimport ::anno::*;\n") + c.declaration + "\n");
        ASSERT_TRUE(m);
        // Both pointers lead into the module that m owns, which lives until the end of the
        // iteration. They let materials and functions share the checks after the branch.
        const ast::AnnotationBlock* returned = nullptr;
        const ast::AnnotationBlock* own = nullptr;
        if (c.material) {
            ASSERT_EQ(m->materials.size(), 1u);
            EXPECT_EQ(m->materials[0].name, c.name);
            returned = &m->materials[0].return_annotations;
            own = &m->materials[0].annotations;
        } else {
            ASSERT_EQ(m->functions.size(), 1u);
            EXPECT_EQ(m->functions[0].name, c.name);
            returned = &m->functions[0].return_annotations;
            own = &m->functions[0].annotations;
        }
        // Fatal, because the name check below reads element 0 and a shorter block would be indexed
        // out of bounds.
        ASSERT_EQ(returned->size(), c.return_annotations);
        EXPECT_EQ(own->size(), c.annotations);
        if (c.first) {
            EXPECT_EQ((*returned)[0].name.ToString(), c.first);
        }
    }
    // A name still has to follow them.
    EXPECT_EQ(ParseError("mdl 1.6;\nexport material [[ anno::hidden() ]] = material();\n"),
              "bad.mdl:2:38: expected a name but found '='");
}

TEST(Parser, ExpressionsKeepPrecedenceAndStructure) {
    // A row describes the root of the tree, which is what binds loosest: a + b * c has + there
    // with the product below, and parentheses around the sum bring * up instead. Shifts group to
    // the left, so a >>> 2 >> 1 is (a >>> 2) >> 1 with >> at the root.
    struct Case {
        const char* source;
        ast::ExprKind kind;
        const char* text;  // operator, member name or string of the root
    } const cases[] = {
        {"a + b * c", ast::ExprKind::Binary, "+"},
        {"(a + b) * c", ast::ExprKind::Binary, "*"},
        {"a || b && c", ast::ExprKind::Binary, "||"},
        {"a == b ? c : d ? e : f", ast::ExprKind::Conditional, ""},
        {"-a.x", ast::ExprKind::Unary, "-"},
        {"a >>> 2 >> 1", ast::ExprKind::Binary, ">>"},
        {"x < y == z >= w", ast::ExprKind::Binary, "=="},
        {"~a % b", ast::ExprKind::Binary, "%"},
        {"tex.tint.r", ast::ExprKind::Member, "r"},
        {"arr[i + 1]", ast::ExprKind::Index, ""},
        {"f(1)[0]", ast::ExprKind::Index, ""},
        {"df::bsdf_component[2](x, y)", ast::ExprKind::ArrayConstruct, ""},
        {"cast<user_struct[2]>(arg)", ast::ExprKind::Cast, ""},
        {"let { float a = 1; color c(0.5); } in c * a", ast::ExprKind::Let, ""},
        {"let float a = 1; in a", ast::ExprKind::Let, ""},
        {"::tex::gamma_linear", ast::ExprKind::Name, ""},
        {"\"con\" \"cat\"", ast::ExprKind::StringLiteral, "concat"},
        {"1e-6d", ast::ExprKind::FloatLiteral, ""},
        {"0x1F", ast::ExprKind::IntLiteral, ""},
        {"true", ast::ExprKind::BoolLiteral, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the pointer starts out null for each source and a tree from
        // the row before cannot satisfy the assertion.
        ast::ExprPtr e;
        ParseResult r = ParseExpressionForTest(c.source, &e);
        ASSERT_TRUE(e) << c.source << ": " << r.error.ToString();
        EXPECT_EQ(e->kind, c.kind) << c.source;
        // Kinds with no operator, member name or string leave text empty, qualified names among
        // them. Adjacent string literals are joined, so "con" "cat" is one literal with the text
        // concat.
        EXPECT_EQ(e->text, c.text) << c.source;
    }
    // From here on the checks go below the root or into literal values. Five of the six sources
    // are rows of the table, and its fatal assertion means they have parsed once this point is
    // reached.
    ast::ExprPtr e;
    ParseExpressionForTest("a + b * c", &e);
    EXPECT_EQ(e->operands[1]->text, "*");
    ParseExpressionForTest("a >>> 2 >> 1", &e);
    EXPECT_EQ(e->operands[0]->text, ">>>");
    ParseExpressionForTest("0x1F", &e);
    // 1 * 16 + 15 = 31.
    EXPECT_EQ(e->int_value, 31);
    ParseExpressionForTest("1e-6d", &e);
    // The suffix d belongs to the literal: it sets is_double and leaves the value at 1e-6.
    EXPECT_TRUE(e->is_double);
    EXPECT_DOUBLE_EQ(e->float_value, 1e-6);
    ParseExpressionForTest("let { float a = 1; color c(0.5); } in c * a", &e);
    ASSERT_EQ(e->decls.size(), 2u);
    // color c(0.5) is initialized by constructor arguments and not by '=', which is what has_ctor
    // records.
    EXPECT_TRUE(e->decls[1].has_ctor);
    ParseExpressionForTest("f(x, named: y ? 1 : 2)", &e);
    ASSERT_EQ(e->arguments.size(), 2u);
    EXPECT_EQ(e->arguments[0].name, "");
    EXPECT_EQ(e->arguments[1].name, "named");
    // The colon after the identifier named makes the argument a named one. The later colon belongs
    // to the conditional, so the value is the whole of y ? 1 : 2.
    EXPECT_EQ(e->arguments[1].value->kind, ast::ExprKind::Conditional);
}

TEST(Parser, FunctionsStructsEnumsConstantsAndOtherDeclarations) {
    auto m = ParseOk(R"(mdl 1.7;
import ::math::*;
module [[ anno::description("m") ]];
export struct s { float a; color b = color(1) [[ anno::unused() ]]; };
export declarative struct d in material_category { int x = 1; };
struct_category my_category;
export enum e [[ anno::unused() ]] { e0 = 0, e1, e2 = 1 << 3, };
typedef float3 vec;
export const float[2] pair(1.0, 2.0), other = float[](3, 4);
const string S = "text with ; and { braces } and // not a comment";
export annotation my_note(string text);
export float f(float x) = x * 2;
export color g(color c, int n = 3) uniform [[ anno::unused() ]] {
    /* comment with } brace */
    float sum = 0, k(2.0);
    float[3] v;
    for (int i = 0, j = 1; i < n; ++i, j++) { sum += math::sin(float(i)); if (sum > 1.0) break; else continue; }
    while (sum < 10) sum *= 2;
    do { sum -= 1; } while (sum > 5);
    switch (n) { case 1: sum = 1; break; case e1: default: sum = 2; }
    v[0] = sum; v[1] = v[0]++ ; c.r = 1;
    return n > 2 ? c * sum : color(0);
}
export material uses_all() = material();
)");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->annotations.size(), 1u);
    // s and d. The struct_category declaration is no struct and goes to a list of its own.
    ASSERT_EQ(m->structs.size(), 2u);
    EXPECT_EQ(m->structs[0].fields.size(), 2u);
    EXPECT_TRUE(m->structs[1].declarative);
    EXPECT_EQ(m->structs[1].category, "material_category");
    EXPECT_EQ(m->struct_categories.size(), 1u);
    ASSERT_EQ(m->enums.size(), 1u);
    // The comma after the last value adds no fourth one.
    EXPECT_EQ(m->enums[0].values.size(), 3u);
    EXPECT_EQ(m->typedefs.size(), 1u);
    // Each declarator becomes a constant of its own: pair and other from one statement, then S.
    ASSERT_EQ(m->constants.size(), 3u);
    EXPECT_TRUE(m->constants[0].decl.has_ctor);
    EXPECT_EQ(m->constants[2].decl.init->text, "text with ; and { braces } and // not a comment");
    EXPECT_EQ(m->annotation_decls.size(), 1u);
    ASSERT_EQ(m->functions.size(), 2u);
    EXPECT_TRUE(m->functions[0].expression_body);
    const ast::Function& g = m->functions[1];
    // g has its uniform after the parameter list, not before the return type, and it still ends up
    // as the function's frequency.
    EXPECT_EQ(g.frequency, ast::Frequency::Uniform);
    ASSERT_TRUE(g.block_body);
    // The ten are two declarations, for, while, do, switch, three assignments and return. The
    // comment at the top of the block is no statement, and the brace inside it must not close the
    // function; if it did, this count would be off.
    ASSERT_EQ(g.block_body->body.size(), 10u);
    EXPECT_EQ(g.block_body->body[0]->kind, ast::StmtKind::Declaration);
    EXPECT_EQ(g.block_body->body[0]->decls.size(), 2u);
    EXPECT_EQ(g.block_body->body[2]->kind, ast::StmtKind::For);
    EXPECT_EQ(g.block_body->body[2]->updates.size(), 2u);
    EXPECT_EQ(g.block_body->body[5]->kind, ast::StmtKind::Switch);
    EXPECT_EQ(g.block_body->body[8]->expr->kind, ast::ExprKind::Assign);
    EXPECT_EQ(g.block_body->body[9]->kind, ast::StmtKind::Return);
    EXPECT_EQ(m->materials.size(), 1u);
}

TEST(Parser, PrototypesOnlyWhenAllowed) {
    const std::string source = "mdl 1.7;\nexport bsdf f(color c = color(1));\n";
    // In a user module the declaration is a prototype, which an exported one must be defined for.
    EXPECT_EQ(ParseError(source), "bad.mdl:2:13: exported function 'f' not defined");
    // The text refused above yields a module once the option is set, so the option is what decides
    // and not the declaration itself.
    ParseOptions options;
    options.allow_prototypes = true;
    EXPECT_TRUE(ParseModule(source, "builtin", options).module);
}

TEST(Parser, ErrorsCarryFileLineAndColumn) {
    // Lines and columns count from 1. End of file lies one past the last character: "mdl 1.7" has
    // seven, hence 1:8, and after a final newline it is column 1 of the next line. Comments and
    // strings left open are reported where they begin, as with the quote at 2:18.
    struct Case {
        const char* source;
        const char* message;
    } const cases[] = {
        {"", "bad.mdl:1:1: expected the version header 'mdl 1.x;'"},
        {"mdl 2.0;", "bad.mdl:1:5: unsupported MDL version 2.0"},
        {"mdl 1.7", "bad.mdl:1:8: expected ';' but found end of file"},
        {"mdl 1.7;\nexport material m() = material(\n  surface: 1 +);\n",
         "bad.mdl:3:15: expected an expression but found ')'"},
        {"mdl 1.7;\nmaterial m() = material() ;\nexport float x;\n",
         "bad.mdl:3:15: expected '(' after 'x' (global variables must be 'const')"},
        {"mdl 1.7;\n/* open comment", "bad.mdl:2:1: unterminated comment"},
        {"mdl 1.7;\nconst string s = \"open;\n", "bad.mdl:2:18: unterminated string literal"},
        {"mdl 1.7;\nexport material m() = f(a: 1, 2);\n", "bad.mdl:2:31: positional argument after a named argument"},
        {"mdl 1.7;\nexport float f() { return 1; \n", "bad.mdl:3:1: expected '}' but found end of file"},
        {"mdl 1.7;\nexport material m() = material() # ;\n", "bad.mdl:2:34: unexpected character '#'"},
        {"mdl 1.7;\nimport ::df;\n", "bad.mdl:2:8: expected '::*' or a declaration name after the module name"},
        {"mdl 1.7;\nexport material m(color c = color(1) [[ anno::x() ) = material();\n",
         "bad.mdl:2:51: expected ']' but found ')'"},
        {"mdl 1.7;\nexport material m() = 1.5e;\n", "bad.mdl:2:26: invalid character in numeric literal"},
        // Found by fuzzing: variants whose body is no call named no base material.
        {"mdl 1.7;\nexport material b() = material();\nexport material v(*) = b <<= x(c: 1);\n",
         "bad.mdl:3:26: a variant 'v(*)' takes '=' and a call of a material"},
        {"mdl 1.7;\nexport material b() = material();\nexport material v(*) = b - ase(c: 1);\n",
         "bad.mdl:3:26: a variant 'v(*)' takes '=' and a call of a material"},
    };
    // Whole messages are compared, so a changed wording or position shows here. For 1.5e the
    // position is that of the e at column 26, not of the literal's start at 23.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseError(c.source), c.message);
    }
}

TEST(Parser, RefusesNestingBeyondItsLimit) {
    std::string deep = "mdl 1.7;\nexport float f() = ";
    for (int i = 0; i < 1000; ++i) {
        deep += "(";
    }
    deep += "1";
    // The parentheses are balanced, so the source is well formed and depth is the one reason left
    // to refuse it. The check looks for a part of the message and leaves the position open.
    for (int i = 0; i < 1000; ++i) {
        deep += ")";
    }
    deep += ";\n";
    EXPECT_NE(ParseError(deep).find("nesting too deep"), std::string::npos);
}

TEST(Parser, PublicModulesParseWithTheirExactMaterialLists) {
    // A null first or last leaves that end of the list unchecked.
    struct Case {
        const char* file;
        std::size_t exported_materials;
        const char* first;
        const char* last;
    } const cases[] = {
        {"mdl_sdk/tutorials.mdl", 20, "example_material", "example_volume"},
        {"mdl_sdk/core_definitions.mdl", 39, nullptr, nullptr},
        {"mdl_sdk/test_mdl_hashing.mdl", 119, "material_test_base", nullptr},
        {"mdl_sdk/tutorials_aov.mdl", 0, nullptr, nullptr},
        {"mdl_sdk/tutorials_distilling.mdl", 3, "example_distilling1", "example_distilling3"},
        {"mdl_sdk/gun_metal.mdl", 1, "gun_metal", "gun_metal"},
        {"optix_apps/bsdf_diffuse_reflection.mdl", 1, "bsdf_diffuse_reflection", nullptr},
        {"optix_apps/bsdf_diffuse_reflection_tex.mdl", 1, nullptr, nullptr},
        {"optix_apps/bsdf_microfacet_ggx_vcavities_reflect.mdl", 1, nullptr, nullptr},
        {"optix_apps/bsdf_specular_reflect.mdl", 1, nullptr, nullptr},
        {"optix_apps/layer_weighted.mdl", 1, nullptr, nullptr},
        {"optix_apps/mixer_normalized_color.mdl", 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ParseResult result = ParseModule(ReadData(c.file), c.file);
        ASSERT_TRUE(result.module) << result.error.ToString();
        std::vector<std::string> names;
        for (const auto& material : result.module->materials) {
            // The module's list also holds materials that are not exported, and the counts in the
            // table are of exported ones.
            if (material.exported) {
                names.push_back(material.name);
            }
        }
        EXPECT_EQ(names.size(), c.exported_materials) << c.file;
        // front() and back() are undefined on an empty vector. An unexpectedly empty list is
        // already reported by the size check above.
        if (c.first && !names.empty()) {
            EXPECT_EQ(names.front(), c.first) << c.file;
        }
        if (c.last && !names.empty()) {
            EXPECT_EQ(names.back(), c.last) << c.file;
        }
    }
}

}  // namespace
}  // namespace mdlsdk
