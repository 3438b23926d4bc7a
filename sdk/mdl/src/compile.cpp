// The MDL compiler of the stand-in: name lookup across a module and its imports, a light
// static typing for overload choice and result types, inlining of materials, let-bindings
// and expression-bodied functions, constant folding, and temporaries for shared calls.
#include "compile.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <mi/neuraylib/imaterial_definition.h>

#include "eval.h"
#include "log.h"
#include "parser.h"
#include "types.h"

namespace mdlsdk {

namespace {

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

std::string TypeOf(const IExpression* e) { return e ? e->get_type_name() : ""; }

const std::set<std::string>& BuiltinTypeNames() {
    static const std::set<std::string> kNames = [] {
        std::set<std::string> names = {"bool", "int", "float", "double", "color", "string", "texture_2d",
                                       "texture_3d", "texture_cube", "texture_ptex", "light_profile",
                                       "bsdf_measurement", "bsdf", "edf", "vdf", "hair_bsdf"};
        for (const char* base : {"bool", "int", "float", "double"}) {
            for (int n = 2; n <= 4; ++n) {
                names.insert(base + std::to_string(n));
                for (int m = 2; m <= 4; ++m) {
                    names.insert(base + std::to_string(n) + "x" + std::to_string(m));
                }
            }
        }
        return names;
    }();
    return kNames;
}

Expr Constant(Value* value) { return Expr(new ConstantExpression(value)); }

Expr FloatConstant(double v) { return Constant(MakeScalarValue(IValue::VK_FLOAT, "float", v)); }

Handle<ExpressionList> NewList() { return Handle<ExpressionList>(new ExpressionList()); }

Expr MakeCall(const std::string& definition, const std::string& type, const Handle<ExpressionList>& args) {
    Expr call(new DirectCallExpression(definition, type, args.get()));
    Expr folded = FoldConstant(call.get());
    return folded ? folded : call;
}

class Compiler {
public:
    Compiler() = default;

    // ---- declarations across a module and its imports

    struct Found {
        const ModuleData* module = nullptr;
        std::vector<std::size_t> indices;
    };

    enum class Kind { Material, Function, Struct, Enum, EnumValue, Constant, Typedef };

    static std::vector<std::size_t> Matches(const ModuleData& m, Kind kind, const std::string& name) {
        std::vector<std::size_t> out;
        const ast::Module& s = *m.syntax;
        auto named = [&](const auto& items, auto name_of) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (name_of(items[i]) == name) out.push_back(i);
            }
        };
        auto plain = [](const auto& item) -> const std::string& { return item.name; };
        switch (kind) {
            case Kind::Material: named(s.materials, plain); break;
            case Kind::Function: named(s.functions, plain); break;
            case Kind::Struct: named(s.structs, plain); break;
            case Kind::Enum: named(s.enums, plain); break;
            case Kind::Typedef: named(s.typedefs, plain); break;
            case Kind::Constant:
                named(s.constants, [](const ast::Constant& c) -> const std::string& { return c.decl.name; });
                break;
            case Kind::EnumValue:
                // Encoded as enum index * 1000 + value index.
                for (std::size_t i = 0; i < s.enums.size(); ++i) {
                    for (std::size_t j = 0; j < s.enums[i].values.size(); ++j) {
                        if (s.enums[i].values[j].name == name) out.push_back(i * 1000 + j);
                    }
                }
                break;
        }
        return out;
    }

