// Equality of the host's small value types, which the host's headers leave out: for
// tests and tools that compare what the module produced.
#pragma once

#include "platform/QorFramework.h"
#include "platform/VisMaterial.h"

inline bool operator==(const VisMaterialModelVersion::TypeDesc& a,
                       const VisMaterialModelVersion::TypeDesc& b) {
    return a.type == b.type && a.release == b.release;
}

inline bool operator==(const QorMathVector2Df& a, const QorMathVector2Df& b) {
    return a.x == b.x && a.y == b.y;
}

inline bool operator==(const VisMaterialTextureSampler& a, const VisMaterialTextureSampler& b) {
    return a.addressU == b.addressU && a.addressV == b.addressV && a.minFilter == b.minFilter &&
           a.magFilter == b.magFilter && a.mipFilter == b.mipFilter && a.lodBias == b.lodBias &&
           a.maxAnisotropy == b.maxAnisotropy;
}
