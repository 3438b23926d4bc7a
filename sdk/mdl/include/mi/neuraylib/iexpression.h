// MDL expressions as the SDK hands them out: constants, calls of function definitions,
// parameter and temporary references, and named argument lists. Every expression is
// immutable once built, except a list still being filled with add_expression.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

// A constant MDL value. Scalars, vectors and colours are read component-wise.
class IValue
    : public base::Interface_declare<0x28ab6b7e, 0xbc23, 0x4623, 0xad, 0x44, 0x16,
                                     0x6f, 0x78, 0xdb, 0x8c, 0x9c> {
public:
    enum Kind : Uint32 {
        VK_BOOL = 0,
        VK_INT = 1,
        VK_ENUM = 2,
        VK_FLOAT = 3,
        VK_DOUBLE = 4,
        VK_STRING = 5,
        VK_VECTOR = 6,
        VK_MATRIX = 7,
        VK_COLOR = 8,
        VK_ARRAY = 9,
        VK_STRUCT = 10,
        VK_INVALID_DF = 11,  // the "no function" value of a bsdf, edf or vdf
        VK_TEXTURE = 12,
        VK_LIGHT_PROFILE = 13,
        VK_BSDF_MEASUREMENT = 14,
        VK_FORCE_32_BIT = 0xffffffffu
    };

    virtual Kind get_kind() const = 0;
    // The MDL type ("float", "color", "float3", "texture_2d", "::df::scatter_mode", "bsdf").
    // Valid while the value lives.
    virtual const char* get_type_name() const = 0;
    // Number of components: 1 for scalars, enums, strings and textures; N for vectors;
    // 3 for colours; elements of arrays and fields of structs; 0 for invalid functions.
    virtual Size get_size() const = 0;
    // Component `index` as a number (bool 0/1, enum value); 0 out of range.
    virtual Float64 get_component(Size index) const = 0;
    // Element or field `index` of an array or struct, retained; null otherwise.
    virtual const IValue* get_element(Size index) const = 0;
    // The string, the enum value's name, or a texture's file path as written in the source;
    // "" for other kinds. Valid while the value lives.
    virtual const char* get_string() const = 0;

protected:
    ~IValue() = default;
};

class IExpression_list;

class IExpression
    : public base::Interface_declare<0xa6bd01d2, 0x3e20, 0x4eda, 0x8c, 0xab, 0xee,
                                     0x8f, 0x86, 0xc6, 0x77, 0xbe> {
public:
    enum Kind : Uint32 {
        EK_CONSTANT = 0,     // IExpression_constant
        EK_CALL = 1,         // IExpression_call: refers to a function call stored in the database
        EK_PARAMETER = 2,    // IExpression_parameter
        EK_DIRECT_CALL = 3,  // IExpression_direct_call
        EK_TEMPORARY = 4,    // IExpression_temporary: refers to a compiled material's temporary
        EK_FORCE_32_BIT = 0xffffffffu
    };

    virtual Kind get_kind() const = 0;
    // The MDL type of the expression's result ("bsdf", "color", "float", "material", ...).
    virtual const char* get_type_name() const = 0;

protected:
    ~IExpression() = default;
};

class IExpression_constant
    : public base::Interface_declare<0xf8779034, 0x80ba, 0x4fd7, 0xb6, 0xac, 0xae,
                                     0xd4, 0xe8, 0xbd, 0xd3, 0x38, IExpression> {
public:
    // Retained.
    virtual const IValue* get_value() const = 0;

protected:
    ~IExpression_constant() = default;
};

class IExpression_call
    : public base::Interface_declare<0xee4f3d9b, 0x1e39, 0x4801, 0x93, 0xc9, 0x5c,
                                     0x47, 0x12, 0x76, 0x09, 0x78, IExpression> {
public:
    // Database name of the function call element.
    virtual const char* get_call() const = 0;

protected:
    ~IExpression_call() = default;
};

class IExpression_parameter
    : public base::Interface_declare<0x72a090cc, 0x7d1d, 0x44c3, 0xb5, 0xdc, 0x4a,
                                     0x36, 0x48, 0x91, 0xd4, 0x4d, IExpression> {
public:
    // Index of the parameter in the enclosing definition or compiled material.
    virtual Size get_index() const = 0;

protected:
    ~IExpression_parameter() = default;
};

// A call of a function definition with its arguments inline. Constructors of structs
// (material, material_surface, ...) and of arrays (T[](...)) are calls too; the arguments of
// an array constructor are named "0", "1", ...
class IExpression_direct_call
    : public base::Interface_declare<0x70c9576e, 0x2af2, 0x47c0, 0xa8, 0x66, 0xd3,
                                     0x63, 0x36, 0xab, 0x7f, 0xdc, IExpression> {
public:
    // Database name of the called function definition, for ITransaction::access
    // (e.g. "mdl::df::diffuse_reflection_bsdf(color,float,string)"). Valid while the call lives.
    virtual const char* get_definition() const = 0;
    // The arguments, named by the definition's parameters, retained.
    virtual const IExpression_list* get_arguments() const = 0;

protected:
    ~IExpression_direct_call() = default;
};

class IExpression_temporary
    : public base::Interface_declare<0x26f5a578, 0xc336, 0x45ab, 0xaa, 0x12, 0xde,
                                     0xe7, 0x9b, 0x1d, 0x90, 0xcf, IExpression> {
public:
    // Index for ICompiled_material::get_temporary.
    virtual Size get_index() const = 0;

protected:
    ~IExpression_temporary() = default;
};

// An ordered list of expressions, each with a unique name.
class IExpression_list
    : public base::Interface_declare<0xc279679f, 0x24b0, 0x4b0f, 0xb1, 0x3d, 0x80,
                                     0x34, 0x1a, 0x3e, 0x62, 0xab> {
public:
    virtual Size get_size() const = 0;
    // Index of the expression named `name`, or static_cast<Size>(-1).
    virtual Size get_index(const char* name) const = 0;
    // Name of expression `index`, or null out of range. Valid while the list lives.
    virtual const char* get_name(Size index) const = 0;
    // Retained, or null when out of range or absent.
    virtual const IExpression* get_expression(Size index) const = 0;
    virtual const IExpression* get_expression(const char* name) const = 0;

    template <class T>
    const T* get_expression(const char* name) const {
        const IExpression* expression = get_expression(name);
        if (!expression) {
            return nullptr;
        }
        const T* typed = expression->template get_interface<T>();
        expression->release();
        return typed;
    }

    // Appends `expression` (retained) under `name`. Returns 0; -1 for null arguments, -2 when
    // the name is taken.
    virtual Sint32 add_expression(const char* name, const IExpression* expression) = 0;

protected:
    ~IExpression_list() = default;
};

}  // namespace mi::neuraylib