    static Found Lookup(const ModuleData& here, const ast::QualifiedName& name, Kind kind) {
        Found found;
        if (name.parts.empty()) {
            return found;
        }
        const std::string simple = name.parts.back();
        if (name.absolute || name.parts.size() > 1) {
            std::string module_name;
            for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
                module_name += "::" + name.parts[i];
            }
            for (const ModuleData* m : Candidates(here)) {
                if (m->mdl_name == module_name) {
                    found.indices = Matches(*m, kind, simple);
                    if (!found.indices.empty()) {
                        found.module = m;
                    }
                    return found;
                }
            }
            return found;
        }
        found.indices = Matches(here, kind, simple);
        if (!found.indices.empty()) {
            found.module = &here;
            return found;
        }
        for (std::size_t i = 0; i < here.syntax->imports.size(); ++i) {
            const ast::Import& import = here.syntax->imports[i];
            const bool named = std::find(import.names.begin(), import.names.end(), simple) != import.names.end();
            if (!named && !import.wildcard) {
                continue;
            }
            const ModuleData* m = ImportedModule(here, import);
            if (!m) {
                continue;
            }
            found.indices = Matches(*m, kind, simple);
            if (!found.indices.empty()) {
                found.module = m;
                return found;
            }
        }
        return found;
    }

    static const ModuleData* ImportedModule(const ModuleData& here, const ast::Import& import) {
        std::string name;
        for (const auto& p : import.module.parts) {
            if (p != "." && p != "..") {
                name += "::" + p;
            }
        }
        for (const auto& m : here.imported) {
            if (m && (m->mdl_name == name || (m->mdl_name.size() > name.size() &&
                                              m->mdl_name.compare(m->mdl_name.size() - name.size(), name.size(), name) == 0))) {
                return m.get();
            }
        }
        return nullptr;
    }

    static std::vector<const ModuleData*> Candidates(const ModuleData& here) {
        std::vector<const ModuleData*> out = {&here};
        for (const auto& m : here.imported) {
            if (m) out.push_back(m.get());
        }
        return out;
    }

    // ---- types

    std::string TypeName(const ModuleData& module, const ast::TypeRef& type) {
        if (!type.name.absolute && type.name.parts.size() == 1) {
            const std::string& simple = type.name.parts[0];
            if (BuiltinTypeNames().count(simple) || StructFields(simple) || simple == "intensity_mode") {
                return WithArray(simple, type);
            }
        }
        for (Kind kind : {Kind::Struct, Kind::Enum}) {
            Found f = Lookup(module, type.name, kind);
            if (f.module) {
                return WithArray(f.module->mdl_name + "::" + type.name.parts.back(), type);
            }
        }
        Found t = Lookup(module, type.name, Kind::Typedef);
        if (t.module) {
            const ast::Typedef& td = t.module->syntax->typedefs[t.indices[0]];
            return WithArray(TypeName(*t.module, td.type), type);
        }
        return WithArray(type.name.ToString(), type);
    }

    static std::string WithArray(const std::string& base, const ast::TypeRef& type) {
        if (!type.is_array) {
            return base;
        }
        if (type.array_size && type.array_size->kind == ast::ExprKind::IntLiteral) {
            return base + "[" + std::to_string(type.array_size->int_value) + "]";
        }
        return base + "[]";
    }

    // ---- expressions

    [[noreturn]] void Fail(const Ctx& ctx, ast::SourcePos pos, const std::string& message) const {
        throw CompileError{ctx.module->file.empty() ? ctx.module->mdl_name : ctx.module->file, pos, message};
    }

    Expr Compile(const ast::Expr& e, const Ctx& ctx) {
        if (++m_depth > kMaxInlineDepth * 8) {
            Fail(ctx, e.pos, "expression nesting too deep");
        }
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{m_depth};
        switch (e.kind) {
            case ast::ExprKind::BoolLiteral:
                return Constant(MakeScalarValue(IValue::VK_BOOL, "bool", e.bool_value ? 1 : 0));
            case ast::ExprKind::IntLiteral:
                return Constant(MakeScalarValue(IValue::VK_INT, "int", static_cast<double>(e.int_value)));
            case ast::ExprKind::FloatLiteral:
                return e.is_double ? Constant(MakeScalarValue(IValue::VK_DOUBLE, "double", e.float_value))
                                   : FloatConstant(e.float_value);
            case ast::ExprKind::StringLiteral: {
                auto* v = new Value(IValue::VK_STRING, "string");
                v->SetString(e.text);
                return Constant(v);
            }
            case ast::ExprKind::Name:
                return CompileName(e, ctx);
            case ast::ExprKind::Call:
                return CompileCall(e, ctx);
            case ast::ExprKind::ArrayConstruct: {
                auto args = NewList();
                std::string element = TypeName(*ctx.module, ast::TypeRef{ast::Frequency::None, e.type.name, false, nullptr, "", e.pos});
                for (std::size_t i = 0; i < e.arguments.size(); ++i) {
                    args->add_expression(std::to_string(i).c_str(), Compile(*e.arguments[i].value, ctx).get());
                }
                return MakeCall("mdl" + std::string(element.rfind("::", 0) == 0 ? "" : "::") + element + "[](...)",
                                element + "[" + std::to_string(e.arguments.size()) + "]", args);
            }
            case ast::ExprKind::Unary: {
                Expr x = Compile(*e.operands[0], ctx);
                if (e.text.find('x') != std::string::npos) {
                    Fail(ctx, e.pos, "increment and decrement need a variable");
                }
                auto args = NewList();
                args->add_expression("x", x.get());
                const std::string type = e.text == "!" ? "bool" : TypeOf(x.get());
                return MakeCall("mdl::operator" + e.text + "(" + TypeOf(x.get()) + ")", type, args);
            }
            case ast::ExprKind::Binary: {
                Expr x = Compile(*e.operands[0], ctx);
                Expr y = Compile(*e.operands[1], ctx);
                static const std::set<std::string> kLogical = {"==", "!=", "<", "<=", ">", ">=", "&&", "||"};
                const std::string type = kLogical.count(e.text) ? "bool" : ArithmeticResult(TypeOf(x.get()), TypeOf(y.get()));
                auto args = NewList();
                args->add_expression("x", x.get());
                args->add_expression("y", y.get());
                return MakeCall("mdl::operator" + e.text + "(" + TypeOf(x.get()) + "," + TypeOf(y.get()) + ")", type, args);
            }
            case ast::ExprKind::Conditional: {
                Expr c = Compile(*e.operands[0], ctx);
                Expr t = Compile(*e.operands[1], ctx);
                Expr f = Compile(*e.operands[2], ctx);
                // A constant condition picks its branch: defaults such as "enabled ? a : b".
                if (c->get_kind() == IExpression::EK_CONSTANT) {
                    Handle<const mi::neuraylib::IExpression_constant> k(c->get_interface<mi::neuraylib::IExpression_constant>());
                    Handle<const IValue> v(k->get_value());
                    return v->get_component(0) != 0.0 ? t : f;
                }
                std::string type = TypeOf(t.get());
                if (ConversionCost(type, TypeOf(f.get())) == 1) {
                    type = TypeOf(f.get());
                }
                auto args = NewList();
                args->add_expression("cond", c.get());
                args->add_expression("true_exp", t.get());
                args->add_expression("false_exp", f.get());
                return MakeCall("mdl::operator?(bool," + type + "," + type + ")", type, args);
            }
            case ast::ExprKind::Member:
                return CompileMember(e, ctx);
            case ast::ExprKind::Index: {
                Expr a = Compile(*e.operands[0], ctx);
                Expr i = Compile(*e.operands[1], ctx);
                auto args = NewList();
                args->add_expression("a", a.get());
                args->add_expression("i", i.get());
                return MakeCall("mdl::operator[](" + TypeOf(a.get()) + ",int)", ElementType(TypeOf(a.get())), args);
            }
            case ast::ExprKind::Let: {
                VarScope scope;
                scope.parent = ctx.scope;
                const Ctx inner{ctx.module, &scope};
                for (const ast::VarDecl& decl : e.decls) {
                    scope.vars[decl.name] = CompileDeclarator(decl, inner);
                }
                return Compile(*e.operands[0], inner);
            }
            case ast::ExprKind::Cast: {
                // Casts between structs or enums of the same layout keep the value.
                Expr x = Compile(*e.operands[0], ctx);
                const std::string target = TypeName(*ctx.module, e.type);
                if (TypeOf(x.get()) == target) {
                    return x;
                }
                auto args = NewList();
                args->add_expression("cast", x.get());
                return Expr(new DirectCallExpression("mdl::operator_cast(" + TypeOf(x.get()) + ")", target, args.get()));
            }
            case ast::ExprKind::Assign:
                Fail(ctx, e.pos, "assignment outside a function body");
        }
        Fail(ctx, e.pos, "unsupported expression");
    }

    Expr CompileDeclarator(const ast::VarDecl& decl, const Ctx& ctx) {
        const std::string type = TypeName(*ctx.module, decl.type);
        if (decl.init) {
            return Convert(Compile(*decl.init, ctx), type);
        }
        // "T x(args)" constructs, "T x;" default-constructs.
        ast::Expr call(ast::ExprKind::Call, decl.pos);
        call.name = decl.type.name;
        if (decl.type.is_array) {
            ast::Expr array(ast::ExprKind::ArrayConstruct, decl.pos);
            array.type.name = decl.type.name;
            array.type.is_array = true;
            for (const auto& a : decl.ctor_arguments) {
                array.arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
            }
            return Compile(array, ctx);
        }
        for (const auto& a : decl.ctor_arguments) {
            call.arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
        }
        return Compile(call, ctx);
    }

    static ast::ExprPtr CloneExpr(const ast::Expr& e) {
        auto c = std::make_unique<ast::Expr>(e.kind, e.pos);
        c->bool_value = e.bool_value;
        c->int_value = e.int_value;
        c->float_value = e.float_value;
        c->is_double = e.is_double;
        c->text = e.text;
        c->name = e.name;
        c->type.name = e.type.name;
        c->type.is_array = e.type.is_array;
        c->type.frequency = e.type.frequency;
        if (e.type.array_size) c->type.array_size = CloneExpr(*e.type.array_size);
        for (const auto& o : e.operands) c->operands.push_back(o ? CloneExpr(*o) : nullptr);
        for (const auto& a : e.arguments) c->arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
        for (const auto& d : e.decls) {
            ast::VarDecl nd;
            nd.type.name = d.type.name;
            nd.type.is_array = d.type.is_array;
            if (d.type.array_size) nd.type.array_size = CloneExpr(*d.type.array_size);
            nd.name = d.name;
            if (d.init) nd.init = CloneExpr(*d.init);
            nd.has_ctor = d.has_ctor;
            for (const auto& a : d.ctor_arguments) nd.ctor_arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
            nd.pos = d.pos;
            c->decls.push_back(std::move(nd));
        }
        return c;
    }

    // Implicit conversions the call or declaration needs: int to float, float to color.
    Expr Convert(Expr value, const std::string& to) {
        const std::string from = TypeOf(value.get());
        if (from == to || ConversionCost(from, to) <= 0) {
            return value;
        }
        auto args = NewList();
        args->add_expression("0", value.get());
        return MakeCall("mdl::" + to + "(" + from + ")", to, args);
    }

    Expr CompileName(const ast::Expr& e, const Ctx& ctx) {
        if (!e.name.absolute && e.name.parts.size() == 1) {
            if (const Expr* bound = ctx.scope ? ctx.scope->Find(e.name.parts[0]) : nullptr) {
                return *bound;
            }
            const std::string& simple = e.name.parts[0];
            if (simple == "intensity_radiant_exitance" || simple == "intensity_power") {
                auto* v = MakeScalarValue(IValue::VK_ENUM, "intensity_mode", simple == "intensity_power" ? 1 : 0);
                v->SetString(simple);
                return Constant(v);
            }
        }
        Found value = Lookup(*ctx.module, e.name, Kind::EnumValue);
        if (value.module) {
            const std::size_t enum_index = value.indices[0] / 1000, value_index = value.indices[0] % 1000;
            const ast::Enum& en = value.module->syntax->enums[enum_index];
            const double number = EnumNumber(*value.module, en, value_index);
            auto* v = MakeScalarValue(IValue::VK_ENUM, (value.module->mdl_name + "::" + en.name).c_str(), number);
            v->SetString(en.values[value_index].name);
            return Constant(v);
        }
        Found constant = Lookup(*ctx.module, e.name, Kind::Constant);
        if (constant.module) {
            const ast::Constant& c = constant.module->syntax->constants[constant.indices[0]];
            return CompileDeclarator(c.decl, Ctx{constant.module, nullptr});
        }
        Fail(ctx, e.pos, "unknown name '" + e.name.ToString() + "'");
    }

    double EnumNumber(const ModuleData& module, const ast::Enum& en, std::size_t index) {
        double number = -1;
        for (std::size_t i = 0; i <= index; ++i) {
            if (en.values[i].value) {
                Expr v = Compile(*en.values[i].value, Ctx{&module, nullptr});
                number = ConstantNumber(v.get(), Ctx{&module, nullptr}, en.values[i].pos);
            } else {
                number += 1;
            }
        }
        return number;
    }

    double ConstantNumber(const IExpression* e, const Ctx& ctx, ast::SourcePos pos) {
        Handle<const mi::neuraylib::IExpression_constant> k(e->get_interface<mi::neuraylib::IExpression_constant>());
        if (!k) {
            Fail(ctx, pos, "a constant is needed here");
        }
        Handle<const IValue> v(k->get_value());
        return v->get_component(0);
    }

    Expr CompileMember(const ast::Expr& e, const Ctx& ctx) {
        Expr base = Compile(*e.operands[0], ctx);
        const std::string type = TypeOf(base.get());
        // A field of a struct built right here is the argument itself.
        if (base->get_kind() == IExpression::EK_DIRECT_CALL) {
            Handle<const IExpression_direct_call> call(base->get_interface<IExpression_direct_call>());
            if (IsStructConstructor(call->get_definition(), type)) {
                Handle<const IExpression_list> args(call->get_arguments());
                Expr field(args->get_expression(e.text.c_str()));
                if (field) {
                    return field;
                }
            }
        }
        std::string field_type = FieldType(*ctx.module, type, e.text);
        if (field_type.empty()) {
            // A swizzle: .x, .xy, .rgb ...
            const std::string scalar = ScalarOf(type);
            if (scalar.empty() || e.text.size() > 4) {
                Fail(ctx, e.pos, "'" + type + "' has no field '" + e.text + "'");
            }
            field_type = VectorType(scalar, static_cast<int>(e.text.size()));
        }
        auto args = NewList();
        args->add_expression("s", base.get());
        auto* name = new Value(IValue::VK_STRING, "string");
        name->SetString(e.text);
        args->add_expression("field", Constant(name).get());
        return MakeCall("mdl::operator.(" + type + ",string)", field_type, args);
    }

    static bool IsStructConstructor(const std::string& definition, const std::string& type) {
        // "mdl" + struct type + "(" ...
        if (const char* builtin = StructConstructorName(type)) {
            return definition == builtin;
        }
        const std::string prefix = "mdl" + type + "(";
        return definition.rfind(prefix, 0) == 0;
    }

    std::string FieldType(const ModuleData& here, const std::string& struct_type, const std::string& field) {
        if (const auto* fields = StructFields(struct_type)) {
            for (const auto& [name, type] : *fields) {
                if (name == field) return type;
            }
            return {};
        }
        const ast::Struct* s = nullptr;
        const ModuleData* owner = FindStruct(here, struct_type, &s);
        if (!owner) {
            return {};
        }
        for (const auto& f : s->fields) {
            if (f.name == field) return TypeName(*owner, f.type);
        }
        return {};
    }

    const ModuleData* FindStruct(const ModuleData& here, const std::string& qualified, const ast::Struct** out) {
        const std::size_t split = qualified.rfind("::");
        if (split == std::string::npos) {
            return nullptr;
        }
        const std::string module_name = qualified.substr(0, split), simple = qualified.substr(split + 2);
        std::vector<const ModuleData*> all = Candidates(here);
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const auto& m : all[i]->imported) {
                if (m && std::find(all.begin(), all.end(), m.get()) == all.end()) all.push_back(m.get());
            }
            if (all[i]->mdl_name == module_name) {
                for (const auto& s : all[i]->syntax->structs) {
                    if (s.name == simple) {
                        *out = &s;
                        return all[i];
                    }
                }
            }
        }
        return nullptr;
    }

    // ---- calls

    struct Arguments {
        std::vector<Expr> positional;
        std::vector<std::pair<std::string, Expr>> named;
    };

    Arguments CompileArguments(const ast::Expr& call, const Ctx& ctx) {
        Arguments args;
        for (const auto& a : call.arguments) {
            Expr v = Compile(*a.value, ctx);
            if (a.name.empty()) {
                args.positional.push_back(v);
            } else {
                args.named.emplace_back(a.name, v);
            }
        }
        return args;
    }

    // Binds arguments to parameters; -1 when they do not fit, else the conversion cost.
    int Bind(const ModuleData& module, const std::vector<ast::Parameter>& params, const Arguments& args,
             std::vector<Expr>* bound) {
        if (args.positional.size() > params.size()) {
            return -1;
        }
        bound->assign(params.size(), Expr());
        int cost = 0;
        for (std::size_t i = 0; i < args.positional.size(); ++i) {
            (*bound)[i] = args.positional[i];
        }
        for (const auto& [name, value] : args.named) {
            std::size_t i = 0;
            while (i < params.size() && params[i].name != name) ++i;
            if (i == params.size() || (*bound)[i]) {
                return -1;
            }
            (*bound)[i] = value;
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (!(*bound)[i]) {
                if (!params[i].default_value) return -1;
                continue;
            }
            const int c = ConversionCost(TypeOf((*bound)[i].get()), TypeName(module, params[i].type));
            if (c < 0) return -1;
            cost += c;
        }
        return cost;
    }

    // Fills the defaults of unbound parameters (each may use the parameters before it).
    void FillDefaults(const ModuleData& module, const std::vector<ast::Parameter>& params, std::vector<Expr>* bound,
                      VarScope* scope) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (!(*bound)[i]) {
                (*bound)[i] = Compile(*params[i].default_value, Ctx{&module, scope});
            }
            (*bound)[i] = Convert((*bound)[i], TypeName(module, params[i].type));
            scope->vars[params[i].name] = (*bound)[i];
        }
    }

    Expr CompileCall(const ast::Expr& e, const Ctx& ctx) {
        const std::string simple = e.name.parts.back();
        const bool unqualified = !e.name.absolute && e.name.parts.size() == 1;
        if (unqualified && BuiltinTypeNames().count(simple)) {
            return CompileBuiltinConstructor(e, simple, ctx);
        }
        if (unqualified && StructFields(simple)) {
            return CompileMaterialStruct(e, simple, ctx);
        }
        Arguments args = CompileArguments(e, ctx);
        if (Found m = Lookup(*ctx.module, e.name, Kind::Material); m.module) {
            return InlineMaterial(*m.module, m.indices[0], args, ctx, e.pos);
        }
        if (Found s = Lookup(*ctx.module, e.name, Kind::Struct); s.module) {
            return ConstructStruct(*s.module, s.module->syntax->structs[s.indices[0]], args, ctx, e.pos);
        }
        Found f = Lookup(*ctx.module, e.name, Kind::Function);
        if (!f.module) {
            if (Found t = Lookup(*ctx.module, e.name, Kind::Typedef); t.module) {
                ast::Expr alias(ast::ExprKind::Call, e.pos);
                alias.name = t.module->syntax->typedefs[t.indices[0]].type.name;
                for (const auto& a : e.arguments) alias.arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
                return CompileCall(alias, Ctx{t.module, ctx.scope});
            }
            Fail(ctx, e.pos, "unknown function '" + e.name.ToString() + "'");
        }
        // Overloads: the cheapest binding wins, the first among equals.
        int best_cost = -1;
        std::size_t best = 0;
        std::vector<Expr> best_bound;
        for (std::size_t index : f.indices) {
            std::vector<Expr> bound;
            const int cost = Bind(*f.module, f.module->syntax->functions[index].parameters, args, &bound);
            if (cost >= 0 && (best_cost < 0 || cost < best_cost)) {
                best_cost = cost;
                best = index;
                best_bound = std::move(bound);
            }
        }
        if (best_cost < 0) {
            // The standard math functions are declared once for a family of overloads.
            if (f.module->builtin && f.indices.size() == 1) {
                best = f.indices[0];
                const auto& params = f.module->syntax->functions[best].parameters;
                if (args.positional.size() + args.named.size() <= params.size()) {
                    best_bound.assign(params.size(), Expr());
                    for (std::size_t i = 0; i < args.positional.size(); ++i) best_bound[i] = args.positional[i];
                    for (const auto& [n, v] : args.named) {
                        for (std::size_t i = 0; i < params.size(); ++i) {
                            if (params[i].name == n) best_bound[i] = v;
                        }
                    }
                    return CallBuiltin(*f.module, best, best_bound, true);
                }
            }
            Fail(ctx, e.pos, "no overload of '" + e.name.ToString() + "' takes these arguments");
        }
        const ast::Function& function = f.module->syntax->functions[best];
        if (function.expression_body || function.is_variant) {
            if (++m_inline_depth > kMaxInlineDepth) {
                Fail(ctx, e.pos, "calls nest too deep (recursion?) at '" + function.name + "'");
            }
            VarScope scope;
            FillDefaults(*f.module, function.parameters, &best_bound, &scope);
            Expr body = Compile(*function.expression_body, Ctx{f.module, &scope});
            --m_inline_depth;
            return Convert(body, TypeName(*f.module, function.return_type));
        }
        return CallBuiltin(*f.module, best, best_bound, false);
    }

    // A call kept as a call: standard functions, and user functions with statement bodies.
    Expr CallBuiltin(const ModuleData& module, std::size_t index, std::vector<Expr> bound, bool generic) {
        const ast::Function& function = module.syntax->functions[index];
        VarScope scope;
        std::string return_type = TypeName(module, function.return_type);
        if (generic) {
            // Fill what is missing; keep the argument types (math::abs(float3) is a float3).
            for (std::size_t i = 0; i < function.parameters.size(); ++i) {
                if (!bound[i] && function.parameters[i].default_value) {
                    bound[i] = Compile(*function.parameters[i].default_value, Ctx{&module, &scope});
                }
                if (bound[i]) scope.vars[function.parameters[i].name] = bound[i];
            }
            if (!bound.empty() && bound[0] && IsNumericType(TypeOf(bound[0].get())) && IsNumericType(return_type) &&
                ComponentCount(return_type) == ComponentCount(TypeName(module, function.parameters[0].type))) {
                return_type = TypeOf(bound[0].get());
                // Mixed arguments (math::max(color, float)) take the wider one.
                for (const auto& b : bound) {
                    if (b && ComponentCount(TypeOf(b.get())) > ComponentCount(return_type)) return_type = TypeOf(b.get());
                }
            }
        } else {
            FillDefaults(module, function.parameters, &bound, &scope);
        }
        std::string db_name = "mdl" + module.mdl_name + "::" + function.name + "(";
        auto args = NewList();
        for (std::size_t i = 0; i < function.parameters.size(); ++i) {
            AppendListItem(db_name, i != 0, TypeName(module, function.parameters[i].type));
            if (bound[i]) args->add_expression(function.parameters[i].name.c_str(), bound[i].get());
        }
        db_name += ")";
        // A standard function of a family is named by its one declaration.
        return MakeCall(db_name, return_type, args);
    }

    Expr InlineMaterial(const ModuleData& module, std::size_t index, const Arguments& args, const Ctx& ctx,
                        ast::SourcePos pos) {
        const ast::Material& material = module.syntax->materials[index];
        if (++m_inline_depth > kMaxInlineDepth) {
            Fail(ctx, pos, "materials nest too deep (recursion?) at '" + material.name + "'");
        }
        Expr result;
        if (material.is_variant) {
            // The variant's body is a call of its base with the variant's own defaults; the
            // caller's arguments override them by name.
            const ast::Expr& base = *material.body;
            ast::Expr merged(ast::ExprKind::Call, base.pos);
            merged.name = base.name;
            Arguments combined = CompileArguments(base, Ctx{&module, nullptr});
            for (const auto& argument : args.named) {
                auto it = std::find_if(combined.named.begin(), combined.named.end(),
                                       [&](const auto& p) { return p.first == argument.first; });
                if (it != combined.named.end()) it->second = argument.second; else combined.named.push_back(argument);
            }
            if (!args.positional.empty()) {
                Fail(ctx, pos, "a material variant takes named arguments only");
            }
            Found base_material = Lookup(module, base.name, Kind::Material);
            if (!base_material.module) {
                Fail(Ctx{&module, nullptr}, base.pos, "unknown material '" + base.name.ToString() + "'");
            }
            result = InlineMaterial(*base_material.module, base_material.indices[0], combined, ctx, pos);
        } else {
            std::vector<Expr> bound;
            if (Bind(module, material.parameters, args, &bound) < 0) {
                Fail(ctx, pos, "the arguments do not fit the parameters of material '" + material.name + "'");
            }
            VarScope scope;
            FillDefaults(module, material.parameters, &bound, &scope);
            result = Compile(*material.body, Ctx{&module, &scope});
        }
        --m_inline_depth;
        return result;
    }

    Expr ConstructStruct(const ModuleData& module, const ast::Struct& s, const Arguments& args, const Ctx& ctx,
                         ast::SourcePos pos) {
        std::vector<ast::Parameter> fields;
        for (const auto& f : s.fields) {
            ast::Parameter p;
            p.type.name = f.type.name;
            p.type.is_array = f.type.is_array;
            p.type.deferred_size = f.type.deferred_size;
            if (f.type.array_size) p.type.array_size = CloneExpr(*f.type.array_size);
            p.name = f.name;
            if (f.default_value) {
                p.default_value = CloneExpr(*f.default_value);
            } else {
                // Fields without default take their type's default.
                p.default_value = std::make_unique<ast::Expr>(ast::ExprKind::Call, f.pos);
                p.default_value->name = f.type.name;
            }
            fields.push_back(std::move(p));
        }
        std::vector<Expr> bound;
        if (Bind(module, fields, args, &bound) < 0) {
            Fail(ctx, pos, "the arguments do not fit the fields of struct '" + s.name + "'");
        }
        VarScope scope;
        FillDefaults(module, fields, &bound, &scope);
        const std::string type = module.mdl_name + "::" + s.name;
        std::string db_name = "mdl" + type + "(";
        auto list = NewList();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            AppendListItem(db_name, i != 0, TypeName(module, fields[i].type));
            list->add_expression(fields[i].name.c_str(), bound[i].get());
        }
        return MakeCall(db_name + ")", type, list);
    }

    Expr CompileMaterialStruct(const ast::Expr& e, const std::string& name, const Ctx& ctx) {
        Arguments args = CompileArguments(e, ctx);
        const auto& fields = *StructFields(name);
        std::vector<Expr> bound(fields.size());
        if (args.positional.size() > fields.size()) {
            Fail(ctx, e.pos, "too many arguments for '" + name + "'");
        }
        for (std::size_t i = 0; i < args.positional.size(); ++i) bound[i] = args.positional[i];
        for (const auto& [n, v] : args.named) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].first != n) ++i;
            if (i == fields.size()) Fail(ctx, e.pos, "'" + name + "' has no field '" + n + "'");
            bound[i] = v;
        }
        auto list = NewList();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Expr value = bound[i] ? Convert(bound[i], fields[i].second) : DefaultOf(fields[i].first, fields[i].second, ctx, e.pos);
            list->add_expression(fields[i].first.c_str(), value.get());
        }
        return Expr(new DirectCallExpression(StructConstructorName(name), name, list.get()));
    }

    // Defaults of the material struct fields.
    Expr DefaultOf(const std::string& field, const std::string& type, const Ctx& ctx, ast::SourcePos pos) {
        if (StructFields(type)) {
            ast::Expr call(ast::ExprKind::Call, pos);
            call.name.parts = {type};
            return CompileMaterialStruct(call, type, ctx);
        }
        if (type == "bsdf" || type == "edf" || type == "vdf" || type == "hair_bsdf") {
            return Constant(new Value(IValue::VK_INVALID_DF, type));
        }
        if (type == "bool") return Constant(MakeScalarValue(IValue::VK_BOOL, "bool", 0));
        if (type == "color") {
            return Constant(MakeVectorValue(IValue::VK_COLOR, "color", field == "ior" ? std::vector<double>{1, 1, 1}
                                                                                        : std::vector<double>{0, 0, 0}));
        }
        if (type == "float") return FloatConstant(field == "cutout_opacity" ? 1.0 : 0.0);
        if (type == "intensity_mode") {
            auto* v = MakeScalarValue(IValue::VK_ENUM, "intensity_mode", 0);
            v->SetString("intensity_radiant_exitance");
            return Constant(v);
        }
        if (type == "float3" && field == "normal") {
            return MakeCall("mdl::state::normal()", "float3", NewList());
        }
        return Constant(MakeVectorValue(IValue::VK_VECTOR, "float3", {0, 0, 0}));
    }

    Expr CompileBuiltinConstructor(const ast::Expr& e, const std::string& type, const Ctx& ctx) {
        if (type == "texture_2d" || type == "texture_3d" || type == "texture_cube" || type == "texture_ptex" ||
            type == "light_profile" || type == "bsdf_measurement") {
            std::string path;
            if (!e.arguments.empty()) {
                Expr file = Compile(*e.arguments[0].value, ctx);
                Handle<const mi::neuraylib::IExpression_constant> k(file->get_interface<mi::neuraylib::IExpression_constant>());
                if (!k) {
                    Fail(ctx, e.pos, "a resource needs a constant file name");
                }
                Handle<const IValue> name(k->get_value());
                path = ResolveResource(*ctx.module, name->get_string());
            }
            double gamma = 0;  // tex::gamma_default
            if (e.arguments.size() > 1) {
                gamma = ConstantNumber(Compile(*e.arguments[1].value, ctx).get(), ctx, e.arguments[1].pos);
            }
            auto* v = new Value(IValue::VK_TEXTURE, type);
            v->SetString(path);
            v->components.push_back(gamma);
            return Constant(v);
        }
        if (type == "bsdf" || type == "edf" || type == "vdf" || type == "hair_bsdf") {
            return Constant(new Value(IValue::VK_INVALID_DF, type));
        }
        Arguments args = CompileArguments(e, ctx);
        auto list = NewList();
        std::string signature;
        for (std::size_t i = 0; i < args.positional.size(); ++i) {
            list->add_expression(std::to_string(i).c_str(), args.positional[i].get());
            AppendListItem(signature, i != 0, TypeOf(args.positional[i].get()));
        }
        for (const auto& [n, v] : args.named) {
            list->add_expression(n.c_str(), v.get());
            AppendListItem(signature, !signature.empty(), TypeOf(v.get()));
        }
        return MakeCall("mdl::" + type + "(" + signature + ")", type, list);
    }

    // Resource paths: "./x" and "x" are relative to the module's folder; "/x" to the
    // search root the module was found under, taken as its folder's root here.
    static std::string ResolveResource(const ModuleData& module, const std::string& path) {
        if (path.empty() || module.file.empty()) {
            return path;
        }
        const std::filesystem::path dir = std::filesystem::path(module.file).parent_path();
        if (path[0] == '/') {
            // Strip one folder per package level of the module name.
            std::filesystem::path root = dir;
            const auto levels = std::count(module.mdl_name.begin(), module.mdl_name.end(), ':') / 2 - 1;
            for (long i = 0; i < levels; ++i) root = root.parent_path();
            return (root / path.substr(1)).lexically_normal().string();
        }
        return (dir / path).lexically_normal().string();
    }

    int m_depth = 0;
    int m_inline_depth = 0;
};

