// Factory of the MDL helper objects that are not database elements.
#pragma once

#include <mi/neuraylib/iexpression.h>
#include <mi/neuraylib/imdl_execution_context.h>

namespace mi::neuraylib {

class IMdl_factory
    : public base::Interface_declare<0xba936279, 0x4b71, 0x42a4, 0x95, 0x37, 0x98,
                                     0x69, 0x97, 0xb3, 0x47, 0x72> {
public:
    // A new, empty context; the caller owns it.
    virtual IMdl_execution_context* create_execution_context() = 0;
    // A new, empty argument list (for IMaterial_definition::create_material_instance).
    virtual IExpression_list* create_expression_list() const = 0;

protected:
    ~IMdl_factory() = default;
};

}  // namespace mi::neuraylib
