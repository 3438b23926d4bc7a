// Compiled materials: a body expression (a direct call of the "material" constructor) with
// temporaries, as instance compilation, the distiller and the test builder produce them.
#pragma once

#include <string>
#include <vector>

#include "object.h"
#include "scene_element.h"

namespace mdlsdk {

class CompiledMaterial final
    : public SceneElement<mi::neuraylib::ICompiled_material, mi::neuraylib::ELEMENT_TYPE_COMPILED_MATERIAL> {
public:
    CompiledMaterial(Handle<const mi::neuraylib::IExpression_direct_call> body,
                     std::vector<Handle<const mi::neuraylib::IExpression>> temporaries, std::string module_file)
        : m_body(std::move(body)), m_temporaries(std::move(temporaries)), m_module_file(std::move(module_file)) {}

    const mi::neuraylib::IExpression_direct_call* get_body() const override { return Retained(m_body.get()); }
    mi::Size get_temporary_count() const override { return m_temporaries.size(); }
    const mi::neuraylib::IExpression* get_temporary(mi::Size index) const override;
    mi::Float32 get_mdl_meters_per_scene_unit() const override { return m_meters_per_scene_unit; }
    mi::Float32 get_mdl_wavelength_min() const override { return m_wavelength_min; }
    mi::Float32 get_mdl_wavelength_max() const override { return m_wavelength_max; }
    bool depends_on_state_transform() const override;
    bool depends_on_state_object_id() const override;
    bool depends_on_global_distribution() const override;
    mi::Size get_referenced_scene_data_count() const override;
    const char* get_referenced_scene_data_name(mi::Size index) const override;
    // Instance compilation folds every argument in: no parameters remain.
    mi::Size get_parameter_count() const override { return 0; }
    const char* get_parameter_name(mi::Size) const override { return nullptr; }
    const mi::neuraylib::IValue* get_argument(mi::Size) const override { return nullptr; }
    mi::base::Uuid get_hash() const override;
    mi::base::Uuid get_slot_hash(mi::neuraylib::Material_slot slot) const override;
    const mi::neuraylib::IExpression* lookup_sub_expression(const char* path) const override;
    // Without parameters every index exceeds their count: the SDK's -2 (-1 for no instance
    // name), and null.
    const mi::IString* get_connected_function_db_name(const char* instance, mi::Size, mi::Sint32* errors) const override {
        if (errors) *errors = instance ? -2 : -1;
        return nullptr;
    }
    mi::neuraylib::Material_opacity get_opacity() const override;
    mi::neuraylib::Material_opacity get_surface_opacity() const override;
    bool get_cutout_opacity(mi::Float32* cutout_opacity) const override;
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    using mi::neuraylib::ICompiled_material::get_temporary;
    using mi::neuraylib::ICompiled_material::get_argument;

    // Not retained; null out of range.
    const mi::neuraylib::IExpression* Temporary(mi::Size index) const {
        return index < m_temporaries.size() ? m_temporaries[index].get() : nullptr;
    }
    // The expression at `path` with a temporary at the end resolved too; not retained.
    const mi::neuraylib::IExpression* Resolve(const std::string& path) const;
    // The file of the module the material came from ("" when built by hand); texture paths of
    // the material are already absolute.
    const std::string& ModuleFile() const { return m_module_file; }
    // The units of the context the material was compiled in.
    void SetUnits(float meters_per_scene_unit, float wavelength_min, float wavelength_max) {
        m_meters_per_scene_unit = meters_per_scene_unit;
        m_wavelength_min = wavelength_min;
        m_wavelength_max = wavelength_max;
    }

private:
    const mi::neuraylib::IExpression* Lookup(const std::string& path, bool resolve_last) const;
    // Whether a call of a definition whose name starts with one of `prefixes` is reached.
    bool Calls(std::initializer_list<const char*> prefixes) const;
    // The expression below `path` written out, temporaries inlined: what a hash is made of.
    std::string Text(const std::string& path) const;

    Handle<const mi::neuraylib::IExpression_direct_call> m_body;
    std::vector<Handle<const mi::neuraylib::IExpression>> m_temporaries;
    std::string m_module_file;
    float m_meters_per_scene_unit = 1.0f;
    float m_wavelength_min = 380.0f;
    float m_wavelength_max = 780.0f;
};

// Database names of the constructors of the built-in material structs, by struct name
// ("material", "material_surface", ...), and their fields in order; null for other names.
const char* StructConstructorName(const std::string& struct_name);
const std::vector<std::pair<std::string, std::string>>* StructFields(const std::string& struct_name);
// The struct a field of a material struct holds ("surface" of "material" is
// "material_surface"), or "" when the field is no struct.
std::string FieldStruct(const std::string& struct_name, const std::string& field);

}  // namespace mdlsdk
