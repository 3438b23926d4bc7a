// What the database elements of a loaded module hand out beyond their names (annotations,
// variants' prototypes), and the function calls that function definitions create.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "expressions.h"
#include "modules.h"
#include "scene_element.h"

namespace mdlsdk {

// The annotations of a block of `module`, compiled as the SDK hands them out (full names such
// as "::anno::display_name(string)", every argument, defaults included); null for an empty
// block. An annotation that names no known annotation or whose arguments do not fit is left out.
const mi::neuraylib::IAnnotation_block* CompileAnnotations(const std::shared_ptr<const ModuleData>& module,
                                                           const ast::AnnotationBlock& block);
// The annotation blocks of the parameters that have any, by parameter name.
const mi::neuraylib::IAnnotation_list* CompileParameterAnnotations(const std::shared_ptr<const ModuleData>& module,
                                                                   const std::vector<ast::Parameter>& parameters);

// The database name of the material or function a variant is a variant of; "" for others.
std::string MaterialPrototype(const ModuleData& module, std::size_t index, bool declarative);
std::string FunctionPrototype(const ModuleData& module, std::size_t index);

// A call of a function definition with its arguments, as create_function_call makes it.
class FunctionCall final : public SceneElement<mi::neuraylib::IFunction_call, mi::neuraylib::ELEMENT_TYPE_FUNCTION_CALL>,
                           public CopyableElement {
public:
    FunctionCall(std::string definition, std::string mdl_definition, std::string return_type,
                 std::vector<std::string> parameter_names, std::vector<std::string> parameter_types,
                 Handle<const mi::neuraylib::IExpression_list> arguments);

    const char* get_function_definition() const override { return m_definition.c_str(); }
    const char* get_mdl_function_definition() const override { return m_mdl_definition.c_str(); }
    const mi::neuraylib::IType* get_return_type() const override;
    mi::Size get_parameter_count() const override { return m_names.size(); }
    const char* get_parameter_name(mi::Size index) const override;
    mi::Size get_parameter_index(const char* name) const override;
    const mi::neuraylib::IType_list* get_parameter_types() const override;
    const mi::neuraylib::IExpression_list* get_arguments() const override { return Retained(m_arguments.get()); }
    mi::Sint32 set_arguments(const mi::neuraylib::IExpression_list* arguments) override;
    mi::Sint32 set_argument(mi::Size index, const mi::neuraylib::IExpression* argument) override;
    mi::Sint32 set_argument(const char* name, const mi::neuraylib::IExpression* argument) override;
    // Calls made here are a caller's own, never the default of a parameter.
    bool is_default() const override { return false; }
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    // Nothing of a loaded module changes under a call: there is nothing to repair.
    mi::Sint32 repair(mi::Uint32, mi::neuraylib::IMdl_execution_context*) override { return 0; }

    mi::base::IInterface* CopyElement() const override;

private:
    std::string m_definition;
    std::string m_mdl_definition;
    std::string m_return_type;
    std::vector<std::string> m_names;
    std::vector<std::string> m_types;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

// Sets argument `index` of a list of arguments named by their parameters, as set_argument of
// material instances and function calls does (the SDK's codes: 0; -1 null; -2 no such
// parameter; -3 a type that does not convert; -6 an expression other than a constant or a
// call); the list is replaced by a copy with the new argument.
mi::Sint32 SetArgument(Handle<const mi::neuraylib::IExpression_list>& arguments, const std::vector<std::string>& types,
                       mi::Size index, const mi::neuraylib::IExpression* argument);
// set_arguments: each argument of `given` set by name; the first failure ends it.
mi::Sint32 SetArguments(Handle<const mi::neuraylib::IExpression_list>& arguments, const std::vector<std::string>& names,
                        const std::vector<std::string>& types, const mi::neuraylib::IExpression_list* given);

}  // namespace mdlsdk
