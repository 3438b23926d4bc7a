// The evaluator: expressions are planned into nodes whose operations are resolved once, then
// evaluated per sample. Distributions evaluate to an opaque value; user functions with
// statement bodies and the noise textures of ::base are not evaluated (planning says so).
#include "eval.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include <mi/neuraylib/icompiled_material.h>

#include "compiled.h"
#include "expressions.h"
#include "log.h"
#include "numbers.h"
#include "types.h"

namespace mdlsdk {

using mi::neuraylib::IExpression;
using mi::neuraylib::IValue;

namespace {

// ---- value helpers

RValue Scalar(RValue::Kind kind, double x) {
    RValue r;
    r.kind = kind;
    r.n = 1;
    r.v[0] = x;
    return r;
}

RValue Vec(RValue::Kind kind, int n, const double* x) {
    RValue r;
    r.kind = kind;
    r.n = static_cast<std::uint8_t>(n);
    for (int i = 0; i < n; ++i) r.v[i] = x[i];
    return r;
}

RValue Vec3(double x, double y, double z) {
    const double a[3] = {x, y, z};
    return Vec(RValue::Vector, 3, a);
}

bool IsNumber(const RValue& r) {
    return r.kind == RValue::Bool || r.kind == RValue::Int || r.kind == RValue::Float || r.kind == RValue::Double ||
           r.kind == RValue::Vector || r.kind == RValue::Matrix || r.kind == RValue::Color || r.kind == RValue::Enum;
}

// Aggregates made while evaluating, reused from one evaluation to the next on each thread.
struct Arena {
    std::vector<std::unique_ptr<Aggregate>> slots;
    std::size_t used = 0;

    Aggregate* New() {
        if (used == slots.size()) {
            slots.push_back(std::make_unique<Aggregate>());
        }
        Aggregate* a = slots[used++].get();
        a->type.clear();
        a->text.clear();
        a->names = nullptr;
        a->items.clear();
        a->image.reset();
        a->gamma = 0;
        return a;
    }
};

Arena& ThreadArena() {
    thread_local Arena arena;
    return arena;
}

RValue MakeStruct(const std::vector<std::string>* names, std::initializer_list<RValue> items) {
    Aggregate* agg = ThreadArena().New();
    agg->names = names;
    agg->items.assign(items.begin(), items.end());
    RValue r;
    r.kind = RValue::Struct;
    r.agg = agg;
    return r;
}

RValue MakeAggregate(RValue::Kind kind, const std::vector<std::string>* names, const RValue* items, std::size_t count) {
    Aggregate* agg = ThreadArena().New();
    agg->names = names;
    agg->items.assign(items, items + count);
    RValue r;
    r.kind = kind;
    r.agg = agg;
    return r;
}

const RValue* Field(const RValue& s, const std::string& name) {
    if (s.kind != RValue::Struct || !s.agg || !s.agg->names) return nullptr;
    const auto& names = *s.agg->names;
    for (std::size_t i = 0; i < names.size() && i < s.agg->items.size(); ++i) {
        if (names[i] == name) return &s.agg->items[i];
    }
    return nullptr;
}

#define STRUCT_FIELDS(name, ...)                                       \
    static const std::vector<std::string>& name() {                    \
        static const std::vector<std::string> kNames = {__VA_ARGS__};   \
        return kNames;                                                 \
    }
STRUCT_FIELDS(CoordinateFields, "position", "tangent_u", "tangent_v")
STRUCT_FIELDS(TextureReturnFields, "tint", "mono")
STRUCT_FIELDS(AnisotropyFields, "roughness_u", "roughness_v", "tangent_u")
STRUCT_FIELDS(RoughnessPairFields, "u", "v")
STRUCT_FIELDS(CoefficientFields, "absorption", "scattering")
#undef STRUCT_FIELDS

RValue::Kind ScalarKindOf(const std::string& scalar) {
    if (scalar == "bool") return RValue::Bool;
    if (scalar == "int") return RValue::Int;
    if (scalar == "double") return RValue::Double;
    return RValue::Float;
}

// The kind of an element-wise result of a and b.
RValue::Kind Combine(const RValue& a, const RValue& b) {
    if (a.kind == RValue::Color || b.kind == RValue::Color) return RValue::Color;
    if (a.kind == RValue::Matrix || b.kind == RValue::Matrix) return RValue::Matrix;
    if (a.kind == RValue::Vector || b.kind == RValue::Vector) return RValue::Vector;
    if (a.kind == RValue::Double || b.kind == RValue::Double) return RValue::Double;
    if (a.kind == RValue::Float || b.kind == RValue::Float) return RValue::Float;
    return RValue::Int;
}

double SrgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// ---- textures: decoded once per file and gamma, shared by every plan

std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const DecodedImage>> cache;
    const std::string key = path + "|" + std::to_string(gamma);
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    std::string error;
    std::shared_ptr<const DecodedImage> raw = DecodeImage(path, &error);
    if (!raw) {
        // Not remembered: the cache holds only images that exist, however many paths
        // hostile modules name.
        Log(mi::base::MESSAGE_SEVERITY_WARNING, "IMAGE", error + "; lookups give 0");
        return nullptr;
    }
    // gamma_srgb decodes; gamma_default decodes files that store encoded values.
    const bool decode = gamma == 2 || (gamma == 0 && !raw->is_linear);
    if (!decode) {
        cache[key] = raw;
        return raw;
    }
    auto linear = std::make_shared<DecodedImage>(*raw);
    for (std::size_t i = 0; i < linear->rgba.size(); ++i) {
        if (i % 4 != 3) linear->rgba[i] = static_cast<float>(SrgbToLinear(linear->rgba[i]));
    }
    cache[key] = linear;
    return linear;
}

double Wrap(double x, int mode, bool* clipped) {
    switch (mode) {
        case 0: return std::clamp(x, 0.0, 1.0);  // clamp
        case 2: {  // mirrored repeat
            const double t = x - 2.0 * std::floor(x / 2.0);
            return t > 1.0 ? 2.0 - t : t;
        }
        case 3:  // clip
            if (x < 0.0 || x > 1.0) *clipped = true;
            return std::clamp(x, 0.0, 1.0);
        default: return x - std::floor(x);  // repeat
    }
}

// Bilinear lookup at (u, v), v = 0 at the bottom of the image; four floats out.
void Sample(const DecodedImage& image, double u, double v, int wrap_u, int wrap_v, const double crop_u[2],
            const double crop_v[2], double out[4]) {
    bool clipped = false;
    u = crop_u[0] + Wrap(u, wrap_u, &clipped) * (crop_u[1] - crop_u[0]);
    v = crop_v[0] + Wrap(v, wrap_v, &clipped) * (crop_v[1] - crop_v[0]);
    if (clipped || image.width == 0 || image.height == 0) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    const double x = u * image.width - 0.5, y = v * image.height - 0.5;
    // A coordinate that is no finite number samples nothing; huge ones are brought within
    // what a texel index can hold (beyond 2^52 a double has no fraction left to sample).
    if (!std::isfinite(x) || !std::isfinite(y)) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    constexpr double kFar = 4503599627370496.0;  // 2^52
    const double fx = std::clamp(std::floor(x), -kFar, kFar), fy = std::clamp(std::floor(y), -kFar, kFar);
    const double tx = x - fx, ty = y - fy;
    const long w = image.width, h = image.height;
    auto column = [&](long px) { return wrap_u == 1 ? ((px % w) + w) % w : std::clamp(px, 0L, w - 1); };
    auto row = [&](long py) {
        py = wrap_v == 1 ? ((py % h) + h) % h : std::clamp(py, 0L, h - 1);
        return h - 1 - py;  // rows are stored from the top
    };
    const long x0 = column(static_cast<long>(fx)), x1 = column(static_cast<long>(fx) + 1);
    const long y0 = row(static_cast<long>(fy)), y1 = row(static_cast<long>(fy) + 1);
    const float* p00 = &image.rgba[(static_cast<std::size_t>(y0) * w + x0) * 4];
    const float* p10 = &image.rgba[(static_cast<std::size_t>(y0) * w + x1) * 4];
    const float* p01 = &image.rgba[(static_cast<std::size_t>(y1) * w + x0) * 4];
    const float* p11 = &image.rgba[(static_cast<std::size_t>(y1) * w + x1) * 4];
    for (int c = 0; c < 4; ++c) {
        const double bottom = p00[c] * (1 - tx) + p10[c] * tx;
        const double top = p01[c] * (1 - tx) + p11[c] * tx;
        out[c] = bottom * (1 - ty) + top * ty;
    }
}

}  // namespace

