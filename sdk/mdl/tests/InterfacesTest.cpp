// The built library against the SDK's headers: each object it hands out answers the
// interface IDs those headers declare, and a call through each interface reaches the member
// the headers name at that place of the virtual table (the first, middle and last members,
// with answers that no neighbouring member would give). A library built against any other
// spelling of the interfaces fails here before a user calls a wrong member.
#include <cstring>
#include <initializer_list>

#include "sdk_fixture.h"

namespace mdlsdk_test {
namespace {

using mi::base::IInterface;
using mi::base::Uuid;
using mi::neuraylib::IExpression;
using mi::neuraylib::IType;
using mi::neuraylib::IValue;

// The tests read their expected answers out of this module, so a change here needs one there. The
// values tell neighbours apart: the tint default differs in its three channels, `glossy` has index
// 1 but code 4, the cutout is 0.5 while the surface is opaque, and `half` takes an `x` without a
// default where `plastic` has defaults for both parameters.
constexpr const char* kModule = R"(mdl 1.6;
import ::df::*;
import ::anno::*;
export enum finish { matte, glossy = 4 };
export struct layer_info { color tint; float weight = 1.0; };
export material plastic(color tint = color(0.5, 0.25, 0.125) [[ anno::display_name("Tint") ]],
                        uniform finish f = glossy)
[[ anno::description("interfaces") ]]
= material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(tint: tint)),
           geometry: material_geometry(cutout_opacity: 0.5));
export float half(float x) = x * 0.5;
)";

// Adds to the base fixture the module above and three factories for types, values and expressions.
// The factories are made for the transaction of the running test, so they are created anew in
// SetUp and not shared between tests.
class Interfaces : public SdkWithModules {
protected:
    // The base SetUp has to come first, because the directory and the transaction used below are
    // inherited. A failed ASSERT here leaves SetUp, and GoogleTest then skips the test body, so
    // the tests can use the factories without checking them again.
    void SetUp() override {
        SdkWithModules::SetUp();
        // The file must be on disk before Load looks for the module by name. The result is checked
        // for being at least 0 rather than exactly 0, so a module that is already there does not
        // count as a failure.
        m_dir.Write("interfaces.mdl", kModule);
        // Loaded by the first test; the tests after it find it committed.
        ASSERT_GE(Load(m_transaction.get(), "::interfaces"), 0) << (Errors().empty() ? "" : Errors().back());
        Handle<IMdl_factory> factory((*neuray)->get_api_component<IMdl_factory>());
        m_types = factory->create_type_factory(m_transaction.get());
        m_values = factory->create_value_factory(m_transaction.get());
        m_expressions = factory->create_expression_factory(m_transaction.get());
        ASSERT_TRUE(m_types && m_values && m_expressions);
    }

    // Opens a database element for reading and passes the reference to a handle. GoogleTest's
    // ASSERT macros return void and cannot be used in a function with a result, so an unknown name
    // is reported through EXPECT with the name in the output, and the caller receives a null
    // handle.
    template <class T>
    Handle<const T> Access(const char* name) {
        Handle<const T> element(m_transaction->access<T>(name));
        EXPECT_TRUE(element) << name;
        return element;
    }

    Handle<mi::neuraylib::IType_factory> m_types;
    Handle<mi::neuraylib::IValue_factory> m_values;
    Handle<mi::neuraylib::IExpression_factory> m_expressions;
};

// One row of the interface ID test. The handle keeps its object alive for as long as the row
// exists, which lets the table be filled with temporaries such as a freshly created "Float32".
struct IdCase {
    const char* what;
    Handle<const IInterface> object;
    // An initializer_list refers to its elements and does not own them. They live as long as the
    // brace-initialised table that holds the row, so a row must not be copied to somewhere that
    // outlives the table. The list must not be empty, since ExpectIds reads its first element.
    std::initializer_list<Uuid> ids;  // the most derived interface first, then its ancestors
};

