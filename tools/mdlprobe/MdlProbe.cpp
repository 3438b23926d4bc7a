// mdlprobe: what the real MDL SDK (release 2025) makes of the materials of a module. For each
// exported material it instantiates with the defaults, compiles (instance compilation),
// distils to "transmissive_pbr", walks the distilled layers as the import does, bakes the
// rows the import bakes (constants with 1 sample, varying ones on a canvas with 4 samples),
// blends the base colour with the transmission colour and applies the import's remaps, and
// prints one JSON line per material in the format of tests/data/mdl/distilled/.
//
// It is an authoring tool, not part of the module: it is compiled against the release's own
// headers and loads the release's libraries from the folder it is given, so that its lines
// say what the SDK does, and nothing of the stand-in or of the module takes part.
//
// usage: mdlprobe --sdk LIBDIR [--res N] [--path DIR]... MODULE...
//   MODULE is an MDL module name ("::realistic::pbr_shapes").
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <mi/mdl_sdk.h>
#include <nlohmann/json.hpp>

namespace {

using mi::base::Handle;
using json = nlohmann::ordered_json;
using namespace mi::neuraylib;

// Standard output carries the JSON lines, so the SDK's messages go to standard error, where they
// cannot break a line a reader parses.
class StderrLogger : public mi::base::Interface_implement<mi::base::ILogger> {
public:
    void message(mi::base::Message_severity level, const char* category, const mi::base::Message_details&,
                 const char* text) override {
        // Severities are numbered from fatal upwards, so a smaller number is graver: this lets
        // fatal errors, errors and warnings through and drops information and debug output.
        if (level <= mi::base::MESSAGE_SEVERITY_WARNING) std::fprintf(stderr, "mdlprobe: [%s] %s\n", category, text);
    }
};

// A float as the lines write it: nine significant digits.
json Number(double value) {
    // JSON has no NaN, so a NaN becomes null here. An infinity passes through the text and is
    // dumped as null by the JSON library.
    if (std::isnan(value)) return json(nullptr);
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    // Reading the text back drops the digits a float never had: 0.1f widened to double is
    // 0.10000000149..., and becomes 0.100000001. Nine digits are enough to tell any two floats
    // apart.
    const double rounded = std::stod(text);
    // Whole numbers as integers, as the lines write them ("1", not "1.0"); -0 stays a float.
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15 && !std::signbit(rounded)) {
        // The bound of 1e15 tested above keeps this cast within the range of a 64-bit integer.
        return json(static_cast<std::int64_t>(rounded));
    }
    return json(rounded);
}

// The parameter list is cut off before the last "::" is looked for, because parameter types can be
// qualified themselves: "mdl::df::weighted_layer(float,bsdf)" gives "weighted_layer". The name
// must contain a "::".
std::string SimpleName(const char* definition) {
    std::string name = definition;
    name = name.substr(0, name.find('('));
    return name.substr(name.rfind("::") + 2);
}

// The import spells array elements "components.1"; this release names them "value1".
std::string SdkPath(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        const std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!out.empty()) out += '.';
        // all_of is true for an empty range, so without the test for an empty segment the empty
        // path of a row the walk did not reach would turn into "value". As it is,
        // "components.1.component.tint" becomes "components.value1.component.tint" and an empty
        // path stays empty.
        const bool index = !segment.empty() && std::all_of(segment.begin(), segment.end(), ::isdigit);
        out += index ? "value" + segment : segment;
        if (dot == std::string::npos) return out;
        start = dot + 1;
    }
}

// The SDK interfaces shared by the functions below, each held by a reference count. Run fills
// them, neuray first and the rest after the start, and must reset them before the shutdown,
// because this object outlives the block that uses them.
struct Probe {
    Handle<INeuray> neuray;
    Handle<ITransaction> transaction;
    Handle<IMdl_impexp_api> impexp;
    Handle<IMdl_factory> factory;
    Handle<IMdl_distiller_api> distiller;
    Handle<IImage_api> images;
    // Width and height in texels of the canvas for a varying row. The textures of one material
    // thereby have the same number of texels, which lets Blend use one index for all of them.
    mi::Uint32 resolution = 64;
};

// The call behind an expression, or an empty handle for null, a constant or anything else that is
// not a call. A compiled material keeps shared subexpressions in a table of temporaries, so a
// reference into that table is resolved first. Without this step a shared layer would look like
// the end of the tree. Accepting null lets callers chain lookups and test the last result alone.
Handle<const IExpression_direct_call> ToCall(const ICompiled_material* material, const IExpression* e) {
    if (e == nullptr) return {};
    if (e->get_kind() == IExpression::EK_TEMPORARY) {
        Handle<const IExpression_temporary> t(e->get_interface<IExpression_temporary>());
        Handle<const IExpression> held(material->get_temporary(t->get_index()));
        return held ? held.get_interface<const IExpression_direct_call>() : Handle<const IExpression_direct_call>();
    }
    if (e->get_kind() != IExpression::EK_DIRECT_CALL) return {};
    return Handle<const IExpression_direct_call>(e->get_interface<IExpression_direct_call>());
}

