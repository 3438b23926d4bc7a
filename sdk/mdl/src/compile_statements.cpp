// Compiling statement bodies: a function body is run symbolically at compile time, so that
// its result becomes one expression of its arguments, as an expression body would. Local
// variables hold expressions; a branch on a condition known only per sample merges the
// variables it assigns with `?:`; loops run while their condition folds to a constant, at
// most budget::kMaxLoopIterations times each; a return under a condition known only per
// sample guards what follows it.
#include "compiler.h"

#include <algorithm>

#include "budget.h"

namespace mdlsdk::compiler {

namespace {

// What a statement leaves its enclosing one to do.
enum class Flow { Normal, Return, Break, Continue };

bool IsConstant(const IExpression* e) { return e && e->get_kind() == IExpression::EK_CONSTANT; }

// The value of a constant condition: 1 true, 0 false, -1 not a constant.
int ConstantTruth(const IExpression* e) {
    if (!IsConstant(e)) {
        return -1;
    }
    Handle<const mi::neuraylib::IExpression_constant> k(e->get_interface<mi::neuraylib::IExpression_constant>());
    Handle<const IValue> v(k->get_value());
    return Component(v, 0) != 0.0 ? 1 : 0;
}

}  // namespace

// The state of a body being run: its variables (a flat scope; blocks restore what they
// shadow), the types they were declared with, and what it has returned so far. `done` is
// null while nothing returned, a bool expression while a return happened on some samples
// only, and the constant true once every sample returned.
struct Compiler::BodyState {
    VarScope vars;
    std::map<std::string, std::string> types;
    Expr done;
    Expr result;
    std::string return_type;
    const ModuleData* module = nullptr;

