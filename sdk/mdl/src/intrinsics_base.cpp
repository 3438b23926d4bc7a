// The ::base intrinsics the evaluator computes: coordinates and their transforms, the file
// and normal textures, and the anisotropy conversion.
#include "intrinsics.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"
#include "texture_sampling.h"

namespace mdlsdk {

namespace {

// Evaluates the ::base functions that turn coordinates into texture lookups, normals and roughness
// values, and registers them by name. Coordinates travel as a struct of a position and two
// tangents: the source builds it from the shading point, the transform maps it by a matrix, and
// the texture functions pick its fields out by name. Functions that take arguments read them by
// position, so they check the count first. A missing image gives a zero texel or an untilted
// normal rather than a failure.
RVALUE_STRUCT_FIELDS(CoordinateFields, "position", "tangent_u", "tangent_v")
RVALUE_STRUCT_FIELDS(AnisotropyFields, "roughness_u", "roughness_v", "tangent_u")

RValue CoordinateInfo(const RValue& position, const RValue& tangent_u, const RValue& tangent_v) {
    // The values must stay in the order of the names in CoordinateFields.
    return MakeStruct(&CoordinateFields(), {position, tangent_u, tangent_v});
}

// Ignores its arguments and serves both coordinate_source and coordinate_projection.
bool CoordinateSource(const RValue*, std::size_t, const ShadingPoint& p, RValue* out, std::string*) {
    *out = CoordinateInfo(Vec3(p.u, p.v, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    return true;
}

// Column-major 4x4 times (x, y, z, w).
RValue Transform4(const RValue& m, const RValue& p, double w) {
    double r[3];
    for (int row = 0; row < 3; ++row) {
        // The fourth column is the translation, which w switches on or off: moving by 5 in x takes
        // a position (1, 0, 0) with w 1 to (6, 0, 0), but leaves a tangent with w 0 as it is. The
        // bottom row is not read, so there is no perspective divide.
        r[row] = m.v[0 * 4 + row] * p.v[0] + m.v[1 * 4 + row] * p.v[1] + m.v[2 * 4 + row] * p.v[2] + m.v[3 * 4 + row] * w;
    }
    return Vec3(r[0], r[1], r[2]);
}

bool TransformCoordinate(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string* error) {
    if (n < 2 || a[0].kind != RValue::Matrix || a[0].n != 16) {
        *error = "base::transform_coordinate needs a float4x4";
        return false;
    }
    const RValue* position = Field(a[1], "position");
    const RValue* tu = Field(a[1], "tangent_u");
    const RValue* tv = Field(a[1], "tangent_v");
    // The error stays untouched here, which leaves the message to the caller.
    if (!position || !tu || !tv) return false;
    *out = CoordinateInfo(Transform4(a[0], *position, 1.0), Transform4(a[0], *tu, 0.0), Transform4(a[0], *tv, 0.0));
    return true;
}

// Translation x rotation (about x, then y, then z; radians) x scale, column-major.
bool RotationTranslationScale(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    // The arguments are rotation, translation and scale, in that order.
    if (n < 3) return false;
    const double cx = std::cos(a[0].v[0]), sx = std::sin(a[0].v[0]);
    const double cy = std::cos(Num(a[0], 1)), sy = std::sin(Num(a[0], 1));
    const double cz = std::cos(Num(a[0], 2)), sz = std::sin(Num(a[0], 2));
    // Indexed by row, then column, unlike the column-major result, so the copy below swaps the
    // indices.
    const double r[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                            {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                            {-sy, sx * cy, cx * cy}};
    RValue m;
    Identity(4, &m);
    for (int col = 0; col < 3; ++col) {
        // Scaling whole columns applies the scale before the rotation: scale (2, 1, 1) with a
        // quarter turn about z takes (1, 0, 0) to (0, 2, 0).
        for (int row = 0; row < 3; ++row) m.v[col * 4 + row] = r[row][col] * Num(a[2], col);
        // Here col counts the rows of the translation column.
        m.v[3 * 4 + col] = Num(a[1], col);
    }
    *out = m;
    return true;
}

// The tint is offset + scale * texel, so offset 0.1, scale 0.5 and texel 0.4 give 0.3. The mono is
// taken from that tint, except in alpha mode, which reads the texel's unscaled alpha.
bool FileTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    // texture, color_offset, color_scale, mono_source, uvw, crop_u, crop_v, wrap_u, wrap_v, clip
    if (n < 10) return false;
    const RValue* position = Field(a[4], "position");
    // Without an image these zeros remain, and the tint is just the colour offset.
    double texel[4] = {0, 0, 0, 0};
    if (const DecodedImage* image = ImageOf(a[0]); image && position) {
        const double crop_u[2] = {a[5].v[0], a[5].v[1]}, crop_v[2] = {a[6].v[0], a[6].v[1]};
        // A nonzero clip overrides the wrap modes of both axes with mode 3.
        const int wrap_u = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[7].v[0]);
        const int wrap_v = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[8].v[0]);
        Sample(*image, position->v[0], position->v[1], wrap_u, wrap_v, crop_u, crop_v, texel);
    }
    double tint[3];
    for (int i = 0; i < 3; ++i) tint[i] = Num(a[1], i) + Num(a[2], i) * texel[i];
    *out = TextureReturn(tint, Mono(tint, texel[3], ToInteger<int>(a[3].v[0])));
    return true;
}

bool TangentSpaceNormalTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    // texture, factor, flip_tangent_u, flip_tangent_v, uvw, crop_u, crop_v, wrap_u, wrap_v, clip, scale, offset
    if (n < 12) return false;
    const RValue* position = Field(a[4], "position");
    const DecodedImage* image = ImageOf(a[0]);
    if (!image || !position) {
        *out = Vec3(0, 0, 1);
        return true;
    }
    double texel[4];
    const double crop_u[2] = {a[5].v[0], a[5].v[1]}, crop_v[2] = {a[6].v[0], a[6].v[1]};
    Sample(*image, position->v[0], position->v[1], ToInteger<int>(a[7].v[0]), ToInteger<int>(a[8].v[0]), crop_u,
           crop_v, texel);
    const double scale = a[10].v[0], offset = a[11].v[0], factor = a[1].v[0];
    // Maps stored [0, 1] to [-1, 1]: with scale 1 and offset 0, a texel of 0.5 reads 0 and 1 reads
    // 1.
    double x = (texel[0] * scale + offset) * 2 - 1, y = (texel[1] * scale + offset) * 2 - 1;
    const double z = (texel[2] * scale + offset) * 2 - 1;
    if (a[2].v[0] != 0) x = -x;
    if (a[3].v[0] != 0) y = -y;
    // The factor scales only x and y, so 0 flattens the normal and larger values tilt it further.
    RValue nrm = Vec3(x * factor, y * factor, z);
    RValue normalized;
    std::string ignored;
    Normalize(&nrm, 1, ShadingPoint{}, &normalized, &ignored);
    *out = normalized;
    return true;
}

// Adds the x and y slopes and multiplies z, so blending with the flat normal (0, 0, 1) changes
// nothing: (0.6, 0, 0.8) stays (0.6, 0, 0.8).
bool BlendNormals(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    RValue sum = Vec3(a[0].v[0] + a[1].v[0], a[0].v[1] + a[1].v[1], a[0].v[2] * a[1].v[2]);
    std::string ignored;
    return Normalize(&sum, 1, ShadingPoint{}, out, &ignored);
}

// The height a bump texture reads at (u, v): the texel's mono by bump_source.
double BumpHeight(const DecodedImage& image, double u, double v, const RValue* a) {
    // texture, factor, bump_source, uvw, crop_u, crop_v, wrap_u, wrap_v, normal, clip
    const double crop_u[2] = {a[4].v[0], a[4].v[1]}, crop_v[2] = {a[5].v[0], a[5].v[1]};
    const int wrap_u = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[6].v[0]);
    const int wrap_v = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[7].v[0]);
    double texel[4];
    Sample(image, u, v, wrap_u, wrap_v, crop_u, crop_v, texel);
    return Mono(texel, texel[3], ToInteger<int>(a[2].v[0]));
}

