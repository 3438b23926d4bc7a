// Material instances and their compilation: the syntax tree of a material, with its
// arguments, turned into one expression DAG of direct calls and constants, shared
// sub-expressions held as temporaries.
#pragma once

#include <memory>
#include <string>

#include "compiled.h"
#include "database.h"
#include "expressions.h"
#include "modules.h"
#include "scene_element.h"

namespace mdlsdk {

class MaterialInstance final
    : public SceneElement<mi::neuraylib::IMaterial_instance, mi::neuraylib::ELEMENT_TYPE_MATERIAL_INSTANCE>,
      public CopyableElement {
public:
    // `declarative`: `index` is that of a function returning a struct of the material category.
    MaterialInstance(std::shared_ptr<const ModuleData> module, std::size_t index, bool declarative, std::string definition,
                     std::vector<std::string> parameter_types, Handle<const mi::neuraylib::IExpression_list> arguments)
        : m_module(std::move(module)), m_index(index), m_declarative(declarative), m_definition(std::move(definition)),
          m_types(std::move(parameter_types)), m_arguments(std::move(arguments)) {}

    const char* get_material_definition() const override { return m_definition.c_str(); }
    const char* get_mdl_material_definition() const override;
    mi::Size get_parameter_count() const override { return m_types.size(); }
    const char* get_parameter_name(mi::Size index) const override;
    mi::Size get_parameter_index(const char* name) const override;
    const mi::neuraylib::IType_list* get_parameter_types() const override;
    const mi::neuraylib::IExpression_list* get_arguments() const override { return Retained(m_arguments.get()); }
    mi::Sint32 set_arguments(const mi::neuraylib::IExpression_list* arguments) override;
    mi::Sint32 set_argument(mi::Size index, const mi::neuraylib::IExpression* argument) override;
    mi::Sint32 set_argument(const char* name, const mi::neuraylib::IExpression* argument) override;
    mi::neuraylib::ICompiled_material* create_compiled_material(mi::Uint32 flags,
                                                                mi::neuraylib::IMdl_execution_context* context) const override;
    // Instances made here are a caller's own, never the default of a parameter.
    bool is_default() const override { return false; }
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    // Nothing of a loaded module changes under an instance: there is nothing to repair.
    mi::Sint32 repair(mi::Uint32, mi::neuraylib::IMdl_execution_context*) override { return 0; }

    mi::base::IInterface* CopyElement() const override;

private:
    const std::vector<ast::Parameter>& Parameters() const;
    std::vector<std::string> ParameterNames() const;

    std::shared_ptr<const ModuleData> m_module;
    std::size_t m_index;
    bool m_declarative;
    std::string m_definition;
    std::vector<std::string> m_types;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

// `material` with the units (meters per scene unit, wavelength range) of the context it was
// compiled in; the context's defaults without one.
mi::neuraylib::ICompiled_material* WithContextUnits(mi::neuraylib::ICompiled_material* material,
                                                    mi::neuraylib::IMdl_execution_context* context);

// Binds `arguments` (may be null) to `parameters` of `module`, whose types are `types`, as
// create_material_instance and create_function_call do: `*bound` gets an argument for every
// parameter (a copy of the caller's, or the compiled default), and the result is 0, or the
// SDK's code: -1 an argument names no parameter, -2 its type does not convert, -3 a parameter
// has neither argument nor default, -6 an argument is no constant or call; -4 (logged) when a
// default cannot be compiled.
mi::Sint32 BindArguments(const std::shared_ptr<const ModuleData>& module, const std::vector<ast::Parameter>& parameters,
                         const std::vector<std::string>& types, const mi::neuraylib::IExpression_list* arguments,
                         Handle<ExpressionList>* bound);

// A direct call, or the constant it folds to when all its arguments are constants.
Handle<const mi::neuraylib::IExpression> MakeFoldedCall(const std::string& definition, const std::string& type,
                                                        const mi::neuraylib::IExpression_list* arguments);

// A compiled material of `body`, every call used more than once made a temporary.
mi::neuraylib::ICompiled_material* FinishCompiledMaterial(const mi::neuraylib::IExpression* body,
                                                          const std::string& module_file);

// Compiles the default arguments of a material or function definition; null with *error set
// when one cannot be compiled.
const mi::neuraylib::IExpression_list* CompileDefaults(const std::shared_ptr<const ModuleData>& module,
                                                       const std::vector<ast::Parameter>& parameters,
                                                       std::string* error);

}  // namespace mdlsdk