// ---- plan nodes

using Intrinsic = bool (*)(const RValue* args, std::size_t count, const ShadingPoint& point, RValue* out,
                           std::string* error);

struct EvalPlan::Node {
    enum Op { Constant, Call, StructCtor, ArrayCtor, TypeCtor, Member, Index, Conditional, Unary, Binary, Df };
    Op op = Constant;
    RValue constant;
    std::vector<const Node*> args;
    std::vector<std::string> names;
    std::string text;  // operator, field, constructed type
    Intrinsic fn = nullptr;
    bool varying = false;  // reads the texture coordinate or the position, itself or below
};

namespace {

using Node = EvalPlan::Node;

// ---- intrinsics

double Num(const RValue& r, int i = 0) { return r.n == 1 ? r.v[0] : r.v[i]; }

RValue Elementwise(const RValue& a, double (*f)(double)) {
    RValue r = a;
    if (r.kind == RValue::Int || r.kind == RValue::Bool) r.kind = RValue::Float;
    for (int i = 0; i < a.n; ++i) r.v[i] = f(a.v[i]);
    return r;
}

RValue Elementwise2(const RValue& a, const RValue& b, double (*f)(double, double)) {
    RValue r;
    r.kind = Combine(a, b);
    if (r.kind == RValue::Int) r.kind = RValue::Float;
    r.n = std::max(a.n, b.n);
    r.cols = std::max(a.cols, b.cols);
    for (int i = 0; i < r.n; ++i) r.v[i] = f(Num(a, i), Num(b, i));
    return r;
}

template <double (*F)(double)>
bool Unary1(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    *out = Elementwise(a[0], F);
    return true;
}

template <double (*F)(double, double)>
bool Binary2(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    *out = Elementwise2(a[0], a[1], F);
    return true;
}

double Frac(double x) { return x - std::floor(x); }
double Saturate(double x) { return std::clamp(x, 0.0, 1.0); }
double Sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
double Rsqrt(double x) { return 1.0 / std::sqrt(x); }
double Radians(double x) { return x * M_PI / 180.0; }
double Degrees(double x) { return x * 180.0 / M_PI; }
double Exp2(double x) { return std::exp2(x); }
double Round(double x) { return std::round(x); }
double Min(double a, double b) { return std::min(a, b); }
double Max(double a, double b) { return std::max(a, b); }
double Step(double edge, double x) { return x < edge ? 0.0 : 1.0; }
double Pow(double a, double b) { return std::pow(a, b); }
double Atan2(double a, double b) { return std::atan2(a, b); }
double Fmod(double a, double b) { return std::fmod(a, b); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Exp(double x) { return std::exp(x); }
double LogE(double x) { return std::log(x); }
double Log2(double x) { return std::log2(x); }
double Log10(double x) { return std::log10(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }

bool Lerp(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    RValue r;
    r.kind = Combine(Combine(a[0], a[1]) == RValue::Int ? a[0] : a[0], a[1]);
    if (r.kind == RValue::Int) r.kind = RValue::Float;
    r.n = std::max({a[0].n, a[1].n, a[2].n});
    for (int i = 0; i < r.n; ++i) r.v[i] = Num(a[0], i) * (1 - Num(a[2], i)) + Num(a[1], i) * Num(a[2], i);
    *out = r;
    return true;
}

bool Clamp(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    RValue r = a[0];
    for (int i = 0; i < r.n; ++i) r.v[i] = std::clamp(a[0].v[i], Num(a[1], i), std::max(Num(a[1], i), Num(a[2], i)));
    *out = r;
    return true;
}

bool Smoothstep(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    RValue r = a[2];
    if (r.kind == RValue::Int) r.kind = RValue::Float;
    for (int i = 0; i < r.n; ++i) {
        const double e0 = Num(a[0], i), e1 = Num(a[1], i);
        const double t = e1 == e0 ? (a[2].v[i] < e0 ? 0.0 : 1.0) : std::clamp((a[2].v[i] - e0) / (e1 - e0), 0.0, 1.0);
        r.v[i] = t * t * (3 - 2 * t);
    }
    *out = r;
    return true;
}

double DotN(const RValue& a, const RValue& b) {
    double s = 0;
    for (int i = 0; i < std::max(a.n, b.n); ++i) s += Num(a, i) * Num(b, i);
    return s;
}

bool Dot(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    *out = Scalar(RValue::Float, DotN(a[0], a[1]));
    return true;
}

bool Length(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    *out = Scalar(RValue::Float, std::sqrt(DotN(a[0], a[0])));
    return true;
}

bool Distance(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    double s = 0;
    for (int i = 0; i < a[0].n; ++i) s += (a[0].v[i] - Num(a[1], i)) * (a[0].v[i] - Num(a[1], i));
    *out = Scalar(RValue::Float, std::sqrt(s));
    return true;
}

bool Normalize(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    const double l = std::sqrt(DotN(a[0], a[0]));
    *out = a[0];
    for (int i = 0; i < out->n; ++i) out->v[i] = l > 0 ? a[0].v[i] / l : 0.0;
    return true;
}

bool Cross(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2 || a[0].n != 3 || a[1].n != 3) return false;
    const double* x = a[0].v;
    const double* y = a[1].v;
    *out = Vec3(x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]);
    return true;
}

bool Luminance(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    // Rec. 709 luminance weights.
    *out = Scalar(RValue::Float, 0.2126 * Num(a[0], 0) + 0.7152 * Num(a[0], 1) + 0.0722 * Num(a[0], 2));
    return true;
}

bool Average(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    double s = 0;
    for (int i = 0; i < a[0].n; ++i) s += a[0].v[i];
    *out = Scalar(RValue::Float, a[0].n ? s / a[0].n : 0.0);
    return true;
}

bool MaxValue(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1 || a[0].n == 0) return false;
    *out = Scalar(RValue::Float, *std::max_element(a[0].v, a[0].v + a[0].n));
    return true;
}

