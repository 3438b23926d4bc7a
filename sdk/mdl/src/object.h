// Common base of every object the stand-in hands out: reference counting, the interface
// queries of the SDK's headers, and the process-wide live-object count the tests read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

// The library's exported C functions: the entry point and the test hooks.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace mdlsdk {

using mi::base::Handle;

std::atomic<std::int64_t>& LiveObjects();

// Implements the IInterface part of I as the SDK's Interface_implement does (count 1 at
// creation, deleted at 0, get_interface answering I and every interface it derives from),
// with a count of std::atomic: the bakes retain and release from several threads, and the
// thread sanitizer sees through std::atomic, not through the SDK's own atomics.
template <class I>
class Object : public I {
public:
    Object() { LiveObjects().fetch_add(1, std::memory_order_relaxed); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    mi::Uint32 retain() const override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    mi::Uint32 release() const override {
        const mi::Uint32 count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    const mi::base::IInterface* get_interface(const mi::base::Uuid& id) const override {
        return I::get_interface_static(this, id);
    }
    mi::base::IInterface* get_interface(const mi::base::Uuid& id) override { return I::get_interface_static(this, id); }
    using I::get_interface;
    mi::base::Uuid get_iid() const override { return typename I::IID(); }

protected:
    virtual ~Object() { LiveObjects().fetch_sub(1, std::memory_order_relaxed); }

private:
    mutable std::atomic<mi::Uint32> m_count{1};
};

// Hands the reference `handle` holds to the caller, who owns it from now on; the handle is
// empty afterwards. (The SDK's Handle has no such operation of its own.)
template <class T>
T* Extract(Handle<T>& handle) {
    T* pointer = handle.get();
    if (pointer) {
        pointer->retain();
    }
    handle.reset();
    return pointer;
}
template <class T>
T* Extract(Handle<T>&& handle) {
    return Extract(handle);
}

// `pointer` with one more reference, for the callers that own what a call returns.
template <class T>
T* Retained(T* pointer) {
    if (pointer) {
        pointer->retain();
    }
    return pointer;
}

// Fault injection for tests, asked once at the entry of every allocating or fallible call
// (the operations of mi_standin_inject_fault), before the call changes anything: counts the
// call, throws std::bad_alloc when the test armed this call to throw, and answers whether
// it is to fail.
bool ShouldFail(const char* operation);
// Whether the armed expiry (mi_standin_expire_at) is due at this check of a deadline.
bool ShouldExpire();

}  // namespace mdlsdk
