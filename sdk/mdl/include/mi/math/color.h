// The linear RGBA colour carried by the SDK's colour values.
#pragma once

#include <mi/base/types.h>

namespace mi::math {

// Linear RGB with alpha, as MDL computes colours.
struct Color {
    Float32 r = 0.0f;
    Float32 g = 0.0f;
    Float32 b = 0.0f;
    Float32 a = 1.0f;
};

}  // namespace mi::math
