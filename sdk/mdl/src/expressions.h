// The SDK-side MDL values (IValue and its kinds, IValue_list), expressions (IExpression and its
// kinds, IExpression_list) and annotations that definitions and compiled materials hand out.
// What the stand-in builds is shared between compiled materials and read-only once built; the
// SDK's setters change only objects a caller made for itself (through a factory or a clone).
//
// The stand-in reads them through the helpers below (TypeName, Component, ...), which know
// the parts of its own objects that the SDK's interfaces do not show (the type's name, the
// numbers as doubles).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "named_items.h"
#include "object.h"

namespace mdlsdk {

// ---- values

// What every value of ours holds besides its interface. Numbers live in a store that a value
// shares with the values of its components (the components of a colour, the columns of a
// matrix), so that a component set through the SDK changes the whole.
class ValueCore {
public:
    virtual ~ValueCore() = default;
    // The MDL type, as the stand-in names types ("float", "color", "::df::scatter_mode").
    const std::string& TypeName() const { return m_type_name; }
    // Component i as a number: scalars (bool 0 or 1), vectors, colours and matrices (column
    // after column), an enum value's code, a texture's gamma mode; 0 out of range.
    virtual double Component(mi::Size index) const;
    // Components of a number, elements of an array or fields of a struct; 1 for strings,
    // enums and resources, 0 for an invalid distribution function.
    virtual mi::Size Count() const;
    // Element or field i of an array or struct, not retained; null otherwise.
    virtual const mi::neuraylib::IValue* ElementAt(mi::Size index) const;
    // A string, an enum value's name or a resource's file path; "" for other kinds.
    virtual const std::string& Text() const;

protected:
    explicit ValueCore(std::string type_name) : m_type_name(std::move(type_name)) {}
    std::string m_type_name;
};

// The helpers: what the stand-in reads of a value (null or foreign: "", 0, null).
const std::string& TypeName(const mi::neuraylib::IValue* value);
double Component(const mi::neuraylib::IValue* value, mi::Size index);
mi::Size PartCount(const mi::neuraylib::IValue* value);
const mi::neuraylib::IValue* Element(const mi::neuraylib::IValue* value, mi::Size index);  // retained
const std::string& Text(const mi::neuraylib::IValue* value);
// The MDL type of an expression, as the stand-in names it; "" for null or foreign objects.
const std::string& TypeName(const mi::neuraylib::IExpression* expression);
template <class T>
const std::string& TypeName(const Handle<T>& value) {
    return TypeName(value.get());
}
template <class T>
double Component(const Handle<T>& value, mi::Size index) {
    return Component(value.get(), index);
}
template <class T>
const std::string& Text(const Handle<T>& value) {
    return Text(value.get());
}

// A value being described by the compiler, the distiller or the evaluator, made an SDK value
// by Finish (or by the constant expression it is given to) once complete.
class Value {
public:
    Value(mi::neuraylib::IValue::Kind kind, std::string type_name) : kind(kind), type_name(std::move(type_name)) {}
    void SetString(std::string s) { text = std::move(s); }

