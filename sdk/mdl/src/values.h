// The typed values of namespace mi (IData and its kinds) and their creation by type name.
#pragma once

#include <mi/neuraylib/idata.h>

namespace mdlsdk {

// A new value of `type_name` ("Boolean", "Sint32", "Float32", "Color", "Float32<3>",
// "String", "Map"), or null for another name.
mi::base::IInterface* CreateValue(const char* type_name);

}  // namespace mdlsdk
