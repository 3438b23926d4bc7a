// The calls of the MDL SDK that differ between the releases the import is built for. Each
// release has one adapter (sdk2020/, sdk2025/) that implements these on that release's
// headers; the build compiles the one of the release it selects. Everything else of the
// import, the walk over a distilled material included, is one code for both.
#pragma once

#include <span>
#include <string>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

#include "SdkReleaseTypes.h"

namespace mdlimport::release {

// The release the headers describe, for the loader's version line ("2020.0.2").
inline constexpr const char* kHeaderVersion = MI_NEURAYLIB_PRODUCT_VERSION_STRING;

// What an SDK call answered: its result, or the SDK component the call needs and the SDK
// did not offer (then result is negative and missing names it).
struct SdkAnswer {
    mi::Sint32 result = -1;
    const char* missing = nullptr;
};

// A plug-in the loader loads before the start, by its full path in the executable's folder.
// Without a required one the SDK cannot start; without another, only what it offers is
// missing.
struct Plugin {
    const char* file;
    const char* role;
    bool required;
};
// The release's plug-ins, in the order they are loaded.
std::span<const Plugin> Plugins();

// Before the start: the logger every message of the SDK goes to. The SDK keeps its own
// reference.
SdkAnswer InstallLogger(mi::neuraylib::INeuray* neuray, mi::base::ILogger* logger);
// Before the start: one plug-in library, by the path given (the SDK maps no name).
SdkAnswer LoadPlugin(mi::neuraylib::INeuray* neuray, const char* path);
// Appends a folder to the SDK's module search paths.
SdkAnswer AddModulePath(mi::neuraylib::INeuray* neuray, const char* path);
// The component that loads modules (ModuleLoader); empty when the SDK offers none.
mi::base::Handle<ModuleLoader> GetModuleLoader(mi::neuraylib::INeuray* neuray);
// The name the component that loads modules goes by, for reports.
extern const char* const kModuleLoaderName;
// Why the SDK may offer no distiller, for the report of a conversion it refuses.
extern const char* const kNoDistillerReason;

// A new instance of a material definition with every parameter at its default; errors gets
// the SDK's error code (negative when refused).
mi::base::Handle<mi::neuraylib::IMaterial_instance> CreateMaterialInstance(const MaterialDefinition& definition,
                                                                          mi::Sint32* errors);

// Ends a transaction whose work failed, so that nothing it stored stays where the release
// can drop it.
void DropTransaction(mi::neuraylib::ITransaction& transaction);

// The SDK's name of one element of an array argument ("0" in one release, "value0" in
// another); the bake table and the walk spell elements as plain indices.
std::string ArrayElementName(const std::string& index);
// A dotted expression path with each array element renamed as the SDK names it.
std::string SdkPath(const std::string& path);

// The one tile of a canvas the import creates, which covers the whole canvas.
mi::base::Handle<mi::neuraylib::ITile> CanvasTile(mi::neuraylib::ICanvas* canvas);
// A canvas of width x height pixels of pixelType, one layer, no cube map, gamma 0, in one
// tile; null when the SDK refuses it.
mi::neuraylib::ICanvas* CreateCanvas(const mi::neuraylib::IImage_api& imageApi, const char* pixelType,
                                     mi::Uint32 width, mi::Uint32 height);

}  // namespace mdlimport::release
