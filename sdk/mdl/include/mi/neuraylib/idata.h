// Typed values of the SDK database (namespace mi): created by ITransaction::create with a
// type name, filled by the baker, read by SDK users.
//
//   type name      interface    holds
//   "Boolean"      IBoolean     bool
//   "Sint32"       ISint32      32-bit signed integer
//   "Float32"      IFloat32     32-bit float
//   "Color"        IColor       mi::math::Color (r, g, b, a)
//   "Float32<3>"   IFloat32_3   mi::Float32_3 (x, y, z)
//   "String"       IString      UTF-8 string (copied)
//   "Map"          IMap         string keys to IData values
//
// An IEnum is never created by name; it comes with some SDK values.
#pragma once

#include <mi/base/iinterface.h>
#include <mi/math/color.h>

namespace mi {

class IData : public base::Interface_declare<0x2E5F84BCu, 0x783A4551u, 0x9FCA722Fu, 0xB838C47Cu> {
public:
    // The type name the value was created with ("Float32", "Color", ...).
    virtual const char* get_type_name() const = 0;

protected:
    ~IData() = default;
};

// A scalar number. Every number converts to and from every scalar C++ type it is asked for:
// floats are truncated to integers, booleans read 1/0 and are set by "non-zero".
class INumber : public base::Interface_declare<0x6C7BC0BBu, 0x829340F2u, 0xB7D68E57u, 0xB071F228u, IData> {
public:
    virtual void get_value(bool& value) const = 0;
    virtual void set_value(bool value) = 0;
    virtual void get_value(Sint32& value) const = 0;
    virtual void set_value(Sint32 value) = 0;
    virtual void get_value(Uint32& value) const = 0;
    virtual void set_value(Uint32 value) = 0;
    virtual void get_value(Float32& value) const = 0;
    virtual void set_value(Float32 value) = 0;
    virtual void get_value(Float64& value) const = 0;
    virtual void set_value(Float64 value) = 0;

    template <class T>
    T get_value() const {
        T value{};
        get_value(value);
        return value;
    }

protected:
    ~INumber() = default;
};

class IBoolean : public base::Interface_declare<0x121441C4u, 0xDF2344F7u, 0xBB34D6A8u, 0x24666F84u, INumber> {
protected:
    ~IBoolean() = default;
};

class ISint32 : public base::Interface_declare<0x1BDE2B52u, 0x2099476Au, 0x8E72FC1Bu, 0x7EDFC136u, INumber> {
protected:
    ~ISint32() = default;
};

class IFloat32 : public base::Interface_declare<0xD12231D8u, 0x9D614FA1u, 0xB6CADC2Au, 0xB27E54BDu, INumber> {
protected:
    ~IFloat32() = default;
};

// An enumeration value: an integer with a name.
class IEnum : public base::Interface_declare<0x870D064Du, 0x1D304239u, 0x84FC3BE8u, 0xF0ADCAA5u, IData> {
public:
    virtual void get_value(Sint32& value) const = 0;
    virtual Sint32 get_value() const = 0;
    virtual const char* get_value_by_name() const = 0;
    // Returns 0, or -1 when the enumeration has no such value.
    virtual Sint32 set_value(Sint32 value) = 0;

protected:
    ~IEnum() = default;
};

class IColor : public base::Interface_declare<0x10A52754u, 0xA1C7454Cu, 0x8A0B56D4u, 0xD4DC6218u, IData> {
public:
    virtual void get_value(math::Color& value) const = 0;
    virtual math::Color get_value() const = 0;
    virtual void set_value(const math::Color& value) = 0;

protected:
    ~IColor() = default;
};

class IFloat32_3 : public base::Interface_declare<0x4BEBD304u, 0x311A402Bu, 0x99AE6D51u, 0x422C98C4u, IData> {
public:
    virtual void get_value(Float32_3& value) const = 0;
    virtual Float32_3 get_value() const = 0;
    virtual void set_value(const Float32_3& value) = 0;

protected:
    ~IFloat32_3() = default;
};

class IString : public base::Interface_declare<0x1398FF81u, 0x37D840A9u, 0xBDF98CE3u, 0xE95B2122u, IData> {
public:
    // Valid until the next set_c_str or the value's release.
    virtual const char* get_c_str() const = 0;
    virtual void set_c_str(const char* text) = 0;

protected:
    ~IString() = default;
};

// Options handed to the distiller: string keys, each value owned by the map.
class IMap : public base::Interface_declare<0x3BD913C7u, 0x28954616u, 0xA12DB2A8u, 0x01A6777Eu, IData> {
public:
    virtual Size get_length() const = 0;
    virtual bool has_key(const char* key) const = 0;
    // A retained value or null.
    virtual const base::IInterface* get_value(const char* key) const = 0;
    // Stores a retained reference on `value` under `key`, replacing what was there. Returns 0,
    // -1 for a null key or value.
    virtual Sint32 insert(const char* key, base::IInterface* value) = 0;

protected:
    ~IMap() = default;
};

}  // namespace mi
