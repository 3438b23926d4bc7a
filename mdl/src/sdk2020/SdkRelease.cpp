// The MDL SDK 2020.0.2: one compiler component configures the SDK and loads modules, a
// material's definition instantiates it, and canvases are made of tiles.
#include "SdkRelease.h"

namespace mdlimport::release {

namespace {

using mi::base::Handle;
using mi::neuraylib::IFunction_definition;
using mi::neuraylib::IMdl_compiler;

// The bake table's walk compares the layers' semantics by these enumerators; this release
// numbers them as the distilled material's layers were first described.
static_assert(IFunction_definition::DS_INTRINSIC_DF_DIFFUSE_REFLECTION_BSDF == 1536);
static_assert(IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX == 1546);
static_assert(IFunction_definition::DS_INTRINSIC_DF_WEIGHTED_LAYER == 1548);
static_assert(IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER == 1550);
static_assert(IFunction_definition::DS_INTRINSIC_DF_MICROFACET_GGX_VCAVITIES_BSDF == 1563);

constexpr const char* kCompiler = "compiler component (IMdl_compiler)";

// This release's distiller shipped in binary form only: its public library has the image
// plug-in alone.
constexpr Plugin kReleasePlugins[] = {
    {"nv_freeimage.so", "image plug-in", true},
};

Handle<IMdl_compiler> Compiler(mi::neuraylib::INeuray* neuray) {
    return Handle<IMdl_compiler>(neuray != nullptr ? neuray->get_api_component<IMdl_compiler>() : nullptr);
}

}  // namespace

const char* const kModuleLoaderName = kCompiler;
const char* const kNoDistillerReason =
    "release 2020.0.2 shipped its distiller in binary releases only, and a library built from its public source "
    "has none";

std::span<const Plugin> Plugins() { return kReleasePlugins; }

SdkAnswer InstallLogger(mi::neuraylib::INeuray* neuray, mi::base::ILogger* logger) {
    Handle<IMdl_compiler> compiler = Compiler(neuray);
    if (!compiler) return {-1, kCompiler};
    compiler->set_logger(logger);
    return {0, nullptr};
}

SdkAnswer LoadPlugin(mi::neuraylib::INeuray* neuray, const char* path) {
    Handle<IMdl_compiler> compiler = Compiler(neuray);
    if (!compiler) return {-1, kCompiler};
    return {compiler->load_plugin_library(path), nullptr};
}

SdkAnswer AddModulePath(mi::neuraylib::INeuray* neuray, const char* path) {
    Handle<IMdl_compiler> compiler = Compiler(neuray);
    if (!compiler) return {-1, kCompiler};
    return {compiler->add_module_path(path), nullptr};
}

Handle<ModuleLoader> GetModuleLoader(mi::neuraylib::INeuray* neuray) { return Compiler(neuray); }

Handle<mi::neuraylib::IMaterial_instance> CreateMaterialInstance(const MaterialDefinition& definition,
                                                                 mi::Sint32* errors) {
    return Handle<mi::neuraylib::IMaterial_instance>(definition.create_material_instance(nullptr, errors));
}

void DropTransaction(mi::neuraylib::ITransaction&) {
    // This release cannot abort: abort() logs that it is not supported, and a transaction
    // released open is committed, with an error message. Released open is the one message.
}

std::string ArrayElementName(const std::string& index) { return index; }

Handle<mi::neuraylib::ITile> CanvasTile(mi::neuraylib::ICanvas* canvas) {
    return Handle<mi::neuraylib::ITile>(canvas != nullptr ? canvas->get_tile(0, 0, 0) : nullptr);
}

mi::neuraylib::ICanvas* CreateCanvas(const mi::neuraylib::IImage_api& imageApi, const char* pixelType,
                                     mi::Uint32 width, mi::Uint32 height) {
    // Tile sizes of 0 stand for the canvas's own: one tile holds every pixel.
    return imageApi.create_canvas(pixelType, width, height, 0, 0, 1, false, 0.0f);
}

}  // namespace mdlimport::release

namespace mdlimport {

mi::base::Handle<mi::neuraylib::IMdl_compiler> GetMdlCompiler(mi::neuraylib::INeuray* neuray) {
    return release::Compiler(neuray);
}

}  // namespace mdlimport
