// The test hook that builds compiled materials by hand (mdl_standin::IMaterial_builder).
#include <map>
#include <memory>

#include <mdl_standin/material_builder.h>

#include "compiled.h"
#include "database.h"
#include "expressions.h"
#include "modules.h"

namespace mdlsdk {

namespace {

using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;
using mi::neuraylib::IValue;

class MaterialBuilder final : public Object<mdl_standin::IMaterial_builder> {
public:
    explicit MaterialBuilder(std::shared_ptr<DatabaseState> state) : m_state(std::move(state)) {}

    IExpression* create_constant_bool(bool v) const override {
        return new ConstantExpression(MakeScalarValue(IValue::VK_BOOL, "bool", v ? 1.0 : 0.0));
    }
    IExpression* create_constant_int(mi::Sint32 v) const override {
        return new ConstantExpression(MakeScalarValue(IValue::VK_INT, "int", v));
    }
    IExpression* create_constant_float(mi::Float32 v) const override {
        return new ConstantExpression(MakeScalarValue(IValue::VK_FLOAT, "float", v));
    }
    IExpression* create_constant_color(mi::Float32 r, mi::Float32 g, mi::Float32 b) const override {
        return new ConstantExpression(MakeVectorValue(IValue::VK_COLOR, "color", {r, g, b}));
    }
    IExpression* create_constant_float3(mi::Float32 x, mi::Float32 y, mi::Float32 z) const override {
        return new ConstantExpression(MakeVectorValue(IValue::VK_VECTOR, "float3", {x, y, z}));
    }
    IExpression* create_invalid_df(const char* type_name) const override {
        if (!type_name) {
            return nullptr;
        }
        const std::string type(type_name);
        if (type != "bsdf" && type != "edf" && type != "vdf" && type != "hair_bsdf") {
            return nullptr;
        }
        return new ConstantExpression(new Value(IValue::VK_INVALID_DF, type));
    }
    IExpression* create_parameter(mi::Size index, const char* type_name) const override {
        return type_name ? new ParameterExpression(index, type_name) : nullptr;
    }
    IExpression* create_temporary(mi::Size index, const char* type_name) const override {
        return type_name ? new TemporaryExpression(index, type_name) : nullptr;
    }
    IExpression_list* create_expression_list() const override { return new ExpressionList(); }

    IExpression* create_direct_call(const char* definition, const IExpression_list* arguments) const override {
        ResolvedDefinition resolved;
        if (!definition || !Resolve(definition, &resolved)) {
            return nullptr;
        }
        Handle<const IExpression_list> args = arguments ? mi::base::make_handle_dup(arguments)
                                                        : Handle<const IExpression_list>(new ExpressionList());
        return new DirectCallExpression(resolved.db_name, resolved.return_type, args.get());
    }

    const char* find_function_definition(const char* definition) const override {
        ResolvedDefinition resolved;
        if (!definition || !Resolve(definition, &resolved)) {
            return nullptr;
        }
        // Interned so the pointer stays valid for the library's life.
        static std::map<std::string, std::string> interned;
        return interned.emplace(resolved.db_name, resolved.db_name).first->second.c_str();
    }

    mi::neuraylib::ICompiled_material* create_compiled_material(const IExpression_list* fields,
                                                                const IExpression_list* temporaries) const override {
        if (!fields) {
            return nullptr;
        }
        // Group the fields by their path into nested struct constructors.
        Node root;
        for (mi::Size i = 0; i < fields->get_size(); ++i) {
            const std::string path = fields->get_name(i);
            Handle<const IExpression> value(fields->get_expression(i));
            Node* node = &root;
            std::string struct_name = "material";
            std::size_t at = 0;
            for (;;) {
                const std::size_t dot = path.find('.', at);
                const std::string segment = path.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
                if (dot == std::string::npos) {
                    if (node->children.count(segment) || node->leaves.count(segment)) {
                        return nullptr;
                    }
                    node->order.push_back(segment);
                    node->leaves[segment] = value;
                    break;
                }
                const std::string inner = FieldStruct(struct_name, segment);
                if (inner.empty() || node->leaves.count(segment)) {
                    return nullptr;  // no struct there to descend into
                }
                auto& child = node->children[segment];
                if (!child) {
                    child = std::make_unique<Node>();
                    child->struct_name = inner;
                    node->order.push_back(segment);
                }
                node = child.get();
                struct_name = inner;
                at = dot + 1;
            }
        }
        root.struct_name = "material";
        Handle<const IExpression> body(Build(root));
        std::vector<Handle<const IExpression>> temps;
        if (temporaries) {
            for (mi::Size i = 0; i < temporaries->get_size(); ++i) {
                temps.emplace_back(temporaries->get_expression(i));
            }
        }
        return new CompiledMaterial(body.get_interface<const mi::neuraylib::IExpression_direct_call>(), std::move(temps),
                                    std::string());
    }

private:
    struct Node {
        std::string struct_name;
        std::vector<std::string> order;
        std::map<std::string, std::unique_ptr<Node>> children;
        std::map<std::string, Handle<const IExpression>> leaves;
    };

    static const IExpression* Build(const Node& node) {
        Handle<ExpressionList> args(new ExpressionList());
        for (const auto& name : node.order) {
            const auto leaf = node.leaves.find(name);
            Handle<const IExpression> value =
                leaf != node.leaves.end() ? leaf->second : Handle<const IExpression>(Build(*node.children.at(name)));
            args->add_expression(name.c_str(), value.get());
        }
        return new DirectCallExpression(StructConstructorName(node.struct_name), node.struct_name, args.get());
    }

    bool Resolve(const std::string& name, ResolvedDefinition* out) const {
        return ResolveDefinition(
            [this](const std::string& n) -> const mi::base::IInterface* {
                const auto it = m_state->committed.find(n);
                return it == m_state->committed.end() ? nullptr : it->second.get();
            },
            name, out);
    }

    std::shared_ptr<DatabaseState> m_state;
};

}  // namespace

mi::base::IInterface* CreateMaterialBuilder(std::shared_ptr<DatabaseState> state) {
    return new MaterialBuilder(std::move(state));
}

}  // namespace mdlsdk
