// Planning expressions: constants converted once, temporaries planned once, and each call
// resolved to its operation.
#include "planner.h"

#include <mi/neuraylib/icompiled_material.h>

#include "budget.h"
#include "compiled.h"
#include "expressions.h"
#include "types.h"

namespace mdlsdk {

using mi::neuraylib::IExpression;
using mi::neuraylib::IValue;
using Node = EvalPlan::Node;

const Node* Planner::Plan(const IExpression* e, std::string* error) {
    if (m_plan.m_nodes.size() >= budget::kMaxPlanNodes) {
        *error = budget::Exceeded("the expression", std::to_string(budget::kMaxPlanNodes) + " evaluation nodes");
        return nullptr;
    }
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

Node* Planner::New() {
    m_plan.m_nodes.push_back(std::make_unique<Node>());
    m_plan.m_nodes.back()->slot = m_plan.m_nodes.size() - 1;
    return m_plan.m_nodes.back().get();
}

const Node* Planner::PlanCall(const IExpression* e, std::string* error) {
    Handle<const mi::neuraylib::IExpression_direct_call> call(e->get_interface<mi::neuraylib::IExpression_direct_call>());
    const std::string definition = call->get_definition();
    const std::string type = TypeName(e);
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

}  // namespace mdlsdk
