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
#include <mi/math/vector.h>

namespace mi {

class IData : public base::Interface_declare<0x2e5f84bc, 0x783a, 0x4551, 0x9f, 0xca, 0x72,
                                             0x2f, 0xb8, 0x38, 0xc4, 0x7c> {
public:
    // The type name the value was created with ("Float32", "Color", ...).
    virtual const char* get_type_name() const = 0;

protected:
    ~IData() = default;
};

// A scalar number. Every number converts to and from every scalar C++ type it is asked for:
// floats are truncated to integers, booleans read 1/0 and are set by "non-zero".
class INumber : public base::Interface_declare<0x6c7bc0bb, 0x8293, 0x40f2, 0xb7, 0xd6, 0x8e,
                                               0x57, 0xb0, 0x71, 0xf2, 0x28, IData> {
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

class IBoolean : public base::Interface_declare<0x121441c4, 0xdf23, 0x44f7, 0xbb, 0x34, 0xd6,
                                                0xa8, 0x24, 0x66, 0x6f, 0x84, INumber> {
protected:
    ~IBoolean() = default;
};

class ISint32 : public base::Interface_declare<0x1bde2b52, 0x2099, 0x476a, 0x8e, 0x72, 0xfc,
                                               0x1b, 0x7e, 0xdf, 0xc1, 0x36, INumber> {
protected:
    ~ISint32() = default;
};

class IFloat32 : public base::Interface_declare<0xd12231d8, 0x9d61, 0x4fa1, 0xb6, 0xca, 0xdc,
                                                0x2a, 0xb2, 0x7e, 0x54, 0xbd, INumber> {
protected:
    ~IFloat32() = default;
};

// An enumeration value: an integer with a name.
class IEnum : public base::Interface_declare<0x870d064d, 0x1d30, 0x4239, 0x84, 0xfc, 0x3b,
                                             0xe8, 0xf0, 0xad, 0xca, 0xa5, IData> {
public:
    virtual void get_value(Sint32& value) const = 0;
    virtual Sint32 get_value() const = 0;
    virtual const char* get_value_by_name() const = 0;
    // Returns 0, or -1 when the enumeration has no such value.
    virtual Sint32 set_value(Sint32 value) = 0;

protected:
    ~IEnum() = default;
};

class IColor : public base::Interface_declare<0x10a52754, 0xa1c7, 0x454c, 0x8a, 0x0b, 0x56,
                                              0xd4, 0xd4, 0xdc, 0x62, 0x18, IData> {
public:
    virtual void get_value(math::Color& value) const = 0;
    virtual math::Color get_value() const = 0;
    virtual void set_value(const math::Color& value) = 0;

protected:
    ~IColor() = default;
};

class IFloat32_3 : public base::Interface_declare<0x4bebd304, 0x311a, 0x402b, 0x99, 0xae, 0x6d,
                                                  0x51, 0x42, 0x2c, 0x98, 0xc4, IData> {
public:
    virtual void get_value(Float32_3& value) const = 0;
    virtual Float32_3 get_value() const = 0;
    virtual void set_value(const Float32_3& value) = 0;

protected:
    ~IFloat32_3() = default;
};

class IString : public base::Interface_declare<0x1398ff81, 0x37d8, 0x40a9, 0xbd, 0xf9, 0x8c,
                                               0xe3, 0xe9, 0x5b, 0x21, 0x22, IData> {
public:
    // Valid until the next set_c_str or the value's release.
    virtual const char* get_c_str() const = 0;
    virtual void set_c_str(const char* text) = 0;

protected:
    ~IString() = default;
};

// Options handed to the distiller: string keys, each value owned by the map.
class IMap : public base::Interface_declare<0x3bd913c7, 0x2895, 0x4616, 0xa1, 0x2d, 0xb2,
                                            0xa8, 0x01, 0xa6, 0x77, 0x7e, IData> {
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
