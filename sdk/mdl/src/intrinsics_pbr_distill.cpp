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
    const RValue* rotation = n ? Field(a[0], "rotation") : nullptr;
    if (!r || !an || !rotation) return false;
    // The roughness along the major axis, the anisotropy what the minor one lacks; a quarter
    // turn (mod a half) puts the major axis along v.
    const double major = r->v[0], minor = std::max(0.0, r->v[0] * (1.0 - an->v[0]));
    const double turn = std::fabs(std::remainder(rotation->v[0], 0.5));
    const bool along_v = std::fabs(turn - 0.25) < 0.125;
    *out = MakeStruct(&RoughnessPairFields(),
                      {Scalar(RValue::Float, along_v ? minor : major), Scalar(RValue::Float, along_v ? major : minor)});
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
// The single-scattering albedo a subsurface colour s stands for (a fit of the multiple-
// scattering albedo): 1 - (4.09712 + 4.20863 s - sqrt(9.59217 + 41.6808 s + 17.7126 s^2))^2.
double AlbedoOfSubsurface(double s) {
    const double t = 4.09712 + 4.20863 * s - std::sqrt(9.59217 + 41.6808 * s + 17.7126 * s * s);
    return 1.0 - t * t;
}

// Its inverse on [0, 1], by bisection (the fit rises monotonically there).
double SubsurfaceOfAlbedo(double albedo) {
    if (!(albedo > 0.0)) return 0.0;
    if (albedo >= 1.0) return 1.0;
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (AlbedoOfSubsurface(mid) < albedo ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// The distance is the mean free path of the densest channel; a medium that neither absorbs
// nor scatters reads as distance 1, attenuation 1 and subsurface 1.
struct VolumeParameters {
    double attenuation[3];
    double subsurface[3];
    double distance;
};
bool VolumeOf(const RValue* a, std::size_t n, VolumeParameters* out) {
    if (n < 2) return false;
    double extinction[3], densest = 0.0;
    for (int i = 0; i < 3; ++i) {
        extinction[i] = std::max(0.0, Num(a[0], i)) + std::max(0.0, Num(a[1], i));
        densest = std::max(densest, extinction[i]);
    }
    out->distance = densest > 0.0 ? 1.0 / densest : 1.0;
    for (int i = 0; i < 3; ++i) {
        out->attenuation[i] = std::exp(-extinction[i] * out->distance);
        out->subsurface[i] = extinction[i] > 0.0 ? SubsurfaceOfAlbedo(std::max(0.0, Num(a[1], i)) / extinction[i]) : 1.0;
    }
    return true;
}
// One field of the parameters: 0 attenuation, 1 subsurface colour, 2 distance.
template <int kField>
bool VolumeParameterOf(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    VolumeParameters p;
    if (!VolumeOf(a, n, &p)) return false;
    if constexpr (kField == 2) {
        *out = Scalar(RValue::Float, p.distance);
    } else {
        *out = Vec(RValue::Color, 3, kField == 0 ? p.attenuation : p.subsurface);
    }
    return true;
}

bool ToCoefficients(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    const RValue* at = n ? Field(a[0], "attenuation") : nullptr;
    const RValue* sub = n ? Field(a[0], "subsurface") : nullptr;
    const RValue* d = n ? Field(a[0], "distance") : nullptr;
    if (!at || !sub || !d) return false;
    const double distance = std::max(d->v[0], 1e-6);
    double absorption[3], scattering[3];
    for (int i = 0; i < 3; ++i) {
        const double extinction = -std::log(std::max(Num(*at, i), 1e-300)) / distance;
        scattering[i] = extinction * AlbedoOfSubsurface(std::clamp(Num(*sub, i), 0.0, 1.0));
        absorption[i] = extinction - scattering[i];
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
        {"::pbr_distill::attenuation_of", {VolumeParameterOf<0>, false, true}},
        {"::pbr_distill::subsurface_of", {VolumeParameterOf<1>, false, true}},
        {"::pbr_distill::distance_of", {VolumeParameterOf<2>, false, true}},
        {"::pbr_distill::scattering_of", {ScatteringOf, false, false}},
    });
}

}  // namespace mdlsdk
