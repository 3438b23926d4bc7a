// The library's entry point and its process-wide objects: INeuray with its API components,
// IVersion, the compiler component, and the hooks that need them (variant, material builder).
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <mdl_standin/control.h>

#include "canvas.h"
#include "context.h"
#include "database.h"
#include "expressions.h"
#include "image_plugin_host.h"
#include "log.h"
#include "modules.h"
#include "object.h"
#include "values.h"

#ifndef MDL_STANDIN_VARIANT
#define MDL_STANDIN_VARIANT 0
#endif

namespace mdlsdk {

// Implemented with the distiller, the factories and the builder.
mi::neuraylib::IMdl_distiller_api* CreateDistillerApi(std::shared_ptr<DatabaseState> state);
mi::neuraylib::IMdl_factory* CreateMdlFactory();
mi::base::IInterface* CreateMaterialBuilder(std::shared_ptr<DatabaseState> state);

namespace {

using mi::base::MESSAGE_SEVERITY_ERROR;

constexpr int kVariantFull = 0;
constexpr int kVariantVersionMismatch = 1;
[[maybe_unused]] constexpr int kVariantIncompatible = 2;

// ---- API components

// The search paths of a kind (modules, resources); the SDK starts with "." in each.
std::vector<std::string>& ModulePaths() {
    static std::vector<std::string> paths{"."};
    return paths;
}

std::vector<std::string>& ResourcePaths() {
    static std::vector<std::string> paths{"."};
    return paths;
}

bool IsDirectory(const char* path) {
    struct stat info {};
    return path[0] == '\0' || (::stat(path, &info) == 0 && S_ISDIR(info.st_mode));
}

mi::Sint32 RemovePath(std::vector<std::string>& paths, const char* path) {
    if (!path) {
        return -1;
    }
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (*it == path) {
            paths.erase(it);
            return 0;
        }
    }
    return -2;
}

const mi::IString* PathAt(const std::vector<std::string>& paths, mi::Size index) {
    return index < paths.size() ? MakeString(paths[index]) : nullptr;
}

constexpr const char* kProductName = "MDL SDK";
constexpr const char* kProductVersion =
    MDL_STANDIN_VARIANT == kVariantVersionMismatch ? "2019.1.4" : MI_NEURAYLIB_PRODUCT_VERSION_STRING;
// The stand-in is built from the project's sources, not from a numbered SDK build.
constexpr const char* kBuildNumber = "0";
constexpr const char* kBuildDate = "stand-in";
constexpr const char* kBuildPlatform = "linux-x86-64";

const char* VersionString() {
    static const std::string text = std::string(kProductName) + " " + kProductVersion + ", build " + kBuildNumber +
                                    ", " + kBuildDate + ", " + kBuildPlatform;
    return text.c_str();
}

class Version final : public Object<mi::neuraylib::IVersion> {
public:
    const char* get_product_name() const override { return kProductName; }
    const char* get_product_version() const override { return kProductVersion; }
    const char* get_build_number() const override { return kBuildNumber; }
    const char* get_build_date() const override { return kBuildDate; }
    const char* get_build_platform() const override { return kBuildPlatform; }
    const char* get_string() const override { return VersionString(); }
    mi::base::Uuid get_neuray_iid() const override { return mi::neuraylib::INeuray::IID(); }
};

class Neuray;

class Compiler final : public Object<mi::neuraylib::IMdl_compiler> {
public:
    explicit Compiler(const Neuray* neuray) : m_neuray(neuray) {}
    void set_logger(mi::base::ILogger* logger) override { SetLogger(logger); }
    mi::base::ILogger* get_logger() override { return GetLogger(); }
    mi::Sint32 add_module_path(const char* path) override;
    mi::Sint32 remove_module_path(const char* path) override { return RemovePath(ModulePaths(), path); }
    void clear_module_paths() override { ModulePaths().clear(); }
    mi::Size get_module_paths_length() const override { return ModulePaths().size(); }
    const mi::IString* get_module_path(mi::Size index) const override { return PathAt(ModulePaths(), index); }
    mi::Sint32 add_resource_path(const char* path) override {
        if (!path) return -1;
        if (!IsDirectory(path)) return -2;
        ResourcePaths().push_back(path);
        return 0;
    }
    mi::Sint32 remove_resource_path(const char* path) override { return RemovePath(ResourcePaths(), path); }
    void clear_resource_paths() override { ResourcePaths().clear(); }
    mi::Size get_resource_paths_length() const override { return ResourcePaths().size(); }
    const mi::IString* get_resource_path(mi::Size index) const override { return PathAt(ResourcePaths(), index); }
    mi::Sint32 load_plugin_library(const char* path) override;
    mi::Sint32 load_module(mi::neuraylib::ITransaction* transaction, const char* module_name,
                           mi::neuraylib::IMdl_execution_context* context) override;
    const char* get_module_db_name(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                   mi::neuraylib::IMdl_execution_context* context) override;
    mi::Sint32 load_module_from_string(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                       const char* module_source, mi::neuraylib::IMdl_execution_context* context) override;
    mi::Sint32 add_builtin_module(const char* module_name, const char* module_source) override;
    // The stand-in keeps no module's source text to write back: every export fails for reasons
    // of its own ("unknown reasons" to the SDK).
    mi::Sint32 export_module(mi::neuraylib::ITransaction* transaction, const char* module_name, const char* filename,
                             mi::neuraylib::IMdl_execution_context* context) override;
    mi::Sint32 export_module_to_string(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                       mi::IString* exported_module, mi::neuraylib::IMdl_execution_context* context) override;
    // The image plug-in only decodes; light profiles and BSDF data are never loaded here.
    mi::Sint32 export_canvas(const char* filename, const mi::neuraylib::ICanvas* canvas, mi::Uint32 quality) const override;
    mi::Sint32 export_lightprofile(const char* filename, const mi::neuraylib::ILightprofile* lightprofile) const override;
    mi::Sint32 export_bsdf_data(const char* filename, const mi::neuraylib::IBsdf_isotropic_data* reflection,
                                const mi::neuraylib::IBsdf_isotropic_data* transmission) const override;
    const mi::IString* uvtile_marker_to_string(const char* marker, mi::Sint32 u, mi::Sint32 v) const override;
    const mi::IString* uvtile_string_to_marker(const char* str, const char* marker) const override;
    // No code generator is part of the stand-in: every backend is unavailable.
    mi::neuraylib::IMdl_backend* get_backend(Mdl_backend_kind) override { return nullptr; }
    // Modules and resources are resolved along the search paths here, not through an entity
    // resolver that a caller could ask or replace.
    mi::neuraylib::IMdl_entity_resolver* get_entity_resolver() const override { return nullptr; }
    void set_external_resolver(mi::mdl::IEntity_resolver*) const override {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", "set_external_resolver: external entity resolvers are not supported");
    }
    // The multiscatter tables belong to the code generators' runtime: none is held.
    const mi::Float32* get_df_data_texture(mi::neuraylib::Df_data_kind, mi::Size& rx, mi::Size& ry,
                                           mi::Size& rz) const override {
        rx = ry = rz = 0;
        return nullptr;
    }

private:
    // Whether load_module and its kin may run: an open transaction of ours in a started SDK.
    Transaction* Usable(mi::neuraylib::ITransaction* transaction, const char* module_name,
                        mi::neuraylib::IMdl_execution_context* context) const;

