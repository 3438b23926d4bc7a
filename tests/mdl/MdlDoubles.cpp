// The SDK doubles of the MDL import tests. Each implements every member of the SDK interface
// it stands for; the members the import never calls answer as the SDK answers a request it
// cannot serve (null, 0, false, -1).
#include "MdlDoubles.h"

#include <atomic>
#include <cstring>

namespace mdltest {

namespace {

using namespace mi::neuraylib;
using Semantics = IFunction_definition::Semantics;

std::atomic<std::int64_t>& Live() {
    static std::atomic<std::int64_t> live{0};
    return live;
}

// A new reference on p, for the caller, as the SDK hands out what it keeps.
template <class T>
T* Retained(T* p) {
    if (p != nullptr) p->retain();
    return p;
}

template <class I>
class Double : public mi::base::Interface_implement<I> {
public:
    Double() { ++Live(); }

protected:
    ~Double() override { --Live(); }
};

// A database element's attributes and type, which the import never reads.
template <class I, Element_type kType>
class ElementDouble : public Double<I> {
public:
    Element_type get_element_type() const override { return kType; }
    mi::IData* create_attribute(const char*, const char*) override { return nullptr; }
    bool destroy_attribute(const char*) override { return false; }
    const mi::IData* access_attribute(const char*) const override { return nullptr; }
    mi::IData* edit_attribute(const char*) override { return nullptr; }
    bool is_attribute(const char*) const override { return false; }
    const char* get_attribute_type_name(const char*) const override { return nullptr; }
    mi::Sint32 set_attribute_propagation(const char*, Propagation_type) override { return -1; }
    Propagation_type get_attribute_propagation(const char*) const override { return PROPAGATION_STANDARD; }
    const char* enumerate_attributes(mi::Sint32) const override { return nullptr; }
};

// The import reads an expression's kind, never its type.
template <class I, IExpression::Kind kKind>
class ExpressionDouble : public Double<I> {
public:
    IExpression::Kind get_kind() const override { return kKind; }
    const IType* get_type() const override { return nullptr; }
};

class ConstantDouble : public ExpressionDouble<IExpression_constant, IExpression::EK_CONSTANT> {
public:
    const IValue* get_value() const override { return nullptr; }
    IValue* get_value() override { return nullptr; }
    mi::Sint32 set_value(IValue*) override { return -1; }
};

// A parameter reference or a temporary: an index.
template <class I, IExpression::Kind kKind>
class IndexDouble : public ExpressionDouble<I, kKind> {
public:
    explicit IndexDouble(mi::Size index) : index_(index) {}
    mi::Size get_index() const override { return index_; }
    void set_index(mi::Size index) override { index_ = index; }

private:
    mi::Size index_;
};

using ParameterDouble = IndexDouble<IExpression_parameter, IExpression::EK_PARAMETER>;
using TemporaryDouble = IndexDouble<IExpression_temporary, IExpression::EK_TEMPORARY>;

class ListDouble : public Double<IExpression_list> {
public:
    mi::Size get_size() const override { return entries_.size(); }
    mi::Size get_index(const char* name) const override {
        for (mi::Size i = 0; i < entries_.size(); ++i) {
            if (name != nullptr && entries_[i].first == name) return i;
        }
        return static_cast<mi::Size>(-1);
    }
    const char* get_name(mi::Size index) const override {
        return index < entries_.size() ? entries_[index].first.c_str() : nullptr;
    }
    const IExpression* get_expression(mi::Size index) const override {
        if (index >= entries_.size()) return nullptr;
        return Retained(entries_[index].second.get());
    }
    const IExpression* get_expression(const char* name) const override { return get_expression(get_index(name)); }
    mi::Sint32 set_expression(mi::Size index, const IExpression* expression) override {
        if (expression == nullptr) return -1;
        if (index >= entries_.size()) return -2;
        entries_[index].second = mi::base::make_handle_dup(expression);
        return 0;
    }
    mi::Sint32 set_expression(const char* name, const IExpression* expression) override {
        return set_expression(get_index(name), expression);
    }
    mi::Sint32 add_expression(const char* name, const IExpression* expression) override {
        if (name == nullptr || expression == nullptr) return -1;
        if (get_index(name) != static_cast<mi::Size>(-1)) return -2;
        entries_.emplace_back(name, mi::base::make_handle_dup(expression));
        return 0;
    }

private:
    std::vector<Argument> entries_;
};

Handle<ListDouble> MakeList(std::vector<Argument> arguments) {
    Handle<ListDouble> list(new ListDouble);
    for (auto& [name, expression] : arguments) list->add_expression(name.c_str(), expression.get());
    return list;
}

class CallDouble : public ExpressionDouble<IExpression_direct_call, IExpression::EK_DIRECT_CALL> {
public:
    CallDouble(std::string definition, Handle<ListDouble> arguments)
        : definition_(std::move(definition)), arguments_(std::move(arguments)) {}
    const char* get_definition() const override { return definition_.c_str(); }
    const IExpression_list* get_arguments() const override {
        return Retained(static_cast<const IExpression_list*>(arguments_.get()));
    }

private:
    std::string definition_;
    Handle<ListDouble> arguments_;
};

// The definition name a double call carries for an MDL function name.
std::string DefinitionName(const std::string& function) { return "mdl" + function + "(...)"; }

class CompiledDouble : public ElementDouble<ICompiled_material, ELEMENT_TYPE_COMPILED_MATERIAL> {
public:
    CompiledDouble(std::vector<Argument> fields, std::vector<Handle<const IExpression>> temporaries)
        : fields_(std::move(fields)), temporaries_(std::move(temporaries)) {}

