// Planning an expression for evaluation: each node's operation is resolved once (intrinsic,
// operator, constructor, distribution), temporaries are planned once and shared.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "eval.h"
#include "intrinsics.h"

namespace mdlsdk {

struct EvalPlan::Node {
    enum Op { Constant, Call, StructCtor, ArrayCtor, TypeCtor, Member, Index, Conditional, Unary, Binary, Df };
    Op op = Constant;
    RValue constant;
    std::vector<const Node*> args;
    std::vector<std::string> names;
    std::string text;  // operator, field, constructed type
    Intrinsic fn = nullptr;
    bool varying = false;  // reads the texture coordinate or the position, itself or below
    std::size_t slot = 0;  // its place in the plan, where one evaluation keeps its value
};

class Planner {
public:
    Planner(EvalPlan& plan, const CompiledMaterial* material, bool fold) : m_plan(plan), m_material(material), m_fold(fold) {}

    // The node of `e`, or null with *error set. With fold set, only what may be folded at
    // compile time is planned.
    const EvalPlan::Node* Plan(const mi::neuraylib::IExpression* e, std::string* error);

    bool Uniform() const { return m_uniform; }

private:
    EvalPlan::Node* New();
    const EvalPlan::Node* PlanCall(const mi::neuraylib::IExpression* e, std::string* error);

    EvalPlan& m_plan;
    const CompiledMaterial* m_material;
    bool m_fold;
    bool m_uniform = true;
    int m_depth = 0;
    std::map<mi::Size, const EvalPlan::Node*> m_temporaries;
};

}  // namespace mdlsdk
