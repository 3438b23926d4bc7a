// Material instances and their compilation: the syntax tree of a material, with its
// arguments, turned into one expression DAG of direct calls and constants, shared
// sub-expressions held as temporaries.
#pragma once

#include <memory>
#include <string>

#include <mi/neuraylib/imaterial_instance.h>

#include "compiled.h"
#include "expressions.h"
#include "modules.h"

namespace mdlsdk {

class MaterialInstance final : public Object<mi::neuraylib::IMaterial_instance> {
public:
    // `declarative`: `index` is that of a function returning a struct of the material category.
    MaterialInstance(std::shared_ptr<const ModuleData> module, std::size_t index, bool declarative, std::string definition,
                     Handle<const mi::neuraylib::IExpression_list> arguments)
        : m_module(std::move(module)), m_index(index), m_declarative(declarative), m_definition(std::move(definition)),
          m_arguments(std::move(arguments)) {}

    const char* get_material_definition() const override { return m_definition.c_str(); }
    const mi::neuraylib::IExpression_list* get_arguments() const override {
        m_arguments->retain();
        return m_arguments.get();
    }
    mi::neuraylib::ICompiled_material* create_compiled_material(mi::Uint32 flags,
                                                                mi::neuraylib::IMdl_execution_context* context) const override;

private:
    std::shared_ptr<const ModuleData> m_module;
    std::size_t m_index;
    bool m_declarative;
    std::string m_definition;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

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