bool MinValue(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1 || a[0].n == 0) return false;
    *out = Scalar(RValue::Float, *std::min_element(a[0].v, a[0].v + a[0].n));
    return true;
}

bool All(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    bool all = true;
    for (int i = 0; i < a[0].n; ++i) all = all && a[0].v[i] != 0;
    *out = Scalar(RValue::Bool, all);
    return true;
}

bool Any(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    bool any = false;
    for (int i = 0; i < a[0].n; ++i) any = any || a[0].v[i] != 0;
    *out = Scalar(RValue::Bool, any);
    return true;
}

// ---- state on the unit square: flat, facing +z, tangents along u and v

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
bool Identity(int size, RValue* out) {
    RValue r;
    r.kind = RValue::Matrix;
    r.cols = static_cast<std::uint8_t>(size);
    r.n = static_cast<std::uint8_t>(size * size);
    for (int i = 0; i < size; ++i) r.v[i * size + i] = 1.0;
    *out = r;
    return true;
}
bool Identity3(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) { return Identity(3, out); }
bool Identity4(const RValue*, std::size_t, const ShadingPoint&, RValue* out, std::string*) { return Identity(4, out); }
bool ThirdArgument(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    *out = a[2];
    return true;
}

// ---- textures

const DecodedImage* ImageOf(const RValue& tex) {
    return tex.kind == RValue::Texture && tex.agg ? tex.agg->image.get() : nullptr;
}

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

// ---- ::base

RValue CoordinateInfo(const RValue& position, const RValue& tangent_u, const RValue& tangent_v) {
    return MakeStruct(&CoordinateFields(), {position, tangent_u, tangent_v});
}

bool CoordinateSource(const RValue*, std::size_t, const ShadingPoint& p, RValue* out, std::string*) {
    *out = CoordinateInfo(Vec3(p.u, p.v, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    return true;
}

// Column-major 4x4 times (x, y, z, w).
RValue Transform4(const RValue& m, const RValue& p, double w) {
    double r[3];
    for (int row = 0; row < 3; ++row) {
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
    if (!position || !tu || !tv) return false;
    *out = CoordinateInfo(Transform4(a[0], *position, 1.0), Transform4(a[0], *tu, 0.0), Transform4(a[0], *tv, 0.0));
    return true;
}

// Translation x rotation (about x, then y, then z; radians) x scale, column-major.
bool RotationTranslationScale(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 3) return false;
    const double cx = std::cos(a[0].v[0]), sx = std::sin(a[0].v[0]);
    const double cy = std::cos(Num(a[0], 1)), sy = std::sin(Num(a[0], 1));
    const double cz = std::cos(Num(a[0], 2)), sz = std::sin(Num(a[0], 2));
    const double r[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                            {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                            {-sy, sx * cy, cx * cy}};
    RValue m;
    Identity(4, &m);
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) m.v[col * 4 + row] = r[row][col] * Num(a[2], col);
        m.v[3 * 4 + col] = Num(a[1], col);
    }
    *out = m;
    return true;
}

bool FileTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    // texture, color_offset, color_scale, mono_source, uvw, crop_u, crop_v, wrap_u, wrap_v, clip
    if (n < 10) return false;
    const RValue* position = Field(a[4], "position");
    double texel[4] = {0, 0, 0, 0};
    if (const DecodedImage* image = ImageOf(a[0]); image && position) {
        const double crop_u[2] = {a[5].v[0], a[5].v[1]}, crop_v[2] = {a[6].v[0], a[6].v[1]};
        const int wrap_u = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[7].v[0]);
        const int wrap_v = a[9].v[0] != 0 ? 3 : ToInteger<int>(a[8].v[0]);
        Sample(*image, position->v[0], position->v[1], wrap_u, wrap_v, crop_u, crop_v, texel);
    }
    double tint[3];
    for (int i = 0; i < 3; ++i) tint[i] = Num(a[1], i) + Num(a[2], i) * texel[i];
    double mono = 0;
    switch (ToInteger<int>(a[3].v[0])) {
        case 0: mono = texel[3]; break;  // alpha
        case 1: mono = (tint[0] + tint[1] + tint[2]) / 3.0; break;
        case 2: mono = 0.2126 * tint[0] + 0.7152 * tint[1] + 0.0722 * tint[2]; break;
        default: mono = std::max({tint[0], tint[1], tint[2]}); break;
    }
    *out = MakeStruct(&TextureReturnFields(), {Vec(RValue::Color, 3, tint), Scalar(RValue::Float, mono)});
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
    double x = (texel[0] * scale + offset) * 2 - 1, y = (texel[1] * scale + offset) * 2 - 1;
    const double z = (texel[2] * scale + offset) * 2 - 1;
    if (a[2].v[0] != 0) x = -x;
    if (a[3].v[0] != 0) y = -y;
    RValue nrm = Vec3(x * factor, y * factor, z);
    RValue normalized;
    std::string ignored;
    Normalize(&nrm, 1, ShadingPoint{}, &normalized, &ignored);
    *out = normalized;
    return true;
}

