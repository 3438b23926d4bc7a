// Sub-expression lookup by dotted path, and the built-in material structs.
#include "types.h"
#include "compiled.h"

#include <functional>
#include <map>
#include <set>

#include "expressions.h"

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

namespace {

// Every call reached from `root`, temporaries followed (each once).
void VisitCalls(const CompiledMaterial& material, const mi::neuraylib::IExpression* root,
                const std::function<void(const mi::neuraylib::IExpression_direct_call&)>& visit) {
    std::set<mi::Size> seen;
    std::function<void(const mi::neuraylib::IExpression*)> walk = [&](const mi::neuraylib::IExpression* e) {
        if (!e) return;
        if (e->get_kind() == mi::neuraylib::IExpression::EK_TEMPORARY) {
            Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
            if (seen.insert(t->get_index()).second) walk(material.Temporary(t->get_index()));
            return;
        }
        if (e->get_kind() != mi::neuraylib::IExpression::EK_DIRECT_CALL) return;
        Handle<const mi::neuraylib::IExpression_direct_call> call(e->get_interface<mi::neuraylib::IExpression_direct_call>());
        visit(*call);
        Handle<const mi::neuraylib::IExpression_list> arguments(call->get_arguments());
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            Handle<const mi::neuraylib::IExpression> argument(arguments->get_expression(i));
            walk(argument.get());
        }
    };
    walk(root);
}

bool StartsWith(const char* text, const char* prefix) { return std::string(text).rfind(prefix, 0) == 0; }

// The sub-expression paths of the material slots.
const char* SlotPath(mi::neuraylib::Material_slot slot) {
    switch (slot) {
        case mi::neuraylib::SLOT_THIN_WALLED: return "thin_walled";
        case mi::neuraylib::SLOT_SURFACE_SCATTERING: return "surface.scattering";
        case mi::neuraylib::SLOT_SURFACE_EMISSION_EDF_EMISSION: return "surface.emission.emission";
        case mi::neuraylib::SLOT_SURFACE_EMISSION_INTENSITY: return "surface.emission.intensity";
        case mi::neuraylib::SLOT_BACKFACE_SCATTERING: return "backface.scattering";
        case mi::neuraylib::SLOT_BACKFACE_EMISSION_EDF_EMISSION: return "backface.emission.emission";
        case mi::neuraylib::SLOT_BACKFACE_EMISSION_INTENSITY: return "backface.emission.intensity";
        case mi::neuraylib::SLOT_IOR: return "ior";
        case mi::neuraylib::SLOT_VOLUME_SCATTERING: return "volume.scattering";
        case mi::neuraylib::SLOT_VOLUME_ABSORPTION_COEFFICIENT: return "volume.absorption_coefficient";
        case mi::neuraylib::SLOT_VOLUME_SCATTERING_COEFFICIENT: return "volume.scattering_coefficient";
        case mi::neuraylib::SLOT_GEOMETRY_DISPLACEMENT: return "geometry.displacement";
        case mi::neuraylib::SLOT_GEOMETRY_CUTOUT_OPACITY: return "geometry.cutout_opacity";
        case mi::neuraylib::SLOT_GEOMETRY_NORMAL: return "geometry.normal";
        case mi::neuraylib::SLOT_HAIR: return "hair";
        default: return nullptr;
    }
}

mi::base::Uuid HashOf(const std::string& text) {
    // Two independent 64-bit hashes of the text fill the four words.
    const std::uint64_t a = std::hash<std::string>{}(text);
    const std::uint64_t b = std::hash<std::string>{}(text + "\x01");
    return mi::base::Uuid{static_cast<mi::Uint32>(a >> 32), static_cast<mi::Uint32>(a), static_cast<mi::Uint32>(b >> 32),
                          static_cast<mi::Uint32>(b)};
}

}  // namespace

bool CompiledMaterial::Calls(std::initializer_list<const char*> prefixes) const {
    bool found = false;
    VisitCalls(*this, m_body.get(), [&](const mi::neuraylib::IExpression_direct_call& call) {
        for (const char* prefix : prefixes) found = found || StartsWith(call.get_definition(), prefix);
    });
    return found;
}

bool CompiledMaterial::depends_on_state_transform() const {
    return Calls({"mdl::state::transform", "mdl::state::object_to_world", "mdl::state::world_to_object"});
}

bool CompiledMaterial::depends_on_state_object_id() const { return Calls({"mdl::state::object_id"}); }

// Only a spot or measured light's global distribution makes a material depend on the scene's
// orientation; the stand-in's emission functions take none.
bool CompiledMaterial::depends_on_global_distribution() const { return false; }

