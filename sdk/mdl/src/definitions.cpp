// The database elements of a loaded module beyond listing its materials: their types,
// constants, resources, annotations and annotation definitions, parameter types, bodies and
// overloads, read from the module's syntax tree with the compiler.
#include <algorithm>
#include <functional>
#include <regex>

#include "compile.h"
#include "compiled.h"
#include "compiler.h"
#include "definitions.h"
#include "log.h"
#include "modules.h"
#include "type_objects.h"
#include "types.h"
#include "values.h"

namespace mdlsdk {

using compiler::CompileError;
using compiler::Compiler;
using compiler::Ctx;
using compiler::Expr;
using compiler::VarScope;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;

namespace {

constexpr mi::Size kNoIndex = static_cast<mi::Size>(-1);

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) AppendListItem(out, i != 0, items[i]);
    return out;
}

// The annotations of ::anno by the order of their semantics.
mi::neuraylib::IAnnotation_definition::Semantics AnnotationSemantic(const std::string& module, const std::string& name) {
    using D = mi::neuraylib::IAnnotation_definition;
    static const char* const kNames[] = {
        "intrinsic", "throws",   "since",       "removed",         "const_expr", "derivable",    "native",
        "unused",    "noinline", "soft_range",  "hard_range",      "hidden",     "deprecated",   "version_number",
        "version",   "dependency", "ui_order",  "usage",           "enable_if",  "thumbnail",    "display_name",
        "in_group",  "description", "author",   "contributor",     "copyright_notice", "created", "modified",
        "key_words", "origin"};
    if (module != "::anno") return D::AS_UNKNOWN;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (name == kNames[i]) return static_cast<D::Semantics>(D::AS_ANNOTATION_FIRST + i);
    }
    return D::AS_UNKNOWN;
}

std::vector<std::string> ParameterTypes(const ModuleData& module, const std::vector<ast::Parameter>& parameters) {
    Compiler compiler;
    std::vector<std::string> types;
    for (const auto& p : parameters) types.push_back(compiler.TypeName(module, p.type));
    return types;
}

std::vector<mi::Uint32> ParameterModifiers(const std::vector<ast::Parameter>& parameters) {
    std::vector<mi::Uint32> modifiers;
    for (const auto& p : parameters) {
        modifiers.push_back(ModifiersOf(p.type.frequency == ast::Frequency::Uniform, p.type.frequency == ast::Frequency::Varying));
    }
    return modifiers;
}

std::vector<std::string> ParameterNames(const std::vector<ast::Parameter>& parameters) {
    std::vector<std::string> names;
    for (const auto& p : parameters) names.push_back(p.name);
    return names;
}

mi::Size ParameterIndex(const std::vector<ast::Parameter>& parameters, const char* name) {
    for (std::size_t i = 0; name && i < parameters.size(); ++i) {
        if (parameters[i].name == name) return i;
    }
    return kNoIndex;
}

// ---- annotations

struct FoundAnnotation {
    const ModuleData* module = nullptr;
    std::vector<const ast::AnnotationDecl*> overloads;
};

FoundAnnotation FindAnnotation(const ModuleData& here, const ast::QualifiedName& name) {
    FoundAnnotation found;
    if (name.parts.empty()) return found;
    const std::string& simple = name.parts.back();
    auto collect = [&](const ModuleData* m, bool exported_only) {
        for (const auto& decl : m->syntax->annotation_decls) {
            if (decl.name == simple && (decl.exported || !exported_only)) found.overloads.push_back(&decl);
        }
        if (!found.overloads.empty()) found.module = m;
    };
    if (name.absolute || name.parts.size() > 1) {
        std::string module_name;
        for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) module_name += "::" + name.parts[i];
        for (const ModuleData* m : Compiler::Candidates(here)) {
            if (m && m->mdl_name == module_name) {
                collect(m, m != &here);
                break;
            }
        }
        return found;
    }
    collect(&here, false);
    for (const ast::Import& import : here.syntax->imports) {
        if (found.module) break;
        const bool named = std::find(import.names.begin(), import.names.end(), simple) != import.names.end();
        if (!named && !import.wildcard) continue;
        if (const ModuleData* m = Compiler::ImportedModule(here, import)) collect(m, true);
    }
    return found;
}

