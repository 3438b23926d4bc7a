// Evaluation of compiled expressions: constant folding while compiling, and the per-sample
// evaluation the baker runs. An expression is first planned (definitions resolved to
// operations once), then evaluated any number of times, from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mi/neuraylib/iexpression.h>

#include "image_plugin_host.h"
#include "object.h"

namespace mdlsdk {

class CompiledMaterial;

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

// The constant an all-constant call computes, or null when the call depends on the
// shading state, names something the evaluator does not compute, or is a distribution.
Handle<const mi::neuraylib::IExpression> FoldConstant(const mi::neuraylib::IExpression* call);

struct ShadingPoint {
    double u = 0.5;
    double v = 0.5;
};

class EvalPlan {
public:
    // Plans `e`, whose temporaries refer to `material` (may be null). Null with *error set
    // when something in it cannot be evaluated.
    static std::unique_ptr<EvalPlan> Create(const mi::neuraylib::IExpression* e, const CompiledMaterial* material,
                                            std::string* error);
    ~EvalPlan();

    bool Evaluate(const ShadingPoint& point, RValue* out, std::string* error) const;
    // True when no node reads the texture coordinate or the position.
    bool IsUniform() const { return m_uniform; }
    const std::string& ResultType() const { return m_type; }

    struct Node;

    EvalPlan() = default;

private:
    void FoldUniformNodes();
    RValue Persist(const RValue& value);
    std::vector<std::unique_ptr<Node>> m_nodes;  // owned; m_root among them
    std::vector<std::unique_ptr<Aggregate>> m_aggregates;  // of the constants
    const Node* m_root = nullptr;
    bool m_uniform = true;
    std::string m_type;
    friend class Planner;
};

// A run-time value as a new IValue, or null for kinds that have none (distributions).
mi::neuraylib::IValue* ToValue(const RValue& value, const std::string& type);

}  // namespace mdlsdk
