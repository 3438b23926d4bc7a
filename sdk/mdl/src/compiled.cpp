// Sub-expression lookup by dotted path, and the built-in material structs.
#include "types.h"
#include "compiled.h"

#include <map>

#include <mi/neuraylib/iexpression.h>

namespace mdlsdk {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;  // name, type

const std::map<std::string, Fields>& MaterialStructs() {
    static const std::map<std::string, Fields> kStructs = {
        {"material",
         {{"thin_walled", "bool"}, {"surface", "material_surface"}, {"backface", "material_surface"},
          {"ior", "color"}, {"volume", "material_volume"}, {"geometry", "material_geometry"}, {"hair", "hair_bsdf"}}},
        {"material_surface", {{"scattering", "bsdf"}, {"emission", "material_emission"}}},
        {"material_emission", {{"emission", "edf"}, {"intensity", "color"}, {"mode", "intensity_mode"}}},
        {"material_volume",
         {{"scattering", "vdf"}, {"absorption_coefficient", "color"}, {"scattering_coefficient", "color"},
          {"emission_intensity", "color"}}},
        {"material_geometry", {{"displacement", "float3"}, {"cutout_opacity", "float"}, {"normal", "float3"}}},
    };
    return kStructs;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>* StructFields(const std::string& struct_name) {
    const auto it = MaterialStructs().find(struct_name);
    return it == MaterialStructs().end() ? nullptr : &it->second;
}

const char* StructConstructorName(const std::string& struct_name) {
    static const std::map<std::string, std::string> kNames = [] {
        std::map<std::string, std::string> names;
        for (const auto& [name, fields] : MaterialStructs()) {
            std::string db = "mdl::" + name + "(";
            for (std::size_t i = 0; i < fields.size(); ++i) {
                AppendListItem(db, i != 0, fields[i].second);
            }
            names[name] = db + ")";
        }
        return names;
    }();
    const auto it = kNames.find(struct_name);
    return it == kNames.end() ? nullptr : it->second.c_str();
}

std::string FieldStruct(const std::string& struct_name, const std::string& field) {
    const Fields* fields = StructFields(struct_name);
    if (!fields) {
        return {};
    }
    for (const auto& [name, type] : *fields) {
        if (name == field) {
            return StructFields(type) ? type : std::string();
        }
    }
    return {};
}

const mi::neuraylib::IExpression* CompiledMaterial::get_temporary(mi::Size index) const {
    if (ShouldFail("get_temporary")) {
        return nullptr;
    }
    const mi::neuraylib::IExpression* e = Temporary(index);
    if (e) {
        e->retain();
    }
    return e;
}

const mi::neuraylib::IExpression* CompiledMaterial::Lookup(const std::string& path, bool resolve_last) const {
    const mi::neuraylib::IExpression* current = m_body.get();
    auto resolve = [this](const mi::neuraylib::IExpression* e) -> const mi::neuraylib::IExpression* {
        // Temporaries may refer to temporaries; a chain longer than their count is a cycle.
        for (std::size_t hops = 0; e && e->get_kind() == mi::neuraylib::IExpression::EK_TEMPORARY; ++hops) {
            if (hops > m_temporaries.size()) {
                return nullptr;
            }
            Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
            e = t ? Temporary(t->get_index()) : nullptr;
        }
        return e;
    };
    std::size_t at = 0;
    while (at <= path.size() && !path.empty()) {
        const std::size_t dot = path.find('.', at);
        const std::string segment = path.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        current = resolve(current);
        if (!current || current->get_kind() != mi::neuraylib::IExpression::EK_DIRECT_CALL) {
            return nullptr;
        }
        Handle<const mi::neuraylib::IExpression_direct_call> call(
            current->get_interface<mi::neuraylib::IExpression_direct_call>());
        Handle<const mi::neuraylib::IExpression_list> arguments(call->get_arguments());
        Handle<const mi::neuraylib::IExpression> next(arguments->get_expression(segment.c_str()));
        // The list keeps its own reference, and the list lives as long as the call.
        current = next.get();
        if (!current) {
            return nullptr;
        }
        if (dot == std::string::npos) {
            break;
        }
        at = dot + 1;
    }
    return resolve_last ? resolve(current) : current;
}

const mi::neuraylib::IExpression* CompiledMaterial::lookup_sub_expression(const char* path) const {
    if (!path || !*path || ShouldFail("lookup_sub_expression")) {
        return nullptr;
    }
    const mi::neuraylib::IExpression* e = Lookup(path, false);
    if (e) {
        e->retain();
    }
    return e;
}

const mi::neuraylib::IExpression* CompiledMaterial::Resolve(const std::string& path) const {
    return path.empty() ? m_body.get() : Lookup(path, true);
}

}  // namespace mdlsdk