// An empty handle means that the function has no argument of that name. Shape relies on this to
// find out what kind of node it has, so the name need not be known beforehand; call itself must
// not be null.
Handle<const IExpression> Argument(const IExpression_direct_call* call, const char* name) {
    Handle<const IExpression_list> arguments(call->get_arguments());
    return Handle<const IExpression>(arguments ? arguments->get_expression(name) : nullptr);
}

// Compounds are written by calling this function again for their components, so a grey of one half
// reads "color(0.5,0.5,0.5)". Floats go through Number and are rounded like the rest of the line.
// The value must not be null.
std::string ValueText(const IValue* value) {
    switch (value->get_kind()) {
        case IValue::VK_BOOL: {
            Handle<const IValue_bool> v(value->get_interface<IValue_bool>());
            return v->get_value() ? "true" : "false";
        }
        case IValue::VK_INT: {
            Handle<const IValue_int> v(value->get_interface<IValue_int>());
            return std::to_string(v->get_value());
        }
        case IValue::VK_ENUM: {
            Handle<const IValue_enum> v(value->get_interface<IValue_enum>());
            return v->get_name();
        }
        case IValue::VK_FLOAT: {
            Handle<const IValue_float> v(value->get_interface<IValue_float>());
            return Number(v->get_value()).dump();
        }
        case IValue::VK_DOUBLE: {
            Handle<const IValue_double> v(value->get_interface<IValue_double>());
            return Number(v->get_value()).dump();
        }
        case IValue::VK_COLOR:
        case IValue::VK_VECTOR: {
            Handle<const IValue_compound> v(value->get_interface<IValue_compound>());
            std::string text = value->get_kind() == IValue::VK_COLOR ? "color(" : "float3(";
            for (mi::Size i = 0; i < v->get_size(); ++i) {
                Handle<const IValue> c(v->get_value(i));
                text += (i ? "," : "") + ValueText(c.get());
            }
            return text + ")";
        }
        case IValue::VK_INVALID_DF:
            return "()";
        default:
            return "?";
    }
}

// The distilled scattering as the lines spell it: df names, a layer's (layer) (base), a mix's
// components in order, () an empty base; with `detail`, scatter modes and constant weights.
std::string Shape(const ICompiled_material* material, const IExpression* e, bool detail) {
    // A constant here is a scattering without any function call. The invalid df is the value of an
    // empty bsdf() and is spelled "()"; ToCall would return nothing for it and the result would be
    // "?".
    if (e != nullptr && e->get_kind() == IExpression::EK_CONSTANT) {
        Handle<const IExpression_constant> c(e->get_interface<IExpression_constant>());
        Handle<const IValue> v(c->get_value());
        return v->get_kind() == IValue::VK_INVALID_DF ? "()" : "?";
    }
    Handle<const IExpression_direct_call> call = ToCall(material, e);
    if (!call) return "?";
    const std::string name = SimpleName(call->get_definition());
    std::string shape = "(" + name;
    // Used for a layer or mix and again for the components of a mix. The text is empty if the call
    // has no weight argument, so a plain leaf stays short, and "varying" stands for any weight
    // that is not a constant.
    auto weightText = [&](const IExpression_direct_call* c) -> std::string {
        Handle<const IExpression> w = Argument(c, "weight");
        if (!w) return "";
        if (w->get_kind() == IExpression::EK_CONSTANT) {
            Handle<const IExpression_constant> k(w->get_interface<IExpression_constant>());
            Handle<const IValue> v(k->get_value());
            return " :weight " + ValueText(v.get());
        }
        return " :weight varying";
    };
    if (detail) {
        shape += weightText(call.get());
        if (Handle<const IExpression> mode = Argument(call.get(), "mode")) {
            if (mode->get_kind() == IExpression::EK_CONSTANT) {
                Handle<const IExpression_constant> k(mode->get_interface<IExpression_constant>());
                Handle<const IValue> v(k->get_value());
                shape += " :mode " + ValueText(v.get());
            }
        }
    }
    // The node is classified by its arguments, not its name: layer and base together make a layer,
    // components make a mix, and neither makes a leaf that is written as its name alone.
    Handle<const IExpression> layer = Argument(call.get(), "layer");
    Handle<const IExpression> base = Argument(call.get(), "base");
    if (layer && base) {
        shape += " " + Shape(material, layer.get(), detail) + " " + Shape(material, base.get(), detail);
    } else if (Handle<const IExpression> components = Argument(call.get(), "components")) {
        // The components argument is itself a call that builds an array, and its arguments are the
        // elements. If it does not resolve to a call, the loop has nothing to visit and the mix is
        // written without components.
        Handle<const IExpression_direct_call> array = ToCall(material, components.get());
        Handle<const IExpression_list> items(array ? array->get_arguments() : nullptr);
        for (mi::Size i = 0; items && i < items->get_size(); ++i) {
            Handle<const IExpression> item(items->get_expression(i));
            Handle<const IExpression_direct_call> component = ToCall(material, item.get());
            Handle<const IExpression> inner = component ? Argument(component.get(), "component") : Handle<const IExpression>();
            const std::string innerShape = inner ? Shape(material, inner.get(), detail) : std::string("?");
            // An element is a call holding a weight and the df in "component". For a diffuse
            // element of weight 0.25 the detailed form adds " (component :weight 0.25
            // (diffuse_reflection_bsdf))" and the short one " (diffuse_reflection_bsdf)".
            shape += detail ? " (component" + (component ? weightText(component.get()) : std::string()) + " " + innerShape + ")"
                            : " " + innerShape;
        }
    }
    return shape + ")";
}

