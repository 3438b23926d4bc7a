// The last pass of compilation: every call met more than once in the expression DAG becomes a
// temporary of the compiled material.
#include "compiler.h"

#include <unordered_map>

namespace mdlsdk {

using compiler::Expr;
using compiler::NewList;
using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_direct_call;
using mi::neuraylib::IExpression_list;

namespace {

// Replaces every call met more than once in the DAG by a temporary.
class Temporaries {
public:
    explicit Temporaries(const IExpression* root) { Count(root); }

    Expr Rewrite(const IExpression* e) {
        if (e->get_kind() != IExpression::EK_DIRECT_CALL) {
            return mi::base::make_handle_dup(e);
        }
        const auto existing = m_index.find(e);
        if (existing != m_index.end()) {
            return Expr(new TemporaryExpression(existing->second, TypeName(e)));
        }
        Handle<const IExpression_direct_call> call(e->get_interface<IExpression_direct_call>());
        Handle<const IExpression_list> args(call->get_arguments());
        auto list = NewList();
        for (mi::Size i = 0; i < args->get_size(); ++i) {
            Handle<const IExpression> arg(args->get_expression(i));
            list->add_expression(args->get_name(i), Rewrite(arg.get()).get());
        }
        Expr rebuilt(new DirectCallExpression(call->get_definition(), TypeName(e), list.get()));
        if (m_uses[e] > 1) {
            const mi::Size index = m_temporaries.size();
            m_temporaries.push_back(rebuilt);
            m_index[e] = index;
            return Expr(new TemporaryExpression(index, TypeName(e)));
        }
        return rebuilt;
    }

    std::vector<Expr> Take() { return std::move(m_temporaries); }

private:
    void Count(const IExpression* e) {
        if (e->get_kind() != IExpression::EK_DIRECT_CALL) {
            return;
        }
        if (++m_uses[e] > 1) {
            return;  // its arguments were counted the first time
        }
        Handle<const IExpression_direct_call> call(e->get_interface<IExpression_direct_call>());
        Handle<const IExpression_list> args(call->get_arguments());
        for (mi::Size i = 0; i < args->get_size(); ++i) {
            Handle<const IExpression> arg(args->get_expression(i));
            Count(arg.get());
        }
    }

    std::unordered_map<const IExpression*, int> m_uses;
    std::unordered_map<const IExpression*, mi::Size> m_index;
    std::vector<Expr> m_temporaries;
};

}  // namespace

mi::neuraylib::ICompiled_material* FinishCompiledMaterial(const IExpression* body, const std::string& module_file) {
    Temporaries temporaries(body);
    Expr rewritten = temporaries.Rewrite(body);
    return new CompiledMaterial(rewritten.get_interface<const IExpression_direct_call>(), temporaries.Take(), module_file);
}

}  // namespace mdlsdk
