// Compiling constructors: user structs, the material structs with their field defaults, the
// built-in types and resources, whose file paths are resolved against the module.
#include "compiler.h"

#include <algorithm>
#include <filesystem>

namespace mdlsdk::compiler {

namespace {

// `T(t)` with one value of type T is T's copy constructor, not a call binding t to the first
// field.
bool IsCopy(const Compiler::Arguments& args, const std::string& type) {
    // The type must match exactly. A single value of any other type, even a convertible one, is
    // bound to the first field as usual, and a named argument rules the copy out as well, so `T(x:
    // t)` constructs.
    return args.positional.size() == 1 && args.named.empty() && TypeOf(args.positional[0].get()) == type;
}

}  // namespace

// Works by presenting the fields as a parameter list to Bind and FillDefaults. The resulting call
// holds each field's value under the field's name, which is what lets Member read a field back and
// Replaced exchange one.
Expr Compiler::ConstructStruct(const ModuleData& module, const ast::Struct& s, const Arguments& args, const Ctx& ctx,
                               ast::SourcePos pos) {
    const std::string type = module.mdl_name + "::" + s.name;
    if (IsCopy(args, type)) return args.positional[0];
    std::vector<ast::Parameter> fields;
    for (const auto& f : s.fields) {
        ast::Parameter p;
        p.type.name = f.type.name;
        p.type.is_array = f.type.is_array;
        p.type.deferred_size = f.type.deferred_size;
        // The declaration keeps owning its expressions, so the temporary parameter gets deep
        // copies of the size here and of the default below.
        if (f.type.array_size) p.type.array_size = CloneExpr(*f.type.array_size);
        p.name = f.name;
        if (f.default_value) {
            p.default_value = CloneExpr(*f.default_value);
        } else {
            // Fields without default take their type's default.
            p.default_value = std::make_unique<ast::Expr>(ast::ExprKind::Call, f.pos);
            // An empty call such as `float()` stands for the default and is compiled later like a
            // written one.
            p.default_value->name = f.type.name;
        }
        fields.push_back(std::move(p));
    }
    std::vector<Expr> bound;
    if (Bind(module, fields, args, &bound) < 0) {
        Fail(ctx, pos, "the arguments do not fit the fields of struct '" + s.name + "'");
    }
    VarScope scope;
    // The loop below reads each entry of bound, so fields without an argument must have their
    // defaults by then.
    FillDefaults(module, fields, &bound, &scope);
    // The name carries the field types as its signature: a struct S of module ::m with a float and
    // an int field gives mdl::m::S(float,int).
    std::string db_name = "mdl" + type + "(";
    auto list = NewList();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        AppendListItem(db_name, i != 0, TypeName(module, fields[i].type));
        list->add_expression(fields[i].name.c_str(), bound[i].get());
    }
    return MakeCall(db_name + ")", type, list);
}

// Field names and types come from StructFields, not from a module's syntax tree. Its result is
// dereferenced at once, so name must be a struct it knows.
Expr Compiler::CompileMaterialStruct(const ast::Expr& e, const std::string& name, const Ctx& ctx) {
    Arguments args = CompileArguments(e, ctx);
    if (IsCopy(args, name)) return args.positional[0];
    const auto& fields = *StructFields(name);
    std::vector<Expr> bound(fields.size());
    // Must precede the copy loop, which writes bound at the index of each positional argument.
    if (args.positional.size() > fields.size()) {
        Fail(ctx, e.pos, "too many arguments for '" + name + "'");
    }
    for (std::size_t i = 0; i < args.positional.size(); ++i) bound[i] = args.positional[i];
    for (const auto& [n, v] : args.named) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i].first != n) ++i;
        // The search leaves i at the field count when no name matched, and that is no valid index
        // for the store after it.
        if (i == fields.size()) Fail(ctx, e.pos, "'" + name + "' has no field '" + n + "'");
        bound[i] = v;
    }
    auto list = NewList();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A null entry means the caller gave no argument. Given values are converted to the
        // field's type, while DefaultOf is handed that type and builds the value from it.
        Expr value = bound[i] ? Convert(bound[i], fields[i].second) : DefaultOf(fields[i].first, fields[i].second, ctx, e.pos);
        list->add_expression(fields[i].first.c_str(), value.get());
    }
    return Expr(new DirectCallExpression(StructConstructorName(name), name, list.get()));
}

