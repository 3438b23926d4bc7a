// Transactions stage stores and removals in a map of changes and apply them on commit.
#include "database.h"

#include <regex>
#include <set>

#include "log.h"
#include "values.h"

namespace mdlsdk {

namespace {

// Elements only the loader makes: they are stored once, when their module loads.
bool IsLoaded(const mi::base::IInterface* element) {
    const mi::base::Uuid ids[] = {mi::neuraylib::IModule::IID(), mi::neuraylib::IMaterial_definition::IID(),
                                  mi::neuraylib::IFunction_definition::IID()};
    for (const mi::base::Uuid& id : ids) {
        if (Handle<const mi::base::IInterface>(element->get_interface(id))) return true;
    }
    return false;
}

// The type name the SDK gives a database element ("Module", "Material_instance", ...).
std::string ElementTypeName(const mi::base::IInterface* element) {
    const std::pair<mi::base::Uuid, const char*> kinds[] = {
        {mi::neuraylib::IModule::IID(), "Module"},
        {mi::neuraylib::IMaterial_definition::IID(), "Material_definition"},
        {mi::neuraylib::IFunction_definition::IID(), "Function_definition"},
        {mi::neuraylib::IMaterial_instance::IID(), "Material_instance"},
        {mi::neuraylib::IFunction_call::IID(), "Function_call"},
        {mi::neuraylib::ICompiled_material::IID(), "Compiled_material"}};
    for (const auto& [id, name] : kinds) {
        if (Handle<const mi::base::IInterface>(element->get_interface(id))) return name;
    }
    return {};
}

bool ValidPrivacy(mi::Uint8 privacy) { return privacy == 0 || privacy == mi::neuraylib::ITransaction::LOCAL_SCOPE; }

}  // namespace

Transaction::Transaction(std::shared_ptr<DatabaseState> state, const Scope* scope)
    : m_state(std::move(state)), m_scope(Retained(scope)), m_id(std::to_string(++m_state->transactions)),
      m_started(m_state->changes.load()) {}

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
        const std::uint64_t tick = ++m_state->changes;
        if (element) {
            m_state->committed[name] = std::move(element);
            m_state->changed_at[name] = tick;
        } else {
            m_state->committed.erase(name);
            m_state->changed_at.erase(name);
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
    m_changed_at[name] = ++m_local_changes;
}

const mi::base::IInterface* Transaction::access(const char* name) {
    if (!m_open || !name || ShouldFail("access")) {
        return nullptr;
    }
    return Retained(Find(name));
}

mi::base::IInterface* Transaction::edit(const char* name) {
    if (!m_open || !name) {
        return nullptr;
    }
    const mi::base::IInterface* element = Find(name);
    if (!element) {
        return nullptr;
    }
    if (IsLoaded(element)) {
        // Modules and definitions are shared by every transaction that sees them; the stand-in
        // does not copy them for editing.
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "DB", std::string("element '") + name + "' cannot be edited");
        return nullptr;
    }
    // A caller's own element: edited in place, the change staged like a store.
    Put(name, element);
    return const_cast<mi::base::IInterface*>(Retained(element));
}

mi::base::IInterface* Transaction::create(const char* type_name, mi::Uint32, const mi::base::IInterface*[]) {
    if (!m_open || ShouldFail("create")) {
        return nullptr;
    }
    return CreateValue(type_name);
}

mi::Sint32 Transaction::store(mi::base::IInterface* element, const char* name, mi::Uint8 privacy) {
    if (!element || !name) {
        return -2;
    }
    if (!m_open) {
        return -3;
    }
    if (!Handle<const mi::base::IInterface>(element->get_interface(mi::neuraylib::IScene_element::IID()))) {
        return -4;
    }
    if (!ValidPrivacy(privacy)) {
        return -5;
    }
    if (IsLoaded(element)) {
        return -6;
    }
    if (const mi::base::IInterface* existing = Find(name); existing && IsLoaded(existing)) {
        return -9;
    }
    Put(name, element);
    return 0;
}

mi::Sint32 Transaction::copy(const char* source, const char* target, mi::Uint8 privacy) {
    if (!source || !target) return -2;
    if (!m_open) return -3;
    const mi::base::IInterface* element = Find(source);
    if (!element) return -4;
    if (!ValidPrivacy(privacy)) return -5;
    const auto* copyable = dynamic_cast<const CopyableElement*>(element);
    if (!copyable) return -6;
    if (const mi::base::IInterface* existing = Find(target); existing && IsLoaded(existing)) return -9;
    Handle<mi::base::IInterface> copy(copyable->CopyElement());
    Put(target, copy.get());
    return 0;
}

