// Everything an SDK user includes: all interfaces of the MDL SDK stand-in and the signature
// of the library's entry point.
#pragma once

#include <mi/base/handle.h>
#include <mi/base/iinterface.h>
#include <mi/base/ilogger.h>
#include <mi/base/interface_implement.h>
#include <mi/base/types.h>
#include <mi/math/color.h>
#include <mi/neuraylib/icanvas.h>
#include <mi/neuraylib/icompiled_material.h>
#include <mi/neuraylib/idata.h>
#include <mi/neuraylib/idatabase.h>
#include <mi/neuraylib/iexpression.h>
#include <mi/neuraylib/ifunction_definition.h>
#include <mi/neuraylib/iimage_api.h>
#include <mi/neuraylib/imaterial_definition.h>
#include <mi/neuraylib/imaterial_instance.h>
#include <mi/neuraylib/imdl_compiler.h>
#include <mi/neuraylib/imdl_distiller_api.h>
#include <mi/neuraylib/imdl_execution_context.h>
#include <mi/neuraylib/imdl_factory.h>
#include <mi/neuraylib/imodule.h>
#include <mi/neuraylib/ineuray.h>
#include <mi/neuraylib/itransaction.h>
#include <mi/neuraylib/iversion.h>

namespace mi::neuraylib {

// The library's one entry point, exported as the C symbol "mi_factory": given INeuray::IID it
// returns the process's INeuray (retained; the same object on every call), given
// IVersion::IID an IVersion; null for any other ID. The library is meant to be loaded at run
// time (dlopen / LoadLibrary), never linked.
extern "C" {
typedef base::IInterface* Mi_factory_function(const base::Uuid& iid);
}
inline constexpr const char* kMiFactorySymbol = "mi_factory";

}  // namespace mi::neuraylib