    Ctx Context() const { return Ctx{module, &vars}; }
};

Expr Compiler::Select(const Expr& condition, const Expr& if_true, const Expr& if_false) {
    if (if_true.get() == if_false.get()) {
        return if_true;
    }
    // Whether a return happened is a bool constant whenever both sides agree.
    if (TypeOf(if_true.get()) == "bool" && TypeOf(if_false.get()) == "bool" && ConstantTruth(if_true.get()) >= 0 &&
        ConstantTruth(if_true.get()) == ConstantTruth(if_false.get())) {
        return if_true;
    }
    const int truth = ConstantTruth(condition.get());
    if (truth >= 0) {
        return truth ? if_true : if_false;
    }
    std::string type = TypeOf(if_true.get());
    auto args = NewList();
    args->add_expression("cond", condition.get());
    args->add_expression("true_exp", if_true.get());
    args->add_expression("false_exp", Convert(if_false, type).get());
    return MakeCall("mdl::operator?(bool," + type + "," + type + ")", type, args);
}

Expr Compiler::RunStatementBody(const ModuleData& module, const ast::Function& function, const VarScope& parameters) {
    BodyState state;
    state.module = &module;
    state.vars.vars = parameters.vars;
    for (const auto& p : function.parameters) {
        state.types[p.name] = TypeName(module, p.type);
    }
    state.return_type = TypeName(module, function.return_type);
    const Flow flow = static_cast<Flow>(Run(*function.block_body, state));
    if (flow == Flow::Break || flow == Flow::Continue) {
        Fail(state.Context(), function.pos, "'break' or 'continue' outside a loop in '" + function.name + "'");
    }
    if (!state.result || ConstantTruth(state.done.get()) != 1) {
        Fail(state.Context(), function.pos, "function '" + function.name + "' can end without returning a value");
    }
    return state.result;
}

int Compiler::Depth(const IExpression* e) {
    if (e->get_kind() != IExpression::EK_DIRECT_CALL) {
        return 1;
    }
    const auto known = m_depths.find(e);
    if (known != m_depths.end()) {
        return known->second.second;
    }
    Handle<const IExpression_direct_call> call(e->get_interface<IExpression_direct_call>());
    Handle<const IExpression_list> args(call->get_arguments());
    int depth = 0;
    for (mi::Size i = 0; i < args->get_size(); ++i) {
        Handle<const IExpression> arg(args->get_expression(i));
        depth = std::max(depth, Depth(arg.get()));
    }
    m_depths[e] = {mi::base::make_handle_dup(e), depth + 1};
    return depth + 1;
}

Expr Compiler::Bounded(Expr value, const Ctx& ctx, ast::SourcePos pos) {
    if (Depth(value.get()) > budget::kMaxExpressionDepth) {
        Fail(ctx, pos, budget::Exceeded("the value computed here", "nesting of " +
                                        std::to_string(budget::kMaxExpressionDepth) + " expressions"));
    }
    return value;
}

void Compiler::Step(const Ctx& ctx, ast::SourcePos pos) {
    if (++m_steps > budget::kMaxCompileSteps) {
        Fail(ctx, pos, budget::Exceeded("the compilation", std::to_string(budget::kMaxCompileSteps) + " steps"));
    }
    if ((m_steps & 0xfff) == 1 && m_deadline.Expired()) {
        Fail(ctx, pos, budget::Exceeded("the compilation", "time limit"));
    }
}

int Compiler::Run(const ast::Stmt& stmt, BodyState& state) {
    Step(state.Context(), stmt.pos);
    switch (stmt.kind) {
        case ast::StmtKind::Empty:
        case ast::StmtKind::Case:
            return static_cast<int>(Flow::Normal);
        case ast::StmtKind::Compound:
            return RunBlock(stmt.body, 0, state);
        case ast::StmtKind::Declaration:
            for (const ast::VarDecl& decl : stmt.decls) {
                const std::string type = TypeName(*state.module, decl.type);
                Expr value = Bounded(DeclaredValue(decl, type, state.Context()), state.Context(), decl.pos);
                state.vars.vars[decl.name] = value;
                state.types[decl.name] = type;
            }
            return static_cast<int>(Flow::Normal);
        case ast::StmtKind::Expression:
            Perform(*stmt.expr, state);
            return static_cast<int>(Flow::Normal);
        case ast::StmtKind::Return: {
            if (!stmt.expr) {
                Fail(state.Context(), stmt.pos, "a function returning a value needs 'return <value>'");
            }
            Expr value = Bounded(Convert(Compile(*stmt.expr, state.Context()), state.return_type), state.Context(), stmt.pos);
            state.result = state.done && state.result ? Select(state.done, state.result, value) : value;
            state.done = Constant(MakeScalarValue(IValue::VK_BOOL, "bool", 1));
            return static_cast<int>(Flow::Return);
        }
        case ast::StmtKind::Break:
            return static_cast<int>(Flow::Break);
        case ast::StmtKind::Continue:
            return static_cast<int>(Flow::Continue);
        case ast::StmtKind::If:
            return RunIf(stmt, state);
        case ast::StmtKind::Switch:
            return RunSwitch(stmt, state);
        case ast::StmtKind::While:
        case ast::StmtKind::DoWhile:
        case ast::StmtKind::For:
            return RunLoop(stmt, state);
    }
    Fail(state.Context(), stmt.pos, "unsupported statement");
}

int Compiler::RunBlock(const std::vector<ast::StmtPtr>& body, std::size_t from, BodyState& state) {
    // Names declared in the block end with it; a name it shadows gets its value back.
    const std::map<std::string, Expr> outer = state.vars.vars;
    const std::map<std::string, std::string> outer_types = state.types;
    std::set<std::string> declared;
    Flow flow = Flow::Normal;
    for (std::size_t i = from; i < body.size() && flow == Flow::Normal; ++i) {
        if (body[i]->kind == ast::StmtKind::Declaration) {
            for (const auto& decl : body[i]->decls) declared.insert(decl.name);
        }
        flow = static_cast<Flow>(Run(*body[i], state));
    }
    for (const std::string& name : declared) {
        const auto it = outer.find(name);
        if (it == outer.end()) {
            state.vars.vars.erase(name);
            state.types.erase(name);
        } else {
            state.vars.vars[name] = it->second;
            state.types[name] = outer_types.at(name);
        }
    }
    return static_cast<int>(flow);
}

int Compiler::RunIf(const ast::Stmt& stmt, BodyState& state) {
    Expr condition = Compile(*stmt.expr, state.Context());
    const int truth = ConstantTruth(condition.get());
    if (truth == 1) {
        return Run(*stmt.then_branch, state);
    }
    if (truth == 0) {
        return stmt.else_branch ? Run(*stmt.else_branch, state) : static_cast<int>(Flow::Normal);
    }
    // Known per sample only: both branches run, and their variables and returns merge.
    BodyState then_state = state, else_state = state;
    const Flow then_flow = static_cast<Flow>(Run(*stmt.then_branch, then_state));
    const Flow else_flow = stmt.else_branch ? static_cast<Flow>(Run(*stmt.else_branch, else_state)) : Flow::Normal;
    if (then_flow == Flow::Break || then_flow == Flow::Continue || else_flow == Flow::Break ||
        else_flow == Flow::Continue) {
        Fail(state.Context(), stmt.pos,
             "'break' or 'continue' under a condition that is not a constant: the stand-in unrolls loops at compile time");
    }
    const Expr false_value = Constant(MakeScalarValue(IValue::VK_BOOL, "bool", 0));
    const Expr then_done = then_state.done ? then_state.done : false_value;
    const Expr else_done = else_state.done ? else_state.done : false_value;
    for (auto& [name, value] : state.vars.vars) {
        const Expr& a = then_state.vars.vars.at(name);
        const Expr& b = else_state.vars.vars.at(name);
        // A branch that returned on every sample leaves the other branch's values.
        if (then_flow == Flow::Return) value = b;
        else if (else_flow == Flow::Return) value = a;
        else value = Select(condition, a, b);
    }
    if (then_state.result || else_state.result) {
        const Expr a = then_state.result ? then_state.result : else_state.result;
        const Expr b = else_state.result ? else_state.result : then_state.result;
        state.result = Select(condition, a, b);
    }
    state.done = Select(condition, then_done, else_done);
    if (ConstantTruth(state.done.get()) == 0) {
        state.done = Expr();
    }
    return static_cast<int>(ConstantTruth(state.done.get()) == 1 ? Flow::Return : Flow::Normal);
}

int Compiler::RunSwitch(const ast::Stmt& stmt, BodyState& state) {
    Expr selector = Compile(*stmt.expr, state.Context());
    if (!IsConstant(selector.get())) {
        Fail(state.Context(), stmt.pos, "a 'switch' on a value that is not a constant is not compiled by the stand-in");
    }
    const double key = ConstantNumber(selector.get(), state.Context(), stmt.pos);
    std::size_t start = stmt.body.size(), fallback = stmt.body.size();
    for (std::size_t i = 0; i < stmt.body.size() && start == stmt.body.size(); ++i) {
        const ast::Stmt& s = *stmt.body[i];
        if (s.kind != ast::StmtKind::Case) continue;
        if (!s.expr) {
            fallback = i;
        } else if (ConstantNumber(Compile(*s.expr, state.Context()).get(), state.Context(), s.pos) == key) {
            start = i;
        }
    }
    if (start == stmt.body.size()) start = fallback;
    const Flow flow = static_cast<Flow>(RunBlock(stmt.body, start, state));
    return static_cast<int>(flow == Flow::Break ? Flow::Normal : flow);
}

int Compiler::RunLoop(const ast::Stmt& stmt, BodyState& state) {
    // The loop's own declarations (a for-initialiser) end with it.
    const std::map<std::string, Expr> outer = state.vars.vars;
    const std::map<std::string, std::string> outer_types = state.types;
    if (stmt.kind == ast::StmtKind::For && stmt.init) {
        Run(*stmt.init, state);
    }
    Flow flow = Flow::Normal;
    for (std::uint64_t iteration = 0;; ++iteration) {
        if (iteration >= budget::kMaxLoopIterations) {
            Fail(state.Context(), stmt.pos,
                 budget::Exceeded("the loop", std::to_string(budget::kMaxLoopIterations) + " iterations"));
        }
        if (stmt.expr && !(stmt.kind == ast::StmtKind::DoWhile && iteration == 0)) {
            const int truth = ConstantTruth(Compile(*stmt.expr, state.Context()).get());
            if (truth < 0) {
                Fail(state.Context(), stmt.expr->pos,
                     "a loop condition that is not a constant: the stand-in unrolls loops at compile time");
            }
            if (truth == 0) break;
        }
        flow = static_cast<Flow>(Run(*stmt.then_branch, state));
        if (flow == Flow::Break) {
            flow = Flow::Normal;
            break;
        }
        if (flow == Flow::Return) break;
        flow = Flow::Normal;
        for (const auto& update : stmt.updates) Perform(*update, state);
        Step(state.Context(), stmt.pos);
    }
    for (auto it = state.vars.vars.begin(); it != state.vars.vars.end();) {
        if (!outer.count(it->first)) {
            state.types.erase(it->first);
            it = state.vars.vars.erase(it);
        } else {
            ++it;
        }
    }
    // A name the initialiser shadowed gets its value back.
    if (stmt.kind == ast::StmtKind::For && stmt.init && stmt.init->kind == ast::StmtKind::Declaration) {
        for (const auto& decl : stmt.init->decls) {
            const auto it = outer.find(decl.name);
            if (it != outer.end()) {
                state.vars.vars[decl.name] = it->second;
                state.types[decl.name] = outer_types.at(decl.name);
            }
        }
    }
    return static_cast<int>(flow);
}

Expr Compiler::DeclaredValue(const ast::VarDecl& decl, const std::string& type, const Ctx& ctx) {
    if (decl.init || decl.has_ctor) {
        return CompileDeclarator(decl, ctx);
    }
    // "T[N] a;": N default elements.
    if (decl.type.is_array && decl.type.array_size) {
        const double size = ConstantNumber(Compile(*decl.type.array_size, ctx).get(), ctx, decl.pos);
        if (!(size >= 0 && size <= static_cast<double>(budget::kMaxLoopIterations))) {
            Fail(ctx, decl.pos, "array size out of range");
        }
        ast::Expr array(ast::ExprKind::ArrayConstruct, decl.pos);
        array.type.name = decl.type.name;
        array.type.is_array = true;
        for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
            auto element = std::make_unique<ast::Expr>(ast::ExprKind::Call, decl.pos);
            element->name = decl.type.name;
            array.arguments.push_back({"", std::move(element), decl.pos});
        }
        return Compile(array, ctx);
    }
    return Convert(CompileDeclarator(decl, ctx), type);
}