// file_bump_texture: the normal tilted against the height's slope, the difference of the
// heights one texel either side (in u along tangent_u, in v along tangent_v) times the
// factor; without a texture, the normal as it is.
bool FileBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 10) return false;
    const RValue* position = Field(a[3], "position");
    const RValue* tu = Field(a[3], "tangent_u");
    const RValue* tv = Field(a[3], "tangent_v");
    const DecodedImage* image = ImageOf(a[0]);
    // The size checks also protect the divisions by width and height below.
    if (!image || !position || !tu || !tv || image->width == 0 || image->height == 0) {
        *out = a[8];
        return true;
    }
    const double u = position->v[0], v = position->v[1];
    const double span_u = a[4].v[1] - a[4].v[0], span_v = a[5].v[1] - a[5].v[0];
    // One texel's step in u, widened when the crop is narrower: a crop from 0.25 to 0.75 over 512
    // texels steps 2/512. The absolute value keeps the step positive for a reversed crop, and an
    // empty crop counts as span 1 to avoid dividing by zero.
    const double step_u = (span_u != 0 ? 1.0 / std::fabs(span_u) : 1.0) / image->width;
    const double step_v = (span_v != 0 ? 1.0 / std::fabs(span_v) : 1.0) / image->height;
    const double factor = a[1].v[0];
    // The difference is not divided by the step, so it measures rise across two texels, not per
    // unit of u: heights 0.6 and 0.5 with factor 2 give 0.2.
    const double du = factor * (BumpHeight(*image, u + step_u, v, a) - BumpHeight(*image, u - step_u, v, a));
    const double dv = factor * (BumpHeight(*image, u, v + step_v, a) - BumpHeight(*image, u, v - step_v, a));
    // Subtracting leans the normal away from rising height: a du of 0.2 along tangent (1, 0, 0)
    // turns (0, 0, 1) into (-0.2, 0, 1) before normalizing.
    RValue tilted = Vec3(a[8].v[0] - du * tu->v[0] - dv * tv->v[0], a[8].v[1] - du * tu->v[1] - dv * tv->v[1],
                         a[8].v[2] - du * tu->v[2] - dv * tv->v[2]);
    std::string ignored;
    return Normalize(&tilted, 1, ShadingPoint{}, out, &ignored);
}