bool BlendNormals(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 2) return false;
    RValue sum = Vec3(a[0].v[0] + a[1].v[0], a[0].v[1] + a[1].v[1], a[0].v[2] * a[1].v[2]);
    std::string ignored;
    return Normalize(&sum, 1, ShadingPoint{}, out, &ignored);
}

bool ReturnsArgument(std::size_t index, const RValue* a, std::size_t n, RValue* out) {
    if (n <= index) return false;
    *out = a[index];
    return true;
}
// file_bump_texture and the bump textures leave the normal as it is (no height differentiation).
bool FileBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    return ReturnsArgument(8, a, n, out);
}

// Roughness along and across the rotated tangent: roughness (1 + anisotropy) and
// roughness (1 - anisotropy); the tangent turns by 2 pi rotation about the normal.
bool AnisotropyConversion(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 4) return false;
    const double r = a[0].v[0], an = std::clamp(a[1].v[0], 0.0, 1.0), angle = a[2].v[0] * 2.0 * M_PI;
    const double c = std::cos(angle), s = std::sin(angle);
    const RValue& t = a[3];
    *out = MakeStruct(&AnisotropyFields(), {Scalar(RValue::Float, r * (1.0 + an)), Scalar(RValue::Float, r * (1.0 - an)),
                       Vec3(c * t.v[0] - s * t.v[1], s * t.v[0] + c * t.v[1], t.v[2])});
    return true;
}

// ---- ::pbr_distill helpers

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

struct IntrinsicInfo {
    Intrinsic fn;
    bool varying;  // reads the texture coordinate or the position
    bool pure;     // may be folded at compile time
};

const std::unordered_map<std::string, IntrinsicInfo>& Intrinsics() {
    static const std::unordered_map<std::string, IntrinsicInfo> kTable = {
        {"::math::sin", {Unary1<Sin>, false, true}}, {"::math::cos", {Unary1<Cos>, false, true}},
        {"::math::tan", {Unary1<Tan>, false, true}}, {"::math::asin", {Unary1<Asin>, false, true}},
        {"::math::acos", {Unary1<Acos>, false, true}}, {"::math::atan", {Unary1<Atan>, false, true}},
        {"::math::exp", {Unary1<Exp>, false, true}}, {"::math::exp2", {Unary1<Exp2>, false, true}},
        {"::math::log", {Unary1<LogE>, false, true}}, {"::math::log2", {Unary1<Log2>, false, true}},
        {"::math::log10", {Unary1<Log10>, false, true}}, {"::math::sqrt", {Unary1<Sqrt>, false, true}},
        {"::math::rsqrt", {Unary1<Rsqrt>, false, true}}, {"::math::abs", {Unary1<Abs>, false, true}},
        {"::math::floor", {Unary1<Floor>, false, true}}, {"::math::ceil", {Unary1<Ceil>, false, true}},
        {"::math::round", {Unary1<Round>, false, true}}, {"::math::frac", {Unary1<Frac>, false, true}},
        {"::math::saturate", {Unary1<Saturate>, false, true}}, {"::math::sign", {Unary1<Sign>, false, true}},
        {"::math::radians", {Unary1<Radians>, false, true}}, {"::math::degrees", {Unary1<Degrees>, false, true}},
        {"::math::pow", {Binary2<Pow>, false, true}}, {"::math::min", {Binary2<Min>, false, true}},
        {"::math::max", {Binary2<Max>, false, true}}, {"::math::atan2", {Binary2<Atan2>, false, true}},
        {"::math::fmod", {Binary2<Fmod>, false, true}}, {"::math::step", {Binary2<Step>, false, true}},
        {"::math::lerp", {Lerp, false, true}}, {"::math::clamp", {Clamp, false, true}},
        {"::math::smoothstep", {Smoothstep, false, true}}, {"::math::dot", {Dot, false, true}},
        {"::math::length", {Length, false, true}}, {"::math::distance", {Distance, false, true}},
        {"::math::normalize", {Normalize, false, true}}, {"::math::cross", {Cross, false, true}},
        {"::math::luminance", {Luminance, false, true}}, {"::math::average", {Average, false, true}},
        {"::math::max_value", {MaxValue, false, true}}, {"::math::min_value", {MinValue, false, true}},
        {"::math::all", {All, false, true}}, {"::math::any", {Any, false, true}},
        {"::state::texture_coordinate", {TextureCoordinate, true, false}},
        {"::state::position", {TextureCoordinate, true, false}},
        {"::state::normal", {Normal, false, false}}, {"::state::geometry_normal", {Normal, false, false}},
        {"::state::direction", {Normal, false, false}},
        {"::state::texture_tangent_u", {TangentU, false, false}}, {"::state::geometry_tangent_u", {TangentU, false, false}},
        {"::state::texture_tangent_v", {TangentV, false, false}}, {"::state::geometry_tangent_v", {TangentV, false, false}},
        {"::state::animation_time", {Zero, false, false}}, {"::state::motion", {ZeroVector, false, false}},
        {"::state::meters_per_scene_unit", {One, false, false}}, {"::state::scene_units_per_meter", {One, false, false}},
        {"::state::tangent_space", {Identity3, false, false}}, {"::state::transform", {Identity4, false, false}},
        {"::state::transform_point", {ThirdArgument, false, false}},
        {"::state::transform_vector", {ThirdArgument, false, false}},
        {"::state::transform_normal", {ThirdArgument, false, false}},
        {"::state::transform_scale", {ThirdArgument, false, false}},
        {"::tex::lookup_float", {Lookup<1, RValue::Float>, false, false}},
        {"::tex::lookup_float2", {Lookup<2, RValue::Vector>, false, false}},
        {"::tex::lookup_float3", {Lookup<3, RValue::Vector>, false, false}},
        {"::tex::lookup_float4", {Lookup<4, RValue::Vector>, false, false}},
        {"::tex::lookup_color", {Lookup<3, RValue::Color>, false, false}},
        {"::tex::width", {Width, false, false}}, {"::tex::height", {Height, false, false}},
        {"::tex::texture_isvalid", {TextureIsValid, false, false}},
        {"::base::coordinate_source", {CoordinateSource, true, false}},
        {"::base::coordinate_projection", {CoordinateSource, true, false}},
        {"::base::transform_coordinate", {TransformCoordinate, false, false}},
        {"::base::rotation_translation_scale", {RotationTranslationScale, false, true}},
        {"::base::file_texture", {FileTexture, false, false}},
        {"::base::tangent_space_normal_texture", {TangentSpaceNormalTexture, false, false}},
        {"::base::file_bump_texture", {FileBumpTexture, false, false}},
        {"::base::blend_normals", {BlendNormals, false, false}},
        {"::base::anisotropy_conversion", {AnisotropyConversion, false, false}},
        {"::pbr_distill::to_roughness_pair", {ToRoughnessPair, false, false}},
        {"::pbr_distill::roughness_u_of", {RoughnessU, false, false}},
        {"::pbr_distill::roughness_v_of", {RoughnessV, false, false}},
        {"::pbr_distill::to_coefficients", {ToCoefficients, false, false}},
        {"::pbr_distill::absorption_of", {AbsorptionOf, false, false}},
        {"::pbr_distill::scattering_of", {ScatteringOf, false, false}},
    };
    return kTable;
}