// Replaces every call met more than once in the DAG by a temporary.
class Temporaries {
public:
    explicit Temporaries(const IExpression* root) { Count(root); }

    Expr Rewrite(const IExpression* e) {
        if (e->get_kind() != IExpression::EK_DIRECT_CALL) {
            return mi::base::make_handle_dup(e);
        }
        const auto existing = m_index.find(e);
        if (existing != m_index.end()) {
            return Expr(new TemporaryExpression(existing->second, e->get_type_name()));
        }
        Handle<const IExpression_direct_call> call(e->get_interface<IExpression_direct_call>());
        Handle<const IExpression_list> args(call->get_arguments());
        auto list = NewList();
        for (mi::Size i = 0; i < args->get_size(); ++i) {
            Handle<const IExpression> arg(args->get_expression(i));
            list->add_expression(args->get_name(i), Rewrite(arg.get()).get());
        }
        Expr rebuilt(new DirectCallExpression(call->get_definition(), e->get_type_name(), list.get()));
        if (m_uses[e] > 1) {
            const mi::Size index = m_temporaries.size();
            m_temporaries.push_back(rebuilt);
            m_index[e] = index;
            return Expr(new TemporaryExpression(index, e->get_type_name()));
        }
        return rebuilt;
    }

    std::vector<Expr> Take() { return std::move(m_temporaries); }

private:
    void Count(const IExpression* e) {
        if (e->get_kind() != IExpression::EK_DIRECT_CALL) {
            return;
        }
        if (++m_uses[e] > 1) {
            return;  // its arguments were counted the first time
        }
        Handle<const IExpression_direct_call> call(e->get_interface<IExpression_direct_call>());
        Handle<const IExpression_list> args(call->get_arguments());
        for (mi::Size i = 0; i < args->get_size(); ++i) {
            Handle<const IExpression> arg(args->get_expression(i));
            Count(arg.get());
        }
    }

