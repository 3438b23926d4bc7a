// The library's entry point and its process-wide objects: INeuray with its API components,
// IVersion, and the test hooks that need them (the variant, the material builder).
#include <sys/stat.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <mi/mdl_sdk.h>
#include <mi/standin/control.h>

#include "canvas.h"
#include "context.h"
#include "database.h"
#include "expressions.h"
#include "image_plugin_host.h"
#include "log.h"
#include "modules.h"
#include "object.h"

#ifndef MDL_STANDIN_VARIANT
#define MDL_STANDIN_VARIANT 0
#endif

namespace mdlsdk {

// Implemented with the distiller and the builder.
mi::neuraylib::IMdl_distiller_api* CreateDistillerApi(std::shared_ptr<DatabaseState> state);
mi::base::IInterface* CreateMaterialBuilder(std::shared_ptr<DatabaseState> state);

namespace {

using mi::base::MESSAGE_SEVERITY_ERROR;

constexpr int kVariantFull = 0;
constexpr int kVariantVersionMismatch = 1;
[[maybe_unused]] constexpr int kVariantIncompatible = 2;

// ---- API components

std::vector<std::string>& ModulePaths() {
    static std::vector<std::string> paths;
    return paths;
}

class Version final : public Object<mi::neuraylib::IVersion> {
public:
    const char* get_product_version() const override {
        return MDL_STANDIN_VARIANT == kVariantVersionMismatch ? "2019.1.4" : MI_NEURAYLIB_PRODUCT_VERSION_STRING;
    }
    const char* get_product_name() const override { return "MDL SDK stand-in"; }
};

class Factory final : public Object<mi::neuraylib::IMdl_factory> {
public:
    mi::neuraylib::IMdl_execution_context* create_execution_context() override {
        if (ShouldFail("create_execution_context")) {
            return nullptr;
        }
        return new ExecutionContext();
    }
    mi::neuraylib::IExpression_list* create_expression_list() const override { return new ExpressionList(); }
};

class Neuray;

class Compiler final : public Object<mi::neuraylib::IMdl_compiler> {
public:
    explicit Compiler(const Neuray* neuray) : m_neuray(neuray) {}
    void set_logger(mi::base::ILogger* logger) override { SetLogger(logger); }
    mi::base::ILogger* get_logger() override { return GetLogger(); }
    mi::Sint32 load_plugin_library(const char* path) override;
    mi::Sint32 add_module_path(const char* path) override;
    mi::Sint32 remove_module_path(const char* path) override;
    void clear_module_paths() override { ModulePaths().clear(); }
    mi::Size get_module_paths_length() const override { return ModulePaths().size(); }
    const char* get_module_path(mi::Size index) const override {
        return index < ModulePaths().size() ? ModulePaths()[index].c_str() : nullptr;
    }
    mi::Sint32 load_module(mi::neuraylib::ITransaction* transaction, const char* module_name,
                           mi::neuraylib::IMdl_execution_context* context) override;

private:
    const Neuray* m_neuray;  // owns this component
};

class Neuray final : public Object<mi::neuraylib::INeuray> {
public:
    Neuray() : m_state(std::make_shared<DatabaseState>()) {}

    mi::base::IInterface* get_api_component(const mi::base::Uuid& id) const override {
        if (ShouldFail("get_api_component")) {
            return nullptr;
        }
        const mi::base::IInterface* component = nullptr;
        if (id == mi::neuraylib::IMdl_compiler::IID()) {
            component = Component(m_compiler, [this] { return new Compiler(this); });
        } else if (m_status != STARTED) {
            return nullptr;
        } else if (id == mi::neuraylib::IDatabase::IID()) {
            component = Component(m_database, [this] { return new Database(m_state); });
        } else if (id == mi::neuraylib::IMdl_factory::IID()) {
            component = Component(m_factory, [] { return new Factory(); });
        } else if (id == mi::neuraylib::IImage_api::IID()) {
            component = Component(m_image_api, [] { return new ImageApi(); });
        } else if (id == mi::neuraylib::IMdl_distiller_api::IID()) {
            component = Component(m_distiller, [this] { return CreateDistillerApi(m_state); });
        }
        if (!component) {
            return nullptr;
        }
        component->retain();
        return const_cast<mi::base::IInterface*>(component);
    }

    mi::Sint32 start(bool) override {
        if (m_status == STARTED) {
            return 0;
        }
        if (ShouldFail("start")) {
            m_status = FAILURE;
            Log(MESSAGE_SEVERITY_ERROR, "MAIN", "start-up failed (injected fault)");
            return -2;
        }
        if (!ImagePluginLoaded()) {
            m_status = FAILURE;
            Log(MESSAGE_SEVERITY_ERROR, "MAIN",
                "cannot start: the image plug-in has not been loaded (IMdl_compiler::load_plugin_library)");
            return -1;
        }
        if (!m_builtins_installed) {
            InstallBuiltinModules(*m_state);
            m_builtins_installed = true;
        }
        m_status = STARTED;
        return 0;
    }