// ---- operators and constructors

bool ApplyBinary(const std::string& op, const RValue& a, const RValue& b, RValue* out, std::string* error) {
    if (op == "&&" || op == "||") {
        const bool x = a.v[0] != 0, y = b.v[0] != 0;
        *out = Scalar(RValue::Bool, op == "&&" ? (x && y) : (x || y));
        return true;
    }
    if (a.kind == RValue::String || b.kind == RValue::String) {
        if (op != "==" && op != "!=") {
            *error = "operator " + op + " on strings";
            return false;
        }
        const bool equal = a.agg && b.agg && a.agg->text == b.agg->text;
        *out = Scalar(RValue::Bool, op == "==" ? equal : !equal);
        return true;
    }
    if (!IsNumber(a) || !IsNumber(b)) {
        *error = "operator " + op + " on values that are no numbers";
        return false;
    }
    if (op == "==" || op == "!=") {
        bool equal = true;
        for (int i = 0; i < std::max(a.n, b.n); ++i) equal = equal && Num(a, i) == Num(b, i);
        *out = Scalar(RValue::Bool, op == "==" ? equal : !equal);
        return true;
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
        const double x = a.v[0], y = b.v[0];
        const bool r = op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
        *out = Scalar(RValue::Bool, r);
        return true;
    }
    if (op == "*" && (a.kind == RValue::Matrix || b.kind == RValue::Matrix) && a.n > 1 && b.n > 1) {
        // Column-major products: matrix * vector, vector * matrix, matrix * matrix.
        const int ac = a.kind == RValue::Matrix ? a.cols : 1, ar = a.kind == RValue::Matrix ? a.n / a.cols : a.n;
        const int bc = b.kind == RValue::Matrix ? b.cols : 1, br = b.kind == RValue::Matrix ? b.n / b.cols : b.n;
        const bool vector_left = a.kind != RValue::Matrix;
        const int rows = vector_left ? 1 : ar, inner = vector_left ? a.n : ac, cols = bc;
        if (inner != br) {
            *error = "matrix dimensions do not match";
            return false;
        }
        RValue r;
        for (int c = 0; c < cols; ++c) {
            for (int row = 0; row < rows; ++row) {
                double s = 0;
                for (int k = 0; k < inner; ++k) {
                    const double x = vector_left ? a.v[k] : a.v[k * ar + row];
                    s += x * b.v[c * br + k];
                }
                r.v[c * rows + row] = s;
            }
        }
        r.n = static_cast<std::uint8_t>(rows * cols);
        r.kind = (rows == 1 || cols == 1) ? RValue::Vector : RValue::Matrix;
        r.cols = r.kind == RValue::Matrix ? static_cast<std::uint8_t>(cols) : 0;
        *out = r;
        return true;
    }
    RValue r;
    r.kind = Combine(a, b);
    r.n = std::max(a.n, b.n);
    r.cols = std::max(a.cols, b.cols);
    const bool integer = r.kind == RValue::Int;
    for (int i = 0; i < r.n; ++i) {
        const double x = Num(a, i), y = Num(b, i);
        double z = 0;
        if (op == "+") z = x + y;
        else if (op == "-") z = x - y;
        else if (op == "*") z = x * y;
        else if (op == "/") {
            if (integer && y == 0) {
                *error = "integer division by zero";
                return false;
            }
            z = integer ? std::trunc(x / y) : x / y;
        } else if (op == "%") {
            if (y == 0) {
                *error = "modulo by zero";
                return false;
            }
            if (integer) {
                // The lowest integer modulo -1 would overflow; any integer modulo -1 is 0.
                const long long ix = ToInteger<long long>(x), iy = ToInteger<long long>(y);
                z = iy == -1 ? 0.0 : static_cast<double>(ix % iy);
            } else {
                z = std::fmod(x, y);
            }
        } else {
            const long long ix = ToInteger<long long>(x), iy = ToInteger<long long>(y);
            // Shifts of 32 bits or more empty the 32-bit integer, or fill it with its sign.
            const long long shift = std::clamp(iy, 0LL, 32LL);
            if (op == "&") z = static_cast<double>(ix & iy);
            else if (op == "|") z = static_cast<double>(ix | iy);
            else if (op == "^") z = static_cast<double>(ix ^ iy);
            else if (op == "<<") z = shift == 32 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) << shift));
            else if (op == ">>") z = static_cast<double>(static_cast<std::int32_t>(ix) >> std::min(shift, 31LL));
            else if (op == ">>>") z = shift == 32 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(ix) >> shift);
            else {
                *error = "unknown operator " + op;
                return false;
            }
            r.kind = RValue::Int;
        }
        r.v[i] = z;
    }
    *out = r;
    return true;
}

