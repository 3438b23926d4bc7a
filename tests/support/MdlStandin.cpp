// The started MDL SDK stand-in, its hooks, and taking back what a host run left in it.
#include "MdlStandin.h"

#include <vector>

#include <mi/mdl_sdk.h>

#include "mdlimport/MdlSdk.h"

using namespace mdlimport;

namespace mdlstandin {

namespace {

using mi::base::Handle;

mi::neuraylib::INeuray* Neuray() { return GetNeuray(GetMdlSdk()); }

Handle<mi::neuraylib::ITransaction> NewTransaction() {
    auto database = GetMdlComponent<mi::neuraylib::IDatabase>(Neuray());
    if (!database) return {};
    Handle<mi::neuraylib::IScope> scope(database->get_global_scope());
    if (!scope) return {};
    return Handle<mi::neuraylib::ITransaction>(scope->create_transaction());
}

}  // namespace

MdlSdk* StartedSdk() {
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr) return nullptr;
    GetMdlComponent<mi::neuraylib::IDatabase>(GetNeuray(sdk));
    GetMdlComponent<mi::neuraylib::IMdl_factory>(GetNeuray(sdk));
    GetMdlComponent<mi::neuraylib::IImage_api>(GetNeuray(sdk));
    GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(sdk));
    return sdk;
}

testsupport::MdlStandinHooks StartedSdkHooks() {
    MdlSdk* sdk = StartedSdk();
    return testsupport::MdlStandinHooks(sdk != nullptr ? sdk->library : nullptr);
}

bool InDatabase(const std::string& databaseName) {
    Handle<mi::neuraylib::ITransaction> transaction = NewTransaction();
    if (!transaction) return false;
    Handle<const mi::base::IInterface> element(transaction->access(databaseName.c_str()));
    return element.is_valid_interface();
}

bool ForgetModule(const std::string& databaseName) {
    Handle<mi::neuraylib::ITransaction> transaction = NewTransaction();
    if (!transaction) return false;
    std::vector<std::string> elements;
    {
        Handle<const mi::neuraylib::IModule> module(
            transaction->access<mi::neuraylib::IModule>(databaseName.c_str()));
        if (!module) return false;
        for (mi::Size i = 0; i < module->get_material_count(); ++i) elements.emplace_back(module->get_material(i));
        for (mi::Size i = 0; i < module->get_function_count(); ++i) elements.emplace_back(module->get_function(i));
    }
    elements.push_back(databaseName);
    for (const std::string& name : elements) transaction->remove(name.c_str());
    return transaction->commit() == 0;
}

std::size_t ModulePathCount() {
    Handle<mi::neuraylib::IMdl_compiler> compiler = GetMdlCompiler(Neuray());
    return compiler ? compiler->get_module_paths_length() : 0;
}

void KeepModulePaths(std::size_t count) {
    Handle<mi::neuraylib::IMdl_compiler> compiler = GetMdlCompiler(Neuray());
    if (!compiler || compiler->get_module_paths_length() <= count) return;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < count; ++i) {
        Handle<const mi::IString> path(compiler->get_module_path(i));
        kept.emplace_back(path ? path->get_c_str() : "");
    }
    compiler->clear_module_paths();
    for (const std::string& path : kept) compiler->add_module_path(path.c_str());
}

namespace {

void InstallLogger(mi::base::ILogger* logger) {
    Handle<mi::neuraylib::IMdl_compiler> compiler = GetMdlCompiler(Neuray());
    if (compiler) compiler->set_logger(logger);
}

}  // namespace

QuietSdk::QuietSdk() {
    class Silent final : public mi::base::Interface_implement<mi::base::ILogger> {
    public:
        void message(mi::base::Message_severity, const char*, const mi::base::Message_details&, const char*) override {}
        void message(mi::base::Message_severity, const char*, const char*) override {}
    };
    InstallLogger(Handle<mi::base::ILogger>(new Silent).get());
}

QuietSdk::~QuietSdk() { InstallLogger(Handle<mi::base::ILogger>(new MdlLogger).get()); }

}  // namespace mdlstandin