// One row of the import: key names it in the table and in "rows", host names it in "host_values"
// and "host_textures". The type is the pixel type asked of the canvas, and it also decides the
// number of channels and, through ConstantType, the type of a constant.
struct RowDefinition {
    const char* key;
    const char* host;
    const char* type;
    const char* remap;  // "srgb", "unit", "sqrt", "thousand" or ""
};

// The import's rows, in the order it writes them.
const RowDefinition kRows[] = {
    {"base_color", "albedo", "Rgb_fp", "srgb"},
    {"metallic", "metallic", "Float32", ""},
    {"specular", "specular", "Float32", ""},
    {"roughness", "roughness", "Float32", "sqrt"},
    {"normal", "normal", "Float32<3>", "unit"},
    {"clearcoat_weight", "clearcoat", "Float32", ""},
    {"clearcoat_roughness", "clearcoatRoughness", "Float32", ""},
    {"clearcoat_normal", "clearcoatNormal", "Float32<3>", "unit"},
    {"opacity", "cutoutOpacity", "Float32", ""},
    {"anisotropy", "anisotropy", "Float32", ""},
    {"anisotropy_rotation", "anisotropyRotation", "Float32", ""},
    {"transparency", "transparency", "Float32", ""},
    {"transmission_color", "transmissionColor", "Rgb_fp", "srgb"},
    {"attenuation_color", "attenuationColor", "Rgb_fp", "srgb"},
    {"attenuation_distance", "attenuationDistance", "Float32", "thousand"},
    {"subsurface_color", "subsurfaceColor", "Rgb_fp", "srgb"},
    {"volume_ior", "ior", "Rgb_fp", ""},
    {"thin_walled", "thinWalled", "Boolean", ""},
};

// What is known of one row as it passes through Walk, Bake, Blend and the remaps. An empty path
// means that the walk found no place for it. The kind says which vector counts: value for
// "constant", pixels for "texture", neither for "unbaked". The definition points into kRows, which
// lives as long as the program.
struct Row {
    const RowDefinition* definition = nullptr;
    std::string path;
    std::string note;
    std::string kind = "unbaked";
    std::vector<float> value;   // a constant's components
    std::vector<float> pixels;  // a texture's floats, channels interleaved
    int channels = 0;
    // Set for a value that Walk supplied without a path, so that Bake leaves its note alone.
    bool presetDefault = false;
};

using Table = std::map<std::string, Row>;

