// The ::math intrinsics, element-wise over scalars, vectors and colours.
#include "intrinsics.h"

#include <algorithm>
#include <cmath>

namespace mdlsdk {

namespace {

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

}  // namespace

bool Normalize(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 1) return false;
    const double l = std::sqrt(DotN(a[0], a[0]));
    *out = a[0];
    for (int i = 0; i < out->n; ++i) out->v[i] = l > 0 ? a[0].v[i] / l : 0.0;
    return true;
}

void AddMathIntrinsics(IntrinsicTable& table) {
    table.insert({
        {"::math::sin", {Unary1<Sin>, false, true}},
        {"::math::cos", {Unary1<Cos>, false, true}},
        {"::math::tan", {Unary1<Tan>, false, true}},
        {"::math::asin", {Unary1<Asin>, false, true}},
        {"::math::acos", {Unary1<Acos>, false, true}},
        {"::math::atan", {Unary1<Atan>, false, true}},
        {"::math::exp", {Unary1<Exp>, false, true}},
        {"::math::exp2", {Unary1<Exp2>, false, true}},
        {"::math::log", {Unary1<LogE>, false, true}},
        {"::math::log2", {Unary1<Log2>, false, true}},
        {"::math::log10", {Unary1<Log10>, false, true}},
        {"::math::sqrt", {Unary1<Sqrt>, false, true}},
        {"::math::rsqrt", {Unary1<Rsqrt>, false, true}},
        {"::math::abs", {Unary1<Abs>, false, true}},
        {"::math::floor", {Unary1<Floor>, false, true}},
        {"::math::ceil", {Unary1<Ceil>, false, true}},
        {"::math::round", {Unary1<Round>, false, true}},
        {"::math::frac", {Unary1<Frac>, false, true}},
        {"::math::saturate", {Unary1<Saturate>, false, true}},
        {"::math::sign", {Unary1<Sign>, false, true}},
        {"::math::radians", {Unary1<Radians>, false, true}},
        {"::math::degrees", {Unary1<Degrees>, false, true}},
        {"::math::pow", {Binary2<Pow>, false, true}},
        {"::math::min", {Binary2<Min>, false, true}},
        {"::math::max", {Binary2<Max>, false, true}},
        {"::math::atan2", {Binary2<Atan2>, false, true}},
        {"::math::fmod", {Binary2<Fmod>, false, true}},
        {"::math::step", {Binary2<Step>, false, true}},
        {"::math::lerp", {Lerp, false, true}},
        {"::math::clamp", {Clamp, false, true}},
        {"::math::smoothstep", {Smoothstep, false, true}},
        {"::math::dot", {Dot, false, true}},
        {"::math::length", {Length, false, true}},
        {"::math::distance", {Distance, false, true}},
        {"::math::normalize", {Normalize, false, true}},
        {"::math::cross", {Cross, false, true}},
        {"::math::luminance", {Luminance, false, true}},
        {"::math::average", {Average, false, true}},
        {"::math::max_value", {MaxValue, false, true}},
        {"::math::min_value", {MinValue, false, true}},
        {"::math::all", {All, false, true}},
        {"::math::any", {Any, false, true}},
    });
}

}  // namespace mdlsdk
