// The intrinsic functions the evaluator computes, by MDL name ("::math::sin"), one family
// per file: intrinsics_math.cpp, intrinsics_state.cpp, intrinsics_tex.cpp,
// intrinsics_base.cpp, intrinsics_generators.cpp (the procedural textures of ::base) and
// intrinsics_pbr_distill.cpp.
#pragma once

#include <string>
#include <unordered_map>

#include "eval.h"
#include "rvalue.h"

namespace mdlsdk {

// Computes one call from its evaluated arguments; false (with *error, or empty for the
// caller's message) when the arguments do not fit.
using Intrinsic = bool (*)(const RValue* args, std::size_t count, const ShadingPoint& point, RValue* out,
                           std::string* error);

struct IntrinsicInfo {
    Intrinsic fn;
    bool varying;  // reads the texture coordinate or the position
    bool pure;     // may be folded at compile time
};

using IntrinsicTable = std::unordered_map<std::string, IntrinsicInfo>;

// Every intrinsic, built once from the families.
const IntrinsicTable& Intrinsics();

void AddMathIntrinsics(IntrinsicTable& table);
void AddStateIntrinsics(IntrinsicTable& table);
void AddTexIntrinsics(IntrinsicTable& table);
void AddBaseIntrinsics(IntrinsicTable& table);
void AddGeneratorIntrinsics(IntrinsicTable& table);
void AddPbrDistillIntrinsics(IntrinsicTable& table);

// A ::base::texture_return of a tint and a mono.
RValue TextureReturn(const double* tint, double mono);
// The mono of a tint by a ::base::mono_mode (0 alpha, 1 average, 2 luminance, 3 maximum).
double Mono(const double* tint, double alpha, int mono_source);

// ::math::normalize, which the normal textures of ::base use too.
bool Normalize(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*);

}  // namespace mdlsdk
