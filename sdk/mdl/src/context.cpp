// The execution context: its messages and options.
#include "context.h"

namespace mdlsdk {

const mi::neuraylib::IMessage* ExecutionContext::get_message(mi::Size index) const {
    if (index >= m_messages.size()) {
        return nullptr;
    }
    m_messages[index]->retain();
    return m_messages[index].get();
}

const mi::neuraylib::IMessage* ExecutionContext::get_error_message(mi::Size index) const {
    if (index >= m_errors.size()) {
        return nullptr;
    }
    m_errors[index]->retain();
    return m_errors[index].get();
}

void ExecutionContext::clear_messages() {
    m_messages.clear();
    m_errors.clear();
}

mi::Sint32 ExecutionContext::set_option(const char* name, const char* value) {
    if (!name) {
        return -1;
    }
    m_options[name] = value ? value : "";
    return 0;
}

mi::Sint32 ExecutionContext::set_option(const char* name, bool value) {
    return set_option(name, value ? "true" : "false");
}

mi::Sint32 ExecutionContext::set_option(const char* name, mi::Float32 value) {
    return set_option(name, std::to_string(value).c_str());
}

void ExecutionContext::Add(mi::base::Message_severity severity, const std::string& text, mi::Sint32 code) {
    Handle<const mi::neuraylib::IMessage> message(new Message(severity, text, code));
    if (severity <= mi::base::MESSAGE_SEVERITY_ERROR) {
        m_errors.push_back(message);
    }
    m_messages.push_back(std::move(message));
}

}  // namespace mdlsdk
