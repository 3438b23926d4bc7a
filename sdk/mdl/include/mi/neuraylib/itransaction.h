// A database transaction: access to stored elements and creation of typed values.
#pragma once

#include <mi/base/iinterface.h>

namespace mi {
class IData;
}

namespace mi::neuraylib {

// Elements stored inside a transaction (also by IMdl_compiler::load_module) are seen by that
// transaction at once and by the database after commit(). abort(), or the release of the
// last reference without commit(), drops them. Not thread-safe: one thread at a time.
class ITransaction
    : public base::Interface_declare<0x881f4aeb, 0x22a2, 0x46a5, 0x86, 0x3e, 0x33,
                                     0x7d, 0xb1, 0x77, 0x59, 0x2c> {
public:
    // Makes the transaction's changes visible and closes it. Returns 0, -1 when it is no
    // longer open, -3 when the commit failed (the changes are then dropped as by abort()).
    virtual Sint32 commit() = 0;
    // Drops the transaction's changes and closes it.
    virtual void abort() = 0;
    virtual bool is_open() const = 0;

    // The element stored under `name` ("mdl::a::b", "mdl::a::b::material", a function
    // definition name, or a name given to store()), read-only and retained; null when there
    // is none or the transaction is closed.
    virtual const base::IInterface* access(const char* name) = 0;

    // Typed form: the element as T, or null when it is missing or no T.
    template <class T>
    const T* access(const char* name) {
        const base::IInterface* element = access(name);
        if (!element) {
            return nullptr;
        }
        const T* typed = element->template get_interface<T>();
        element->release();
        return typed;
    }

    // A new value of the type name (see <mi/neuraylib/idata.h> for the names), initialised to
    // zero (false, 0, black with alpha 1), owned by the caller; null for an unknown type name
    // or a closed transaction. Arguments are not used by any type of the stand-in.
    virtual base::IInterface* create(const char* type_name, Uint32 argc = 0,
                                     const base::IInterface* argv[] = nullptr) = 0;

    template <class T>
    T* create(const char* type_name) {
        base::IInterface* created = create(type_name);
        if (!created) {
            return nullptr;
        }
        T* typed = created->template get_interface<T>();
        created->release();
        return typed;
    }

    // Stores `element` under `name` (the transaction retains it), replacing a previous element
    // of that name. Returns 0; -1 for null arguments, -2 when the transaction is closed,
    // -3 when the element is of a kind the database does not store (modules and definitions
    // are stored by load_module only).
    virtual Sint32 store(base::IInterface* element, const char* name) = 0;
    // Removes the element `name` from what this transaction sees. Returns 0, -1 when absent.
    virtual Sint32 remove(const char* name) = 0;

protected:
    ~ITransaction() = default;
};

}  // namespace mi::neuraylib
