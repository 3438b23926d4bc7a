// Release 2020.0.2: the compiler component loads modules, and materials have definitions
// of their own. Also what only this release has.
#pragma once

#include <mi/mdl_sdk.h>

namespace mdlimport::release {

using ModuleLoader = mi::neuraylib::IMdl_compiler;
using MaterialDefinition = mi::neuraylib::IMaterial_definition;

}  // namespace mdlimport::release

namespace mdlimport {

// The compiler component, or null: the SDK's module paths, logger and plug-ins are its.
mi::base::Handle<mi::neuraylib::IMdl_compiler> GetMdlCompiler(mi::neuraylib::INeuray* neuray);

}  // namespace mdlimport
