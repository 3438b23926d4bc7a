// Implementations of the typed values. Numbers keep their own C++ type and convert on every
// get and set, the way the interface promises; the elements of compounds are numbers of the
// compound's storage, so that setting one through get_value(key) changes the compound.
#include "values.h"

#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <type_traits>

#include "numbers.h"

namespace mdlsdk {
namespace {

constexpr mi::Size kNoIndex = static_cast<mi::Size>(-1);

// Converts between the number types as the number interfaces do: booleans read 1 and 0 and
// are set by "non-zero", floats become integers towards zero and at the limits of the type.
template <class To, class From>
To Convert(From v) {
    if constexpr (std::is_same_v<To, bool>) {
        return v != From{};
    } else if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
        return ToInteger<To>(static_cast<double>(v));
    } else {
        return static_cast<To>(v);
    }
}

// A number stored in `*slot`: its own value, or an element of a compound it keeps alive.
template <class I, class T>
class NumberValue final : public Object<I> {
public:
    explicit NumberValue(const char* type_name) : m_type_name(type_name), m_slot(&m_own) {}
    NumberValue(const char* type_name, T* slot, const mi::base::IInterface* owner)
        : m_type_name(type_name), m_slot(slot), m_owner(Retained(owner)) {}
    const char* get_type_name() const override { return m_type_name; }

    void get_value(bool& v) const override { v = Convert<bool>(*m_slot); }
    void set_value(bool v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Uint8& v) const override { v = Convert<mi::Uint8>(*m_slot); }
    void set_value(mi::Uint8 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Uint16& v) const override { v = Convert<mi::Uint16>(*m_slot); }
    void set_value(mi::Uint16 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Uint32& v) const override { v = Convert<mi::Uint32>(*m_slot); }
    void set_value(mi::Uint32 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Uint64& v) const override { v = Convert<mi::Uint64>(*m_slot); }
    void set_value(mi::Uint64 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Sint8& v) const override { v = Convert<mi::Sint8>(*m_slot); }
    void set_value(mi::Sint8 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Sint16& v) const override { v = Convert<mi::Sint16>(*m_slot); }
    void set_value(mi::Sint16 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Sint32& v) const override { v = Convert<mi::Sint32>(*m_slot); }
    void set_value(mi::Sint32 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Sint64& v) const override { v = Convert<mi::Sint64>(*m_slot); }
    void set_value(mi::Sint64 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Float32& v) const override { v = Convert<mi::Float32>(*m_slot); }
    void set_value(mi::Float32 v) override { *m_slot = Convert<T>(v); }
    void get_value(mi::Float64& v) const override { v = Convert<mi::Float64>(*m_slot); }
    void set_value(mi::Float64 v) override { *m_slot = Convert<T>(v); }

private:
    const char* m_type_name;
    T m_own{};
    T* m_slot;
    Handle<const mi::base::IInterface> m_owner;
};

// The number interface and type name of a compound's element type.
template <class E>
struct Element;
template <>
struct Element<bool> {
    using Interface = mi::IBoolean;
    static constexpr const char* kName = "Boolean";
};
template <>
struct Element<mi::Sint32> {
    using Interface = mi::ISint32;
    static constexpr const char* kName = "Sint32";
};
template <>
struct Element<mi::Uint32> {
    using Interface = mi::IUint32;
    static constexpr const char* kName = "Uint32";
};
template <>
struct Element<mi::Float32> {
    using Interface = mi::IFloat32;
    static constexpr const char* kName = "Float32";
};
template <>
struct Element<mi::Float64> {
    using Interface = mi::IFloat64;
    static constexpr const char* kName = "Float64";
};

// Vectors and colours of `N` elements E, with the keys of their kind; `Struct` is the plain
// value type the interface I reads and writes whole.
template <class I, class E, std::size_t N, class Struct>
class CompoundValue final : public Object<I> {
public:
    CompoundValue(std::string type_name, const char* const* keys) : m_type_name(std::move(type_name)), m_keys(keys) {}
    CompoundValue(std::string type_name, const char* const* keys, const E (&initial)[N])
        : CompoundValue(std::move(type_name), keys) {
        std::copy(initial, initial + N, m_values);
    }

    const char* get_type_name() const override { return m_type_name.c_str(); }

