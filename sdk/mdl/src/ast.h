// Syntax tree of an MDL module as the parser builds it. Expressions stay trees of calls by
// (possibly qualified) name with positional and named arguments, so later stages can resolve
// and evaluate them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mdlsdk::ast {

// 1-based line and column (columns count bytes; a tab is one column).
struct SourcePos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// "::a::b" is {absolute, {"a", "b"}}; "a::b" is {relative, {"a","b"}}. Relative module
// imports "./x" and "../x" keep "." and ".." as parts.
struct QualifiedName {
    bool absolute = false;
    std::vector<std::string> parts;

    std::string ToString() const;  // "::a::b" or "a::b"
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
    std::string name;  // empty for a positional argument
    ExprPtr value;
    SourcePos pos;
};

struct Annotation {
    QualifiedName name;
    std::vector<Argument> arguments;
    SourcePos pos;
};
using AnnotationBlock = std::vector<Annotation>;

enum class Frequency { None, Uniform, Varying };

// A type as written: "uniform color", "float2[3]", "int[<n>]", "df::bsdf_component[]".
struct TypeRef {
    Frequency frequency = Frequency::None;
    QualifiedName name;
    bool is_array = false;
    ExprPtr array_size;          // null for "[]" and "[<n>]"
    std::string deferred_size;   // "n" for "[<n>]"
    SourcePos pos;

    std::string ToString() const;  // as written, without the frequency: "float2[3]"
};

struct VarDecl {
    TypeRef type;
    std::string name;
    ExprPtr init;                          // "= expr"
    std::vector<Argument> ctor_arguments;  // "T x(a, b)"
    bool has_ctor = false;
    AnnotationBlock annotations;
    SourcePos pos;
};

enum class ExprKind {
    BoolLiteral,
    IntLiteral,
    FloatLiteral,   // float or double: see is_double
    StringLiteral,
    Name,           // a qualified name: a variable, parameter, enum value, constant
    Call,           // callee(args): the callee is a Name (function, constructor, material)
    ArrayConstruct, // T[](args) or T[N](args): type holds T with is_array set
    Unary,
    Binary,
    Conditional,    // operands[0] ? operands[1] : operands[2]
    Member,         // operands[0].member
    Index,          // operands[0][operands[1]]
    Let,            // let { decls } in operands[0]
    Cast,           // cast<type>(operands[0])
    Assign,         // statements only: operands[0] op= operands[1]
};

struct Expr {
    ExprKind kind;
    SourcePos pos;
    bool bool_value = false;
    std::int64_t int_value = 0;
    double float_value = 0.0;
    bool is_double = false;     // "1.0d"
    std::string text;           // string literal value, member name, operator ("+", "x++", "++x")
    QualifiedName name;         // Name, and the callee of Call
    TypeRef type;               // ArrayConstruct, Cast
    std::vector<ExprPtr> operands;
    std::vector<Argument> arguments;  // Call, ArrayConstruct
    std::vector<VarDecl> decls;       // Let

    Expr(ExprKind k, SourcePos p) : kind(k), pos(p) {}
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

enum class StmtKind { Compound, Declaration, Expression, If, Switch, Case, While, DoWhile, For, Break, Continue, Return, Empty };

struct Stmt {
    StmtKind kind;
    SourcePos pos;
    std::vector<StmtPtr> body;      // Compound, Switch (cases and statements in order)
    std::vector<VarDecl> decls;     // Declaration
    bool is_const = false;          // Declaration
    ExprPtr expr;                   // Expression, condition, Return value, Case label (null: default)
    std::vector<ExprPtr> updates;   // For
    StmtPtr init;                   // For
    StmtPtr then_branch;            // If, loops' body
    StmtPtr else_branch;            // If

    Stmt(StmtKind k, SourcePos p) : kind(k), pos(p) {}
};

struct Parameter {
    TypeRef type;
    std::string name;
    ExprPtr default_value;
    AnnotationBlock annotations;
    SourcePos pos;
};

struct Material {
    std::string name;
    bool exported = false;
    bool is_variant = false;  // "material x(*) = other(...)"
    std::vector<Parameter> parameters;
    AnnotationBlock return_annotations;  // "material [[...]] m(...)"
    AnnotationBlock annotations;
    ExprPtr body;
    SourcePos pos;
};

struct Function {
    std::string name;
    bool exported = false;
    TypeRef return_type;
    Frequency frequency = Frequency::None;  // "f(...) uniform"
    bool is_variant = false;                // "f(*) = g(...)"
    std::vector<Parameter> parameters;
    AnnotationBlock return_annotations;  // "T [[...]] f(...)"
    AnnotationBlock annotations;
    ExprPtr expression_body;  // "= expr;"
    StmtPtr block_body;       // "{ ... }"
    // Neither: a declaration only, as the built-in standard modules declare their functions.
    SourcePos pos;
};

struct StructField {
    TypeRef type;
    std::string name;
    ExprPtr default_value;
    AnnotationBlock annotations;
    SourcePos pos;
};

struct Struct {
    std::string name;
    bool exported = false;
    bool declarative = false;
    std::string category;  // "struct x in category"
    std::vector<StructField> fields;
    AnnotationBlock annotations;
    SourcePos pos;
};

struct EnumValue {
    std::string name;
    ExprPtr value;  // null: previous + 1
    AnnotationBlock annotations;
    SourcePos pos;
};

struct Enum {
    std::string name;
    bool exported = false;
    std::vector<EnumValue> values;
    AnnotationBlock annotations;
    SourcePos pos;
};

struct Typedef {
    std::string name;
    bool exported = false;
    TypeRef type;
    SourcePos pos;
};

struct Constant {
    bool exported = false;
    VarDecl decl;
};

struct AnnotationDecl {
    std::string name;
    bool exported = false;
    std::vector<Parameter> parameters;
    SourcePos pos;
};

struct StructCategory {
    std::string name;
    bool exported = false;
    SourcePos pos;
};

// "import ::a::b::*;", "import ::a::b::name;", "using ::a::b import x, y;", "using ::a import *;"
struct Import {
    QualifiedName module;      // the module part
    bool is_using = false;
    bool exported = false;     // "export using"
    bool wildcard = false;     // "::*" / "import *"
    std::vector<std::string> names;  // imported names ("import ::a::b::name" gives {"name"})
    SourcePos pos;
};

struct Module {
    std::string file;  // as given to the parser, for messages
    int version_major = 0;
    int version_minor = 0;
    SourcePos version_pos;  // of the version number
    std::vector<Import> imports;
    AnnotationBlock annotations;  // "module [[ ... ]];"
    std::vector<Material> materials;
    std::vector<Function> functions;
    std::vector<Struct> structs;
    std::vector<Enum> enums;
    std::vector<Typedef> typedefs;
    std::vector<Constant> constants;
    std::vector<AnnotationDecl> annotation_decls;
    std::vector<StructCategory> struct_categories;
};

}  // namespace mdlsdk::ast