    const Neuray* m_neuray;  // owns this component
};

class Neuray final : public Object<mi::neuraylib::INeuray> {
public:
    Neuray() : m_state(std::make_shared<DatabaseState>()) {}

    mi::Uint32 get_interface_version() const override { return MI_NEURAYLIB_API_VERSION; }
    const char* get_version() const override { return VersionString(); }

    mi::base::IInterface* get_api_component(const mi::base::Uuid& id) const override {
        if (ShouldFail("get_api_component")) {
            return nullptr;
        }
        const mi::base::IInterface* component = nullptr;
        if (const auto registered = m_registered.find(id); registered != m_registered.end()) {
            component = registered->second.get();
        } else if (id == mi::neuraylib::IMdl_compiler::IID()) {
            component = Component(m_compiler, [this] { return new Compiler(this); });
        } else if (m_status != STARTED) {
            return nullptr;
        } else if (id == mi::neuraylib::IDatabase::IID()) {
            component = Component(m_database, [this] { return new Database(m_state); });
        } else if (id == mi::neuraylib::IMdl_factory::IID()) {
            component = Component(m_factory, [] { return CreateMdlFactory(); });
        } else if (id == mi::neuraylib::IImage_api::IID()) {
            component = Component(m_image_api, [] { return new ImageApi(); });
        } else if (id == mi::neuraylib::IMdl_distiller_api::IID()) {
            component = Component(m_distiller, [this] { return CreateDistillerApi(m_state); });
        }
        return const_cast<mi::base::IInterface*>(Retained(component));
    }

