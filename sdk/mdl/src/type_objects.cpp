// The IType objects: made from a type's name each time one is asked for (types are small,
// and a fresh object per request keeps the live-object count of a caller's own), with the
// fields of struct types and the values of enum types read from the declarations of the
// loaded modules.
#include "type_objects.h"

#include <map>
#include <algorithm>
#include <regex>
#include <set>

#include "compiled.h"
#include "compiler.h"
#include "database.h"
#include "modules.h"
#include "numbers.h"
#include "values.h"

namespace mdlsdk {

namespace {

using mi::neuraylib::IType;
using mi::neuraylib::IType_alias;
using mi::neuraylib::IType_array;
using mi::neuraylib::IType_atomic;
using mi::neuraylib::IType_compound;
using mi::neuraylib::IType_enum;
using mi::neuraylib::IType_struct;
using mi::neuraylib::IType_texture;
using mi::neuraylib::IType_vector;

constexpr mi::Size kNoIndex = static_cast<mi::Size>(-1);

// The names of the built-in types without "::" ("material_surface", "intensity_mode"), as
// the compiler writes them; other names as they are.
std::string Canonical(const std::string& name) {
    if (name == "::intensity_mode" || name == "::material" || name == "::material_surface" ||
        name == "::material_emission" || name == "::material_volume" || name == "::material_geometry") {
        return name.substr(2);
    }
    return name;
}

std::string Symbol(const std::string& canonical) { return canonical.rfind("::", 0) == 0 ? canonical : "::" + canonical; }

// ---- declarations of user types

struct Registered {
    std::weak_ptr<const ModuleData> module;
    std::size_t index = 0;
    bool is_enum = false;
    std::shared_ptr<const TypeDecl> decl;  // worked out at the first request
};

struct Registry {
    std::mutex mutex;
    // By symbol; the newest declaration last. Older ones stay while their module lives, so
    // that an aborted load of a module does not take the types of the committed one along.
    std::map<std::string, std::vector<Registered>> types;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // used by objects that outlive static destruction
    return *registry;
}

std::shared_ptr<const TypeDecl> Declare(const ModuleData& module, const Registered& entry, const std::string& symbol) {
    auto decl = std::make_shared<TypeDecl>();
    decl->symbol = symbol;
    decl->is_enum = entry.is_enum;
    compiler::Compiler compiler;
    if (entry.is_enum) {
        const ast::Enum& en = module.syntax->enums[entry.index];
        mi::Sint32 previous = -1;
        for (std::size_t i = 0; i < en.values.size(); ++i) {
            mi::Sint32 code = previous + 1;
            if (en.values[i].value) {
                try {
                    code = ToInteger<mi::Sint32>(compiler.EnumNumber(module, en, i));
                } catch (const compiler::CompileError&) {
                    // Compiled when a material uses the value; the type still lists it.
                }
            }
            decl->values.emplace_back(en.values[i].name, code);
            previous = code;
        }
    } else {
        const ast::Struct& s = module.syntax->structs[entry.index];
        for (const ast::StructField& field : s.fields) {
            decl->fields.emplace_back(field.name, compiler.TypeName(module, field.type));
        }
    }
    return decl;
}

std::shared_ptr<const TypeDecl> BuiltinDecl(const std::string& canonical) {
    static const std::map<std::string, std::shared_ptr<const TypeDecl>> kDecls = [] {
        std::map<std::string, std::shared_ptr<const TypeDecl>> decls;
        for (const char* name : {"material", "material_surface", "material_emission", "material_volume", "material_geometry"}) {
            auto decl = std::make_shared<TypeDecl>();
            decl->symbol = Symbol(name);
            decl->fields = *StructFields(name);
            decls[name] = decl;
        }
        auto mode = std::make_shared<TypeDecl>();
        mode->is_enum = true;
        mode->symbol = "::intensity_mode";
        mode->values = {{"intensity_radiant_exitance", 0}, {"intensity_power", 1}};
        decls["intensity_mode"] = mode;
        return decls;
    }();
    const auto it = kDecls.find(canonical);
    return it == kDecls.end() ? nullptr : it->second;
}

// ---- type objects

class TypeCore {
public:
    explicit TypeCore(std::string name) : m_name(std::move(name)) {}
    virtual ~TypeCore() = default;
    const std::string& Name() const { return m_name; }

protected:
    std::string m_name;
};

template <class I>
class TypeObject : public Object<I>, public TypeCore {
public:
    explicit TypeObject(std::string name) : TypeCore(std::move(name)) {}
    IType::Kind get_kind() const override { return I::s_kind; }
    mi::Uint32 get_all_type_modifiers() const override { return 0; }
    const IType* skip_all_type_aliases() const override { return Retained(static_cast<const IType*>(this)); }
};

template <class I>
class SimpleType final : public TypeObject<I> {
public:
    using TypeObject<I>::TypeObject;
};

class EnumType final : public TypeObject<IType_enum> {
public:
    EnumType(std::string name, std::shared_ptr<const TypeDecl> decl) : TypeObject(std::move(name)), m_decl(std::move(decl)) {}
    const char* get_symbol() const override { return m_decl->symbol.c_str(); }
    mi::Size get_size() const override { return m_decl->values.size(); }
    const char* get_value_name(mi::Size index) const override {
        return index < m_decl->values.size() ? m_decl->values[index].first.c_str() : nullptr;
    }
    mi::Sint32 get_value_code(mi::Size index, mi::Sint32* errors) const override {
        const bool valid = index < m_decl->values.size();
        if (errors) *errors = valid ? 0 : -1;
        return valid ? m_decl->values[index].second : 0;
    }
    mi::Size find_value(const char* name) const override {
        for (std::size_t i = 0; name && i < m_decl->values.size(); ++i) {
            if (m_decl->values[i].first == name) return i;
        }
        return kNoIndex;
    }
    mi::Size find_value(mi::Sint32 code) const override {
        for (std::size_t i = 0; i < m_decl->values.size(); ++i) {
            if (m_decl->values[i].second == code) return i;
        }
        return kNoIndex;
    }
    Predefined_id get_predefined_id() const override {
        if (m_decl->symbol == "::intensity_mode") return EID_INTENSITY_MODE;
        if (m_decl->symbol == "::tex::gamma_mode") return EID_TEX_GAMMA_MODE;
        return EID_USER;
    }
    // The stand-in keeps no annotations of types: none, as for a type declared without.
    const mi::neuraylib::IAnnotation_block* get_annotations() const override { return nullptr; }
    const mi::neuraylib::IAnnotation_block* get_value_annotations(mi::Size) const override { return nullptr; }

private:
    std::shared_ptr<const TypeDecl> m_decl;
};

class StructType final : public TypeObject<IType_struct> {
public:
    StructType(std::string name, std::shared_ptr<const TypeDecl> decl) : TypeObject(std::move(name)), m_decl(std::move(decl)) {}
    const IType* get_component_type(mi::Size index) const override { return get_field_type(index); }
    mi::Size get_size() const override { return m_decl->fields.size(); }
    const char* get_symbol() const override { return m_decl->symbol.c_str(); }
    const IType* get_field_type(mi::Size index) const override {
        return index < m_decl->fields.size() ? MakeType(m_decl->fields[index].second) : nullptr;
    }
    const char* get_field_name(mi::Size index) const override {
        return index < m_decl->fields.size() ? m_decl->fields[index].first.c_str() : nullptr;
    }
    mi::Size find_field(const char* name) const override {
        for (std::size_t i = 0; name && i < m_decl->fields.size(); ++i) {
            if (m_decl->fields[i].first == name) return i;
        }
        return kNoIndex;
    }
    Predefined_id get_predefined_id() const override {
        static const std::map<std::string, Predefined_id> kIds = {
            {"::material_emission", SID_MATERIAL_EMISSION}, {"::material_surface", SID_MATERIAL_SURFACE},
            {"::material_volume", SID_MATERIAL_VOLUME},     {"::material_geometry", SID_MATERIAL_GEOMETRY},
            {"::material", SID_MATERIAL}};
        const auto it = kIds.find(m_decl->symbol);
        return it == kIds.end() ? SID_USER : it->second;
    }
    const mi::neuraylib::IAnnotation_block* get_annotations() const override { return nullptr; }
    const mi::neuraylib::IAnnotation_block* get_field_annotations(mi::Size) const override { return nullptr; }

private:
    std::shared_ptr<const TypeDecl> m_decl;
};

class VectorType final : public TypeObject<IType_vector> {
public:
    VectorType(std::string name, std::string element, mi::Size size)
        : TypeObject(std::move(name)), m_element(std::move(element)), m_size(size) {}
    const IType* get_component_type(mi::Size index) const override {
        return index < m_size ? MakeType(m_element) : nullptr;
    }
    mi::Size get_size() const override { return m_size; }
    const IType_atomic* get_element_type() const override { return MakeTypeAs<IType_atomic>(m_element); }

private:
    std::string m_element;
    mi::Size m_size;
};

class MatrixType final : public TypeObject<mi::neuraylib::IType_matrix> {
public:
    MatrixType(std::string name, std::string column, mi::Size columns)
        : TypeObject(std::move(name)), m_column(std::move(column)), m_columns(columns) {}
    const IType* get_component_type(mi::Size index) const override {
        return index < m_columns ? MakeType(m_column) : nullptr;
    }
    mi::Size get_size() const override { return m_columns; }
    const IType_vector* get_element_type() const override { return MakeTypeAs<IType_vector>(m_column); }

private:
    std::string m_column;
    mi::Size m_columns;
};

class ColorType final : public TypeObject<mi::neuraylib::IType_color> {
public:
    ColorType() : TypeObject("color") {}
    const IType* get_component_type(mi::Size index) const override { return index < 3 ? MakeType("float") : nullptr; }
    mi::Size get_size() const override { return 3; }
};

class ArrayType final : public TypeObject<IType_array> {
public:
    // `size`: the element count, or kNoIndex with `deferred` naming the size.
    ArrayType(std::string name, std::string element, mi::Size size, std::string deferred)
        : TypeObject(std::move(name)), m_element(std::move(element)), m_size(size), m_deferred(std::move(deferred)) {}
    const IType* get_component_type(mi::Size index) const override {
        return m_size == kNoIndex || index < m_size ? MakeType(m_element) : nullptr;
    }
    mi::Size get_size() const override { return m_size; }
    const IType* get_element_type() const override { return MakeType(m_element); }
    bool is_immediate_sized() const override { return m_size != kNoIndex; }
    const char* get_deferred_size() const override { return m_size == kNoIndex ? m_deferred.c_str() : nullptr; }

private:
    std::string m_element;
    mi::Size m_size;
    std::string m_deferred;
};

class TextureType final : public TypeObject<IType_texture> {
public:
    TextureType(std::string name, Shape shape) : TypeObject(std::move(name)), m_shape(shape) {}
    Shape get_shape() const override { return m_shape; }

private:
    Shape m_shape;
};

class AliasType final : public Object<IType_alias> {
public:
    AliasType(const IType* aliased, mi::Uint32 modifiers, const char* symbol)
        : m_aliased(Retained(aliased)), m_modifiers(modifiers), m_has_symbol(symbol != nullptr),
          m_symbol(symbol ? symbol : "") {}
    Kind get_kind() const override { return TK_ALIAS; }
    mi::Uint32 get_all_type_modifiers() const override { return m_modifiers | m_aliased->get_all_type_modifiers(); }
    const IType* skip_all_type_aliases() const override { return m_aliased->skip_all_type_aliases(); }
    const IType* get_aliased_type() const override { return Retained(m_aliased.get()); }
    mi::Uint32 get_type_modifiers() const override { return m_modifiers; }
    const char* get_symbol() const override { return m_has_symbol ? m_symbol.c_str() : nullptr; }

private:
    Handle<const IType> m_aliased;
    mi::Uint32 m_modifiers;
    bool m_has_symbol;
    std::string m_symbol;
};

const IType* MakeNamedType(const std::string& raw) {
    const std::string name = Canonical(raw);
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.rfind('[');
        if (open != std::string::npos && open > 0) {
            const std::string element = name.substr(0, open);
            const std::string size = name.substr(open + 1, name.size() - open - 2);
            if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos) {
                return new ArrayType(name, element, std::stoull(size), "");
            }
            const bool angled = size.size() >= 2 && size.front() == '<' && size.back() == '>';
            return new ArrayType(name, element, kNoIndex, angled ? size.substr(1, size.size() - 2) : size);
        }
    }
    if (name == "bool") return new SimpleType<mi::neuraylib::IType_bool>(name);
    if (name == "int") return new SimpleType<mi::neuraylib::IType_int>(name);
    if (name == "float") return new SimpleType<mi::neuraylib::IType_float>(name);
    if (name == "double") return new SimpleType<mi::neuraylib::IType_double>(name);
    if (name == "string") return new SimpleType<mi::neuraylib::IType_string>(name);
    if (name == "color") return new ColorType();
    if (name == "light_profile") return new SimpleType<mi::neuraylib::IType_light_profile>(name);
    if (name == "bsdf_measurement") return new SimpleType<mi::neuraylib::IType_bsdf_measurement>(name);
    if (name == "bsdf") return new SimpleType<mi::neuraylib::IType_bsdf>(name);
    if (name == "hair_bsdf") return new SimpleType<mi::neuraylib::IType_hair_bsdf>(name);
    if (name == "edf") return new SimpleType<mi::neuraylib::IType_edf>(name);
    if (name == "vdf") return new SimpleType<mi::neuraylib::IType_vdf>(name);
    static const std::map<std::string, IType_texture::Shape> kTextures = {
        {"texture_2d", IType_texture::TS_2D},
        {"texture_3d", IType_texture::TS_3D},
        {"texture_cube", IType_texture::TS_CUBE},
        {"texture_ptex", IType_texture::TS_PTEX}};
    if (const auto texture = kTextures.find(name); texture != kTextures.end()) {
        return new TextureType(name, texture->second);
    }
    static const std::regex kVector("(bool|int|float|double)([234])");
    static const std::regex kMatrix("(float|double)([234])x([234])");
    std::smatch match;
    if (std::regex_match(name, match, kVector)) {
        return new VectorType(name, match[1], std::stoul(match[2]));
    }
    if (std::regex_match(name, match, kMatrix)) {
        // MDL's floatNxM has N columns of M rows.
        return new MatrixType(name, match[1].str() + match[3].str(), std::stoul(match[2]));
    }
    std::shared_ptr<const TypeDecl> decl = FindTypeDecl(name);
    if (decl && decl->is_enum) {
        return new EnumType(name, decl);
    }
    if (!decl) {
        auto empty = std::make_shared<TypeDecl>();
        empty->symbol = Symbol(name);
        decl = empty;
    }
    return new StructType(name, decl);
}

}  // namespace

