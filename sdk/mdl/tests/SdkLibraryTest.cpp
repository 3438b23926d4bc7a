// The built libmdl_sdk.so as its user sees it: loaded with dlopen, started with the image
// plug-in, then modules resolved, loaded and listed, transactions, values and canvases.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <new>

#include <mdl_standin/material_builder.h>

#include "sdk_fixture.h"

namespace mdlsdk_test {
namespace {

TEST_F(Sdk, FactoryAnswersNeurayAndVersionOfThisRelease) {
    EXPECT_EQ((*neuray)->get_status(), INeuray::STARTED);
    EXPECT_EQ((*neuray)->get_interface_version(), static_cast<mi::Uint32>(MI_NEURAYLIB_API_VERSION));
    // As the SDK does, INeuray is handed out once per process: the fixture holds it.
    EXPECT_FALSE(library->Get<INeuray>());
    // The version interface comes from the library's factory and not from INeuray, so it can be
    // asked for even where INeuray is refused, as the version_mismatch variant shows.
    Handle<mi::neuraylib::IVersion> version = library->Get<mi::neuraylib::IVersion>();
    ASSERT_TRUE(version);
    EXPECT_STREQ(version->get_product_version(), "2020.0.2");
    // IData is a real interface, but none that the factory hands out; it answers null for it.
    EXPECT_EQ(library->Factory(mi::IData::IID()), nullptr);
    EXPECT_STREQ(library->Hooks().Variant(), "full");
}

TEST_F(Sdk, ComponentsAreFetchedByTheirIds) {
    const mi::base::Uuid components[] = {IMdl_compiler::IID(), IDatabase::IID(), IMdl_factory::IID(),
                                         mi::neuraylib::IImage_api::IID()};
    for (const mi::base::Uuid& id : components) {
        // The handle takes over the reference that the call returns and releases it at the end of
        // the iteration. The component is then asked for the same id again, which shows that the
        // object really implements the interface it was fetched by.
        Handle<mi::base::IInterface> component((*neuray)->get_api_component(id));
        ASSERT_TRUE(component);
        Handle<mi::base::IInterface> typed(component->get_interface(id));
        EXPECT_TRUE(typed);
    }
    EXPECT_EQ((*neuray)->get_api_component(mi::IData::IID()), nullptr);
}

TEST(SdkVariants, VersionMismatchOffersOnlyAnOlderVersion) {
    // This test uses TEST and not the fixture, because it loads another build of the library under
    // its own path and must not depend on a started INeuray: this build offers none.
    Library variant(LibraryPath("version_mismatch"));
    EXPECT_EQ(variant.Factory(INeuray::IID()), nullptr);
    Handle<mi::neuraylib::IVersion> version = variant.Get<mi::neuraylib::IVersion>();
    ASSERT_TRUE(version);
    EXPECT_STREQ(version->get_product_version(), "2019.1.4");
    EXPECT_STREQ(variant.Hooks().Variant(), "version_mismatch");
}

TEST(SdkVariants, IncompatibleOffersNeither) {
    Library variant(LibraryPath("incompatible"));
    // Null for both interfaces: here a host cannot even learn the version, unlike with
    // version_mismatch, where IVersion is still answered.
    EXPECT_EQ(variant.Factory(INeuray::IID()), nullptr);
    EXPECT_EQ(variant.Factory(mi::neuraylib::IVersion::IID()), nullptr);
    EXPECT_STREQ(variant.Hooks().Variant(), "incompatible");
}

TEST_F(Sdk, ModulePathsMustBeDirectories) {
    TempDir dir;
    const std::string file = dir.Write("not_a_dir.txt", "x");
    Handle<IMdl_compiler> compiler(Compiler());
    // The list may hold paths already, so the checks count from its present length instead of from
    // zero.
    const mi::Size before = compiler->get_module_paths_length();
    EXPECT_EQ(compiler->add_module_path(nullptr), -1);
    EXPECT_EQ(compiler->add_module_path(file.c_str()), -2);
    EXPECT_EQ(compiler->add_module_path((dir.Path() + "/missing").c_str()), -2);
    EXPECT_EQ(compiler->get_module_paths_length(), before);
    // Three calls failed but two errors are logged: the null path is answered with -1 and no
    // message, while the file and the missing folder are each reported.
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "module path '" + file + "' is not a directory");
    EXPECT_EQ(compiler->add_module_path(dir.Path().c_str()), 0);
    EXPECT_EQ(compiler->get_module_paths_length(), before + 1);
    // A new path goes to the end of the list, so its index is the former length. The order
    // matters, since modules are searched for in it.
    EXPECT_EQ(Text(compiler->get_module_path(before)), dir.Path());
    EXPECT_EQ(compiler->remove_module_path(dir.Path().c_str()), 0);
    // The first removal took the entry out, so the same path is now unknown and answered with -2.
    EXPECT_EQ(compiler->remove_module_path(dir.Path().c_str()), -2);
}

TEST_F(Sdk, ModulesAreFoundUnderTheFirstPathThatHasThem) {
    TempDir first, second;
    const std::string module_a = "mdl 1.7;\nexport material from_first() = material();\n";
    const std::string module_b = "mdl 1.7;\nexport material from_second() = material();\n";
    // Both folders hold a module of the same name, and the material's name tells which file was
    // read. The second folder also has a module that the first lacks, though the package folder
    // itself exists in both.
    first.Write("order_pkg/shadowed.mdl", module_a);
    second.Write("order_pkg/shadowed.mdl", module_b);
    second.Write("order_pkg/only_second.mdl", module_b);
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_EQ(compiler->add_module_path(first.Path().c_str()), 0);
    ASSERT_EQ(compiler->add_module_path(second.Path().c_str()), 0);
    Handle<ITransaction> transaction = NewTransaction();
    ASSERT_EQ(Load(transaction.get(), "::order_pkg::shadowed"), 0);
    EXPECT_EQ(Materials(transaction.get(), "mdl::order_pkg::shadowed"),
              std::vector<std::string>{"mdl::order_pkg::shadowed::from_first"});
    // Finding order_pkg under the first path does not end the search: the lookup goes by the
    // module's file, so only_second is still taken from the second path.
    ASSERT_EQ(Load(transaction.get(), "::order_pkg::only_second"), 0);
    Handle<const IModule> module(transaction->access<IModule>("mdl::order_pkg::only_second"));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->get_filename(), second.Path() + "/order_pkg/only_second.mdl");
    EXPECT_STREQ(module->get_mdl_name(), "::order_pkg::only_second");
    // Committed modules are seen by later transactions, in which loading the same name answers 1
    // and not 0. The tests that load modules of their own therefore use names that no other test
    // here uses.
    transaction->commit();
    compiler->remove_module_path(first.Path().c_str());
    compiler->remove_module_path(second.Path().c_str());
}