// One annotation of `module`, compiled: its full name and every argument (the defaults of
// the parameters not given); null when it names no annotation or its arguments do not fit.
const mi::neuraylib::IAnnotation* CompileAnnotation(const ModuleData& module, const ast::Annotation& annotation) {
    const FoundAnnotation found = FindAnnotation(module, annotation.name);
    if (!found.module) return nullptr;
    Compiler compiler;
    std::vector<Expr> positional;
    std::vector<std::pair<std::string, Expr>> named;
    try {
        for (const ast::Argument& argument : annotation.arguments) {
            Expr value = compiler.Compile(*argument.value, Ctx{&module, nullptr});
            if (argument.name.empty()) {
                positional.push_back(value);
            } else {
                named.emplace_back(argument.name, value);
            }
        }
        for (const ast::AnnotationDecl* decl : found.overloads) {
            const std::vector<std::string> types = ParameterTypes(*found.module, decl->parameters);
            if (positional.size() > decl->parameters.size()) continue;
            Handle<ExpressionList> arguments(new ExpressionList());
            bool fits = true;
            VarScope scope;
            for (std::size_t i = 0; i < decl->parameters.size() && fits; ++i) {
                const ast::Parameter& p = decl->parameters[i];
                Expr value = i < positional.size() ? positional[i] : Expr();
                for (const auto& [n, v] : named) {
                    if (n == p.name) value = v;
                }
                if (value && ConversionCost(TypeName(value.get()), types[i]) < 0) fits = false;
                if (!value && p.default_value) {
                    value = compiler.Compile(*p.default_value, Ctx{found.module, &scope});
                }
                if (!value) {
                    fits = false;
                    break;
                }
                value = compiler.Convert(value, types[i]);
                scope.vars[p.name] = value;
                arguments->add_expression(p.name.c_str(), value.get());
            }
            for (const auto& [n, v] : named) {
                if (ParameterIndex(decl->parameters, n.c_str()) == kNoIndex) fits = false;
            }
            if (!fits) continue;
            return new Annotation(found.module->mdl_name + "::" + decl->name + "(" + Join(types) + ")", arguments.get());
        }
    } catch (const CompileError&) {
        // An annotation whose arguments do not compile is not handed out.
    }
    return nullptr;
}

class AnnotationDefinition final : public Object<mi::neuraylib::IAnnotation_definition> {
public:
    AnnotationDefinition(std::shared_ptr<const ModuleData> module, const ast::AnnotationDecl* decl)
        : m_module(std::move(module)), m_decl(decl), m_types(ParameterTypes(*m_module, decl->parameters)),
          m_name(m_module->mdl_name + "::" + decl->name + "(" + Join(m_types) + ")") {}
    const char* get_name() const override { return m_name.c_str(); }
    Semantics get_semantic() const override { return AnnotationSemantic(m_module->mdl_name, m_decl->name); }
    mi::Size get_parameter_count() const override { return m_decl->parameters.size(); }
    const char* get_parameter_name(mi::Size index) const override {
        return index < m_decl->parameters.size() ? m_decl->parameters[index].name.c_str() : nullptr;
    }
    mi::Size get_parameter_index(const char* name) const override { return ParameterIndex(m_decl->parameters, name); }
    const mi::neuraylib::IType_list* get_parameter_types() const override {
        return MakeTypeList(ParameterNames(m_decl->parameters), m_types, ParameterModifiers(m_decl->parameters));
    }
    const IExpression_list* get_defaults() const override {
        std::string error;
        const IExpression_list* defaults = CompileDefaults(m_module, m_decl->parameters, &error);
        return defaults ? defaults : new ExpressionList();
    }
    bool is_exported() const override { return m_decl->exported; }
    // Annotations of annotation declarations are not kept: none.
    const mi::neuraylib::IAnnotation_block* get_annotations() const override { return nullptr; }
    const mi::neuraylib::IAnnotation* create_annotation(const IExpression_list* arguments) const override {
        if (!arguments) return nullptr;
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            const mi::Size index = get_parameter_index(arguments->get_name(i));
            Handle<const IExpression> argument(arguments->get_expression(i));
            if (index == kNoIndex || !argument || argument->get_kind() != IExpression::EK_CONSTANT ||
                ConversionCost(TypeName(argument.get()), m_types[index]) != 0) {
                return nullptr;
            }
        }
        Handle<IExpression_list> copy(CloneExpressionList(arguments));
        return new Annotation(m_name, copy.get());
    }