// Scene data is MDL 1.6's ::scene module, which the stand-in does not declare: none is read.
mi::Size CompiledMaterial::get_referenced_scene_data_count() const { return 0; }
const char* CompiledMaterial::get_referenced_scene_data_name(mi::Size) const { return nullptr; }

std::string CompiledMaterial::Text(const std::string& path) const {
    std::function<std::string(const mi::neuraylib::IExpression*, int)> text = [&](const mi::neuraylib::IExpression* e,
                                                                                   int depth) -> std::string {
        if (!e) return "-";
        if (depth > static_cast<int>(m_temporaries.size()) + 1024) return "...";  // a cycle of temporaries
        if (e->get_kind() == mi::neuraylib::IExpression::EK_TEMPORARY) {
            Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
            return text(Temporary(t->get_index()), depth + 1);
        }
        if (e->get_kind() != mi::neuraylib::IExpression::EK_DIRECT_CALL) return DumpExpression(e, 0);
        Handle<const mi::neuraylib::IExpression_direct_call> call(e->get_interface<mi::neuraylib::IExpression_direct_call>());
        Handle<const mi::neuraylib::IExpression_list> arguments(call->get_arguments());
        std::string out = std::string(call->get_definition()) + "(";
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            Handle<const mi::neuraylib::IExpression> argument(arguments->get_expression(i));
            out += std::string(arguments->get_name(i)) + ":" + text(argument.get(), depth + 1) + ";";
        }
        return out + ")";
    };
    return text(path.empty() ? m_body.get() : Lookup(path, false), 0);
}

mi::base::Uuid CompiledMaterial::get_hash() const { return HashOf(Text("")); }

mi::base::Uuid CompiledMaterial::get_slot_hash(mi::neuraylib::Material_slot slot) const {
    const char* path = SlotPath(slot);
    return path ? HashOf(Text(path)) : mi::base::Uuid{0, 0, 0, 0};
}

bool CompiledMaterial::get_cutout_opacity(mi::Float32* cutout_opacity) const {
    const mi::neuraylib::IExpression* e = Resolve("geometry.cutout_opacity");
    Handle<const mi::neuraylib::IExpression_constant> constant(
        e ? e->get_interface<mi::neuraylib::IExpression_constant>() : nullptr);
    if (!constant || !cutout_opacity) return false;
    Handle<const mi::neuraylib::IValue> value(constant->get_value());
    *cutout_opacity = static_cast<mi::Float32>(Component(value.get(), 0));
    return true;
}

mi::neuraylib::Material_opacity CompiledMaterial::get_surface_opacity() const {
    // Transmitting lobes make a surface transparent; a scatter mode that is no constant leaves
    // it unknown.
    mi::neuraylib::Material_opacity opacity = mi::neuraylib::OPACITY_OPAQUE;
    VisitCalls(*this, Resolve("surface.scattering"), [&](const mi::neuraylib::IExpression_direct_call& call) {
        if (StartsWith(call.get_definition(), "mdl::df::diffuse_transmission_bsdf")) {
            opacity = mi::neuraylib::OPACITY_TRANSPARENT;
            return;
        }
        Handle<const mi::neuraylib::IExpression_list> arguments(call.get_arguments());
        Handle<const mi::neuraylib::IExpression> mode(arguments->get_expression("mode"));
        if (!mode || !StartsWith(call.get_definition(), "mdl::df::")) return;
        Handle<const mi::neuraylib::IExpression_constant> constant(mode->get_interface<mi::neuraylib::IExpression_constant>());
        if (!constant) {
            if (opacity == mi::neuraylib::OPACITY_OPAQUE) opacity = mi::neuraylib::OPACITY_UNKNOWN;
            return;
        }
        Handle<const mi::neuraylib::IValue> value(constant->get_value());
        if (value->get_kind() == mi::neuraylib::IValue::VK_ENUM && mdlsdk::Text(value.get()) != "scatter_reflect") {
            opacity = mi::neuraylib::OPACITY_TRANSPARENT;
        }
    });
    return opacity;
}

mi::neuraylib::Material_opacity CompiledMaterial::get_opacity() const {
    float cutout = 1.0f;
    if (!Resolve("geometry.cutout_opacity")) {
        return get_surface_opacity();
    }
    if (!get_cutout_opacity(&cutout)) {
        return mi::neuraylib::OPACITY_UNKNOWN;
    }
    return cutout < 1.0f ? mi::neuraylib::OPACITY_TRANSPARENT : get_surface_opacity();
}

}  // namespace mdlsdk
