// Release 2025: modules are loaded by the import/export component, and a material is a
// function definition whose calls are material instances.
#pragma once

#include <mi/mdl_sdk.h>

namespace mdlimport::release {

using ModuleLoader = mi::neuraylib::IMdl_impexp_api;
using MaterialDefinition = mi::neuraylib::IFunction_definition;

}  // namespace mdlimport::release
