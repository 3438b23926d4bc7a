// Compiled materials: a body expression (a direct call of the "material" constructor) with
// temporaries, as instance compilation, the distiller and the test builder produce them.
#pragma once

#include <string>
#include <vector>

#include <mi/neuraylib/icompiled_material.h>

#include "object.h"

namespace mdlsdk {

class CompiledMaterial final : public Object<mi::neuraylib::ICompiled_material> {
public:
    CompiledMaterial(Handle<const mi::neuraylib::IExpression_direct_call> body,
                     std::vector<Handle<const mi::neuraylib::IExpression>> temporaries, std::string module_file)
        : m_body(std::move(body)), m_temporaries(std::move(temporaries)), m_module_file(std::move(module_file)) {}

    const mi::neuraylib::IExpression_direct_call* get_body() const override {
        m_body->retain();
        return m_body.get();
    }
    mi::Size get_temporary_count() const override { return m_temporaries.size(); }
    const mi::neuraylib::IExpression* get_temporary(mi::Size index) const override;
    mi::Size get_parameter_count() const override { return 0; }
    const char* get_parameter_name(mi::Size) const override { return nullptr; }
    const mi::neuraylib::IValue* get_argument(mi::Size) const override { return nullptr; }
    const mi::neuraylib::IExpression* lookup_sub_expression(const char* path) const override;
    using mi::neuraylib::ICompiled_material::get_temporary;

    // Not retained; null out of range.
    const mi::neuraylib::IExpression* Temporary(mi::Size index) const {
        return index < m_temporaries.size() ? m_temporaries[index].get() : nullptr;
    }
    // The expression at `path` with a temporary at the end resolved too; not retained.
    const mi::neuraylib::IExpression* Resolve(const std::string& path) const;
    // The file of the module the material came from ("" when built by hand); texture paths of
    // the material are already absolute.
    const std::string& ModuleFile() const { return m_module_file; }

private:
    const mi::neuraylib::IExpression* Lookup(const std::string& path, bool resolve_last) const;

    Handle<const mi::neuraylib::IExpression_direct_call> m_body;
    std::vector<Handle<const mi::neuraylib::IExpression>> m_temporaries;
    std::string m_module_file;
};

// Database names of the constructors of the built-in material structs, by struct name
// ("material", "material_surface", ...), and their fields in order; null for other names.
const char* StructConstructorName(const std::string& struct_name);
const std::vector<std::pair<std::string, std::string>>* StructFields(const std::string& struct_name);
// The struct a field of a material struct holds ("surface" of "material" is
// "material_surface"), or "" when the field is no struct.
std::string FieldStruct(const std::string& struct_name, const std::string& field);

}  // namespace mdlsdk
