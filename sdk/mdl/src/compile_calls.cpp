// Compiling calls: arguments bound to parameters with their defaults, overloads chosen by
// conversion cost, and materials and expression-bodied functions inlined.
#include "compiler.h"

#include <algorithm>
#include <set>

namespace mdlsdk::compiler {

Compiler::Arguments Compiler::CompileArguments(const ast::Expr& call, const Ctx& ctx) {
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

int Compiler::Bind(const ModuleData& module, const std::vector<ast::Parameter>& params, const Arguments& args,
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
        const std::string from = TypeOf((*bound)[i].get()), to = TypeName(module, params[i].type);
        int c = ConversionCost(from, to);
        if (c < 0 && AreMaterialCategoryStructs(module, from, to)) c = 1;
        if (c < 0) return -1;
        cost += c;
    }
    return cost;
}

void Compiler::FillDefaults(const ModuleData& module, const std::vector<ast::Parameter>& params, std::vector<Expr>* bound,
                            VarScope* scope) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!(*bound)[i]) {
            (*bound)[i] = Compile(*params[i].default_value, Ctx{&module, scope});
        }
        (*bound)[i] = Convert(module, (*bound)[i], TypeName(module, params[i].type));
        scope->vars[params[i].name] = (*bound)[i];
    }
}

Expr Compiler::CompileCall(const ast::Expr& e, const Ctx& ctx) {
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
    if (function.expression_body || function.is_variant || function.block_body) {
        return InlineFunction(*f.module, function, std::move(best_bound), ctx, e.pos);
    }
    return CallBuiltin(*f.module, best, best_bound, false);
}

Expr Compiler::InlineFunction(const ModuleData& module, const ast::Function& function, std::vector<Expr> bound,
                              const Ctx& ctx, ast::SourcePos pos) {
    const std::string return_type = TypeName(module, function.return_type);
    // Distributions and materials are not shared: each use keeps its own call, as the
    // distiller and the paths into them expect.
    const bool shared = IsNumericType(return_type) || return_type == "bool" || return_type == "int" ||
                        return_type.find("::") != std::string::npos;
    std::pair<const ast::Function*, std::vector<const IExpression*>> key{&function, {}};
    if (shared) {
        for (const Expr& b : bound) key.second.push_back(b.get());
        const auto it = m_inlined.find(key);
        if (it != m_inlined.end()) {
            return it->second.result;
        }
    }
    if (++m_inline_depth > kMaxInlineDepth) {
        Fail(ctx, pos, "calls nest too deep (recursion?) at '" + function.name + "'");
    }
    std::vector<Expr> arguments = bound;
    VarScope scope;
    FillDefaults(module, function.parameters, &bound, &scope);
    Expr body = function.block_body ? RunStatementBody(module, function, scope)
                                    : Compile(*function.expression_body, Ctx{&module, &scope});
    --m_inline_depth;
    Expr result = Convert(body, return_type);
    if (shared) {
        m_inlined[key] = Inlined{std::move(arguments), result};
    }
    return result;
}

Expr Compiler::CallBuiltin(const ModuleData& module, std::size_t index, std::vector<Expr> bound, bool generic) {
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

ModuleData::VariantBase Compiler::VariantBaseOf(const ModuleData& module, std::size_t index, const Ctx& ctx,
                                                ast::SourcePos pos) {
    // The chain from this variant to the first known base or the first material that is no
    // variant, walked in a loop (a chain of any length costs steps, not stack).
    std::vector<std::pair<const ModuleData*, std::size_t>> chain;
    std::set<std::pair<const ModuleData*, std::size_t>> seen;
    ModuleData::VariantBase base;
    const ModuleData* owner = &module;
    std::size_t at = index;
    bool reached_material = false;  // the chain ends at a material that is no variant
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(owner->variant_mutex);
            const auto known = owner->variant_bases.find(at);
            if (known != owner->variant_bases.end()) {
                base = known->second;
                break;
            }
        }
        const ast::Material& material = owner->syntax->materials[at];
        if (!material.is_variant) {
            base.module = owner;
            base.index = at;
            reached_material = true;
            break;
        }
        Step(ctx, pos);
        if (!seen.insert({owner, at}).second) {
            Fail(ctx, pos, "material variant '" + material.name + "' is its own base through other variants");
        }
        chain.emplace_back(owner, at);
        const ast::Expr& call = *material.body;
        Found next = Lookup(*owner, call.name, Kind::Material);
        if (!next.module) {
            Fail(Ctx{owner, nullptr}, call.pos, "unknown material '" + call.name.ToString() + "'");
        }
        owner = next.module;
        at = next.indices[0];
    }
    // Back from the innermost variant: each one's own arguments override those further in.
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        const auto& [variant_module, variant_index] = *link;
        const ast::Expr& call = *variant_module->syntax->materials[variant_index].body;
        // Positional arguments bind to the material itself only, not to a further variant.
        const bool innermost = reached_material && link == chain.rbegin();
        for (const auto& a : call.arguments) {
            if (a.name.empty()) {
                if (!innermost) Fail(ctx, pos, "a material variant takes named arguments only");
                base.arguments.push_back({a.name, a.value.get(), variant_module});
                continue;
            }
            auto it = std::find_if(base.arguments.begin(), base.arguments.end(),
                                   [&](const ModuleData::VariantArgument& b) { return b.name == a.name; });
            const ModuleData::VariantArgument argument{a.name, a.value.get(), variant_module};
            if (it != base.arguments.end()) *it = argument; else base.arguments.push_back(argument);
        }
        std::lock_guard<std::mutex> lock(variant_module->variant_mutex);
        variant_module->variant_bases[variant_index] = base;
    }
    return base;
}

Expr Compiler::InlineMaterial(const ModuleData& module, std::size_t index, const Arguments& args, const Ctx& ctx,
                              ast::SourcePos pos) {
    const ModuleData* owner = &module;
    std::size_t at = index;
    Arguments merged = args;
    if (module.syntax->materials[index].is_variant) {
        // The variant's chain gives its base arguments; the caller's override them by name.
        if (!args.positional.empty()) {
            Fail(ctx, pos, "a material variant takes named arguments only");
        }
        const ModuleData::VariantBase base = VariantBaseOf(module, index, ctx, pos);
        owner = base.module;
        at = base.index;
        merged = Arguments{};
        for (const auto& a : base.arguments) {
            Expr value = Compile(*a.value, Ctx{a.module, nullptr});
            if (a.name.empty()) merged.positional.push_back(value); else merged.named.emplace_back(a.name, value);
        }
        for (const auto& argument : args.named) {
            auto it = std::find_if(merged.named.begin(), merged.named.end(),
                                   [&](const auto& p) { return p.first == argument.first; });
            if (it != merged.named.end()) it->second = argument.second; else merged.named.push_back(argument);
        }
    }
    const ast::Material& material = owner->syntax->materials[at];
    if (++m_inline_depth > kMaxInlineDepth) {
        Fail(ctx, pos, "materials nest too deep (recursion?) at '" + material.name + "'");
    }
    std::vector<Expr> bound;
    if (Bind(*owner, material.parameters, merged, &bound) < 0) {
        Fail(ctx, pos, "the arguments do not fit the parameters of material '" + material.name + "'");
    }
    VarScope scope;
    FillDefaults(*owner, material.parameters, &bound, &scope);
    Expr result = Compile(*material.body, Ctx{owner, &scope});
    --m_inline_depth;
    return result;
}

}  // namespace mdlsdk::compiler
