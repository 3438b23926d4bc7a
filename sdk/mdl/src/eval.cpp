// The evaluator: planned nodes evaluated per sample; nodes that read no varying state are
// evaluated once when the plan is made; and all-constant calls folded while compiling.
// Distributions evaluate to an opaque value.
#include "eval.h"

#include "expressions.h"
#include "numbers.h"
#include "operators.h"
#include "planner.h"
#include "texture_cache.h"
#include "types.h"

namespace mdlsdk {

using mi::neuraylib::IExpression;
using mi::neuraylib::IValue;

namespace {

using Node = EvalPlan::Node;

// The values of one evaluation, by node slot: a node reached along several paths (a shared
// temporary, an argument used twice) is computed once per evaluation, which keeps an
// evaluation linear in the plan's nodes. A slot is valid when its stamp is the evaluation's.
struct Memo {
    std::vector<RValue> values;
    std::vector<std::uint64_t> stamps;
    std::uint64_t generation = 0;
};

Memo& ThreadMemo() {
    thread_local Memo memo;
    return memo;
}

// Starts an evaluation of a plan of `nodes` nodes on this thread.
void BeginEvaluation(std::size_t nodes) {
    Memo& memo = ThreadMemo();
    ThreadArena().used = 0;
    ++memo.generation;
    if (memo.values.size() < nodes) {
        memo.values.resize(nodes);
        memo.stamps.resize(nodes, 0);
    }
}

bool EvalNodeOnce(const Node* node, const ShadingPoint& point, RValue* out, std::string* error, int depth);

bool EvalNode(const Node* node, const ShadingPoint& point, RValue* out, std::string* error, int depth) {
    if (node->op == Node::Constant) {
        *out = node->constant;
        return true;
    }
    Memo& memo = ThreadMemo();
    const bool cached = node->slot < memo.stamps.size();
    if (cached && memo.stamps[node->slot] == memo.generation) {
        *out = memo.values[node->slot];
        return true;
    }
    if (!EvalNodeOnce(node, point, out, error, depth)) {
        return false;
    }
    if (cached) {
        memo.values[node->slot] = *out;
        memo.stamps[node->slot] = memo.generation;
    }
    return true;
}

bool EvalNodeOnce(const Node* node, const ShadingPoint& point, RValue* out, std::string* error, int depth) {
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
    const ImageBudgetScope images;
    Planner planner(*plan, material, false);
    plan->m_root = planner.Plan(e, error);
    if (!plan->m_root) {
        return nullptr;
    }
    plan->m_uniform = planner.Uniform();
    plan->m_type = TypeName(e);
    plan->FoldUniformNodes();
    return plan;
}

// Every node that reads no varying state is evaluated once here and becomes a constant. The
// nodes are visited arguments first (a post-order walk from the root): a temporary planned
// once is an argument of nodes made before it and after it, so the order the nodes were made
// in is not an order of their arguments.
void EvalPlan::FoldUniformNodes() {
    std::vector<Node*> order;
    std::vector<char> seen(m_nodes.size(), 0);
    std::vector<std::pair<Node*, std::size_t>> stack;
    auto visit = [&](const Node* node) {
        if (!seen[node->slot]) {
            seen[node->slot] = 1;
            stack.emplace_back(m_nodes[node->slot].get(), 0);
        }
    };
    visit(m_root);
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->args.size()) {
            visit(node->args[next++]);
            continue;
        }
        order.push_back(node);
        stack.pop_back();
    }
    for (Node* node_ptr : order) {
        Node& node = *node_ptr;
        for (const Node* arg : node.args) {
            node.varying = node.varying || arg->varying;
        }
        if (node.varying || node.op == Node::Constant || node.op == Node::Df) {
            continue;
        }
        RValue value;
        std::string error;
        BeginEvaluation(m_nodes.size());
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
    BeginEvaluation(m_nodes.size());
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
    const std::string type = TypeName(call);
    if (!IsNumericType(type) && type != "bool" && type != "string") {
        return {};  // structs stay calls, so paths into them stay
    }
    EvalPlan plan;
    const ImageBudgetScope images;
    Planner planner(plan, nullptr, true);
    std::string error;
    const Node* root = planner.Plan(call, &error);
    if (!root || root->op == Node::StructCtor || root->op == Node::ArrayCtor) {
        return {};
    }
    RValue result;
    BeginEvaluation(plan.NodeCount());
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
