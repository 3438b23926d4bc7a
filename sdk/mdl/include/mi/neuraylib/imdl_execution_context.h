// Per-operation options and the messages an MDL operation produced.
#pragma once

#include <mi/base/ilogger.h>

namespace mi::neuraylib {

// One diagnostic of an MDL operation. Messages are also sent to the installed logger.
class IMessage
    : public base::Interface_declare<0xAF2F6D88u, 0x7B7A416Au, 0xAA0A4A36u, 0x7A6E138Fu> {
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
    : public base::Interface_declare<0x95665B80u, 0xFE3146CFu, 0xA40DE531u, 0x4B31C930u> {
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
