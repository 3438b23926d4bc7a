// Building the bake table: the fixed rows, the paths that do not depend on the layering,
// and the walk through the layered BSDF at "surface.scattering".
#include "mdlimport/BakeTable.h"

#include <utility>

#include "SdkRelease.h"
#include "matcore/Reporting.h"

namespace mdlimport {

namespace {

using mi::base::Handle;
using mi::neuraylib::ICompiled_material;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_direct_call;
using mi::neuraylib::IFunction_definition;
using Semantics = IFunction_definition::Semantics;

struct RowDefinition {
    const char* key;
    const char* hostName;
    const char* valueType;
    RemapHandler remap;
};

// The rows in the order they are written.
constexpr RowDefinition kRows[] = {
    {"base_color", "albedo", "Rgb_fp", RemapLinearToSrgb},
    {"metallic", "metallic", "Float32", nullptr},
    {"specular", "specular", "Float32", nullptr},
    {"roughness", "roughness", "Float32", RemapSquareRoot},
    {"normal", "normal", "Float32<3>", RemapNormalToUnit},
    {"clearcoat_weight", "clearcoat", "Float32", nullptr},
    {"clearcoat_roughness", "clearcoatRoughness", "Float32", nullptr},
    {"clearcoat_normal", "clearcoatNormal", "Float32<3>", RemapNormalToUnit},
    {"opacity", "cutoutOpacity", "Float32", nullptr},
    {"anisotropy", "anisotropy", "Float32", nullptr},
    {"anisotropy_rotation", "anisotropyRotation", "Float32", nullptr},
    {"transparency", "transparency", "Float32", nullptr},
    {"transmission_color", "transmissionColor", "Rgb_fp", RemapLinearToSrgb},
    {"attenuation_color", "attenuationColor", "Rgb_fp", RemapLinearToSrgb},
    {"attenuation_distance", "attenuationDistance", "Float32", RemapTimesThousand},
    {"subsurface_color", "subsurfaceColor", "Rgb_fp", RemapLinearToSrgb},
    {"volume_ior", "ior", "Rgb_fp", nullptr},
    {"thin_walled", "thinWalled", "Boolean", nullptr},
};

struct PathAssignment {
    const char* key;
    const char* path;
};

// Paths of the volume and the material-wide fields, the same for every layering.
constexpr PathAssignment kFixedPaths[] = {
    {"attenuation_color", "volume.absorption_coefficient.s.v.attenuation"},
    {"subsurface_color", "volume.absorption_coefficient.s.v.subsurface"},
    {"attenuation_distance", "volume.scattering_coefficient.s.v.distance"},
    {"volume_ior", "ior"},
    {"thin_walled", "thin_walled"},
};

// One layer the walk may meet: when the current call has this semantic, the rows get their
// paths relative to it and the walk descends into the sub-path.
struct LayerStep {
    Semantics semantic;
    PathAssignment paths[5];
    const char* descend;
};

// Outermost first. The same semantic recurs: the custom curve layer is the clear coat when met
// first and the specular layer after a descent, the normalized mix the metallic mix and then
// the transmission mix.
const LayerStep kLayerSteps[] = {
    {IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER,  // clear coat
     {{"clearcoat_weight", "weight"},
      {"clearcoat_roughness", "layer.roughness_u"},
      {"clearcoat_normal", "normal"}},
     "base"},
    {IFunction_definition::DS_INTRINSIC_DF_WEIGHTED_LAYER,  // the layer carrying the normal under the clear coat
     {{"normal", "normal"}},
     "layer"},
    {IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX,  // metallic mix, the metal at component 1
     {{"metallic", "components.1.weight"},
      {"roughness", "components.1.component.roughness_u.s.r.roughness"},
      {"anisotropy", "components.1.component.roughness_u.s.r.anisotropy"},
      {"anisotropy_rotation", "components.1.component.roughness_u.s.r.rotation"},
      {"base_color", "components.1.component.tint"}},
     "components.0.component"},
    {IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER,  // specular layer
     {{"specular", "weight"},
      {"roughness", "layer.roughness_u.s.r.roughness"},
      {"anisotropy", "layer.roughness_u.s.r.anisotropy"},
      {"anisotropy_rotation", "layer.roughness_u.s.r.rotation"}},
     "base"},
    {IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX,  // transmission mix, the transmission at component 1
     {{"transparency", "components.1.weight"},
      {"transmission_color", "components.1.component.tint"}},
     "components.0.component"},
};

// A part of the distilled material the SDK did not give: the walk goes on as if the part were
// absent, and the rows it would have given paths stay without them.
void ReportUnread(const std::string& what) {
    if (!matcore::Reporting()) return;
    matcore::Report(Vis::FindingSeverity::Loss, "distill.unread", std::string(),
                    "the MDL SDK does not give " + what + " of the distilled material: the layers from there on "
                    "are not mapped");
}

void SetPathIfEmpty(BakeParameterTable& table, const char* key, const std::string& path) {
    std::string& bakePath = table[key].bakePath;
    if (bakePath.empty()) bakePath = path;
}

}  // namespace

BakeParameter::BakeParameter(BakeParameter&& other) noexcept
    : value(std::move(other.value)),
      texture(std::move(other.texture)),
      hostName(std::exchange(other.hostName, std::string())),
      valueType(std::exchange(other.valueType, std::string())),
      bakePath(std::exchange(other.bakePath, std::string())),
      remap(std::exchange(other.remap, nullptr)) {}

BakeParameter& BakeParameter::operator=(BakeParameter&& other) noexcept {
    if (this != &other) {
        value = std::move(other.value);
        texture = std::move(other.texture);
        hostName = std::exchange(other.hostName, std::string());
        valueType = std::exchange(other.valueType, std::string());
        bakePath = std::exchange(other.bakePath, std::string());
        remap = std::exchange(other.remap, nullptr);
    }
    return *this;
}

Handle<const IExpression_direct_call> ToDirectCall(const IExpression* expression,
                                                    const ICompiled_material* material) {
    if (expression == nullptr) return {};
    switch (expression->get_kind()) {
        case IExpression::EK_DIRECT_CALL:
            return Handle<const IExpression_direct_call>(expression->get_interface<IExpression_direct_call>());
        case IExpression::EK_TEMPORARY: {
            Handle<const mi::neuraylib::IExpression_temporary> temporary(
                expression->get_interface<mi::neuraylib::IExpression_temporary>());
            if (!temporary || material == nullptr) return {};
            // A temporary that is no call is the material's own; one that is missing, the SDK's
            // failure.
            Handle<const IExpression> held(material->get_temporary(temporary->get_index()));
            if (!held) ReportUnread("temporary " + std::to_string(temporary->get_index()));
            return held ? held.get_interface<const IExpression_direct_call>() : Handle<const IExpression_direct_call>();
        }
        default:
            return {};
    }
}

Handle<const IExpression_direct_call> LookupCall(const std::string& path, const ICompiled_material* material,
                                                  const IExpression_direct_call* parent) {
    if (parent == nullptr) {
        if (material == nullptr) return {};
        Handle<const IExpression> expression(material->lookup_sub_expression(release::SdkPath(path).c_str()));
        return ToDirectCall(expression.get(), material);
    }
    Handle<const IExpression_direct_call> current = mi::base::make_handle_dup(parent);
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = path.find('.', start);
        const std::string segment =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        Handle<const mi::neuraylib::IExpression_list> arguments(current->get_arguments());
        if (!arguments) return {};
        Handle<const IExpression> argument(arguments->get_expression(release::SdkPath(segment).c_str()));
        current = ToDirectCall(argument.get(), material);
        if (!current || dot == std::string::npos) return current;
        start = dot + 1;
    }
}