    std::unordered_map<const IExpression*, int> m_uses;
    std::unordered_map<const IExpression*, mi::Size> m_index;
    std::vector<Expr> m_temporaries;
};

}  // namespace

Handle<const IExpression> MakeFoldedCall(const std::string& definition, const std::string& type,
                                         const IExpression_list* arguments) {
    Expr call(new DirectCallExpression(definition, type, arguments));
    Expr folded = FoldConstant(call.get());
    return folded ? folded : call;
}

mi::neuraylib::ICompiled_material* FinishCompiledMaterial(const IExpression* body, const std::string& module_file) {
    Temporaries temporaries(body);
    Expr rewritten = temporaries.Rewrite(body);
    return new CompiledMaterial(rewritten.get_interface<const IExpression_direct_call>(), temporaries.Take(), module_file);
}

const IExpression_list* CompileDefaults(const std::shared_ptr<const ModuleData>& module,
                                        const std::vector<ast::Parameter>& parameters, std::string* error) {
    Compiler compiler;
    VarScope scope;
    auto list = NewList();
    try {
        for (const auto& p : parameters) {
            if (!p.default_value) {
                continue;
            }
            Expr value = compiler.Convert(compiler.Compile(*p.default_value, Ctx{module.get(), &scope}),
                                          compiler.TypeName(*module, p.type));
            scope.vars[p.name] = value;
            list->add_expression(p.name.c_str(), value.get());
        }
    } catch (const CompileError& failure) {
        *error = Diagnostic{failure.file, failure.pos, failure.message}.ToString();
        return nullptr;
    }
    return list.detach();
}