    const IExpression_direct_call* get_body() const override { return nullptr; }
    mi::Size get_temporary_count() const override { return temporaries_.size(); }
    const IExpression* get_temporary(mi::Size index) const override {
        if (index >= temporaries_.size()) return nullptr;
        return Retained(temporaries_[index].get());
    }
    mi::Float32 get_mdl_meters_per_scene_unit() const override { return 1.0f; }
    mi::Float32 get_mdl_wavelength_min() const override { return 380.0f; }
    mi::Float32 get_mdl_wavelength_max() const override { return 780.0f; }
    bool depends_on_state_transform() const override { return false; }
    bool depends_on_state_object_id() const override { return false; }
    bool depends_on_global_distribution() const override { return false; }
    mi::Size get_referenced_scene_data_count() const override { return 0; }
    const char* get_referenced_scene_data_name(mi::Size) const override { return nullptr; }
    mi::Size get_parameter_count() const override { return 0; }
    const char* get_parameter_name(mi::Size) const override { return nullptr; }
    const IValue* get_argument(mi::Size) const override { return nullptr; }
    mi::base::Uuid get_hash() const override { return mi::base::Uuid{}; }
    mi::base::Uuid get_slot_hash(Material_slot) const override { return mi::base::Uuid{}; }
    const mi::IString* get_connected_function_db_name(const char*, mi::Size, mi::Sint32* errors) const override {
        if (errors != nullptr) *errors = -1;
        return nullptr;
    }
    Material_opacity get_opacity() const override { return OPACITY_UNKNOWN; }
    Material_opacity get_surface_opacity() const override { return OPACITY_UNKNOWN; }
    bool get_cutout_opacity(mi::Float32*) const override { return false; }
    bool is_valid(IMdl_execution_context*) const override { return true; }

