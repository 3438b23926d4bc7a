// Loaded MDL modules: their parsed source, the database elements made from them (module,
// material and function definitions), and the loader that finds, parses and stores them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "database.h"
#include "object.h"
#include "scene_element.h"

namespace mdlsdk {

struct ModuleData {
    std::string mdl_name;  // "::a::b"
    std::string db_name;   // "mdl::a::b"
    std::string file;      // "" for built-in modules
    bool builtin = false;
    std::unique_ptr<const ast::Module> syntax;
    std::vector<std::string> imports;  // database names of imported modules, in import order
    // The imported modules themselves, in the same order, for name lookup while compiling.
    std::vector<std::shared_ptr<const ModuleData>> imported;
    // Exported materials and functions with their database names, in declaration order.
    std::vector<std::pair<std::string, std::size_t>> materials;  // name, index in syntax->materials
    std::vector<std::pair<std::string, std::size_t>> functions;  // name, index in syntax->functions
    // Exported functions that return a struct of the material category (MDL 1.9 declarative
    // materials): listed after the materials, compiled like them, refused by the distiller.
    std::vector<std::pair<std::string, std::size_t>> declarative;  // name, index in syntax->functions

    // Every material and function (exported or not) by simple name, indices in declaration
    // order, so that compiling a call looks a name up instead of scanning the module.
    std::unordered_map<std::string, std::vector<std::size_t>> material_names;
    std::unordered_map<std::string, std::vector<std::size_t>> function_names;

    // What a material variant comes to: the first material of its chain that is no variant,
    // and the arguments the chain gives it, the nearest variant's winning. Worked out once
    // per variant by the compiler, so that compiling any variant of a chain costs its
    // arguments, not the chain's length.
    struct VariantArgument {
        std::string name;  // empty for a positional argument of the innermost variant
        const ast::Expr* value;
        const ModuleData* module;  // where the value is written
    };
    struct VariantBase {
        const ModuleData* module = nullptr;
        std::size_t index = 0;
        std::vector<VariantArgument> arguments;
    };
    mutable std::mutex variant_mutex;
    mutable std::map<std::size_t, VariantBase> variant_bases;  // by index in syntax->materials
};

// Whether `s` is declared in the material category (MDL 1.9): its values are materials.
bool InMaterialCategory(const ast::Struct& s);

class ModuleElement final : public SceneElement<mi::neuraylib::IModule, mi::neuraylib::ELEMENT_TYPE_MODULE> {
public:
    explicit ModuleElement(std::shared_ptr<const ModuleData> data) : m_data(std::move(data)) {}
    const char* get_filename() const override { return m_data->file.empty() ? nullptr : m_data->file.c_str(); }
    const char* get_mdl_name() const override { return m_data->mdl_name.c_str(); }
    mi::Size get_import_count() const override { return m_data->imports.size(); }
    const char* get_import(mi::Size i) const override;
    const mi::neuraylib::IType_list* get_types() const override;
    const mi::neuraylib::IValue_list* get_constants() const override;
    mi::Size get_function_count() const override { return m_data->functions.size(); }
    const char* get_function(mi::Size i) const override;
    mi::Size get_material_count() const override { return m_data->materials.size() + m_data->declarative.size(); }
    const char* get_material(mi::Size i) const override;
    mi::Size get_resources_count() const override { return Resources().size(); }
    const mi::neuraylib::IType_resource* get_resource_type(mi::Size index) const override;
    const char* get_resource_mdl_file_path(mi::Size index) const override;
    const char* get_resource_name(mi::Size index) const override;
    mi::Size get_annotation_definition_count() const override;
    const mi::neuraylib::IAnnotation_definition* get_annotation_definition(mi::Size index) const override;
    const mi::neuraylib::IAnnotation_definition* get_annotation_definition(const char* name) const override;
    const mi::neuraylib::IAnnotation_block* get_annotations() const override;
    bool is_standard_module() const override { return m_data->builtin; }
    const mi::IArray* get_function_overloads(const char* name, const mi::neuraylib::IExpression_list* arguments) const override;
    const mi::IArray* get_function_overloads(const char* name, const char* param_sig) const override;
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    // Modules are loaded once; a reload is the SDK's newer behaviour, refused here with -1.
    mi::Sint32 reload(bool recursive, mi::neuraylib::IMdl_execution_context* context) override;
    mi::Sint32 reload_from_string(const char* source, bool recursive, mi::neuraylib::IMdl_execution_context* context) override;