    mi::Sint32 register_api_component(const mi::base::Uuid& id, mi::base::IInterface* component) override {
        if (!component) {
            return -1;
        }
        if (m_registered.count(id) || Builtin(id)) {
            return -2;
        }
        m_registered[id] = mi::base::make_handle_dup(component);
        return 0;
    }

    mi::Sint32 unregister_api_component(const mi::base::Uuid& id) override { return m_registered.erase(id) ? 0 : -1; }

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

    static bool Builtin(const mi::base::Uuid& id) {
        return id == mi::neuraylib::IMdl_compiler::IID() || id == mi::neuraylib::IDatabase::IID() ||
               id == mi::neuraylib::IMdl_factory::IID() || id == mi::neuraylib::IImage_api::IID() ||
               id == mi::neuraylib::IMdl_distiller_api::IID();
    }

    std::shared_ptr<DatabaseState> m_state;
    Status m_status = PRE_STARTING;
    bool m_builtins_installed = false;
    mutable Handle<mi::neuraylib::IMdl_compiler> m_compiler;
    mutable Handle<mi::neuraylib::IDatabase> m_database;
    mutable Handle<mi::neuraylib::IMdl_factory> m_factory;
    mutable Handle<mi::neuraylib::IImage_api> m_image_api;
    mutable Handle<mi::neuraylib::IMdl_distiller_api> m_distiller;
    std::map<mi::base::Uuid, Handle<mi::base::IInterface>> m_registered;
};

mi::Sint32 Compiler::load_plugin_library(const char* path) {
    if (!path) {
        return -1;
    }
    if (m_neuray->Started()) {
        Log(MESSAGE_SEVERITY_ERROR, "PLUG", std::string("cannot load plug-in library '") + path + "' after start-up");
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
    if (!IsDirectory(path) || injected) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("module path '") + path + "' is not a directory");
        return -2;
    }
    ModulePaths().push_back(path);
    return 0;
}

Transaction* Compiler::Usable(mi::neuraylib::ITransaction* transaction, const char* module_name,
                              mi::neuraylib::IMdl_execution_context* context) const {
    auto* ours = dynamic_cast<Transaction*>(transaction);
    if (!ours || !module_name || !ours->is_open() || !m_neuray->Started()) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", "load_module: invalid arguments or the SDK is not started", context, -1);
        return nullptr;
    }
    return ours;
}

mi::Sint32 Compiler::load_module(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                 mi::neuraylib::IMdl_execution_context* context) {
    Transaction* ours = Usable(transaction, module_name, context);
    if (!ours) {
        return -1;
    }
    if (ShouldFail("load_module")) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("cannot load module '") + module_name + "' (injected fault)",
            context, -2);
        return -2;
    }
    return LoadModule(*ours, module_name, ModulePaths(), context);
}

const char* Compiler::get_module_db_name(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                         mi::neuraylib::IMdl_execution_context*) {
    auto* ours = dynamic_cast<Transaction*>(transaction);
    if (!ours || !module_name || !ours->is_open() || !IsValidModuleName(module_name)) {
        return nullptr;
    }
    const auto* module = dynamic_cast<const ModuleElement*>(ours->Find(std::string("mdl") + module_name));
    // The name lives with the module element, which the database keeps.
    return module ? module->Data()->db_name.c_str() : nullptr;
}

mi::Sint32 Compiler::load_module_from_string(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                             const char* module_source, mi::neuraylib::IMdl_execution_context* context) {
    Transaction* ours = Usable(transaction, module_name, context);
    if (!ours || !module_source) {
        return -1;
    }
    if (ShouldFail("load_module")) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("cannot load module '") + module_name + "' (injected fault)",
            context, -2);
        return -2;
    }
    return LoadModuleFromString(*ours, module_name, module_source, ModulePaths(), context);
}

