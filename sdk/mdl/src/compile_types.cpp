// Static types of the compiler: the type names of declared types, struct fields, and what
// counts as a built-in type or a struct constructor.
#include "compiler.h"

#include <set>

namespace mdlsdk::compiler {

const std::set<std::string>& BuiltinTypeNames() {
    static const std::set<std::string> kNames = [] {
        std::set<std::string> names = {"bool", "int", "float", "double", "color", "string", "texture_2d",
                                       "texture_3d", "texture_cube", "texture_ptex", "light_profile",
                                       "bsdf_measurement", "bsdf", "edf", "vdf", "hair_bsdf"};
        for (const char* base : {"bool", "int", "float", "double"}) {
            for (int n = 2; n <= 4; ++n) {
                names.insert(base + std::to_string(n));
                for (int m = 2; m <= 4; ++m) {
                    names.insert(base + std::to_string(n) + "x" + std::to_string(m));
                }
            }
        }
        return names;
    }();
    return kNames;
}

std::string Compiler::TypeName(const ModuleData& module, const ast::TypeRef& type) {
    if (!type.name.absolute && type.name.parts.size() == 1) {
        const std::string& simple = type.name.parts[0];
        if (BuiltinTypeNames().count(simple) || StructFields(simple) || simple == "intensity_mode") {
            return WithArray(simple, type);
        }
    }
    for (Kind kind : {Kind::Struct, Kind::Enum}) {
        Found f = Lookup(module, type.name, kind);
        if (f.module) {
            return WithArray(f.module->mdl_name + "::" + type.name.parts.back(), type);
        }
    }
    Found t = Lookup(module, type.name, Kind::Typedef);
    if (t.module) {
        const ast::Typedef& td = t.module->syntax->typedefs[t.indices[0]];
        return WithArray(TypeName(*t.module, td.type), type);
    }
    return WithArray(type.name.ToString(), type);
}

std::string Compiler::WithArray(const std::string& base, const ast::TypeRef& type) {
    if (!type.is_array) {
        return base;
    }
    if (type.array_size && type.array_size->kind == ast::ExprKind::IntLiteral) {
        return base + "[" + std::to_string(type.array_size->int_value) + "]";
    }
    return base + "[]";
}

bool Compiler::IsStructConstructor(const std::string& definition, const std::string& type) {
    // "mdl" + struct type + "(" ...
    if (const char* builtin = StructConstructorName(type)) {
        return definition == builtin;
    }
    const std::string prefix = "mdl" + type + "(";
    return definition.rfind(prefix, 0) == 0;
}

std::string Compiler::FieldType(const ModuleData& here, const std::string& struct_type, const std::string& field) {
    if (const auto* fields = StructFields(struct_type)) {
        for (const auto& [name, type] : *fields) {
            if (name == field) return type;
        }
        return {};
    }
    const ast::Struct* s = nullptr;
    const ModuleData* owner = FindStruct(here, struct_type, &s);
    if (!owner) {
        return {};
    }
    for (const auto& f : s->fields) {
        if (f.name == field) return TypeName(*owner, f.type);
    }
    return {};
}

}  // namespace mdlsdk::compiler
