// Loading and starting the MDL SDK once per process, its logger, and module search paths.
#include "mdlimport/MdlSdk.h"

#include "OsLibrary.h"
#include "SdkRelease.h"
#include "matcore/Reporting.h"

namespace mdlimport {

namespace {

using mi::base::Handle;
using mi::neuraylib::INeuray;
using mi::neuraylib::IVersion;
using Vis::FindingSeverity;

// Zero-filled at load time; never constructed or destroyed by code.
constinit MdlSdk gMdlSdk{};

thread_local MdlErrorTrail* currentTrail = nullptr;

// Why the SDK cannot be used, for the report of the call that needed it; the status that
// goes with it.
QorStatus Unavailable(bool reporting, const std::string& reason) {
    if (reporting) matcore::Report(FindingSeverity::Error, "mdl.sdk_unavailable", std::string(), reason);
    return kGeneralFailure;
}

// Calls the entry point for one interface and keeps only that interface.
template <class T>
Handle<T> FactoryInterface(MiFactoryFunction* factory) {
    Handle<mi::base::IInterface> offered(factory(typename T::IID()));
    if (!offered) return Handle<T>();
    return offered.get_interface<T>();
}

// Steps up to the SDK's main interface: the library, its entry point, INeuray. On success
// sdk holds the library and one reference on INeuray.
QorStatus ObtainNeuray(MdlSdk* sdk, bool reporting) {
    const std::string libraryName = os::kMdlSdkLibraryName;
    void* library = os::LoadLibraryByName(os::kMdlSdkLibraryName);
    if (library == nullptr) {
        return Unavailable(reporting, "the MDL SDK library " + libraryName + " cannot be found or loaded");
    }
    auto* factory = reinterpret_cast<MiFactoryFunction*>(os::FindSymbol(library, kMiFactorySymbol));
    if (factory == nullptr) {
        // Not the SDK: nothing of it is used, so this load is given back.
        os::UnloadLibrary(library);
        return Unavailable(reporting, libraryName + " has no entry point " + kMiFactorySymbol + ": it is not the MDL SDK");
    }
    sdk->library = library;

    Handle<INeuray> neuray = FactoryInterface<INeuray>(factory);
    if (!neuray) {
        Handle<IVersion> version = FactoryInterface<IVersion>(factory);
        if (!version) {
            os::PrintError("Error: Incompatible library.\n");
            return Unavailable(reporting, libraryName + " is not an MDL SDK this module can use");
        }
        os::PrintError("Error: Library version %s does not match header version %s.\n",
                          version->get_product_version(), release::kHeaderVersion);
        return Unavailable(reporting, libraryName + " is MDL SDK release " + version->get_product_version() +
                                          "; the module needs release " + release::kHeaderVersion);
    }
    // The handle's reference becomes the instance's own.
    neuray->retain();
    sdk->neuray = neuray.get();
    return kQorOk;
}

// path of a plug-in file in the executable's directory; the bare file name when that
// directory is unknown, which the SDK then looks up as the dynamic loader does.
std::string PluginPath(const std::string& directory, const char* file) {
    if (directory.empty()) return file;
    if (directory.back() == os::kPathSeparator) return directory + file;
    return directory + os::kPathSeparator + file;
}

// Before the start: the logger and the release's plug-ins.
QorStatus ConfigureNeuray(INeuray* neuray, const std::string& directory, const MdlErrorTrail& trail, bool reporting) {
    // The SDK keeps its own reference; ours goes when this handle does.
    Handle<MdlLogger> logger(new MdlLogger);
    const release::SdkAnswer installed = release::InstallLogger(neuray, logger.get());
    if (installed.missing != nullptr) {
        return Unavailable(reporting, std::string("the MDL SDK offers no ") + installed.missing);
    }
    for (const release::Plugin& plugin : release::Plugins()) {
        const std::string path = PluginPath(directory, plugin.file);
        const release::SdkAnswer loaded = release::LoadPlugin(neuray, path.c_str());
        if (loaded.result == 0) continue;
        const std::string why = loaded.missing != nullptr ? std::string("it offers no ") + loaded.missing
                                                          : trail.Reason(nullptr, "no reason given");
        if (plugin.required) {
            return Unavailable(reporting, std::string("the MDL SDK cannot load its ") + plugin.role + " " + path + ": " + why);
        }
        if (reporting) {
            matcore::Report(FindingSeverity::Note, "mdl.plugin_not_loaded", std::string(),
                            std::string("the MDL SDK cannot load its ") + plugin.role + " " + path + ": " + why +
                                "; what the plug-in offers is missing");
        }
    }
    return kQorOk;
}

}  // namespace

MdlSdk* GetMdlSdk() {
    if (gMdlSdk.started) return &gMdlSdk;
    return LoadMdlSdk(&gMdlSdk) == kQorOk ? &gMdlSdk : nullptr;
}

INeuray* GetNeuray(MdlSdk* sdk) { return sdk != nullptr ? sdk->neuray : nullptr; }

Handle<release::ModuleLoader> GetMdlModuleLoader(INeuray* neuray) { return release::GetModuleLoader(neuray); }

QorStatus LoadMdlSdk(MdlSdk* sdk) {
    const MdlErrorTrail trail;
    const bool reporting = matcore::Reporting();
    // The SDK hands out INeuray once per process: asked again it answers none, so an attempt
    // that got as far as INeuray is resumed with it, never started over.
    if (sdk->neuray == nullptr) {
        const QorStatus obtained = ObtainNeuray(sdk, reporting);
        if (obtained != kQorOk) return obtained;
    }
    INeuray* neuray = sdk->neuray;
    const std::string directory = GetExecutableDirectory();
    switch (neuray->get_status()) {
        case INeuray::PRE_STARTING: {
            const QorStatus configured = ConfigureNeuray(neuray, directory, trail, reporting);
            if (configured != kQorOk) return configured;
            if (neuray->start(true) < 0) {
                return Unavailable(reporting, "the MDL SDK does not start: " + trail.Reason(nullptr, "no reason given"));
            }
            break;
        }
        case INeuray::STARTED:
            // An earlier attempt started the SDK and failed after that: the SDK takes no
            // plug-in any more and needs no second start.
            break;
        default:
            // The SDK cannot be started a second time; every attempt would fail as the first.
            return Unavailable(reporting,
                               "the MDL SDK failed to start earlier in this process and cannot be started again");
    }
    if (AddMdlModulePath(sdk, QorUnicodeString(directory.c_str())) != kQorOk) {
        return Unavailable(reporting, "the MDL SDK rejects the executable's directory as a module search path");
    }
    sdk->started = true;
    return kQorOk;
}

QorStatus AddMdlModulePath(MdlSdk* sdk, QorUnicodeString path) {
    const MdlErrorTrail trail;
    const release::SdkAnswer added = release::AddModulePath(GetNeuray(sdk), path.CastToCharPtr());
    if (added.result >= 0) return kQorOk;
    if (matcore::Reporting()) {
        const std::string noComponent = added.missing != nullptr ? std::string("the SDK offers no ") + added.missing
                                                                 : std::string("no reason given");
        matcore::Report(FindingSeverity::Error, "mdl.search_path_rejected", path.CastToCharPtr(),
                        "the MDL SDK rejects the module search path: " + trail.Reason(nullptr, noComponent.c_str()));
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
    const std::size_t last = executablePath.rfind(os::kPathSeparator);
    if (last == std::string::npos) return std::string();
    // An executable in the root keeps the root itself: an empty string would name the
    // current directory instead.
    if (last == 0) return std::string(1, os::kPathSeparator);
    return executablePath.substr(0, last);
}

std::string GetExecutableDirectory() { return ExecutableDirectoryOf(os::ExecutablePath()); }

std::string PrintableSdkText(const std::string& text) {
    std::string shown;
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
            ++i;
            continue;
        }
        if (byte < 0x80) {
            shown += text[i++];
            continue;
        }
        // A whole UTF-8 sequence: its length from the lead byte, its code point from all.
        const std::size_t length = byte >= 0xf0 && byte < 0xf5 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
        std::uint32_t code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0fu : byte & 0x1fu;
        bool whole = length != 0 && length <= text.size() - i && byte < 0xf5;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xc0u) == 0x80u;
            code = (code << 6) | (next & 0x3fu);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        whole = whole && code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        if (!whole) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
            ++i;
            continue;
        }
        // C1 controls, and the characters that reorder or break the line a terminal shows.
        const bool hidden = (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
                            (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
        if (hidden) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            shown += escape;
        } else {
            shown.append(text, i, length);
        }
        i += length;
    }
    return shown;
}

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
    // Heard before it is printed, so that a host showing a progress line can take it away
    // first and the SDK's line stands on a line of its own.
    if (matcore::Reporting()) {
        if (severity == FindingSeverity::Error) MdlErrorTrail::Hear(text);
        matcore::Report(severity, "sdk.message", moduleCategory != nullptr ? moduleCategory : "", text);
    }
    // The text names modules, files and materials, any of which a file may spell with
    // terminal controls: printed, they are visible escapes; the report keeps them exact.
    os::PrintError("%s%s\n", prefix, PrintableSdkText(text).c_str());
}