void RegisterModuleTypes(const std::shared_ptr<const ModuleData>& module) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto add = [&](const std::string& name, std::size_t index, bool is_enum) {
        auto& entries = registry.types[module->mdl_name + "::" + name];
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Registered& r) { return r.module.expired(); }),
                      entries.end());
        entries.push_back(Registered{module, index, is_enum, nullptr});
    };
    for (std::size_t i = 0; i < module->syntax->structs.size(); ++i) add(module->syntax->structs[i].name, i, false);
    for (std::size_t i = 0; i < module->syntax->enums.size(); ++i) add(module->syntax->enums[i].name, i, true);
}

std::shared_ptr<const TypeDecl> FindTypeDecl(const std::string& symbol) {
    const std::string name = Canonical(symbol);
    if (auto builtin = BuiltinDecl(name)) {
        return builtin;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.types.find(name);
    if (it == registry.types.end()) {
        return nullptr;
    }
    for (auto entry = it->second.rbegin(); entry != it->second.rend(); ++entry) {
        const std::shared_ptr<const ModuleData> module = entry->module.lock();
        if (!module) continue;
        if (!entry->decl) entry->decl = Declare(*module, *entry, name);
        return entry->decl;
    }
    return nullptr;
}

const IType* MakeType(const std::string& name) { return MakeNamedType(name); }

const IType* MakeType(const std::string& name, mi::Uint32 modifiers) {
    Handle<const IType> type(MakeNamedType(name));
    if (modifiers == 0) {
        return Extract(type);
    }
    return new AliasType(type.get(), modifiers, nullptr);
}

mi::Uint32 ModifiersOf(bool uniform, bool varying) {
    return (uniform ? mi::Uint32{IType::MK_UNIFORM} : 0u) | (varying ? mi::Uint32{IType::MK_VARYING} : 0u);
}

std::string TypeNameOf(const IType* type) {
    if (!type) return {};
    Handle<const IType> skipped(type->skip_all_type_aliases());
    const auto* core = dynamic_cast<const TypeCore*>(skipped.get());
    return core ? core->Name() : std::string();
}

mi::Sint32 CompareTypes(const IType* lhs, const IType* rhs) {
    if (!lhs || !rhs) {
        return lhs == rhs ? 0 : (lhs ? 1 : -1);
    }
    if (lhs->get_kind() != rhs->get_kind()) {
        return lhs->get_kind() < rhs->get_kind() ? -1 : 1;
    }
    if (lhs->get_kind() == IType::TK_ALIAS) {
        const mi::Uint32 l = lhs->get_all_type_modifiers(), r = rhs->get_all_type_modifiers();
        if (l != r) return l < r ? -1 : 1;
    }
    const std::string l = TypeNameOf(lhs), r = TypeNameOf(rhs);
    return l == r ? 0 : (l < r ? -1 : 1);
}

std::string DumpType(const IType* type) {
    if (!type) return "(null)";
    const mi::Uint32 modifiers = type->get_all_type_modifiers();
    std::string prefix;
    if (modifiers & IType::MK_UNIFORM) prefix += "uniform ";
    if (modifiers & IType::MK_VARYING) prefix += "varying ";
    std::string name = TypeNameOf(type);
    if (Handle<const IType_struct> s{static_cast<const IType_struct*>(type->get_interface(IType_struct::IID()))}) {
        name = s->get_symbol();
    } else if (Handle<const IType_enum> e{static_cast<const IType_enum*>(type->get_interface(IType_enum::IID()))}) {
        name = e->get_symbol();
    }
    return prefix + name;
}

// ---- lists

mi::neuraylib::IType_list* MakeTypeList(const std::vector<std::string>& names, const std::vector<std::string>& types,
                                        const std::vector<mi::Uint32>& modifiers) {
    auto* list = new TypeList();
    for (std::size_t i = 0; i < names.size() && i < types.size(); ++i) {
        Handle<const IType> type(MakeType(types[i], i < modifiers.size() ? modifiers[i] : 0u));
        list->add_type(names[i].c_str(), type.get());
    }
    return list;
}

// ---- the factory

namespace {

class TypeFactory final : public Object<mi::neuraylib::IType_factory> {
public:
    explicit TypeFactory(mi::neuraylib::ITransaction* transaction) : m_transaction(Retained(transaction)) {}

    const IType_alias* create_alias(const IType* type, mi::Uint32 modifiers, const char* symbol) const override {
        return type ? new AliasType(type, modifiers, symbol) : nullptr;
    }
    const mi::neuraylib::IType_bool* create_bool() const override { return MakeTypeAs<mi::neuraylib::IType_bool>("bool"); }
    const mi::neuraylib::IType_int* create_int() const override { return MakeTypeAs<mi::neuraylib::IType_int>("int"); }
    const IType_enum* create_enum(const char* symbol) const override {
        const auto decl = symbol ? Known(symbol) : nullptr;
        return decl && decl->is_enum ? MakeTypeAs<IType_enum>(symbol) : nullptr;
    }
    const mi::neuraylib::IType_float* create_float() const override { return MakeTypeAs<mi::neuraylib::IType_float>("float"); }
    const mi::neuraylib::IType_double* create_double() const override {
        return MakeTypeAs<mi::neuraylib::IType_double>("double");
    }
    const mi::neuraylib::IType_string* create_string() const override {
        return MakeTypeAs<mi::neuraylib::IType_string>("string");
    }
    const IType_vector* create_vector(const IType_atomic* element, mi::Size size) const override {
        const std::string name = TypeNameOf(element);
        if (size < 2 || size > 4 || (name != "bool" && name != "int" && name != "float" && name != "double")) {
            return nullptr;
        }
        return MakeTypeAs<IType_vector>(name + std::to_string(size));
    }
    const mi::neuraylib::IType_matrix* create_matrix(const IType_vector* column, mi::Size columns) const override {
        if (!column || columns < 2 || columns > 4) return nullptr;
        Handle<const IType_atomic> element(column->get_element_type());
        const std::string scalar = TypeNameOf(element.get());
        if (scalar != "float" && scalar != "double") return nullptr;
        return MakeTypeAs<mi::neuraylib::IType_matrix>(scalar + std::to_string(columns) + "x" +
                                                       std::to_string(column->get_size()));
    }
    const mi::neuraylib::IType_color* create_color() const override {
        return MakeTypeAs<mi::neuraylib::IType_color>("color");
    }
    const IType_array* create_immediate_sized_array(const IType* element, mi::Size size) const override {
        if (!element || element->get_kind() == IType::TK_ARRAY) return nullptr;
        return MakeTypeAs<IType_array>(TypeNameOf(element) + "[" + std::to_string(size) + "]");
    }
    const IType_array* create_deferred_sized_array(const IType* element, const char* size) const override {
        if (!element || !size || element->get_kind() == IType::TK_ARRAY) return nullptr;
        return MakeTypeAs<IType_array>(TypeNameOf(element) + "[<" + size + ">]");
    }
    const IType_struct* create_struct(const char* symbol) const override {
        const auto decl = symbol ? Known(symbol) : nullptr;
        return decl && !decl->is_enum ? MakeTypeAs<IType_struct>(symbol) : nullptr;
    }
    const IType_texture* create_texture(IType_texture::Shape shape) const override {
        switch (shape) {
            case IType_texture::TS_2D: return MakeTypeAs<IType_texture>("texture_2d");
            case IType_texture::TS_3D: return MakeTypeAs<IType_texture>("texture_3d");
            case IType_texture::TS_CUBE: return MakeTypeAs<IType_texture>("texture_cube");
            case IType_texture::TS_PTEX: return MakeTypeAs<IType_texture>("texture_ptex");
            default: return nullptr;  // the BSDF data shape has no MDL type of its own
        }
    }
    const mi::neuraylib::IType_light_profile* create_light_profile() const override {
        return MakeTypeAs<mi::neuraylib::IType_light_profile>("light_profile");
    }
    const mi::neuraylib::IType_bsdf_measurement* create_bsdf_measurement() const override {
        return MakeTypeAs<mi::neuraylib::IType_bsdf_measurement>("bsdf_measurement");
    }
    const mi::neuraylib::IType_bsdf* create_bsdf() const override { return MakeTypeAs<mi::neuraylib::IType_bsdf>("bsdf"); }
    const mi::neuraylib::IType_hair_bsdf* create_hair_bsdf() const override {
        return MakeTypeAs<mi::neuraylib::IType_hair_bsdf>("hair_bsdf");
    }
    const mi::neuraylib::IType_edf* create_edf() const override { return MakeTypeAs<mi::neuraylib::IType_edf>("edf"); }
    const mi::neuraylib::IType_vdf* create_vdf() const override { return MakeTypeAs<mi::neuraylib::IType_vdf>("vdf"); }
    mi::neuraylib::IType_list* create_type_list() const override { return new TypeList(); }
    const IType_enum* get_predefined_enum(IType_enum::Predefined_id id) const override {
        switch (id) {
            case IType_enum::EID_TEX_GAMMA_MODE: return create_enum("::tex::gamma_mode");
            case IType_enum::EID_INTENSITY_MODE: return create_enum("::intensity_mode");
            default: return nullptr;
        }
    }
    const IType_struct* get_predefined_struct(IType_struct::Predefined_id id) const override {
        switch (id) {
            case IType_struct::SID_MATERIAL_EMISSION: return create_struct("::material_emission");
            case IType_struct::SID_MATERIAL_SURFACE: return create_struct("::material_surface");
            case IType_struct::SID_MATERIAL_VOLUME: return create_struct("::material_volume");
            case IType_struct::SID_MATERIAL_GEOMETRY: return create_struct("::material_geometry");
            case IType_struct::SID_MATERIAL: return create_struct("::material");
            default: return nullptr;
        }
    }
    mi::Sint32 compare(const IType* lhs, const IType* rhs) const override { return CompareTypes(lhs, rhs); }
    mi::Sint32 compare(const mi::neuraylib::IType_list* lhs, const mi::neuraylib::IType_list* rhs) const override {
        if (!lhs || !rhs) return lhs == rhs ? 0 : (lhs ? 1 : -1);
        if (lhs->get_size() != rhs->get_size()) return lhs->get_size() < rhs->get_size() ? -1 : 1;
        for (mi::Size i = 0; i < lhs->get_size(); ++i) {
            const std::string l = lhs->get_name(i), r = rhs->get_name(i);
            if (l != r) return l < r ? -1 : 1;
            Handle<const IType> a(lhs->get_type(i)), b(rhs->get_type(i));
            if (const mi::Sint32 c = CompareTypes(a.get(), b.get()); c != 0) return c;
        }
        return 0;
    }
    mi::Sint32 is_compatible(const IType* src, const IType* dst) const override {
        if (!src || !dst) return -1;
        if (CompareTypes(src, dst) == 0) return 1;
        Handle<const IType> s(src->skip_all_type_aliases()), d(dst->skip_all_type_aliases());
        if (s->get_kind() != d->get_kind()) return -1;
        if (s->get_kind() == IType::TK_ENUM) {
            Handle<const IType_enum> a(static_cast<const IType_enum*>(s->get_interface(IType_enum::IID())));
            Handle<const IType_enum> b(static_cast<const IType_enum*>(d->get_interface(IType_enum::IID())));
            std::set<mi::Sint32> codes_a, codes_b;
            for (mi::Size i = 0; i < a->get_size(); ++i) codes_a.insert(a->get_value_code(i));
            for (mi::Size i = 0; i < b->get_size(); ++i) codes_b.insert(b->get_value_code(i));
            return codes_a == codes_b ? 0 : -1;
        }
        if (s->get_kind() == IType::TK_STRUCT || s->get_kind() == IType::TK_ARRAY) {
            Handle<const IType_compound> a(static_cast<const IType_compound*>(s->get_interface(IType_compound::IID())));
            Handle<const IType_compound> b(static_cast<const IType_compound*>(d->get_interface(IType_compound::IID())));
            if (a->get_size() != b->get_size()) return -1;
            if (s->get_kind() == IType::TK_ARRAY) {
                Handle<const IType_array> x(static_cast<const IType_array*>(s->get_interface(IType_array::IID())));
                Handle<const IType_array> y(static_cast<const IType_array*>(d->get_interface(IType_array::IID())));
                if (!x->is_immediate_sized() || !y->is_immediate_sized()) return -1;
                Handle<const IType> ex(x->get_element_type()), ey(y->get_element_type());
                return is_compatible(ex.get(), ey.get()) >= 0 ? 0 : -1;
            }
            for (mi::Size i = 0; i < a->get_size(); ++i) {
                Handle<const IType> fa(a->get_component_type(i)), fb(b->get_component_type(i));
                if (is_compatible(fa.get(), fb.get()) < 0) return -1;
            }
            return 0;
        }
        return -1;
    }
    const mi::IString* dump(const IType* type, mi::Size) const override { return MakeString(DumpType(type)); }
    const mi::IString* dump(const mi::neuraylib::IType_list* list, mi::Size) const override {
        if (!list) return MakeString("(null)");
        std::string text = "type_list [";
        for (mi::Size i = 0; i < list->get_size(); ++i) {
            Handle<const IType> type(list->get_type(i));
            text += std::string(i ? ", " : " ") + list->get_name(i) + ": " + DumpType(type.get());
        }
        return MakeString(text + (list->get_size() ? " ]" : "]"));
    }

private:
    // The declaration of `symbol` when the factory's transaction sees the module declaring it.
    std::shared_ptr<const TypeDecl> Known(const std::string& symbol) const {
        std::shared_ptr<const TypeDecl> decl = FindTypeDecl(symbol);
        if (!decl || !m_transaction) return decl;
        const std::string canonical = Canonical(symbol);
        const std::size_t split = canonical.rfind("::");
        if (split == std::string::npos || split == 0) return decl;  // the built-in structs and enums
        const auto* ours = dynamic_cast<const Transaction*>(m_transaction.get());
        return !ours || ours->Find("mdl" + canonical.substr(0, split)) ? decl : nullptr;
    }

    Handle<mi::neuraylib::ITransaction> m_transaction;
};

}  // namespace

mi::neuraylib::IType_factory* CreateTypeFactory(mi::neuraylib::ITransaction* transaction) {
    return new TypeFactory(transaction);
}

}  // namespace mdlsdk
