// The SDK-side expression objects (IValue, IExpression kinds, IExpression_list) that compiled
// materials and definitions hand out. Built once, then read-only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <mi/neuraylib/iexpression.h>

#include "object.h"

namespace mdlsdk {

// Gives the SDK's value and expression interfaces concrete objects that store what they are built
// with and hand it back. Values sit at the leaves: a constant expression wraps one, while a direct
// call holds a list of further expressions as its arguments. Parameter and temporary expressions
// carry an index and a type name. Objects hold each other through Handle, and getters that return
// an interface retain it for the caller. Returned strings point into the object and must not
// outlive it.
class Value final : public Object<mi::neuraylib::IValue> {
public:
    Value(Kind kind, std::string type_name) : m_kind(kind), m_type_name(std::move(type_name)) {}

    Kind get_kind() const override { return m_kind; }
    const char* get_type_name() const override { return m_type_name.c_str(); }
    mi::Size get_size() const override;
    mi::Float64 get_component(mi::Size index) const override;
    const mi::neuraylib::IValue* get_element(mi::Size index) const override;
    const char* get_string() const override { return m_string.c_str(); }

    // The numbers of scalars, vectors, matrices and colours; reading past the end gives 0.
    std::vector<double> components;
    // The nested values of arrays and structs, each kept alive by its handle.
    std::vector<Handle<const mi::neuraylib::IValue>> elements;

    // Replacing the string can invalidate a pointer that get_string returned earlier.
    void SetString(std::string s) { m_string = std::move(s); }

private:
    Kind m_kind;
    std::string m_type_name;
    std::string m_string;
};

Value* MakeScalarValue(mi::neuraylib::IValue::Kind kind, const char* type_name, double v);
Value* MakeVectorValue(mi::neuraylib::IValue::Kind kind, const char* type_name, std::vector<double> components);

class ExpressionList final : public Object<mi::neuraylib::IExpression_list> {
public:
    mi::Size get_size() const override { return m_items.size(); }
    mi::Size get_index(const char* name) const override;
    const char* get_name(mi::Size index) const override;
    const mi::neuraylib::IExpression* get_expression(mi::Size index) const override;
    const mi::neuraylib::IExpression* get_expression(const char* name) const override;
    // Returns 0, -1 for a null argument or -2 for a name already in the list; a refused call
    // changes nothing. Growing the list can move its strings, so pointers from get_name do not
    // survive an addition.
    mi::Sint32 add_expression(const char* name, const mi::neuraylib::IExpression* expression) override;
    using mi::neuraylib::IExpression_list::get_expression;

private:
    struct Item {
        std::string name;
        Handle<const mi::neuraylib::IExpression> expression;
    };
    // An item's position here is the index stored in m_index, so removing or reordering items
    // would need the map updated too.
    std::vector<Item> m_items;
    // Names to indices, so that building a list of n items (an array constructor of 10^5
    // elements) costs n lookups, not n^2 comparisons.
    std::unordered_map<std::string, mi::Size> m_index;
};

class ConstantExpression final : public Object<mi::neuraylib::IExpression_constant> {
public:
    // A caller that only borrows the value must retain it before passing it in. The value must not
    // be null, because the type name is read through it.
    explicit ConstantExpression(const mi::neuraylib::IValue* value)  // takes over the reference
        : m_value(value) {}
    Kind get_kind() const override { return EK_CONSTANT; }
    const char* get_type_name() const override { return m_value->get_type_name(); }
    const mi::neuraylib::IValue* get_value() const override {
        m_value->retain();
        return m_value.get();
    }

private:
    Handle<const mi::neuraylib::IValue> m_value;
};

class DirectCallExpression final : public Object<mi::neuraylib::IExpression_direct_call> {
public:
    // The caller keeps its own reference to the arguments. A call without arguments needs an empty
    // list, not null, since get_arguments calls through the pointer.
    DirectCallExpression(std::string definition, std::string type_name,
                         const mi::neuraylib::IExpression_list* arguments)  // retains
        : m_definition(std::move(definition)), m_type_name(std::move(type_name)),
          m_arguments(mi::base::make_handle_dup(arguments)) {}
    Kind get_kind() const override { return EK_DIRECT_CALL; }
    const char* get_type_name() const override { return m_type_name.c_str(); }
    const char* get_definition() const override { return m_definition.c_str(); }
    const mi::neuraylib::IExpression_list* get_arguments() const override {
        m_arguments->retain();
        return m_arguments.get();
    }

private:
    std::string m_definition;
    std::string m_type_name;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

class ParameterExpression final : public Object<mi::neuraylib::IExpression_parameter> {
public:
    ParameterExpression(mi::Size index, std::string type_name) : m_index(index), m_type_name(std::move(type_name)) {}
    Kind get_kind() const override { return EK_PARAMETER; }
    const char* get_type_name() const override { return m_type_name.c_str(); }
    // The index is returned as given, with no range check here.
    mi::Size get_index() const override { return m_index; }

private:
    mi::Size m_index;
    std::string m_type_name;
};

class TemporaryExpression final : public Object<mi::neuraylib::IExpression_temporary> {
public:
    TemporaryExpression(mi::Size index, std::string type_name) : m_index(index), m_type_name(std::move(type_name)) {}
    Kind get_kind() const override { return EK_TEMPORARY; }
    const char* get_type_name() const override { return m_type_name.c_str(); }
    mi::Size get_index() const override { return m_index; }

private:
    mi::Size m_index;
    std::string m_type_name;
};

}  // namespace mdlsdk