void Compiler::Perform(const ast::Expr& e, BodyState& state) {
    Step(state.Context(), e.pos);
    if (e.kind == ast::ExprKind::Assign) {
        Expr value;
        if (e.text == "=") {
            value = Compile(*e.operands[1], state.Context());
        } else {
            ast::Expr binary(ast::ExprKind::Binary, e.pos);
            binary.text = e.text.substr(0, e.text.size() - 1);
            binary.operands.push_back(CloneExpr(*e.operands[0]));
            binary.operands.push_back(CloneExpr(*e.operands[1]));
            value = Compile(binary, state.Context());
        }
        Store(*e.operands[0], value, state);
        return;
    }
    if (e.kind == ast::ExprKind::Unary && e.text.find('x') != std::string::npos) {
        ast::Expr binary(ast::ExprKind::Binary, e.pos);
        binary.text.push_back(e.text.find('+') != std::string::npos ? '+' : '-');
        binary.operands.push_back(CloneExpr(*e.operands[0]));
        auto one = std::make_unique<ast::Expr>(ast::ExprKind::IntLiteral, e.pos);
        one->int_value = 1;
        binary.operands.push_back(std::move(one));
        Store(*e.operands[0], Compile(binary, state.Context()), state);
        return;
    }
    // Functions have no side effects: any other expression statement changes nothing.
    Compile(e, state.Context());
}