// Module and package names that are no MDL identifiers are Unicode names: they load from
// the files and folders of those names; text no file name could be is refused.
TEST_F(Sdk, ModuleNamesAreUnicodeNamesOfTheirFiles) {
    TempDir dir;
    const std::string source = "mdl 1.7;\nexport material m() = material();\n";
    const char* loaded[] = {"::a$b", "::mat\xC3\xA9riau", "::\xE6\x9D\x90\xE6\x96\x99", "::my package::9 lives",
                            "::a-b::c$"};
    for (const char* name : loaded) {
        // The file is derived from the module name: + 2 skips the leading "::", and each remaining
        // "::" becomes a folder separator. "::my package::9 lives" thus gives "my package/9
        // lives.mdl".
        std::string file = std::string(name + 2) + ".mdl";
        for (std::size_t at = file.find("::"); at != std::string::npos; at = file.find("::")) file.replace(at, 2, "/");
        dir.Write(file, source);
    }
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_EQ(compiler->add_module_path(dir.Path().c_str()), 0);
    Handle<ITransaction> transaction = NewTransaction();
    for (const char* name : loaded) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(transaction.get(), name), 0) << (Errors().empty() ? "" : Errors().back());
        // Database names are the module name with mdl in front, and the material follows after
        // "::", so "::a$b" gives "mdl::a$b::m". Characters outside plain identifiers are kept as
        // they are.
        EXPECT_EQ(Materials(transaction.get(), std::string("mdl") + name), std::vector<std::string>{std::string("mdl") + name + "::m"});
    }
    // Some names are written as two adjacent literals because a hexadecimal escape takes in as
    // many hex digits as follow: in "\x01b" the b would become part of the escape instead of a
    // letter of its own.
    struct Refused {
        const char* name;
        const char* why;
    } const refused[] = {{"::a\x01" "b", "a control character"}, {"::\xFF" "x", "no UTF-8"},
                         {"::\xC0\xAF", "an overlong '/'"},       {"::\xED\xA0\x80", "a surrogate"},
                         {"::a\\b", "a separator"},              {"::.", "the folder itself"},
                         {"::..::x", "the folder above"},          {"::x::", "an empty name"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        (*logger)->messages.clear();
        // The code is -1, for a name that is refused as such, and not the -2 of a well-formed name
        // whose module cannot be found or loaded.
        EXPECT_EQ(Load(transaction.get(), r.name), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{std::string("invalid module name '") + r.name + "'"});
    }
    transaction->commit();
    compiler->remove_module_path(dir.Path().c_str());
}

// The release stood in for reads MDL up to 1.6; newer modules load all the same, each with
// one warning that names the file and the version.
TEST_F(Sdk, ModulesNewerThanTheReleaseLoadWithAWarning) {
    TempDir dir;
    // The version_16 row is the upper end of what loads without a warning. The position is that of
    // the version number, not of the line: in version_19 a comment line and two spaces come first,
    // which puts 1.9 at 2:7.
    struct Case {
        const char* stem;
        const char* header;  // before the material
        const char* warning;  // after the file's path; null: none
    } const cases[] = {
        {"version_10", "mdl 1.0;\n", nullptr},
        {"version_16", "mdl 1.6;\n", nullptr},
        {"version_17", "mdl 1.7;\n", ":1:5: MDL 1.7 is newer than MDL 1.6, the newest this SDK release reads"},
        {"version_19", "// a comment first\n  mdl 1.9;\n",
         ":2:7: MDL 1.9 is newer than MDL 1.6, the newest this SDK release reads"},
    };
    for (const Case& c : cases) dir.Write(std::string(c.stem) + ".mdl", std::string(c.header) + "export material m() = material();\n");
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_EQ(compiler->add_module_path(dir.Path().c_str()), 0);
    Handle<IMdl_factory> factory((*neuray)->get_api_component<IMdl_factory>());
    Handle<ITransaction> transaction = NewTransaction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        (*logger)->messages.clear();
        // A context of its own for each module, so the count of error messages below speaks of
        // this load alone.
        Handle<IMdl_execution_context> context(factory->create_execution_context());
        EXPECT_EQ(Load(transaction.get(), std::string("::") + c.stem, context.get()), 0);
        std::vector<std::string> warnings;
        for (const LoggedMessage& m : (*logger)->messages) {
            if (m.severity == mi::base::MESSAGE_SEVERITY_WARNING) warnings.push_back(m.category + " " + m.text);
        }
        // The expected entry is the log category, a space, and the path followed by the position
        // and text, for example "MDLC <folder>/version_17.mdl:1:5: ...". Comparing whole lists
        // also catches a second warning and, in the rows with null, a first one.
        const std::vector<std::string> expected =
            c.warning ? std::vector<std::string>{"MDLC " + dir.Path() + "/" + c.stem + ".mdl" + c.warning}
                      : std::vector<std::string>{};
        EXPECT_EQ(warnings, expected);
        // The warning is logged, but the context does not count it as an error, and the load still
        // answers 0.
        EXPECT_EQ(context->get_error_messages_count(), 0u);
        EXPECT_EQ(Materials(transaction.get(), std::string("mdl::") + c.stem),
                  std::vector<std::string>{std::string("mdl::") + c.stem + "::m"});
    }
    transaction->commit();
    compiler->remove_module_path(dir.Path().c_str());
}