// The object answers each ID of its interface and its ancestors with itself, gives the most
// derived one as its own, and answers an ID of another interface with null.
void ExpectIds(const IdCase& c) {
    // Names the object in each failure message below, as the checks are shared by the whole table.
    SCOPED_TRACE(c.what);
    // Stops before a null object is dereferenced. The ASSERT leaves this function but not the
    // caller's loop, so the remaining rows are still checked.
    ASSERT_TRUE(c.object);
    EXPECT_EQ(c.object->get_iid(), *c.ids.begin());
    for (const Uuid& id : c.ids) {
        // get_interface returns a retained reference, which the handle releases again. Comparing
        // the pointers, and not just testing for null, shows that the answer is the same object
        // and not a helper made for that ID.
        Handle<const IInterface> answered(c.object->get_interface(id));
        EXPECT_EQ(answered.get(), c.object.get());
    }
    // IVersion serves as the foreign ID because no row of the table lists it. An object that
    // answered whatever it was asked would pass the loop above and fail here.
    EXPECT_FALSE(Handle<const IInterface>(c.object->get_interface(mi::neuraylib::IVersion::IID())));
}

// The objects are obtained in the order in which they depend on one another: the definition gives
// the instance, the instance the compiled material, and that one the body and the baker. The table
// then collects them with the components and data objects, and the rows name a selection of
// ancestors where the chain is long.
TEST_F(Interfaces, ObjectsAnswerTheInterfaceIdsOfTheSdkHeaders) {
    using namespace mi::neuraylib;
    Handle<const IMaterial_definition> definition = Access<IMaterial_definition>("mdl::interfaces::plastic");
    Handle<const IMaterial_instance> instance(definition->create_material_instance(nullptr));
    // Flags of 0 ask for instance compilation, so the default arguments become part of the
    // compiled material. A null context stands for the default options.
    Handle<const ICompiled_material> compiled(instance->create_compiled_material(0, nullptr));
    Handle<const IExpression> body(compiled->get_body());
    Handle<const IValue_color> color(m_values->create_color(0.5f, 0.5f, 0.5f));
    Handle<const IType> texture(m_types->create_texture(IType_texture::TS_2D));
    Handle<IImage_api> images((*neuray)->get_api_component<IImage_api>());
    Handle<const ICanvas> canvas(images->create_canvas("Rgb_fp", 2, 2));
    Handle<IMdl_distiller_api> distiller((*neuray)->get_api_component<IMdl_distiller_api>());
    // The path leads through the compiled material's fields to the tint that the module passes to
    // its diffuse reflection.
    Handle<const IBaker> baker(distiller->create_baker(compiled.get(), "surface.scattering.tint"));
    const IdCase cases[] = {
        {"INeuray", Handle<const IInterface>(*neuray), {INeuray::IID(), IInterface::IID()}},
        {"IMdl_compiler", Handle<const IInterface>(Compiler()), {IMdl_compiler::IID(), IInterface::IID()}},
        {"IDatabase", Handle<const IInterface>((*neuray)->get_api_component<IDatabase>()), {IDatabase::IID()}},
        {"ITransaction", Handle<const IInterface>(m_transaction), {ITransaction::IID()}},
        {"IModule", Handle<const IInterface>(Access<IModule>("mdl::interfaces")),
         {IModule::IID(), IScene_element::IID(), IAttribute_set::IID(), IInterface::IID()}},
        {"IMaterial_definition", Handle<const IInterface>(definition),
         {IMaterial_definition::IID(), IScene_element::IID(), IAttribute_set::IID()}},
        {"IFunction_definition", Handle<const IInterface>(Access<IFunction_definition>("mdl::interfaces::half(float)")),
         {IFunction_definition::IID(), IScene_element::IID()}},
        {"IMaterial_instance", Handle<const IInterface>(instance), {IMaterial_instance::IID(), IScene_element::IID()}},
        {"ICompiled_material", Handle<const IInterface>(compiled), {ICompiled_material::IID(), IScene_element::IID()}},
        {"IExpression_direct_call", Handle<const IInterface>(body), {IExpression_direct_call::IID(), IExpression::IID()}},
        {"IValue_color", Handle<const IInterface>(color), {IValue_color::IID(), IValue_compound::IID(), IValue::IID()}},
        {"IType_texture", Handle<const IInterface>(texture),
         {IType_texture::IID(), IType_resource::IID(), IType_reference::IID(), IType::IID()}},
        {"IFloat32", Handle<const IInterface>(m_transaction->create("Float32")),
         {mi::IFloat32::IID(), mi::INumber::IID(), mi::IData_simple::IID(), mi::IData::IID()}},
        {"IColor", Handle<const IInterface>(m_transaction->create("Color")),
         {mi::IColor::IID(), mi::ICompound::IID(), mi::IData_collection::IID(), mi::IData::IID()}},
        {"IFloat32_3", Handle<const IInterface>(m_transaction->create("Float32<3>")),
         {mi::IFloat32_3::IID(), mi::ICompound::IID(), mi::IData::IID()}},
        {"ICanvas", Handle<const IInterface>(canvas), {ICanvas::IID(), ICanvas_base::IID()}},
        {"IMdl_distiller_api", Handle<const IInterface>(distiller), {IMdl_distiller_api::IID()}},
        {"IBaker", Handle<const IInterface>(baker), {IBaker::IID()}},
    };
    for (const IdCase& c : cases) ExpectIds(c);
}

