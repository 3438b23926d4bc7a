// Common base of every object the stand-in hands out: reference counting from
// Interface_implement plus the process-wide live-object count the tests read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <mi/base/handle.h>
#include <mi/base/interface_implement.h>

// The library's exported C functions: the entry point and the test hooks.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace mdlsdk {

using mi::base::Handle;

std::atomic<std::int64_t>& LiveObjects();

template <class I>
class Object : public mi::base::Interface_implement<I> {
public:
    Object() { LiveObjects().fetch_add(1, std::memory_order_relaxed); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    ~Object() override { LiveObjects().fetch_sub(1, std::memory_order_relaxed); }
};

// Fault injection for tests, asked once at the entry of every allocating or fallible call
// (the operations of mi_standin_inject_fault), before the call changes anything: counts the
// call, throws std::bad_alloc when the test armed this call to throw, and answers whether
// it is to fail.
bool ShouldFail(const char* operation);
// Whether the armed expiry (mi_standin_expire_at) is due at this check of a deadline.
bool ShouldExpire();

}  // namespace mdlsdk