void Compiler::Store(const ast::Expr& target, Expr value, BodyState& state) {
    const Ctx ctx = state.Context();
    if (target.kind == ast::ExprKind::Name && !target.name.absolute && target.name.parts.size() == 1) {
        const std::string& name = target.name.parts[0];
        const auto type = state.types.find(name);
        if (type == state.types.end()) {
            Fail(ctx, target.pos, "assignment to '" + name + "', which is no local variable or parameter");
        }
        state.vars.vars[name] = Bounded(Convert(value, type->second), ctx, target.pos);
        return;
    }
    if (target.kind != ast::ExprKind::Member && target.kind != ast::ExprKind::Index) {
        Fail(ctx, target.pos, "the left side of an assignment must be a variable, a field or an element");
    }
    // An element or field: the whole value is built anew with that part replaced.
    const Expr whole = Compile(*target.operands[0], ctx);
    const std::string type = TypeOf(whole.get());
    std::string part;
    if (target.kind == ast::ExprKind::Member) {
        part = target.text;
    } else {
        Expr index = Compile(*target.operands[1], ctx);
        if (!IsConstant(index.get())) {
            Fail(ctx, target.pos, "an element assignment needs a constant index in the stand-in");
        }
        part = std::to_string(static_cast<long long>(ConstantNumber(index.get(), ctx, target.pos)));
    }
    Store(*target.operands[0], Replaced(whole, part, value, target.kind == ast::ExprKind::Index, ctx, target.pos),
          state);
}