    // IData_collection
    mi::Size get_length() const override { return N; }
    const char* get_key(mi::Size index) const override { return index < N ? m_keys[index] : nullptr; }
    bool has_key(const char* key) const override { return Index(key) != kNoIndex; }
    const mi::base::IInterface* get_value(const char* key) const override { return ElementAt(Index(key)); }
    mi::base::IInterface* get_value(const char* key) override { return ElementAt(Index(key)); }
    const mi::base::IInterface* get_value(mi::Size index) const override { return ElementAt(index); }
    mi::base::IInterface* get_value(mi::Size index) override { return ElementAt(index); }
    mi::Sint32 set_value(const char* key, mi::base::IInterface* value) override {
        if (!key || !value) return -1;
        const mi::Size index = Index(key);
        return index == kNoIndex ? -2 : set_value(index, value);
    }
    mi::Sint32 set_value(mi::Size index, mi::base::IInterface* value) override {
        if (!value) return -1;
        if (index >= N) return -2;
        Handle<const typename Element<E>::Interface> number(value->get_interface<typename Element<E>::Interface>());
        if (!number) return -3;
        number->get_value(m_values[index]);
        return 0;
    }

    // ICompound (vectors are one column)
    mi::Size get_number_of_rows() const override { return N; }
    mi::Size get_number_of_columns() const override { return 1; }
    const char* get_element_type_name() const override { return Element<E>::kName; }
    bool get_value(mi::Size row, mi::Size column, bool& v) const override { return Get(row, column, v); }
    bool get_value(mi::Size row, mi::Size column, mi::Sint32& v) const override { return Get(row, column, v); }
    bool get_value(mi::Size row, mi::Size column, mi::Uint32& v) const override { return Get(row, column, v); }
    bool get_value(mi::Size row, mi::Size column, mi::Float32& v) const override { return Get(row, column, v); }
    bool get_value(mi::Size row, mi::Size column, mi::Float64& v) const override { return Get(row, column, v); }
    bool set_value(mi::Size row, mi::Size column, bool v) override { return Set(row, column, v); }
    bool set_value(mi::Size row, mi::Size column, mi::Sint32 v) override { return Set(row, column, v); }
    bool set_value(mi::Size row, mi::Size column, mi::Uint32 v) override { return Set(row, column, v); }
    bool set_value(mi::Size row, mi::Size column, mi::Float32 v) override { return Set(row, column, v); }
    bool set_value(mi::Size row, mi::Size column, mi::Float64 v) override { return Set(row, column, v); }
    void get_values(bool* v) const override { GetAll(v); }
    void get_values(mi::Sint32* v) const override { GetAll(v); }
    void get_values(mi::Uint32* v) const override { GetAll(v); }
    void get_values(mi::Float32* v) const override { GetAll(v); }
    void get_values(mi::Float64* v) const override { GetAll(v); }
    void set_values(const bool* v) override { SetAll(v); }
    void set_values(const mi::Sint32* v) override { SetAll(v); }
    void set_values(const mi::Uint32* v) override { SetAll(v); }
    void set_values(const mi::Float32* v) override { SetAll(v); }
    void set_values(const mi::Float64* v) override { SetAll(v); }

    // The interface's own whole-value accessors. The plain structs hold their elements first
    // and in order (x, y, z, w; r, g, b, a); a colour of three has the alpha of an opaque one.
    Struct get_value() const override {
        Struct s{};
        get_value(s);
        return s;
    }
    void get_value(Struct& s) const override {
        E* out = reinterpret_cast<E*>(&s);
        for (std::size_t i = 0; i < N; ++i) out[i] = m_values[i];
        if constexpr (std::is_same_v<Struct, mi::Color_struct> && N == 3) s.a = 1.0f;
    }
    void set_value(const Struct& s) override {
        const E* in = reinterpret_cast<const E*>(&s);
        for (std::size_t i = 0; i < N; ++i) m_values[i] = in[i];
    }

private:
    mi::Size Index(const char* key) const {
        for (std::size_t i = 0; key && i < N; ++i) {
            if (std::strcmp(m_keys[i], key) == 0) return i;
        }
        return kNoIndex;
    }
    mi::base::IInterface* ElementAt(mi::Size index) const {
        if (index >= N) return nullptr;
        return new NumberValue<typename Element<E>::Interface, E>(Element<E>::kName, const_cast<E*>(&m_values[index]), this);
    }
    template <class T>
    bool Get(mi::Size row, mi::Size column, T& v) const {
        if (row >= N || column != 0) return false;
        v = Convert<T>(m_values[row]);
        return true;
    }
    template <class T>
    bool Set(mi::Size row, mi::Size column, T v) {
        if (row >= N || column != 0) return false;
        m_values[row] = Convert<E>(v);
        return true;
    }
    template <class T>
    void GetAll(T* v) const {
        for (std::size_t i = 0; i < N; ++i) v[i] = Convert<T>(m_values[i]);
    }
    template <class T>
    void SetAll(const T* v) {
        for (std::size_t i = 0; i < N; ++i) m_values[i] = Convert<E>(v[i]);
    }

