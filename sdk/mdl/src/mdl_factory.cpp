// The MDL factory component and the type, value and expression factories it makes.
#include <sys/stat.h>

#include "context.h"
#include "database.h"
#include "expressions.h"
#include "log.h"
#include "type_objects.h"
#include "values.h"

namespace mdlsdk {

// The module search paths of the compiler component (neuray.cpp).
const std::vector<std::string>& ModuleSearchPaths();

namespace {

using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;
using mi::neuraylib::IType;
using mi::neuraylib::IValue;

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An absolute MDL file path ("/textures/a.png") resolved along the module search paths; -2
// when the path is no absolute MDL path, -3 when no search path has it.
mi::Sint32 ResolveMdlFile(const char* file_path, std::string* resolved) {
    if (!file_path) return -1;
    if (file_path[0] != '/') return -2;
    for (const std::string& dir : ModuleSearchPaths()) {
        const std::string candidate = (dir.empty() || dir == "." ? std::string(".") : dir) + file_path;
        if (IsFile(candidate)) {
            *resolved = candidate;
            return 0;
        }
    }
    return -3;
}

template <class T>
T* Resource(const std::string& type_name, const std::string& path, int gamma_mode) {
    auto* description = new Value(IValue::VK_TEXTURE, type_name);
    description->SetString(path);
    description->components.push_back(gamma_mode);
    IValue* value = Finish(description);
    T* typed = static_cast<T*>(value->get_interface(typename T::IID()));
    value->release();
    return typed;
}

// tex::gamma_mode of a gamma: 0 the file's own, 1 linear, 2.2 sRGB.
int GammaMode(mi::Float32 gamma) { return gamma == 1.0f ? 1 : gamma == 0.0f ? 0 : 2; }

// A new value of type `name` as the interface T, or null when it is no T.
template <class T>
T* DefaultAs(const std::string& name) {
    IValue* value = DefaultValue(name);
    if (!value) return nullptr;
    T* typed = static_cast<T*>(value->get_interface(typename T::IID()));
    value->release();
    return typed;
}

class ValueFactory final : public Object<mi::neuraylib::IValue_factory> {
public:
    explicit ValueFactory(mi::neuraylib::ITransaction* transaction) : m_transaction(Retained(transaction)) {}

