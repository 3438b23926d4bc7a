// Transactions stage stores and removals in a map of changes and apply them on commit.
#include "database.h"

#include <mi/neuraylib/ifunction_definition.h>
#include <mi/neuraylib/imaterial_definition.h>
#include <mi/neuraylib/imodule.h>

#include "values.h"

namespace mdlsdk {

mi::Sint32 Transaction::commit() {
    if (!m_open) {
        return -1;
    }
    const bool injected = ShouldFail("commit");
    m_open = false;
    if (injected) {
        m_changes.clear();
        return -3;
    }
    for (auto& [name, element] : m_changes) {
        if (element) {
            m_state->committed[name] = std::move(element);
        } else {
            m_state->committed.erase(name);
        }
    }
    m_changes.clear();
    return 0;
}

void Transaction::abort() {
    m_open = false;
    m_changes.clear();
}

const mi::base::IInterface* Transaction::Find(const std::string& name) const {
    const auto change = m_changes.find(name);
    if (change != m_changes.end()) {
        return change->second.get();
    }
    const auto committed = m_state->committed.find(name);
    return committed == m_state->committed.end() ? nullptr : committed->second.get();
}

void Transaction::Put(const std::string& name, const mi::base::IInterface* element) {
    m_changes[name] = mi::base::make_handle_dup(element);
}

const mi::base::IInterface* Transaction::access(const char* name) {
    if (!m_open || !name || ShouldFail("access")) {
        return nullptr;
    }
    const mi::base::IInterface* element = Find(name);
    if (element) {
        element->retain();
    }
    return element;
}

mi::base::IInterface* Transaction::create(const char* type_name, mi::Uint32, const mi::base::IInterface*[]) {
    if (!m_open || ShouldFail("create")) {
        return nullptr;
    }
    return CreateValue(type_name);
}

mi::Sint32 Transaction::store(mi::base::IInterface* element, const char* name) {
    if (!element || !name) {
        return -1;
    }
    if (!m_open) {
        return -2;
    }
    const mi::base::Uuid loadedOnly[] = {mi::neuraylib::IModule::IID(), mi::neuraylib::IMaterial_definition::IID(),
                                         mi::neuraylib::IFunction_definition::IID()};
    for (const mi::base::Uuid& id : loadedOnly) {
        Handle<const mi::base::IInterface> kind(element->get_interface(id));
        if (kind) {
            return -3;
        }
    }
    Put(name, element);
    return 0;
}

mi::Sint32 Transaction::remove(const char* name) {
    if (!m_open || !name || !Find(name)) {
        return -1;
    }
    m_changes[name] = Handle<const mi::base::IInterface>();
    return 0;
}

mi::neuraylib::ITransaction* Scope::create_transaction() {
    if (ShouldFail("create_transaction")) {
        return nullptr;
    }
    return new Transaction(m_state);
}

}  // namespace mdlsdk
