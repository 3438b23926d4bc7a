// The provider's settings, as the host gives them and the MDL import reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "matimport/Export.h"
#include "platform/QorUnicodeString.h"

namespace Vis {

struct VIS_PROVIDER_API MaterialProviderParameters {
    // Width and height in pixels of every texture baked from an MDL material; 0 or less
    // means 1024.
    std::int32_t bakeResolution = 0;
    // Extra MDL module search paths, handed to the MDL SDK before every MDL operation.
    std::vector<QorUnicodeString> mdlSearchPaths;
};

}  // namespace Vis
