// The root of every reference-counted interface of the MDL SDK stand-in, and the
// template that gives each derived interface its ID.
#pragma once

#include <mi/base/types.h>
#include <mi/base/uuid.h>

namespace mi::base {

// Every SDK object is reached through an interface derived from IInterface, in a single
// chain of inheritance (IFloat32 -> INumber -> IData -> IInterface). Ownership is by
// reference count: an object is created with count 1, owned by whoever received it;
// retain() adds an owner, release() removes one and destroys the object at 0. Both work on
// const pointers, since holding a read-only view still means owning a reference.
class IInterface {
public:
    using IID = Uuid_t<0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0>;

    // True when `id` names this interface or one it derives from.
    static constexpr bool compare_iid(const Uuid& id) { return id == IID(); }

    // Adds a reference; returns the new count.
    virtual Uint32 retain() const = 0;
    // Drops a reference; returns the new count (0: the object is gone).
    virtual Uint32 release() const = 0;
    // Returns the object as the interface `id` with one reference added for the caller, or
    // null when the object does not implement that interface.
    virtual const IInterface* get_interface(const Uuid& id) const = 0;
    virtual IInterface* get_interface(const Uuid& id) = 0;
    // The ID of the most derived interface the object implements.
    virtual Uuid get_iid() const = 0;

    // Typed form of get_interface: a retained T* or null.
    template <class T>
    T* get_interface() {
        return static_cast<T*>(get_interface(typename T::IID()));
    }
    template <class T>
    const T* get_interface() const {
        return static_cast<const T*>(get_interface(typename T::IID()));
    }

protected:
    // Objects are destroyed through release() only.
    ~IInterface() = default;
};

// Base of every derived interface: fixes its ID, written as the fields of its textual form,
// and links the ID check to its parent.
//   class IColor : public Interface_declare<0x10a52754, 0xa1c7, 0x454c, 0x8a, ..., IData> { ... };
template <Uint32 id1, Uint16 id2, Uint16 id3, Uint8 id4, Uint8 id5, Uint8 id6, Uint8 id7, Uint8 id8,
          Uint8 id9, Uint8 id10, Uint8 id11, class Parent = IInterface>
class Interface_declare : public Parent {
public:
    using Self = Interface_declare;
    using IID = Uuid_t<id1, id2, id3, id4, id5, id6, id7, id8, id9, id10, id11>;

    static constexpr bool compare_iid(const Uuid& id) {
        return id == IID() || Parent::compare_iid(id);
    }

protected:
    ~Interface_declare() = default;
};

}  // namespace mi::base