// Roughness along and across the rotated tangent: roughness (1 + anisotropy) and
// roughness (1 - anisotropy); the tangent turns by 2 pi rotation about the normal.
bool AnisotropyConversion(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 4) return false;
    // Clamping the anisotropy keeps the second roughness from changing sign; roughness 0.4 with
    // anisotropy 0.5 gives 0.6 and 0.2. The first can reach twice the input and is not capped.
    const double r = a[0].v[0], an = std::clamp(a[1].v[0], 0.0, 1.0), angle = a[2].v[0] * 2.0 * M_PI;
    // The turn is in the xy plane and keeps z, so the normal is taken to be the z axis; rotation
    // 0.25 takes (1, 0, 0) to (0, 1, 0).
    const double c = std::cos(angle), s = std::sin(angle);
    const RValue& t = a[3];
    *out = MakeStruct(&AnisotropyFields(), {Scalar(RValue::Float, r * (1.0 + an)), Scalar(RValue::Float, r * (1.0 - an)),
                       Vec3(c * t.v[0] - s * t.v[1], s * t.v[0] + c * t.v[1], t.v[2])});
    return true;
}

}  // namespace

RVALUE_STRUCT_FIELDS(TextureReturnFields, "tint", "mono")

RValue TextureReturn(const double* tint, double mono) {
    return MakeStruct(&TextureReturnFields(), {Vec(RValue::Color, 3, tint), Scalar(RValue::Float, mono)});
}

double Mono(const double* tint, double alpha, int mono_source) {
    switch (mono_source) {
        case 0: return alpha;
        case 1: return (tint[0] + tint[1] + tint[2]) / 3.0;
        case 2: return 0.2126 * tint[0] + 0.7152 * tint[1] + 0.0722 * tint[2];
        default: return std::max({tint[0], tint[1], tint[2]});
    }
}

void AddBaseIntrinsics(IntrinsicTable& table) {
    // The flags are varying, then pure. Only the coordinate sources read the shading point
    // themselves; the textures depend on it through their uvw argument, so they are not marked
    // varying. Inserting keeps an entry already registered under the same name.
    table.insert({
        {"::base::coordinate_source", {CoordinateSource, true, false}},
        {"::base::coordinate_projection", {CoordinateSource, true, false}},
        {"::base::transform_coordinate", {TransformCoordinate, false, false}},
        {"::base::rotation_translation_scale", {RotationTranslationScale, false, true}},
        {"::base::file_texture", {FileTexture, false, false}},
        {"::base::tangent_space_normal_texture", {TangentSpaceNormalTexture, false, false}},
        {"::base::file_bump_texture", {FileBumpTexture, false, false}},
        {"::base::blend_normals", {BlendNormals, false, false}},
        {"::base::anisotropy_conversion", {AnisotropyConversion, false, false}},
    });
}

}  // namespace mdlsdk
