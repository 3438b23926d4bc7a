// Factory of the MDL helper objects that are not database elements.
#pragma once

#include <mi/neuraylib/iexpression.h>
#include <mi/neuraylib/imdl_execution_context.h>

namespace mi::neuraylib {

class IMdl_factory
    : public base::Interface_declare<0xBA936279u, 0x4B7142A4u, 0x95379869u, 0x97B34772u> {
public:
    // A new, empty context; the caller owns it.
    virtual IMdl_execution_context* create_execution_context() = 0;
    // A new, empty argument list (for IMaterial_definition::create_material_instance).
    virtual IExpression_list* create_expression_list() const = 0;

protected:
    ~IMdl_factory() = default;
};

}  // namespace mi::neuraylib