mi::Sint32 Transaction::remove(const char* name, bool) {
    if (!name) return -2;
    if (!m_open) return -3;
    if (!Find(name)) return -1;
    m_changes[name] = Handle<const mi::base::IInterface>();
    m_changed_at[name] = ++m_local_changes;
    return 0;
}

const char* Transaction::name_of(const mi::base::IInterface* element) const {
    if (!element || !m_open) return nullptr;
    for (const auto& [name, staged] : m_changes) {
        if (staged.get() == element) return name.c_str();
    }
    for (const auto& [name, committed] : m_state->committed) {
        if (committed.get() == element && !m_changes.count(name)) return name.c_str();
    }
    return nullptr;
}

// Time stamps read "<database time>.<changes of this transaction>", ordered as numbers.
const char* Transaction::get_time_stamp() const {
    m_stamp = std::to_string(m_started) + "." + std::to_string(m_local_changes);
    return m_stamp.c_str();
}

std::uint64_t Transaction::ChangedAt(const std::string& name) const {
    const auto local = m_changed_at.find(name);
    if (local != m_changed_at.end()) return local->second;
    return 0;
}

const char* Transaction::get_time_stamp(const char* element) const {
    if (!element || !Find(element)) return nullptr;
    const auto committed = m_state->changed_at.find(element);
    const std::uint64_t at = committed == m_state->changed_at.end() ? 0 : committed->second;
    m_stamp = std::to_string(std::min(at, m_started)) + "." + std::to_string(ChangedAt(element));
    return m_stamp.c_str();
}

bool Transaction::has_changed_since_time_stamp(const char* element, const char* time_stamp) const {
    if (!element || !time_stamp || !Find(element)) return true;
    unsigned long long database = 0, local = 0;
    if (std::sscanf(time_stamp, "%llu.%llu", &database, &local) != 2) return true;
    const auto committed = m_state->changed_at.find(element);
    const std::uint64_t at = committed == m_state->changed_at.end() ? 0 : committed->second;
    return (at <= m_started && at > database) || ChangedAt(element) > local;
}

mi::neuraylib::IScope* Transaction::get_scope() const {
    return const_cast<mi::neuraylib::IScope*>(static_cast<const mi::neuraylib::IScope*>(Retained(m_scope.get())));
}

mi::IArray* Transaction::list_elements(const char* root_element, const char* name_pattern,
                                       const mi::IArray* type_names) const {
    if (!root_element || !m_open) return nullptr;
    const mi::base::IInterface* root = Find(root_element);
    if (!root) return nullptr;
    std::regex pattern;
    try {
        pattern = std::regex(name_pattern ? name_pattern : ".*", std::regex::extended);
    } catch (const std::regex_error&) {
        return nullptr;
    }
    std::set<std::string> types;
    for (mi::Size i = 0; type_names && i < type_names->get_length(); ++i) {
        Handle<const mi::IString> type(type_names->get_element<mi::IString>(i));
        if (type) types.insert(type->get_c_str());
    }
    // What a module references is its definitions; they come before it.
    std::vector<std::string> names;
    if (Handle<const mi::neuraylib::IModule> module{root->get_interface<mi::neuraylib::IModule>()}) {
        for (mi::Size i = 0; i < module->get_function_count(); ++i) names.emplace_back(module->get_function(i));
        for (mi::Size i = 0; i < module->get_material_count(); ++i) names.emplace_back(module->get_material(i));
    }
    names.emplace_back(root_element);
    std::vector<std::string> listed;
    for (const std::string& name : names) {
        const mi::base::IInterface* element = Find(name);
        if (!element || !std::regex_search(name, pattern)) continue;
        if (type_names && !types.count(ElementTypeName(element))) continue;
        listed.push_back(name);
    }
    return MakeStringArray(listed);
}

mi::Sint32 Transaction::get_privacy_level(const char* name) const {
    if (!name) return -2;
    if (!m_open) return -3;
    return Find(name) ? 0 : -4;
}

mi::neuraylib::ITransaction* Scope::create_transaction() {
    if (ShouldFail("create_transaction")) {
        return nullptr;
    }
    return new Transaction(m_state, this);
}

}  // namespace mdlsdk
