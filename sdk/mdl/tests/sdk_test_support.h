// Test helpers for the built MDL SDK stand-in: loading a library build by path with dlopen,
// a logger that records messages, and per-test temporary module folders.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>
#include <mdl_standin/control.h>

#include "MdlStandinHooks.h"
#include "TempDir.h"

namespace mdlsdk_test {

using mi::base::Handle;

// The folder of the full library build, and its variants below it.
inline std::string BinDir() { return MDL_SDK_BIN_DIR; }
inline std::string LibraryPath(const std::string& variant = "") {
    return variant.empty() ? BinDir() + "/libmdl_sdk.so" : BinDir() + "/mdl_variants/" + variant + "/libmdl_sdk.so";
}
inline std::string DataDir() { return MDL_SDK_TEST_DATA_DIR; }
// The image plug-in by its full path, as the SDK takes plug-ins.
inline std::string PluginPath() { return BinDir() + "/nv_freeimage.so"; }

// One build of the library, opened by full path and kept open for the process (the SDK
// state it holds lives as long as the process).
class Library {
public:
    explicit Library(const std::string& path)
        : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), m_hooks(m_handle) {
        if (!m_handle) {
            ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
        }
    }

    template <class F>
    F* Symbol(const char* name) const {
        return m_handle ? reinterpret_cast<F*>(::dlsym(m_handle, name)) : nullptr;
    }

    mi::base::IInterface* Factory(const mi::base::Uuid& id) const {
        auto* factory = Symbol<Mi_standin_factory_function>(mdl_standin::kFactorySymbol);
        return factory ? factory(id) : nullptr;
    }

    template <class T>
    Handle<T> Get() const {
        Handle<mi::base::IInterface> object(Factory(typename T::IID()));
        return object ? object.get_interface<T>() : Handle<T>();
    }

    // The library's test hooks.
    const testsupport::MdlStandinHooks& Hooks() const { return m_hooks; }

private:
    void* m_handle;
    testsupport::MdlStandinHooks m_hooks;
};

// The MDL name of a type ("float3", "color", "::base::texture_return", "float[3]",
// "int[<n>]", "bsdf"), read through the SDK's type interfaces; modifiers are left out.
inline std::string MdlTypeName(const mi::neuraylib::IType* type) {
    using mi::neuraylib::IType;
    if (!type) return "(null)";
    Handle<const IType> skipped(type->skip_all_type_aliases());
    switch (skipped->get_kind()) {
        case IType::TK_BOOL: return "bool";
        case IType::TK_INT: return "int";
        case IType::TK_FLOAT: return "float";
        case IType::TK_DOUBLE: return "double";
        case IType::TK_STRING: return "string";
        case IType::TK_COLOR: return "color";
        case IType::TK_LIGHT_PROFILE: return "light_profile";
        case IType::TK_BSDF_MEASUREMENT: return "bsdf_measurement";
        case IType::TK_BSDF: return "bsdf";
        case IType::TK_HAIR_BSDF: return "hair_bsdf";
        case IType::TK_EDF: return "edf";
        case IType::TK_VDF: return "vdf";
        case IType::TK_ENUM: return skipped.get_interface<const mi::neuraylib::IType_enum>()->get_symbol();
        case IType::TK_STRUCT: return skipped.get_interface<const mi::neuraylib::IType_struct>()->get_symbol();
        case IType::TK_TEXTURE: {
            const char* shapes[] = {"texture_2d", "texture_3d", "texture_cube", "texture_ptex"};
            const auto shape = skipped.get_interface<const mi::neuraylib::IType_texture>()->get_shape();
            return shape < 4 ? shapes[shape] : "(texture)";
        }
        case IType::TK_VECTOR: {
            auto vector = skipped.get_interface<const mi::neuraylib::IType_vector>();
            Handle<const IType> element(vector->get_element_type());
            return MdlTypeName(element.get()) + std::to_string(vector->get_size());
        }
        case IType::TK_MATRIX: {
            auto matrix = skipped.get_interface<const mi::neuraylib::IType_matrix>();
            Handle<const mi::neuraylib::IType_vector> column(matrix->get_element_type());
            Handle<const IType> element(column->get_element_type());
            return MdlTypeName(element.get()) + std::to_string(matrix->get_size()) + "x" + std::to_string(column->get_size());
        }
        case IType::TK_ARRAY: {
            auto array = skipped.get_interface<const mi::neuraylib::IType_array>();
            Handle<const IType> element(array->get_element_type());
            return MdlTypeName(element.get()) + (array->is_immediate_sized()
                                                     ? "[" + std::to_string(array->get_size()) + "]"
                                                     : "[<" + std::string(array->get_deferred_size()) + ">]");
        }
        default: return "(unknown)";
    }
}

// The string of an IString the SDK handed out, which is released.
inline std::string Text(const mi::IString* string) {
    Handle<const mi::IString> held(string);
    return held ? held->get_c_str() : "(null)";
}

struct LoggedMessage {
    mi::base::Message_severity severity;
    std::string category;
    std::string text;
};

class RecordingLogger : public mi::base::Interface_implement<mi::base::ILogger> {
public:
    void message(mi::base::Message_severity level, const char* category, const mi::base::Message_details&,
                 const char* text) override {
        messages.push_back({level, category ? category : "", text ? text : ""});
    }
    void message(mi::base::Message_severity level, const char* category, const char* text) override {
        message(level, category, mi::base::Message_details(), text);
    }
    // Messages of severity error or worse.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& m : messages) {
            if (m.severity <= mi::base::MESSAGE_SEVERITY_ERROR) {
                out.push_back(m.text);
            }
        }
        return out;
    }
    std::vector<LoggedMessage> messages;
};

// A fresh folder under the system temporary directory, removed with the object.
// The shared per-test folder, with the string paths the SDK's narrow-character calls take.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("mdl_sdk") {}
    std::string Path() const { return testsupport::TempDir::Path().string(); }
    // Writes `text` to the relative path, creating folders; returns the full path.
    std::string Write(const std::string& relative, const std::string& text) const {
        return testsupport::TempDir::Write(relative, text).string();
    }
};

}  // namespace mdlsdk_test
