// The SDK database: one global scope, in which transactions see and change elements.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class ITransaction;

class IScope
    : public base::Interface_declare<0xD62BE3FBu, 0x23544A44u, 0x9FCBFA2Du, 0x5A9FE1ABu> {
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
    : public base::Interface_declare<0x814AE637u, 0xDE354870u, 0x8E5B7E28u, 0x9D30FB82u> {
public:
    // The global scope, retained.
    virtual IScope* get_global_scope() const = 0;

protected:
    ~IDatabase() = default;
};

}  // namespace mi::neuraylib