TEST_F(Sdk, LoadModuleAnswersLoadedAlreadyLoadedAndFailures) {
    TempDir dir;
    dir.Write("codes_ok.mdl", "mdl 1.7;\nimport ::df::*;\nexport material m() = material();\n");
    dir.Write("codes_syntax.mdl", "mdl 1.7;\nexport material m() = material(\n  surface: 1 +);\n");
    dir.Write("codes_bad_import.mdl", "mdl 1.7;\nimport ::df::*;\n  import ::codes_nowhere::*;\n");
    dir.Write("codes_cycle_a.mdl", "mdl 1.7;\nimport ::codes_cycle_b::*;\n");
    dir.Write("codes_cycle_b.mdl", "mdl 1.7;\nimport ::codes_cycle_a::*;\n");
    dir.Write("codes_twice.mdl", "mdl 1.7;\nexport material m() = material();\nexport material m() = material();\n");
    // One byte over the size a module may have (sparse: nothing of it is written).
    std::filesystem::resize_file(dir.Write("codes_huge.mdl", "mdl 1.7;\n"), (64u << 20) + 1);
    // One material more than a module may declare: the last one is refused, where it stands.
    std::string many = "mdl 1.7;\n";
    for (int i = 0; i <= 1 << 16; ++i) many += "export material m" + std::to_string(i) + "() = material();\n";
    dir.Write("codes_many.mdl", many);
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_EQ(compiler->add_module_path(dir.Path().c_str()), 0);
    Handle<ITransaction> transaction = NewTransaction();
    EXPECT_EQ(Load(transaction.get(), "::codes_ok"), 0);
    EXPECT_EQ(Load(transaction.get(), "::codes_ok"), 1);
    // A built-in module counts as loaded anew each time, as the SDK answers for them.
    EXPECT_EQ(Load(transaction.get(), "::df"), 0);

    // Code -1 means the name itself is malformed, -2 that its module could not be found or loaded.
    // The messages are std::string since most of the -2 rows contain the folder chosen at run
    // time. The cycle is reported in codes_cycle_b, at the import that leads back to the module
    // being loaded. The huge file has 64 * 1048576 + 1 = 67108865 bytes.
    struct Case {
        const char* module;
        mi::Sint32 code;
        std::string message;
    } const cases[] = {
        {"::", -1, "invalid module name '::'"},
        {"codes_ok", -1, "invalid module name 'codes_ok'"},
        {"::codes:ok", -1, "invalid module name '::codes:ok'"},
        {"::codes::::ok", -1, "invalid module name '::codes::::ok'"},
        {"::codes_missing", -2, "module '::codes_missing' not found on the module search paths"},
        {"::codes_syntax", -2, dir.Path() + "/codes_syntax.mdl:3:15: expected an expression but found ')'"},
        {"::codes_bad_import", -2,
         dir.Path() + "/codes_bad_import.mdl:3:10: module '::codes_nowhere' not found on the module search paths"},
        {"::codes_cycle_a", -2,
         dir.Path() + "/codes_cycle_b.mdl:2:8: module '::codes_cycle_a' imports itself through its imports"},
        {"::codes_twice", -2, dir.Path() + "/codes_twice.mdl:3:17: redeclaration of material 'm'"},
        {"::codes_many", -2,
         dir.Path() + "/codes_many.mdl:65538:17: material 'm65536' exceeds the resource budget (65536 materials a module)"},
        {"::codes_huge", -2,
         "cannot read module '::codes_huge' from '" + dir.Path() +
             "/codes_huge.mdl': 67108865 bytes, more than the 64 MiB a module may have"},
    };
    Handle<IMdl_factory> factory((*neuray)->get_api_component<IMdl_factory>());
    for (const Case& c : cases) {
        (*logger)->messages.clear();
        // Each failure has to show up in the return code, the log and the context alike, so log
        // and context start out empty for every row.
        Handle<IMdl_execution_context> context(factory->create_execution_context());
        EXPECT_EQ(Load(transaction.get(), c.module, context.get()), c.code) << c.module;
        EXPECT_EQ(Errors(), std::vector<std::string>{c.message}) << c.module;
        // Fatal, because message 0 is read next. One message is expected even where the failure
        // lies in an imported module.
        ASSERT_EQ(context->get_error_messages_count(), 1u) << c.module;
        Handle<const mi::neuraylib::IMessage> message(context->get_error_message(0));
        EXPECT_EQ(message->get_string(), c.message);
        EXPECT_EQ(message->get_code(), c.code);
    }
    // Nothing of a failed load is left behind; the cycle's modules included.
    for (const char* name : {"mdl::codes_syntax", "mdl::codes_bad_import", "mdl::codes_cycle_a", "mdl::codes_cycle_b"}) {
        // The same transaction is asked, so a failed load must have withdrawn what it staged right
        // away and not just when the transaction ends.
        Handle<const mi::base::IInterface> element(transaction->access(name));
        EXPECT_FALSE(element) << name;
    }
    // No transaction and no context: the missing transaction is answered with -1, and the null
    // context is accepted.
    EXPECT_EQ(compiler->load_module(nullptr, "::codes_ok", nullptr), -1);
    transaction->abort();
    // After the abort the transaction is closed. The load is refused with -1 although this very
    // module was loaded through it before.
    EXPECT_EQ(compiler->load_module(transaction.get(), "::codes_ok", nullptr), -1);
    compiler->remove_module_path(dir.Path().c_str());
}

TEST_F(Sdk, ElementsOfUncommittedTransactionsAreGone) {
    TempDir dir;
    dir.Write("tx_module.mdl", "mdl 1.7;\nexport material m() = material();\n");
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_EQ(compiler->add_module_path(dir.Path().c_str()), 0);
    {
        // Four transactions follow that end in different ways: released, aborted, failed in commit
        // and committed. Each loads the same module and expects 0, not 1, which shows that the
        // ones before it left nothing behind.
        Handle<ITransaction> released = NewTransaction();
        ASSERT_EQ(Load(released.get(), "::tx_module"), 0);
        Handle<mi::base::IInterface> value(released->create("Float32"));
        EXPECT_EQ(released->store(value.get(), "tx_value"), -4) << "a value is no database element";
        // In contrast to the plain value, this element can be stored. It is looked up again in the
        // next block, where it must be gone with its transaction.
        EXPECT_EQ(released->store(StorableElement(released.get()).get(), "tx_value"), 0);
    }  // released without commit
    {
        Handle<ITransaction> aborted = NewTransaction();
        Handle<const mi::base::IInterface> seen(aborted->access("mdl::tx_module"));
        EXPECT_FALSE(seen);
        EXPECT_FALSE(Handle<const mi::base::IInterface>(aborted->access("tx_value")));
        ASSERT_EQ(Load(aborted.get(), "::tx_module"), 0);
        aborted->abort();
        EXPECT_FALSE(aborted->is_open());
        // An aborted transaction is closed for good, so a commit afterwards changes nothing and
        // answers -1.
        EXPECT_EQ(aborted->commit(), -1);
    }
    {
        // The fault is armed for the next commit, and creating the transaction and loading do not
        // use it up. The commit then answers -3, and the block after this one finds the module not
        // loaded.
        ASSERT_TRUE(library->Hooks().FailAt("commit", 1));
        Handle<ITransaction> failed = NewTransaction();
        ASSERT_EQ(Load(failed.get(), "::tx_module"), 0);
        EXPECT_EQ(failed->commit(), -3);
    }
    {
        Handle<ITransaction> committed = NewTransaction();
        ASSERT_EQ(Load(committed.get(), "::tx_module"), 0);
        EXPECT_EQ(committed->commit(), 0);
    }
    Handle<ITransaction> later = NewTransaction();
    // The answer 1 says that the module was there already: of the four transactions above, the
    // committed one made it visible to this one.
    EXPECT_EQ(Load(later.get(), "::tx_module"), 1);
    EXPECT_EQ(Materials(later.get(), "mdl::tx_module"), std::vector<std::string>{"mdl::tx_module::m"});
    // Modules and definitions are the loader's to store; removal is staged like a store.
    Handle<const mi::base::IInterface> module(later->access("mdl::tx_module"));
    // access() hands out a const interface while store() takes a mutable one, hence the cast. A
    // module is refused with -6, a different code from the -4 for an object that is no database
    // element.
    EXPECT_EQ(later->store(const_cast<mi::base::IInterface*>(module.get()), "copy"), -6);
    // The removal takes effect within this transaction at once, and the abort below undoes it, so
    // the next transaction finds the module again.
    EXPECT_EQ(later->remove("mdl::tx_module"), 0);
    EXPECT_FALSE(Handle<const mi::base::IInterface>(later->access("mdl::tx_module")));
    later->abort();
    Handle<ITransaction> last = NewTransaction();
    EXPECT_TRUE(Handle<const mi::base::IInterface>(last->access("mdl::tx_module")));
    last->commit();
    compiler->remove_module_path(dir.Path().c_str());
}

