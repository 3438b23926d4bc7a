// What every database element of the SDK (modules, definitions, instances, function calls,
// compiled materials) offers beside its own interface: its element type and its attributes,
// typed values under names, created from the type names of ITransaction::create.
#pragma once

#include <map>
#include <string>

#include "object.h"
#include "values.h"

namespace mdlsdk {

template <class I, mi::neuraylib::Element_type kElementType>
class SceneElement : public Object<I> {
public:
    mi::neuraylib::Element_type get_element_type() const override { return kElementType; }

    mi::IData* create_attribute(const char* name, const char* type) override {
        if (!name || !*name || !type || m_attributes.count(name)) return nullptr;
        Handle<mi::base::IInterface> created(CreateValue(type));
        Handle<mi::IData> data(created ? created->get_interface<mi::IData>() : nullptr);
        if (!data) return nullptr;
        m_attributes[name] = Attribute{data, mi::neuraylib::PROPAGATION_STANDARD};
        return Retained(data.get());
    }
    bool destroy_attribute(const char* name) override { return name && m_attributes.erase(name) != 0; }
    const mi::IData* access_attribute(const char* name) const override {
        const Attribute* attribute = Find(name);
        return attribute ? Retained(attribute->data.get()) : nullptr;
    }
    mi::IData* edit_attribute(const char* name) override {
        const Attribute* attribute = Find(name);
        return attribute ? Retained(attribute->data.get()) : nullptr;
    }
    bool is_attribute(const char* name) const override { return Find(name) != nullptr; }
    const char* get_attribute_type_name(const char* name) const override {
        const Attribute* attribute = Find(name);
        return attribute ? attribute->data->get_type_name() : nullptr;
    }
    mi::Sint32 set_attribute_propagation(const char* name, mi::neuraylib::Propagation_type value) override {
        if (!name || (value != mi::neuraylib::PROPAGATION_STANDARD && value != mi::neuraylib::PROPAGATION_OVERRIDE)) {
            return -1;
        }
        const auto it = m_attributes.find(name);
        if (it == m_attributes.end()) return -2;
        it->second.propagation = value;
        return 0;
    }
    mi::neuraylib::Propagation_type get_attribute_propagation(const char* name) const override {
        const Attribute* attribute = Find(name);
        return attribute ? attribute->propagation : mi::neuraylib::PROPAGATION_STANDARD;
    }
    const char* enumerate_attributes(mi::Sint32 index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= m_attributes.size()) return nullptr;
        auto it = m_attributes.begin();
        std::advance(it, index);
        return it->first.c_str();
    }

private:
    struct Attribute {
        Handle<mi::IData> data;
        mi::neuraylib::Propagation_type propagation;
    };
    const Attribute* Find(const char* name) const {
        if (!name) return nullptr;
        const auto it = m_attributes.find(name);
        return it == m_attributes.end() ? nullptr : &it->second;
    }

    std::map<std::string, Attribute> m_attributes;
};

}  // namespace mdlsdk
