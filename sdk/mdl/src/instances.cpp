// Material instances and function calls beyond their compilation: parameters, arguments set
// one by one or together, and copies.
#include "compile.h"
#include "context.h"
#include "definitions.h"
#include "type_objects.h"
#include "types.h"

namespace mdlsdk {

using mi::neuraylib::IExpression;
using mi::neuraylib::IExpression_list;

namespace {

// Gives material instances and function calls their parameter queries, argument changes and
// copies. Both classes keep an argument list and pass it, with their parameter names and types, to
// the shared SetArgument and SetArguments, which return 0 or a negative code. Names are resolved
// to an index first, and an unknown name becomes kNoIndex, which the range check then refuses. A
// change swaps in a newly built list instead of editing the current one.
constexpr mi::Size kNoIndex = static_cast<mi::Size>(-1);

// Returns the first match: in {"tint", "roughness"}, "roughness" gives 1 and "gloss" gives
// kNoIndex. A null name skips the loop and counts as not found.
mi::Size IndexOf(const std::vector<std::string>& names, const char* name) {
    for (std::size_t i = 0; name && i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return kNoIndex;
}

}  // namespace

// The checks run in order, so a null argument gives -1 even when the index is bad too. `arguments`
// is replaced only after they have all passed; on a negative result it is as it was.
mi::Sint32 SetArgument(Handle<const IExpression_list>& arguments, const std::vector<std::string>& types, mi::Size index,
                       const IExpression* argument) {
    if (!argument) return -1;
    // kNoIndex is the largest mi::Size, so a name that was not found ends here as -2.
    if (index >= types.size() || index >= arguments->get_size()) return -2;
    // A negative cost means no conversion, but it refuses the argument only when the parameter's
    // type name has no "::"; a qualified type name passes this check.
    if (ConversionCost(TypeName(argument), types[index]) < 0 && types[index].find("::") == std::string::npos) return -3;
    if (argument->get_kind() == IExpression::EK_PARAMETER || argument->get_kind() == IExpression::EK_TEMPORARY) return -6;
    Handle<ExpressionList> copy(new ExpressionList());
    for (mi::Size i = 0; i < arguments->get_size(); ++i) {
        // Only the new argument is cloned; the others are carried over under the same names and
        // positions, so the indices stay in step with `types`.
        Handle<const IExpression> kept(i == index ? CloneExpression(argument) : arguments->get_expression(i));
        copy->add_expression(arguments->get_name(i), kept.get());
    }
    arguments = Handle<const IExpression_list>(Extract(copy));
    return 0;
}

// Goes by name, so `given` may hold some of the parameters in any order; those it leaves out keep
// their arguments. If a name comes twice, the later one wins.
mi::Sint32 SetArguments(Handle<const IExpression_list>& arguments, const std::vector<std::string>& names,
                        const std::vector<std::string>& types, const IExpression_list* given) {
    if (!given) return -1;
    // All names are looked up before the first argument is set, so an unknown one returns -2 with
    // nothing changed.
    for (mi::Size i = 0; i < given->get_size(); ++i) {
        if (IndexOf(names, given->get_name(i)) == kNoIndex) return -2;
    }
    for (mi::Size i = 0; i < given->get_size(); ++i) {
        Handle<const IExpression> argument(given->get_expression(i));
        if (const mi::Sint32 result = SetArgument(arguments, types, IndexOf(names, given->get_name(i)), argument.get())) {
            return result;
        }
    }
    return 0;
}

// ---- material instances

mi::neuraylib::ICompiled_material* WithContextUnits(mi::neuraylib::ICompiled_material* material,
                                                    mi::neuraylib::IMdl_execution_context* context) {
    // dynamic_cast gives null for a null pointer or another implementation, and the material is
    // then returned without its units being set.
    auto* ours = dynamic_cast<CompiledMaterial*>(material);
    const auto* options = dynamic_cast<const ExecutionContext*>(context);
    if (ours && options) {
        ours->SetUnits(options->FloatOption("meters_per_scene_unit", 1.0f), options->FloatOption("wavelength_min", 380.0f),
                       options->FloatOption("wavelength_max", 780.0f));
    }
    return material;
}

// m_index counts within functions or within materials, depending on m_declarative, so the two must
// be kept together.
const std::vector<ast::Parameter>& MaterialInstance::Parameters() const {
    return m_declarative ? m_module->syntax->functions[m_index].parameters : m_module->syntax->materials[m_index].parameters;
}

std::vector<std::string> MaterialInstance::ParameterNames() const {
    std::vector<std::string> names;
    for (const auto& p : Parameters()) names.push_back(p.name);
    return names;
}

// The pointer leads into m_definition and lasts no longer than that string; the name must have at
// least three characters.
const char* MaterialInstance::get_mdl_material_definition() const {
    // "mdl::a::b::m" is the database name of the MDL material "::a::b::m".
    return m_definition.c_str() + 3;
}

// Reads the syntax tree rather than ParameterNames(), whose strings are copies that would be gone
// on return.
const char* MaterialInstance::get_parameter_name(mi::Size index) const {
    return index < Parameters().size() ? Parameters()[index].name.c_str() : nullptr;
}

mi::Size MaterialInstance::get_parameter_index(const char* name) const { return IndexOf(ParameterNames(), name); }

// The modifiers are gathered in declaration order, one per parameter, to line up with the names
// and m_types.
const mi::neuraylib::IType_list* MaterialInstance::get_parameter_types() const {
    std::vector<mi::Uint32> modifiers;
    for (const auto& p : Parameters()) {
        modifiers.push_back(ModifiersOf(p.type.frequency == ast::Frequency::Uniform, p.type.frequency == ast::Frequency::Varying));
    }
    return MakeTypeList(ParameterNames(), m_types, modifiers);
}

mi::Sint32 MaterialInstance::set_arguments(const IExpression_list* arguments) {
    return SetArguments(m_arguments, ParameterNames(), m_types, arguments);
}

mi::Sint32 MaterialInstance::set_argument(mi::Size index, const IExpression* argument) {
    return SetArgument(m_arguments, m_types, index, argument);
}

mi::Sint32 MaterialInstance::set_argument(const char* name, const IExpression* argument) {
    // A null name is caught here to give -1; the lookup would turn it into kNoIndex and the result
    // into -2.
    if (!name || !argument) return -1;
    return SetArgument(m_arguments, m_types, get_parameter_index(name), argument);
}

// The copy gets its own clone of the arguments, while the module and index stay the same, so both
// refer to one definition.
mi::base::IInterface* MaterialInstance::CopyElement() const {
    Handle<const IExpression_list> arguments(CloneExpressionList(m_arguments.get()));
    return static_cast<mi::neuraylib::IMaterial_instance*>(
        new MaterialInstance(m_module, m_index, m_declarative, m_definition, m_types, arguments));
}

// ---- function calls

FunctionCall::FunctionCall(std::string definition, std::string mdl_definition, std::string return_type,
                           std::vector<std::string> parameter_names, std::vector<std::string> parameter_types,
                           Handle<const IExpression_list> arguments)
    : m_definition(std::move(definition)), m_mdl_definition(std::move(mdl_definition)),
      m_return_type(std::move(return_type)), m_names(std::move(parameter_names)), m_types(std::move(parameter_types)),
      m_arguments(std::move(arguments)) {}

const mi::neuraylib::IType* FunctionCall::get_return_type() const { return MakeType(m_return_type); }

const char* FunctionCall::get_parameter_name(mi::Size index) const {
    return index < m_names.size() ? m_names[index].c_str() : nullptr;
}

mi::Size FunctionCall::get_parameter_index(const char* name) const { return IndexOf(m_names, name); }

// Unlike a material instance, a call keeps no uniform or varying marks, so no modifiers are
// passed.
const mi::neuraylib::IType_list* FunctionCall::get_parameter_types() const { return MakeTypeList(m_names, m_types); }

mi::Sint32 FunctionCall::set_arguments(const IExpression_list* arguments) {
    return SetArguments(m_arguments, m_names, m_types, arguments);
}

mi::Sint32 FunctionCall::set_argument(mi::Size index, const IExpression* argument) {
    return SetArgument(m_arguments, m_types, index, argument);
}

mi::Sint32 FunctionCall::set_argument(const char* name, const IExpression* argument) {
    if (!name || !argument) return -1;
    return SetArgument(m_arguments, m_types, get_parameter_index(name), argument);
}

// Names and types are copied as strings and the arguments cloned, so setting an argument on the
// copy leaves this call's list alone.
mi::base::IInterface* FunctionCall::CopyElement() const {
    Handle<const IExpression_list> arguments(CloneExpressionList(m_arguments.get()));
    return static_cast<mi::neuraylib::IFunction_call*>(
        new FunctionCall(m_definition, m_mdl_definition, m_return_type, m_names, m_types, arguments));
}

}  // namespace mdlsdk
