// The execution context and its messages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "object.h"

namespace mdlsdk {

class Message final : public Object<mi::neuraylib::IMessage> {
public:
    Message(mi::base::Message_severity severity, std::string text, mi::Sint32 code, Kind kind)
        : m_severity(severity), m_text(std::move(text)), m_code(code), m_kind(kind) {}
    Kind get_kind() const override { return m_kind; }
    mi::base::Message_severity get_severity() const override { return m_severity; }
    const char* get_string() const override { return m_text.c_str(); }
    mi::Sint32 get_code() const override { return m_code; }
    // The stand-in's messages say all they have to say in one line: no notes.
    mi::Size get_notes_count() const override { return 0; }
    const mi::neuraylib::IMessage* get_note(mi::Size) const override { return nullptr; }

private:
    mi::base::Message_severity m_severity;
    std::string m_text;
    mi::Sint32 m_code;
    Kind m_kind;
};

// The options of the release stood in for, with their types and defaults.
class ExecutionContext final : public Object<mi::neuraylib::IMdl_execution_context> {
public:
    ExecutionContext();

    mi::Size get_messages_count() const override { return m_messages.size(); }
    mi::Size get_error_messages_count() const override { return m_errors.size(); }
    const mi::neuraylib::IMessage* get_message(mi::Size index) const override;
    const mi::neuraylib::IMessage* get_error_message(mi::Size index) const override;
    mi::Size get_option_count() const override { return m_options.size(); }
    const char* get_option_name(mi::Size index) const override;
    const char* get_option_type(const char* name) const override;
    mi::Sint32 get_option(const char* name, const char*& value) const override;
    mi::Sint32 get_option(const char* name, mi::Float32& value) const override;
    mi::Sint32 get_option(const char* name, bool& value) const override;
    mi::Sint32 get_option(const char* name, mi::base::IInterface** value) const override;
    mi::Sint32 set_option(const char* name, const char* value) override;
    mi::Sint32 set_option(const char* name, mi::Float32 value) override;
    mi::Sint32 set_option(const char* name, bool value) override;
    mi::Sint32 set_option(const char* name, mi::base::IInterface* value) override;
    using mi::neuraylib::IMdl_execution_context::get_option;

    void Add(mi::base::Message_severity severity, const std::string& text, mi::Sint32 code, const char* category);
    // The float option `name`, or `fallback` when it is not one.
    float FloatOption(const char* name, float fallback) const;

private:
    struct Option {
        std::string name;
        std::string type;  // "String", "Float32", "Boolean"
        std::string text;
        float number = 0.0f;
        bool flag = false;
    };
    const Option* Find(const char* name) const;
    Option* Find(const char* name) { return const_cast<Option*>(static_cast<const ExecutionContext*>(this)->Find(name)); }

    std::vector<Handle<const mi::neuraylib::IMessage>> m_messages;
    std::vector<Handle<const mi::neuraylib::IMessage>> m_errors;
    std::vector<Option> m_options;
};

}  // namespace mdlsdk
