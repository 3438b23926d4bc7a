// A loaded MDL module, stored in the database under "mdl::" followed by its name without the
// leading "::" ("::a::b" is "mdl::a::b").
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class IModule
    : public base::Interface_declare<0xe283b0ee, 0x712b, 0x4bdb, 0xa2, 0x13, 0x32,
                                     0x77, 0x7a, 0x98, 0xf9, 0xa6> {
public:
    // The file the module was read from; "" for a built-in standard module.
    virtual const char* get_filename() const = 0;
    // The MDL name, "::a::b".
    virtual const char* get_mdl_name() const = 0;
    // The MDL version of the source as 10 * major + minor (17 for "mdl 1.7;").
    virtual Uint32 get_mdl_version() const = 0;

    // Database names of the modules it imports ("mdl::df").
    virtual Size get_import_count() const = 0;
    virtual const char* get_import(Size index) const = 0;

    // Materials in the order of declaration, exported or not, as database names
    // "mdl::a::b::NAME" for ITransaction::access (IMaterial_definition); null out of range.
    virtual Size get_material_count() const = 0;
    virtual const char* get_material(Size index) const = 0;

    // Functions in the order of declaration, as database names with the parameter types
    // ("mdl::a::b::f(float,color)", IFunction_definition); null out of range.
    virtual Size get_function_count() const = 0;
    virtual const char* get_function(Size index) const = 0;

protected:
    ~IModule() = default;
};

}  // namespace mi::neuraylib
