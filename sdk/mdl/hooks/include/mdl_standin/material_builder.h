// Builds compiled materials by hand, so code that walks distilled materials can be tested on
// exact structures without the parser or the distiller. Part of the stand-in's test hooks,
// not of the SDK interface.
#pragma once

#include <mi/mdl_sdk.h>

namespace mdl_standin {

// Every create_* returns a new object owned by the caller, or null for invalid arguments.
class IMaterial_builder
    : public mi::base::Interface_declare<0x5471203a, 0x75ed, 0x4da8, 0xbf, 0xbc, 0x34,
                                     0xc5, 0x11, 0x67, 0xdb, 0x04> {
public:
    virtual mi::neuraylib::IExpression* create_constant_bool(bool value) const = 0;
    virtual mi::neuraylib::IExpression* create_constant_int(mi::Sint32 value) const = 0;
    virtual mi::neuraylib::IExpression* create_constant_float(mi::Float32 value) const = 0;
    virtual mi::neuraylib::IExpression* create_constant_color(mi::Float32 r, mi::Float32 g, mi::Float32 b) const = 0;
    virtual mi::neuraylib::IExpression* create_constant_float3(mi::Float32 x, mi::Float32 y, mi::Float32 z) const = 0;
    // The "no function" value of type "bsdf", "edf" or "vdf".
    virtual mi::neuraylib::IExpression* create_invalid_df(const char* type_name) const = 0;
    virtual mi::neuraylib::IExpression* create_parameter(mi::Size index, const char* type_name) const = 0;
    // Refers to temporary `index` of the compiled material it ends up in.
    virtual mi::neuraylib::IExpression* create_temporary(mi::Size index, const char* type_name) const = 0;
    // An empty list; fill it with IExpression_list::add_expression.
    virtual mi::neuraylib::IExpression_list* create_expression_list() const = 0;

    // A direct call of `definition`: a database name with parameter types
    // ("mdl::df::diffuse_reflection_bsdf(color,float,string)") or an MDL name without them
    // ("::df::custom_curve_layer"), which picks the definition's first overload. Array
    // constructors are written "::df::bsdf_component[]" with arguments named "0", "1", ....
    // Arguments are taken as given (not checked against the parameters, nothing defaulted),
    // so a test can build incomplete calls. Null for an unknown definition.
    virtual mi::neuraylib::IExpression* create_direct_call(const char* definition,
                                                       const mi::neuraylib::IExpression_list* arguments) const = 0;

    // The database name a definition name resolves to (see create_direct_call), or null.
    // Valid while the library is loaded.
    virtual const char* find_function_definition(const char* definition) const = 0;

    // A compiled material whose body holds exactly the given fields. Each entry of `fields`
    // is named by its path below the body ("surface.scattering", "thin_walled", "ior",
    // "geometry.cutout_opacity", "volume.absorption_coefficient"); the struct constructors on
    // the way (material_surface, material_geometry, material_volume) are created with only
    // those arguments, so a path not given is absent from the material. `temporaries`
    // (may be null) become temporaries 0, 1, ... in list order.
    virtual mi::neuraylib::ICompiled_material* create_compiled_material(
        const mi::neuraylib::IExpression_list* fields,
        const mi::neuraylib::IExpression_list* temporaries) const = 0;

protected:
    ~IMaterial_builder() = default;
};

}  // namespace mdl_standin
