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

// Access test on a path: mode 4 asks for read access, 2 write, 0 existence.
// Returns 0 when granted, a negative status otherwise. flags are reserved.
QOR_API QorStatus _QorFileAccess(const QorUnicodeString& path, std::int32_t mode,
                                 std::int32_t flags);

struct QorMathVector2Df {
    float x = 0.0f;
    float y = 0.0f;
    QorMathVector2Df() = default;
    QorMathVector2Df(float xValue, float yValue) : x(xValue), y(yValue) {}
    bool operator==(const QorMathVector2Df& o) const { return x == o.x && y == o.y; }
};

// Base of framework objects made on the heap: they use the framework's allocator,
// which counts live objects so tests can show nothing leaks.
class QOR_API QorBaseUnknown {
public:
    virtual ~QorBaseUnknown() = default;
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept;
    // Objects allocated by the framework allocator and not yet freed.
    static std::int64_t LiveAllocations();
};