private:
    std::shared_ptr<const ModuleData> m_module;
    const ast::AnnotationDecl* m_decl;
    std::vector<std::string> m_types;
    std::string m_name;
};

// ---- resources

void WalkExpr(const ast::Expr& e, const std::function<void(const ast::Expr&)>& visit);

void WalkArguments(const std::vector<ast::Argument>& arguments, const std::function<void(const ast::Expr&)>& visit) {
    for (const auto& a : arguments) {
        if (a.value) WalkExpr(*a.value, visit);
    }
}

void WalkDecl(const ast::VarDecl& decl, const std::function<void(const ast::Expr&)>& visit) {
    if (decl.init) WalkExpr(*decl.init, visit);
    WalkArguments(decl.ctor_arguments, visit);
}

void WalkExpr(const ast::Expr& e, const std::function<void(const ast::Expr&)>& visit) {
    visit(e);
    for (const auto& operand : e.operands) {
        if (operand) WalkExpr(*operand, visit);
    }
    WalkArguments(e.arguments, visit);
    for (const auto& decl : e.decls) WalkDecl(decl, visit);
}

void WalkStmt(const ast::Stmt& s, const std::function<void(const ast::Expr&)>& visit) {
    for (const auto& child : s.body) {
        if (child) WalkStmt(*child, visit);
    }
    for (const auto& decl : s.decls) WalkDecl(decl, visit);
    if (s.expr) WalkExpr(*s.expr, visit);
    for (const auto& update : s.updates) {
        if (update) WalkExpr(*update, visit);
    }
    for (const ast::Stmt* child : {s.init.get(), s.then_branch.get(), s.else_branch.get()}) {
        if (child) WalkStmt(*child, visit);
    }
}

void WalkParameters(const std::vector<ast::Parameter>& parameters, const std::function<void(const ast::Expr&)>& visit) {
    for (const auto& p : parameters) {
        if (p.default_value) WalkExpr(*p.default_value, visit);
    }
}

// ---- bodies

// The body of a material or function compiled with its parameters as parameter references,
// as a compiled material holds it with its temporaries; null when the body cannot be compiled
// without arguments (a parameter where a constant is needed) or is no call.
Handle<const CompiledMaterial> CompileBody(const std::shared_ptr<const ModuleData>& module,
                                           const std::vector<ast::Parameter>& parameters, const ast::Expr* body,
                                           const std::vector<std::string>& types) {
    if (!body) return {};
    Compiler compiler;
    try {
        VarScope scope;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            scope.vars[parameters[i].name] = Expr(new ParameterExpression(i, types[i]));
        }
        const Expr compiled = compiler.Compile(*body, Ctx{module.get(), &scope});
        if (!compiled || compiled->get_kind() != IExpression::EK_DIRECT_CALL) return {};
        Handle<mi::neuraylib::ICompiled_material> material(FinishCompiledMaterial(compiled.get(), module->file));
        const auto* ours = dynamic_cast<const CompiledMaterial*>(material.get());
        return ours ? mi::base::make_handle_dup(ours) : Handle<const CompiledMaterial>();
    } catch (const CompileError&) {
        return {};
    }
}

const mi::neuraylib::IExpression_direct_call* BodyOf(const Handle<const CompiledMaterial>& compiled) {
    return compiled ? compiled->get_body() : nullptr;
}

// The database name of the material or function a variant `base(...)` names.
std::string VariantPrototype(const ModuleData& module, const ast::Expr* body, bool material) {
    if (!body || body->kind != ast::ExprKind::Call) return {};
    const Compiler::Found found =
        Compiler::Lookup(module, body->name, material ? Compiler::Kind::Material : Compiler::Kind::Function);
    if (!found.module) return {};
    const std::size_t index = found.indices[0];
    const auto& named = material ? found.module->materials : found.module->functions;
    for (const auto& [db_name, i] : named) {
        if (i == index) return db_name;
    }
    const std::string& name =
        material ? found.module->syntax->materials[index].name : found.module->syntax->functions[index].name;
    return "mdl" + found.module->mdl_name + "::" + name;
}

}  // namespace