TEST_F(Sdk, PublicModulesListTheirMaterialsInOrder) {
    struct Case {
        const char* module;
        std::size_t count;
        const char* first;
        const char* last;
    } const cases[] = {
        {"::tutorials", 20, "mdl::tutorials::example_material", "mdl::tutorials::example_volume"},
        {"::core_definitions", 39, nullptr, "mdl::core_definitions::apply_metalcoat"},
        {"::test_mdl_hashing", 119, "mdl::test_mdl_hashing::material_test_base",
         "mdl::test_mdl_hashing::material_test_cast_enum_array"},
        // MDL 1.9 declarative materials are listed with the materials.
        {"::tutorials_aov", 8, "mdl::tutorials_aov::default_constructed", "mdl::tutorials_aov::merge5"},
        {"::tutorials_distilling", 3, "mdl::tutorials_distilling::example_distilling1", nullptr},
        {"::gun_metal", 1, "mdl::gun_metal::gun_metal", nullptr},
        {"::bsdf_diffuse_reflection_tex", 1, "mdl::bsdf_diffuse_reflection_tex::bsdf_diffuse_reflection_tex", nullptr},
        {"::mixer_normalized_color", 1, nullptr, nullptr},
        {"::base", 0, nullptr, nullptr},
    };
    Handle<ITransaction> transaction = NewTransaction();
    for (const Case& c : cases) {
        // Either 0 or 1 will do, because a module may have been loaded before by another test or
        // through an import. Negative codes are the failures.
        ASSERT_GE(Load(transaction.get(), c.module), 0) << c.module;
        // Prefixing mdl to "::tutorials" gives the database name "mdl::tutorials", the key under
        // which a loaded module is accessed.
        const auto names = Materials(transaction.get(), std::string("mdl") + c.module);
        EXPECT_EQ(names.size(), c.count) << c.module;
        if (c.first) {
            EXPECT_EQ(names.front(), c.first);
        }
        if (c.last) {
            EXPECT_EQ(names.back(), c.last);
        }
        for (const auto& name : names) {
            // A listed name has to be usable as a database key, and the definition found under it
            // has to name the same module as its owner.
            Handle<const IMaterial_definition> definition(transaction->access<IMaterial_definition>(name.c_str()));
            ASSERT_TRUE(definition) << name;
            EXPECT_EQ(definition->get_module(), std::string("mdl") + c.module);
        }
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(transaction->commit(), 0);
}

TEST_F(Sdk, FunctionDefinitionsCarryParameterTypesAndSemantics) {
    // The database name of a function carries its parameter types in parentheses, so overloads
    // have distinct names. Enum and struct types appear with their module, as in
    // ::df::scatter_mode, and arrays without a fixed size as [<N>], with the size name from the
    // declaration.
    struct Case {
        const char* name;
        mi::Uint32 semantic;
    } const cases[] = {
        {"mdl::df::diffuse_reflection_bsdf(color,float,string)", 1536},
        {"mdl::df::normalized_mix(::df::bsdf_component[<N>])", 1546},
        {"mdl::df::weighted_layer(float,bsdf,bsdf,float3)", 1548},
        {"mdl::df::custom_curve_layer(float,float,float,float,bsdf,bsdf,float3)", 1550},
        {"mdl::df::microfacet_ggx_vcavities_bsdf(float,float,color,color,float3,::df::scatter_mode,string)", 1563},
        {"mdl::df::specular_bsdf(color,::df::scatter_mode,string)", 1538},
        {"mdl::base::file_texture(texture_2d,color,color,::base::mono_mode,::base::texture_coordinate_info,float2,"
         "float2,::tex::wrap_mode,::tex::wrap_mode,bool)",
         0},
        {"mdl::tutorials::example_function(color,float)", 0},
        {"mdl::tutorials::wave_gradient(::base::texture_coordinate_info,float3,float,float,float2[3])", 0},
        {"mdl::test_mdl_hashing::magic(int[<n>])", 0},
    };
    Handle<ITransaction> transaction = NewTransaction();
    // Two loads are enough for the whole table: the functions of ::df and ::base are found as
    // well, without a load of those modules being asked for here.
    ASSERT_GE(Load(transaction.get(), "::tutorials"), 0);
    ASSERT_GE(Load(transaction.get(), "::test_mdl_hashing"), 0);
    for (const Case& c : cases) {
        Handle<const IFunction_definition> definition(transaction->access<IFunction_definition>(c.name));
        ASSERT_TRUE(definition) << c.name;
        EXPECT_EQ(static_cast<mi::Uint32>(definition->get_semantic()), c.semantic) << c.name;
    }
    Handle<const IFunction_definition> weighted(
        transaction->access<IFunction_definition>("mdl::df::weighted_layer(float,bsdf,bsdf,float3)"));
    EXPECT_STREQ(weighted->get_mdl_name(), "::df::weighted_layer");
    EXPECT_STREQ(weighted->get_module(), "mdl::df");
    EXPECT_EQ(MdlTypeName(Handle<const mi::neuraylib::IType>(weighted->get_return_type()).get()), "bsdf");
    // The parameters are color-free here: weight as float, two bsdf and a float3. Index 2 is the
    // second bsdf, named base, index 3 the float3, and index 4 is one past the end and answers
    // null instead of failing otherwise.
    ASSERT_EQ(weighted->get_parameter_count(), 4u);
    EXPECT_STREQ(weighted->get_parameter_name(2), "base");
    Handle<const mi::neuraylib::IType_list> types(weighted->get_parameter_types());
    EXPECT_EQ(MdlTypeName(Handle<const mi::neuraylib::IType>(types->get_type(3)).get()), "float3");
    EXPECT_EQ(weighted->get_parameter_name(4), nullptr);
    Handle<const IModule> tutorials(transaction->access<IModule>("mdl::tutorials"));
    ASSERT_GT(tutorials->get_function_count(), 0u);
    EXPECT_STREQ(tutorials->get_function(0), "mdl::tutorials::example_function(color,float)");
    transaction->commit();
}

TEST_F(Sdk, TypedValuesAreCreatedByTypeName) {
    Handle<ITransaction> transaction = NewTransaction();
    Handle<mi::IColor> color(transaction->create<mi::IColor>("Color"));
    ASSERT_TRUE(color);
    EXPECT_STREQ(color->get_type_name(), "Color");
    // A color created without a value is opaque: alpha starts at 1.
    EXPECT_FLOAT_EQ(color->get_value().a, 1.0f);
    color->set_value(mi::math::Color{0.5f, 0.25f, 0.125f, 0.3f});
    EXPECT_FLOAT_EQ(color->get_value().b, 0.125f);
    Handle<mi::IFloat32_3> vector(transaction->create<mi::IFloat32_3>("Float32<3>"));
    ASSERT_TRUE(vector);
    vector->set_value(mi::Float32_3{1, 2, 3});
    EXPECT_FLOAT_EQ(vector->get_value().z, 3.0f);
    // Created without an interface type, the value comes back as plain IInterface. Asking it for
    // INumber, IFloat32 and IData succeeds, since a Float32 is all three, and asking for IBoolean
    // gives an empty handle.
    Handle<mi::base::IInterface> number(transaction->create("Float32"));
    Handle<mi::INumber> as_number = number.get_interface<mi::INumber>();
    ASSERT_TRUE(as_number);
    EXPECT_TRUE(number.get_interface<mi::IFloat32>());
    EXPECT_TRUE(number.get_interface<mi::IData>());
    EXPECT_FALSE(number.get_interface<mi::IBoolean>());
    as_number->set_value(2.75f);
    // Reading as an integer cuts the fraction off, so 2.75 gives 2 and not 3.
    EXPECT_EQ(as_number->get_value<mi::Sint32>(), 2);
    EXPECT_TRUE(as_number->get_value<bool>());
    Handle<mi::IBoolean> boolean(transaction->create<mi::IBoolean>("Boolean"));
    ASSERT_TRUE(boolean);
    // A value other than zero counts as true, and the conversion is done when setting: 0.5 is read
    // back as 1.0, not as 0.5.
    boolean->set_value(0.5f);
    EXPECT_TRUE(boolean->get_value<bool>());
    EXPECT_FLOAT_EQ(boolean->get_value<mi::Float32>(), 1.0f);
    Handle<mi::ISint32> integer(transaction->create<mi::ISint32>("Sint32"));
    integer->set_value(1e20f);  // saturates instead of overflowing
    // 1e20 is far above the range of 32 bits, so the largest value, 2^31 - 1, is kept. In C++ a
    // plain conversion of such a float would be undefined.
    EXPECT_EQ(integer->get_value<mi::Sint32>(), 2147483647);
    EXPECT_TRUE(Handle<mi::base::IInterface>(transaction->create("Float64")));
    EXPECT_EQ(transaction->create("Float16"), nullptr);
    EXPECT_EQ(transaction->create(nullptr), nullptr);
    transaction->commit();
}

TEST_F(Sdk, CanvasesHaveOneTileUnlessTiled) {
    Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
    struct Case {
        const char* type;
        mi::Uint32 components;
    } const cases[] = {{"Rgb_fp", 3}, {"Float32<3>", 3}, {"Float32", 1}};
    for (const Case& c : cases) {
        // The two zeros after the resolution are the tile size, and zero stands for a single tile
        // as large as the canvas. The 1 is the number of layers.
        Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas(c.type, 5, 3, 0, 0, 1, false, 0.0f));
        ASSERT_TRUE(canvas) << c.type;
        EXPECT_STREQ(canvas->get_type(), c.type);
        EXPECT_EQ(canvas->get_tiles_size_x(), 1u);
        EXPECT_EQ(canvas->get_tiles_size_y(), 1u);
        Handle<mi::neuraylib::ITile> tile(canvas->get_tile(0, 0, 0));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->get_resolution_x(), 5u);
        EXPECT_EQ(tile->get_resolution_y(), 3u);
        auto* pixels = static_cast<float*>(tile->get_data());
        // Writes the last float of the tile: index 5 * 3 * 3 - 1 = 44 for three components and 14
        // for one. This relies on the pixels being stored without padding between rows.
        pixels[5 * 3 * c.components - 1] = 7.0f;
        // The cast selects the const overload of get_tile. Its arguments are pixel coordinates, so
        // (4, 2), the far corner, lies in the same tile as (0, 0), and the value written above
        // must be visible through it.
        Handle<const mi::neuraylib::ITile> same(static_cast<const mi::neuraylib::ICanvas*>(canvas.get())->get_tile(4, 2, 0));
        EXPECT_FLOAT_EQ(static_cast<const float*>(same->get_data())[5 * 3 * c.components - 1], 7.0f);
        EXPECT_EQ(images->get_components_per_pixel(c.type), c.components);
    }
    for (const char* refused : {"Rgba", "Color", "Boolean", ""}) {
        EXPECT_EQ(images->create_canvas(refused, 4, 4, 0, 0, 1, false, 0.0f), nullptr) << refused;
    }
    // A canvas needs at least one layer.
    EXPECT_EQ(images->create_canvas("Float32", 4, 4, 0, 0, 0, false, 0.0f), nullptr);
    EXPECT_EQ(images->create_canvas("Float32", 4, 4, 0, 0, 1, true, 0.0f), nullptr);
    // 65536 * 65536 is 2^32 pixels, a count that wraps to zero in 32 bits, so the size has to be
    // computed in a wider type for this to be refused.
    EXPECT_EQ(images->create_canvas("Rgb_fp", 65536, 65536, 0, 0, 1, false, 0.0f), nullptr);
    // The cap holds for the whole canvas: tiles under it, or layers, do not get past it.
    EXPECT_EQ(images->create_canvas("Rgb_fp", 100000, 100000, 0, 0, 1, false, 0.0f), nullptr);
    // A tile of 64 * 64 floats has just 16384 bytes, but the canvas comes to 4 * 10^10.
    EXPECT_EQ(images->create_canvas("Float32", 100000, 100000, 64, 64, 1, false, 0.0f), nullptr);
    EXPECT_EQ(images->create_canvas("Float32", 16384, 16384, 0, 0, 4, false, 0.0f), nullptr);
    // With each factor near 2^32 the product is near 2^98 bytes and exceeds 64 bits too, so the
    // size check must not rely on plain multiplication there.
    EXPECT_EQ(images->create_canvas("Float32", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, false, 0.0f), nullptr);
    // 2^13 * 2^13 pixels of 4 bytes are exactly 2^28 bytes, so the cap is inclusive. One more row,
    // 32768 bytes, is refused below.
    Handle<mi::neuraylib::ICanvas> largest(images->create_canvas("Float32", 1u << 13, 1u << 13, 0, 0, 1, false, 0.0f));
    EXPECT_TRUE(largest) << "2^28 bytes are within the cap";
    EXPECT_EQ(images->create_canvas("Float32", 1u << 13, (1u << 13) + 1, 0, 0, 1, false, 0.0f), nullptr);

    // Sizes are rounded up to whole tiles: 10 pixels in tiles of 4 need three columns, and 7
    // pixels need two rows.
    Handle<mi::neuraylib::ICanvas> tiled(images->create_canvas("Float32", 10, 7, 4, 4, 2, false, 2.2f));
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->get_tiles_size_x(), 3u);
    EXPECT_EQ(tiled->get_tiles_size_y(), 2u);
    EXPECT_EQ(tiled->get_layers_size(), 2u);
    EXPECT_FLOAT_EQ(tiled->get_gamma(), 2.2f);
    // Pixel (9, 6) lies in the last column and row, whose tile starts at (8, 4). Edge tiles are
    // cut to the canvas, which leaves 10 - 8 = 2 by 7 - 4 = 3 pixels.
    Handle<mi::neuraylib::ITile> edge(tiled->get_tile(9, 6, 1));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->get_resolution_x(), 2u);
    EXPECT_EQ(edge->get_resolution_y(), 3u);
    // Coordinates run to 9 and layers to 1, so these two calls are each one past the end and get
    // null.
    EXPECT_EQ(tiled->get_tile(10, 0, 0), nullptr);
    EXPECT_EQ(tiled->get_tile(0, 0, 2), nullptr);

    // A canvas without pixels is valid and still has a tile at (0, 0), with resolution 0, so code
    // that fetches the first tile needs no special case.
    Handle<mi::neuraylib::ICanvas> empty(images->create_canvas("Rgb_fp", 0, 0, 0, 0, 1, false, 0.0f));
    ASSERT_TRUE(empty);
    Handle<mi::neuraylib::ITile> empty_tile(empty->get_tile(0, 0, 0));
    ASSERT_TRUE(empty_tile);
    EXPECT_EQ(empty_tile->get_resolution_x(), 0u);
}

