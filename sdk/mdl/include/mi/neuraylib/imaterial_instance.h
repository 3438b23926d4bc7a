// A material definition bound to arguments; compiled into an ICompiled_material.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class ICompiled_material;
class IExpression_list;
class IMdl_execution_context;

class IMaterial_instance
    : public base::Interface_declare<0x271b2757, 0xfdac, 0x406e, 0xb0, 0xb0, 0x61,
                                     0x7a, 0x98, 0xe5, 0x86, 0x0f> {
public:
    enum Compilation_options : Uint32 {
        DEFAULT_OPTIONS = 0,     // instance compilation: arguments are folded into the body
        CLASS_COMPILATION = 1,   // arguments stay parameters of the compiled material
        COMPILATION_OPTIONS_FORCE_32_BIT = 0xffffffffu
    };

    // Database name of the material definition.
    virtual const char* get_material_definition() const = 0;
    // The arguments, one per parameter, retained.
    virtual const IExpression_list* get_arguments() const = 0;

    // A new compiled material owned by the caller, or null when compilation fails (the
    // reason is logged and, when given, put into `context`). Compilation inlines let-bindings,
    // parameters (instance compilation) and calls of user functions whose body is a single
    // return; sub-expressions used more than once become temporaries.
    virtual ICompiled_material* create_compiled_material(Uint32 flags,
                                                         IMdl_execution_context* context = nullptr) const = 0;

protected:
    ~IMaterial_instance() = default;
};

}  // namespace mi::neuraylib