    // A field given whole, or the path below a field through call arguments, temporaries
    // on the way replaced by what they stand for.
    const IExpression* lookup_sub_expression(const char* path) const override {
        if (path == nullptr) return nullptr;
        const std::string wanted = path;
        for (const auto& [field, expression] : fields_) {
            if (wanted == field) return Retained(expression.get());
            if (wanted.compare(0, field.size() + 1, field + ".") != 0) continue;
            Handle<const IExpression> current = mi::base::make_handle_dup(expression.get());
            std::string rest = wanted.substr(field.size() + 1);
            while (current) {
                if (current->get_kind() == IExpression::EK_TEMPORARY) {
                    Handle<const IExpression_temporary> temporary(current->get_interface<IExpression_temporary>());
                    current = get_temporary(temporary->get_index());
                    continue;
                }
                Handle<const IExpression_direct_call> call(current->get_interface<IExpression_direct_call>());
                if (!call) return nullptr;
                const std::string::size_type dot = rest.find('.');
                const std::string segment = rest.substr(0, dot);
                Handle<const IExpression_list> arguments(call->get_arguments());
                current = arguments->get_expression(segment.c_str());
                if (dot == std::string::npos) return Retained(current.get());
                rest = rest.substr(dot + 1);
            }
            return nullptr;
        }
        return nullptr;
    }

private:
    std::vector<Argument> fields_;
    std::vector<Handle<const IExpression>> temporaries_;
};

// The definitions of the double calls: only their semantics count.
class DefinitionDouble : public ElementDouble<IFunction_definition, ELEMENT_TYPE_FUNCTION_DEFINITION> {
public:
    DefinitionDouble(std::string name, Semantics semantic) : name_(std::move(name)), semantic_(semantic) {}
    Semantics get_semantic() const override { return semantic_; }
    const char* get_module() const override { return "mdl::df"; }
    const char* get_mdl_name() const override { return name_.c_str(); }
    const char* get_prototype() const override { return nullptr; }
    bool is_exported() const override { return true; }
    bool is_uniform() const override { return false; }
    const IType* get_return_type() const override { return nullptr; }
    mi::Size get_parameter_count() const override { return 0; }
    const char* get_parameter_name(mi::Size) const override { return nullptr; }
    mi::Size get_parameter_index(const char*) const override { return static_cast<mi::Size>(-1); }
    const IType_list* get_parameter_types() const override { return nullptr; }
    const IExpression_list* get_defaults() const override { return new ListDouble; }
    const IExpression_list* get_enable_if_conditions() const override { return new ListDouble; }
    mi::Size get_enable_if_users(mi::Size) const override { return 0; }
    mi::Size get_enable_if_user(mi::Size, mi::Size) const override { return static_cast<mi::Size>(-1); }
    const IAnnotation_block* get_annotations() const override { return nullptr; }
    const IAnnotation_block* get_return_annotations() const override { return nullptr; }
    const IAnnotation_list* get_parameter_annotations() const override { return nullptr; }
    const char* get_thumbnail() const override { return nullptr; }
    bool is_valid(IMdl_execution_context*) const override { return true; }
    IFunction_call* create_function_call(const IExpression_list*, mi::Sint32* errors) const override {
        if (errors != nullptr) *errors = -1;
        return nullptr;
    }
    const IExpression_direct_call* get_body() const override { return nullptr; }
    mi::Size get_temporary_count() const override { return 0; }
    const IExpression* get_temporary(mi::Size) const override { return nullptr; }
    const char* get_temporary_name(mi::Size) const override { return nullptr; }

private:
    std::string name_;
    Semantics semantic_;
};

class EnumDouble : public Double<mi::IEnum> {
public:
    const char* get_type_name() const override { return kEnumDoubleType; }
    void get_value(mi::Sint32& value) const override { value = value_; }
    const char* get_value_by_name() const override { return nullptr; }
    mi::Sint32 set_value(mi::Sint32 value) override {
        value_ = value;
        return 0;
    }
    mi::Sint32 set_value_by_name(const char*) override { return -1; }
    const mi::IEnum_decl* get_enum_decl() const override { return nullptr; }

private:
    mi::Sint32 value_ = 0;
};

class TransactionDouble : public Double<ITransaction> {
public:
    explicit TransactionDouble(ITransaction* real) : real_(mi::base::make_handle_dup(real)) {}
    mi::Sint32 commit() override { return -1; }
    void abort() override {}
    bool is_open() const override { return true; }