// The import's walk over the distilled layers, reading each layer by its function.
json Walk(Probe& probe, const ICompiled_material* distilled, Table& table) {
    // The tests below run once each, in a fixed order, and all are optional. A matching one
    // records its step, notes the paths found in that layer and moves current and prefix one layer
    // down. Several layers share a semantic, so their order is what tells them apart.
    json steps = json::array();
    Handle<const IExpression> root(distilled->lookup_sub_expression("surface.scattering"));
    Handle<const IExpression_direct_call> current = ToCall(distilled, root.get());
    std::string prefix = "surface.scattering.";
    // These five paths lie outside the layers or do not depend on them, so they are set whatever
    // the walk meets.
    table["attenuation_color"].path = "volume.absorption_coefficient.s.v.attenuation";
    table["subsurface_color"].path = "volume.absorption_coefficient.s.v.subsurface";
    table["attenuation_distance"].path = "volume.scattering_coefficient.s.v.distance";
    table["volume_ior"].path = "ior";
    table["thin_walled"].path = "thin_walled";
    // An empty current reports an unknown semantic. Once a descent fails, the remaining tests
    // therefore all fail and no further path is noted from the layers.
    auto semantic = [&]() -> IFunction_definition::Semantics {
        if (!current) return IFunction_definition::DS_UNKNOWN;
        Handle<const IFunction_definition> d(probe.transaction->access<IFunction_definition>(current->get_definition()));
        return d ? d->get_semantic() : IFunction_definition::DS_UNKNOWN;
    };
    // Follows a dotted path argument by argument and extends the prefix by the same path in the
    // import's spelling. After a clearcoat and a weighted layer the prefix is
    // "surface.scattering.base.layer.", so the metallic weight is at
    // "surface.scattering.base.layer.components.1.weight".
    auto descend = [&](const std::string& sub) {
        std::size_t start = 0;
        while (current) {
            const std::size_t dot = sub.find('.', start);
            const std::string segment = sub.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            const std::string sdkSegment = SdkPath(segment);
            Handle<const IExpression> argument = Argument(current.get(), sdkSegment.c_str());
            current = ToCall(distilled, argument.get());
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        prefix += sub + ".";
    };
    auto set = [&](const char* key, const std::string& suffix) { table[key].path = prefix + suffix; };
    // The specular layer further down has this same semantic. A curve layer at the very top is
    // taken for the clearcoat, and the later test sees what lies beneath it.
    if (semantic() == IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER) {
        steps.push_back("clearcoat");
        set("clearcoat_weight", "weight");
        set("clearcoat_roughness", "layer.roughness_u");
        set("clearcoat_normal", "normal");
        descend("base");
    }
    if (semantic() == IFunction_definition::DS_INTRINSIC_DF_WEIGHTED_LAYER) {
        steps.push_back("weighted_layer");
        set("normal", "normal");
        descend("layer");
    }
    // The first mix met is read as the metallic one: element 1 gives the metallic lobe's
    // parameters and the walk goes on in element 0. The base colour path set here is kept by the
    // leaf, which fills in empty paths only.
    if (semantic() == IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX) {
        steps.push_back("metallic_mix");
        set("metallic", "components.1.weight");
        set("roughness", "components.1.component.roughness_u.s.r.roughness");
        set("anisotropy", "components.1.component.roughness_u.s.r.anisotropy");
        set("anisotropy_rotation", "components.1.component.roughness_u.s.r.rotation");
        set("base_color", "components.1.component.tint");
        descend("components.0.component");
    }
    // set replaces a path without asking, so where a metallic mix came before, the roughness and
    // anisotropy paths now point to this layer and no longer to the metallic component.
    if (semantic() == IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER) {
        steps.push_back("specular_layer");
        set("specular", "weight");
        set("roughness", "layer.roughness_u.s.r.roughness");
        set("anisotropy", "layer.roughness_u.s.r.anisotropy");
        set("anisotropy_rotation", "layer.roughness_u.s.r.rotation");
        descend("base");
    }
    // A mix is taken for transmission once the test for the metallic mix has run, that is, when it
    // sits inside element 0 of that mix or under the specular layer. Without this step the
    // transparency and transmission colour have no path and Blend skips the material.
    if (semantic() == IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX) {
        steps.push_back("transmission_mix");
        set("transparency", "components.1.weight");
        set("transmission_color", "components.1.component.tint");
        descend("components.0.component");
    }
    const IFunction_definition::Semantics leaf = semantic();
    if (leaf == IFunction_definition::DS_INTRINSIC_DF_MICROFACET_GGX_VCAVITIES_BSDF) {
        steps.push_back("leaf:ggx_vcavities");
        // No metallic mix was found above a glossy leaf, so the row gets the constant 1 directly.
        // Its path stays empty, so Bake does not touch the value, and it still reaches the host
        // values.
        Row& metallic = table["metallic"];
        if (metallic.path.empty()) {
            metallic.value = {1.0f};
            metallic.kind = "constant";
            metallic.presetDefault = true;
            metallic.note = "default 1 set by the glossy leaf";
        }
        // Paths noted higher up take precedence; the leaf supplies just what is still empty.
        if (table["roughness"].path.empty()) table["roughness"].path = prefix + "roughness_u";
        if (table["base_color"].path.empty()) table["base_color"].path = prefix + "tint";
    } else if (leaf == IFunction_definition::DS_INTRINSIC_DF_DIFFUSE_REFLECTION_BSDF) {
        steps.push_back("leaf:diffuse");
        if (table["base_color"].path.empty()) table["base_color"].path = prefix + "tint";
    }
    Handle<const IExpression> cutout(distilled->lookup_sub_expression("geometry.cutout_opacity"));
    if (cutout) table["opacity"].path = "geometry.cutout_opacity";
    return steps;
}

// Rgb_fp names a pixel type, while a constant is baked into a data object, whose type for a colour
// is "Color". The four types listed are those that occur in kRows. A new type there needs a line
// here, because Bake uses the result without testing it for null.
const char* ConstantType(const std::string& valueType) {
    if (valueType == "Rgb_fp") return "Color";
    if (valueType == "Float32<3>") return "Float32<3>";
    if (valueType == "Float32") return "Float32";
    if (valueType == "Boolean") return "Boolean";
    return nullptr;
}

// Bakes the rows in key order; the first row without a baker stops the rest, as the import does.
void Bake(Probe& probe, const ICompiled_material* distilled, Table& table) {
    // The table is a sorted map, so the order is alphabetical and not that of kRows. If
    // attenuation_distance has no baker, base_color and the rows after it stay unbaked, while the
    // anisotropy rows and attenuation_color are already done.
    bool stopped = false;
    for (auto& [key, row] : table) {
        // A row without a path neither stops the others nor is marked as stopped; it is not a
        // failed bake.
        if (row.path.empty()) {
            if (!row.presetDefault) row.note = "no path";
            continue;
        }
        if (stopped) {
            row.note = "not baked: an earlier row had no baker";
            continue;
        }
        const std::string sdkPath = SdkPath(row.path);
        Handle<const IBaker> baker(probe.distiller->create_baker(distilled, sdkPath.c_str(), BAKE_ON_CPU));
        if (!baker) {
            row.note = "no baker";
            stopped = true;
            continue;
        }
        const std::string type = row.definition->type;
        // Needed for both kinds of result: it sizes the copy of the tile below and tells Stats how
        // the floats are interleaved.
        row.channels = type == "Rgb_fp" || type == "Float32<3>" ? 3 : 1;
        if (baker->is_uniform()) {
            const char* constantType = ConstantType(type);
            Handle<mi::IData> data(probe.transaction->create<mi::IData>(constantType));
            const mi::Sint32 rc = baker->bake_constant(data.get(), 1);
            // The data object is asked which interface it has, so the order matters: a boolean is
            // also a number in this API and has to be tested first. A colour yields four
            // components, alpha included; the host values later use three.
            if (auto color = data.get_interface<mi::IColor>()) {
                mi::Color c;
                color->get_value(c);
                row.value = {c.r, c.g, c.b, c.a};
            } else if (auto vector = data.get_interface<mi::IFloat32_3>()) {
                mi::Float32_3 v = vector->get_value();
                row.value = {v.x, v.y, v.z};
            } else if (auto boolean = data.get_interface<mi::IBoolean>()) {
                row.value = {boolean->get_value<bool>() ? 1.0f : 0.0f};
            } else if (auto number = data.get_interface<mi::INumber>()) {
                row.value = {number->get_value<mi::Float32>()};
            }
            row.kind = "constant";
            row.note = std::string("uniform; baker type ") + constantType + "; bake_constant rc " + std::to_string(rc);
        } else {
            Handle<ICanvas> canvas(probe.images->create_canvas(type.c_str(), probe.resolution, probe.resolution));
            // Unlike a missing baker, a missing canvas leaves this one row unbaked and the loop
            // carries on.
            if (!canvas) {
                row.note = "varying; baker pixel type " + type + "; no canvas";
                continue;
            }
            const mi::Sint32 rc = baker->bake_texture(canvas.get(), 4);
            Handle<const ITile> tile(canvas->get_tile());
            const float* data = static_cast<const float*>(tile->get_data());
            // The floats are copied because the tile belongs to the canvas, which is released at
            // the end of this block. With a resolution of 64 and three channels that is 64 * 64 *
            // 3 = 12288 floats.
            row.pixels.assign(data, data + std::size_t(probe.resolution) * probe.resolution * row.channels);
            row.kind = "texture";
            row.note = "varying; baker pixel type " + type + "; canvas ok; bake_texture rc " + std::to_string(rc);
        }
    }
}

// Figures per channel, summed in double so that many small floats do not lose precision. With no
// texels the mean is 0, while min and max keep their infinite start values and are dumped as null.
json Stats(const std::vector<float>& pixels, int channels, bool bytes = false) {
    json mean = json::array(), min = json::array(), max = json::array(), byteMean = json::array();
    const std::size_t count = channels ? pixels.size() / channels : 0;
    for (int c = 0; c < channels; ++c) {
        double sum = 0, byteSum = 0, lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < count; ++i) {
            const float v = pixels[i * channels + c];
            sum += v;
            // With the running value as first argument, a NaN loses the comparison and leaves min
            // and max as they were. It does enter the sum, so the mean of that channel becomes
            // null.
            lo = std::min<double>(lo, v);
            hi = std::max<double>(hi, v);
            // Clamped and then truncated, not rounded: 0.5 gives 127.5 and counts as 127. The
            // order of the arguments turns a NaN into 0 before the cast, which would be undefined
            // for a NaN.
            byteSum += static_cast<int>(std::min(1.0f, std::max(0.0f, v)) * 255.0f);
        }
        mean.push_back(Number(count ? sum / double(count) : 0));
        min.push_back(Number(lo));
        max.push_back(Number(hi));
        byteMean.push_back(Number(count ? byteSum / double(count) : 0));
    }
    json stats = {{"mean", mean}, {"min", min}, {"max", max}};
    if (bytes) stats["byte_mean"] = byteMean;
    return stats;
}

