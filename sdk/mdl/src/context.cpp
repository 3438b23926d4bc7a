// The execution context: its messages and options.
#include "context.h"

#include <cstring>

namespace mdlsdk {

ExecutionContext::ExecutionContext()
    : m_options{{"internal_space", "String", "coordinate_world", 0.0f, false},
                {"experimental", "Boolean", "", 0.0f, false},
                {"bundle_resources", "Boolean", "", 0.0f, false},
                {"meters_per_scene_unit", "Float32", "", 1.0f, false},
                {"wavelength_min", "Float32", "", 380.0f, false},
                {"wavelength_max", "Float32", "", 780.0f, false},
                {"fold_ternary_on_df", "Boolean", "", 0.0f, false},
                {"include_geometry_normal", "Boolean", "", 0.0f, true}} {}

const mi::neuraylib::IMessage* ExecutionContext::get_message(mi::Size index) const {
    return index < m_messages.size() ? Retained(m_messages[index].get()) : nullptr;
}

const mi::neuraylib::IMessage* ExecutionContext::get_error_message(mi::Size index) const {
    return index < m_errors.size() ? Retained(m_errors[index].get()) : nullptr;
}

const char* ExecutionContext::get_option_name(mi::Size index) const {
    return index < m_options.size() ? m_options[index].name.c_str() : nullptr;
}

const char* ExecutionContext::get_option_type(const char* name) const {
    const Option* option = Find(name);
    return option ? option->type.c_str() : nullptr;
}

const ExecutionContext::Option* ExecutionContext::Find(const char* name) const {
    for (const Option& option : m_options) {
        if (name && option.name == name) return &option;
    }
    return nullptr;
}

mi::Sint32 ExecutionContext::get_option(const char* name, const char*& value) const {
    const Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "String") return -2;
    value = option->text.c_str();
    return 0;
}

mi::Sint32 ExecutionContext::get_option(const char* name, mi::Float32& value) const {
    const Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "Float32") return -2;
    value = option->number;
    return 0;
}

mi::Sint32 ExecutionContext::get_option(const char* name, bool& value) const {
    const Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "Boolean") return -2;
    value = option->flag;
    return 0;
}

mi::Sint32 ExecutionContext::get_option(const char* name, mi::base::IInterface** value) const {
    if (value) *value = nullptr;
    // No option of this release holds an interface.
    return Find(name) ? -2 : -1;
}

mi::Sint32 ExecutionContext::set_option(const char* name, const char* value) {
    Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "String") return -2;
    const std::string text = value ? value : "";
    if (option->name == "internal_space" && text != "coordinate_world" && text != "coordinate_object") return -3;
    option->text = text;
    return 0;
}

mi::Sint32 ExecutionContext::set_option(const char* name, mi::Float32 value) {
    Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "Float32") return -2;
    option->number = value;
    return 0;
}

mi::Sint32 ExecutionContext::set_option(const char* name, bool value) {
    Option* option = Find(name);
    if (!option) return -1;
    if (option->type != "Boolean") return -2;
    option->flag = value;
    return 0;
}

mi::Sint32 ExecutionContext::set_option(const char* name, mi::base::IInterface*) {
    return Find(name) ? -2 : -1;
}

float ExecutionContext::FloatOption(const char* name, float fallback) const {
    const Option* option = Find(name);
    return option && option->type == "Float32" ? option->number : fallback;
}

void ExecutionContext::Add(mi::base::Message_severity severity, const std::string& text, mi::Sint32 code,
                           const char* category) {
    using Kind = mi::neuraylib::IMessage::Kind;
    const Kind kind = category && std::strcmp(category, "MDLC") == 0   ? Kind::MSG_COMILER_CORE
                      : category && std::strcmp(category, "DIST") == 0 ? Kind::MSG_INTEGRATION
                                                                       : Kind::MSG_UNCATEGORIZED;
    Handle<const mi::neuraylib::IMessage> message(new Message(severity, text, code, kind));
    if (severity <= mi::base::MESSAGE_SEVERITY_ERROR) {
        m_errors.push_back(message);
    }
    m_messages.push_back(std::move(message));
}

}  // namespace mdlsdk
