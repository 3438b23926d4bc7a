// The started SDK that the library tests share: loaded once per process, image plug-in
// loaded, a recording logger installed, the test data folders on the module path.
#pragma once

#include "sdk_test_support.h"

namespace mdlsdk_test {

using mi::neuraylib::IDatabase;
using mi::neuraylib::IFunction_definition;
using mi::neuraylib::IMaterial_definition;
using mi::neuraylib::IMdl_compiler;
using mi::neuraylib::IMdl_execution_context;
using mi::neuraylib::IMdl_factory;
using mi::neuraylib::IModule;
using mi::neuraylib::INeuray;
using mi::neuraylib::IScope;
using mi::neuraylib::ITransaction;

// One started SDK per test process, with a recording logger installed.
class Sdk : public ::testing::Test {
protected:
    // Shared by every suite derived from this one: set up once per process.
    static void SetUpTestSuite() {
        if (library) {
            return;
        }
        library = new Library(LibraryPath());
        neuray = new Handle<INeuray>(library->Get<INeuray>());
        ASSERT_TRUE(*neuray);
        logger = new Handle<RecordingLogger>(new RecordingLogger());
        Handle<IMdl_compiler> compiler(Compiler());
        compiler->set_logger(logger->get());
        ASSERT_EQ(compiler->load_plugin_library(PluginPath().c_str()), 0);
        ASSERT_EQ((*neuray)->start(true), 0);
        ASSERT_EQ(compiler->add_module_path((DataDir() + "/mdl_sdk").c_str()), 0);
        ASSERT_EQ(compiler->add_module_path((DataDir() + "/optix_apps").c_str()), 0);
    }

    void SetUp() override {
        (*logger)->messages.clear();
        library->Hooks().Clear();
    }

    static IMdl_compiler* Compiler() { return (*neuray)->get_api_component<IMdl_compiler>(); }

    static Handle<ITransaction> NewTransaction() {
        Handle<IDatabase> database((*neuray)->get_api_component<IDatabase>());
        Handle<IScope> scope(database->get_global_scope());
        return Handle<ITransaction>(scope->create_transaction());
    }

    static mi::Sint32 Load(ITransaction* transaction, const std::string& name, IMdl_execution_context* context = nullptr) {
        Handle<IMdl_compiler> compiler(Compiler());
        return compiler->load_module(transaction, name.c_str(), context);
    }

    static std::vector<std::string> Materials(ITransaction* transaction, const std::string& module_db_name) {
        std::vector<std::string> names;
        Handle<const IModule> module(transaction->access<IModule>(module_db_name.c_str()));
        if (!module) {
            ADD_FAILURE() << "no module " << module_db_name;
            return names;
        }
        for (mi::Size i = 0; i < module->get_material_count(); ++i) {
            names.push_back(module->get_material(i));
        }
        return names;
    }

    static std::vector<std::string> Errors() { return (*logger)->Errors(); }

    // A database element a caller may store: a call of a standard function with its defaults.
    static Handle<mi::base::IInterface> StorableElement(ITransaction* transaction) {
        Handle<const IFunction_definition> definition(
            transaction->access<IFunction_definition>("mdl::df::diffuse_reflection_bsdf(color,float,string)"));
        EXPECT_TRUE(definition);
        if (!definition) return {};
        mi::Sint32 errors = 1;
        Handle<mi::base::IInterface> call(definition->create_function_call(nullptr, &errors));
        EXPECT_EQ(errors, 0);
        return call;
    }

    static inline Library* library = nullptr;
    static inline Handle<INeuray>* neuray = nullptr;
    static inline Handle<RecordingLogger>* logger = nullptr;
};

// The started SDK with a per-test folder of modules on the module path and an open
// transaction, committed when the test ends.
class SdkWithModules : public Sdk {
protected:
    void SetUp() override {
        Sdk::SetUp();
        Handle<IMdl_compiler> compiler(Compiler());
        ASSERT_EQ(compiler->add_module_path(m_dir.Path().c_str()), 0);
        m_transaction = NewTransaction();
    }
    void TearDown() override {
        m_transaction->commit();
        Handle<IMdl_compiler> compiler(Compiler());
        compiler->remove_module_path(m_dir.Path().c_str());
    }

    // The instance of material `db_name` with `args` (null: the defaults) compiled, or null
    // when compiling fails (logged); a missing definition or a failed instance is a failure.
    Handle<mi::neuraylib::ICompiled_material> CompileMaterial(const std::string& db_name,
                                                              const mi::neuraylib::IExpression_list* args = nullptr) {
        Handle<const IMaterial_definition> definition(m_transaction->access<IMaterial_definition>(db_name.c_str()));
        EXPECT_TRUE(definition) << db_name;
        if (!definition) return {};
        mi::Sint32 errors = 1;
        Handle<mi::neuraylib::IMaterial_instance> instance(definition->create_material_instance(args, &errors));
        EXPECT_EQ(errors, 0) << db_name;
        if (!instance) return {};
        return Handle<mi::neuraylib::ICompiled_material>(instance->create_compiled_material(0, nullptr));
    }

    TempDir m_dir;
    Handle<ITransaction> m_transaction;
};

}  // namespace mdlsdk_test