    std::string m_type_name;
    const char* const* m_keys;
    E m_values[N] = {};
};

constexpr const char* kVectorKeys[] = {"x", "y", "z", "w"};
constexpr const char* kColorKeys[] = {"r", "g", "b", "a"};

class StringValue final : public Object<mi::IString> {
public:
    explicit StringValue(std::string text = {}) : m_value(std::move(text)) {}
    const char* get_type_name() const override { return "String"; }
    const char* get_c_str() const override { return m_value.c_str(); }
    void set_c_str(const char* text) override { m_value = text ? text : ""; }

private:
    std::string m_value;
};

class VoidValue final : public Object<mi::IVoid> {
public:
    const char* get_type_name() const override { return "Void"; }
};

class PointerValue final : public Object<mi::IPointer> {
public:
    const char* get_type_name() const override { return "Pointer<Interface>"; }
    mi::Sint32 set_pointer(mi::base::IInterface* pointer) override {
        m_pointer = mi::base::make_handle_dup(pointer);
        return 0;
    }
    mi::base::IInterface* get_pointer() const override { return Retained(m_pointer.get()); }
    using mi::IPointer::get_pointer;

private:
    Handle<mi::base::IInterface> m_pointer;
};

// Whether `value` may be an element of a collection of `element_type` ("Interface": any).
bool OfType(const mi::base::IInterface* value, const std::string& element_type) {
    if (!value) return false;
    if (element_type == "Interface") return true;
    Handle<const mi::IData> data(value->get_interface<mi::IData>());
    return data && element_type == data->get_type_name();
}

class MapValue final : public Object<mi::IMap> {
public:
    explicit MapValue(std::string element_type) : m_element_type(std::move(element_type)) {}
    const char* get_type_name() const override { return m_type_name.c_str(); }
    mi::Size get_length() const override { return m_values.size(); }
    const char* get_key(mi::Size index) const override {
        const auto it = At(index);
        return it == m_values.end() ? nullptr : it->first.c_str();
    }
    bool has_key(const char* key) const override { return key && m_values.count(key) != 0; }
    const mi::base::IInterface* get_value(const char* key) const override { return Find(key); }
    mi::base::IInterface* get_value(const char* key) override { return Find(key); }
    const mi::base::IInterface* get_value(mi::Size index) const override {
        const auto it = At(index);
        return it == m_values.end() ? nullptr : Retained(it->second.get());
    }
    mi::base::IInterface* get_value(mi::Size index) override {
        const auto it = At(index);
        return it == m_values.end() ? nullptr : Retained(it->second.get());
    }
    mi::Sint32 set_value(const char* key, mi::base::IInterface* value) override {
        if (!key || !value) return -1;
        const auto it = m_values.find(key);
        if (it == m_values.end()) return -2;
        if (!OfType(value, m_element_type)) return -3;
        it->second = mi::base::make_handle_dup(value);
        return 0;
    }
    mi::Sint32 set_value(mi::Size index, mi::base::IInterface* value) override {
        if (!value) return -1;
        const auto it = At(index);
        if (it == m_values.end()) return -2;
        if (!OfType(value, m_element_type)) return -3;
        m_values[it->first] = mi::base::make_handle_dup(value);
        return 0;
    }
    bool empty() const override { return m_values.empty(); }
    void clear() override { m_values.clear(); }
    mi::Sint32 insert(const char* key, mi::base::IInterface* value) override {
        if (!key || !value) return -1;
        if (m_values.count(key)) return -2;
        if (!OfType(value, m_element_type)) return -3;
        m_values[key] = mi::base::make_handle_dup(value);
        return 0;
    }
    mi::Sint32 erase(const char* key) override {
        if (!key) return -1;
        return m_values.erase(key) ? 0 : -2;
    }

private:
    using Values = std::map<std::string, Handle<mi::base::IInterface>>;
    Values::const_iterator At(mi::Size index) const {
        if (index >= m_values.size()) return m_values.end();
        auto it = m_values.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        return it;
    }
    mi::base::IInterface* Find(const char* key) const {
        if (!key) return nullptr;
        const auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : Retained(it->second.get());
    }

