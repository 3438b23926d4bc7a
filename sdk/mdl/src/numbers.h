// Float-to-integer conversion without undefined behaviour, for the evaluator, the distiller
// and the typed values, which meet NaN, infinities and huge numbers from hostile modules.
#pragma once

#include <cmath>
#include <limits>

namespace mdlsdk {

// x truncated towards zero into Int; NaN gives 0, and a value beyond Int's range the
// nearest limit.
template <class Int>
Int ToInteger(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    constexpr double kLowest = static_cast<double>(std::numeric_limits<Int>::min());
    // max + 1 is a power of two and exact as a double; max itself need not be (2^63 - 1).
    constexpr double kPastHighest = (static_cast<double>(std::numeric_limits<Int>::max() / 2) + 1.0) * 2.0;
    if (x <= kLowest) {
        return std::numeric_limits<Int>::min();
    }
    if (x >= kPastHighest) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(x);
}

}  // namespace mdlsdk
