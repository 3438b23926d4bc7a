// A compiled material: one expression tree for the whole material (a direct call of the
// "material" constructor) with shared sub-expressions held as temporaries.
#pragma once

#include <mi/neuraylib/iexpression.h>

namespace mi::neuraylib {

class ICompiled_material
    : public base::Interface_declare<0xdf95f9a9, 0x707d, 0x4689, 0x9a, 0x37, 0xed,
                                     0x11, 0x40, 0xc6, 0xdc, 0x07> {
public:
    // The body, retained.
    virtual const IExpression_direct_call* get_body() const = 0;

    virtual Size get_temporary_count() const = 0;
    // Temporary `index`, retained; null out of range.
    virtual const IExpression* get_temporary(Size index) const = 0;

    template <class T>
    const T* get_temporary(Size index) const {
        const IExpression* expression = get_temporary(index);
        if (!expression) {
            return nullptr;
        }
        const T* typed = expression->template get_interface<T>();
        expression->release();
        return typed;
    }

    // Parameters remain only after class compilation; 0 otherwise.
    virtual Size get_parameter_count() const = 0;
    virtual const char* get_parameter_name(Size index) const = 0;
    // Retained; null out of range.
    virtual const IValue* get_argument(Size index) const = 0;

    // The sub-expression at a dotted path below the body, retained, or null when the path
    // does not exist. Each segment names an argument of the call reached so far (an index
    // "0", "1", ... into an array constructor); a temporary met on the way is replaced by its
    // expression. The expression returned for the last segment is returned as it stands,
    // so it may be a temporary: "surface.scattering", "geometry.cutout_opacity",
    // "surface.scattering.components.1.component.tint".
    virtual const IExpression* lookup_sub_expression(const char* path) const = 0;

protected:
    ~ICompiled_material() = default;
};

}  // namespace mi::neuraylib