float LinearToSrgb(float x) {
    // Comparisons with NaN are false, so without this line a NaN would fall through to the power
    // function and stay NaN.
    if (std::isnan(x)) return 1.0f;
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    // The sRGB curve, a straight piece near black and a power above it: 0.002 gives 0.02584 and
    // 0.5 gives about 0.735.
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// The base colour blended towards the transmission colour, as the import blends them.
std::string Blend(Table& table) {
    // The result replaces the base colour in place, still in linear values, so the raw rows have
    // to be written before this runs and the remaps after it.
    Row& base = table["base_color"];
    Row& transmission = table["transmission_color"];
    Row& transparency = table["transparency"];
    if (base.path.empty() || transmission.path.empty() || transparency.path.empty()) return "skipped: a row has no bakePath";
    auto baked = [](const Row& r) { return r.kind == "constant" || r.kind == "texture"; };
    if (!baked(base) || !baked(transmission) || !baked(transparency)) return "skipped: a row is unbaked";
    std::size_t n = 1;
    if (base.kind == "texture") {
        n = base.pixels.size() / 3;
    } else {
        const Row* other = transmission.kind == "texture" ? &transmission : transparency.kind == "texture" ? &transparency : nullptr;
        // A constant base colour has room for one result, so it cannot take up a texture of many
        // texels. A texture of a single texel, as with a resolution of 1, is accepted and read at
        // index 0.
        if (other != nullptr && other->pixels.size() / other->channels > 1) return "skipped: a constant base colour and a texture";
    }
    // A constant ignores the texel index, so constants and textures can be mixed freely once the
    // base colour is a texture.
    auto color = [](const Row& r, std::size_t i, int c) {
        return r.kind == "texture" ? r.pixels[i * 3 + c] : r.value[c];
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float t = transparency.kind == "texture" ? transparency.pixels[i] : transparency.value[0];
        float out[3];
        // With a transparency of 0.25, a base of 0.8 and a transmission colour of 0.4 give 0.75 *
        // 0.8 + 0.4 * 0.25 = 0.7.
        for (int c = 0; c < 3; ++c) out[c] = ((1.0f - t) * color(base, i, c)) + (color(transmission, i, c) * t);
        if (base.kind == "texture") {
            for (int c = 0; c < 3; ++c) base.pixels[i * 3 + c] = out[c];
        } else {
            base.value = {out[0], out[1], out[2], 1.0f};
        }
    }
    return "applied";
}

// Examples: "unit" takes -1 to 0 and 1 to 1, "sqrt" takes 0.25 to 0.5, "thousand" takes 0.5 to
// 500. The empty name returns the value unchanged.
float Remap(const std::string& remap, float x) {
    if (remap == "srgb") return LinearToSrgb(x);
    if (remap == "unit") return (x + 1.0f) * 0.5f;
    if (remap == "sqrt") return std::sqrt(x);
    if (remap == "thousand") return x * 1000.0f;
    return x;
}

json VectorJson(const std::vector<float>& values, std::size_t count) {
    json out = json::array();
    for (std::size_t i = 0; i < count && i < values.size(); ++i) out.push_back(Number(values[i]));
    return out;
}

// Builds one line in stages and returns early with a "status" at the first stage that fails. The
// JSON type keeps the order of insertion, so the order of the assignments is the order of the keys
// in the output.
json ProbeMaterial(Probe& probe, const std::string& module, const char* dbName) {
    json line;
    std::string simple = dbName;
    simple = simple.substr(0, simple.find('('));
    line["module"] = module.substr(module.rfind("::") + 2);
    line["material"] = simple.substr(simple.rfind("::") + 2);
    line["db_name"] = dbName;
    Handle<const IFunction_definition> definition(probe.transaction->access<IFunction_definition>(dbName));
    mi::Sint32 errors = 0;
    // A null argument list asks for the defaults, which fails if a parameter has none. The loop
    // below then names those parameters, which separates "no_defaults" from the other failures, an
    // inaccessible definition among them.
    Handle<IFunction_call> call(definition ? definition->create_function_call(nullptr, &errors) : nullptr);
    if (!call) {
        std::string missing;
        Handle<const IExpression_list> defaults(definition ? definition->get_defaults() : nullptr);
        for (mi::Size i = 0; definition && i < definition->get_parameter_count(); ++i) {
            const char* name = definition->get_parameter_name(i);
            Handle<const IExpression> d(defaults->get_expression(name));
            if (!d) missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
        line["status"] = missing.empty() ? "instance_failed" : "no_defaults";
        line["note"] = missing.empty() ? "create_function_call error " + std::to_string(errors) : "parameters without default: " + missing;
        return line;
    }
    Handle<IMaterial_instance> instance(call->get_interface<IMaterial_instance>());
    Handle<IMdl_execution_context> context(probe.factory->create_execution_context());
    Handle<ICompiled_material> compiled(instance ? instance->create_compiled_material(IMaterial_instance::DEFAULT_OPTIONS, context.get())
                                                 : nullptr);
    if (!compiled) {
        line["status"] = "compile_failed";
        return line;
    }
    Handle<ICompiled_material> distilled(probe.distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
    if (!distilled || errors < 0) {
        line["status"] = "distill_failed";
        line["note"] = "distill_material error " + std::to_string(errors);
        return line;
    }
    line["status"] = "ok";
    Handle<const IExpression> scattering(distilled->lookup_sub_expression("surface.scattering"));
    line["shape"] = Shape(distilled.get(), scattering.get(), false);
    line["shape_detail"] = Shape(distilled.get(), scattering.get(), true);

    json fields = json::object();
    for (const char* path : {"volume", "geometry.normal", "geometry.cutout_opacity", "ior", "thin_walled", "backface.scattering",
                             "surface.emission.intensity"}) {
        Handle<const IExpression> e(distilled->lookup_sub_expression(path));
        json field;
        if (!e) {
            field["kind"] = "missing";
        } else if (e->get_kind() == IExpression::EK_CONSTANT) {
            Handle<const IExpression_constant> c(e->get_interface<IExpression_constant>());
            Handle<const IValue> v(c->get_value());
            field["kind"] = "constant";
            field["value"] = ValueText(v.get());
        } else {
            Handle<const IExpression_direct_call> direct = ToCall(distilled.get(), e.get());
            field["kind"] = "varies";
            field["expr"] = direct ? SimpleName(direct->get_definition()) : std::string("?");
        }
        // These paths go to the SDK unconverted, as none of them has an array index.
        // "baker_uniform" is null where there is no baker, which is different from false for a
        // varying result.
        Handle<const IBaker> baker(e ? probe.distiller->create_baker(distilled.get(), path, BAKE_ON_CPU) : nullptr);
        field["baker_uniform"] = baker ? json(baker->is_uniform()) : json(nullptr);
        fields[path] = field;
    }
    line["fields"] = fields;

    Table table;
    // The definitions are set before the walk because its lookups create a missing row silently. A
    // key used in Walk but absent from kRows would get a row with a null definition, and Bake and
    // the loops below read the definition.
    for (const RowDefinition& definitionRow : kRows) table[definitionRow.key].definition = &definitionRow;
    line["walk"] = Walk(probe, distilled.get(), table);
    Bake(probe, distilled.get(), table);
    // The raw bakes, before blend and remap.
    json rows = json::object();
    for (auto& [key, row] : table) {
        json r;
        r["path"] = row.path;
        if (SdkPath(row.path) != row.path) r["sdk_path"] = SdkPath(row.path);
        r["host"] = row.definition->host;
        r["type"] = row.definition->type;
        r["kind"] = row.kind;
        if (row.kind == "constant") r["value"] = VectorJson(row.value, row.value.size());
        if (row.kind == "texture") r["value"] = Stats(row.pixels, row.channels);
        r["note"] = row.note;
        rows[key] = r;
    }
    line["blend"] = Blend(table);
    // The row written above keeps its raw "value"; the blended colour is added beside it. For this
    // reason rows joins the line after the blend and not before.
    if (line["blend"] == "applied") {
        const Row& base = table["base_color"];
        rows["base_color"]["blended"] = base.kind == "texture" ? Stats(base.pixels, 3)["mean"] : VectorJson(base.value, 4);
    }
    line["res"] = probe.resolution;
    line["rows"] = rows;

    json hostValues = json::object(), hostTextures = json::object();
    // The sheen colour has no row in the table and is written as black for each material that gets
    // this far.
    hostValues["sheenColor"] = json::array({0, 0, 0});
    for (auto& [key, row] : table) {
        const std::string remap = row.definition->remap;
        if (row.kind == "texture") {
            // The remap is applied to each texel before the mean is taken, and the two orders
            // differ: for texels 0 and 1 under "sqrt" the mean is 0.5, while the root of their
            // mean would be 0.707. An unbaked row adds nothing to the host values.
            for (float& v : row.pixels) v = Remap(remap, v);
            const json stats = Stats(row.pixels, row.channels, true);
            hostValues[row.definition->host] = stats["mean"];
            hostTextures[row.definition->host] = stats;
        } else if (row.kind == "constant") {
            const std::string type = row.definition->type;
            if (type == "Rgb_fp") {
                json c = json::array();
                for (int i = 0; i < 3; ++i) c.push_back(Number(Remap(remap, row.value[i])));
                hostValues[row.definition->host] = c;
            } else if (type == "Float32<3>") {
                hostValues[row.definition->host] = VectorJson(row.value, 3);  // a constant normal is not remapped
            } else if (type == "Boolean") {
                hostValues[row.definition->host] = row.value[0] != 0.0f ? 1 : 0;
            } else {
                hostValues[row.definition->host] = Number(Remap(remap, row.value[0]));
            }
        }
    }
    line["host_values"] = hostValues;
    line["host_textures"] = hostTextures;
    return line;
}

// Returns 2 for a wrong command line, 1 if the SDK cannot be loaded or started, and 0 otherwise. A
// module that fails to load is reported in its own JSON line and does not change the result.
int Run(int argc, char** argv) {
    std::string sdkDir;
    std::vector<std::string> paths, modules;
    mi::Uint32 resolution = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sdk" && i + 1 < argc) {
            sdkDir = argv[++i];
        } else if (arg == "--path" && i + 1 < argc) {
            paths.push_back(argv[++i]);
        } else if (arg == "--res" && i + 1 < argc) {
            resolution = static_cast<mi::Uint32>(std::stoul(argv[++i]));
        } else {
            modules.push_back(arg);
        }
    }
    if (sdkDir.empty() || modules.empty()) {
        std::fprintf(stderr, "usage: mdlprobe --sdk LIBDIR [--res N] [--path DIR]... MODULE...\n");
        return 2;
    }
    // RTLD_NOW resolves the library's symbols here, so a missing dependency shows as an error
    // message at once and not in the middle of a bake.
    void* library = dlopen((sdkDir + "/libmdl_sdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "mdlprobe: %s\n", dlerror());
        return 1;
    }
    void* symbol = dlsym(library, "mi_factory");
    Probe probe;
    probe.resolution = resolution;
    probe.neuray = Handle<INeuray>(symbol ? mi_factory<INeuray>(symbol) : nullptr);
    if (!probe.neuray) {
        std::fprintf(stderr, "mdlprobe: no INeuray from %s\n", sdkDir.c_str());
        return 1;
    }
    {
        // The logger, the plugins and the search paths have to be set before start. The logger
        // comes first, so that messages from loading the plugins are already passed on. The block
        // releases the configuration handles again before the SDK starts.
        Handle<ILogging_configuration> logging(probe.neuray->get_api_component<ILogging_configuration>());
        logging->set_receiving_logger(mi::base::make_handle(new StderrLogger).get());
        Handle<IPlugin_configuration> plugins(probe.neuray->get_api_component<IPlugin_configuration>());
        for (const char* plugin : {"mdl_distiller.so", "nv_openimageio.so"}) {
            if (plugins->load_plugin_library((sdkDir + "/" + plugin).c_str()) != 0) {
                std::fprintf(stderr, "mdlprobe: cannot load %s\n", plugin);
                return 1;
            }
        }
        Handle<IMdl_configuration> configuration(probe.neuray->get_api_component<IMdl_configuration>());
        for (const std::string& path : paths) configuration->add_mdl_path(path.c_str());
    }
    if (probe.neuray->start() != 0) {
        std::fprintf(stderr, "mdlprobe: the SDK does not start\n");
        return 1;
    }
    {
        // One transaction serves all modules, so what one module loads can be reused by the next.
        // The block ends before the shutdown so that the database and scope handles are gone by
        // then.
        Handle<IDatabase> database(probe.neuray->get_api_component<IDatabase>());
        Handle<IScope> scope(database->get_global_scope());
        probe.transaction = Handle<ITransaction>(scope->create_transaction());
        probe.impexp = Handle<IMdl_impexp_api>(probe.neuray->get_api_component<IMdl_impexp_api>());
        probe.factory = Handle<IMdl_factory>(probe.neuray->get_api_component<IMdl_factory>());
        probe.distiller = Handle<IMdl_distiller_api>(probe.neuray->get_api_component<IMdl_distiller_api>());
        probe.images = Handle<IImage_api>(probe.neuray->get_api_component<IImage_api>());
        for (const std::string& module : modules) {
            Handle<IMdl_execution_context> context(probe.factory->create_execution_context());
            const mi::Sint32 rc = probe.impexp->load_module(probe.transaction.get(), module.c_str(), context.get());
            // Negative codes are failures; a module that is already loaded gives a positive one
            // and is probed as usual.
            if (rc < 0) {
                for (mi::Size i = 0; i < context->get_messages_count(); ++i) {
                    Handle<const IMessage> message(context->get_message(i));
                    std::fprintf(stderr, "mdlprobe: %s\n", message->get_string());
                }
                json line = {{"module", module.substr(module.rfind("::") + 2)}, {"status", "load_failed"},
                             {"note", "load_module rc " + std::to_string(rc)}};
                std::cout << line.dump() << "\n";
                continue;
            }
            // The database name is the MDL name with "mdl" in front: "::realistic::pbr_shapes" is
            // stored as "mdl::realistic::pbr_shapes".
            const std::string dbModule = "mdl" + module;
            Handle<const IModule> loaded(probe.transaction->access<IModule>(dbModule.c_str()));
            for (mi::Size i = 0; loaded && i < loaded->get_material_count(); ++i) {
                // Flushed after each material, so the finished lines are kept if a later one
                // brings the process down.
                std::cout << ProbeMaterial(probe, module, loaded->get_material(i)).dump() << "\n" << std::flush;
            }
        }
        // Nothing in the database needs to be kept, so the transaction is aborted, not committed.
        // It has to be closed one way or the other before its last reference goes.
        probe.transaction->abort();
        probe.transaction.reset();
        probe.impexp.reset();
        probe.factory.reset();
        probe.distiller.reset();
        probe.images.reset();
    }
    // By now the handles of the probe apart from neuray itself have been reset; an interface still
    // held here would outlive the SDK that owns it.
    probe.neuray->shutdown();
    probe.neuray.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
