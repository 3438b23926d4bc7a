// The ::tex intrinsics: texture lookups and a texture's size and validity.
#include "intrinsics.h"

#include "numbers.h"
#include "texture_sampling.h"

namespace mdlsdk {

namespace {

template <int Components, RValue::Kind Kind>
bool Lookup(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    double texel[4] = {0, 0, 0, 0};
    if (const DecodedImage* image = ImageOf(a[0])) {
        const int wrap_u = n > 2 ? ToInteger<int>(a[2].v[0]) : 1, wrap_v = n > 3 ? ToInteger<int>(a[3].v[0]) : 1;
        const double crop_u[2] = {n > 4 ? a[4].v[0] : 0.0, n > 4 ? a[4].v[1] : 1.0};
        const double crop_v[2] = {n > 5 ? a[5].v[0] : 0.0, n > 5 ? a[5].v[1] : 1.0};
        Sample(*image, a[1].v[0], a[1].v[1], wrap_u, wrap_v, crop_u, crop_v, texel);
    }
    *out = Components == 1 ? Scalar(RValue::Float, texel[0]) : Vec(Kind, Components, texel);
    return true;
}

bool TextureSize(const RValue* a, std::size_t n, bool width, RValue* out) {
    if (n < 1) return false;
    const DecodedImage* image = ImageOf(a[0]);
    *out = Scalar(RValue::Int, image ? (width ? image->width : image->height) : 0);
    return true;
}
bool Width(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) { return TextureSize(a, n, true, out); }
bool Height(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) { return TextureSize(a, n, false, out); }
bool TextureIsValid(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    *out = Scalar(RValue::Bool, ImageOf(a[0]) != nullptr);
    return true;
}

}  // namespace

void AddTexIntrinsics(IntrinsicTable& table) {
    table.insert({
        {"::tex::lookup_float", {Lookup<1, RValue::Float>, false, false}},
        {"::tex::lookup_float2", {Lookup<2, RValue::Vector>, false, false}},
        {"::tex::lookup_float3", {Lookup<3, RValue::Vector>, false, false}},
        {"::tex::lookup_float4", {Lookup<4, RValue::Vector>, false, false}},
        {"::tex::lookup_color", {Lookup<3, RValue::Color>, false, false}},
        {"::tex::width", {Width, false, false}},
        {"::tex::height", {Height, false, false}},
        {"::tex::texture_isvalid", {TextureIsValid, false, false}},
    });
}

}  // namespace mdlsdk