const mi::neuraylib::IAnnotation_block* CompileAnnotations(const std::shared_ptr<const ModuleData>& module,
                                                           const ast::AnnotationBlock& block) {
    if (block.empty()) return nullptr;
    auto* compiled = new AnnotationBlock();
    for (const ast::Annotation& annotation : block) {
        Handle<const mi::neuraylib::IAnnotation> a(CompileAnnotation(*module, annotation));
        if (a) compiled->add_annotation(const_cast<mi::neuraylib::IAnnotation*>(a.get()));
    }
    return compiled;
}

const mi::neuraylib::IAnnotation_list* CompileParameterAnnotations(const std::shared_ptr<const ModuleData>& module,
                                                                   const std::vector<ast::Parameter>& parameters) {
    auto* list = new AnnotationList();
    for (const ast::Parameter& p : parameters) {
        Handle<const mi::neuraylib::IAnnotation_block> block(CompileAnnotations(module, p.annotations));
        if (block) list->add_annotation_block(p.name.c_str(), block.get());
    }
    return list;
}

std::string MaterialPrototype(const ModuleData& module, std::size_t index, bool declarative) {
    if (declarative) return {};
    const ast::Material& material = module.syntax->materials[index];
    return material.is_variant ? VariantPrototype(module, material.body.get(), true) : std::string();
}

std::string FunctionPrototype(const ModuleData& module, std::size_t index) {
    const ast::Function& function = module.syntax->functions[index];
    return function.is_variant ? VariantPrototype(module, function.expression_body.get(), false) : std::string();
}

// ---- the module

const mi::neuraylib::IType_list* ModuleElement::get_types() const {
    auto* list = new TypeList();
    auto add = [&](const std::string& name, const mi::neuraylib::IType* type) {
        Handle<const mi::neuraylib::IType> held(type);
        list->add_type(name.c_str(), held.get());
    };
    const ast::Module& syntax = *m_data->syntax;
    for (const auto& s : syntax.structs) {
        if (s.exported) add(m_data->mdl_name + "::" + s.name, MakeType(m_data->mdl_name + "::" + s.name));
    }
    for (const auto& e : syntax.enums) {
        if (e.exported) add(m_data->mdl_name + "::" + e.name, MakeType(m_data->mdl_name + "::" + e.name));
    }
    Compiler compiler;
    for (const auto& t : syntax.typedefs) {
        if (!t.exported) continue;
        const std::string symbol = m_data->mdl_name + "::" + t.name;
        Handle<const mi::neuraylib::IType> aliased(MakeType(compiler.TypeName(*m_data, t.type)));
        Handle<mi::neuraylib::IType_factory> factory(CreateTypeFactory(nullptr));
        add(symbol, factory->create_alias(aliased.get(), 0, symbol.c_str()));
    }
    return list;
}

const mi::neuraylib::IValue_list* ModuleElement::get_constants() const {
    auto* list = new ValueList();
    Compiler compiler;
    for (const ast::Constant& c : m_data->syntax->constants) {
        if (!c.exported) continue;
        try {
            const Expr value = compiler.CompileDeclarator(c.decl, Ctx{m_data.get(), nullptr});
            Handle<const mi::neuraylib::IExpression_constant> constant(
                value ? value->get_interface<mi::neuraylib::IExpression_constant>() : nullptr);
            if (!constant) continue;
            Handle<const mi::neuraylib::IValue> v(constant->get_value());
            list->add_value((m_data->mdl_name + "::" + c.decl.name).c_str(), v.get());
        } catch (const CompileError&) {
            // Not a constant the stand-in can fold: not listed.
        }
    }
    return list;
}

const std::vector<ModuleElement::Resource>& ModuleElement::Resources() const {
    std::call_once(m_resources_once, [this] {
        static const std::set<std::string> kResourceTypes = {"texture_2d", "texture_3d",    "texture_cube",
                                                             "texture_ptex", "light_profile", "bsdf_measurement"};
        const auto visit = [this](const ast::Expr& e) {
            if (e.kind != ast::ExprKind::Call || e.name.parts.empty() || !kResourceTypes.count(e.name.parts.back()) ||
                e.arguments.empty() || !e.arguments[0].value || e.arguments[0].value->kind != ast::ExprKind::StringLiteral) {
                return;
            }
            const Resource resource{e.name.parts.back(), Compiler::ResolveResource(*m_data, e.arguments[0].value->text)};
            const bool known = std::any_of(m_resources.begin(), m_resources.end(), [&](const Resource& r) {
                return r.type == resource.type && r.path == resource.path;
            });
            if (!known) m_resources.push_back(resource);
        };
        const ast::Module& syntax = *m_data->syntax;
        for (const auto& m : syntax.materials) {
            WalkParameters(m.parameters, visit);
            if (m.body) WalkExpr(*m.body, visit);
        }
        for (const auto& f : syntax.functions) {
            WalkParameters(f.parameters, visit);
            if (f.expression_body) WalkExpr(*f.expression_body, visit);
            if (f.block_body) WalkStmt(*f.block_body, visit);
        }
        for (const auto& c : syntax.constants) WalkDecl(c.decl, visit);
    });
    return m_resources;
}

