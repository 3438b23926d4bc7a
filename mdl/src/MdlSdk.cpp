// Loading and starting the MDL SDK once per process, its logger, and module search paths.
#include "mdlimport/MdlSdk.h"

#include <mi/neuraylib/version.h>

#include "OsLibrary.h"

namespace {

using mi::base::Handle;
using mi::neuraylib::IMdl_compiler;
using mi::neuraylib::INeuray;
using mi::neuraylib::IVersion;

// Zero-filled at load time; never constructed or destroyed by code.
constinit MdlSdk gMdlSdk{};

// The name the image plug-in goes by in the SDK's own convention; the SDK maps it to the
// platform's library name.
constexpr const char* kImagePluginName = "libmdl_nv_freeimage.dll";

// Calls the entry point for one interface and keeps only that interface.
template <class T>
Handle<T> FactoryInterface(MiFactoryFunction* factory) {
    Handle<mi::base::IInterface> offered(factory(typename T::IID()));
    if (!offered) return Handle<T>();
    return offered.get_interface<T>();
}

}  // namespace

MdlSdk* GetMdlSdk() {
    if (gMdlSdk.started) return &gMdlSdk;
    return LoadMdlSdk(&gMdlSdk) == kQorOk ? &gMdlSdk : nullptr;
}

INeuray* GetNeuray(MdlSdk* sdk) { return sdk != nullptr ? sdk->neuray : nullptr; }

Handle<IMdl_compiler> GetMdlCompiler(INeuray* neuray) { return GetMdlComponent<IMdl_compiler>(neuray); }

QorStatus LoadMdlSdk(MdlSdk* sdk) {
    void* library = mdlos::LoadLibraryByName(mdlos::kMdlSdkLibraryName);
    if (library == nullptr) return kGeneralFailure;
    auto* factory = reinterpret_cast<MiFactoryFunction*>(mdlos::FindSymbol(library, kMiFactorySymbol));
    if (factory == nullptr) {
        // Not the SDK: nothing of it is used, so this load is given back.
        mdlos::UnloadLibrary(library);
        return kGeneralFailure;
    }
    sdk->library = library;

    Handle<INeuray> neuray = FactoryInterface<INeuray>(factory);
    if (!neuray) {
        Handle<IVersion> version = FactoryInterface<IVersion>(factory);
        if (!version) {
            mdlos::PrintError("Error: Incompatible library.\n");
        } else {
            mdlos::PrintError("Error: Library version %s does not match header version %s.\n",
                              version->get_product_version(), MI_NEURAYLIB_PRODUCT_VERSION_STRING);
        }
        return kGeneralFailure;
    }
    // A retry after a failed start gets the same process-wide object again; the reference of
    // the earlier attempt is given back rather than leaked.
    if (sdk->neuray != nullptr) sdk->neuray->release();
    sdk->neuray = neuray.extract();

    Handle<IMdl_compiler> compiler = GetMdlCompiler(sdk->neuray);
    if (!compiler) return kGeneralFailure;
    // The SDK keeps its own reference; ours goes when this handle does.
    Handle<MdlLogger> logger(new MdlLogger);
    compiler->set_logger(logger.get());
    if (compiler->load_plugin_library(kImagePluginName) != 0) return kGeneralFailure;
    if (sdk->neuray->start(true) < 0) return kGeneralFailure;
    if (AddMdlModulePath(sdk, QorUnicodeString(GetExecutableDirectory().c_str())) != kQorOk) {
        return kGeneralFailure;
    }
    sdk->started = true;
    return kQorOk;
}

QorStatus AddMdlModulePath(MdlSdk* sdk, QorUnicodeString path) {
    Handle<IMdl_compiler> compiler = GetMdlCompiler(GetNeuray(sdk));
    if (!compiler) return kGeneralFailure;
    return compiler->add_module_path(path.CastToCharPtr()) >= 0 ? kQorOk : kGeneralFailure;
}

QorStatus AddMdlModulePaths(MdlSdk* sdk, const std::vector<QorUnicodeString>& paths) {
    for (const QorUnicodeString& path : paths) {
        if (AddMdlModulePath(sdk, QorUnicodeString(path.CastToCharPtr())) != kQorOk) {
            return kGeneralFailure;
        }
    }
    return kQorOk;
}

std::string ExecutableDirectoryOf(const std::string& executablePath) {
    const std::size_t last = executablePath.rfind(mdlos::kPathSeparator);
    if (last == std::string::npos) return std::string();
    // An executable in the root keeps the root itself: an empty string would name the
    // current directory instead.
    if (last == 0) return std::string(1, mdlos::kPathSeparator);
    return executablePath.substr(0, last);
}

std::string GetExecutableDirectory() { return ExecutableDirectoryOf(mdlos::ExecutablePath()); }

void MdlLogger::message(mi::base::Message_severity level, const char*,
                        const mi::base::Message_details&, const char* text) {
    const char* prefix = nullptr;
    switch (level) {
        case mi::base::MESSAGE_SEVERITY_FATAL: prefix = "fatal: "; break;
        case mi::base::MESSAGE_SEVERITY_ERROR: prefix = "error: "; break;
        case mi::base::MESSAGE_SEVERITY_WARNING: prefix = "warn:  "; break;
        case mi::base::MESSAGE_SEVERITY_INFO: prefix = "info:  "; break;
        default: return;  // verbose, debug and anything else stay silent
    }
    mdlos::PrintError("%s%s\n", prefix, text != nullptr ? text : "");
}

void MdlLogger::message(mi::base::Message_severity level, const char* moduleCategory,
                        const char* text) {
    message(level, moduleCategory, mi::base::Message_details{}, text);
}

QorStatus RunInMdlTransaction(MdlSdk* sdk, const std::function<QorStatus(const MdlSession&)>& work) {
    INeuray* neuray = GetNeuray(sdk);
    auto database = GetMdlComponent<mi::neuraylib::IDatabase>(neuray);
    if (!database) return kGeneralFailure;
    Handle<mi::neuraylib::IScope> scope(database->get_global_scope());
    if (!scope) return kGeneralFailure;
    Handle<mi::neuraylib::ITransaction> transaction(scope->create_transaction());
    if (!transaction) return kGeneralFailure;
    QorStatus status = kGeneralFailure;
    {
        Handle<IMdl_compiler> compiler = GetMdlCompiler(neuray);
        auto factory = GetMdlComponent<mi::neuraylib::IMdl_factory>(neuray);
        if (compiler && factory) {
            Handle<mi::neuraylib::IMdl_execution_context> context(factory->create_execution_context());
            if (context) {
                status = work(MdlSession{neuray, transaction.get(), compiler.get(), context.get()});
            }
        }
    }
    // Released without commit, the transaction drops everything the failed work stored.
    if (status == kQorOk) transaction->commit();
    return status;
}
