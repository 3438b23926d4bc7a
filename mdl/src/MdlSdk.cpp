// Loading and starting the MDL SDK once per process, its logger, and module search paths.
#include "mdlimport/MdlSdk.h"

#include <mi/neuraylib/version.h>

#include "OsLibrary.h"
#include "matcore/Reporting.h"

namespace {

using mi::base::Handle;
using mi::neuraylib::IMdl_compiler;
using mi::neuraylib::INeuray;
using mi::neuraylib::IVersion;
using Vis::FindingSeverity;

// Zero-filled at load time; never constructed or destroyed by code.
constinit MdlSdk gMdlSdk{};

// The name the image plug-in goes by in the SDK's own convention; the SDK maps it to the
// platform's library name.
constexpr const char* kImagePluginName = "libmdl_nv_freeimage.dll";

thread_local MdlErrorTrail* currentTrail = nullptr;

// Why the SDK cannot be used, for the report of the call that needed it; the status that
// goes with it.
QorStatus Unavailable(const std::string& reason) {
    matcore::Report(FindingSeverity::Error, "mdl.sdk_unavailable", std::string(), reason);
    return kGeneralFailure;
}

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
    const MdlErrorTrail trail;
    const bool reporting = matcore::Reporting();
    const std::string libraryName = mdlos::kMdlSdkLibraryName;
    void* library = mdlos::LoadLibraryByName(mdlos::kMdlSdkLibraryName);
    if (library == nullptr) {
        return reporting ? Unavailable("the MDL SDK library " + libraryName + " cannot be found or loaded")
                         : kGeneralFailure;
    }
    auto* factory = reinterpret_cast<MiFactoryFunction*>(mdlos::FindSymbol(library, kMiFactorySymbol));
    if (factory == nullptr) {
        // Not the SDK: nothing of it is used, so this load is given back.
        mdlos::UnloadLibrary(library);
        return reporting ? Unavailable(libraryName + " has no entry point " + kMiFactorySymbol + ": it is not the MDL SDK")
                         : kGeneralFailure;
    }
    sdk->library = library;

    Handle<INeuray> neuray = FactoryInterface<INeuray>(factory);
    if (!neuray) {
        Handle<IVersion> version = FactoryInterface<IVersion>(factory);
        if (!version) {
            mdlos::PrintError("Error: Incompatible library.\n");
            return reporting ? Unavailable(libraryName + " is not an MDL SDK this module can use") : kGeneralFailure;
        }
        mdlos::PrintError("Error: Library version %s does not match header version %s.\n",
                          version->get_product_version(), MI_NEURAYLIB_PRODUCT_VERSION_STRING);
        return reporting ? Unavailable(libraryName + " is MDL SDK release " + version->get_product_version() +
                                       "; the module needs release " + MI_NEURAYLIB_PRODUCT_VERSION_STRING)
                         : kGeneralFailure;
    }
    // A retry after a failed start gets the same process-wide object again; the reference of
    // the earlier attempt is given back rather than leaked.
    if (sdk->neuray != nullptr) sdk->neuray->release();
    sdk->neuray = neuray.extract();

    Handle<IMdl_compiler> compiler = GetMdlCompiler(sdk->neuray);
    if (!compiler) return reporting ? Unavailable("the MDL SDK offers no compiler") : kGeneralFailure;
    // The SDK keeps its own reference; ours goes when this handle does.
    Handle<MdlLogger> logger(new MdlLogger);
    compiler->set_logger(logger.get());
    if (compiler->load_plugin_library(kImagePluginName) != 0) {
        return reporting ? Unavailable(std::string("the MDL SDK cannot load its image plug-in ") + kImagePluginName +
                                       ": " + trail.Reason(nullptr, "no reason given"))
                         : kGeneralFailure;
    }
    if (sdk->neuray->start(true) < 0) {
        return reporting ? Unavailable("the MDL SDK does not start: " + trail.Reason(nullptr, "no reason given"))
                         : kGeneralFailure;
    }
    if (AddMdlModulePath(sdk, QorUnicodeString(GetExecutableDirectory().c_str())) != kQorOk) {
        return reporting ? Unavailable("the MDL SDK rejects the executable's directory as a module search path")
                         : kGeneralFailure;
    }
    sdk->started = true;
    return kQorOk;
}