// Many calls here are meant to be refused. Their differing negative codes identify the member that
// was reached, while leaving the shared library usable for the tests that follow.
TEST_F(Interfaces, ComponentsAnswerThroughEveryPartOfTheirTables) {
    using namespace mi::neuraylib;
    // INeuray: first, middle and last members.
    EXPECT_EQ((*neuray)->get_interface_version(), static_cast<mi::Uint32>(MI_NEURAYLIB_API_VERSION));
    EXPECT_EQ((*neuray)->get_status(), INeuray::STARTED);
    // The refusal must leave the component registered, because the next line fetches the same
    // interface and calls it.
    EXPECT_EQ((*neuray)->unregister_api_component(IVersion::IID()), -1);
    Handle<IVersion> version = library->Get<IVersion>();
    EXPECT_STREQ(version->get_product_name(), "MDL SDK");
    // Tied to the SDK release that the library reports, so it has to change together with that.
    EXPECT_STREQ(version->get_product_version(), "2020.0.2");
    EXPECT_EQ(version->get_neuray_iid(), INeuray::IID());

    Handle<IMdl_compiler> compiler(Compiler());
    Handle<mi::base::ILogger> installed(compiler->get_logger());
    EXPECT_EQ(installed.get(), logger->get());
    EXPECT_EQ(compiler->add_resource_path(nullptr), -1);
    EXPECT_EQ(compiler->remove_resource_path("no such path"), -2);
    // UDIM numbers are 1001 + u + 10 * v, so u = 1 and v = 2 give 1001 + 1 + 20 = 1022. With the
    // two coordinates swapped the result would be 1001 + 2 + 10 = 1013.
    EXPECT_EQ(Text(compiler->uvtile_marker_to_string("t<UDIM>.png", 1, 2)), "t1022.png");
    EXPECT_EQ(compiler->get_backend(IMdl_compiler::MB_NATIVE), nullptr);
    // The sizes start at 7 so that the sum of 0 below proves the call wrote them: left alone they
    // would add up to 21.
    mi::Size rx = 7, ry = 7, rz = 7;
    EXPECT_EQ(compiler->get_df_data_texture(DFK_SHEEN_MULTISCATTER, rx, ry, rz), nullptr);
    EXPECT_EQ(rx + ry + rz, 0u);
    EXPECT_STREQ(compiler->get_module_db_name(m_transaction.get(), "::interfaces", nullptr), "mdl::interfaces");

    Handle<IDatabase> database((*neuray)->get_api_component<IDatabase>());
    Handle<IScope> global(database->get_global_scope());
    // Looking the scope up by its own ID must lead back to the same object, which the pointer
    // comparison shows.
    Handle<IScope> by_id(database->get_scope(global->get_id()));
    EXPECT_EQ(by_id.get(), global.get());
    // No lock has been taken in this test, so there is nothing to release and the call reports -1.
    EXPECT_EQ(database->unlock(1), -1);
    EXPECT_EQ(database->get_named_scope("named"), nullptr);
    EXPECT_EQ(global->get_privacy_level(), 0u);
    EXPECT_EQ(global->get_parent(), nullptr);

    EXPECT_TRUE(m_transaction->is_open());
    EXPECT_EQ(m_transaction->get_privacy_level("no such element"), -4);
    EXPECT_EQ(m_transaction->get_privacy_level("mdl::interfaces"), 0);
    Handle<IScope> scope(m_transaction->get_scope());
    EXPECT_EQ(scope.get(), global.get());
    // The second argument is matched against part of the element name: "plastic" finds
    // "mdl::interfaces::plastic". The length is asserted before element 0 is read.
    Handle<const mi::IArray> listed(m_transaction->list_elements("mdl::interfaces", "plastic"));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->get_length(), 1u);
    // The temporary handle lives until the end of the full expression, so the string it owns is
    // still valid while it is compared.
    EXPECT_STREQ(Handle<const mi::IString>(listed->get_element<mi::IString>(0))->get_c_str(), "mdl::interfaces::plastic");

    Handle<IMdl_factory> factory((*neuray)->get_api_component<IMdl_factory>());
    Handle<IMdl_execution_context> context(factory->create_execution_context());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->get_messages_count(), 0u);
    // Starts at 0 so that the default of 1 can only come from the call. The default is read before
    // the two attempts to set options.
    mi::Float32 meters = 0;
    EXPECT_EQ(context->get_option("meters_per_scene_unit", meters), 0);
    EXPECT_EQ(meters, 1.0f);
    // The bool selects another overload than the float the option holds, so the name is known but
    // the type is wrong, giving -2. An unknown name gives -1 instead.
    EXPECT_EQ(context->set_option("meters_per_scene_unit", true), -2);
    EXPECT_EQ(context->set_option("no such option", 1.0f), -1);
    Handle<IType_factory> types(factory->create_type_factory(m_transaction.get()));
    EXPECT_EQ(Handle<const IType>(types->create_bool())->get_kind(), IType::TK_BOOL);
    EXPECT_EQ(factory->create_variants(nullptr, "::x", nullptr), -5);
}

