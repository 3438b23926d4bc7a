// Implementations of the typed values. Numbers keep their own C++ type and convert on
// every get and set, the way the interface promises.
#include "values.h"

#include <cstring>
#include <limits>
#include <type_traits>
#include <map>
#include <string>

#include "numbers.h"
#include "object.h"

namespace mdlsdk {
namespace {

template <class I, class T>
class NumberValue final : public Object<I> {
public:
    explicit NumberValue(const char* type_name) : m_type_name(type_name) {}
    const char* get_type_name() const override { return m_type_name; }

    void get_value(bool& v) const override { v = m_value != T{}; }
    void set_value(bool v) override { m_value = Convert(v ? 1.0 : 0.0); }
    void get_value(mi::Sint32& v) const override { v = ToInteger<mi::Sint32>(static_cast<double>(m_value)); }
    void set_value(mi::Sint32 v) override { m_value = Convert(static_cast<double>(v)); }
    void get_value(mi::Uint32& v) const override { v = ToInteger<mi::Uint32>(static_cast<double>(m_value)); }
    void set_value(mi::Uint32 v) override { m_value = Convert(static_cast<double>(v)); }
    void get_value(mi::Float32& v) const override { v = static_cast<mi::Float32>(m_value); }
    void set_value(mi::Float32 v) override { m_value = Convert(static_cast<double>(v)); }
    void get_value(mi::Float64& v) const override { v = static_cast<mi::Float64>(m_value); }
    void set_value(mi::Float64 v) override { m_value = Convert(v); }

private:
    static T Convert(double v) {
        if constexpr (std::is_same_v<T, bool>) {
            return v != 0.0;
        } else if constexpr (std::is_integral_v<T>) {
            // Out-of-range floats would be undefined behaviour in a plain cast.
            if (!(v >= -2147483648.0)) {
                return std::numeric_limits<T>::min();
            }
            if (v > 2147483647.0) {
                return std::numeric_limits<T>::max();
            }
            return static_cast<T>(v);
        } else {
            return static_cast<T>(v);
        }
    }

    const char* m_type_name;
    T m_value{};
};

class ColorValue final : public Object<mi::IColor> {
public:
    const char* get_type_name() const override { return "Color"; }
    void get_value(mi::math::Color& v) const override { v = m_value; }
    mi::math::Color get_value() const override { return m_value; }
    void set_value(const mi::math::Color& v) override { m_value = v; }

private:
    mi::math::Color m_value{0.0f, 0.0f, 0.0f, 1.0f};
};

class Float32_3Value final : public Object<mi::IFloat32_3> {
public:
    const char* get_type_name() const override { return "Float32<3>"; }
    void get_value(mi::Float32_3& v) const override { v = m_value; }
    mi::Float32_3 get_value() const override { return m_value; }
    void set_value(const mi::Float32_3& v) override { m_value = v; }

private:
    mi::Float32_3 m_value{};
};

class StringValue final : public Object<mi::IString> {
public:
    const char* get_type_name() const override { return "String"; }
    const char* get_c_str() const override { return m_value.c_str(); }
    void set_c_str(const char* text) override { m_value = text ? text : ""; }

private:
    std::string m_value;
};

class MapValue final : public Object<mi::IMap> {
public:
    const char* get_type_name() const override { return "Map"; }
    mi::Size get_length() const override { return m_values.size(); }
    bool has_key(const char* key) const override { return key && m_values.count(key) != 0; }
    const mi::base::IInterface* get_value(const char* key) const override {
        if (!key) {
            return nullptr;
        }
        const auto it = m_values.find(key);
        if (it == m_values.end()) {
            return nullptr;
        }
        it->second->retain();
        return it->second.get();
    }
    mi::Sint32 insert(const char* key, mi::base::IInterface* value) override {
        if (!key || !value) {
            return -1;
        }
        m_values[key] = mi::base::make_handle_dup(value);
        return 0;
    }

private:
    std::map<std::string, Handle<mi::base::IInterface>> m_values;
};

}  // namespace

mi::base::IInterface* CreateValue(const char* type_name) {
    if (!type_name) {
        return nullptr;
    }
    const std::string name(type_name);
    if (name == "Boolean") {
        return new NumberValue<mi::IBoolean, bool>("Boolean");
    }
    if (name == "Sint32") {
        return new NumberValue<mi::ISint32, mi::Sint32>("Sint32");
    }
    if (name == "Float32") {
        return new NumberValue<mi::IFloat32, mi::Float32>("Float32");
    }
    if (name == "Color") {
        return new ColorValue();
    }
    if (name == "Float32<3>") {
        return new Float32_3Value();
    }
    if (name == "String") {
        return new StringValue();
    }
    if (name == "Map") {
        return new MapValue();
    }
    return nullptr;
}

}  // namespace mdlsdk