    mi::neuraylib::IValue::Kind kind;
    std::string type_name;
    std::vector<double> components;                             // numbers; a texture's gamma mode
    std::vector<Handle<const mi::neuraylib::IValue>> elements;  // arrays and structs
    std::string text;                                           // string, enum name, resource path
};

Value* MakeScalarValue(mi::neuraylib::IValue::Kind kind, const char* type_name, double v);
Value* MakeVectorValue(mi::neuraylib::IValue::Kind kind, const char* type_name, std::vector<double> components);
// The SDK value `description` describes, owned by the caller; deletes the description.
mi::neuraylib::IValue* Finish(Value* description);

// The default value of an MDL type (0, false, the first enum value, black, an empty string,
// an invalid resource or distribution function, arrays and structs of defaults), owned by the
// caller; null for types that have no value (material structs hold distribution functions,
// which are invalid, so they have one).
mi::neuraylib::IValue* DefaultValue(const std::string& type_name);
// A deep copy, owned by the caller, that shares nothing with `value`.
mi::neuraylib::IValue* CloneValue(const mi::neuraylib::IValue* value);
// -1, 0 or 1, as IValue_factory::compare orders values.
mi::Sint32 CompareValues(const mi::neuraylib::IValue* lhs, const mi::neuraylib::IValue* rhs);
// A description of `value` for the factories' dump().
std::string DumpValue(const mi::neuraylib::IValue* value);

class ValueList final : public Object<mi::neuraylib::IValue_list> {
public:
    mi::Size get_size() const override { return m_items.Size(); }
    mi::Size get_index(const char* name) const override { return m_items.Index(name); }
    const char* get_name(mi::Size index) const override { return m_items.Name(index); }
    const mi::neuraylib::IValue* get_value(mi::Size index) const override { return m_items.Get(index); }
    const mi::neuraylib::IValue* get_value(const char* name) const override { return m_items.Get(name); }
    mi::Sint32 set_value(mi::Size index, const mi::neuraylib::IValue* value) override { return m_items.Set(index, value); }
    mi::Sint32 set_value(const char* name, const mi::neuraylib::IValue* value) override { return m_items.Set(name, value); }
    mi::Sint32 add_value(const char* name, const mi::neuraylib::IValue* value) override { return m_items.Add(name, value); }
    using mi::neuraylib::IValue_list::get_value;

private:
    NamedItems<const mi::neuraylib::IValue> m_items;
};

// ---- expressions

class ExpressionCore {
public:
    virtual ~ExpressionCore() = default;
    const std::string& TypeName() const { return m_type_name; }

protected:
    explicit ExpressionCore(std::string type_name) : m_type_name(std::move(type_name)) {}
    std::string m_type_name;
};

template <class I>
class ExpressionObject : public Object<I>, public ExpressionCore {
public:
    explicit ExpressionObject(std::string type_name) : ExpressionCore(std::move(type_name)) {}
    mi::neuraylib::IExpression::Kind get_kind() const override { return I::s_kind; }
    const mi::neuraylib::IType* get_type() const override;
};

class ExpressionList final : public Object<mi::neuraylib::IExpression_list> {
public:
    mi::Size get_size() const override { return m_items.Size(); }
    mi::Size get_index(const char* name) const override { return m_items.Index(name); }
    const char* get_name(mi::Size index) const override { return m_items.Name(index); }
    const mi::neuraylib::IExpression* get_expression(mi::Size index) const override { return m_items.Get(index); }
    const mi::neuraylib::IExpression* get_expression(const char* name) const override { return m_items.Get(name); }
    mi::Sint32 set_expression(mi::Size index, const mi::neuraylib::IExpression* expression) override {
        return m_items.Set(index, expression);
    }
    mi::Sint32 set_expression(const char* name, const mi::neuraylib::IExpression* expression) override {
        return m_items.Set(name, expression);
    }
    mi::Sint32 add_expression(const char* name, const mi::neuraylib::IExpression* expression) override {
        return m_items.Add(name, expression);
    }
    using mi::neuraylib::IExpression_list::get_expression;

private:
    NamedItems<const mi::neuraylib::IExpression> m_items;
};

class ConstantExpression final : public ExpressionObject<mi::neuraylib::IExpression_constant> {
public:
    explicit ConstantExpression(const mi::neuraylib::IValue* value)  // takes over the reference
        : ExpressionObject(mdlsdk::TypeName(value)), m_value(value) {}
    explicit ConstantExpression(Value* description) : ConstantExpression(Finish(description)) {}
    const mi::neuraylib::IValue* get_value() const override { return Retained(m_value.get()); }
    // Only a caller's own constants are reached without const (see the top of this file).
    mi::neuraylib::IValue* get_value() override { return const_cast<mi::neuraylib::IValue*>(Retained(m_value.get())); }
    mi::Sint32 set_value(mi::neuraylib::IValue* value) override;
    using mi::neuraylib::IExpression_constant::get_value;

private:
    Handle<const mi::neuraylib::IValue> m_value;
};

class DirectCallExpression final : public ExpressionObject<mi::neuraylib::IExpression_direct_call> {
public:
    DirectCallExpression(std::string definition, std::string type_name,
                         const mi::neuraylib::IExpression_list* arguments)  // retains
        : ExpressionObject(std::move(type_name)), m_definition(std::move(definition)),
          m_arguments(mi::base::make_handle_dup(arguments)) {}
    const char* get_definition() const override { return m_definition.c_str(); }
    const mi::neuraylib::IExpression_list* get_arguments() const override { return Retained(m_arguments.get()); }

private:
    std::string m_definition;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

// A call of a function call or material instance stored in the database.
class CallExpression final : public ExpressionObject<mi::neuraylib::IExpression_call> {
public:
    // `transaction` (retained) is where set_call looks names up.
    CallExpression(std::string call, std::string type_name, mi::neuraylib::ITransaction* transaction)
        : ExpressionObject(std::move(type_name)), m_call(std::move(call)), m_transaction(Retained(transaction)) {}
    const char* get_call() const override { return m_call.c_str(); }
    mi::Sint32 set_call(const char* name) override;
    CallExpression* Copy() const { return new CallExpression(m_call, m_type_name, m_transaction.get()); }

private:
    std::string m_call;
    Handle<mi::neuraylib::ITransaction> m_transaction;
};

class ParameterExpression final : public ExpressionObject<mi::neuraylib::IExpression_parameter> {
public:
    ParameterExpression(mi::Size index, std::string type_name) : ExpressionObject(std::move(type_name)), m_index(index) {}
    mi::Size get_index() const override { return m_index; }
    void set_index(mi::Size index) override { m_index = index; }

private:
    mi::Size m_index;
};

class TemporaryExpression final : public ExpressionObject<mi::neuraylib::IExpression_temporary> {
public:
    TemporaryExpression(mi::Size index, std::string type_name) : ExpressionObject(std::move(type_name)), m_index(index) {}
    mi::Size get_index() const override { return m_index; }
    void set_index(mi::Size index) override { m_index = index; }

private:
    mi::Size m_index;
};

// The database name and the result type of the function call or material instance `name`
// as `transaction` sees it; false when there is none.
bool CallElementType(mi::neuraylib::ITransaction* transaction, const char* name, std::string* type_name);

// A deep copy of an expression or a list, sharing nothing a caller could change.
mi::neuraylib::IExpression* CloneExpression(const mi::neuraylib::IExpression* expression);
mi::neuraylib::IExpression_list* CloneExpressionList(const mi::neuraylib::IExpression_list* list);
mi::Sint32 CompareExpressions(const mi::neuraylib::IExpression* lhs, const mi::neuraylib::IExpression* rhs);
mi::Sint32 CompareExpressionLists(const mi::neuraylib::IExpression_list* lhs, const mi::neuraylib::IExpression_list* rhs);
std::string DumpExpression(const mi::neuraylib::IExpression* expression, std::size_t depth);
std::string DumpExpressionList(const mi::neuraylib::IExpression_list* list, std::size_t depth);

// ---- annotations

class Annotation final : public Object<mi::neuraylib::IAnnotation> {
public:
    Annotation(std::string name, const mi::neuraylib::IExpression_list* arguments)  // retains
        : m_name(std::move(name)), m_arguments(mi::base::make_handle_dup(arguments)) {}
    const char* get_name() const override { return m_name.c_str(); }
    void set_name(const char* name) override { m_name = name ? name : ""; }
    const mi::neuraylib::IExpression_list* get_arguments() const override { return Retained(m_arguments.get()); }
    // Annotation definitions are not kept as database elements here: none is found.
    const mi::neuraylib::IAnnotation_definition* get_definition() const override { return nullptr; }

private:
    std::string m_name;
    Handle<const mi::neuraylib::IExpression_list> m_arguments;
};

class AnnotationBlock final : public Object<mi::neuraylib::IAnnotation_block> {
public:
    mi::Size get_size() const override { return m_items.size(); }
    const mi::neuraylib::IAnnotation* get_annotation(mi::Size index) const override {
        return index < m_items.size() ? Retained(m_items[index].get()) : nullptr;
    }
    mi::Sint32 set_annotation(mi::Size index, const mi::neuraylib::IAnnotation* annotation) override;
    mi::Sint32 add_annotation(mi::neuraylib::IAnnotation* annotation) override;

private:
    std::vector<Handle<const mi::neuraylib::IAnnotation>> m_items;
};

class AnnotationList final : public Object<mi::neuraylib::IAnnotation_list> {
public:
    mi::Size get_size() const override { return m_items.Size(); }
    mi::Size get_index(const char* name) const override { return m_items.Index(name); }
    const char* get_name(mi::Size index) const override { return m_items.Name(index); }
    const mi::neuraylib::IAnnotation_block* get_annotation_block(mi::Size index) const override { return m_items.Get(index); }
    const mi::neuraylib::IAnnotation_block* get_annotation_block(const char* name) const override {
        return m_items.Get(name);
    }
    mi::Sint32 set_annotation_block(mi::Size index, const mi::neuraylib::IAnnotation_block* block) override {
        return m_items.Set(index, block);
    }
    mi::Sint32 set_annotation_block(const char* name, const mi::neuraylib::IAnnotation_block* block) override {
        return m_items.Set(name, block);
    }
    mi::Sint32 add_annotation_block(const char* name, const mi::neuraylib::IAnnotation_block* block) override {
        return m_items.Add(name, block);
    }

private:
    NamedItems<const mi::neuraylib::IAnnotation_block> m_items;
};

std::string DumpAnnotation(const mi::neuraylib::IAnnotation* annotation, std::size_t depth);

// The value and expression factories of IMdl_factory; `transaction` (retained) is where
// create_call looks names up.
mi::neuraylib::IValue_factory* CreateValueFactory(mi::neuraylib::ITransaction* transaction);
mi::neuraylib::IExpression_factory* CreateExpressionFactory(mi::neuraylib::ITransaction* transaction);

}  // namespace mdlsdk
