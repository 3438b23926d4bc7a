// The execution context and its messages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <mi/neuraylib/imdl_execution_context.h>

#include "object.h"

namespace mdlsdk {

class Message final : public Object<mi::neuraylib::IMessage> {
public:
    Message(mi::base::Message_severity severity, std::string text, mi::Sint32 code)
        : m_severity(severity), m_text(std::move(text)), m_code(code) {}
    mi::base::Message_severity get_severity() const override { return m_severity; }
    const char* get_string() const override { return m_text.c_str(); }
    mi::Sint32 get_code() const override { return m_code; }

private:
    mi::base::Message_severity m_severity;
    std::string m_text;
    mi::Sint32 m_code;
};

class ExecutionContext final : public Object<mi::neuraylib::IMdl_execution_context> {
public:
    mi::Size get_messages_count() const override { return m_messages.size(); }
    mi::Size get_error_messages_count() const override { return m_errors.size(); }
    const mi::neuraylib::IMessage* get_message(mi::Size index) const override;
    const mi::neuraylib::IMessage* get_error_message(mi::Size index) const override;
    void clear_messages() override;
    mi::Sint32 set_option(const char* name, const char* value) override;
    mi::Sint32 set_option(const char* name, bool value) override;
    mi::Sint32 set_option(const char* name, mi::Float32 value) override;

    void Add(mi::base::Message_severity severity, const std::string& text, mi::Sint32 code);

private:
    std::vector<Handle<const mi::neuraylib::IMessage>> m_messages;
    std::vector<Handle<const mi::neuraylib::IMessage>> m_errors;
    std::map<std::string, std::string> m_options;
};

}  // namespace mdlsdk
