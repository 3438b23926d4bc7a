// The ordered, named entries of the SDK's lists (types, values, expressions, annotation
// blocks), with the error codes every one of those lists answers.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "object.h"

namespace mdlsdk {

template <class T>
class NamedItems {
public:
    static constexpr mi::Size kNone = static_cast<mi::Size>(-1);

    mi::Size Size() const { return m_items.size(); }
    // The index of `name`, or kNone; names to indices by hash, so that a list of n entries
    // (an array constructor of 10^5 elements) is built with n lookups, not n^2 comparisons.
    mi::Size Index(const char* name) const {
        if (!name) return kNone;
        const auto it = m_index.find(name);
        return it == m_index.end() ? kNone : it->second;
    }
    const char* Name(mi::Size index) const { return index < m_items.size() ? m_items[index].first.c_str() : nullptr; }
    // Retained, or null.
    T* Get(mi::Size index) const { return index < m_items.size() ? Retained(m_items[index].second.get()) : nullptr; }
    T* Get(const char* name) const { return Get(Index(name)); }
    // 0; -1 for null; -2 out of range.
    mi::Sint32 Set(mi::Size index, T* item) {
        if (!item) return -1;
        if (index >= m_items.size()) return -2;
        m_items[index].second = mi::base::make_handle_dup(item);
        return 0;
    }
    // 0; -1 for null; -2 for a name not in the list.
    mi::Sint32 Set(const char* name, T* item) {
        if (!name || !item) return -1;
        const mi::Size index = Index(name);
        return index == kNone ? -2 : Set(index, item);
    }
    // 0; -1 for null; -2 for a name already in the list.
    mi::Sint32 Add(const char* name, T* item) {
        if (!name || !item) return -1;
        if (Index(name) != kNone) return -2;
        m_index.emplace(name, m_items.size());
        m_items.emplace_back(name, mi::base::make_handle_dup(item));
        return 0;
    }

private:
    std::vector<std::pair<std::string, Handle<T>>> m_items;
    std::unordered_map<std::string, mi::Size> m_index;
};

}  // namespace mdlsdk
