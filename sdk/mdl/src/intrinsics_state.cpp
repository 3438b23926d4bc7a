// The ::state intrinsics on the unit square the baker evaluates: flat, facing +z, tangents
// along u and v.
#include "intrinsics.h"

namespace mdlsdk {

namespace {

bool TextureCoordinate(const RValue*, std::size_t, const ShadingPoint& p, RValue* out, std::string*) {
    *out = Vec3(p.u, p.v, 0.0);
    return true;
}
bool Normal(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Vec3(0, 0, 1);
    return true;
}
bool TangentU(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Vec3(1, 0, 0);
    return true;
}
bool TangentV(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Vec3(0, 1, 0);
    return true;
}
bool Zero(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Float, 0.0);
    return true;
}
bool One(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Float, 1.0);
    return true;
}
bool ZeroVector(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Vec3(0, 0, 0);
    return true;
}
// The baker's state offers as many texture spaces as the SDK's CPU back end has, every one of
// them the unit square's (u, v): a material that clamps its UV set by texture_space_max keeps
// the set it asks for, and reads the same coordinate as with set 0.
constexpr int kTextureSpaceMax = 16;
bool TextureSpaceMax(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Int, kTextureSpaceMax);
    return true;
}
bool ZeroId(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Int, 0);
    return true;
}
// The visible range the SDK assumes where the renderer sets none, in nanometres.
bool WavelengthMin(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Float, 380.0);
    return true;
}
bool WavelengthMax(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) {
    *out = Scalar(RValue::Float, 780.0);
    return true;
}
bool Identity3(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) { return Identity(3, out); }
bool Identity4(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) { return Identity(4, out); }
bool ThirdArgument(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    *out = a[2];
    return true;
}

}  // namespace

void AddStateIntrinsics(IntrinsicTable& table) {
    table.insert({
        {"::state::texture_coordinate", {TextureCoordinate, true, false}},
        {"::state::position", {TextureCoordinate, true, false}},
        {"::state::normal", {Normal, false, false}},
        {"::state::geometry_normal", {Normal, false, false}},
        {"::state::direction", {Normal, false, false}},
        {"::state::texture_tangent_u", {TangentU, false, false}},
        {"::state::geometry_tangent_u", {TangentU, false, false}},
        {"::state::texture_tangent_v", {TangentV, false, false}},
        {"::state::geometry_tangent_v", {TangentV, false, false}},
        {"::state::texture_space_max", {TextureSpaceMax, false, false}},
        {"::state::object_id", {ZeroId, false, false}},
        {"::state::wavelength_min", {WavelengthMin, false, false}},
        {"::state::wavelength_max", {WavelengthMax, false, false}},
        // A flat square has no corners to round.
        {"::state::rounded_corner_normal", {Normal, false, false}},
        {"::state::animation_time", {Zero, false, false}},
        {"::state::motion", {ZeroVector, false, false}},
        {"::state::meters_per_scene_unit", {One, false, false}},
        {"::state::scene_units_per_meter", {One, false, false}},
        {"::state::tangent_space", {Identity3, false, false}},
        {"::state::transform", {Identity4, false, false}},
        {"::state::transform_point", {ThirdArgument, false, false}},
        {"::state::transform_vector", {ThirdArgument, false, false}},
        {"::state::transform_normal", {ThirdArgument, false, false}},
        {"::state::transform_scale", {ThirdArgument, false, false}},
    });
}

}  // namespace mdlsdk