    std::string m_element_type;
    std::string m_type_name = "Map<" + m_element_type + ">";
    Values m_values;
};

class ArrayValue final : public Object<mi::IArray> {
public:
    ArrayValue(std::string element_type, std::vector<Handle<mi::base::IInterface>> elements)
        : m_element_type(std::move(element_type)), m_elements(std::move(elements)) {}
    const char* get_type_name() const override { return m_type_name.c_str(); }
    mi::Size get_length() const override { return m_elements.size(); }
    const char* get_key(mi::Size index) const override { return index < m_keys.size() ? m_keys[index].c_str() : nullptr; }
    bool has_key(const char* key) const override { return Index(key) != kNoIndex; }
    const mi::base::IInterface* get_value(const char* key) const override { return get_element(Index(key)); }
    mi::base::IInterface* get_value(const char* key) override { return get_element(Index(key)); }
    const mi::base::IInterface* get_value(mi::Size index) const override { return get_element(index); }
    mi::base::IInterface* get_value(mi::Size index) override { return get_element(index); }
    mi::Sint32 set_value(const char* key, mi::base::IInterface* value) override {
        if (!key || !value) return -1;
        const mi::Size index = Index(key);
        return index == kNoIndex ? -2 : set_value(index, value);
    }
    mi::Sint32 set_value(mi::Size index, mi::base::IInterface* value) override {
        if (!value) return -1;
        if (index >= m_elements.size()) return -2;
        return set_element(index, value) == 0 ? 0 : -3;
    }
    const mi::base::IInterface* get_element(mi::Size index) const override {
        return index < m_elements.size() ? Retained(m_elements[index].get()) : nullptr;
    }
    mi::base::IInterface* get_element(mi::Size index) override {
        return index < m_elements.size() ? Retained(m_elements[index].get()) : nullptr;
    }
    mi::Sint32 set_element(mi::Size index, mi::base::IInterface* element) override {
        if (index >= m_elements.size()) return -1;
        if (!OfType(element, m_element_type)) return -2;
        m_elements[index] = mi::base::make_handle_dup(element);
        return 0;
    }
    bool empty() const override { return m_elements.empty(); }

private:
    mi::Size Index(const char* key) const {
        for (std::size_t i = 0; key && i < m_keys.size(); ++i) {
            if (m_keys[i] == key) return i;
        }
        return kNoIndex;
    }

    std::string m_element_type;
    std::vector<Handle<mi::base::IInterface>> m_elements;
    std::string m_type_name = m_element_type + "[" + std::to_string(m_elements.size()) + "]";
    std::vector<std::string> m_keys = [this] {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < m_elements.size(); ++i) keys.push_back(std::to_string(i));
        return keys;
    }();
};

template <class I, class E, std::size_t N, class Struct>
mi::base::IInterface* MakeCompound(const std::string& name, const char* const* keys) {
    return new CompoundValue<I, E, N, Struct>(name, keys);
}

mi::base::IInterface* CreateVector(const std::string& element, int n, const std::string& name) {
    using namespace mi;
    if (element == "Boolean") {
        if (n == 2) return MakeCompound<IBoolean_2, bool, 2, Boolean_2_struct>(name, kVectorKeys);
        if (n == 3) return MakeCompound<IBoolean_3, bool, 3, Boolean_3_struct>(name, kVectorKeys);
        if (n == 4) return MakeCompound<IBoolean_4, bool, 4, Boolean_4_struct>(name, kVectorKeys);
    } else if (element == "Sint32") {
        if (n == 2) return MakeCompound<ISint32_2, Sint32, 2, Sint32_2_struct>(name, kVectorKeys);
        if (n == 3) return MakeCompound<ISint32_3, Sint32, 3, Sint32_3_struct>(name, kVectorKeys);
        if (n == 4) return MakeCompound<ISint32_4, Sint32, 4, Sint32_4_struct>(name, kVectorKeys);
    } else if (element == "Uint32") {
        if (n == 2) return MakeCompound<IUint32_2, Uint32, 2, Uint32_2_struct>(name, kVectorKeys);
        if (n == 3) return MakeCompound<IUint32_3, Uint32, 3, Uint32_3_struct>(name, kVectorKeys);
        if (n == 4) return MakeCompound<IUint32_4, Uint32, 4, Uint32_4_struct>(name, kVectorKeys);
    } else if (element == "Float32") {
        if (n == 2) return MakeCompound<IFloat32_2, Float32, 2, Float32_2_struct>(name, kVectorKeys);
        if (n == 3) return MakeCompound<IFloat32_3, Float32, 3, Float32_3_struct>(name, kVectorKeys);
        if (n == 4) return MakeCompound<IFloat32_4, Float32, 4, Float32_4_struct>(name, kVectorKeys);
    } else if (element == "Float64") {
        if (n == 2) return MakeCompound<IFloat64_2, Float64, 2, Float64_2_struct>(name, kVectorKeys);
        if (n == 3) return MakeCompound<IFloat64_3, Float64, 3, Float64_3_struct>(name, kVectorKeys);
        if (n == 4) return MakeCompound<IFloat64_4, Float64, 4, Float64_4_struct>(name, kVectorKeys);
    }
    return nullptr;
}

}  // namespace