Semantics GetCallSemantic(mi::neuraylib::ITransaction* transaction, const IExpression_direct_call* call) {
    if (call == nullptr || transaction == nullptr) return IFunction_definition::DS_UNKNOWN;
    Handle<const IFunction_definition> definition(transaction->access<IFunction_definition>(call->get_definition()));
    if (!definition) ReportUnread(std::string("the definition ") + call->get_definition() + " of a layer");
    return definition ? definition->get_semantic() : IFunction_definition::DS_UNKNOWN;
}

Handle<mi::IData> CreateFloatValue(mi::neuraylib::ITransaction* transaction, const char* typeName,
                                   float value) {
    if (transaction == nullptr) return {};
    Handle<mi::base::IInterface> created(transaction->create(typeName));
    if (!created) return {};
    Handle<mi::IData> data = created.get_interface<mi::IData>();
    if (!data) return {};
    if (auto number = data.get_interface<mi::INumber>()) {
        number->set_value(value);
    } else if (auto enumeration = data.get_interface<mi::IEnum>()) {
        enumeration->set_value(static_cast<mi::Sint32>(value));
    }
    return data;
}

void BuildBakeParameterTable(mi::neuraylib::ITransaction* transaction, const ICompiled_material* distilled,
                             BakeParameterTable& table) {
    // LookupCall without a parent, written out: a distilled material always has a scattering,
    // so an expression missing there is the SDK's failure.
    Handle<const IExpression_direct_call> current;
    if (distilled != nullptr) {
        Handle<const IExpression> scattering(distilled->lookup_sub_expression("surface.scattering"));
        if (!scattering) ReportUnread("the expression at \"surface.scattering\"");
        current = ToDirectCall(scattering.get(), distilled);
    }
    Semantics semantic = GetCallSemantic(transaction, current.get());

    for (const RowDefinition& row : kRows) {
        table[row.key] = BakeParameter(row.hostName, row.valueType, row.remap);
    }
    for (const PathAssignment& fixed : kFixedPaths) table[fixed.key].bakePath = fixed.path;

    std::string prefix = "surface.scattering.";
    for (const LayerStep& step : kLayerSteps) {
        if (semantic != step.semantic) continue;
        for (const PathAssignment& assignment : step.paths) {
            if (assignment.key != nullptr) table[assignment.key].bakePath = prefix + assignment.path;
        }
        current = current ? LookupCall(step.descend, distilled, current.get())
                           : Handle<const IExpression_direct_call>();
        semantic = GetCallSemantic(transaction, current.get());
        prefix += step.descend;
        prefix += '.';
    }

    // The leaf supplies what no layer above it did.
    if (semantic == IFunction_definition::DS_INTRINSIC_DF_MICROFACET_GGX_VCAVITIES_BSDF) {
        BakeParameter& metallic = table["metallic"];
        if (metallic.bakePath.empty()) metallic.value = CreateFloatValue(transaction, "Float32", 1.0f);
        SetPathIfEmpty(table, "roughness", prefix + "roughness_u");
        SetPathIfEmpty(table, "base_color", prefix + "tint");
    } else if (semantic == IFunction_definition::DS_INTRINSIC_DF_DIFFUSE_REFLECTION_BSDF) {
        SetPathIfEmpty(table, "base_color", prefix + "tint");
    }

    if (distilled != nullptr) {
        Handle<const IExpression> cutout(distilled->lookup_sub_expression("geometry.cutout_opacity"));
        if (cutout) table["opacity"].bakePath = "geometry.cutout_opacity";
    }
}

}  // namespace mdlimport