    const mi::base::IInterface* access(const char* name) override {
        static const std::pair<const char*, Semantics> kLayers[] = {
            {"::df::diffuse_reflection_bsdf", IFunction_definition::DS_INTRINSIC_DF_DIFFUSE_REFLECTION_BSDF},
            {"::df::normalized_mix", IFunction_definition::DS_INTRINSIC_DF_NORMALIZED_MIX},
            {"::df::weighted_layer", IFunction_definition::DS_INTRINSIC_DF_WEIGHTED_LAYER},
            {"::df::custom_curve_layer", IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER},
            {"::df::microfacet_ggx_vcavities_bsdf", IFunction_definition::DS_INTRINSIC_DF_MICROFACET_GGX_VCAVITIES_BSDF}};
        const std::string wanted = name != nullptr ? name : "";
        if (wanted.rfind("mdl::", 0) != 0 || wanted.size() < 10 ||
            wanted.compare(wanted.size() - 5, 5, "(...)") != 0) {
            return nullptr;  // not the name of a double call's definition
        }
        const std::string function = wanted.substr(3, wanted.size() - 8);
        Semantics semantic = IFunction_definition::DS_UNKNOWN;
        for (const auto& [layer, number] : kLayers) {
            if (function == layer) semantic = number;
        }
        return static_cast<const IFunction_definition*>(new DefinitionDouble(function, semantic));
    }
    mi::base::IInterface* create(const char* typeName, mi::Uint32 argc, const mi::base::IInterface* argv[]) override {
        if (typeName != nullptr && std::strcmp(typeName, kEnumDoubleType) == 0) {
            return static_cast<mi::IEnum*>(new EnumDouble);
        }
        return real_->create(typeName, argc, argv);
    }
    mi::Sint32 store(mi::base::IInterface*, const char*, mi::Uint8) override { return -3; }
    mi::base::IInterface* edit(const char*) override { return nullptr; }
    mi::Sint32 copy(const char*, const char*, mi::Uint8) override { return -1; }
    mi::Sint32 remove(const char*, bool) override { return -1; }
    const char* name_of(const mi::base::IInterface*) const override { return nullptr; }
    const char* get_time_stamp() const override { return real_->get_time_stamp(); }
    const char* get_time_stamp(const char*) const override { return nullptr; }
    bool has_changed_since_time_stamp(const char*, const char*) const override { return false; }
    const char* get_id() const override { return real_->get_id(); }
    IScope* get_scope() const override { return real_->get_scope(); }
    mi::IArray* list_elements(const char*, const char*, const mi::IArray*) const override { return nullptr; }
    mi::Sint32 get_privacy_level(const char*) const override { return -1; }

private:
    Handle<ITransaction> real_;
};

class BakerDouble : public Double<IBaker> {
public:
    BakerDouble(std::string path, BakeScript script, std::shared_ptr<BakeLog> log)
        : path_(std::move(path)), script_(std::move(script)), log_(std::move(log)) {}
    const char* get_pixel_type() const override { return "Float32"; }
    const char* get_type_name() const override { return "Float32"; }
    bool is_uniform() const override { return script_.uniform; }

    mi::Sint32 bake_texture(ICanvas* canvas, mi::Uint32 samples) const override {
        log_->textureSamples[path_] = samples;
        if (canvas == nullptr) return -1;
        Handle<ITile> tile(canvas->get_tile(0, 0, 0));
        auto* data = static_cast<float*>(tile->get_data());
        const mi::Uint32 floats = std::strcmp(canvas->get_type(), "Float32") == 0 ? 1 : 3;
        for (mi::Uint32 y = 0; y < canvas->get_resolution_y(); ++y) {
            for (mi::Uint32 x = 0; x < canvas->get_resolution_x(); ++x) {
                const std::array<float, 3> v = script_.pixel ? script_.pixel(x, y) : script_.value;
                for (mi::Uint32 c = 0; c < floats; ++c) *data++ = v[c];
            }
        }
        return 0;
    }

    mi::Sint32 bake_texture(ICanvas* canvas, mi::Float32, mi::Float32, mi::Float32, mi::Float32, mi::Float32,
                            mi::Uint32 samples) const override {
        return bake_texture(canvas, samples);
    }
    mi::Sint32 bake_texture_with_constant_detection(ICanvas*, mi::IData*, bool&, mi::Uint32) const override { return -1; }
    mi::Sint32 bake_texture_with_constant_detection(ICanvas*, mi::IData*, bool&, mi::Float32, mi::Float32, mi::Float32,
                                                    mi::Float32, mi::Float32, mi::Uint32) const override {
        return -1;
    }