TEST_F(Sdk, FaultsFailTheChosenCall) {
    EXPECT_FALSE(library->Hooks().FailAt("no_such_call", 1));
    // The number counts calls of the named operation from now on: 2 lets the first transaction
    // through and fails the second. The third succeeds, because an armed fault is spent once it
    // has struck.
    ASSERT_TRUE(library->Hooks().FailAt("create_transaction", 2));
    Handle<ITransaction> first = NewTransaction();
    EXPECT_TRUE(first);
    Handle<ITransaction> second = NewTransaction();
    EXPECT_FALSE(second);
    Handle<ITransaction> third = NewTransaction();
    ASSERT_TRUE(third);
    ASSERT_TRUE(library->Hooks().FailAt("load_module", 1));
    // The fault gives the same code as a module that cannot be loaded, so a caller cannot tell it
    // from a real failure.
    EXPECT_EQ(Load(third.get(), "::tutorials"), -2);
    ASSERT_TRUE(library->Hooks().FailAt("create", 1));
    EXPECT_EQ(third->create("Float32"), nullptr);
    // The compiler is fetched before the remaining faults are armed. Helpers such as
    // NewTransaction call get_api_component themselves and would use up a fault meant for the call
    // under test, which is why that one is armed right before its call.
    Handle<IMdl_compiler> compiler(Compiler());
    ASSERT_TRUE(library->Hooks().FailAt("add_module_path", 1));
    EXPECT_EQ(compiler->add_module_path(DataDir().c_str()), -2);
    ASSERT_TRUE(library->Hooks().FailAt("get_api_component", 1));
    EXPECT_EQ((*neuray)->get_api_component(IDatabase::IID()), nullptr);
    // Five faults have struck by now, but just two of them left an error in the log; the others
    // show in the null they return.
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(Sdk, CallsAreCountedAndTheArmedOneThrowsBeforeItChangesAnything) {
    const testsupport::MdlStandinHooks& hooks = library->Hooks();
    // Arms a throw for the k-th call from now, whatever its operation, unlike FailAt, which goes
    // by name and lets the call return an error.
    const auto throw_at = [&hooks](mi::Uint64 k) { hooks.ThrowAt(k); };
    // A null operation asks for the total over all operations, and a name that is no operation
    // counts as 0.
    const auto calls = [&hooks](const char* operation) { return hooks.CallCount(operation); };
    Handle<ITransaction> transaction = NewTransaction();  // get_api_component, get_global_scope, create_transaction
    EXPECT_EQ(calls(nullptr), 3u);
    EXPECT_EQ(calls("get_global_scope"), 1u);
    EXPECT_EQ(calls("no_such_call"), 0u);

    // Taken while the transaction is open, so the difference below is due to the created values
    // alone.
    const mi::Sint64 live = library->Hooks().LiveObjects();
    // The next call goes through and the one after it throws std::bad_alloc.
    throw_at(2);
    Handle<mi::base::IInterface> first(transaction->create("Float32"));
    EXPECT_TRUE(first);
    EXPECT_THROW(transaction->create("Float32"), std::bad_alloc);
    // The one object more is first, which is still held.
    EXPECT_EQ(library->Hooks().LiveObjects(), live + 1) << "the throwing call made nothing";
    Handle<mi::base::IInterface> after(transaction->create("Float32"));
    EXPECT_TRUE(after) << "a throw is armed for one call only";
    // Three creates were called, but the count for the operation leaves out the one that threw.
    // The total includes it: 3 calls for the transaction and 3 creates make 6.
    EXPECT_EQ(calls("create"), 2u) << "the thrown call did nothing";
    EXPECT_EQ(calls(nullptr), 6u) << "but was made";

    // A throw armed for the committing call leaves the transaction open and its stores staged.
    ASSERT_EQ(transaction->store(StorableElement(transaction.get()).get(), "thrown_commit_value"), 0);
    // Armed after the store, since a call made in between would take the throw instead of the
    // commit.
    throw_at(1);
    EXPECT_THROW(transaction->commit(), std::bad_alloc);
    EXPECT_TRUE(transaction->is_open());
    // The same transaction is committed again, and the reader then finds the element, so the throw
    // cost none of the staged stores.
    ASSERT_EQ(transaction->commit(), 0);
    Handle<ITransaction> reader = NewTransaction();
    Handle<const mi::base::IInterface> stored(reader->access("thrown_commit_value"));
    EXPECT_TRUE(stored);

    // This throw is never used up: Clear() disarms it and resets the counters together, and the
    // create below would throw otherwise.
    throw_at(1);
    library->Hooks().Clear();
    EXPECT_EQ(calls(nullptr), 0u) << "cleared, the counts start again";
    Handle<mi::base::IInterface> disarmed(reader->create("Float32"));
    EXPECT_TRUE(disarmed) << "and nothing is armed";
}

TEST_F(Sdk, CallsThatHandOutReferencesFailWithNull) {
    Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
    Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas("Float32", 2, 2, 0, 0, 1, false, 0.0f));
    ASSERT_TRUE(canvas);
    // The canvas was made before the fault was armed. The first get_tile answers null, the second
    // returns the tile, so the failure does not stick to the canvas.
    ASSERT_TRUE(library->Hooks().FailAt("get_tile", 1));
    EXPECT_EQ(canvas->get_tile(0, 0, 0), nullptr);
    Handle<mi::neuraylib::ITile> tile(canvas->get_tile(0, 0, 0));
    EXPECT_TRUE(tile);
    Handle<IDatabase> database((*neuray)->get_api_component<IDatabase>());
    ASSERT_TRUE(library->Hooks().FailAt("get_global_scope", 1));
    EXPECT_EQ(database->get_global_scope(), nullptr);
}

