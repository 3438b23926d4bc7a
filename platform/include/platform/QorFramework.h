// The small services of the host framework: environment, file test, 2-D vector,
// constants and the class allocation of framework objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/QorExport.h"
#include "platform/QorStatus.h"

class QorUnicodeString;

constexpr double QorPI = 3.14159265358979323846;
constexpr double QorINV2PI = 0.15915494309189533577;

// The variable's text, or null when it is not set (an empty text counts as set).
QOR_API const char* QorGetEnv(const char* name);

// Access test on a path: mode 4 asks for read access. Returns a negative status when the
// access is not granted. flags are reserved.
QOR_API QorStatus _QorFileAccess(const QorUnicodeString& path, std::int32_t mode,
                                 std::int32_t flags);

// A pair of floats, returned by value.
struct QorMathVector2Df {
    float x = 0.0f;
    float y = 0.0f;
    QorMathVector2Df() = default;
    QorMathVector2Df(float xValue, float yValue) : x(xValue), y(yValue) {}
};

// Base of framework objects made on the heap: they come from the framework's allocator.
class QOR_API QorBaseUnknown {
public:
    virtual ~QorBaseUnknown() = default;
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept;
};
