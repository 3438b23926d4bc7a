// The SDK database: one global scope, in which transactions see and change elements.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class ITransaction;

class IScope
    : public base::Interface_declare<0xd62be3fb, 0x2354, 0x4a44, 0x9f, 0xcb, 0xfa,
                                     0x2d, 0x5a, 0x9f, 0xe1, 0xab> {
public:
    // A new open transaction, owned by the caller. Elements it stores become visible to other
    // transactions only when it commits; released without commit it is aborted.
    virtual ITransaction* create_transaction() = 0;
    // "0" for the global scope. Static storage.
    virtual const char* get_id() const = 0;

protected:
    ~IScope() = default;
};

class IDatabase
    : public base::Interface_declare<0x814ae637, 0xde35, 0x4870, 0x8e, 0x5b, 0x7e,
                                     0x28, 0x9d, 0x30, 0xfb, 0x82> {
public:
    // The global scope, retained.
    virtual IScope* get_global_scope() const = 0;

protected:
    ~IDatabase() = default;
};

}  // namespace mi::neuraylib
