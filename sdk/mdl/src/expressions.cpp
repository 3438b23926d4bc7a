// Expression lists and constant values.
#include "expressions.h"

#include <cstring>

namespace mdlsdk {

// Holds the larger methods of constant values and of named expression lists. A value stores plain
// numbers and nested values in separate vectors, and its kind decides which of the two its size
// counts. A list keeps its items in order beside a map from name to position; add_expression
// writes both, so lookups by name and by index agree. Getters that return an interface pointer
// retain it first, so the caller owns a reference and must release it.
mi::Size Value::get_size() const {
    switch (m_kind) {
        case VK_VECTOR:
        case VK_MATRIX:
        case VK_COLOR:
            return components.size();
        case VK_ARRAY:
        case VK_STRUCT:
            return elements.size();
        case VK_INVALID_DF:
            return 0;
        default:
            return 1;
    }
}

mi::Float64 Value::get_component(mi::Size index) const {
    return index < components.size() ? components[index] : 0.0;
}

const mi::neuraylib::IValue* Value::get_element(mi::Size index) const {
    if (index >= elements.size()) {
        return nullptr;
    }
    elements[index]->retain();
    return elements[index].get();
}

Value* MakeScalarValue(mi::neuraylib::IValue::Kind kind, const char* type_name, double v) {
    auto* value = new Value(kind, type_name);
    value->components.push_back(v);
    return value;
}

Value* MakeVectorValue(mi::neuraylib::IValue::Kind kind, const char* type_name, std::vector<double> components) {
    auto* value = new Value(kind, type_name);
    value->components = std::move(components);
    return value;
}

mi::Size ExpressionList::get_index(const char* name) const {
    if (name) {
        const auto it = m_index.find(name);
        if (it != m_index.end()) {
            return it->second;
        }
    }
    // As an unsigned size, -1 is the largest value, so it fails the bounds check in get_expression
    // and an unknown or null name ends in a null expression.
    return static_cast<mi::Size>(-1);
}

const char* ExpressionList::get_name(mi::Size index) const {
    return index < m_items.size() ? m_items[index].name.c_str() : nullptr;
}

const mi::neuraylib::IExpression* ExpressionList::get_expression(mi::Size index) const {
    if (index >= m_items.size()) {
        return nullptr;
    }
    m_items[index].expression->retain();
    return m_items[index].expression.get();
}

const mi::neuraylib::IExpression* ExpressionList::get_expression(const char* name) const {
    return get_expression(get_index(name));
}

mi::Sint32 ExpressionList::add_expression(const char* name, const mi::neuraylib::IExpression* expression) {
    if (!name || !expression) {
        return -1;
    }
    if (get_index(name) != static_cast<mi::Size>(-1)) {
        return -2;
    }
    // The size before the push is the index the new item will get, so this must come first.
    m_index.emplace(name, m_items.size());
    m_items.push_back({name, mi::base::make_handle_dup(expression)});
    return 0;
}

}  // namespace mdlsdk
