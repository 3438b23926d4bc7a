// MDL types as the SDK hands them out (IType and its kinds, IType_list, IType_factory), made
// from the names the stand-in gives types ("float3", "color", "::df::scatter_mode",
// "material_surface", "float[3]", "::df::bsdf_component[<N>]", "texture_2d").
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "named_items.h"
#include "object.h"

namespace mdlsdk {

struct ModuleData;
class Transaction;

// A new IType of `name`, owned by the caller; never null. A user type whose declaration is
// not known (no loaded module declares it) is a struct type of that symbol without fields.
const mi::neuraylib::IType* MakeType(const std::string& name);
// The same with the modifiers of a parameter (IType::MK_UNIFORM, MK_VARYING): an alias of
// the type carrying them, as the SDK gives the types of uniform and varying parameters.
const mi::neuraylib::IType* MakeType(const std::string& name, mi::Uint32 modifiers);
// MakeType(name) as the interface T, or null when the type is no T.
template <class T>
const T* MakeTypeAs(const std::string& name) {
    Handle<const mi::neuraylib::IType> type(MakeType(name));
    return static_cast<const T*>(type->get_interface(typename T::IID()));
}
// The name MakeType takes for `type` (aliases skipped); "" for none.
std::string TypeNameOf(const mi::neuraylib::IType* type);
// The modifiers of a parameter declared "uniform" or "varying" (0 for neither).
mi::Uint32 ModifiersOf(bool uniform, bool varying);

// The declaration of a user struct or enum type, as loaded modules declare it.
struct TypeDecl {
    bool is_enum = false;
    std::string symbol;                                         // "::a::b::S"
    std::vector<std::pair<std::string, std::string>> fields;    // struct: name, type name
    std::vector<std::pair<std::string, mi::Sint32>> values;     // enum: name, code
};

// Makes the struct and enum types of `module` known by their symbols; a later module of the
// same name replaces them. Held weakly: a module that no database keeps takes its types along.
void RegisterModuleTypes(const std::shared_ptr<const ModuleData>& module);
// The declaration of the struct or enum type `symbol` ("::a::b::S", "::material_surface",
// "::intensity_mode", or the names of the material structs as the stand-in writes them), or
// null when no loaded module declares one.
std::shared_ptr<const TypeDecl> FindTypeDecl(const std::string& symbol);

// An ordered list of named types.
class TypeList final : public Object<mi::neuraylib::IType_list> {
public:
    mi::Size get_size() const override { return m_items.Size(); }
    mi::Size get_index(const char* name) const override { return m_items.Index(name); }
    const char* get_name(mi::Size index) const override { return m_items.Name(index); }
    const mi::neuraylib::IType* get_type(mi::Size index) const override { return m_items.Get(index); }
    const mi::neuraylib::IType* get_type(const char* name) const override { return m_items.Get(name); }
    mi::Sint32 set_type(mi::Size index, const mi::neuraylib::IType* type) override { return m_items.Set(index, type); }
    mi::Sint32 set_type(const char* name, const mi::neuraylib::IType* type) override { return m_items.Set(name, type); }
    mi::Sint32 add_type(const char* name, const mi::neuraylib::IType* type) override { return m_items.Add(name, type); }
    using mi::neuraylib::IType_list::get_type;

private:
    NamedItems<const mi::neuraylib::IType> m_items;
};

// A list of the types named by `types`, under the names of `names` (same length), with the
// modifiers of `modifiers` (empty: none).
mi::neuraylib::IType_list* MakeTypeList(const std::vector<std::string>& names, const std::vector<std::string>& types,
                                        const std::vector<mi::Uint32>& modifiers = {});

// Compares two types as IType_factory::compare does: -1, 0 or 1.
mi::Sint32 CompareTypes(const mi::neuraylib::IType* lhs, const mi::neuraylib::IType* rhs);
// A description of `type` for the dump() operations of the factories.
std::string DumpType(const mi::neuraylib::IType* type);

// The type factory of IMdl_factory::create_type_factory; `transaction` (retained, may be
// null) decides which user types are known.
mi::neuraylib::IType_factory* CreateTypeFactory(mi::neuraylib::ITransaction* transaction);

}  // namespace mdlsdk