namespace {

// A definition whose defaults cannot be compiled logs why and answers with an empty list.
template <typename Parameters>
const IExpression_list* DefaultsOrEmpty(const std::shared_ptr<const ModuleData>& data, const Parameters& parameters) {
    std::string error;
    const IExpression_list* defaults = CompileDefaults(data, parameters, &error);
    if (!defaults) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", error);
        return new ExpressionList();
    }
    return defaults;
}

}  // namespace

const IExpression_list* MaterialDefinition::get_defaults() const { return DefaultsOrEmpty(m_data, Syntax().parameters); }

const IExpression_list* FunctionDefinition::get_defaults() const { return DefaultsOrEmpty(m_data, Syntax().parameters); }

mi::neuraylib::IMaterial_instance* MaterialDefinition::create_material_instance(const IExpression_list* arguments,
                                                                                mi::Sint32* errors) const {
    mi::Sint32 ignored = 0;
    mi::Sint32& result = errors ? *errors : ignored;
    if (ShouldFail("create_material_instance")) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "'" + m_db_name + "': cannot instantiate (injected fault)");
        result = -4;
        return nullptr;
    }
    const ast::Material& syntax = Syntax();
    std::string error;
    Handle<const IExpression_list> defaults(CompileDefaults(m_data, syntax.parameters, &error));
    if (!defaults) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", error);
        result = -4;
        return nullptr;
    }
    auto bound = NewList();
    for (const auto& p : syntax.parameters) {
        Handle<const IExpression> value(arguments ? arguments->get_expression(p.name.c_str()) : nullptr);
        if (value) {
            const std::string expected = m_type_names[&p - syntax.parameters.data()];
            if (ConversionCost(value->get_type_name(), expected) < 0 && expected.find("::") == std::string::npos) {
                result = -2;
                return nullptr;
            }
        } else {
            value.reset(defaults->get_expression(p.name.c_str()));
        }
        if (!value) {
            result = -3;
            return nullptr;
        }
        bound->add_expression(p.name.c_str(), value.get());
    }
    if (arguments) {
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            if (bound->get_index(arguments->get_name(i)) == static_cast<mi::Size>(-1)) {
                result = -1;
                return nullptr;
            }
        }
    }
    result = 0;
    return new MaterialInstance(m_data, m_index, m_db_name, Handle<const IExpression_list>(bound.detach()));
}

