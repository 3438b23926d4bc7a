// Vectors of DIM components of T, as the SDK's vector values carry them. Only the
// three-component vector, mi::Float32_3, is used with this interface set.
#pragma once

#include <mi/base/types.h>

namespace mi::math {

template <class T, Size DIM>
struct Vector;

template <class T>
struct Vector<T, 3> {
    T x = T(0);
    T y = T(0);
    T z = T(0);
};

}  // namespace mi::math

namespace mi {
// The value held by an IFloat32_3.
using Float32_3 = math::Vector<Float32, 3>;
}  // namespace mi
