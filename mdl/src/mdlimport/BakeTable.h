// The bake table: which expression of a distilled "transmissive_pbr" material feeds which
// parameter of the host's PBR model, found by walking the material's layers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <mi/mdl_sdk.h>

#include "mdlimport/RemapHandlers.h"

namespace mdlimport {

// One host parameter an MDL material can supply. Owns one reference on each non-empty
// handle. Move-only: a move leaves the source with empty handles and strings.
struct BakeParameter {
    // The baked constant, or a default set by the walk.
    mi::base::Handle<mi::IData> value;
    // The baked texture.
    mi::base::Handle<mi::neuraylib::ICanvas> texture;
    // The host model's parameter name.
    std::string hostName;
    // SDK type the expression is baked to, and the pixel type of its canvas: "Rgb_fp",
    // "Float32", "Float32<3>" or "Boolean".
    std::string valueType;
    // Expression path in the distilled material; empty when the material supplies nothing.
    std::string bakePath;
    // Applied to value or texture just before the row reaches the host material.
    RemapHandler remap = nullptr;

    BakeParameter() = default;
    BakeParameter(std::string host, std::string type, RemapHandler handler)
        : hostName(std::move(host)), valueType(std::move(type)), remap(handler) {}
    BakeParameter(BakeParameter&& other) noexcept;
    BakeParameter& operator=(BakeParameter&& other) noexcept;
    BakeParameter(const BakeParameter&) = delete;
    BakeParameter& operator=(const BakeParameter&) = delete;
    ~BakeParameter() = default;
};

// Keyed by the distiller's snake-case parameter name, in byte-wise key order, which is also
// the order rows are baked and applied in.
using BakeParameterTable = std::map<std::string, BakeParameter>;

// Writes the eighteen rows and every path the distilled material supplies. Returns no status;
// a part of the distilled material the SDK does not give is a finding "distill.unread" of
// the report, when one is read.
void BuildBakeParameterTable(mi::neuraylib::ITransaction* transaction,
                             const mi::neuraylib::ICompiled_material* distilled,
                             BakeParameterTable& table);

// The direct call at a dotted path: below the compiled material's body when parent is null,
// otherwise through the arguments of parent. Empty when any step finds no direct call.
mi::base::Handle<const mi::neuraylib::IExpression_direct_call> LookupCall(
    const std::string& path, const mi::neuraylib::ICompiled_material* material,
    const mi::neuraylib::IExpression_direct_call* parent);

// A direct call, or the direct call a temporary stands for; empty for anything else. The
// expression is borrowed.
mi::base::Handle<const mi::neuraylib::IExpression_direct_call> ToDirectCall(
    const mi::neuraylib::IExpression* expression, const mi::neuraylib::ICompiled_material* material);

// The semantic of the function a call invokes; DS_UNKNOWN (0) without a call or a definition.
mi::neuraylib::IFunction_definition::Semantics GetCallSemantic(mi::neuraylib::ITransaction* transaction,
                                                               const mi::neuraylib::IExpression_direct_call* call);

// A new value of typeName holding value (an enumeration gets it truncated to an integer).
mi::base::Handle<mi::IData> CreateFloatValue(mi::neuraylib::ITransaction* transaction,
                                             const char* typeName, float value);

}  // namespace mdlimport
