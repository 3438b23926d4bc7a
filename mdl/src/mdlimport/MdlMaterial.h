// Turning one MDL material into host parameter values and textures: instantiation,
// compilation, distillation, baking, the transmission blend and writing the rows.
#pragma once

#include <cstdint>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

#include "SdkReleaseTypes.h"

#include "mdlimport/BakeTable.h"
#include "platform/VisMaterial.h"

namespace mdlimport {

// Textures are baked at this size when the provider's bakeResolution is 0 or less.
inline constexpr std::int32_t kDefaultBakeResolution = 1024;
// Samples per pixel of a baked texture; constants take one.
inline constexpr mi::Uint32 kTextureBakeSamples = 4;

// A new instance of the material with database name `name`, every parameter at its default,
// after loading the module the name belongs to; empty on any failure.
mi::base::Handle<mi::neuraylib::IMaterial_instance> InstantiateMdlMaterial(
    mi::neuraylib::ITransaction* transaction, release::ModuleLoader* loader,
    mi::neuraylib::IMdl_execution_context* context, const char* name);

// The module an MDL material's database name belongs to: "mdl::a::b::m" gives "::a::b", and
// so does "mdl::a::b::m(color,::a::t)", the name with its signature (parameter types may be
// qualified too); a name with fewer than two "::" before its signature is taken whole.
std::string MdlModuleNameOf(const std::string& databaseName);

// Bakes, in key order, every row that has a path: to a constant when the expression does not
// vary, else to a resolution x resolution canvas. The first row without a baker stops the
// baking; it and the rows after it stay unbaked. While reporting, a progress step "bake"
// precedes each row baked, and the row where baking stopped ("bake.stopped"), each row with
// a path it never reached ("bake.not_reached"), rows skipped or failed on the way and refused
// canvases are findings.
void BakeParameterRows(std::int32_t resolution, mi::neuraylib::ITransaction* transaction,
                       const mi::neuraylib::ICompiled_material* distilled,
                       const mi::neuraylib::IMdl_distiller_api* distiller,
                       const mi::neuraylib::IImage_api* imageApi, BakeParameterTable& table);

// base = (1 - t) x base + t x transmission, alpha 1, in place in the base row's canvas or
// constant. Nothing happens unless all three rows have a path and a baked result, or when a
// constant base would have to be blended with textures.
void BlendTransmissionIntoBaseColor(BakeParameter& base, BakeParameter& transmission,
                                    BakeParameter& transparency);

// Pixel `index` of the row's "Rgb_fp" canvas (alpha 1), or its colour constant; black when
// the row holds neither.
mi::math::Color GetBakedColor(const BakeParameter& row, std::uint64_t index);

// Writes one row into the host material under its hostName, after its remap handler; a row
// the model has no parameter for, or without a result, writes nothing. While reporting, what
// does not reach the host as baked is a finding: a parameter the model lacks, a refusal of
// the host, an unconverted or unwritten canvas, values that are NaN or infinite (counted).
void ApplyBakeParameter(BakeParameter& row, VisMaterial* material);

// One byte of an 8-bit host texture from a baked float: clamped to [0, 1] (NaN gives 0),
// times 255, truncated.
std::uint8_t BakedFloatToByte(float value);

}  // namespace mdlimport