void MdlLogger::message(mi::base::Message_severity level, const char* moduleCategory,
                        const char* text) {
    message(level, moduleCategory, mi::base::Message_details{}, text);
}

MdlErrorTrail::MdlErrorTrail() : outer_(currentTrail) { currentTrail = this; }

MdlErrorTrail::~MdlErrorTrail() { currentTrail = outer_; }

void MdlErrorTrail::Hear(const char* text) {
    // The first error is the cause: a compiler's later errors follow from it (a module of a
    // newer MDL version is refused first, then fails to parse).
    if (currentTrail != nullptr && currentTrail->firstError_.empty()) currentTrail->firstError_ = text;
}

std::string MdlErrorTrail::Reason(const mi::neuraylib::IMdl_execution_context* context, const char* fallback) const {
    if (!firstError_.empty()) return firstError_;
    const mi::Size errors = context != nullptr ? context->get_error_messages_count() : 0;
    if (errors > 0) {
        Handle<const mi::neuraylib::IMessage> message(context->get_error_message(0));
        if (message && message->get_string() != nullptr && *message->get_string() != '\0') return message->get_string();
    }
    return fallback;
}

namespace {

// A session that cannot be opened: what was missing, for the report.
QorStatus SessionFailed(const std::string& what) {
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
        Handle<release::ModuleLoader> loader = GetMdlModuleLoader(neuray);
        auto factory = GetMdlComponent<mi::neuraylib::IMdl_factory>(neuray);
        Handle<mi::neuraylib::IMdl_execution_context> context(factory ? factory->create_execution_context() : nullptr);
        if (!loader) {
            status = SessionFailed(std::string("the MDL SDK offers no ") + release::kModuleLoaderName);
        } else if (!factory) {
            status = SessionFailed("the MDL SDK offers no factory");
        } else if (!context) {
            status = SessionFailed("the MDL SDK cannot create an execution context");
        } else {
            status = work(MdlSession{neuray, transaction.get(), loader.get(), context.get()});
        }
    }
    if (status == kQorOk) {
        transaction->commit();
    } else {
        release::DropTransaction(*transaction);
    }
    return status;
}

}  // namespace mdlimport