mi::base::IInterface* CreateValue(const char* type_name) {
    if (!type_name) {
        return nullptr;
    }
    const std::string name(type_name);
    if (name == "Boolean") return new NumberValue<mi::IBoolean, bool>("Boolean");
    if (name == "Sint8") return new NumberValue<mi::ISint8, mi::Sint8>("Sint8");
    if (name == "Sint16") return new NumberValue<mi::ISint16, mi::Sint16>("Sint16");
    if (name == "Sint32") return new NumberValue<mi::ISint32, mi::Sint32>("Sint32");
    if (name == "Sint64") return new NumberValue<mi::ISint64, mi::Sint64>("Sint64");
    if (name == "Uint8") return new NumberValue<mi::IUint8, mi::Uint8>("Uint8");
    if (name == "Uint16") return new NumberValue<mi::IUint16, mi::Uint16>("Uint16");
    if (name == "Uint32") return new NumberValue<mi::IUint32, mi::Uint32>("Uint32");
    if (name == "Uint64") return new NumberValue<mi::IUint64, mi::Uint64>("Uint64");
    if (name == "Float32") return new NumberValue<mi::IFloat32, mi::Float32>("Float32");
    if (name == "Float64") return new NumberValue<mi::IFloat64, mi::Float64>("Float64");
    if (name == "Size") return new NumberValue<mi::ISize, mi::Size>("Size");
    if (name == "Difference") return new NumberValue<mi::IDifference, mi::Difference>("Difference");
    if (name == "String") return new StringValue();
    if (name == "Void") return new VoidValue();
    if (name == "Pointer<Interface>") return new PointerValue();
    if (name == "Color") {
        // An opaque black: the colour type's default has alpha 1, as the baker's colours do.
        return new CompoundValue<mi::IColor, mi::Float32, 4, mi::Color_struct>(name, kColorKeys, {0.0f, 0.0f, 0.0f, 1.0f});
    }
    if (name == "Color3") return MakeCompound<mi::IColor3, mi::Float32, 3, mi::Color_struct>(name, kColorKeys);
    static const std::regex kVector("(Boolean|Sint32|Uint32|Float32|Float64)<([234])>");
    static const std::regex kMap("Map<(.+)>");
    static const std::regex kArray("(.+)\\[([0-9]+)\\]");
    std::smatch match;
    if (std::regex_match(name, match, kVector)) {
        return CreateVector(match[1], std::stoi(match[2]), name);
    }
    if (std::regex_match(name, match, kMap)) {
        const std::string element = match[1];
        Handle<mi::base::IInterface> probe(element == "Interface" ? nullptr : CreateValue(element.c_str()));
        return element == "Interface" || probe ? new MapValue(element) : nullptr;
    }
    if (std::regex_match(name, match, kArray) && match[2].length() <= 6) {
        const std::string element = match[1];
        std::vector<Handle<mi::base::IInterface>> elements;
        for (int i = 0, n = std::stoi(match[2]); i < n; ++i) {
            Handle<mi::base::IInterface> e(element == "Interface" ? new VoidValue() : CreateValue(element.c_str()));
            if (!e) return nullptr;
            elements.push_back(e);
        }
        if (elements.empty()) {
            Handle<mi::base::IInterface> probe(element == "Interface" ? nullptr : CreateValue(element.c_str()));
            if (element != "Interface" && !probe) return nullptr;
        }
        return new ArrayValue(element, std::move(elements));
    }
    return nullptr;
}

mi::IString* MakeString(const std::string& text) { return new StringValue(text); }

mi::IArray* MakePointerArray(const std::vector<Handle<mi::base::IInterface>>& objects) {
    std::vector<Handle<mi::base::IInterface>> elements;
    for (const auto& object : objects) {
        Handle<PointerValue> pointer(new PointerValue());
        pointer->set_pointer(object.get());
        elements.emplace_back(Extract(pointer));
    }
    return new ArrayValue("Pointer<Interface>", std::move(elements));
}

mi::IArray* MakeStringArray(const std::vector<std::string>& strings) {
    std::vector<Handle<mi::base::IInterface>> elements;
    for (const auto& s : strings) elements.emplace_back(new StringValue(s));
    return new ArrayValue("String", std::move(elements));
}

}  // namespace mdlsdk
