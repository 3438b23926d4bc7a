// Compiling expressions: literals, names, operators, let-bindings, casts and field access
// become constants and direct calls, with the implicit conversions they need.
#include "compiler.h"

#include <algorithm>
#include <set>

namespace mdlsdk::compiler {

// Each case compiles its operands first and then wraps them in a call whose name holds the operand
// types: `a + 1` with a float a becomes mdl::operator+(float,int). Variables are found through
// ctx.scope, module-level names through ctx.module.
Expr Compiler::Compile(const ast::Expr& e, const Ctx& ctx) {
    // The counter is a member, so it goes on counting when a constant, a default or a declarator
    // leads back in here. Endless recursion thus ends in an error and not in a stack overflow.
    if (++m_depth > kMaxInlineDepth * 8) {
        Fail(ctx, e.pos, "expression nesting too deep");
    }
    // Takes the increment back on whichever return of the switch is used, so siblings do not add
    // up, only nesting.
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{m_depth};
    Step(ctx, e.pos);
    switch (e.kind) {
        case ast::ExprKind::BoolLiteral:
            return Constant(MakeScalarValue(IValue::VK_BOOL, "bool", e.bool_value ? 1 : 0));
        case ast::ExprKind::IntLiteral:
            return Constant(MakeScalarValue(IValue::VK_INT, "int", static_cast<double>(e.int_value)));
        case ast::ExprKind::FloatLiteral:
            return e.is_double ? Constant(MakeScalarValue(IValue::VK_DOUBLE, "double", e.float_value))
                               : FloatConstant(e.float_value);
        case ast::ExprKind::StringLiteral: {
            auto* v = new Value(IValue::VK_STRING, "string");
            v->SetString(e.text);
            return Constant(v);
        }
        case ast::ExprKind::Name:
            return CompileName(e, ctx);
        case ast::ExprKind::Call:
            return CompileCall(e, ctx);
        case ast::ExprKind::ArrayConstruct: {
            auto args = NewList();
            // Only the element type is wanted, so a fresh reference without the array part is
            // looked up.
            std::string element = TypeName(*ctx.module, ast::TypeRef{ast::Frequency::None, e.type.name, false, nullptr, "", e.pos});
            for (std::size_t i = 0; i < e.arguments.size(); ++i) {
                // Elements are named by their index, "0", "1" and so on, the names under which
                // Replaced looks for them.
                args->add_expression(std::to_string(i).c_str(), Compile(*e.arguments[i].value, ctx).get());
            }
            // User types already start with `::` and built-in ones do not: float gives
            // mdl::float[](...) and ::m::S gives mdl::m::S[](...). Replaced recognises an array by
            // this ending. The result type includes the count, such as float[3].
            return MakeCall("mdl" + std::string(element.rfind("::", 0) == 0 ? "" : "::") + element + "[](...)",
                            element + "[" + std::to_string(e.arguments.size()) + "]", args);
        }
        case ast::ExprKind::Unary: {
            Expr x = Compile(*e.operands[0], ctx);
            // An x in the operator text marks increment and decrement. Perform handles them as
            // statements; inside an expression there is no variable to store to.
            if (e.text.find('x') != std::string::npos) {
                Fail(ctx, e.pos, "increment and decrement need a variable");
            }
            auto args = NewList();
            args->add_expression("x", x.get());
            const std::string type = e.text == "!" ? "bool" : TypeOf(x.get());
            return MakeCall("mdl::operator" + e.text + "(" + TypeOf(x.get()) + ")", type, args);
        }
        case ast::ExprKind::Binary: {
            Expr x = Compile(*e.operands[0], ctx);
            Expr y = Compile(*e.operands[1], ctx);
            static const std::set<std::string> kLogical = {"==", "!=", "<", "<=", ">", ">=", "&&", "||"};
            // Comparisons and logical operators give bool whatever they compare; only the others
            // ask for the common arithmetic type.
            const std::string type = kLogical.count(e.text) ? "bool" : ArithmeticResult(TypeOf(x.get()), TypeOf(y.get()));
            auto args = NewList();
            args->add_expression("x", x.get());
            args->add_expression("y", y.get());
            return MakeCall("mdl::operator" + e.text + "(" + TypeOf(x.get()) + "," + TypeOf(y.get()) + ")", type, args);
        }
        case ast::ExprKind::Conditional: {
            // All three operands are compiled before the condition is looked at, so an error in
            // the branch not taken is still reported.
            Expr c = Compile(*e.operands[0], ctx);
            Expr t = Compile(*e.operands[1], ctx);
            Expr f = Compile(*e.operands[2], ctx);
            // A constant condition picks its branch: defaults such as "enabled ? a : b".
            if (c->get_kind() == IExpression::EK_CONSTANT) {
                Handle<const mi::neuraylib::IExpression_constant> k(c->get_interface<mi::neuraylib::IExpression_constant>());
                Handle<const IValue> v(k->get_value());
                // Returning the branch itself leaves no trace of the conditional, so loops and
                // switches that need constants can go on folding.
                return Component(v, 0) != 0.0 ? t : f;
            }
            std::string type = TypeOf(t.get());
            if (ConversionCost(type, TypeOf(f.get())) == 1) {
                type = TypeOf(f.get());
            }
            auto args = NewList();
            args->add_expression("cond", c.get());
            args->add_expression("true_exp", t.get());
            args->add_expression("false_exp", f.get());
            return MakeCall("mdl::operator?(bool," + type + "," + type + ")", type, args);
        }
        case ast::ExprKind::Member:
            return CompileMember(e, ctx);
        case ast::ExprKind::Index: {
            Expr a = Compile(*e.operands[0], ctx);
            Expr i = Compile(*e.operands[1], ctx);
            auto args = NewList();
            args->add_expression("a", a.get());
            args->add_expression("i", i.get());
            return MakeCall("mdl::operator[](" + TypeOf(a.get()) + ",int)", ElementType(TypeOf(a.get())), args);
        }
        case ast::ExprKind::Let: {
            VarScope scope;
            scope.parent = ctx.scope;
            // The context points at scope and does not copy it. Each declaration therefore sees
            // the ones before it, and the body sees them all.
            const Ctx inner{ctx.module, &scope};
            for (const ast::VarDecl& decl : e.decls) {
                scope.vars[decl.name] = CompileDeclarator(decl, inner);
            }
            return Compile(*e.operands[0], inner);
        }
        case ast::ExprKind::Cast: {
            // Casts between structs or enums of the same layout keep the value.
            Expr x = Compile(*e.operands[0], ctx);
            const std::string target = TypeName(*ctx.module, e.type);
            // Without a cast call around it, a constructor stays visible to Member, which can then
            // still read its fields directly.
            if (TypeOf(x.get()) == target) {
                return x;
            }
            auto args = NewList();
            args->add_expression("cast", x.get());
            return Expr(new DirectCallExpression("mdl::operator_cast(" + TypeOf(x.get()) + ")", target, args.get()));
        }
        case ast::ExprKind::Assign:
            // Assignments are statements and go through Perform; one that arrives here stands
            // inside an expression.
            Fail(ctx, e.pos, "assignment outside a function body");
    }
    Fail(ctx, e.pos, "unsupported expression");
}

// An initialiser is converted to the declared type. The other forms are rewritten as a constructor
// expression and sent through Compile, so `float3 v(1, 2, 3)` and `float3(1, 2, 3)` give the same
// value.
Expr Compiler::CompileDeclarator(const ast::VarDecl& decl, const Ctx& ctx) {
    const std::string type = TypeName(*ctx.module, decl.type);
    if (decl.init) {
        return Convert(*ctx.module, Compile(*decl.init, ctx), type);
    }
    // "T x(args)" constructs, "T x;" default-constructs.
    ast::Expr call(ast::ExprKind::Call, decl.pos);
    call.name = decl.type.name;
    if (decl.type.is_array) {
        ast::Expr array(ast::ExprKind::ArrayConstruct, decl.pos);
        array.type.name = decl.type.name;
        array.type.is_array = true;
        // The element count follows from the constructor arguments, not from the declared size.
        // DeclaredValue deals with a sized array that has neither arguments nor initialiser.
        for (const auto& a : decl.ctor_arguments) {
            array.arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
        }
        return Compile(array, ctx);
    }
    for (const auto& a : decl.ctor_arguments) {
        call.arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
    }
    return Compile(call, ctx);
}

// Copies a syntax tree in depth. Nodes own their children through unique pointers, so a subtree
// that is to appear in a synthesised expression as well has to be duplicated.
ast::ExprPtr Compiler::CloneExpr(const ast::Expr& e) {
    auto c = std::make_unique<ast::Expr>(e.kind, e.pos);
    c->bool_value = e.bool_value;
    c->int_value = e.int_value;
    c->float_value = e.float_value;
    c->is_double = e.is_double;
    c->text = e.text;
    c->name = e.name;
    c->type.name = e.type.name;
    c->type.is_array = e.type.is_array;
    c->type.frequency = e.type.frequency;
    if (e.type.array_size) c->type.array_size = CloneExpr(*e.type.array_size);
    // A null operand stays a null entry, because operands are addressed by position.
    for (const auto& o : e.operands) c->operands.push_back(o ? CloneExpr(*o) : nullptr);
    for (const auto& a : e.arguments) c->arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
    for (const auto& d : e.decls) {
        ast::VarDecl nd;
        nd.type.name = d.type.name;
        nd.type.is_array = d.type.is_array;
        if (d.type.array_size) nd.type.array_size = CloneExpr(*d.type.array_size);
        nd.name = d.name;
        if (d.init) nd.init = CloneExpr(*d.init);
        nd.has_ctor = d.has_ctor;
        for (const auto& a : d.ctor_arguments) nd.ctor_arguments.push_back({a.name, CloneExpr(*a.value), a.pos});
        nd.pos = d.pos;
        c->decls.push_back(std::move(nd));
    }
    return c;
}

// Wraps the value in a constructor call of the target type, for instance mdl::float(int).
Expr Compiler::Convert(Expr value, const std::string& to) {
    const std::string from = TypeOf(value.get());
    // A cost of zero or less means there is no conversion to insert. The value then comes back
    // with its own type and without an error, so a caller that insists on the type has to compare
    // it itself.
    if (from == to || ConversionCost(from, to) <= 0) {
        return value;
    }
    auto args = NewList();
    args->add_expression("0", value.get());
    return MakeCall("mdl::" + to + "(" + from + ")", to, args);
}

// Both names have to be found as structs from the module here, and both structs have to be in the
// material category. Equal types are excluded, since they need no conversion.
bool Compiler::AreMaterialCategoryStructs(const ModuleData& here, const std::string& from, const std::string& to) {
    const ast::Struct *source = nullptr, *target = nullptr;
    return from != to && FindStruct(here, from, &source) && FindStruct(here, to, &target) && InMaterialCategory(*source) &&
           InMaterialCategory(*target);
}

// Adds one case to the plain conversion: between two structs of the material category the target
// is built anew, field by field. Each field the source has under the same name is carried over,
// the others take the target's defaults, and source fields unknown to the target are dropped.
Expr Compiler::Convert(const ModuleData& here, Expr value, const std::string& to) {
    const std::string from = TypeOf(value.get());
    if (!AreMaterialCategoryStructs(here, from, to)) {
        return Convert(std::move(value), to);
    }
    const ast::Struct *source = nullptr, *target = nullptr;
    FindStruct(here, from, &source);
    const ModuleData* owner = FindStruct(here, to, &target);
    // The defaults belong to the target's declaration and are compiled in its module, without the
    // variables of the place where the conversion happens.
    const Ctx ctx{owner, nullptr};
    Arguments args;
    for (const auto& field : target->fields) {
        const bool shared = std::any_of(source->fields.begin(), source->fields.end(),
                                        [&](const ast::StructField& f) { return f.name == field.name; });
        // Reading through Member picks the argument itself when the source was constructed in this
        // expression.
        if (shared) args.named.emplace_back(field.name, Member(value, field.name, ctx, field.pos));
    }
    return ConstructStruct(*owner, *target, args, ctx, target->pos);
}

// Tries the variables in scope first, then the two intensity modes, then enum values and last
// constants, so an earlier kind hides a later one of the same name. Qualified names skip the first
// two steps.
Expr Compiler::CompileName(const ast::Expr& e, const Ctx& ctx) {
    if (!e.name.absolute && e.name.parts.size() == 1) {
        if (const Expr* bound = ctx.scope ? ctx.scope->Find(e.name.parts[0]) : nullptr) {
            return *bound;
        }
        const std::string& simple = e.name.parts[0];
        if (simple == "intensity_radiant_exitance" || simple == "intensity_power") {
            auto* v = MakeScalarValue(IValue::VK_ENUM, "intensity_mode", simple == "intensity_power" ? 1 : 0);
            v->SetString(simple);
            return Constant(v);
        }
    }
    Found value = Lookup(*ctx.module, e.name, Kind::EnumValue);
    if (value.module) {
        // The index packs both positions into one number: 3002 is value 2 of enum 3. This holds
        // only while the value's position stays below 1000.
        const std::size_t enum_index = value.indices[0] / 1000, value_index = value.indices[0] % 1000;
        const ast::Enum& en = value.module->syntax->enums[enum_index];
        const double number = EnumNumber(*value.module, en, value_index);
        auto* v = MakeScalarValue(IValue::VK_ENUM, (value.module->mdl_name + "::" + en.name).c_str(), number);
        v->SetString(en.values[value_index].name);
        return Constant(v);
    }
    Found constant = Lookup(*ctx.module, e.name, Kind::Constant);
    if (constant.module) {
        const ast::Constant& c = constant.module->syntax->constants[constant.indices[0]];
        // A constant is compiled afresh at each use, in the module that declares it and with no
        // scope, so local variables of the user cannot leak into its initialiser.
        return CompileDeclarator(c.decl, Ctx{constant.module, nullptr});
    }
    Fail(ctx, e.pos, "unknown name '" + e.name.ToString() + "'");
}

// Counts from the first value up to index, because a value without a number follows its
// predecessor: in {a, b = 5, c} the results are 0, 5 and 6.
double Compiler::EnumNumber(const ModuleData& module, const ast::Enum& en, std::size_t index) {
    // One below the first number, so that a leading value without an initialiser becomes 0.
    double number = -1;
    for (std::size_t i = 0; i <= index; ++i) {
        if (en.values[i].value) {
            Expr v = Compile(*en.values[i].value, Ctx{&module, nullptr});
            number = ConstantNumber(v.get(), Ctx{&module, nullptr}, en.values[i].pos);
        } else {
            number += 1;
        }
    }
    return number;
}

// Gives the first component of a constant as a double and fails for anything that did not fold.
// Sizes, enum numbers and case labels all pass through here.
double Compiler::ConstantNumber(const IExpression* e, const Ctx& ctx, ast::SourcePos pos) {
    Handle<const mi::neuraylib::IExpression_constant> k(e->get_interface<mi::neuraylib::IExpression_constant>());
    if (!k) {
        Fail(ctx, pos, "a constant is needed here");
    }
    Handle<const IValue> v(k->get_value());
    return Component(v, 0);
}

Expr Compiler::CompileMember(const ast::Expr& e, const Ctx& ctx) { return Member(Compile(*e.operands[0], ctx), e.text, ctx, e.pos); }

// Reads a field in the cheapest way available: the constructor's argument if the base is a
// constructor call, otherwise a field-access call, whose type comes from the struct or from the
// swizzle.
Expr Compiler::Member(Expr base, const std::string& member, const Ctx& ctx, ast::SourcePos pos) {
    const std::string type = TypeOf(base.get());
    // A field of a struct built right here is the argument itself.
    if (base->get_kind() == IExpression::EK_DIRECT_CALL) {
        Handle<const IExpression_direct_call> call(base->get_interface<IExpression_direct_call>());
        // A call that merely returns a struct has arguments too, but they are not its fields,
        // hence the test for a constructor.
        if (IsStructConstructor(call->get_definition(), type)) {
            Handle<const IExpression_list> args(call->get_arguments());
            Expr field(args->get_expression(member.c_str()));
            if (field) {
                return field;
            }
        }
    }
    // An empty type means the struct has no such field, or that the base is no struct at all.
    std::string field_type = FieldType(*ctx.module, type, member);
    if (field_type.empty()) {
        // A swizzle: .x, .xy, .rgb ...
        const std::string scalar = ScalarOf(type);
        if (scalar.empty() || member.size() > 4) {
            Fail(ctx, pos, "'" + type + "' has no field '" + member + "'");
        }
        // The length of the swizzle gives the size of the result, so .xy of a float3 is a vector
        // of two floats.
        field_type = VectorType(scalar, static_cast<int>(member.size()));
    }
    auto args = NewList();
    args->add_expression("s", base.get());
    auto* name = new Value(IValue::VK_STRING, "string");
    name->SetString(member);
    // The field name travels as a string argument, since the call's name only tells the type it is
    // read from.
    args->add_expression("field", Constant(name).get());
    return MakeCall("mdl::operator.(" + type + ",string)", field_type, args);
}

}  // namespace mdlsdk::compiler
