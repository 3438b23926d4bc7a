// Everything an SDK user includes: all interfaces of the MDL SDK stand-in and the release
// they describe. The library's one entry point is exported as the C symbol "mi_factory"; a
// user loads the library at run time (dlopen / LoadLibrary), never links it, and declares
// the entry point's type itself.
#pragma once

#include <mi/base/handle.h>
#include <mi/base/iinterface.h>
#include <mi/base/ilogger.h>
#include <mi/base/interface_implement.h>
#include <mi/base/types.h>
#include <mi/math/color.h>
#include <mi/math/vector.h>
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
#include <mi/neuraylib/version.h>
