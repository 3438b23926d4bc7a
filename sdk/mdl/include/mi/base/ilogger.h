// The logger interface through which the SDK reports its messages, with the message
// severities and the details of where a message came from.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::base {

enum Message_severity : Uint32 {
    MESSAGE_SEVERITY_FATAL = 0,
    MESSAGE_SEVERITY_ERROR = 1,
    MESSAGE_SEVERITY_WARNING = 2,
    MESSAGE_SEVERITY_INFO = 3,
    MESSAGE_SEVERITY_VERBOSE = 4,
    MESSAGE_SEVERITY_DEBUG = 5,
    // Keeps the enumeration 32 bits wide; as a signed 32-bit number it reads -1.
    MESSAGE_SEVERITY_FORCE_32_BIT = 0xffffffffu
};

// Where a message came from. The defaults describe a message of the host side: host 0,
// no device (-1), no tags.
struct Message_details {
    Uint32 host_id = 0;
    Sint32 device_id = -1;
    // Bits that categorise the message; 0 for none.
    Uint32 tags = 0;
};

// Implemented by SDK users (see Interface_implement) and installed with
// IMdl_compiler::set_logger; the SDK keeps its own reference while it uses the logger.
class ILogger
    : public Interface_declare<0x4afbf19a, 0x5fb7, 0x4422, 0xae, 0x4b, 0x25,
                               0x13, 0x06, 0x2c, 0x30, 0x5f> {
public:
    // module_category names the SDK part that speaks ("MDLC", "DB", "IMAGE", ...).
    virtual void message(Message_severity level, const char* module_category,
                         const Message_details& details, const char* message) = 0;
    // Same without details; implementations forward with Message_details{}.
    virtual void message(Message_severity level, const char* module_category,
                         const char* message) = 0;

protected:
    ~ILogger() = default;
};

}  // namespace mi::base
