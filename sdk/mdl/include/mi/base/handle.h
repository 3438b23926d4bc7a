// Handle<T>: owns one reference of an SDK interface and releases it when it goes away.
#pragma once

#include <type_traits>
#include <utility>

#include <mi/base/iinterface.h>

namespace mi::base {

// Owns exactly one reference on the interface it holds (or nothing). Constructing from a
// raw pointer takes over the reference the pointer carries, which is what every SDK call
// returning an interface hands out:
//   Handle<const IModule> module(transaction->access<IModule>("mdl::paint"));
// Copying retains, moving transfers, destruction and reset() release. T may be const.
template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(T* pointer) : m_pointer(pointer) {}
    // Shares a reference the caller keeps: retains once.
    struct Dup_interface {};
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
    Handle(Handle<U>&& other) noexcept : m_pointer(other.detach()) {}

    Handle& operator=(Handle other) noexcept {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }

    ~Handle() { reset(); }

    // Releases the held reference and takes over `pointer`'s reference.
    void reset(T* pointer = nullptr) {
        T* old = std::exchange(m_pointer, pointer);
        if (old) {
            old->release();
        }
    }

    // Gives up ownership without releasing: the caller now owns the reference.
    T* detach() { return std::exchange(m_pointer, nullptr); }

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
        return Handle<U>(m_pointer->template get_interface<std::remove_const_t<U>>());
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
    return Handle<T>(pointer, typename Handle<T>::Dup_interface{});
}

}  // namespace mi::base