    mi::neuraylib::IType_factory* get_type_factory() const override { return CreateTypeFactory(m_transaction.get()); }
    mi::neuraylib::IValue_bool* create_bool(bool value) const override {
        auto* v = DefaultAs<mi::neuraylib::IValue_bool>("bool");
        v->set_value(value);
        return v;
    }
    mi::neuraylib::IValue_int* create_int(mi::Sint32 value) const override {
        auto* v = DefaultAs<mi::neuraylib::IValue_int>("int");
        v->set_value(value);
        return v;
    }
    mi::neuraylib::IValue_enum* create_enum(const mi::neuraylib::IType_enum* type, mi::Size index) const override {
        if (!type || index >= type->get_size()) return nullptr;
        auto* v = DefaultAs<mi::neuraylib::IValue_enum>(TypeNameOf(type));
        if (v) v->set_index(index);
        return v;
    }
    mi::neuraylib::IValue_float* create_float(mi::Float32 value) const override {
        auto* v = DefaultAs<mi::neuraylib::IValue_float>("float");
        v->set_value(value);
        return v;
    }
    mi::neuraylib::IValue_double* create_double(mi::Float64 value) const override {
        auto* v = DefaultAs<mi::neuraylib::IValue_double>("double");
        v->set_value(value);
        return v;
    }
    mi::neuraylib::IValue_string* create_string(const char* value) const override {
        auto* v = DefaultAs<mi::neuraylib::IValue_string>("string");
        v->set_value(value);
        return v;
    }
    mi::neuraylib::IValue_vector* create_vector(const mi::neuraylib::IType_vector* type) const override {
        return type ? DefaultAs<mi::neuraylib::IValue_vector>(TypeNameOf(type)) : nullptr;
    }
    mi::neuraylib::IValue_matrix* create_matrix(const mi::neuraylib::IType_matrix* type) const override {
        return type ? DefaultAs<mi::neuraylib::IValue_matrix>(TypeNameOf(type)) : nullptr;
    }
    mi::neuraylib::IValue_color* create_color(mi::Float32 red, mi::Float32 green, mi::Float32 blue) const override {
        return static_cast<mi::neuraylib::IValue_color*>(
            Finish(MakeVectorValue(IValue::VK_COLOR, "color", {red, green, blue})));
    }
    mi::neuraylib::IValue_array* create_array(const mi::neuraylib::IType_array* type) const override {
        return type ? DefaultAs<mi::neuraylib::IValue_array>(TypeNameOf(type)) : nullptr;
    }
    mi::neuraylib::IValue_struct* create_struct(const mi::neuraylib::IType_struct* type) const override {
        return type ? DefaultAs<mi::neuraylib::IValue_struct>(TypeNameOf(type)) : nullptr;
    }
    // Resources are not database elements here: a value naming one is an invalid resource of
    // its type (its file unknown).
    mi::neuraylib::IValue_texture* create_texture(const mi::neuraylib::IType_texture* type, const char*) const override {
        return type ? Resource<mi::neuraylib::IValue_texture>(TypeNameOf(type), "", 0) : nullptr;
    }
    mi::neuraylib::IValue_light_profile* create_light_profile(const char*) const override {
        return Resource<mi::neuraylib::IValue_light_profile>("light_profile", "", 0);
    }
    mi::neuraylib::IValue_bsdf_measurement* create_bsdf_measurement(const char*) const override {
        return Resource<mi::neuraylib::IValue_bsdf_measurement>("bsdf_measurement", "", 0);
    }
    mi::neuraylib::IValue_invalid_df* create_invalid_df(const mi::neuraylib::IType_reference* type) const override {
        if (!type) return nullptr;
        const mi::neuraylib::IType::Kind kind = type->get_kind();
        if (kind != IType::TK_BSDF && kind != IType::TK_EDF && kind != IType::TK_VDF && kind != IType::TK_HAIR_BSDF) {
            return nullptr;
        }
        return DefaultAs<mi::neuraylib::IValue_invalid_df>(TypeNameOf(type));
    }
    IValue* create(const IType* type) const override { return type ? DefaultValue(TypeNameOf(type)) : nullptr; }
    mi::neuraylib::IValue_list* create_value_list() const override { return new ValueList(); }
    IValue* clone(const IValue* value) const override { return CloneValue(value); }
    mi::neuraylib::IValue_list* clone(const mi::neuraylib::IValue_list* list) const override {
        if (!list) return nullptr;
        auto* copy = new ValueList();
        for (mi::Size i = 0; i < list->get_size(); ++i) {
            Handle<const IValue> value(list->get_value(i));
            Handle<const IValue> cloned(CloneValue(value.get()));
            copy->add_value(list->get_name(i), cloned.get());
        }
        return copy;
    }
    mi::Sint32 compare(const IValue* lhs, const IValue* rhs) const override { return CompareValues(lhs, rhs); }
    mi::Sint32 compare(const mi::neuraylib::IValue_list* lhs, const mi::neuraylib::IValue_list* rhs) const override {
        auto order = [](auto a, auto b) -> mi::Sint32 { return a < b ? -1 : (b < a ? 1 : 0); };
        if (!lhs || !rhs) return order(lhs != nullptr, rhs != nullptr);
        if (const mi::Sint32 c = order(lhs->get_size(), rhs->get_size())) return c;
        for (mi::Size i = 0; i < lhs->get_size(); ++i) {
            if (const mi::Sint32 c = order(std::string(lhs->get_name(i)), std::string(rhs->get_name(i)))) return c;
            Handle<const IValue> a(lhs->get_value(i)), b(rhs->get_value(i));
            if (const mi::Sint32 c = CompareValues(a.get(), b.get())) return c;
        }
        return 0;
    }
    const mi::IString* dump(const IValue* value, const char* name, mi::Size) const override {
        return MakeString((name ? std::string(name) + " = " : std::string()) + DumpValue(value));
    }
    const mi::IString* dump(const mi::neuraylib::IValue_list* list, const char* name, mi::Size) const override {
        std::string text = (name ? std::string(name) + " = " : std::string()) + "value_list [";
        for (mi::Size i = 0; list && i < list->get_size(); ++i) {
            Handle<const IValue> value(list->get_value(i));
            text += std::string(i ? ", " : " ") + list->get_name(i) + ": " + DumpValue(value.get());
        }
        return MakeString(text + (list && list->get_size() ? " ]" : "]"));
    }

private:
    Handle<mi::neuraylib::ITransaction> m_transaction;
};

class ExpressionFactory final : public Object<mi::neuraylib::IExpression_factory> {
public:
    explicit ExpressionFactory(mi::neuraylib::ITransaction* transaction) : m_transaction(Retained(transaction)) {}

