// Run-time values of the evaluator and the small helpers every operation builds them with.
// Kept inline: they run for every node of every sample.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <mi/neuraylib/iexpression.h>

#include "image_plugin_host.h"

namespace mdlsdk {

// A run-time value. Numbers are held as doubles: scalars (n 1), vectors (n 2..4), colours
// (n 3), matrices (n = cols * rows, column after column). Strings, resources, structs and
// arrays live in an aggregate the value points to but does not own: the plan owns those of
// its constants, a per-thread arena those made while evaluating (valid until the thread's
// next evaluation). No reference counts are touched per sample.
struct Aggregate;
struct RValue {
    enum Kind : std::uint8_t { None, Bool, Int, Float, Double, Vector, Matrix, Color, String, Enum, Texture, Struct, Array, Df };
    Kind kind = None;
    std::uint8_t n = 0;
    std::uint8_t cols = 0;
    double v[16] = {};
    const Aggregate* agg = nullptr;
};

struct Aggregate {
    std::string type;
    std::string text;                 // string value, enum name, resource path
    const std::vector<std::string>* names = nullptr;  // struct field names (not owned)
    std::vector<RValue> items;        // struct fields, array elements
    std::shared_ptr<const DecodedImage> image;  // decoded texture (null: invalid or not yet read)
    int gamma = 0;                    // tex::gamma_mode of a texture
};

// ---- building values

inline RValue Scalar(RValue::Kind kind, double x) {
    RValue r;
    r.kind = kind;
    r.n = 1;
    r.v[0] = x;
    return r;
}

inline RValue Vec(RValue::Kind kind, int n, const double* x) {
    RValue r;
    r.kind = kind;
    r.n = static_cast<std::uint8_t>(n);
    for (int i = 0; i < n; ++i) r.v[i] = x[i];
    return r;
}

inline RValue Vec3(double x, double y, double z) {
    const double a[3] = {x, y, z};
    return Vec(RValue::Vector, 3, a);
}

inline bool IsNumber(const RValue& r) {
    return r.kind == RValue::Bool || r.kind == RValue::Int || r.kind == RValue::Float || r.kind == RValue::Double ||
           r.kind == RValue::Vector || r.kind == RValue::Matrix || r.kind == RValue::Color || r.kind == RValue::Enum;
}

inline double Num(const RValue& r, int i = 0) { return r.n == 1 ? r.v[0] : r.v[i]; }

inline RValue::Kind ScalarKindOf(const std::string& scalar) {
    if (scalar == "bool") return RValue::Bool;
    if (scalar == "int") return RValue::Int;
    if (scalar == "double") return RValue::Double;
    return RValue::Float;
}

// The kind of an element-wise result of a and b.
inline RValue::Kind Combine(const RValue& a, const RValue& b) {
    if (a.kind == RValue::Color || b.kind == RValue::Color) return RValue::Color;
    if (a.kind == RValue::Matrix || b.kind == RValue::Matrix) return RValue::Matrix;
    if (a.kind == RValue::Vector || b.kind == RValue::Vector) return RValue::Vector;
    if (a.kind == RValue::Double || b.kind == RValue::Double) return RValue::Double;
    if (a.kind == RValue::Float || b.kind == RValue::Float) return RValue::Float;
    return RValue::Int;
}

// An identity matrix of size x size.
inline bool Identity(int size, RValue* out) {
    RValue r;
    r.kind = RValue::Matrix;
    r.cols = static_cast<std::uint8_t>(size);
    r.n = static_cast<std::uint8_t>(size * size);
    for (int i = 0; i < size; ++i) r.v[i * size + i] = 1.0;
    *out = r;
    return true;
}

inline const DecodedImage* ImageOf(const RValue& tex) {
    return tex.kind == RValue::Texture && tex.agg ? tex.agg->image.get() : nullptr;
}

// ---- aggregates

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

inline Arena& ThreadArena() {
    thread_local Arena arena;
    return arena;
}

inline RValue MakeStruct(const std::vector<std::string>* names, std::initializer_list<RValue> items) {
    Aggregate* agg = ThreadArena().New();
    agg->names = names;
    agg->items.assign(items.begin(), items.end());
    RValue r;
    r.kind = RValue::Struct;
    r.agg = agg;
    return r;
}

inline RValue MakeAggregate(RValue::Kind kind, const std::vector<std::string>* names, const RValue* items, std::size_t count) {
    Aggregate* agg = ThreadArena().New();
    agg->names = names;
    agg->items.assign(items, items + count);
    RValue r;
    r.kind = kind;
    r.agg = agg;
    return r;
}

inline const RValue* Field(const RValue& s, const std::string& name) {
    if (s.kind != RValue::Struct || !s.agg || !s.agg->names) return nullptr;
    const auto& names = *s.agg->names;
    for (std::size_t i = 0; i < names.size() && i < s.agg->items.size(); ++i) {
        if (names[i] == name) return &s.agg->items[i];
    }
    return nullptr;
}

// Defines name() as the field names of a struct the evaluator builds itself, in static
// storage as Aggregate::names wants them.
#define RVALUE_STRUCT_FIELDS(name, ...)                                   \
    const std::vector<std::string>& name() {                              \
        static const std::vector<std::string> kNames = {__VA_ARGS__};     \
        return kNames;                                                    \
    }

// ---- conversion from and to the SDK's values

// The run-time value of an IValue; aggregates it needs go into `store`, textures are read
// through the texture cache.
RValue FromValue(const mi::neuraylib::IValue* value, std::vector<std::unique_ptr<Aggregate>>& store);
// A run-time value as a new IValue, or null for kinds that have none (distributions).
mi::neuraylib::IValue* ToValue(const RValue& value, const std::string& type);

}  // namespace mdlsdk
