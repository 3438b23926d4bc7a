// The MDL compiler of the stand-in, shared by its passes: name lookup across a module and its
// imports (compile_lookup.cpp), a light static typing for overload choice and result types
// (compile_types.cpp), expressions (compile_expressions.cpp), calls with inlining of
// materials, let-bindings and expression-bodied functions (compile_calls.cpp) and
// constructors (compile_constructors.cpp). Constant folding happens as each call is made;
// temporaries for shared calls come last (temporaries.cpp).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "budget.h"
#include "compile.h"
#include "types.h"

namespace mdlsdk::compiler {

using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_direct_call;
using mi::neuraylib::IExpression_list;
using mi::neuraylib::IValue;
using Expr = Handle<const IExpression>;

struct CompileError {
    std::string file;
    ast::SourcePos pos;
    std::string message;
};

// Calls inlined inside each other beyond this depth are refused (recursion).
constexpr int kMaxInlineDepth = 64;

struct VarScope {
    std::map<std::string, Expr> vars;
    const VarScope* parent = nullptr;

    const Expr* Find(const std::string& name) const {
        for (const VarScope* s = this; s; s = s->parent) {
            const auto it = s->vars.find(name);
            if (it != s->vars.end()) {
                return &it->second;
            }
        }
        return nullptr;
    }
};

struct Ctx {
    const ModuleData* module;
    const VarScope* scope;
};

inline std::string TypeOf(const IExpression* e) { return mdlsdk::TypeName(e); }

const std::set<std::string>& BuiltinTypeNames();

inline Expr Constant(Value* value) { return Expr(new ConstantExpression(value)); }

inline Expr FloatConstant(double v) { return Constant(MakeScalarValue(IValue::VK_FLOAT, "float", v)); }

inline Handle<ExpressionList> NewList() { return Handle<ExpressionList>(new ExpressionList()); }

// A direct call, or the constant it folds to.
inline Expr MakeCall(const std::string& definition, const std::string& type, const Handle<ExpressionList>& args) {
    return MakeFoldedCall(definition, type, args.get());
}

// One compilation: its recursion depths, its budget and the functions it inlined. Each pass
// lives in its own file.
class Compiler {
public:
    Compiler() = default;

    // ---- name lookup (compile_lookup.cpp)

    struct Found {
        const ModuleData* module = nullptr;
        std::vector<std::size_t> indices;
    };

    enum class Kind { Material, Function, Struct, Enum, EnumValue, Constant, Typedef };

    static std::vector<std::size_t> Matches(const ModuleData& m, Kind kind, const std::string& name);
    static Found Lookup(const ModuleData& here, const ast::QualifiedName& name, Kind kind);
    static const ModuleData* ImportedModule(const ModuleData& here, const ast::Import& import);
    static std::vector<const ModuleData*> Candidates(const ModuleData& here);
    const ModuleData* FindStruct(const ModuleData& here, const std::string& qualified, const ast::Struct** out);

    // ---- types (compile_types.cpp)

    std::string TypeName(const ModuleData& module, const ast::TypeRef& type);
    static std::string WithArray(const std::string& base, const ast::TypeRef& type);
    std::string FieldType(const ModuleData& here, const std::string& struct_type, const std::string& field);
    static bool IsStructConstructor(const std::string& definition, const std::string& type);

    // ---- expressions (compile_expressions.cpp)

    [[noreturn]] void Fail(const Ctx& ctx, ast::SourcePos pos, const std::string& message) const {
        throw CompileError{ctx.module->file.empty() ? ctx.module->mdl_name : ctx.module->file, pos, message};
    }

    Expr Compile(const ast::Expr& e, const Ctx& ctx);
    Expr CompileDeclarator(const ast::VarDecl& decl, const Ctx& ctx);
    static ast::ExprPtr CloneExpr(const ast::Expr& e);
    // Implicit conversions the call or declaration needs: int to float, float to color.
    Expr Convert(Expr value, const std::string& to);
    // The same, and a value of one struct of the material category where another is expected
    // (MDL 1.9): the other's constructor with the fields of the same name, the rest their
    // defaults.
    Expr Convert(const ModuleData& here, Expr value, const std::string& to);
    // Whether `from` and `to` are two structs of the material category.
    bool AreMaterialCategoryStructs(const ModuleData& here, const std::string& from, const std::string& to);
    Expr CompileName(const ast::Expr& e, const Ctx& ctx);
    double EnumNumber(const ModuleData& module, const ast::Enum& en, std::size_t index);
    double ConstantNumber(const IExpression* e, const Ctx& ctx, ast::SourcePos pos);
    Expr CompileMember(const ast::Expr& e, const Ctx& ctx);
    Expr Member(Expr base, const std::string& field, const Ctx& ctx, ast::SourcePos pos);