    mi::neuraylib::IValue_factory* get_value_factory() const override { return CreateValueFactory(m_transaction.get()); }
    mi::neuraylib::IExpression_constant* create_constant(IValue* value) const override {
        return value ? new ConstantExpression(Retained<const IValue>(value)) : nullptr;
    }
    mi::neuraylib::IExpression_call* create_call(const char* name) const override {
        std::string type;
        if (!CallElementType(m_transaction.get(), name, &type) || type.empty()) return nullptr;
        return new CallExpression(name, type, m_transaction.get());
    }
    mi::neuraylib::IExpression_parameter* create_parameter(const IType* type, mi::Size index) const override {
        return type ? new ParameterExpression(index, TypeNameOf(type)) : nullptr;
    }
    IExpression_list* create_expression_list() const override { return new ExpressionList(); }
    mi::neuraylib::IAnnotation* create_annotation(const char* name, const IExpression_list* arguments) const override {
        // Annotation names are full ("::anno::display_name(string)"); arguments are constants.
        if (!name || !arguments || std::string(name).rfind("::", 0) != 0) return nullptr;
        for (mi::Size i = 0; i < arguments->get_size(); ++i) {
            Handle<const IExpression> argument(arguments->get_expression(i));
            if (!argument || argument->get_kind() != IExpression::EK_CONSTANT) return nullptr;
        }
        Handle<IExpression_list> copy(CloneExpressionList(arguments));
        return new Annotation(name, copy.get());
    }
    mi::neuraylib::IAnnotation_block* create_annotation_block() const override { return new AnnotationBlock(); }
    mi::neuraylib::IAnnotation_list* create_annotation_list() const override { return new AnnotationList(); }
    IExpression* clone(const IExpression* expression) const override { return CloneExpression(expression); }
    IExpression_list* clone(const IExpression_list* list) const override { return CloneExpressionList(list); }
    mi::Sint32 compare(const IExpression* lhs, const IExpression* rhs) const override { return CompareExpressions(lhs, rhs); }
    mi::Sint32 compare(const IExpression_list* lhs, const IExpression_list* rhs) const override {
        return CompareExpressionLists(lhs, rhs);
    }
    const mi::IString* dump(const IExpression* expression, const char* name, mi::Size depth) const override {
        return MakeString(Named(name) + DumpExpression(expression, depth));
    }
    const mi::IString* dump(const IExpression_list* list, const char* name, mi::Size depth) const override {
        return MakeString(Named(name) + DumpExpressionList(list, depth));
    }
    const mi::IString* dump(const mi::neuraylib::IAnnotation* annotation, const char* name, mi::Size depth) const override {
        return MakeString(Named(name) + DumpAnnotation(annotation, depth));
    }
    const mi::IString* dump(const mi::neuraylib::IAnnotation_block* block, const char* name, mi::Size depth) const override {
        std::string text = Named(name) + "annotation_block [";
        for (mi::Size i = 0; block && i < block->get_size(); ++i) {
            Handle<const mi::neuraylib::IAnnotation> annotation(block->get_annotation(i));
            text += std::string(i ? ", " : " ") + DumpAnnotation(annotation.get(), depth + 1);
        }
        return MakeString(text + (block && block->get_size() ? " ]" : "]"));
    }
    const mi::IString* dump(const mi::neuraylib::IAnnotation_list* list, const char* name, mi::Size depth) const override {
        std::string text = Named(name) + "annotation_list [";
        for (mi::Size i = 0; list && i < list->get_size(); ++i) {
            Handle<const mi::neuraylib::IAnnotation_block> block(list->get_annotation_block(i));
            Handle<const mi::IString> inner(dump(block.get(), list->get_name(i), depth + 1));
            text += std::string(i ? ", " : " ") + inner->get_c_str();
        }
        return MakeString(text + (list && list->get_size() ? " ]" : "]"));
    }
    IExpression* create_cast(IExpression* src, const IType* target_type, const char*, bool force_cast,
                             mi::Sint32* errors) const override {
        mi::Sint32 ignored = 0;
        mi::Sint32& result = errors ? *errors : ignored;
        if (!src || !target_type) {
            result = 1;
            return nullptr;
        }
        Handle<const IType> source_type(src->get_type());
        Handle<mi::neuraylib::IType_factory> types(CreateTypeFactory(m_transaction.get()));
        const mi::Sint32 compatible = types->is_compatible(source_type.get(), target_type);
        if (compatible < 0) {
            result = 2;
            return nullptr;
        }
        result = 0;
        if (compatible == 1 && !force_cast) {
            return Retained(src);
        }
        // The cast is the operator's direct call, as the stand-in's compiler writes casts.
        const std::string from = TypeNameOf(source_type.get()), to = TypeNameOf(target_type);
        Handle<ExpressionList> arguments(new ExpressionList());
        arguments->add_expression("cast", src);
        return new DirectCallExpression("mdl::operator_cast(" + from + ")", to, arguments.get());
    }

private:
    static std::string Named(const char* name) { return name ? std::string(name) + " = " : std::string(); }
    Handle<mi::neuraylib::ITransaction> m_transaction;
};

class MdlFactory final : public Object<mi::neuraylib::IMdl_factory> {
public:
    mi::neuraylib::IType_factory* create_type_factory(mi::neuraylib::ITransaction* transaction) override {
        return transaction ? CreateTypeFactory(transaction) : nullptr;
    }
    mi::neuraylib::IValue_factory* create_value_factory(mi::neuraylib::ITransaction* transaction) override {
        return transaction ? CreateValueFactory(transaction) : nullptr;
    }
    mi::neuraylib::IExpression_factory* create_expression_factory(mi::neuraylib::ITransaction* transaction) override {
        return transaction ? CreateExpressionFactory(transaction) : nullptr;
    }
    // New modules are made of MDL source here (IMdl_compiler::load_module_from_string); making
    // them from variant or material data is not supported: the SDK's unspecified error.
    mi::Sint32 create_variants(mi::neuraylib::ITransaction* transaction, const char* module_name,
                               const mi::IArray* variant_data) override {
        return Unsupported(transaction, module_name, variant_data, "create_variants");
    }
    mi::Sint32 create_materials(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                const mi::IArray* material_data) override {
        return Unsupported(transaction, module_name, material_data, "create_materials");
    }
    mi::Sint32 create_materials(mi::neuraylib::ITransaction* transaction, const char* module_name,
                                const mi::IArray* mdl_data, mi::neuraylib::IMdl_execution_context*) override {
        return Unsupported(transaction, module_name, mdl_data, "create_materials");
    }
    mi::neuraylib::IValue_texture* create_texture(mi::neuraylib::ITransaction* transaction, const char* file_path,
                                                  mi::neuraylib::IType_texture::Shape shape, mi::Float32 gamma, bool,
                                                  mi::Sint32* errors) override {
        Handle<mi::neuraylib::IType_factory> types(CreateTypeFactory(transaction));
        Handle<const mi::neuraylib::IType_texture> type(types->create_texture(shape));
        std::string path;
        const mi::Sint32 result = !transaction || !type ? -1 : ResolveMdlFile(file_path, &path);
        if (errors) *errors = result;
        return result == 0 ? Resource<mi::neuraylib::IValue_texture>(TypeNameOf(type.get()), path, GammaMode(gamma)) : nullptr;
    }
    mi::neuraylib::IValue_light_profile* create_light_profile(mi::neuraylib::ITransaction* transaction,
                                                              const char* file_path, bool, mi::Sint32* errors) override {
        std::string path;
        const mi::Sint32 result = transaction ? ResolveMdlFile(file_path, &path) : -1;
        if (errors) *errors = result;
        return result == 0 ? Resource<mi::neuraylib::IValue_light_profile>("light_profile", path, 0) : nullptr;
    }
    mi::neuraylib::IValue_bsdf_measurement* create_bsdf_measurement(mi::neuraylib::ITransaction* transaction,
                                                                    const char* file_path, bool,
                                                                    mi::Sint32* errors) override {
        std::string path;
        const mi::Sint32 result = transaction ? ResolveMdlFile(file_path, &path) : -1;
        if (errors) *errors = result;
        return result == 0 ? Resource<mi::neuraylib::IValue_bsdf_measurement>("bsdf_measurement", path, 0) : nullptr;
    }
    mi::neuraylib::IMdl_execution_context* create_execution_context() override {
        if (ShouldFail("create_execution_context")) {
            return nullptr;
        }
        return new ExecutionContext();
    }

private:
    static mi::Sint32 Unsupported(mi::neuraylib::ITransaction* transaction, const char* module_name, const mi::IArray* data,
                                  const char* operation) {
        if (!transaction || !module_name || !data) {
            return -5;
        }
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC",
            std::string(operation) + ": module '" + module_name + "' cannot be made of definition data here");
        return -8;
    }
};

}  // namespace

mi::neuraylib::IValue_factory* CreateValueFactory(mi::neuraylib::ITransaction* transaction) {
    return new ValueFactory(transaction);
}

mi::neuraylib::IExpression_factory* CreateExpressionFactory(mi::neuraylib::ITransaction* transaction) {
    return new ExpressionFactory(transaction);
}

mi::neuraylib::IMdl_factory* CreateMdlFactory() { return new MdlFactory(); }

}  // namespace mdlsdk