    mi::Sint32 bake_constant(mi::IData* constant, mi::Uint32 samples) const override {
        log_->constantSamples[path_] = samples;
        if (constant == nullptr) return -1;
        const std::array<float, 3>& v = script_.value;
        if (Handle<mi::IColor> color(constant->get_interface<mi::IColor>()); color) {
            color->set_value(mi::math::Color{v[0], v[1], v[2], 1.0f});
        } else if (Handle<mi::IFloat32_3> vector(constant->get_interface<mi::IFloat32_3>()); vector) {
            vector->set_value(mi::Float32_3{v[0], v[1], v[2]});
        } else if (Handle<mi::INumber> number(constant->get_interface<mi::INumber>()); number) {
            number->set_value(v[0]);
        } else {
            return -2;
        }
        return 0;
    }

private:
    std::string path_;
    BakeScript script_;
    std::shared_ptr<BakeLog> log_;
};

class DistillerDouble : public Double<IMdl_distiller_api> {
public:
    DistillerDouble(std::map<std::string, BakeScript> scripts, std::shared_ptr<BakeLog> log)
        : scripts_(std::move(scripts)), log_(std::move(log)) {}
    mi::Size get_target_count() const override { return 1; }
    const char* get_target_name(mi::Size index) const override { return index == 0 ? "transmissive_pbr" : nullptr; }
    ICompiled_material* distill_material(const ICompiled_material*, const char*, const mi::IMap*,
                                         mi::Sint32* errors) const override {
        if (errors != nullptr) *errors = -2;
        return nullptr;
    }
    const IBaker* create_baker(const ICompiled_material*, const char* path, Baker_resource, mi::Uint32) const override {
        log_->bakerPaths.emplace_back(path != nullptr ? path : "");
        const auto script = scripts_.find(path != nullptr ? path : "");
        if (script == scripts_.end()) return nullptr;
        return new BakerDouble(script->first, script->second, log_);
    }
    mi::Size get_required_module_count(const char*) const override { return 0; }
    const char* get_required_module_name(const char*, mi::Size) const override { return nullptr; }
    const char* get_required_module_code(const char*, mi::Size) const override { return nullptr; }

private:
    std::map<std::string, BakeScript> scripts_;
    std::shared_ptr<BakeLog> log_;
};

class SizeOnlyCanvasDouble : public Double<ICanvas> {
public:
    SizeOnlyCanvasDouble(mi::Uint32 width, mi::Uint32 height, const char* type)
        : width_(width), height_(height), type_(type) {}
    mi::Uint32 get_resolution_x() const override { return width_; }
    mi::Uint32 get_resolution_y() const override { return height_; }
    mi::Uint32 get_tile_resolution_x() const override { return width_; }
    mi::Uint32 get_tile_resolution_y() const override { return height_; }
    mi::Uint32 get_tiles_size_x() const override { return 1; }
    mi::Uint32 get_tiles_size_y() const override { return 1; }
    mi::Uint32 get_layers_size() const override { return 1; }
    const char* get_type() const override { return type_; }
    mi::Float32 get_gamma() const override { return 1.0f; }
    void set_gamma(mi::Float32) override {}
    const ITile* get_tile(mi::Uint32, mi::Uint32, mi::Uint32) const override { return nullptr; }
    ITile* get_tile(mi::Uint32, mi::Uint32, mi::Uint32) override { return nullptr; }

private:
    mi::Uint32 width_;
    mi::Uint32 height_;
    const char* type_;
};

}  // namespace

std::int64_t LiveDoubles() { return Live().load(); }

Handle<const IExpression> Constant() { return Handle<const IExpression>(new ConstantDouble); }
Handle<const IExpression> Parameter(mi::Size index) { return Handle<const IExpression>(new ParameterDouble(index)); }
Handle<const IExpression> Temporary(mi::Size index) { return Handle<const IExpression>(new TemporaryDouble(index)); }

Handle<const IExpression> CallOf(const std::string& definition, std::vector<Argument> arguments) {
    return Handle<const IExpression>(new CallDouble(definition, MakeList(std::move(arguments))));
}

Handle<const IExpression> Call(const std::string& function, std::vector<Argument> arguments) {
    return CallOf(DefinitionName(function), std::move(arguments));
}

Handle<const ICompiled_material> CompiledMaterial(std::vector<Argument> fields,
                                                  std::vector<Handle<const IExpression>> temporaries) {
    return Handle<const ICompiled_material>(new CompiledDouble(std::move(fields), std::move(temporaries)));
}

Handle<ITransaction> LayerTransaction(ITransaction* real) { return Handle<ITransaction>(new TransactionDouble(real)); }

Handle<IMdl_distiller_api> ScriptedDistiller(std::map<std::string, BakeScript> scripts, std::shared_ptr<BakeLog> log) {
    return Handle<IMdl_distiller_api>(new DistillerDouble(std::move(scripts), std::move(log)));
}

Handle<ICanvas> SizeOnlyCanvas(mi::Uint32 width, mi::Uint32 height, const char* pixelType) {
    return Handle<ICanvas>(new SizeOnlyCanvasDouble(width, height, pixelType));
}

}  // namespace mdltest
