// The compiler's entry points: compiled default arguments of definitions, material instances
// with their arguments bound, and the compiled material of an instance.
#include "compile.h"

#include "compiler.h"
#include "eval.h"
#include "log.h"
#include "parser.h"

namespace mdlsdk {

using compiler::CompileError;
using compiler::Compiler;
using compiler::Ctx;
using compiler::Expr;
using compiler::NewList;
using compiler::VarScope;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;

Handle<const IExpression> MakeFoldedCall(const std::string& definition, const std::string& type,
                                         const IExpression_list* arguments) {
    Expr call(new DirectCallExpression(definition, type, arguments));
    Expr folded = FoldConstant(call.get());
    return folded ? folded : call;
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
            Expr value = compiler.Convert(*module, compiler.Compile(*p.default_value, Ctx{module.get(), &scope}),
                                          compiler.TypeName(*module, p.type));
            scope.vars[p.name] = value;
            list->add_expression(p.name.c_str(), value.get());
        }
    } catch (const CompileError& failure) {
        *error = Diagnostic{failure.file, failure.pos, failure.message}.ToString();
        return nullptr;
    }
    return Extract(list);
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

const IExpression_list* MaterialDefinition::get_defaults() const { return DefaultsOrEmpty(m_data, Parameters()); }

const IExpression_list* FunctionDefinition::get_defaults() const { return DefaultsOrEmpty(m_data, Syntax().parameters); }

mi::Sint32 BindArguments(const std::shared_ptr<const ModuleData>& module, const std::vector<ast::Parameter>& parameters,
                         const std::vector<std::string>& types, const IExpression_list* arguments,
                         Handle<ExpressionList>* bound) {
    std::string error;
    Handle<const IExpression_list> defaults(CompileDefaults(module, parameters, &error));
    if (!defaults) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", error);
        return -4;
    }
    *bound = NewList();
    for (const auto& p : parameters) {
        Handle<const IExpression> value(arguments ? arguments->get_expression(p.name.c_str()) : nullptr);
        if (value) {
            const std::string& expected = types[&p - parameters.data()];
            if (ConversionCost(TypeName(value.get()), expected) < 0 && expected.find("::") == std::string::npos) {
                return -2;
            }
            if (value->get_kind() == IExpression::EK_PARAMETER || value->get_kind() == IExpression::EK_TEMPORARY) {
                return -6;
            }
            // The caller's expression may change after the call; the instance keeps its own.
            value = CloneExpression(value.get());
        } else {
            value = defaults->get_expression(p.name.c_str());
        }
        if (!value) {
            return -3;
        }
        (*bound)->add_expression(p.name.c_str(), value.get());
    }
    if (arguments) {
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            if ((*bound)->get_index(arguments->get_name(i)) == static_cast<mi::Size>(-1)) {
                return -1;
            }
        }
    }
    return 0;
}

mi::neuraylib::IMaterial_instance* MaterialDefinition::create_material_instance(const IExpression_list* arguments,
                                                                                mi::Sint32* errors) const {
    mi::Sint32 ignored = 0;
    mi::Sint32& result = errors ? *errors : ignored;
    if (ShouldFail("create_material_instance")) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "'" + m_db_name + "': cannot instantiate (injected fault)");
        result = -4;
        return nullptr;
    }
    Handle<ExpressionList> bound;
    result = BindArguments(m_data, Parameters(), m_type_names, arguments, &bound);
    if (result != 0) {
        return nullptr;
    }
    return new MaterialInstance(m_data, m_index, m_declarative, m_db_name, m_type_names,
                                Handle<const IExpression_list>(Extract(bound)));
}

mi::neuraylib::ICompiled_material* MaterialInstance::create_compiled_material(
    mi::Uint32, mi::neuraylib::IMdl_execution_context* context) const {
    if (ShouldFail("create_compiled_material")) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "'" + m_definition + "': cannot compile (injected fault)", context, -1);
        return nullptr;
    }
    Compiler compiler;
    try {
        VarScope scope;
        for (mi::Size i = 0; i < m_arguments->get_size(); ++i) {
            scope.vars[m_arguments->get_name(i)] = Expr(m_arguments->get_expression(i));
        }
        if (m_declarative) {
            // The body is a value of its struct type; only the distiller tells it from a material.
            const ast::Function& function = m_module->syntax->functions[m_index];
            if (!function.expression_body) {
                throw CompileError{m_module->file, function.pos, "the body of '" + function.name + "' is no expression"};
            }
            const Expr body = compiler.Compile(*function.expression_body, Ctx{m_module.get(), &scope});
            return WithContextUnits(FinishCompiledMaterial(body.get(), m_module->file), context);
        }
        const ast::Material& material = m_module->syntax->materials[m_index];
        Expr body;
        if (material.is_variant) {
            ast::Expr call(ast::ExprKind::Call, material.pos);
            call.name.parts = {material.name};
            body = compiler.Compile(call, Ctx{m_module.get(), nullptr});
        } else {
            body = compiler.Compile(*material.body, Ctx{m_module.get(), &scope});
        }
        if (body->get_kind() != IExpression::EK_DIRECT_CALL || TypeName(body.get()) != "material") {
            throw CompileError{m_module->file, material.pos, "the body of '" + material.name + "' is no material"};
        }
        return WithContextUnits(FinishCompiledMaterial(body.get(), m_module->file), context);
    } catch (const CompileError& failure) {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", Diagnostic{failure.file, failure.pos, failure.message}.ToString(),
            context, -1);
        return nullptr;
    }
}

}  // namespace mdlsdk