bool Construct(const std::string& type, const std::vector<RValue>& args, RValue* out, std::string* error) {
    const int count = ComponentCount(type);
    if (count == 0) {
        *error = "cannot construct '" + type + "'";
        return false;
    }
    RValue r;
    r.n = static_cast<std::uint8_t>(count);
    r.kind = type == "color" ? RValue::Color
             : IsMatrix(type) ? RValue::Matrix
             : IsVector(type) ? RValue::Vector
                              : ScalarKindOf(ScalarOf(type));
    if (r.kind == RValue::Matrix) {
        r.cols = static_cast<std::uint8_t>(type[type.size() - 3] - '0');
    }
    if (args.size() == 1 && args[0].n == 1) {
        // Broadcast a scalar; a matrix gets it on its diagonal.
        if (r.kind == RValue::Matrix) {
            const int rows = count / r.cols;
            for (int c = 0; c < r.cols; ++c) {
                if (c < rows) r.v[c * rows + c] = args[0].v[0];
            }
        } else {
            for (int i = 0; i < count; ++i) r.v[i] = args[0].v[0];
        }
    } else {
        int at = 0;
        for (const RValue& a : args) {
            for (int i = 0; i < a.n && at < count; ++i) r.v[at++] = a.v[i];
        }
    }
    if (r.kind == RValue::Int) r.v[0] = std::trunc(r.v[0]);
    if (r.kind == RValue::Bool) r.v[0] = r.v[0] != 0 ? 1 : 0;
    *out = r;
    return true;
}

bool SelectField(const RValue& s, const std::string& field, RValue* out, std::string* error) {
    if (const RValue* f = Field(s, field)) {
        *out = *f;
        return true;
    }
    if (!IsNumber(s) || field.empty() || field.size() > 4) {
        *error = "no field '" + field + "'";
        return false;
    }
    RValue r;
    r.n = static_cast<std::uint8_t>(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const int index = (c == 'x' || c == 'r') ? 0 : (c == 'y' || c == 'g') ? 1 : (c == 'z' || c == 'b') ? 2 : (c == 'w' || c == 'a') ? 3 : -1;
        if (index < 0 || index >= s.n) {
            *error = "no component '" + field + "'";
            return false;
        }
        r.v[i] = s.v[index];
    }
    r.kind = r.n == 1 ? (s.kind == RValue::Int ? RValue::Int : s.kind == RValue::Bool ? RValue::Bool : RValue::Float)
                      : RValue::Vector;
    *out = r;
    return true;
}

}  // namespace

RValue FromValue(const IValue* value, std::vector<std::unique_ptr<Aggregate>>& store) {
    RValue r;
    switch (value->get_kind()) {
        case IValue::VK_BOOL: return Scalar(RValue::Bool, value->get_component(0));
        case IValue::VK_INT: return Scalar(RValue::Int, value->get_component(0));
        case IValue::VK_FLOAT: return Scalar(RValue::Float, value->get_component(0));
        case IValue::VK_DOUBLE: return Scalar(RValue::Double, value->get_component(0));
        case IValue::VK_ENUM: {
            r = Scalar(RValue::Enum, value->get_component(0));
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = value->get_type_name();
            agg->text = value->get_string();
            r.agg = agg;
            return r;
        }
        case IValue::VK_VECTOR:
        case IValue::VK_COLOR:
        case IValue::VK_MATRIX: {
            r.kind = value->get_kind() == IValue::VK_COLOR ? RValue::Color
                     : value->get_kind() == IValue::VK_MATRIX ? RValue::Matrix
                                                              : RValue::Vector;
            r.n = static_cast<std::uint8_t>(std::min<mi::Size>(value->get_size(), 16));
            for (int i = 0; i < r.n; ++i) r.v[i] = value->get_component(i);
            if (r.kind == RValue::Matrix) {
                const std::string type = value->get_type_name();
                r.cols = type.size() >= 3 ? static_cast<std::uint8_t>(type[type.size() - 3] - '0') : 0;
            }
            return r;
        }
        case IValue::VK_STRING: {
            r.kind = RValue::String;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->text = value->get_string();
            r.agg = agg;
            return r;
        }
        case IValue::VK_TEXTURE: {
            r.kind = RValue::Texture;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = value->get_type_name();
            agg->text = value->get_string();
            agg->gamma = ToInteger<int>(value->get_component(0));
            if (!agg->text.empty() && agg->type == "texture_2d") {
                agg->image = LinearImage(agg->text, agg->gamma);
            }
            r.agg = agg;
            return r;
        }
        case IValue::VK_ARRAY:
        case IValue::VK_STRUCT: {
            r.kind = value->get_kind() == IValue::VK_ARRAY ? RValue::Array : RValue::Struct;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = value->get_type_name();
            for (mi::Size i = 0; i < value->get_size(); ++i) {
                Handle<const IValue> element(value->get_element(i));
                agg->items.push_back(FromValue(element.get(), store));
            }
            r.agg = agg;
            return r;
        }
        default:
            r.kind = RValue::Df;
            return r;
    }
}