    const std::shared_ptr<const ModuleData>& Data() const { return m_data; }

private:
    struct Resource {
        std::string type;  // "texture_2d", "light_profile", ...
        std::string path;  // as resolved against the module's folder
    };
    // The resources the module's materials and functions name with literal file names, in the
    // order they appear.
    const std::vector<Resource>& Resources() const;

    std::shared_ptr<const ModuleData> m_data;
    mutable std::once_flag m_resources_once;
    mutable std::vector<Resource> m_resources;
};

class MaterialDefinition final
    : public SceneElement<mi::neuraylib::IMaterial_definition, mi::neuraylib::ELEMENT_TYPE_MATERIAL_DEFINITION> {
public:
    // `declarative`: `index` is that of a function returning a struct of the material category.
    MaterialDefinition(std::shared_ptr<const ModuleData> data, std::size_t index, std::string db_name,
                       std::vector<std::string> parameter_types, bool declarative = false);
    const char* get_module() const override { return m_data->db_name.c_str(); }
    const char* get_mdl_name() const override { return m_mdl_name.c_str(); }
    const char* get_prototype() const override { return m_prototype.empty() ? nullptr : m_prototype.c_str(); }
    bool is_exported() const override { return true; }
    mi::Size get_parameter_count() const override { return Parameters().size(); }
    const char* get_parameter_name(mi::Size i) const override;
    mi::Size get_parameter_index(const char* name) const override;
    const mi::neuraylib::IType_list* get_parameter_types() const override;
    const mi::neuraylib::IExpression_list* get_defaults() const override;
    const mi::neuraylib::IExpression_list* get_enable_if_conditions() const override;
    mi::Size get_enable_if_users(mi::Size) const override { return 0; }
    mi::Size get_enable_if_user(mi::Size, mi::Size) const override { return static_cast<mi::Size>(-1); }
    const mi::neuraylib::IAnnotation_block* get_annotations() const override;
    const mi::neuraylib::IAnnotation_list* get_parameter_annotations() const override;
    const char* get_thumbnail() const override { return nullptr; }
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    mi::neuraylib::IMaterial_instance* create_material_instance(const mi::neuraylib::IExpression_list* arguments,
                                                                mi::Sint32* errors) const override;
    const mi::neuraylib::IExpression_direct_call* get_body() const override;
    mi::Size get_temporary_count() const override;
    const mi::neuraylib::IExpression* get_temporary(mi::Size index) const override;
    const char* get_temporary_name(mi::Size) const override { return nullptr; }
    using mi::neuraylib::IMaterial_definition::get_temporary;

    const std::vector<ast::Parameter>& Parameters() const {
        return m_declarative ? m_data->syntax->functions[m_index].parameters : m_data->syntax->materials[m_index].parameters;
    }
    const std::string& Name() const {
        return m_declarative ? m_data->syntax->functions[m_index].name : m_data->syntax->materials[m_index].name;
    }
    // The type of parameter i as the stand-in names types; "" out of range.
    const std::string& ParameterTypeName(mi::Size i) const;
    bool IsDeclarative() const { return m_declarative; }
    std::size_t Index() const { return m_index; }
    const std::shared_ptr<const ModuleData>& Data() const { return m_data; }
    const std::string& DbName() const { return m_db_name; }

private:
    std::shared_ptr<const ModuleData> m_data;
    std::size_t m_index;
    bool m_declarative;
    std::string m_db_name;
    std::string m_mdl_name;
    std::vector<std::string> m_type_names;
    std::string m_prototype;  // of a variant: the material it is a variant of
};

class FunctionDefinition final
    : public SceneElement<mi::neuraylib::IFunction_definition, mi::neuraylib::ELEMENT_TYPE_FUNCTION_DEFINITION> {
public:
    FunctionDefinition(std::shared_ptr<const ModuleData> data, std::size_t index, std::string db_name,
                       std::string return_type, std::vector<std::string> parameter_types);
    const char* get_module() const override { return m_data->db_name.c_str(); }
    const char* get_mdl_name() const override { return m_mdl_name.c_str(); }
    const char* get_prototype() const override { return m_prototype.empty() ? nullptr : m_prototype.c_str(); }
    Semantics get_semantic() const override { return m_semantic; }
    bool is_exported() const override { return Syntax().exported; }
    bool is_uniform() const override { return Syntax().frequency == ast::Frequency::Uniform; }
    const mi::neuraylib::IType* get_return_type() const override;
    mi::Size get_parameter_count() const override { return Syntax().parameters.size(); }
    const char* get_parameter_name(mi::Size i) const override;
    mi::Size get_parameter_index(const char* name) const override;
    const mi::neuraylib::IType_list* get_parameter_types() const override;
    const mi::neuraylib::IExpression_list* get_defaults() const override;
    const mi::neuraylib::IExpression_list* get_enable_if_conditions() const override;
    mi::Size get_enable_if_users(mi::Size) const override { return 0; }
    mi::Size get_enable_if_user(mi::Size, mi::Size) const override { return static_cast<mi::Size>(-1); }
    const mi::neuraylib::IAnnotation_block* get_annotations() const override;
    const mi::neuraylib::IAnnotation_block* get_return_annotations() const override;
    const mi::neuraylib::IAnnotation_list* get_parameter_annotations() const override;
    const char* get_thumbnail() const override { return nullptr; }
    bool is_valid(mi::neuraylib::IMdl_execution_context*) const override { return true; }
    mi::neuraylib::IFunction_call* create_function_call(const mi::neuraylib::IExpression_list* arguments,
                                                        mi::Sint32* errors) const override;
    const mi::neuraylib::IExpression_direct_call* get_body() const override;
    mi::Size get_temporary_count() const override;
    const mi::neuraylib::IExpression* get_temporary(mi::Size index) const override;
    const char* get_temporary_name(mi::Size) const override { return nullptr; }
    using mi::neuraylib::IFunction_definition::get_return_type;
    using mi::neuraylib::IFunction_definition::get_temporary;

    const ast::Function& Syntax() const { return m_data->syntax->functions[m_index]; }
    const std::string& ReturnTypeName() const { return m_return_type; }
    const std::string& ParameterTypeName(mi::Size i) const;
    const std::shared_ptr<const ModuleData>& Data() const { return m_data; }
    const std::string& DbName() const { return m_db_name; }

private:
    std::shared_ptr<const ModuleData> m_data;
    std::size_t m_index;
    std::string m_db_name;
    std::string m_mdl_name;
    std::string m_return_type;
    std::vector<std::string> m_type_names;
    Semantics m_semantic;
    std::string m_prototype;  // of a variant: the function it is a variant of
};

// True for "::a::b" whose parts are Unicode package and module names (UTF-8, no control
// characters, no '/', '\' or ':', not "." or "..").
bool IsValidModuleName(const std::string& name);

// Loads `module_name` and its imports into the transaction (IMdl_compiler::load_module).
mi::Sint32 LoadModule(Transaction& transaction, const std::string& module_name,
                      const std::vector<std::string>& search_paths, mi::neuraylib::IMdl_execution_context* context);

// Loads module `module_name` made of `source` (IMdl_compiler::load_module_from_string); its
// imports come from the search paths.
mi::Sint32 LoadModuleFromString(Transaction& transaction, const std::string& module_name, const std::string& source,
                                const std::vector<std::string>& search_paths,
                                mi::neuraylib::IMdl_execution_context* context);

// Adds a built-in module of the caller (IMdl_compiler::add_builtin_module), installed at
// start-up with the standard ones; false for an invalid or taken name.
bool AddBuiltinModule(const std::string& name, const std::string& source);

// Parses and stores the built-in modules into `state` (at start-up).
void InstallBuiltinModules(DatabaseState& state);

// The spelling of a type in database names: user types fully qualified
// ("::base::texture_return"), no frequency, arrays as "T[3]", "T[]", "T[<n>]". The transaction
// (may be null) is asked for imported modules when a name could come from a wildcard import.
std::string QualifiedTypeName(const ModuleData& module, const ast::TypeRef& type, const Transaction* transaction);

// Finds elements by database name: a transaction's view, or the committed database.
using ElementFinder = std::function<const mi::base::IInterface*(const std::string&)>;

// A function, struct constructor or array constructor named by a database name
// ("mdl::df::weighted_layer(float,bsdf,bsdf,float3)") or by an MDL name without parameter
// types ("::df::weighted_layer": its first overload; "::df::bsdf_component": the struct's
// constructor; "::df::bsdf_component[]": the array constructor; "material_surface").
struct ResolvedDefinition {
    std::string db_name;
    std::string return_type;
};
bool ResolveDefinition(const ElementFinder& find, const std::string& name, ResolvedDefinition* out);

// The module data behind a stored module element, or null.
std::shared_ptr<const ModuleData> FindModuleData(const Transaction& transaction, const std::string& db_name);


}  // namespace mdlsdk