// Hand-built materials: the shapes the bake-table walk reads, without parser or distiller.
class Builder : public Sdk {
protected:
    // The base class has to be set up first, because the builder comes from the library's hooks. A
    // fatal failure here makes GoogleTest skip the test body, so the tests can use builder without
    // checking it.
    void SetUp() override {
        Sdk::SetUp();
        builder = library->Hooks().CreateMaterialBuilder();
        ASSERT_TRUE(builder);
    }

    using Arg = std::pair<const char*, Handle<const mi::neuraylib::IExpression>>;

    // Builds a named expression list in the order given. The helpers nest, with inner calls
    // evaluated first, so a whole tree can be written as one expression. A refused entry is
    // reported by name, but the list is returned all the same.
    Handle<mi::neuraylib::IExpression_list> List(std::initializer_list<Arg> args) const {
        Handle<mi::neuraylib::IExpression_list> list(builder->create_expression_list());
        for (const auto& [name, value] : args) {
            EXPECT_EQ(list->add_expression(name, value.get()), 0) << name;
        }
        return list;
    }

    // The definition is named without its parameter types, and the builder finds the full name.
    // The temporary list lives until the end of the statement, that is past the call that reads
    // it. An unknown definition is reported and gives an empty handle.
    Handle<const mi::neuraylib::IExpression> Call(const char* definition, std::initializer_list<Arg> args) const {
        Handle<const mi::neuraylib::IExpression> call(builder->create_direct_call(definition, List(args).get()));
        EXPECT_TRUE(call) << definition;
        return call;
    }
    Handle<const mi::neuraylib::IExpression> Float(float v) const {
        return Handle<const mi::neuraylib::IExpression>(builder->create_constant_float(v));
    }

