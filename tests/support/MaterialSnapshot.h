// What the stand-in host recorded of a material, parameter by parameter, in a form two runs
// can be compared by: floats by their bits (a NaN the host got equals itself) and textures
// by their shape and bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "hoststandin/Materials.h"
#include "hoststandin/Textures.h"

namespace testsupport {

// Name, kind, float bits, ints, texture width, height and format, texture bytes.
using ParameterSnapshot =
    std::tuple<std::string, hoststandin::ValueKind, std::vector<std::uint32_t>, std::vector<std::int32_t>,
               std::vector<std::int32_t>, std::vector<std::uint8_t>>;

// The parameters of `material` that were set, in the model's order; empty for null.
inline std::vector<ParameterSnapshot> Snapshot(const VisMaterial* material) {
    std::vector<ParameterSnapshot> parameters;
    if (material == nullptr) return parameters;
    const hoststandin::RecordingMaterial& record = hoststandin::RecordOf(material);
    for (std::int32_t i = 0; i < record.GetModel().GetParameterCount(); ++i) {
        const hoststandin::ParameterRecord& p = record.GetRecord(i);
        if (p.setCount == 0 && p.kind == hoststandin::ValueKind::None) continue;
        std::vector<std::uint32_t> bits;
        for (const float f : p.floats) {
            std::uint32_t b = 0;
            std::memcpy(&b, &f, sizeof b);
            bits.push_back(b);
        }
        std::vector<std::int32_t> shape;
        std::vector<std::uint8_t> bytes;
        if (p.texture) {
            shape = {p.texture->GetWidth(), p.texture->GetHeight(), static_cast<std::int32_t>(p.texture->GetFormat())};
            bytes = p.texture->GetBytes();
        }
        parameters.emplace_back(record.GetModel().GetParameterName(i), p.kind, bits, p.ints, shape, bytes);
    }
    return parameters;
}

}  // namespace testsupport
