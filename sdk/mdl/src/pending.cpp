// Parts of the SDK that the second half of the stand-in provides (instances, compilation,
// the distiller and the material builder). Until then they answer as an SDK without them.
#include <mi/neuraylib/imdl_distiller_api.h>

#include "expressions.h"
#include "log.h"
#include "modules.h"

namespace mdlsdk {

mi::neuraylib::IMdl_distiller_api* CreateDistillerApi() { return nullptr; }

}  // namespace mdlsdk