mi::neuraylib::ICompiled_material* MaterialInstance::create_compiled_material(
    mi::Uint32, mi::neuraylib::IMdl_execution_context* context) const {
    if (ShouldFail("create_compiled_material")) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "'" + m_definition + "': cannot compile (injected fault)", context, -1);
        return nullptr;
    }
    const ast::Material& material = m_module->syntax->materials[m_index];
    Compiler compiler;
    try {
        VarScope scope;
        for (mi::Size i = 0; i < m_arguments->get_size(); ++i) {
            scope.vars[m_arguments->get_name(i)] = Expr(m_arguments->get_expression(i));
        }
        Expr body;
        if (material.is_variant) {
            ast::Expr call(ast::ExprKind::Call, material.pos);
            call.name.parts = {material.name};
            body = compiler.Compile(call, Ctx{m_module.get(), nullptr});
        } else {
            body = compiler.Compile(*material.body, Ctx{m_module.get(), &scope});
        }
        if (body->get_kind() != IExpression::EK_DIRECT_CALL || std::string(body->get_type_name()) != "material") {
            throw CompileError{m_module->file, material.pos, "the body of '" + material.name + "' is no material"};
        }
        return FinishCompiledMaterial(body.get(), m_module->file);
    } catch (const CompileError& failure) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", Diagnostic{failure.file, failure.pos, failure.message}.ToString(),
            context, -1);
        return nullptr;
    }
}

}  // namespace mdlsdk