Expr Compiler::Replaced(const Expr& whole, const std::string& part, const Expr& value, bool indexed, const Ctx& ctx,
                        ast::SourcePos pos) {
    const std::string type = TypeOf(whole.get());
    // A constructor call (struct or array) gets that argument replaced.
    if (whole->get_kind() == IExpression::EK_DIRECT_CALL) {
        Handle<const IExpression_direct_call> call(whole->get_interface<IExpression_direct_call>());
        const std::string definition = call->get_definition();
        static const std::string kArray = "[](...)";
        const bool array = definition.size() > kArray.size() &&
                           definition.compare(definition.size() - kArray.size(), kArray.size(), kArray) == 0;
        if ((array && indexed) || (!indexed && IsStructConstructor(definition, type))) {
            Handle<const IExpression_list> args(call->get_arguments());
            if (args->get_index(part.c_str()) == static_cast<mi::Size>(-1)) {
                Fail(ctx, pos, "'" + type + "' has no element or field '" + part + "'");
            }
            auto list = NewList();
            for (mi::Size i = 0; i < args->get_size(); ++i) {
                Handle<const IExpression> arg(args->get_expression(i));
                const bool replaced = part == args->get_name(i);
                list->add_expression(args->get_name(i), replaced ? Convert(value, TypeOf(arg.get())).get() : arg.get());
            }
            return MakeCall(definition, type, list);
        }
    }
    // A vector gets a constructor of its components.
    const std::string scalar = ScalarOf(type);
    const int n = ComponentCount(type);
    if (!scalar.empty() && n > 1 && n <= 4 && type.find('x') == std::string::npos) {
        int which = -1;
        if (indexed) {
            which = std::stoi(part);
        } else if (part.size() == 1) {
            static const std::string kXyzw = "xyzw", kRgba = "rgba";
            which = static_cast<int>(kXyzw.find(part[0]) != std::string::npos ? kXyzw.find(part[0]) : kRgba.find(part[0]));
        }
        if (which < 0 || which >= n) {
            Fail(ctx, pos, "'" + type + "' has no component '" + part + "'");
        }
        auto list = NewList();
        std::string signature;
        for (int i = 0; i < n; ++i) {
            Expr component;
            if (i == which) {
                component = Convert(value, scalar);
            } else {
                auto args = NewList();
                args->add_expression("a", whole.get());
                args->add_expression("i", Constant(MakeScalarValue(IValue::VK_INT, "int", i)).get());
                component = MakeCall("mdl::operator[](" + type + ",int)", scalar, args);
            }
            signature += (i ? "," : "") + scalar;
            list->add_expression(std::to_string(i).c_str(), component.get());
        }
        return MakeCall("mdl::" + type + "(" + signature + ")", type, list);
    }
    Fail(ctx, pos, "the stand-in cannot assign to part '" + part + "' of a '" + type + "' that is not built here");
}

}  // namespace mdlsdk::compiler