// Follows the module to its definitions, then to an instance and two compilations of it, comparing
// the answers with the source text in `kModule`.
TEST_F(Interfaces, DefinitionsAndInstancesAnswerThroughEveryPartOfTheirTables) {
    using namespace mi::neuraylib;
    Handle<const IModule> module = Access<IModule>("mdl::interfaces");
    const std::string file = module->get_filename();
    // Just the last path component is compared, since the directory in front of it is a temporary
    // one. The name must contain a forward slash: without one rfind gives npos and substr throws.
    EXPECT_EQ(file.substr(file.rfind('/')), "/interfaces.mdl");
    EXPECT_EQ(module->get_material_count(), 1u);
    Handle<const IType_list> types(module->get_types());
    ASSERT_EQ(types->get_size(), 2u);
    EXPECT_STREQ(types->get_name(1), "::interfaces::finish");
    EXPECT_FALSE(module->is_standard_module());
    // A module cannot be opened for editing, so null is expected. The handle would release the
    // element if one were returned after all.
    EXPECT_EQ(Handle<IModule>(m_transaction->edit<IModule>("mdl::interfaces")).get(), nullptr);
    // Reloading is a non-const member and edit gives no mutable module, hence the const_cast. The
    // -1 is the expected refusal.
    EXPECT_EQ(const_cast<IModule*>(module.get())->reload_from_string("mdl 1.6;", false, nullptr), -1);

    Handle<const IMaterial_definition> definition = Access<IMaterial_definition>("mdl::interfaces::plastic");
    EXPECT_STREQ(definition->get_module(), "mdl::interfaces");
    EXPECT_EQ(definition->get_parameter_index("f"), 1u);
    Handle<const IType_list> parameters(definition->get_parameter_types());
    // The `uniform` in front of the parameter type is carried by an alias around the enum. That is
    // why the kind is an alias while the type name still comes out as that of the enum.
    Handle<const IType> uniform_finish(parameters->get_type("f"));
    EXPECT_EQ(uniform_finish->get_kind(), IType::TK_ALIAS);
    EXPECT_EQ(uniform_finish->get_all_type_modifiers(), static_cast<mi::Uint32>(IType::MK_UNIFORM));
    EXPECT_EQ(MdlTypeName(uniform_finish.get()), "::interfaces::finish");
    Handle<const IAnnotation_block> annotations(definition->get_annotations());
    ASSERT_TRUE(annotations);
    ASSERT_EQ(annotations->get_size(), 1u);
    EXPECT_STREQ(Handle<const IAnnotation>(annotations->get_annotation(0))->get_name(), "::anno::description(string)");
    Handle<const IAnnotation_list> parameter_annotations(definition->get_parameter_annotations());
    EXPECT_EQ(parameter_annotations->get_index("tint"), 0u);
    EXPECT_EQ(definition->get_element_type(), ELEMENT_TYPE_MATERIAL_DEFINITION);
    EXPECT_EQ(definition->get_temporary_name(0), nullptr);

    Handle<const IFunction_definition> half = Access<IFunction_definition>("mdl::interfaces::half(float)");
    EXPECT_EQ(half->get_semantic(), IFunction_definition::DS_UNKNOWN);
    EXPECT_EQ(MdlTypeName(Handle<const IType>(half->get_return_type()).get()), "float");
    Handle<const IExpression_direct_call> half_body(half->get_body());
    ASSERT_TRUE(half_body);
    EXPECT_STREQ(half_body->get_definition(), "mdl::operator*(float,float)");
    // Starts at 1, a value not expected from the call, so that -3 shows it was written. Null
    // arguments ask for the defaults, which `x` lacks. The same null works for `plastic` below,
    // because both its parameters have one.
    mi::Sint32 errors = 1;
    Handle<IFunction_call> call(half->create_function_call(nullptr, &errors));
    EXPECT_EQ(errors, -3) << "x has no default";

    Handle<IMaterial_instance> instance(definition->create_material_instance(nullptr));
    EXPECT_STREQ(instance->get_material_definition(), "mdl::interfaces::plastic");
    EXPECT_STREQ(instance->get_mdl_material_definition(), "::interfaces::plastic");
    // The value and the expression are temporaries that live until the whole statement ends, long
    // enough for the call. The argument itself is well formed, so the -2 is about the parameter
    // name.
    EXPECT_EQ(instance->set_argument("no such parameter", Handle<const IExpression>(m_expressions->create_constant(
                                                              Handle<IValue>(m_values->create_float(1.0f)).get()))
                                                              .get()),
              -2);
    EXPECT_EQ(instance->repair(0, nullptr), 0);
    Handle<const ICompiled_material> compiled(instance->create_compiled_material(0, nullptr));
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->get_mdl_meters_per_scene_unit(), 1.0f);
    EXPECT_EQ(compiled->get_mdl_wavelength_max(), 780.0f);
    Handle<IMdl_factory> factory((*neuray)->get_api_component<IMdl_factory>());
    // Compiles the same instance a second time with another scene unit. The unit belongs to the
    // compiled material: the first one reports 1 and this one 0.01.
    Handle<IMdl_execution_context> centimetres(factory->create_execution_context());
    ASSERT_EQ(centimetres->set_option("meters_per_scene_unit", 0.01f), 0);
    Handle<const ICompiled_material> scaled(instance->create_compiled_material(0, centimetres.get()));
    EXPECT_EQ(scaled->get_mdl_meters_per_scene_unit(), 0.01f);
    EXPECT_EQ(scaled->get_mdl_wavelength_min(), 380.0f);
    mi::Float32 cutout = 0;
    // The cutout of 0.5 lies in the material's geometry. It makes the material as a whole
    // transparent, while the opacity of the surface alone leaves it out and stays opaque, so the
    // two neighbouring members give different answers.
    EXPECT_TRUE(compiled->get_cutout_opacity(&cutout));
    EXPECT_EQ(cutout, 0.5f);
    EXPECT_EQ(compiled->get_opacity(), OPACITY_TRANSPARENT);
    EXPECT_EQ(compiled->get_surface_opacity(), OPACITY_OPAQUE);
    EXPECT_TRUE(compiled->is_valid(nullptr));
}

