// Handle<T>: owns one reference of an SDK interface and releases it when it goes away.
#pragma once

#include <utility>

#include <mi/base/iinterface.h>

namespace mi::base {

// Passed with a pointer to Handle's constructor: the handle shares a reference the caller
// keeps, and retains once.
struct Dup_interface_helper {};
using Dup_interface = const Dup_interface_helper*;
inline constexpr Dup_interface DUP_INTERFACE = nullptr;

// Owns exactly one reference on the interface it holds (or nothing). Constructing from, or
// assigning, a raw pointer takes over the reference the pointer carries, which is what every
// SDK call returning an interface hands out:
//   Handle<const IModule> module(transaction->access<IModule>("mdl::paint"));
// Copying retains, moving transfers, destruction and reset() release, extract() hands the
// reference back to the caller. T may be const; a handle of a const interface gives const
// interfaces only (get_interface<const U>()).
template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(T* pointer) : m_pointer(pointer) {}
    Handle(T* pointer, Dup_interface) : m_pointer(pointer) {
        if (m_pointer) {
            m_pointer->retain();
        }
    }
    Handle(const Handle& other) : m_pointer(other.m_pointer) {
        if (m_pointer) {
            m_pointer->retain();
        }
    }
    Handle(Handle&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    // From a handle of a derived interface (Handle<IFloat32> to Handle<const IData>).
    template <class U>
    Handle(Handle<U>&& other) noexcept : m_pointer(other.extract()) {}

    Handle& operator=(Handle other) noexcept {
        swap(other);
        return *this;
    }
    // Releases the held reference and takes over `pointer`'s reference.
    Handle& operator=(T* pointer) {
        Handle(pointer).swap(*this);
        return *this;
    }

    ~Handle() { reset(); }

    void swap(Handle& other) noexcept { std::swap(m_pointer, other.m_pointer); }

    // Releases the held reference; the handle is empty afterwards.
    void reset() {
        if (T* old = std::exchange(m_pointer, nullptr)) {
            old->release();
        }
    }

    // Gives up ownership without releasing: the caller now owns the reference.
    T* extract() { return std::exchange(m_pointer, nullptr); }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    bool is_valid_interface() const { return m_pointer != nullptr; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The held object as interface U, as a new handle (empty when not implemented).
    template <class U>
    Handle<U> get_interface() const {
        if (!m_pointer) {
            return Handle<U>();
        }
        return Handle<U>(static_cast<U*>(m_pointer->get_interface(typename U::IID())));
    }

private:
    T* m_pointer = nullptr;
};

// Takes over the reference `pointer` carries.
template <class T>
Handle<T> make_handle(T* pointer) {
    return Handle<T>(pointer);
}

// Shares a reference the caller keeps: retains once.
template <class T>
Handle<T> make_handle_dup(T* pointer) {
    return Handle<T>(pointer, DUP_INTERFACE);
}

}  // namespace mi::base
