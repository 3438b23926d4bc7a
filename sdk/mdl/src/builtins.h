// The standard modules the stand-in knows (::df, ::base, ::state, ::tex, ::math, ::anno,
// ::limits), written as MDL declarations and parsed like any module.
#pragma once

#include <string>
#include <vector>

#include <mi/neuraylib/ifunction_definition.h>

namespace mdlsdk {

// MDL names of the built-in modules, in the order they are installed.
const std::vector<std::string>& BuiltinModuleNames();
// The declarations of a built-in module, or null for any other name.
const char* BuiltinModuleSource(const std::string& mdl_name);
// The semantic of a standard function by MDL name ("::df::weighted_layer"); DS_UNKNOWN for others.
mi::neuraylib::IFunction_definition::Semantics SemanticOf(const std::string& mdl_function_name);

}  // namespace mdlsdk
