// The MDL SDK 2025: configuration is spread over components of its own (plug-ins, logging,
// MDL paths), modules are loaded by the import/export component, a material is a function
// definition, and a canvas has one tile per layer.
#include "SdkRelease.h"

namespace mdlimport::release {

namespace {

using mi::base::Handle;
using mi::neuraylib::INeuray;

constexpr const char* kPluginConfiguration = "plug-in configuration (IPlugin_configuration)";
constexpr const char* kLoggingConfiguration = "logging configuration (ILogging_configuration)";
constexpr const char* kMdlConfiguration = "MDL configuration (IMdl_configuration)";
constexpr const char* kImpexp = "import/export component (IMdl_impexp_api)";

// The distiller and its baker come as a plug-in: without it modules are still listed, and a
// conversion says that there is no distiller.
constexpr Plugin kReleasePlugins[] = {
    {"nv_openimageio.so", "image plug-in", true},
    {"mdl_distiller.so", "distiller plug-in", false},
};

template <class T>
Handle<T> Component(INeuray* neuray) {
    return Handle<T>(neuray != nullptr ? neuray->get_api_component<T>() : nullptr);
}

}  // namespace

const char* const kModuleLoaderName = kImpexp;
const char* const kNoDistillerReason = "its distiller plug-in mdl_distiller.so, beside the executable, is not loaded";

std::span<const Plugin> Plugins() { return kReleasePlugins; }

SdkAnswer InstallLogger(INeuray* neuray, mi::base::ILogger* logger) {
    auto logging = Component<mi::neuraylib::ILogging_configuration>(neuray);
    if (!logging) return {-1, kLoggingConfiguration};
    // The logger prefixes each line with its own severity; the SDK's prefix would be a second.
    // Set first: the SDK hands the new logger what it logged before there was one.
    logging->set_log_prefix(0);
    logging->set_receiving_logger(logger);
    return {0, nullptr};
}

SdkAnswer LoadPlugin(INeuray* neuray, const char* path) {
    auto plugins = Component<mi::neuraylib::IPlugin_configuration>(neuray);
    if (!plugins) return {-1, kPluginConfiguration};
    return {plugins->load_plugin_library(path), nullptr};
}

SdkAnswer AddModulePath(INeuray* neuray, const char* path) {
    auto configuration = Component<mi::neuraylib::IMdl_configuration>(neuray);
    if (!configuration) return {-1, kMdlConfiguration};
    return {configuration->add_mdl_path(path), nullptr};
}

Handle<ModuleLoader> GetModuleLoader(INeuray* neuray) { return Component<ModuleLoader>(neuray); }

Handle<mi::neuraylib::IMaterial_instance> CreateMaterialInstance(const MaterialDefinition& definition,
                                                                 mi::Sint32* errors) {
    // A function that is no material has no instance of one; -1 is the SDK's code for a
    // request it cannot serve.
    if (!definition.is_material()) {
        if (errors != nullptr) *errors = -1;
        return {};
    }
    Handle<mi::neuraylib::IFunction_call> call(definition.create_function_call(nullptr, errors));
    if (!call) return {};
    return call.get_interface<mi::neuraylib::IMaterial_instance>();
}

void DropTransaction(mi::neuraylib::ITransaction& transaction) { transaction.abort(); }

std::string ArrayElementName(const std::string& index) { return "value" + index; }

Handle<mi::neuraylib::ITile> CanvasTile(mi::neuraylib::ICanvas* canvas) {
    return Handle<mi::neuraylib::ITile>(canvas != nullptr ? canvas->get_tile(0) : nullptr);
}

mi::neuraylib::ICanvas* CreateCanvas(const mi::neuraylib::IImage_api& imageApi, const char* pixelType,
                                     mi::Uint32 width, mi::Uint32 height) {
    return imageApi.create_canvas(pixelType, width, height, 1, false, 0.0f);
}

}  // namespace mdlimport::release