// The default depends on the field as well as on its type, because a few fields of the same type
// start from different values. Struct fields recurse through CompileMaterialStruct with an empty
// call until only plain values are left.
Expr Compiler::DefaultOf(const std::string& field, const std::string& type, const Ctx& ctx, ast::SourcePos pos) {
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
        // An index of refraction starts at 1 in each component, that of vacuum; any other color
        // starts black.
        return Constant(MakeVectorValue(IValue::VK_COLOR, "color", field == "ior" ? std::vector<double>{1, 1, 1}
                                                                                    : std::vector<double>{0, 0, 0}));
    }
    // Full opacity keeps a surface visible when the material says nothing about cutouts.
    if (type == "float") return FloatConstant(field == "cutout_opacity" ? 1.0 : 0.0);
    if (type == "intensity_mode") {
        auto* v = MakeScalarValue(IValue::VK_ENUM, "intensity_mode", 0);
        // Number 0 and this name must stay the pair that CompileName produces for the same
        // identifier.
        v->SetString("intensity_radiant_exitance");
        return Constant(v);
    }
    if (type == "float3" && field == "normal") {
        // The normal differs from sample to sample, so this default is a call and not a constant.
        return MakeCall("mdl::state::normal()", "float3", NewList());
    }
    // Whatever type is not handled above ends here as a zero float3, so a new field type needs its
    // own branch before this line.
    return Constant(MakeVectorValue(IValue::VK_VECTOR, "float3", {0, 0, 0}));
}

Expr Compiler::CompileBuiltinConstructor(const ast::Expr& e, const std::string& type, const Ctx& ctx) {
    if (type == "texture_2d" || type == "texture_3d" || type == "texture_cube" || type == "texture_ptex" ||
        type == "light_profile" || type == "bsdf_measurement") {
        // Stays empty for a constructor without arguments, which still gives a resource value,
        // with gamma 0.
        std::string path;
        if (!e.arguments.empty()) {
            Expr file = Compile(*e.arguments[0].value, ctx);
            // The path is resolved now, at compile time, so the argument has to fold to a
            // constant; a parameter known only later is refused.
            Handle<const mi::neuraylib::IExpression_constant> k(file->get_interface<mi::neuraylib::IExpression_constant>());
            if (!k) {
                Fail(ctx, e.pos, "a resource needs a constant file name");
            }
            Handle<const IValue> name(k->get_value());
            path = ResolveResource(*ctx.module, Text(name));
        }
        double gamma = 0;  // tex::gamma_default
        if (e.arguments.size() > 1) {
            gamma = ConstantNumber(Compile(*e.arguments[1].value, ctx).get(), ctx, e.arguments[1].pos);
        }
        auto* v = new Value(IValue::VK_TEXTURE, type);
        v->SetString(path);
        // Gamma is the value's first component, the path its string.
        v->components.push_back(gamma);
        return Constant(v);
    }
    if (type == "bsdf" || type == "edf" || type == "vdf" || type == "hair_bsdf") {
        return Constant(new Value(IValue::VK_INVALID_DF, type));
    }
    Arguments args = CompileArguments(e, ctx);
    auto list = NewList();
    // Arguments are not converted here. Their own types form the signature that selects the
    // constructor, so `float(3)` gives mdl::float(int), the same call that Convert builds.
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

// A path starting with a slash is taken from the root of the module's search folder, any other
// from the module's own folder. Without a path or a module file there is nothing to resolve, and
// the path is returned unchanged.
std::string Compiler::ResolveResource(const ModuleData& module, const std::string& path) {
    if (path.empty() || module.file.empty()) {
        return path;
    }
    const std::filesystem::path dir = std::filesystem::path(module.file).parent_path();
    if (path[0] == '/') {
        // Strip one folder per package level of the module name.
        std::filesystem::path root = dir;
        // Each `::` counts as two colons and the last part names the module itself. For ::pkg::mat
        // that is 4 / 2 - 1 = 1 level, so /r/pkg/mat.mdl leads to the root /r.
        const auto levels = std::count(module.mdl_name.begin(), module.mdl_name.end(), ':') / 2 - 1;
        for (long i = 0; i < levels; ++i) root = root.parent_path();
        // The leading slash has to go, since joining an absolute path would discard root.
        return (root / path.substr(1)).lexically_normal().string();
    }
    return (dir / path).lexically_normal().string();
}

}  // namespace mdlsdk::compiler
