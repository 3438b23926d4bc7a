// Ownership of the host's reference-counted objects (its materials): a reference is given
// up with the object's own Release(), never with delete.
#pragma once

#include <memory>

namespace matcore {

// Gives up one reference on a host object.
struct ReleaseReference {
    template <typename T>
    void operator()(T* object) const {
        object->Release();
    }
};

// One reference on a host object, owned by the holder of the handle and given up when the
// handle goes, on every way out, exceptions included. get() lends the object; release()
// hands the reference to whoever takes it over (the host, an attach that succeeded).
// Move-only; a std::shared_ptr made from one shares that single reference among copies.
template <typename T>
using HostPtr = std::unique_ptr<T, ReleaseReference>;

}  // namespace matcore