mi::Sint32 Compiler::add_builtin_module(const char* module_name, const char* module_source) {
    if (!module_name || !module_source || m_neuray->Started()) {
        return -1;
    }
    return AddBuiltinModule(module_name, module_source) ? 0 : -1;
}

mi::Sint32 Compiler::export_module(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                   const char* filename, mi::neuraylib::IMdl_execution_context* context) {
    if (!transaction || !module_name || !filename) {
        return -1;
    }
    Handle<const mi::neuraylib::IModule> module(transaction->access<mi::neuraylib::IModule>(module_name));
    if (!module) {
        return -6002;
    }
    if (module->is_standard_module()) {
        return -6004;
    }
    Log(MESSAGE_SEVERITY_ERROR, "MDLC", std::string("cannot export module '") + module_name + "': not supported", context,
        -6003);
    return -6003;
}

mi::Sint32 Compiler::export_module_to_string(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                             mi::IString* exported_module, mi::neuraylib::IMdl_execution_context* context) {
    if (!exported_module) {
        return -1;
    }
    // The same checks and answer as the export to a file.
    return export_module(transaction, module_name, "", context);
}

mi::Sint32 Compiler::export_canvas(const char* filename, const mi::neuraylib::ICanvas* canvas, mi::Uint32 quality) const {
    if (!filename) return -1;
    if (!canvas) return -2;
    if (quality > 100) return -3;
    Log(MESSAGE_SEVERITY_ERROR, "IMAGE", std::string("cannot export '") + filename + "': no image plug-in encodes images");
    return -4;
}

mi::Sint32 Compiler::export_lightprofile(const char* filename, const mi::neuraylib::ILightprofile* lightprofile) const {
    if (!filename) return -1;
    if (!lightprofile) return -2;
    return -4;
}

mi::Sint32 Compiler::export_bsdf_data(const char* filename, const mi::neuraylib::IBsdf_isotropic_data*,
                                      const mi::neuraylib::IBsdf_isotropic_data*) const {
    return filename ? -4 : -1;
}

const mi::IString* Compiler::uvtile_marker_to_string(const char* marker, mi::Sint32 u, mi::Sint32 v) const {
    if (!marker) return nullptr;
    std::string text(marker);
    const std::pair<const char*, std::string> patterns[] = {
        {"<UDIM>", std::to_string(1000 + 10 * v + u + 1)},
        {"<UVTILE0>", "_u" + std::to_string(u) + "_v" + std::to_string(v)},
        {"<UVTILE1>", "_u" + std::to_string(u + 1) + "_v" + std::to_string(v + 1)}};
    for (const auto& [pattern, replacement] : patterns) {
        const std::size_t at = text.find(pattern);
        if (at != std::string::npos) {
            return MakeString(text.replace(at, std::string(pattern).size(), replacement));
        }
    }
    return MakeString(text);
}

const mi::IString* Compiler::uvtile_string_to_marker(const char* str, const char* marker) const {
    if (!str || !marker) return nullptr;
    const std::string text(str), kind(marker);
    std::smatch match;
    static const std::regex kUdim("(1[0-9]{3})");
    static const std::regex kUvtile("_u-?[0-9]+_v-?[0-9]+");
    const std::regex& pattern = kind == "<UDIM>" ? kUdim : kUvtile;
    if ((kind != "<UDIM>" && kind != "<UVTILE0>" && kind != "<UVTILE1>") || !std::regex_search(text, match, pattern)) {
        return nullptr;
    }
    return MakeString(text.substr(0, match.position(0)) + kind + text.substr(match.position(0) + match.length(0)));
}

// Handed out once per process, as the SDK does: the first request gets it, later ones none.
Neuray* TheNeuray() {
    // Lives until the process ends: the SDK is never torn down while its user holds it.
    static Neuray* neuray = new Neuray();
    return neuray;
}

}  // namespace

const std::vector<std::string>& ModuleSearchPaths() { return ModulePaths(); }

}  // namespace mdlsdk

// ---- exported entry points

mi::base::IInterface* mi_factory(const mi::base::Uuid& iid) {
    if constexpr (MDL_STANDIN_VARIANT == mdlsdk::kVariantFull) {
        if (iid == mi::neuraylib::INeuray::IID()) {
            static std::atomic<bool> handed_out{false};
            if (handed_out.exchange(true)) {
                return nullptr;
            }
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
