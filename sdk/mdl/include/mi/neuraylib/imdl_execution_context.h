// Per-operation options and the messages an MDL operation produced.
#pragma once

#include <mi/base/ilogger.h>

namespace mi::neuraylib {

// One diagnostic of an MDL operation. Messages are also sent to the installed logger.
class IMessage
    : public base::Interface_declare<0xaf2f6d88, 0x7b7a, 0x416a, 0xaa, 0x0a, 0x4a,
                                     0x36, 0x7a, 0x6e, 0x13, 0x8f> {
public:
    virtual base::Message_severity get_severity() const = 0;
    // "file:line:column: text" for source errors. Valid while the message lives.
    virtual const char* get_string() const = 0;
    // Same number as the failing operation returned.
    virtual Sint32 get_code() const = 0;

protected:
    ~IMessage() = default;
};

class IMdl_execution_context
    : public base::Interface_declare<0x95665b80, 0xfe31, 0x46cf, 0xa4, 0x0d, 0xe5,
                                     0x31, 0x4b, 0x31, 0xc9, 0x30> {
public:
    // Messages of every severity, in order of arrival; error messages are a subset.
    virtual Size get_messages_count() const = 0;
    virtual Size get_error_messages_count() const = 0;
    // Retained, or null out of range.
    virtual const IMessage* get_message(Size index) const = 0;
    virtual const IMessage* get_error_message(Size index) const = 0;
    virtual void clear_messages() = 0;

    // Options by name. The stand-in keeps them but acts on none. Returns 0, -1 for a null name.
    virtual Sint32 set_option(const char* name, const char* value) = 0;
    virtual Sint32 set_option(const char* name, bool value) = 0;
    virtual Sint32 set_option(const char* name, Float32 value) = 0;

protected:
    ~IMdl_execution_context() = default;
};

}  // namespace mi::neuraylib