const mi::neuraylib::IType_resource* ModuleElement::get_resource_type(mi::Size index) const {
    return index < Resources().size() ? MakeTypeAs<mi::neuraylib::IType_resource>(Resources()[index].type) : nullptr;
}

const char* ModuleElement::get_resource_mdl_file_path(mi::Size index) const {
    return index < Resources().size() ? Resources()[index].path.c_str() : nullptr;
}

// Resources are files here, not database elements: they have no element name.
const char* ModuleElement::get_resource_name(mi::Size) const { return nullptr; }

mi::Size ModuleElement::get_annotation_definition_count() const { return m_data->syntax->annotation_decls.size(); }

const mi::neuraylib::IAnnotation_definition* ModuleElement::get_annotation_definition(mi::Size index) const {
    const auto& decls = m_data->syntax->annotation_decls;
    return index < decls.size() ? new AnnotationDefinition(m_data, &decls[index]) : nullptr;
}

const mi::neuraylib::IAnnotation_definition* ModuleElement::get_annotation_definition(const char* name) const {
    for (mi::Size i = 0; name && i < get_annotation_definition_count(); ++i) {
        Handle<const mi::neuraylib::IAnnotation_definition> definition(get_annotation_definition(i));
        if (std::string(definition->get_name()) == name) return Extract(definition);
    }
    return nullptr;
}

const mi::neuraylib::IAnnotation_block* ModuleElement::get_annotations() const {
    return CompileAnnotations(m_data, m_data->syntax->annotations);
}

const mi::IArray* ModuleElement::get_function_overloads(const char* name, const IExpression_list* arguments) const {
    std::vector<std::string> found;
    for (const auto& [db_name, index] : m_data->functions) {
        if (!name || db_name.compare(0, db_name.find('('), name) != 0) continue;
        const ast::Function& f = m_data->syntax->functions[index];
        const std::vector<std::string> types = ParameterTypes(*m_data, f.parameters);
        bool fits = true;
        for (mi::Size i = 0; arguments && i < arguments->get_size() && fits; ++i) {
            const mi::Size p = ParameterIndex(f.parameters, arguments->get_name(i));
            Handle<const IExpression> argument(arguments->get_expression(i));
            fits = p != kNoIndex && ConversionCost(TypeName(argument.get()), types[p]) >= 0;
        }
        if (fits) found.push_back(db_name);
    }
    return MakeStringArray(found);
}

const mi::IArray* ModuleElement::get_function_overloads(const char* name, const char* param_sig) const {
    std::string signature = param_sig ? param_sig : "";
    if (!signature.empty() && signature.front() != '(') signature = "(" + signature + ")";
    std::vector<std::string> found;
    for (const auto& [db_name, index] : m_data->functions) {
        const std::size_t open = db_name.find('(');
        if (!name || db_name.compare(0, open, name) != 0) continue;
        if (signature.empty() || db_name.compare(open, std::string::npos, signature) == 0) found.push_back(db_name);
    }
    return MakeStringArray(found);
}

mi::Sint32 ModuleElement::reload(bool, mi::neuraylib::IMdl_execution_context* context) {
    Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "module '" + m_data->mdl_name + "' cannot be reloaded", context, -1);
    return -1;
}

mi::Sint32 ModuleElement::reload_from_string(const char*, bool, mi::neuraylib::IMdl_execution_context* context) {
    return reload(false, context);
}

// ---- material definitions

mi::Size MaterialDefinition::get_parameter_index(const char* name) const { return ParameterIndex(Parameters(), name); }

const mi::neuraylib::IType_list* MaterialDefinition::get_parameter_types() const {
    return MakeTypeList(ParameterNames(Parameters()), m_type_names, ParameterModifiers(Parameters()));
}

// enable_if conditions are not evaluated here: no parameter has one.
const IExpression_list* MaterialDefinition::get_enable_if_conditions() const { return new ExpressionList(); }

