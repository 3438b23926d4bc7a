// The database: committed elements of the global scope, and transactions that stage changes
// over them until commit. Like the SDK's own database, there is the global scope only.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "object.h"

namespace mdlsdk {

struct DatabaseState {
    std::map<std::string, Handle<const mi::base::IInterface>> committed;
    // The database's "time": one tick per change that a commit made visible.
    std::atomic<std::uint64_t> changes{0};
    std::map<std::string, std::uint64_t> changed_at;  // of committed elements
    std::atomic<std::uint64_t> transactions{0};
};


// What the elements a caller makes (material instances, function calls) add, so that
// ITransaction::copy can store a copy of them.
class CopyableElement {
public:
    virtual ~CopyableElement() = default;
    // A new element equal to this one, owned by the caller.
    virtual mi::base::IInterface* CopyElement() const = 0;
};

class Scope final : public Object<mi::neuraylib::IScope> {
public:
    explicit Scope(std::shared_ptr<DatabaseState> state) : m_state(std::move(state)) {}
    mi::neuraylib::ITransaction* create_transaction() override;
    const char* get_id() const override { return "0"; }
    mi::Uint8 get_privacy_level() const override { return 0; }
    // The global scope has no name and no parent.
    const char* get_name() const override { return nullptr; }
    mi::neuraylib::IScope* get_parent() const override { return nullptr; }
    using mi::neuraylib::IScope::create_transaction;

private:
    std::shared_ptr<DatabaseState> m_state;
};

class Transaction final : public Object<mi::neuraylib::ITransaction> {
public:
    Transaction(std::shared_ptr<DatabaseState> state, const Scope* scope);
    ~Transaction() override = default;

    mi::Sint32 commit() override;
    void abort() override;
    bool is_open() const override { return m_open; }
    mi::base::IInterface* create(const char* type_name, mi::Uint32 argc, const mi::base::IInterface* argv[]) override;
    mi::Sint32 store(mi::base::IInterface* element, const char* name, mi::Uint8 privacy) override;
    const mi::base::IInterface* access(const char* name) override;
    mi::base::IInterface* edit(const char* name) override;
    mi::Sint32 copy(const char* source, const char* target, mi::Uint8 privacy) override;
    mi::Sint32 remove(const char* name, bool only_localized) override;
    const char* name_of(const mi::base::IInterface* element) const override;
    const char* get_time_stamp() const override;
    const char* get_time_stamp(const char* element) const override;
    bool has_changed_since_time_stamp(const char* element, const char* time_stamp) const override;
    const char* get_id() const override { return m_id.c_str(); }
    mi::neuraylib::IScope* get_scope() const override;
    mi::IArray* list_elements(const char* root_element, const char* name_pattern,
                              const mi::IArray* type_names) const override;
    mi::Sint32 get_privacy_level(const char* name) const override;
    using mi::neuraylib::ITransaction::access;
    using mi::neuraylib::ITransaction::create;
    using mi::neuraylib::ITransaction::edit;

    // The element the transaction sees under `name`, not retained; null when absent.
    const mi::base::IInterface* Find(const std::string& name) const;
    // Stores without the checks of store() (modules and definitions).
    void Put(const std::string& name, const mi::base::IInterface* element);

private:
    std::uint64_t ChangedAt(const std::string& name) const;

    std::shared_ptr<DatabaseState> m_state;
    Handle<const Scope> m_scope;
    std::string m_id;
    std::uint64_t m_started;  // the database's time when the transaction began
    // Staged changes; an empty handle marks a removal.
    std::map<std::string, Handle<const mi::base::IInterface>> m_changes;
    std::map<std::string, std::uint64_t> m_changed_at;  // of staged changes, in this transaction's count
    std::uint64_t m_local_changes = 0;
    mutable std::string m_stamp;  // valid until the next get_time_stamp
    bool m_open = true;
};

// Scopes beside the global one, locks and named scopes are not part of the MDL SDK's database:
// they answer as the SDK documents them for it (null, -1, nothing done).
class Database final : public Object<mi::neuraylib::IDatabase> {
public:
    explicit Database(std::shared_ptr<DatabaseState> state) : m_scope(new Scope(std::move(state))) {}
    mi::neuraylib::IScope* get_global_scope() const override {
        if (ShouldFail("get_global_scope")) {
            return nullptr;
        }
        return Retained(m_scope.get());
    }
    mi::neuraylib::IScope* create_scope(mi::neuraylib::IScope*, mi::Uint8, bool) override { return nullptr; }
    mi::neuraylib::IScope* get_scope(const char* id) const override {
        return id && std::string(id) == m_scope->get_id() ? Retained(m_scope.get()) : nullptr;
    }
    mi::Sint32 remove_scope(const char*) const override { return -1; }
    void lock(mi::Uint32) override {}
    mi::Sint32 unlock(mi::Uint32) override { return -1; }
    mi::neuraylib::IScope* create_or_get_named_scope(const char*, mi::neuraylib::IScope*, mi::Uint8) override {
        return nullptr;
    }
    mi::neuraylib::IScope* get_named_scope(const char*) const override { return nullptr; }
    // Elements live as long as a transaction or the database holds them: nothing to collect.
    void garbage_collection() override {}

private:
    Handle<Scope> m_scope;
};

}  // namespace mdlsdk