    // Held from SetUp until the fixture object is destroyed, so it exists on both sides of the
    // comparison with the baseline below.
    Handle<mdl_standin::IMaterial_builder> builder;
};

TEST_F(Builder, CompiledMaterialsAnswerPathsThroughCallsAndTemporaries) {
    NewTransaction()->commit();  // the database component exists from here on
    // Counted before the block, in which each expression, the material and the transaction are
    // held by handles. Leaving the block releases them, and the count after it must be the same
    // again.
    const mi::Sint64 baseline = library->Hooks().LiveObjects();
    {
        auto rough = Call("::pbr_distill::roughness_u_of",
                          {{"s", Call("::pbr_distill::to_roughness_pair",
                                      {{"r", Call("::pbr_distill::anisotropic_roughness",
                                                  {{"roughness", Float(0.25f)}, {"anisotropy", Float(0.0f)},
                                                   {"rotation", Float(0.0f)}})}})}});
        // Refers to entry 0 of the list of temporaries handed to create_compiled_material, where
        // rough stands under the name "0". The index and that name have to agree.
        Handle<const mi::neuraylib::IExpression> temporary(builder->create_temporary(0, "float"));
        auto glossy = Call("::df::microfacet_ggx_vcavities_bsdf", {{"roughness_u", temporary}});
        auto diffuse = Call("::df::diffuse_reflection_bsdf",
                            {{"tint", Handle<const mi::neuraylib::IExpression>(builder->create_constant_color(1, 0, 0))}});
        auto layer = Call("::df::custom_curve_layer", {{"weight", Float(0.5f)}, {"layer", glossy}, {"base", diffuse}});
        // The first list gives fields by dotted path and the second the temporaries. Of the
        // material's structs only the fields named here are filled in; "surface.scattering"
        // implies a material_surface call around the layer, which the path "surface" finds below.
        Handle<const mi::neuraylib::ICompiled_material> material(builder->create_compiled_material(
            List({{"surface.scattering", layer}, {"geometry.cutout_opacity", Float(0.5f)}, {"thin_walled",
                   Handle<const mi::neuraylib::IExpression>(builder->create_constant_bool(true))}}).get(),
            List({{"0", rough}}).get()));
        ASSERT_TRUE(material);
        EXPECT_EQ(material->get_temporary_count(), 1u);
        Handle<const mi::neuraylib::IExpression_direct_call> body(material->get_body());
        EXPECT_STREQ(body->get_definition(),
                     "mdl::material(bool,material_surface,material_surface,color,material_volume,material_geometry,hair_bsdf)");

        // The rows show the kinds: 0 for constants, 3 for direct calls, 4 for the temporary. A
        // path that ends on the temporary yields the reference itself, and one that goes on, as
        // with roughness_u.s, continues in the expression it stands for. Nothing is found for
        // arguments and fields that were not given, for a member of a constant such as weight.x,
        // or for the empty path.
        struct Case {
            const char* path;
            int kind;  // -1: no expression
            const char* definition;
        } const cases[] = {
            {"surface.scattering", 3, "mdl::df::custom_curve_layer(float,float,float,float,bsdf,bsdf,float3)"},
            {"surface", 3, "mdl::material_surface(bsdf,material_emission)"},
            {"surface.scattering.layer", 3,
             "mdl::df::microfacet_ggx_vcavities_bsdf(float,float,color,color,float3,::df::scatter_mode,string)"},
            {"surface.scattering.layer.roughness_u", 4, nullptr},
            {"surface.scattering.layer.roughness_u.s", 3, "mdl::pbr_distill::to_roughness_pair(::pbr_distill::anisotropic_roughness)"},
            {"surface.scattering.layer.roughness_u.s.r.roughness", 0, nullptr},
            {"surface.scattering.base.tint", 0, nullptr},
            {"geometry.cutout_opacity", 0, nullptr},
            {"thin_walled", 0, nullptr},
            {"surface.scattering.normal", -1, nullptr},
            {"surface.scattering.weight.x", -1, nullptr},
            {"geometry.normal", -1, nullptr},
            {"volume", -1, nullptr},
            {"", -1, nullptr},
        };
        Handle<ITransaction> transaction = NewTransaction();
        for (const Case& c : cases) {
            Handle<const mi::neuraylib::IExpression> e(material->lookup_sub_expression(c.path));
            // Rows that expect nothing end here; the checks below would read through an empty
            // handle.
            if (c.kind < 0) {
                EXPECT_FALSE(e) << c.path;
                continue;
            }
            ASSERT_TRUE(e) << c.path;
            EXPECT_EQ(static_cast<int>(e->get_kind()), c.kind) << c.path;
            if (c.definition) {
                auto call = e.get_interface<const mi::neuraylib::IExpression_direct_call>();
                ASSERT_TRUE(call) << c.path;
                EXPECT_STREQ(call->get_definition(), c.definition);
            }
        }
        Handle<const mi::neuraylib::IExpression> scattering(material->lookup_sub_expression("surface.scattering"));
        auto call = scattering.get_interface<const mi::neuraylib::IExpression_direct_call>();
        // The name a call reports for its definition is at the same time the database name, so it
        // can be passed on to access() unchanged.
        Handle<const IFunction_definition> definition(transaction->access<IFunction_definition>(call->get_definition()));
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->get_semantic(), IFunction_definition::DS_INTRINSIC_DF_CUSTOM_CURVE_LAYER);
        transaction->commit();
    }
    EXPECT_EQ(library->Hooks().LiveObjects(), baseline);
}