const mi::neuraylib::IAnnotation_block* MaterialDefinition::get_annotations() const {
    return CompileAnnotations(m_data, m_declarative ? m_data->syntax->functions[m_index].annotations
                                                    : m_data->syntax->materials[m_index].annotations);
}

const mi::neuraylib::IAnnotation_list* MaterialDefinition::get_parameter_annotations() const {
    return CompileParameterAnnotations(m_data, Parameters());
}

namespace {

Handle<const CompiledMaterial> MaterialBody(const MaterialDefinition& definition) {
    const ModuleData& data = *definition.Data();
    const ast::Expr* body = definition.IsDeclarative() ? data.syntax->functions[definition.Index()].expression_body.get()
                                                       : data.syntax->materials[definition.Index()].body.get();
    std::vector<std::string> types;
    for (mi::Size i = 0; i < definition.get_parameter_count(); ++i) types.push_back(definition.ParameterTypeName(i));
    return CompileBody(definition.Data(), definition.Parameters(), body, types);
}

}  // namespace

const mi::neuraylib::IExpression_direct_call* MaterialDefinition::get_body() const { return BodyOf(MaterialBody(*this)); }

mi::Size MaterialDefinition::get_temporary_count() const {
    const Handle<const CompiledMaterial> body = MaterialBody(*this);
    return body ? body->get_temporary_count() : 0;
}

const IExpression* MaterialDefinition::get_temporary(mi::Size index) const {
    const Handle<const CompiledMaterial> body = MaterialBody(*this);
    return body ? Retained(body->Temporary(index)) : nullptr;
}

// ---- function definitions

const mi::neuraylib::IType* FunctionDefinition::get_return_type() const { return MakeType(m_return_type); }

mi::Size FunctionDefinition::get_parameter_index(const char* name) const {
    return ParameterIndex(Syntax().parameters, name);
}

const mi::neuraylib::IType_list* FunctionDefinition::get_parameter_types() const {
    return MakeTypeList(ParameterNames(Syntax().parameters), m_type_names, ParameterModifiers(Syntax().parameters));
}

const IExpression_list* FunctionDefinition::get_enable_if_conditions() const { return new ExpressionList(); }

const mi::neuraylib::IAnnotation_block* FunctionDefinition::get_annotations() const {
    return CompileAnnotations(m_data, Syntax().annotations);
}

const mi::neuraylib::IAnnotation_block* FunctionDefinition::get_return_annotations() const {
    return CompileAnnotations(m_data, Syntax().return_annotations);
}

const mi::neuraylib::IAnnotation_list* FunctionDefinition::get_parameter_annotations() const {
    return CompileParameterAnnotations(m_data, Syntax().parameters);
}

const mi::neuraylib::IExpression_direct_call* FunctionDefinition::get_body() const {
    // Functions with a statement body, and the standard functions, have no expression body.
    return BodyOf(CompileBody(m_data, Syntax().parameters, Syntax().expression_body.get(), m_type_names));
}

mi::Size FunctionDefinition::get_temporary_count() const {
    const Handle<const CompiledMaterial> body =
        CompileBody(m_data, Syntax().parameters, Syntax().expression_body.get(), m_type_names);
    return body ? body->get_temporary_count() : 0;
}

const IExpression* FunctionDefinition::get_temporary(mi::Size index) const {
    const Handle<const CompiledMaterial> body =
        CompileBody(m_data, Syntax().parameters, Syntax().expression_body.get(), m_type_names);
    return body ? Retained(body->Temporary(index)) : nullptr;
}

mi::neuraylib::IFunction_call* FunctionDefinition::create_function_call(const IExpression_list* arguments,
                                                                        mi::Sint32* errors) const {
    mi::Sint32 ignored = 0;
    mi::Sint32& result = errors ? *errors : ignored;
    if (!is_exported()) {
        result = -4;
        return nullptr;
    }
    Handle<ExpressionList> bound;
    result = BindArguments(m_data, Syntax().parameters, m_type_names, arguments, &bound);
    if (result != 0) {
        return nullptr;
    }
    return new FunctionCall(m_db_name, m_mdl_name, m_return_type, ParameterNames(Syntax().parameters), m_type_names,
                            Handle<const IExpression_list>(Extract(bound)));
}

}  // namespace mdlsdk
