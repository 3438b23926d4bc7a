// Evaluation of compiled expressions: constant folding while compiling, and the per-sample
// evaluation the baker runs. An expression is first planned (definitions resolved to
// operations once), then evaluated any number of times, from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mi/neuraylib/iexpression.h>

#include "object.h"
#include "rvalue.h"

namespace mdlsdk {

class CompiledMaterial;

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
    std::size_t NodeCount() const { return m_nodes.size(); }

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

}  // namespace mdlsdk