// Types come first because values are made from them, and expressions in turn from the values. The
// handles are reused further down, so a change to `color`, `weight` or `float3` reaches later
// checks.
TEST_F(Interfaces, TypesValuesAndExpressionsAnswerThroughEveryPartOfTheirTables) {
    using namespace mi::neuraylib;
    Handle<const IType_enum> finish(m_types->create_enum("::interfaces::finish"));
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->get_size(), 2u);
    // Index and code differ for `glossy`: index 1 gives code 4 here, and the next line takes code
    // 4 back to index 1.
    EXPECT_EQ(finish->get_value_code(1), 4);
    EXPECT_EQ(finish->find_value(4), 1u);
    EXPECT_EQ(finish->get_predefined_id(), IType_enum::EID_USER);
    EXPECT_EQ(finish->get_value_annotations(0), nullptr);
    Handle<const IType_struct> info(m_types->create_struct("::interfaces::layer_info"));
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->get_field_name(1), "weight");
    EXPECT_EQ(info->find_field("weight"), 1u);
    Handle<const IType_struct> material(m_types->get_predefined_struct(IType_struct::SID_MATERIAL));
    EXPECT_STREQ(material->get_symbol(), "::material");
    Handle<const IType_vector> float3(
        m_types->create_vector(Handle<const IType_atomic>(m_types->create_float()).get(), 3));
    EXPECT_EQ(float3->get_size(), 3u);
    Handle<const IType_array> deferred(m_types->create_deferred_sized_array(float3.get(), "N"));
    EXPECT_FALSE(deferred->is_immediate_sized());
    EXPECT_STREQ(deferred->get_deferred_size(), "N");
    EXPECT_EQ(m_types->is_compatible(float3.get(), float3.get()), 1);
    EXPECT_EQ(Text(m_types->dump(float3.get())), "float3");

    // The second argument is an index, not a code: 1 selects `glossy`, whose value is then 4.
    // Setting the name "matte" moves the index to 0. The codes of this enum are 0 and 4, so
    // setting 3 is refused.
    Handle<IValue_enum> glossy(m_values->create_enum(finish.get(), 1));
    EXPECT_EQ(glossy->get_value(), 4);
    EXPECT_STREQ(glossy->get_name(), "glossy");
    EXPECT_EQ(glossy->set_name("matte"), 0);
    EXPECT_EQ(glossy->get_index(), 0u);
    EXPECT_EQ(glossy->set_value(3), -1);
    Handle<IValue_color> color(m_values->create_color(0.25f, 0.5f, 0.75f));
    // The element is shared with the colour and not a copy: writing 0.125 through it changes the
    // colour's green from 0.5.
    Handle<IValue_float> green(color->get_value(1));
    green->set_value(0.125f);
    // The cast to const selects the const overload of get_value, which is a separate member from
    // the one called two lines above.
    EXPECT_EQ(Handle<const IValue_float>(static_cast<const IValue_color*>(color.get())->get_value(1))->get_value(), 0.125f);
    // The components have the indices 0 to 2, so 3 is just past the end.
    EXPECT_EQ(color->set_value(3, green.get()), -2);
    Handle<IValue_struct> layer(m_values->create_struct(info.get()));
    Handle<IValue_float> weight(m_values->create_float(0.75f));
    EXPECT_EQ(layer->set_field("weight", weight.get()), 0);
    // The field exists but is a colour, so a float is refused with -3. The same float is accepted
    // for `weight`.
    EXPECT_EQ(layer->set_field("tint", weight.get()), -3);
    EXPECT_EQ(Handle<const IValue_float>(layer->get_field<IValue_float>("weight"))->get_value(), 0.75f);
    Handle<IValue_array> list(m_values->create_array(deferred.get()));
    // A size can be set because the array type is deferred-sized, with the symbol "N" in place of
    // a number.
    EXPECT_EQ(list->set_size(2), 0);
    EXPECT_EQ(list->get_size(), 2u);
    Handle<IValue_list> values(m_values->create_value_list());
    EXPECT_EQ(values->add_value("c", color.get()), 0);
    // Adding under a name that is already in the list is refused. The expression list below shows
    // the reverse: setting needs a name that exists.
    EXPECT_EQ(values->add_value("c", color.get()), -2);
    Handle<IValue> copy(m_values->clone(color.get()));
    EXPECT_EQ(m_values->compare(copy.get(), color.get()), 0);

    Handle<IExpression_constant> constant(m_expressions->create_constant(color.get()));
    EXPECT_EQ(constant->get_kind(), IExpression::EK_CONSTANT);
    EXPECT_EQ(Handle<const IType>(constant->get_type())->get_kind(), IType::TK_COLOR);
    EXPECT_EQ(constant->set_value(weight.get()), -2);
    Handle<IExpression_parameter> parameter(m_expressions->create_parameter(float3.get(), 2));
    parameter->set_index(5);
    EXPECT_EQ(parameter->get_index(), 5u);
    Handle<IExpression_list> arguments(m_expressions->create_expression_list());
    EXPECT_EQ(arguments->add_expression("p", parameter.get()), 0);
    EXPECT_EQ(arguments->set_expression("q", parameter.get()), -2);
    mi::Sint32 cast_errors = 1;
    // A cast to the type the expression already has needs no new node, so the very same expression
    // comes back with error 0.
    Handle<IExpression> same(m_expressions->create_cast(constant.get(), Handle<const IType>(constant->get_type()).get(),
                                                        nullptr, false, &cast_errors));
    EXPECT_EQ(cast_errors, 0);
    EXPECT_EQ(same.get(), static_cast<IExpression*>(constant.get()));
    // `cast_errors` holds 0 from the call before, so the 2 is known to come from this refused cast
    // of a colour to float3.
    Handle<IExpression> refused(m_expressions->create_cast(constant.get(), float3.get(), nullptr, false, &cast_errors));
    EXPECT_EQ(cast_errors, 2);
    EXPECT_EQ(m_expressions->create_call("no such call"), nullptr);
}