IValue* ToValue(const RValue& value, const std::string& type) {
    switch (value.kind) {
        case RValue::Bool: return MakeScalarValue(IValue::VK_BOOL, "bool", value.v[0]);
        case RValue::Int: return MakeScalarValue(IValue::VK_INT, "int", value.v[0]);
        case RValue::Float: return MakeScalarValue(IValue::VK_FLOAT, "float", value.v[0]);
        case RValue::Double: return MakeScalarValue(IValue::VK_DOUBLE, "double", value.v[0]);
        case RValue::Vector:
        case RValue::Color:
        case RValue::Matrix: {
            const IValue::Kind kind = value.kind == RValue::Color ? IValue::VK_COLOR
                                      : value.kind == RValue::Matrix ? IValue::VK_MATRIX
                                                                     : IValue::VK_VECTOR;
            return MakeVectorValue(kind, type.c_str(), std::vector<double>(value.v, value.v + value.n));
        }
        case RValue::String: {
            auto* v = new Value(IValue::VK_STRING, "string");
            v->SetString(value.agg ? value.agg->text : "");
            return v;
        }
        case RValue::Enum: {
            auto* v = MakeScalarValue(IValue::VK_ENUM, type.c_str(), value.v[0]);
            v->SetString(value.agg ? value.agg->text : "");
            return v;
        }
        default:
            return nullptr;
    }
}

// ---- planning

class Planner {
public:
    Planner(EvalPlan& plan, const CompiledMaterial* material, bool fold) : m_plan(plan), m_material(material), m_fold(fold) {}

    const Node* Plan(const IExpression* e, std::string* error) {
        if (++m_depth > 4096) {
            *error = "expression too deep to evaluate";
            return nullptr;
        }
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{m_depth};
        switch (e->get_kind()) {
            case IExpression::EK_CONSTANT: {
                Handle<const mi::neuraylib::IExpression_constant> c(e->get_interface<mi::neuraylib::IExpression_constant>());
                Handle<const IValue> v(c->get_value());
                Node* node = New();
                node->op = Node::Constant;
                node->constant = FromValue(v.get(), m_plan.m_aggregates);
                return node;
            }
            case IExpression::EK_TEMPORARY: {
                Handle<const mi::neuraylib::IExpression_temporary> t(e->get_interface<mi::neuraylib::IExpression_temporary>());
                const mi::Size index = t->get_index();
                const auto it = m_temporaries.find(index);
                if (it != m_temporaries.end()) return it->second;
                const IExpression* target = m_material ? m_material->Temporary(index) : nullptr;
                if (!target) {
                    *error = "temporary " + std::to_string(index) + " does not exist";
                    return nullptr;
                }
                m_temporaries[index] = nullptr;  // a cycle finds null and fails
                const Node* planned = Plan(target, error);
                m_temporaries[index] = planned;
                return planned;
            }
            case IExpression::EK_DIRECT_CALL:
                return PlanCall(e, error);
            default:
                *error = "parameters and database calls are not evaluated";
                return nullptr;
        }
    }

    bool Uniform() const { return m_uniform; }

private:
    Node* New() {
        m_plan.m_nodes.push_back(std::make_unique<Node>());
        return m_plan.m_nodes.back().get();
    }

    const Node* PlanCall(const IExpression* e, std::string* error) {
        Handle<const mi::neuraylib::IExpression_direct_call> call(e->get_interface<mi::neuraylib::IExpression_direct_call>());
        const std::string definition = call->get_definition();
        const std::string type = e->get_type_name();
        const std::string name = definition.substr(0, definition.find('('));  // "mdl::math::sin"
        const std::string mdl_name = name.substr(3);                           // "::math::sin"
        Handle<const mi::neuraylib::IExpression_list> arguments(call->get_arguments());
        Node* node = New();
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            Handle<const IExpression> arg(arguments->get_expression(i));
            const Node* planned = Plan(arg.get(), error);
            if (!planned) return nullptr;
            node->args.push_back(planned);
            node->names.push_back(arguments->get_name(i));
        }
        node->text = type;
        if (mdl_name.rfind("::operator", 0) == 0) {
            const std::string op = mdl_name.substr(10);
            if (op == ".") {
                node->op = Node::Member;
                if (node->args.size() != 2 || node->args[1]->op != Node::Constant || !node->args[1]->constant.agg) {
                    *error = "field access needs a constant field name";
                    return nullptr;
                }
                node->text = node->args[1]->constant.agg->text;
            } else if (op == "[]") {
                node->op = Node::Index;
            } else if (op == "?") {
                node->op = Node::Conditional;
            } else if (node->args.size() == 1) {
                node->op = Node::Unary;
                node->text = op;
            } else {
                node->op = Node::Binary;
                node->text = op;
            }
            return node;
        }
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
            node->op = Node::ArrayCtor;
            return node;
        }
        if (StructFields(type) && definition == StructConstructorName(type)) {
            node->op = Node::StructCtor;
            return node;
        }
        if (type.rfind("::", 0) == 0 && name == "mdl" + type) {
            node->op = Node::StructCtor;
            return node;
        }
        if (mdl_name.rfind("::", 0) == 0 && mdl_name.find("::", 2) == std::string::npos && IsNumericType(mdl_name.substr(2))) {
            node->op = Node::TypeCtor;
            node->text = mdl_name.substr(2);
            return node;
        }
        const auto intrinsic = Intrinsics().find(mdl_name);
        if (intrinsic != Intrinsics().end()) {
            if (m_fold && !intrinsic->second.pure) {
                *error = "not constant";
                return nullptr;
            }
            node->op = Node::Call;
            node->fn = intrinsic->second.fn;
            node->text = mdl_name;
            node->varying = intrinsic->second.varying;
            m_uniform = m_uniform && !intrinsic->second.varying;
            return node;
        }
        if (mdl_name.rfind("::df::", 0) == 0 || type == "bsdf" || type == "edf" || type == "vdf" || type == "hair_bsdf") {
            if (m_fold) {
                *error = "not constant";
                return nullptr;
            }
            node->op = Node::Df;
            return node;
        }
        *error = "the stand-in does not evaluate '" + mdl_name + "'";
        return nullptr;
    }

    EvalPlan& m_plan;
    const CompiledMaterial* m_material;
    bool m_fold;
    bool m_uniform = true;
    int m_depth = 0;
    std::map<mi::Size, const Node*> m_temporaries;
};