QorStatus AddMdlModulePath(MdlSdk* sdk, QorUnicodeString path) {
    const MdlErrorTrail trail;
    Handle<IMdl_compiler> compiler = GetMdlCompiler(GetNeuray(sdk));
    if (compiler && compiler->add_module_path(path.CastToCharPtr()) >= 0) return kQorOk;
    if (matcore::Reporting()) {
        matcore::Report(FindingSeverity::Error, "mdl.search_path_rejected", path.CastToCharPtr(),
                        "the MDL SDK rejects the module search path: " +
                            trail.Reason(nullptr, compiler ? "no reason given" : "the SDK offers no compiler"));
    }
    return kGeneralFailure;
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

void MdlLogger::message(mi::base::Message_severity level, const char* moduleCategory,
                        const mi::base::Message_details&, const char* text) {
    const char* prefix = nullptr;
    FindingSeverity severity = FindingSeverity::Note;
    switch (level) {
        case mi::base::MESSAGE_SEVERITY_FATAL: prefix = "fatal: "; severity = FindingSeverity::Error; break;
        case mi::base::MESSAGE_SEVERITY_ERROR: prefix = "error: "; severity = FindingSeverity::Error; break;
        case mi::base::MESSAGE_SEVERITY_WARNING: prefix = "warn:  "; severity = FindingSeverity::Loss; break;
        case mi::base::MESSAGE_SEVERITY_INFO: prefix = "info:  "; break;
        default: return;  // verbose, debug and anything else stay silent
    }
    if (text == nullptr) text = "";
    mdlos::PrintError("%s%s\n", prefix, text);
    if (!matcore::Reporting()) return;
    if (severity == FindingSeverity::Error) MdlErrorTrail::Hear(text);
    matcore::Report(severity, "sdk.message", moduleCategory != nullptr ? moduleCategory : "", text);
}

void MdlLogger::message(mi::base::Message_severity level, const char* moduleCategory,
                        const char* text) {
    message(level, moduleCategory, mi::base::Message_details{}, text);
}

MdlErrorTrail::MdlErrorTrail() : outer_(currentTrail) { currentTrail = this; }

MdlErrorTrail::~MdlErrorTrail() { currentTrail = outer_; }

void MdlErrorTrail::Hear(const char* text) {
    if (currentTrail != nullptr) currentTrail->lastError_ = text;
}

std::string MdlErrorTrail::Reason(const mi::neuraylib::IMdl_execution_context* context, const char* fallback) const {
    if (!lastError_.empty()) return lastError_;
    const mi::Size errors = context != nullptr ? context->get_error_messages_count() : 0;
    if (errors > 0) {
        Handle<const mi::neuraylib::IMessage> message(context->get_error_message(errors - 1));
        if (message && message->get_string() != nullptr && *message->get_string() != '\0') return message->get_string();
    }
    return fallback;
}

namespace {

// A session that cannot be opened: what was missing, for the report.
QorStatus SessionFailed(const char* what) {
    matcore::Report(FindingSeverity::Error, "mdl.session_failed", std::string(), what);
    return kGeneralFailure;
}

}  // namespace

QorStatus RunInMdlTransaction(MdlSdk* sdk, const std::function<QorStatus(const MdlSession&)>& work) {
    INeuray* neuray = GetNeuray(sdk);
    auto database = GetMdlComponent<mi::neuraylib::IDatabase>(neuray);
    if (!database) return SessionFailed("the MDL SDK offers no database");
    Handle<mi::neuraylib::IScope> scope(database->get_global_scope());
    if (!scope) return SessionFailed("the MDL SDK's database has no global scope");
    Handle<mi::neuraylib::ITransaction> transaction(scope->create_transaction());
    if (!transaction) return SessionFailed("the MDL SDK cannot open a transaction");
    QorStatus status = kGeneralFailure;
    {
        Handle<IMdl_compiler> compiler = GetMdlCompiler(neuray);
        auto factory = GetMdlComponent<mi::neuraylib::IMdl_factory>(neuray);
        if (!compiler || !factory) return SessionFailed("the MDL SDK offers no compiler or no factory");
        Handle<mi::neuraylib::IMdl_execution_context> context(factory->create_execution_context());
        if (!context) return SessionFailed("the MDL SDK cannot create an execution context");
        status = work(MdlSession{neuray, transaction.get(), compiler.get(), context.get()});
    }
    // Released without commit, the transaction drops everything the failed work stored.
    if (status == kQorOk) transaction->commit();
    return status;
}
