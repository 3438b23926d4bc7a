// The value kinds, expression kinds, lists and annotations, and what the stand-in reads of
// them.
#include "expressions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "numbers.h"
#include "type_objects.h"
#include "types.h"

namespace mdlsdk {

namespace {

using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;
using mi::neuraylib::IType;
using mi::neuraylib::IValue;
using mi::neuraylib::IValue_atomic;

// The sentinel is the largest mi::Size because -1 wraps in an unsigned type. It therefore fails an
// `index < size` test, which lets a failed lookup go straight into get_value and come back as
// null.
constexpr mi::Size kNoIndex = static_cast<mi::Size>(-1);

// The string is allocated once and left alive to the end of the process, so a reference handed out
// here stays valid even while other static objects are being destroyed. The accessors below return
// references and need something lasting to refer to when there is no text or type name.
const std::string& Empty() {
    static const std::string* empty = new std::string();
    return *empty;
}

// Numbers shared by a value and the views on its components.
class NumberStore {
public:
    // Starts a new block of numbers that nothing else shares yet. Copying the store afterwards
    // copies the pointer, not the numbers.
    explicit NumberStore(std::vector<double> numbers)
        : m_data(std::make_shared<std::vector<double>>(std::move(numbers))) {}
    // Makes a view into the same block, adding to the offset of the store it starts from, so views
    // nest. In a float3x2, column 2 starts at number 4, and element 1 of that column then sits at
    // 4 + 1 = 5. The shared pointer keeps the block alive even when the matrix is released before
    // the view.
    NumberStore(const NumberStore& whole, std::size_t offset) : m_data(whole.m_data), m_offset(whole.m_offset + offset) {}
    double Get(std::size_t i) const { return (*m_data)[m_offset + i]; }
    // Const covers the view, not the numbers: the write goes through the pointer and is seen by
    // each value that shares the block.
    void Set(std::size_t i, double v) const { (*m_data)[m_offset + i] = v; }

private:
    std::shared_ptr<std::vector<double>> m_data;
    std::size_t m_offset = 0;
};

template <class I, class Type>
class ValueObject : public Object<I>, public ValueCore {
public:
    explicit ValueObject(std::string type_name) : ValueCore(std::move(type_name)) {}
    IValue::Kind get_kind() const override { return I::s_kind; }
    const Type* get_type() const override { return MakeTypeAs<Type>(m_type_name); }
};

// bool, int, float and double, alone or as a component of a vector, colour or matrix.
template <class I, class Type, class T>
class ScalarValue final : public ValueObject<I, Type> {
public:
    // The store decides what the scalar stands for: with a block of its own it is a free value,
    // while with a view it is one component of a larger value, and set_value then changes that
    // larger value too.
    ScalarValue(std::string type_name, NumberStore store) : ValueObject<I, Type>(std::move(type_name)), m_store(std::move(store)) {}
    T get_value() const override {
        const double v = m_store.Get(0);
        // Numbers are held as double whatever the type, so the conversion happens on reading.
        // Nonzero counts as true, and an integer goes through ToInteger because a plain cast of a
        // double that does not fit the integer type is undefined behaviour.
        if constexpr (std::is_same_v<T, bool>) {
            return v != 0.0;
        } else if constexpr (std::is_integral_v<T>) {
            return ToInteger<T>(v);
        } else {
            return static_cast<T>(v);
        }
    }
    void set_value(T v) override { m_store.Set(0, static_cast<double>(v)); }
    double Component(mi::Size index) const override { return index == 0 ? m_store.Get(0) : 0.0; }

private:
    NumberStore m_store;
};

using BoolValue = ScalarValue<mi::neuraylib::IValue_bool, mi::neuraylib::IType_bool, bool>;
using IntValue = ScalarValue<mi::neuraylib::IValue_int, mi::neuraylib::IType_int, mi::Sint32>;
using FloatValue = ScalarValue<mi::neuraylib::IValue_float, mi::neuraylib::IType_float, mi::Float32>;
using DoubleValue = ScalarValue<mi::neuraylib::IValue_double, mi::neuraylib::IType_double, mi::Float64>;

// Picks the class from the scalar's name. Any other name falls through to float, and the value is
// then labelled "float" as well, so class and type name agree.
IValue_atomic* MakeScalar(const std::string& scalar, NumberStore store) {
    if (scalar == "bool") return new BoolValue(scalar, std::move(store));
    if (scalar == "int") return new IntValue(scalar, std::move(store));
    if (scalar == "double") return new DoubleValue(scalar, std::move(store));
    return new FloatValue("float", std::move(store));
}

// Holds a code and its name side by side. The setters change both together through Take, after
// finding the pair in the type's declaration; when the lookup fails they return -1 and leave the
// old pair in place.
class EnumValue final : public ValueObject<mi::neuraylib::IValue_enum, mi::neuraylib::IType_enum> {
public:
    EnumValue(std::string type_name, mi::Sint32 code, std::string name)
        : ValueObject(std::move(type_name)), m_code(code), m_name(std::move(name)) {}
    mi::Sint32 get_value() const override { return m_code; }
    mi::Size get_index() const override {
        const auto decl = FindTypeDecl(m_type_name);
        // The search is by name, not by code, since two names of one enum may share a code and
        // only the name then tells which of them is held. A type without a declaration skips the
        // loop and gives kNoIndex.
        for (std::size_t i = 0; decl && i < decl->values.size(); ++i) {
            if (decl->values[i].first == m_name) return i;
        }
        return kNoIndex;
    }
    mi::Sint32 set_value(mi::Sint32 code) override {
        const auto decl = FindTypeDecl(m_type_name);
        for (std::size_t i = 0; decl && i < decl->values.size(); ++i) {
            // The first declared value with this code wins. If values 0 and 2 both have code 7,
            // set_value(7) takes the name of value 0.
            if (decl->values[i].second == code) return Take(decl->values[i]);
        }
        return -1;
    }
    mi::Sint32 set_index(mi::Size index) override {
        const auto decl = FindTypeDecl(m_type_name);
        return decl && index < decl->values.size() ? Take(decl->values[index]) : -1;
    }
    const char* get_name() const override { return m_name.c_str(); }
    mi::Sint32 set_name(const char* name) override {
        const auto decl = FindTypeDecl(m_type_name);
        // The null test on `name` sits in the loop condition, so a null name ends in -1 like an
        // unknown one.
        for (std::size_t i = 0; name && decl && i < decl->values.size(); ++i) {
            if (decl->values[i].first == name) return Take(decl->values[i]);
        }
        return -1;
    }
    // Exposes the code as component 0, which is how CloneValue, CompareValues and DumpValue get at
    // it without knowing the class.
    double Component(mi::Size index) const override { return index == 0 ? m_code : 0.0; }
    const std::string& Text() const override { return m_name; }

private:
    mi::Sint32 Take(const std::pair<std::string, mi::Sint32>& value) {
        m_name = value.first;
        m_code = value.second;
        return 0;
    }
    mi::Sint32 m_code;
    std::string m_name;
};

class StringValue final : public ValueObject<mi::neuraylib::IValue_string, mi::neuraylib::IType_string> {
public:
    explicit StringValue(std::string text) : ValueObject("string"), m_text(std::move(text)) {}
    const char* get_value() const override { return m_text.c_str(); }
    // A null pointer becomes the empty string, because assigning null to a std::string is
    // undefined. The pointer that get_value gave earlier may dangle after this call.
    void set_value(const char* value) override { m_text = value ? value : ""; }
    const std::string& Text() const override { return m_text; }

private:
    std::string m_text;
};

// Vectors and colours: `count` numbers of the store.
template <class I, class Type, class Element>
class NumbersValue : public ValueObject<I, Type> {
public:
    // `count` is passed separately since the store may be a view into a longer block, as for a
    // matrix column, and cannot tell where this value ends.
    NumbersValue(std::string type_name, NumberStore store, mi::Size count, std::string scalar)
        : ValueObject<I, Type>(std::move(type_name)), m_store(std::move(store)), m_count(count), m_scalar(std::move(scalar)) {}
    mi::Size get_size() const override { return m_count; }
    const Element* get_value(mi::Size index) const override { return Component_(index); }
    Element* get_value(mi::Size index) override { return Component_(index); }
    // Copies the number out of `value` and does not keep the object, so later changes to `value`
    // have no effect here. Returns -1 for null, -2 for an index out of range and -3 for another
    // element type.
    mi::Sint32 set_value(mi::Size index, IValue* value) override {
        if (!value) return -1;
        if (index >= m_count) return -2;
        // Type names must match exactly: an int is refused by a float3 rather than converted.
        if (mdlsdk::TypeName(value) != m_scalar) return -3;
        m_store.Set(index, mdlsdk::Component(value, 0));
        return 0;
    }
    double Component(mi::Size index) const override { return index < m_count ? m_store.Get(index) : 0.0; }
    mi::Size Count() const override { return m_count; }

protected:
    // Each call makes a new scalar object over the same number, so writing to the element returned
    // for index 1 changes component 1 of this vector.
    Element* Component_(mi::Size index) const {
        // The static_cast holds only if MakeScalar builds a class that implements Element. For
        // colours Element is IValue_float, which is why ColorValue passes "float" as its scalar; a
        // different scalar there would make the cast invalid.
        return index < m_count ? static_cast<Element*>(MakeScalar(m_scalar, NumberStore(m_store, index))) : nullptr;
    }
    NumberStore m_store;
    mi::Size m_count;
    std::string m_scalar;
};

using VectorValue = NumbersValue<mi::neuraylib::IValue_vector, mi::neuraylib::IType_vector, IValue_atomic>;

// A colour is three floats. Its interface has a second set_value that takes an IValue_float, and
// the using-declaration at the end keeps the general one visible beside it.
class ColorValue final
    : public NumbersValue<mi::neuraylib::IValue_color, mi::neuraylib::IType_color, mi::neuraylib::IValue_float> {
public:
    explicit ColorValue(NumberStore store) : NumbersValue("color", std::move(store), 3, "float") {}
    // Needs no comparison of type names, as the parameter type already demands a float.
    mi::Sint32 set_value(mi::Size index, mi::neuraylib::IValue_float* value) override {
        if (!value) return -1;
        if (index >= 3) return -2;
        m_store.Set(index, value->get_value());
        return 0;
    }
    using NumbersValue::set_value;
};

// Matrices: `columns` column vectors of `rows` numbers each, column after column.
class MatrixValue final : public ValueObject<mi::neuraylib::IValue_matrix, mi::neuraylib::IType_matrix> {
public:
    MatrixValue(std::string type_name, NumberStore store, mi::Size columns, mi::Size rows, std::string scalar)
        : ValueObject(std::move(type_name)), m_store(std::move(store)), m_columns(columns), m_rows(rows),
          m_scalar(std::move(scalar)) {}
    mi::Size get_size() const override { return m_columns; }
    const mi::neuraylib::IValue_vector* get_value(mi::Size index) const override { return Column(index); }
    mi::neuraylib::IValue_vector* get_value(mi::Size index) override { return Column(index); }
    // Replaces one whole column. The value must be a vector of exactly the column type, so a
    // float3x2 accepts a float2 and answers -3 to a float3.
    mi::Sint32 set_value(mi::Size index, IValue* value) override {
        if (!value) return -1;
        if (index >= m_columns) return -2;
        if (mdlsdk::TypeName(value) != ColumnType()) return -3;
        // Columns lie one after another, so column `index` begins at index * m_rows. For a
        // float3x2, setting column 1 writes numbers 2 and 3.
        for (mi::Size r = 0; r < m_rows; ++r) m_store.Set(index * m_rows + r, mdlsdk::Component(value, r));
        return 0;
    }
    // Here the index runs over all the numbers, column after column, while get_value and set_value
    // count columns. A float3x2 has components 0 to 5 but a size of 3.
    double Component(mi::Size index) const override { return index < m_columns * m_rows ? m_store.Get(index) : 0.0; }
    mi::Size Count() const override { return m_columns * m_rows; }

private:
    // A column has one element per row, so scalar "float" with 2 rows gives "float2".
    std::string ColumnType() const { return m_scalar + std::to_string(m_rows); }
    // The column is a view with its own offset and m_rows numbers. Writing to one of its elements
    // reaches the matrix through the shared block, and an index past the last column gives null.
    mi::neuraylib::IValue_vector* Column(mi::Size index) const {
        return index < m_columns ? new VectorValue(ColumnType(), NumberStore(m_store, index * m_rows), m_rows, m_scalar)
                                 : nullptr;
    }
    NumberStore m_store;
    mi::Size m_columns, m_rows;
    std::string m_scalar;
};

// Arrays and structs: their elements.
template <class I, class Type>
class ElementsValue : public ValueObject<I, Type> {
public:
    // Elements are whole value objects held by reference count, unlike vectors and matrices, whose
    // components are numbers in a shared block.
    ElementsValue(std::string type_name, std::vector<Handle<const IValue>> elements)
        : ValueObject<I, Type>(std::move(type_name)), m_elements(std::move(elements)) {}
    mi::Size get_size() const override { return m_elements.size(); }
    const IValue* get_value(mi::Size index) const override {
        // The caller gets a reference of its own, so the element outlives a later set_value that
        // replaces it here.
        return index < m_elements.size() ? Retained(m_elements[index].get()) : nullptr;
    }
    // Only a caller's own values are reached without const (see expressions.h).
    IValue* get_value(mi::Size index) override {
        return index < m_elements.size() ? const_cast<IValue*>(Retained(m_elements[index].get())) : nullptr;
    }
    // Stores the caller's object itself with one more reference, not a copy, so later changes made
    // through the caller's pointer show up in this array or struct. The slot's previous element is
    // released by the assignment.
    mi::Sint32 set_value(mi::Size index, IValue* value) override {
        if (!value) return -1;
        if (index >= m_elements.size()) return -2;
        // Arrays expect the same type at each index and structs expect the type of the declared
        // field, so the derived class supplies the name.
        if (mdlsdk::TypeName(value) != ElementType(index)) return -3;
        m_elements[index] = mi::base::make_handle_dup<const IValue>(value);
        return 0;
    }
    mi::Size Count() const override { return m_elements.size(); }
    const IValue* ElementAt(mi::Size index) const override {
        return index < m_elements.size() ? m_elements[index].get() : nullptr;
    }

protected:
    virtual std::string ElementType(mi::Size index) const = 0;
    std::vector<Handle<const IValue>> m_elements;
};

// Cuts at the last bracket, so "color[4]" gives "color". A name without a bracket gives an empty
// string.
std::string ArrayElementType(const std::string& array) {
    const std::size_t open = array.rfind('[');
    return open == std::string::npos ? std::string() : array.substr(0, open);
}

class ArrayValue final : public ElementsValue<mi::neuraylib::IValue_array, mi::neuraylib::IType_array> {
public:
    using ElementsValue::ElementsValue;
    // Only deferred-size arrays can be resized; for an immediate-sized type the length belongs to
    // the type, and the call returns -1 without changing anything.
    mi::Sint32 set_size(mi::Size size) override {
        Handle<const mi::neuraylib::IType_array> type(get_type());
        if (type && type->is_immediate_sized()) return -1;
        // Shrinking releases the elements at the end. Growing leaves null handles, which the loop
        // below fills: going from 2 to 4 keeps elements 0 and 1 and puts default values at 2 and
        // 3.
        m_elements.resize(size);
        for (auto& element : m_elements) {
            if (!element) element = Handle<const IValue>(DefaultValue(ArrayElementType(m_type_name)));
        }
        return 0;
    }

private:
    std::string ElementType(mi::Size) const override { return ArrayElementType(m_type_name); }
};

// Fields are stored by position in the order of the type's declaration, so access by name first
// turns the name into an index.
class StructValue final : public ElementsValue<mi::neuraylib::IValue_struct, mi::neuraylib::IType_struct> {
public:
    using ElementsValue::ElementsValue;
    // An unknown or null name makes Field return kNoIndex, which get_value turns into null, so no
    // separate test is needed.
    const IValue* get_field(const char* name) const override { return get_value(Field(name)); }
    IValue* get_field(const char* name) override { return get_value(Field(name)); }
    mi::Sint32 set_field(const char* name, IValue* value) override {
        if (!name || !value) return -1;
        const mi::Size index = Field(name);
        // An unknown field is -2. For a known one the result comes from set_value, so a value of
        // the wrong type gives -3.
        return index == kNoIndex ? -2 : set_value(index, value);
    }
    using ElementsValue::get_value;

private:
    mi::Size Field(const char* name) const {
        const auto decl = FindTypeDecl(m_type_name);
        for (std::size_t i = 0; name && decl && i < decl->fields.size(); ++i) {
            if (decl->fields[i].first == name) return i;
        }
        return kNoIndex;
    }
    // An empty name stands for a field that the declaration does not have.
    std::string ElementType(mi::Size index) const override {
        const auto decl = FindTypeDecl(m_type_name);
        return decl && index < decl->fields.size() ? decl->fields[index].second : std::string();
    }
};

// Has no parts at all: Count is overridden to 0 because the default in ValueCore is 1, so
// comparing two of them stops at kind and type name.
class InvalidDfValue final : public ValueObject<mi::neuraylib::IValue_invalid_df, mi::neuraylib::IType_reference> {
public:
    using ValueObject::ValueObject;
    mi::Size Count() const override { return 0; }
};

// Textures, light profiles and BSDF measurements. The stand-in keeps resources as files, not
// as database elements: a resource has no element name (get_value answers null, and set_value
// finds no element to point to), only its file.
template <class I, class Type>
class ResourceValue : public ValueObject<I, Type> {
public:
    ResourceValue(std::string type_name, std::string path) : ValueObject<I, Type>(std::move(type_name)), m_path(std::move(path)) {}
    const char* get_value() const override { return nullptr; }
    mi::Sint32 set_value(const char*) override { return -1; }
    // An empty path is reported as null, so callers can tell a resource without a file from one
    // that has one.
    const char* get_file_path() const override { return m_path.empty() ? nullptr : m_path.c_str(); }
    const std::string& Text() const override { return m_path; }

private:
    std::string m_path;
};

class TextureValue final : public ResourceValue<mi::neuraylib::IValue_texture, mi::neuraylib::IType_texture> {
public:
    TextureValue(std::string type_name, std::string path, int gamma_mode)
        : ResourceValue(std::move(type_name), std::move(path)), m_gamma_mode(gamma_mode) {}
    // tex::gamma_mode: default (the file decides), linear, sRGB (2.2, as the SDK decodes it).
    mi::Float32 get_gamma() const override { return m_gamma_mode == 1 ? 1.0f : m_gamma_mode == 2 ? 2.2f : 0.0f; }
    // Publishes the gamma mode as component 0. CloneValue carries it over through this, and
    // CompareValues uses it to tell apart two textures that have the same file but different gamma
    // modes.
    double Component(mi::Size index) const override { return index == 0 ? m_gamma_mode : 0.0; }

private:
    int m_gamma_mode;
};

using LightProfileValue = ResourceValue<mi::neuraylib::IValue_light_profile, mi::neuraylib::IType_light_profile>;
using BsdfMeasurementValue = ResourceValue<mi::neuraylib::IValue_bsdf_measurement, mi::neuraylib::IType_bsdf_measurement>;

// Splits "float3x2" into its columns (3) and rows (2) and "float" into 1 and 0.
void MatrixShape(const std::string& type, mi::Size* columns, mi::Size* rows) {
    // Reads the single digit on each side of the last 'x'. In "float3x2" the 'x' is at position 6,
    // so position 5 gives 3 columns and position 7 gives 2 rows.
    const std::size_t x = type.rfind('x');
    *columns = x != std::string::npos && x > 0 ? static_cast<mi::Size>(type[x - 1] - '0') : 1;
    *rows = x != std::string::npos && x + 1 < type.size() ? static_cast<mi::Size>(type[x + 1] - '0') : 0;
}

// dynamic_cast turns a null pointer into null and does the same for a value of a class that lacks
// ValueCore. The functions below rely on this to answer with an empty or zero result in both
// cases.
const ValueCore* CoreOf(const IValue* value) { return dynamic_cast<const ValueCore*>(value); }

}  // namespace

// ---- what the stand-in reads

double ValueCore::Component(mi::Size) const { return 0.0; }
// One part is the default, which fits scalars, enums, strings and resources; the kinds with
// several parts or none override it.
mi::Size ValueCore::Count() const { return 1; }
const IValue* ValueCore::ElementAt(mi::Size) const { return nullptr; }
const std::string& ValueCore::Text() const { return Empty(); }

const std::string& TypeName(const IValue* value) {
    const ValueCore* core = CoreOf(value);
    return core ? core->TypeName() : Empty();
}

double Component(const IValue* value, mi::Size index) {
    const ValueCore* core = CoreOf(value);
    return core ? core->Component(index) : 0.0;
}

mi::Size PartCount(const IValue* value) {
    const ValueCore* core = CoreOf(value);
    return core ? core->Count() : 0;
}

// ElementAt only lends its pointer, while this function adds a reference that the caller must
// release, normally by putting the result in a Handle. An index out of range gives null.
const IValue* Element(const IValue* value, mi::Size index) {
    const ValueCore* core = CoreOf(value);
    return core ? Retained(core->ElementAt(index)) : nullptr;
}

const std::string& Text(const IValue* value) {
    const ValueCore* core = CoreOf(value);
    return core ? core->Text() : Empty();
}

// ---- making values

Value* MakeScalarValue(IValue::Kind kind, const char* type_name, double v) {
    // The result is a description to fill in, not yet a usable IValue. Finish takes it over and
    // frees it, so each description made here should end up there exactly once.
    auto* value = new Value(kind, type_name);
    value->components.push_back(v);
    return value;
}

// For a vector the number of components given here becomes its size, since Finish does not pad
// vectors as it does colours and matrices.
Value* MakeVectorValue(IValue::Kind kind, const char* type_name, std::vector<double> components) {
    auto* value = new Value(kind, type_name);
    value->components = std::move(components);
    return value;
}

// Turns a description into the value class that matches its kind. It owns the description from the
// first line on, so the pointer must not be used after the call, even when the result is null for
// an unknown kind.
IValue* Finish(Value* description) {
    const std::unique_ptr<Value> d(description);
    const std::string& type = d->type_name;
    // Scalars without a component read as 0, which also gives a texture described without a gamma
    // mode the default mode.
    auto first = [&d] { return d->components.empty() ? 0.0 : d->components[0]; };
    switch (d->kind) {
        case IValue::VK_BOOL: return new BoolValue(type, NumberStore({first()}));
        case IValue::VK_INT: return new IntValue(type, NumberStore({first()}));
        case IValue::VK_FLOAT: return new FloatValue(type, NumberStore({first()}));
        case IValue::VK_DOUBLE: return new DoubleValue(type, NumberStore({first()}));
        // The code comes from the component and the name from the text. They are not checked
        // against each other or against the declaration, so the description has to supply a
        // matching pair.
        case IValue::VK_ENUM: return new EnumValue(type, ToInteger<mi::Sint32>(first()), d->text);
        case IValue::VK_STRING: return new StringValue(d->text);
        case IValue::VK_VECTOR: {
            // The count is taken before the vector is moved. Arguments may be evaluated in any
            // order, so calling size() in the same call as the move could see an emptied vector.
            const mi::Size count = d->components.size();
            return new VectorValue(type, NumberStore(std::move(d->components)), count, ScalarOf(type));
        }
        case IValue::VK_COLOR:
            // Missing channels are filled with 0 and extra ones dropped, since ColorValue reads
            // exactly three numbers.
            d->components.resize(3, 0.0);
            return new ColorValue(NumberStore(std::move(d->components)));
        case IValue::VK_MATRIX: {
            mi::Size columns = 0, rows = 0;
            MatrixShape(type, &columns, &rows);
            // The type name fixes the shape, and the numbers are padded or cut to fit it. A
            // float3x2 gets 3 * 2 = 6, so the column views stay inside the block.
            d->components.resize(columns * rows, 0.0);
            return new MatrixValue(type, NumberStore(std::move(d->components)), columns, rows, ScalarOf(type));
        }
        case IValue::VK_ARRAY: return new ArrayValue(type, std::move(d->elements));
        case IValue::VK_STRUCT: return new StructValue(type, std::move(d->elements));
        case IValue::VK_INVALID_DF: return new InvalidDfValue(type);
        case IValue::VK_TEXTURE:
        case IValue::VK_LIGHT_PROFILE:
        case IValue::VK_BSDF_MEASUREMENT:
            // The compiler writes every resource as a texture; the type tells them apart.
            if (type == "light_profile") return new LightProfileValue(type, d->text);
            if (type == "bsdf_measurement") return new BsdfMeasurementValue(type, d->text);
            return new TextureValue(type, d->text, ToInteger<int>(first()));
        default: return nullptr;
    }
}

// Builds the zero value of a type, recursing into array elements and struct fields. Kinds that
// have no value here give null.
IValue* DefaultValue(const std::string& type_name) {
    Handle<const IType> type(MakeType(type_name));
    // The name is read back from the type object, so the value carries the type's own name and not
    // necessarily the spelling that was passed in.
    const std::string name = TypeNameOf(type.get());
    switch (type->get_kind()) {
        case IType::TK_BOOL: return Finish(MakeScalarValue(IValue::VK_BOOL, "bool", 0));
        case IType::TK_INT: return Finish(MakeScalarValue(IValue::VK_INT, "int", 0));
        case IType::TK_FLOAT: return Finish(MakeScalarValue(IValue::VK_FLOAT, "float", 0));
        case IType::TK_DOUBLE: return Finish(MakeScalarValue(IValue::VK_DOUBLE, "double", 0));
        case IType::TK_STRING: return Finish(new Value(IValue::VK_STRING, "string"));
        case IType::TK_ENUM: {
            Handle<const mi::neuraylib::IType_enum> e(type->get_interface<mi::neuraylib::IType_enum>());
            // An enum defaults to its first declared value, whose code need not be 0. With no
            // values declared it gets code 0 and an empty name.
            auto* v = MakeScalarValue(IValue::VK_ENUM, name.c_str(), e->get_size() ? e->get_value_code(0) : 0);
            v->SetString(e->get_size() ? e->get_value_name(0) : "");
            return Finish(v);
        }
        case IType::TK_VECTOR:
        case IType::TK_COLOR:
        case IType::TK_MATRIX: {
            const IValue::Kind kind = type->get_kind() == IType::TK_VECTOR ? IValue::VK_VECTOR
                                      : type->get_kind() == IType::TK_COLOR ? IValue::VK_COLOR
                                                                            : IValue::VK_MATRIX;
            // The count is clamped at 0 before it becomes a vector size, since a negative one
            // would turn into a huge unsigned number.
            return Finish(MakeVectorValue(kind, name.c_str(), std::vector<double>(std::max(ComponentCount(name), 0), 0.0)));
        }
        case IType::TK_ARRAY: {
            Handle<const mi::neuraylib::IType_array> a(type->get_interface<mi::neuraylib::IType_array>());
            auto* v = new Value(IValue::VK_ARRAY, name);
            // Only an immediate-sized array has a known length to fill, so a deferred-size one
            // starts empty and can grow through set_size.
            for (mi::Size i = 0; a->is_immediate_sized() && i < a->get_size(); ++i) {
                v->elements.emplace_back(DefaultValue(ArrayElementType(name)));
            }
            return Finish(v);
        }
        case IType::TK_STRUCT: {
            auto* v = new Value(IValue::VK_STRUCT, name);
            if (const auto decl = FindTypeDecl(name)) {
                // Elements follow the order of the declaration, which Field and ElementType in
                // StructValue depend on. A struct without a declaration ends up with no elements.
                for (const auto& field : decl->fields) v->elements.emplace_back(DefaultValue(field.second));
            }
            return Finish(v);
        }
        case IType::TK_TEXTURE:
        case IType::TK_LIGHT_PROFILE:
        // All three resource kinds are described as a texture, and Finish chooses the class by
        // type name. The text stays empty, so the result has no file path.
        case IType::TK_BSDF_MEASUREMENT: return Finish(new Value(IValue::VK_TEXTURE, name));
        case IType::TK_BSDF:
        case IType::TK_HAIR_BSDF:
        case IType::TK_EDF:
        case IType::TK_VDF: return Finish(new Value(IValue::VK_INVALID_DF, name));
        default: return nullptr;
    }
}

// Makes a deep copy by writing the value back into a description and finishing it again. The copy
// gets its own numbers, so cloning one component of a vector yields a free scalar that no longer
// writes to the vector.
IValue* CloneValue(const IValue* value) {
    const ValueCore* core = CoreOf(value);
    if (!core) {
        return nullptr;
    }
    auto* d = new Value(value->get_kind(), core->TypeName());
    d->text = core->Text();
    switch (value->get_kind()) {
        case IValue::VK_ARRAY:
        case IValue::VK_STRUCT:
            // ElementAt lends the element without adding a reference, so nothing has to be
            // released here; the clone is owned by the handle in `elements`.
            for (mi::Size i = 0; i < core->Count(); ++i) d->elements.emplace_back(CloneValue(core->ElementAt(i)));
            break;
        case IValue::VK_INVALID_DF:
            break;
        case IValue::VK_TEXTURE:
        case IValue::VK_LIGHT_PROFILE:
        case IValue::VK_BSDF_MEASUREMENT:
            // Component 0 is the gamma mode of a texture and 0 for the other two kinds. The path
            // is already in `text`.
            d->components.push_back(core->Component(0));
            break;
        default:
            // Enums and strings come through here too. An enum's code is its single component, and
            // a string contributes one zero that Finish ignores.
            for (mi::Size i = 0; i < core->Count(); ++i) d->components.push_back(core->Component(i));
    }
    return Finish(d);
}

// Gives -1, 0 or 1 by the first difference in kind, type name, text, part count and then the parts
// in order. Null sorts before any value, and two nulls are equal. For example, float3(1, 2, 3)
// against float3(1, 3, 0) is decided at component 1 and gives -1.
mi::Sint32 CompareValues(const IValue* lhs, const IValue* rhs) {
    auto order = [](auto a, auto b) -> mi::Sint32 { return a < b ? -1 : (b < a ? 1 : 0); };
    if (!lhs || !rhs) return order(lhs != nullptr, rhs != nullptr);
    if (const mi::Sint32 c = order(lhs->get_kind(), rhs->get_kind())) return c;
    if (const mi::Sint32 c = order(TypeName(lhs), TypeName(rhs))) return c;
    if (const mi::Sint32 c = order(Text(lhs), Text(rhs))) return c;
    // Once the counts are known to be equal, the loop can index both sides with one counter.
    if (const mi::Sint32 c = order(PartCount(lhs), PartCount(rhs))) return c;
    const bool elements = lhs->get_kind() == IValue::VK_ARRAY || lhs->get_kind() == IValue::VK_STRUCT;
    for (mi::Size i = 0; i < PartCount(lhs); ++i) {
        if (elements) {
            // Element adds a reference to what it returns, and these handles release it at the end
            // of each pass.
            Handle<const IValue> a(Element(lhs, i)), b(Element(rhs, i));
            if (const mi::Sint32 c = CompareValues(a.get(), b.get())) return c;
        } else if (const mi::Sint32 c = order(Component(lhs, i), Component(rhs, i))) {
            return c;
        }
    }
    return 0;
}

std::string DumpValue(const IValue* value) {
    if (!value) return "(null)";
    auto number = [](double v) {
        char buffer[32];
        // %g keeps six significant digits, so 1234.5678 prints as 1234.57. The text is meant for
        // reading and cannot always be turned back into the same number.
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return std::string(buffer);
    };
    const std::string& type = TypeName(value);
    switch (value->get_kind()) {
        case IValue::VK_BOOL: return Component(value, 0) != 0.0 ? "true" : "false";
        case IValue::VK_INT:
        case IValue::VK_FLOAT:
        case IValue::VK_DOUBLE: return number(Component(value, 0));
        case IValue::VK_ENUM: return type + "::" + Text(value) + "(" + number(Component(value, 0)) + ")";
        case IValue::VK_STRING: return "\"" + Text(value) + "\"";
        case IValue::VK_INVALID_DF: return type + "()";
        case IValue::VK_TEXTURE:
        case IValue::VK_LIGHT_PROFILE:
        case IValue::VK_BSDF_MEASUREMENT: return type + "(\"" + Text(value) + "\")";
        case IValue::VK_ARRAY:
        case IValue::VK_STRUCT: {
            std::string text = type + "(";
            for (mi::Size i = 0; i < PartCount(value); ++i) {
                Handle<const IValue> element(Element(value, i));
                text += (i ? ", " : "") + DumpValue(element.get());
            }
            return text + ")";
        }
        default: {
            std::string text = type + "(";
            // Vectors, colours and matrices print as a flat list of components; a matrix therefore
            // appears column after column, without inner brackets.
            for (mi::Size i = 0; i < PartCount(value); ++i) text += (i ? ", " : "") + number(Component(value, i));
            return text + ")";
        }
    }
}

// ---- expressions

const std::string& TypeName(const IExpression* expression) {
    // As with values, a null expression or one of a class without ExpressionCore gives an empty
    // name.
    const auto* core = dynamic_cast<const ExpressionCore*>(expression);
    return core ? core->TypeName() : Empty();
}

template <class I>
const IType* ExpressionObject<I>::get_type() const {
    return MakeType(m_type_name);
}

// The body of get_type lives in this file, so the template has to be instantiated here for each
// interface in use. An expression class built on another interface needs its own line, or linking
// fails.
template class ExpressionObject<mi::neuraylib::IExpression_constant>;
template class ExpressionObject<mi::neuraylib::IExpression_call>;
template class ExpressionObject<mi::neuraylib::IExpression_parameter>;
template class ExpressionObject<mi::neuraylib::IExpression_direct_call>;
template class ExpressionObject<mi::neuraylib::IExpression_temporary>;

// The constant keeps its type for life: a value whose type name differs is refused with -2. An
// accepted value is shared by reference, not copied.
mi::Sint32 ConstantExpression::set_value(IValue* value) {
    if (!value) return -1;
    if (mdlsdk::TypeName(value) != m_type_name) return -2;
    m_value = mi::base::make_handle_dup<const IValue>(value);
    return 0;
}

// Returns whether the element exists, and writes what it yields to *type_name: a function's return
// type, "material" for a material instance, or an empty string for an element that cannot be
// called. When the result is false, *type_name is left untouched.
bool CallElementType(mi::neuraylib::ITransaction* transaction, const char* name, std::string* type_name) {
    if (!transaction || !name) return false;
    Handle<const mi::base::IInterface> element(transaction->access(name));
    if (!element) return false;
    if (Handle<const mi::neuraylib::IFunction_call> call{element->get_interface<mi::neuraylib::IFunction_call>()}) {
        Handle<const IType> type(call->get_return_type());
        *type_name = TypeNameOf(type.get());
        return true;
    }
    if (Handle<const mi::neuraylib::IMaterial_instance> instance{element->get_interface<mi::neuraylib::IMaterial_instance>()}) {
        *type_name = "material";
        return true;
    }
    *type_name = std::string();
    // Still true, since the element was found; the empty type name is what tells the caller that
    // it is not callable.
    return true;
}

// Accepts only an existing element whose result type equals the type of this expression. Returns
// -1 for a null name, -2 without a transaction or element, -3 for an element that is not a call
// and -4 for a type mismatch.
mi::Sint32 CallExpression::set_call(const char* name) {
    if (!name) return -1;
    if (!m_transaction) return -2;
    Handle<const mi::base::IInterface> element(m_transaction->access(name));
    // Looked up here before CallElementType does so again, because that function leaves `type`
    // empty for a missing element, which would otherwise be reported as -3.
    if (!element) return -2;
    std::string type;
    CallElementType(m_transaction.get(), name, &type);
    if (type.empty()) return -3;
    if (type != m_type_name) return -4;
    // Assigned only after each check has passed, so a failed call keeps the previous target.
    m_call = name;
    return 0;
}

// Copies an expression tree so that arguments and constants are not shared with the source. Null,
// or an unknown kind, gives null.
IExpression* CloneExpression(const IExpression* expression) {
    if (!expression) return nullptr;
    const std::string& type = TypeName(expression);
    switch (expression->get_kind()) {
        case IExpression::EK_CONSTANT: {
            Handle<const mi::neuraylib::IExpression_constant> c(expression->get_interface<mi::neuraylib::IExpression_constant>());
            Handle<const IValue> value(c->get_value());
            return new ConstantExpression(CloneValue(value.get()));
        }
        case IExpression::EK_CALL: {
            // Goes to the concrete class because the public interface does not expose the
            // transaction that a call expression holds. A call implemented by another class cannot
            // be copied and gives null.
            const auto* call = dynamic_cast<const CallExpression*>(expression);
            return call ? call->Copy() : nullptr;
        }
        case IExpression::EK_PARAMETER: {
            Handle<const mi::neuraylib::IExpression_parameter> p(expression->get_interface<mi::neuraylib::IExpression_parameter>());
            return new ParameterExpression(p->get_index(), type);
        }
        case IExpression::EK_DIRECT_CALL: {
            Handle<const mi::neuraylib::IExpression_direct_call> d(
                expression->get_interface<mi::neuraylib::IExpression_direct_call>());
            Handle<const IExpression_list> arguments(d->get_arguments());
            // The handle gives up its reference when this case returns, so the new expression has
            // to hold one of its own on the list.
            Handle<IExpression_list> copy(CloneExpressionList(arguments.get()));
            return new DirectCallExpression(d->get_definition(), type, copy.get());
        }
        case IExpression::EK_TEMPORARY: {
            Handle<const mi::neuraylib::IExpression_temporary> t(expression->get_interface<mi::neuraylib::IExpression_temporary>());
            return new TemporaryExpression(t->get_index(), type);
        }
        default: return nullptr;
    }
}

IExpression_list* CloneExpressionList(const IExpression_list* list) {
    if (!list) return nullptr;
    auto* copy = new ExpressionList();
    for (mi::Size i = 0; i < list->get_size(); ++i) {
        Handle<const IExpression> e(list->get_expression(i));
        Handle<IExpression> cloned(CloneExpression(e.get()));
        // An expression that cannot be cloned is left out along with its name, so the copy can be
        // shorter than the source and later indices can shift.
        if (cloned) copy->add_expression(list->get_name(i), cloned.get());
    }
    return copy;
}

// Orders by kind, then type name, then by what that kind holds, with the same -1, 0, 1 result and
// the same treatment of null as CompareValues. The kinds must match before the switch, since both
// sides are asked for the same interface.
mi::Sint32 CompareExpressions(const IExpression* lhs, const IExpression* rhs) {
    auto order = [](auto a, auto b) -> mi::Sint32 { return a < b ? -1 : (b < a ? 1 : 0); };
    if (!lhs || !rhs) return order(lhs != nullptr, rhs != nullptr);
    if (const mi::Sint32 c = order(lhs->get_kind(), rhs->get_kind())) return c;
    if (const mi::Sint32 c = order(TypeName(lhs), TypeName(rhs))) return c;
    switch (lhs->get_kind()) {
        case IExpression::EK_CONSTANT: {
            Handle<const mi::neuraylib::IExpression_constant> a(lhs->get_interface<mi::neuraylib::IExpression_constant>());
            Handle<const mi::neuraylib::IExpression_constant> b(rhs->get_interface<mi::neuraylib::IExpression_constant>());
            Handle<const IValue> x(a->get_value()), y(b->get_value());
            return CompareValues(x.get(), y.get());
        }
        case IExpression::EK_CALL: {
            Handle<const mi::neuraylib::IExpression_call> a(lhs->get_interface<mi::neuraylib::IExpression_call>());
            Handle<const mi::neuraylib::IExpression_call> b(rhs->get_interface<mi::neuraylib::IExpression_call>());
            // Wrapped in std::string so that the text is compared; `<` on two const char pointers
            // would compare addresses.
            return order(std::string(a->get_call()), std::string(b->get_call()));
        }
        case IExpression::EK_PARAMETER: {
            Handle<const mi::neuraylib::IExpression_parameter> a(lhs->get_interface<mi::neuraylib::IExpression_parameter>());
            Handle<const mi::neuraylib::IExpression_parameter> b(rhs->get_interface<mi::neuraylib::IExpression_parameter>());
            return order(a->get_index(), b->get_index());
        }
        case IExpression::EK_TEMPORARY: {
            Handle<const mi::neuraylib::IExpression_temporary> a(lhs->get_interface<mi::neuraylib::IExpression_temporary>());
            Handle<const mi::neuraylib::IExpression_temporary> b(rhs->get_interface<mi::neuraylib::IExpression_temporary>());
            return order(a->get_index(), b->get_index());
        }
        case IExpression::EK_DIRECT_CALL: {
            Handle<const mi::neuraylib::IExpression_direct_call> a(lhs->get_interface<mi::neuraylib::IExpression_direct_call>());
            Handle<const mi::neuraylib::IExpression_direct_call> b(rhs->get_interface<mi::neuraylib::IExpression_direct_call>());
            if (const mi::Sint32 c = order(std::string(a->get_definition()), std::string(b->get_definition()))) return c;
            // Arguments count only after the definition names agree. The recursion through the
            // lists makes this a comparison of whole trees.
            Handle<const IExpression_list> x(a->get_arguments()), y(b->get_arguments());
            return CompareExpressionLists(x.get(), y.get());
        }
        default: return 0;
    }
}

// The shorter list sorts first; for equal lengths the pairs are compared by position, name before
// expression. Order matters: (a: 1, b: 2) and (b: 2, a: 1) differ at index 0, where "a" sorts
// before "b", giving -1.
mi::Sint32 CompareExpressionLists(const IExpression_list* lhs, const IExpression_list* rhs) {
    auto order = [](auto a, auto b) -> mi::Sint32 { return a < b ? -1 : (b < a ? 1 : 0); };
    if (!lhs || !rhs) return order(lhs != nullptr, rhs != nullptr);
    if (const mi::Sint32 c = order(lhs->get_size(), rhs->get_size())) return c;
    for (mi::Size i = 0; i < lhs->get_size(); ++i) {
        if (const mi::Sint32 c = order(std::string(lhs->get_name(i)), std::string(rhs->get_name(i)))) return c;
        Handle<const IExpression> a(lhs->get_expression(i)), b(rhs->get_expression(i));
        if (const mi::Sint32 c = CompareExpressions(a.get(), b.get())) return c;
    }
    return 0;
}

// `depth` affects only direct calls, which print their arguments over several lines; the other
// kinds print on one line and ignore it.
std::string DumpExpression(const IExpression* expression, std::size_t depth) {
    if (!expression) return "(null)";
    switch (expression->get_kind()) {
        case IExpression::EK_CONSTANT: {
            Handle<const mi::neuraylib::IExpression_constant> c(expression->get_interface<mi::neuraylib::IExpression_constant>());
            Handle<const IValue> value(c->get_value());
            return DumpValue(value.get());
        }
        case IExpression::EK_CALL: {
            Handle<const mi::neuraylib::IExpression_call> c(expression->get_interface<mi::neuraylib::IExpression_call>());
            return std::string("call \"") + c->get_call() + "\"";
        }
        case IExpression::EK_PARAMETER: {
            Handle<const mi::neuraylib::IExpression_parameter> p(expression->get_interface<mi::neuraylib::IExpression_parameter>());
            return "parameter " + std::to_string(p->get_index());
        }
        case IExpression::EK_TEMPORARY: {
            Handle<const mi::neuraylib::IExpression_temporary> t(expression->get_interface<mi::neuraylib::IExpression_temporary>());
            return "temporary " + std::to_string(t->get_index());
        }
        case IExpression::EK_DIRECT_CALL: {
            Handle<const mi::neuraylib::IExpression_direct_call> d(
                expression->get_interface<mi::neuraylib::IExpression_direct_call>());
            Handle<const IExpression_list> arguments(d->get_arguments());
            return std::string(d->get_definition()) + " " + DumpExpressionList(arguments.get(), depth);
        }
        default: return "(unknown)";
    }
}

std::string DumpExpressionList(const IExpression_list* list, std::size_t depth) {
    if (!list) return "(null)";
    // Arguments are indented one level deeper than the line that holds the opening bracket. At
    // depth 1 they start after 8 spaces and the closing bracket after 4.
    const std::string indent((depth + 1) * 4, ' ');
    std::string text = "(";
    for (mi::Size i = 0; i < list->get_size(); ++i) {
        Handle<const IExpression> e(list->get_expression(i));
        text += "\n" + indent + list->get_name(i) + ": " + DumpExpression(e.get(), depth + 1);
    }
    // The closing bracket gets its own line only when something was printed, so an empty list is
    // just "()".
    return text + (list->get_size() ? "\n" + std::string(depth * 4, ' ') : "") + ")";
}

// ---- annotations

mi::Sint32 AnnotationBlock::set_annotation(mi::Size index, const mi::neuraylib::IAnnotation* annotation) {
    if (!annotation) return -1;
    if (index >= m_items.size()) return -2;
    // Takes a reference of its own on the annotation and releases the one that was in this slot.
    // The block's size does not change; add_annotation is the way to grow it.
    m_items[index] = mi::base::make_handle_dup(annotation);
    return 0;
}

mi::Sint32 AnnotationBlock::add_annotation(mi::neuraylib::IAnnotation* annotation) {
    if (!annotation) return -1;
    m_items.push_back(mi::base::make_handle_dup<const mi::neuraylib::IAnnotation>(annotation));
    return 0;
}

// Prints the name and then the arguments in the same layout as a direct call, so annotations and
// expressions nest at matching depths.
std::string DumpAnnotation(const mi::neuraylib::IAnnotation* annotation, std::size_t depth) {
    if (!annotation) return "(null)";
    Handle<const IExpression_list> arguments(annotation->get_arguments());
    return std::string(annotation->get_name()) + " " + DumpExpressionList(arguments.get(), depth);
}

}  // namespace mdlsdk