    // ---- calls (compile_calls.cpp)

    struct Arguments {
        std::vector<Expr> positional;
        std::vector<std::pair<std::string, Expr>> named;
    };

    Arguments CompileArguments(const ast::Expr& call, const Ctx& ctx);
    // Binds arguments to parameters; -1 when they do not fit, else the conversion cost.
    int Bind(const ModuleData& module, const std::vector<ast::Parameter>& params, const Arguments& args,
             std::vector<Expr>* bound);
    // Fills the defaults of unbound parameters (each may use the parameters before it).
    void FillDefaults(const ModuleData& module, const std::vector<ast::Parameter>& params, std::vector<Expr>* bound,
                      VarScope* scope);
    Expr CompileCall(const ast::Expr& e, const Ctx& ctx);
    // A call kept as a call: standard functions, and user functions with statement bodies.
    Expr CallBuiltin(const ModuleData& module, std::size_t index, std::vector<Expr> bound, bool generic);
    Expr InlineMaterial(const ModuleData& module, std::size_t index, const Arguments& args, const Ctx& ctx,
                        ast::SourcePos pos);
    // The base and arguments of variant `index` of `module` (ModuleData::variant_bases).
    ModuleData::VariantBase VariantBaseOf(const ModuleData& module, std::size_t index, const Ctx& ctx, ast::SourcePos pos);
    // The body of a user function with these bound arguments, inlined once per compilation:
    // a second call with the same arguments shares the first one's expression.
    Expr InlineFunction(const ModuleData& module, const ast::Function& function, std::vector<Expr> bound,
                        const Ctx& ctx, ast::SourcePos pos);

    // ---- statement bodies (compile_statements.cpp)

    struct BodyState;
    Expr RunStatementBody(const ModuleData& module, const ast::Function& function, const VarScope& parameters);
    // One step of the compilation's budget (and a look at its deadline).
    void Step(const Ctx& ctx, ast::SourcePos pos);

    // ---- constructors (compile_constructors.cpp)

    Expr ConstructStruct(const ModuleData& module, const ast::Struct& s, const Arguments& args, const Ctx& ctx,
                         ast::SourcePos pos);
    Expr CompileMaterialStruct(const ast::Expr& e, const std::string& name, const Ctx& ctx);
    // Defaults of the material struct fields.
    Expr DefaultOf(const std::string& field, const std::string& type, const Ctx& ctx, ast::SourcePos pos);
    Expr CompileBuiltinConstructor(const ast::Expr& e, const std::string& type, const Ctx& ctx);
    // Resource paths: "./x" and "x" are relative to the module's folder; "/x" to the
    // search root the module was found under, taken as its folder's root here.
    static std::string ResolveResource(const ModuleData& module, const std::string& path);

private:
    // Statements return their flow (Normal, Return, Break, Continue) as an int.
    int Run(const ast::Stmt& stmt, BodyState& state);
    int RunBlock(const std::vector<ast::StmtPtr>& body, std::size_t from, BodyState& state);
    int RunIf(const ast::Stmt& stmt, BodyState& state);
    int RunSwitch(const ast::Stmt& stmt, BodyState& state);
    int RunLoop(const ast::Stmt& stmt, BodyState& state);
    Expr DeclaredValue(const ast::VarDecl& decl, const std::string& type, const Ctx& ctx);
    void Perform(const ast::Expr& e, BodyState& state);
    void Store(const ast::Expr& target, Expr value, BodyState& state);
    Expr Replaced(const Expr& whole, const std::string& part, const Expr& value, bool indexed, const Ctx& ctx,
                  ast::SourcePos pos);
    Expr Select(const Expr& condition, const Expr& if_true, const Expr& if_false);
    // `value`, refused when it nests deeper than budget::kMaxExpressionDepth.
    Expr Bounded(Expr value, const Ctx& ctx, ast::SourcePos pos);
    int Depth(const IExpression* e);

    struct Inlined {
        std::vector<Expr> arguments;  // held, so that no address in the key is reused
        Expr result;
    };

    int m_depth = 0;
    int m_inline_depth = 0;
    std::uint64_t m_steps = 0;
    budget::Deadline m_deadline;
    std::map<std::pair<const ast::Function*, std::vector<const IExpression*>>, Inlined> m_inlined;
    // Depths of the values statement bodies made, each expression held so its address stays its own.
    std::map<const IExpression*, std::pair<Expr, int>> m_depths;
};

}  // namespace mdlsdk::compiler
