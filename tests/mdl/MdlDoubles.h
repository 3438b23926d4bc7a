// Hand-made SDK objects for the tests of the bake table and the baking: expressions, compiled
// materials, a transaction that knows the layer functions, a distiller with scripted bakers
// and a canvas that only reports its size. Every double counts itself while alive.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

namespace mdltest {

using mi::base::Handle;

// Doubles alive now, of every kind.
std::int64_t LiveDoubles();

// ---- expressions

using Argument = std::pair<std::string, Handle<const mi::neuraylib::IExpression>>;

Handle<const mi::neuraylib::IExpression> Constant();
Handle<const mi::neuraylib::IExpression> Parameter(mi::Size index);
Handle<const mi::neuraylib::IExpression> Temporary(mi::Size index);
// A direct call of `function`, an MDL name such as "::df::custom_curve_layer" (the double's
// definition name is "mdl" followed by it and "(...)").
Handle<const mi::neuraylib::IExpression> Call(const std::string& function, std::vector<Argument> arguments = {});
// A direct call naming `definition` exactly (a database name of the SDK's).
Handle<const mi::neuraylib::IExpression> CallOf(const std::string& definition, std::vector<Argument> arguments = {});

// A compiled material whose body holds exactly `fields`, each named by its path below the
// body ("surface.scattering", "geometry.cutout_opacity"); temporaries 0, 1, ... in order.
Handle<const mi::neuraylib::ICompiled_material> CompiledMaterial(
    std::vector<Argument> fields, std::vector<Handle<const mi::neuraylib::IExpression>> temporaries = {});

// ---- transaction

// The type name for which the layer transaction creates an enumeration (an mi::IEnum taking
// any value), which the SDK's own transaction does not offer.
inline constexpr const char* kEnumDoubleType = "Enum_double";

// Answers access() for the definitions of the double calls (the five layer functions of ::df
// with their semantics, every other function with semantic 0), creates kEnumDoubleType
// values, and hands every other create() to the real transaction it wraps.
Handle<mi::neuraylib::ITransaction> LayerTransaction(mi::neuraylib::ITransaction* real);

// ---- distiller and baker

// What a scripted baker evaluates: the same value everywhere when uniform, else per pixel.
struct BakeScript {
    bool uniform = true;
    std::array<float, 3> value{};
    std::function<std::array<float, 3>(mi::Uint32 x, mi::Uint32 y)> pixel;
};

// What the scripted distiller was asked.
struct BakeLog {
    std::vector<std::string> bakerPaths;  // create_baker calls, in order
    std::map<std::string, mi::Uint32> textureSamples;
    std::map<std::string, mi::Uint32> constantSamples;
};

// create_baker answers the scripted paths and refuses every other one.
Handle<mi::neuraylib::IMdl_distiller_api> ScriptedDistiller(std::map<std::string, BakeScript> scripts,
                                                           std::shared_ptr<BakeLog> log);

// ---- canvas

// A canvas that reports a resolution but has no pixels (get_tile gives null).
Handle<mi::neuraylib::ICanvas> SizeOnlyCanvas(mi::Uint32 width, mi::Uint32 height, const char* pixelType);

}  // namespace mdltest