    mi::Sint32 shutdown(bool) override {
        if (m_status != STARTED) {
            return -1;
        }
        m_status = SHUTDOWN;
        return 0;
    }

    Status get_status() const override { return m_status; }
    bool Started() const { return m_status == STARTED; }
    const std::shared_ptr<DatabaseState>& State() const { return m_state; }

private:
    template <class T, class Make>
    static const mi::base::IInterface* Component(Handle<T>& slot, Make make) {
        if (!slot) {
            slot = make();
        }
        return slot.get();
    }

    std::shared_ptr<DatabaseState> m_state;
    Status m_status = PRE_STARTING;
    bool m_builtins_installed = false;
    mutable Handle<mi::neuraylib::IMdl_compiler> m_compiler;
    mutable Handle<mi::neuraylib::IDatabase> m_database;
    mutable Handle<mi::neuraylib::IMdl_factory> m_factory;
    mutable Handle<mi::neuraylib::IImage_api> m_image_api;
    mutable Handle<mi::neuraylib::IMdl_distiller_api> m_distiller;
};

mi::Sint32 Compiler::load_plugin_library(const char* path) {
    if (!path) {
        return -1;
    }
    if (ShouldFail("load_plugin_library")) {
        Log(MESSAGE_SEVERITY_ERROR, "PLUG", std::string("cannot load plug-in library '") + path + "' (injected fault)");
        return -1;
    }
    std::string error;
    if (LoadImagePlugin(path, &error) != 0) {
        Log(MESSAGE_SEVERITY_ERROR, "PLUG", error);
        return -1;
    }
    return 0;
}

mi::Sint32 Compiler::add_module_path(const char* path) {
    if (!path) {
        return -1;
    }
    const bool injected = ShouldFail("add_module_path");
    struct stat info {};
    const bool is_directory = path[0] == '\0' || (::stat(path, &info) == 0 && S_ISDIR(info.st_mode));
    if (!is_directory || injected) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("module path '") + path + "' is not a directory");
        return -2;
    }
    ModulePaths().push_back(path);
    return 0;
}

mi::Sint32 Compiler::remove_module_path(const char* path) {
    if (!path) {
        return -1;
    }
    auto& paths = ModulePaths();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (*it == path) {
            paths.erase(it);
            return 0;
        }
    }
    return -2;
}

mi::Sint32 Compiler::load_module(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                 mi::neuraylib::IMdl_execution_context* context) {
    auto* ours = dynamic_cast<Transaction*>(transaction);
    if (!ours || !module_name || !ours->is_open() || !m_neuray->Started()) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", "load_module: invalid arguments or the SDK is not started", context, -1);
        return -1;
    }
    if (ShouldFail("load_module")) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("cannot load module '") + module_name + "' (injected fault)",
            context, -3);
        return -3;
    }
    return LoadModule(*ours, module_name, ModulePaths(), context);
}

Neuray* TheNeuray() {
    // Lives until the process ends: the SDK is never torn down while its user holds it.
    static Neuray* neuray = new Neuray();
    return neuray;
}

}  // namespace

}  // namespace mdlsdk

// ---- exported entry points

STANDIN_EXPORT mi::base::IInterface* mi_factory(const mi::base::Uuid& iid) {
    if constexpr (MDL_STANDIN_VARIANT == mdlsdk::kVariantFull) {
        if (iid == mi::neuraylib::INeuray::IID()) {
            mdlsdk::Neuray* neuray = mdlsdk::TheNeuray();
            neuray->retain();
            return neuray;
        }
    }
    if constexpr (MDL_STANDIN_VARIANT == mdlsdk::kVariantFull || MDL_STANDIN_VARIANT == mdlsdk::kVariantVersionMismatch) {
        if (iid == mi::neuraylib::IVersion::IID()) {
            return new mdlsdk::Version();
        }
    }
    return nullptr;
}

STANDIN_EXPORT const char* mi_standin_variant() {
    switch (MDL_STANDIN_VARIANT) {
        case mdlsdk::kVariantFull: return "full";
        case mdlsdk::kVariantVersionMismatch: return "version_mismatch";
        default: return "incompatible";
    }
}

STANDIN_EXPORT mi::base::IInterface* mi_standin_create_material_builder() {
    if constexpr (MDL_STANDIN_VARIANT != mdlsdk::kVariantFull) {
        return nullptr;
    }
    // The builder names the definitions of the built-in modules, which exist once started.
    mdlsdk::Neuray* neuray = mdlsdk::TheNeuray();
    return neuray->Started() ? mdlsdk::CreateMaterialBuilder(neuray->State()) : nullptr;
}

// Callers look the hooks up by name: their definitions keep the types declared for them.
static_assert(std::is_same_v<decltype(mi_factory), Mi_standin_factory_function>);
static_assert(std::is_same_v<decltype(mi_standin_variant), Mi_standin_variant_function>);
static_assert(std::is_same_v<decltype(mi_standin_create_material_builder),
                             Mi_standin_create_material_builder_function>);
