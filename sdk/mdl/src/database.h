// The database: committed elements of the global scope, and transactions that stage changes
// over them until commit.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <mi/neuraylib/idatabase.h>
#include <mi/neuraylib/itransaction.h>

#include "object.h"

namespace mdlsdk {

struct DatabaseState {
    std::map<std::string, Handle<const mi::base::IInterface>> committed;
};

class Transaction final : public Object<mi::neuraylib::ITransaction> {
public:
    explicit Transaction(std::shared_ptr<DatabaseState> state) : m_state(std::move(state)) {}
    ~Transaction() override = default;

    mi::Sint32 commit() override;
    void abort() override;
    bool is_open() const override { return m_open; }
    const mi::base::IInterface* access(const char* name) override;
    mi::base::IInterface* create(const char* type_name, mi::Uint32 argc, const mi::base::IInterface* argv[]) override;
    mi::Sint32 store(mi::base::IInterface* element, const char* name) override;
    mi::Sint32 remove(const char* name) override;
    using mi::neuraylib::ITransaction::access;
    using mi::neuraylib::ITransaction::create;

    // The element the transaction sees under `name`, not retained; null when absent.
    const mi::base::IInterface* Find(const std::string& name) const;
    // Stores without the checks of store() (modules and definitions).
    void Put(const std::string& name, const mi::base::IInterface* element);

private:
    std::shared_ptr<DatabaseState> m_state;
    // Staged changes; an empty handle marks a removal.
    std::map<std::string, Handle<const mi::base::IInterface>> m_changes;
    bool m_open = true;
};

class Scope final : public Object<mi::neuraylib::IScope> {
public:
    explicit Scope(std::shared_ptr<DatabaseState> state) : m_state(std::move(state)) {}
    mi::neuraylib::ITransaction* create_transaction() override;
    const char* get_id() const override { return "0"; }

private:
    std::shared_ptr<DatabaseState> m_state;
};

class Database final : public Object<mi::neuraylib::IDatabase> {
public:
    explicit Database(std::shared_ptr<DatabaseState> state) : m_scope(new Scope(std::move(state))) {}
    mi::neuraylib::IScope* get_global_scope() const override {
        if (ShouldFail("get_global_scope")) {
            return nullptr;
        }
        m_scope->retain();
        return m_scope.get();
    }

private:
    Handle<Scope> m_scope;
};

}  // namespace mdlsdk
