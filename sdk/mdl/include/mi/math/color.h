// Plain value types carried by the SDK's typed values: a linear RGBA colour and a vector of
// three floats.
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

struct Vector3 {
    Float32 x = 0.0f;
    Float32 y = 0.0f;
    Float32 z = 0.0f;
};

}  // namespace mi::math

namespace mi {
// The value held by an IFloat32_3.
using Float32_3 = math::Vector3;
}  // namespace mi