// Uses the transaction's data objects, which need nothing from the module.
TEST_F(Interfaces, DataAnswersThroughEveryPartOfTheirTables) {
    // The number interface's overloads, in the headers' order: each reads what the last set.
    Handle<mi::INumber> number(m_transaction->create<mi::INumber>("Float64"));
    // 200 does not fit a signed 8-bit integer: read through that overload it would come back as
    // -56.
    number->set_value(mi::Uint8{200});
    EXPECT_EQ(number->get_value<mi::Float64>(), 200.0);
    // Lies outside the 32-bit range: cut to 32 signed bits it would read -705032704.
    number->set_value(mi::Sint64{-5000000000});
    EXPECT_EQ(number->get_value<mi::Float64>(), -5000000000.0);
    number->set_value(2.5);
    // The fraction is dropped, so 2.5 gives 2. As a bool any nonzero number is true.
    EXPECT_EQ(number->get_value<mi::Sint16>(), 2);
    EXPECT_TRUE(number->get_value<bool>());
    Handle<mi::IColor> color(m_transaction->create<mi::IColor>("Color"));
    EXPECT_EQ(color->get_number_of_rows(), 4u);
    EXPECT_EQ(color->get_number_of_columns(), 1u);
    EXPECT_STREQ(color->get_element_type_name(), "Float32");
    EXPECT_STREQ(color->get_key(3), "a");
    color->set_value(mi::Color_struct{0.25f, 0.5f, 0.75f, 1.0f});
    mi::Float32 values[4] = {};
    color->get_values(values);
    EXPECT_EQ(values[2], 0.75f);
    // The element stays connected to the colour: setting 0.125 through it replaces the 0.75 seen
    // in `values[2]`.
    Handle<mi::IFloat32> blue(color->get_value<mi::IFloat32>("b"));
    ASSERT_TRUE(blue);
    blue->set_value(0.125f);
    EXPECT_EQ(color->get_value().b, 0.125f);
    EXPECT_EQ(color->set_value("x", blue.get()), -2);
    Handle<mi::IFloat32_3> vector(m_transaction->create<mi::IFloat32_3>("Float32<3>"));
    vector->set_value(mi::Float32_3_struct{1.0f, 2.0f, 3.0f});
    mi::Float32 z = 0;
    // The arguments are row, column and result. A vector of three has the rows 0 to 2 and one
    // column, so row 2 reads 3 and row 3 is refused.
    EXPECT_TRUE(vector->get_value(2, 0, z));
    EXPECT_EQ(z, 3.0f);
    EXPECT_FALSE(vector->get_value(3, 0, z));
    Handle<mi::IMap> map(m_transaction->create<mi::IMap>("Map<Float32>"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->insert("k", blue.get()), 0);
    // The map takes values of type Float32, so a colour is refused, although its key is new.
    EXPECT_EQ(map->insert("c", color.get()), -3);
    EXPECT_EQ(map->erase("none"), -2);
    EXPECT_FALSE(map->empty());
    Handle<mi::IString> text(m_transaction->create<mi::IString>("String"));
    text->set_c_str("abc");
    EXPECT_STREQ(text->get_c_str(), "abc");
}

// One canvas of 4 x 2 pixels serves the pixel access, the mipmaps and finally the baker as its
// target.
TEST_F(Interfaces, ImagesAndTheDistillerAnswerThroughEveryPartOfTheirTables) {
    using namespace mi::neuraylib;
    Handle<IImage_api> images((*neuray)->get_api_component<IImage_api>());
    EXPECT_EQ(images->get_components_per_pixel("Color"), 4u);
    EXPECT_EQ(images->get_bytes_per_component("Rgb_16"), 2u);
    EXPECT_FALSE(images->supports_format_for_encoding("png"));
    // A canvas wider than high tells the resolutions apart.
    Handle<ICanvas> canvas(images->create_canvas("Rgb_fp", 4, 2));
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->get_resolution_x(), 4u);
    EXPECT_EQ(canvas->get_resolution_y(), 2u);
    EXPECT_EQ(canvas->get_tiles_size_x(), 1u);
    canvas->set_gamma(2.2f);
    EXPECT_EQ(canvas->get_gamma(), 2.2f);
    Handle<ITile> tile(canvas->get_tile(0, 0, 0));
    // Pixels are passed as four floats whatever the canvas stores, so the buffers need four
    // elements even for "Rgb_fp".
    const mi::Float32 red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    tile->set_pixel(3, 1, red);
    mi::Float32 read[4] = {};
    tile->get_pixel(3, 1, read);
    EXPECT_EQ(read[0], 1.0f);
    // The tile keeps three floats a pixel, row after row. Pixel (3, 1) is number 1 * 4 + 3 = 7, so
    // its red is at float 21 of 24.
    EXPECT_EQ(static_cast<const float*>(tile->get_data())[(1 * 4 + 3) * 3], 1.0f);
    unsigned char bytes[4 * 2 * 4] = {};
    EXPECT_EQ(images->read_raw_pixels(4, 2, canvas.get(), 0, 0, 0, bytes, true, "Rgba", 0), 0);
    // Four bytes a pixel put the same pixel at byte 28 of 32. Red is 1, which a gamma of 2.2
    // leaves unchanged, so 255 is expected exactly.
    EXPECT_EQ(bytes[(1 * 4 + 3) * 4], 255);
    // Five columns do not fit the canvas of four. They would not fit `bytes` either, as 5 * 2 * 4
    // is 40.
    EXPECT_EQ(images->read_raw_pixels(5, 2, canvas.get(), 0, 0, 0, bytes, true, "Rgba", 0), -4);
    Handle<mi::IArray> mipmaps(images->create_mipmaps(canvas.get(), 0.0f));
    ASSERT_TRUE(mipmaps);
    // The base level is not counted: 4 x 2 halves to 2 x 1 and then to 1 x 1.
    EXPECT_EQ(mipmaps->get_length(), 2u);

    Handle<const IMaterial_definition> definition = Access<IMaterial_definition>("mdl::interfaces::plastic");
    Handle<const IMaterial_instance> instance(definition->create_material_instance(nullptr));
    Handle<const ICompiled_material> compiled(instance->create_compiled_material(0, nullptr));
    Handle<IMdl_distiller_api> distiller((*neuray)->get_api_component<IMdl_distiller_api>());
    EXPECT_EQ(distiller->get_target_count(), 1u);
    EXPECT_STREQ(distiller->get_target_name(0), "transmissive_pbr");
    EXPECT_EQ(distiller->get_required_module_count("transmissive_pbr"), 0u);
    EXPECT_EQ(distiller->get_required_module_code("transmissive_pbr", 0), nullptr);
    Handle<const IBaker> baker(distiller->create_baker(compiled.get(), "surface.scattering.tint"));
    ASSERT_TRUE(baker);
    EXPECT_STREQ(baker->get_pixel_type(), "Rgb_fp");
    EXPECT_STREQ(baker->get_type_name(), "Color");
    EXPECT_TRUE(baker->is_uniform());
    // The baker itself names the type of its result, so the object created here matches what the
    // bake writes.
    Handle<mi::IColor> constant(m_transaction->create<mi::IColor>(baker->get_type_name()));
    bool is_constant = false;
    // The tint is a plain default colour, so the bake must set the flag, which starts as false,
    // and also deliver the colour itself.
    EXPECT_EQ(baker->bake_texture_with_constant_detection(canvas.get(), constant.get(), is_constant, 1), 0);
    EXPECT_TRUE(is_constant);
    EXPECT_NEAR(constant->get_value().g, 0.25f, 1e-6f);
    Handle<mi::IFloat32> number(m_transaction->create<mi::IFloat32>("Float32"));
    EXPECT_EQ(baker->bake_constant(number.get(), 1), 0);
    // A colour baked into a single float becomes the plain mean of its channels: (0.5 + 0.25 +
    // 0.125) / 3 is about 0.2917. The tolerance allows for rounding.
    EXPECT_NEAR(number->get_value<mi::Float32>(), (0.5f + 0.25f + 0.125f) / 3.0f, 1e-6f);
}

}  // namespace
}  // namespace mdlsdk_test