TEST_F(Builder, RefusesUnknownDefinitionsAndFieldsThatAreNoStructs) {
    EXPECT_EQ(builder->create_direct_call("::df::no_such_bsdf", nullptr), nullptr);
    // A name with parameter types must match the definition's own: weighted_layer takes four
    // parameters, so the list (float) finds nothing.
    EXPECT_EQ(builder->create_direct_call("mdl::df::weighted_layer(float)", nullptr), nullptr);
    EXPECT_EQ(builder->create_direct_call(nullptr, nullptr), nullptr);
    EXPECT_STREQ(builder->find_function_definition("::df::weighted_layer"), "mdl::df::weighted_layer(float,bsdf,bsdf,float3)");
    // The struct name stands for its constructor, and the name with [] for the array constructor,
    // a different definition. The material structs are found without a leading "::".
    EXPECT_STREQ(builder->find_function_definition("::df::bsdf_component"), "mdl::df::bsdf_component(float,bsdf)");
    EXPECT_STREQ(builder->find_function_definition("::df::bsdf_component[]"), "mdl::df::bsdf_component[](...)");
    EXPECT_STREQ(builder->find_function_definition("material_geometry"), "mdl::material_geometry(float3,float,float3)");
    // Each path breaks a different rule: one goes on into a bsdf, one starts at a field that does
    // not exist, and one goes on into a color. A dotted path may step through structs and through
    // nothing else.
    for (const char* path : {"surface.scattering.tint", "nothing.x", "ior.r"}) {
        EXPECT_EQ(builder->create_compiled_material(List({{path, Float(1.0f)}}).get(), nullptr), nullptr) << path;
    }
    // Here geometry is given both as a whole and by one of its fields, which cannot both hold, so
    // the material is refused.
    EXPECT_EQ(builder->create_compiled_material(
                  List({{"geometry.cutout_opacity", Float(1.0f)}, {"geometry", Float(1.0f)}}).get(), nullptr),
              nullptr);
    EXPECT_EQ(builder->create_invalid_df("color"), nullptr);
}

TEST_F(Sdk, EveryObjectIsReleasedBackToTheBaseline) {
    // Warm up so components and built-ins exist before the baseline is taken.
    NewTransaction()->commit();
    // Handles that leak anywhere below would keep this number from being reached again.
    const mi::Sint64 baseline = library->Hooks().LiveObjects();
    {
        Handle<ITransaction> transaction = NewTransaction();
        ASSERT_GE(Load(transaction.get(), "::tutorials"), 0);
        Handle<const IModule> module(transaction->access<IModule>("mdl::tutorials"));
        Handle<const IMaterial_definition> material(
            transaction->access<IMaterial_definition>(module->get_material(0)));
        Handle<mi::base::IInterface> value(transaction->create("Color"));
        EXPECT_GT(library->Hooks().LiveObjects(), baseline);
        // The abort discards what the load staged; a commit would leave it in the database. The
        // handles are still held at this point and release their objects when the block ends.
        transaction->abort();
    }
    EXPECT_EQ(library->Hooks().LiveObjects(), baseline);
    Handle<ITransaction> held = NewTransaction();
    // An open transaction counts as exactly one object, so the database and scope that were
    // fetched to create it add nothing to the count.
    EXPECT_EQ(library->Hooks().LiveObjects(), baseline + 1);
}

}  // namespace
}  // namespace mdlsdk_test
