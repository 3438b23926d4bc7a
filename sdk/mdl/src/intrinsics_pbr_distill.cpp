// The ::pbr_distill helpers the distiller writes into "transmissive_pbr" materials.
#include "intrinsics.h"

#include <algorithm>
#include <cmath>

namespace mdlsdk {

namespace {

RVALUE_STRUCT_FIELDS(RoughnessPairFields, "u", "v")
RVALUE_STRUCT_FIELDS(CoefficientFields, "absorption", "scattering")

bool ToRoughnessPair(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    const RValue* r = n ? Field(a[0], "roughness") : nullptr;
    const RValue* an = n ? Field(a[0], "anisotropy") : nullptr;
    if (!r || !an) return false;
    const double u = r->v[0] * (1.0 + an->v[0]), v = std::max(0.0, r->v[0] * (1.0 - an->v[0]));
    *out = MakeStruct(&RoughnessPairFields(), {Scalar(RValue::Float, u), Scalar(RValue::Float, v)});
    return true;
}
bool FieldOf(const RValue* a, std::size_t n, const char* name, RValue* out) {
    const RValue* f = n ? Field(a[0], name) : nullptr;
    if (!f) return false;
    *out = *f;
    return true;
}
bool RoughnessU(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) { return FieldOf(a, n, "u", out); }
bool RoughnessV(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) { return FieldOf(a, n, "v", out); }
bool AbsorptionOf(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    return FieldOf(a, n, "absorption", out);
}
bool ScatteringOf(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    return FieldOf(a, n, "scattering", out);
}
bool ToCoefficients(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    const RValue* at = n ? Field(a[0], "attenuation") : nullptr;
    const RValue* sub = n ? Field(a[0], "subsurface") : nullptr;
    const RValue* d = n ? Field(a[0], "distance") : nullptr;
    if (!at || !sub || !d) return false;
    const double distance = std::max(d->v[0], 1e-6);
    double absorption[3], scattering[3];
    for (int i = 0; i < 3; ++i) {
        absorption[i] = -std::log(std::max(Num(*at, i), 1e-6)) / distance;
        scattering[i] = Num(*sub, i) / distance;
    }
    *out = MakeStruct(&CoefficientFields(), {Vec(RValue::Color, 3, absorption), Vec(RValue::Color, 3, scattering)});
    return true;
}

}  // namespace

void AddPbrDistillIntrinsics(IntrinsicTable& table) {
    table.insert({
        {"::pbr_distill::to_roughness_pair", {ToRoughnessPair, false, false}},
        {"::pbr_distill::roughness_u_of", {RoughnessU, false, false}},
        {"::pbr_distill::roughness_v_of", {RoughnessV, false, false}},
        {"::pbr_distill::to_coefficients", {ToCoefficients, false, false}},
        {"::pbr_distill::absorption_of", {AbsorptionOf, false, false}},
        {"::pbr_distill::scattering_of", {ScatteringOf, false, false}},
    });
}

}  // namespace mdlsdk
