// A material of an MDL module, from which instances with arguments are made.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class IExpression_list;
class IMaterial_instance;

class IMaterial_definition
    : public base::Interface_declare<0x73753e3d, 0x62e4, 0x41a7, 0xa8, 0xf5, 0x37,
                                     0xeb, 0xda, 0xd9, 0x01, 0xd9> {
public:
    // Database name of the defining module ("mdl::a::b").
    virtual const char* get_module() const = 0;
    // MDL name ("::a::b::NAME").
    virtual const char* get_mdl_name() const = 0;
    virtual bool is_exported() const = 0;
    virtual Size get_parameter_count() const = 0;
    virtual const char* get_parameter_name(Size index) const = 0;
    virtual const char* get_parameter_type_name(Size index) const = 0;
    // Default arguments of the parameters that have one, retained; may be empty.
    virtual const IExpression_list* get_defaults() const = 0;

    // A new instance owned by the caller. `arguments` (null: none) override defaults by
    // parameter name. *errors (when given) receives
    //   0 success, -1 an argument names no parameter, -2 an argument's type does not match,
    //   -3 a parameter has neither argument nor default, -4 the definition cannot be
    //   instantiated (its body refers to something the stand-in cannot resolve; logged).
    // Null on any error.
    virtual IMaterial_instance* create_material_instance(const IExpression_list* arguments = nullptr,
                                                         Sint32* errors = nullptr) const = 0;

protected:
    ~IMaterial_definition() = default;
};

}  // namespace mi::neuraylib