namespace {

bool EvalNode(const Node* node, const ShadingPoint& point, RValue* out, std::string* error, int depth) {
    if (depth > 4096) {
        *error = "evaluation too deep";
        return false;
    }
    if (node->op == Node::Constant) {
        *out = node->constant;
        return true;
    }
    if (node->op == Node::Df) {
        out->kind = RValue::Df;
        return true;
    }
    if (node->op == Node::Conditional) {
        RValue c;
        if (node->args.size() != 3 || !EvalNode(node->args[0], point, &c, error, depth + 1)) return false;
        return EvalNode(node->args[c.v[0] != 0 ? 1 : 2], point, out, error, depth + 1);
    }
    // Arguments on the stack for the common small calls.
    RValue small[12];
    std::vector<RValue> large;
    RValue* args = small;
    if (node->args.size() > 12) {
        large.resize(node->args.size());
        args = large.data();
    }
    for (std::size_t i = 0; i < node->args.size(); ++i) {
        if (!EvalNode(node->args[i], point, &args[i], error, depth + 1)) return false;
    }
    const std::size_t n = node->args.size();
    switch (node->op) {
        case Node::Call:
            if (!node->fn(args, n, point, out, error)) {
                if (error->empty()) *error = "cannot evaluate '" + node->text + "' with these arguments";
                return false;
            }
            return true;
        case Node::StructCtor:
            *out = MakeAggregate(RValue::Struct, &node->names, args, n);
            return true;
        case Node::ArrayCtor:
            *out = MakeAggregate(RValue::Array, nullptr, args, n);
            return true;
        case Node::TypeCtor:
            return Construct(node->text, std::vector<RValue>(args, args + n), out, error);
        case Node::Member:
            return SelectField(args[0], node->text, out, error);
        case Node::Index: {
            const long i = ToInteger<long>(args[1].v[0]);
            if (args[0].kind == RValue::Array && args[0].agg) {
                if (i < 0 || i >= static_cast<long>(args[0].agg->items.size())) {
                    *error = "array index out of range";
                    return false;
                }
                *out = args[0].agg->items[i];
                return true;
            }
            if (args[0].kind == RValue::Matrix) {
                const int rows = args[0].n / args[0].cols;
                if (i < 0 || i >= args[0].cols) {
                    *error = "matrix index out of range";
                    return false;
                }
                *out = Vec(RValue::Vector, rows, args[0].v + i * rows);
                return true;
            }
            if (i < 0 || i >= args[0].n) {
                *error = "index out of range";
                return false;
            }
            *out = Scalar(args[0].kind == RValue::Int ? RValue::Int : RValue::Float, args[0].v[i]);
            return true;
        }
        case Node::Unary: {
            RValue r = args[0];
            if (node->text == "!") {
                *out = Scalar(RValue::Bool, r.v[0] == 0);
                return true;
            }
            for (int i = 0; i < r.n; ++i) {
                if (node->text == "-") r.v[i] = -r.v[i];
                else if (node->text == "~") r.v[i] = static_cast<double>(~ToInteger<long long>(r.v[i]));
            }
            *out = r;
            return true;
        }
        case Node::Binary:
            return ApplyBinary(node->text, args[0], args[1], out, error);
        default:
            *error = "unexpected node";
            return false;
    }
}

}  // namespace

EvalPlan::~EvalPlan() = default;

std::unique_ptr<EvalPlan> EvalPlan::Create(const IExpression* e, const CompiledMaterial* material, std::string* error) {
    std::unique_ptr<EvalPlan> plan(new EvalPlan());
    Planner planner(*plan, material, false);
    plan->m_root = planner.Plan(e, error);
    if (!plan->m_root) {
        return nullptr;
    }
    plan->m_uniform = planner.Uniform();
    plan->m_type = e->get_type_name();
    plan->FoldUniformNodes();
    return plan;
}

// Nodes are created before their arguments, so walking them backwards meets arguments first:
// every node that reads no varying state is evaluated once here and becomes a constant.
void EvalPlan::FoldUniformNodes() {
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        Node& node = **it;
        for (const Node* arg : node.args) {
            node.varying = node.varying || arg->varying;
        }
        if (node.varying || node.op == Node::Constant || node.op == Node::Df) {
            continue;
        }
        RValue value;
        std::string error;
        ThreadArena().used = 0;
        if (EvalNode(&node, ShadingPoint{}, &value, &error, 0) && value.kind != RValue::Df) {
            node.op = Node::Constant;
            node.constant = Persist(value);
            node.args.clear();
        }
    }
}

// A copy of `value` whose aggregates the plan owns.
RValue EvalPlan::Persist(const RValue& value) {
    RValue copy = value;
    if (value.agg) {
        m_aggregates.push_back(std::make_unique<Aggregate>(*value.agg));
        Aggregate* agg = m_aggregates.back().get();
        for (RValue& item : agg->items) {
            item = Persist(item);
        }
        copy.agg = agg;
    }
    return copy;
}

bool EvalPlan::Evaluate(const ShadingPoint& point, RValue* out, std::string* error) const {
    ThreadArena().used = 0;
    return EvalNode(m_root, point, out, error, 0);
}

Handle<const IExpression> FoldConstant(const IExpression* call) {
    Handle<const mi::neuraylib::IExpression_direct_call> direct(call->get_interface<mi::neuraylib::IExpression_direct_call>());
    if (!direct) {
        return {};
    }
    Handle<const mi::neuraylib::IExpression_list> args(direct->get_arguments());
    for (mi::Size i = 0; i < args->get_size(); ++i) {
        Handle<const IExpression> arg(args->get_expression(i));
        if (arg->get_kind() != IExpression::EK_CONSTANT) {
            return {};
        }
    }
    const std::string type = call->get_type_name();
    if (!IsNumericType(type) && type != "bool" && type != "string") {
        return {};  // structs stay calls, so paths into them stay
    }
    EvalPlan plan;
    Planner planner(plan, nullptr, true);
    std::string error;
    const Node* root = planner.Plan(call, &error);
    if (!root || root->op == Node::StructCtor || root->op == Node::ArrayCtor) {
        return {};
    }
    RValue result;
    ThreadArena().used = 0;
    if (!EvalNode(root, ShadingPoint{}, &result, &error, 0)) {
        return {};
    }
    IValue* value = ToValue(result, type);
    if (!value) {
        return {};
    }
    return Handle<const IExpression>(new ConstantExpression(value));
}

}  // namespace mdlsdk
