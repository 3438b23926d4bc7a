// The process-wide MDL SDK state: the SDK library loaded once at run time, started with our
// logger and image plug-in, and the operations every MDL step uses to reach it.
//
// Ownership: every SDK interface returned here is owned by the caller (a Handle). The SDK
// itself, once started, is never shut down or unloaded. Threads: no locks; one thread at a
// time, as the host drives the module.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

#include "SdkReleaseTypes.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"

namespace mdlimport {

// The type of the SDK library's one entry point (mi/neuraylib/factory.h), exported under
// kMiFactorySymbol: given an interface ID it returns that interface with one reference for
// the caller, or null. The module never links the library; it looks the entry point up.
extern "C" {
typedef mi::base::IInterface* MiFactoryFunction(const mi::base::Uuid& iid);
}
inline constexpr const char* kMiFactorySymbol = "mi_factory";

// The one instance starts zero-filled when the module is loaded; no constructor or
// destructor ever runs code on it.
struct MdlSdk {
    // One reference, owned; set as soon as it is obtained, before the SDK is started. The SDK
    // hands it out once per process, so a retry after a failed start goes on with this one.
    mi::neuraylib::INeuray* neuray;
    // True only after the whole load sequence succeeded.
    bool started;
    // The loaded SDK library, held for the life of the process.
    void* library;
};

// The started SDK, loading and starting it on first use; null when that fails (the next
// call tries again).
MdlSdk* GetMdlSdk();
// The SDK's main interface (no reference added).
mi::neuraylib::INeuray* GetNeuray(MdlSdk* sdk);
// Loads the library, obtains INeuray, installs the logger, loads the release's plug-ins from
// the executable's directory, starts the SDK and registers that directory. 0 or
// kGeneralFailure. After a failure the next call resumes: an INeuray already obtained is
// kept (the SDK gives none a second time), and a started SDK is not configured again.
QorStatus LoadMdlSdk(MdlSdk* sdk);
// Appends path to the SDK's module search paths. 0, or kGeneralFailure when rejected.
QorStatus AddMdlModulePath(MdlSdk* sdk, QorUnicodeString path);
// Adds each path in order; the first rejected one stops the rest. 0 or kGeneralFailure.
QorStatus AddMdlModulePaths(MdlSdk* sdk, const std::vector<QorUnicodeString>& paths);
// The component that loads modules (the compiler in release 2020.0.2), or null.
mi::base::Handle<release::ModuleLoader> GetMdlModuleLoader(mi::neuraylib::INeuray* neuray);
// The directory of the running executable without a trailing separator ("" when unknown).
std::string GetExecutableDirectory();
// The directory part of an executable path as GetExecutableDirectory reports it: everything
// before the last separator; "/" for an executable in the root; "" without a separator.
std::string ExecutableDirectoryOf(const std::string& executablePath);

// An SDK line as the logger prints it: C0 controls and DEL as \x1b, C1 controls and the
// bidirectional and line-breaking formatting characters as \u202e, each byte that is not
// part of a whole UTF-8 sequence as \xff; everything else, backslashes included, as it is.
std::string PrintableSdkText(const std::string& text);

// An SDK component by interface ID: get_api_component, then get_interface of the same ID.
template <class T>
mi::base::Handle<T> GetMdlComponent(mi::neuraylib::INeuray* neuray) {
    if (neuray == nullptr) return mi::base::Handle<T>();
    mi::base::Handle<mi::base::IInterface> component(neuray->get_api_component(typename T::IID()));
    if (!component) return mi::base::Handle<T>();
    return component.get_interface<T>();
}

// Writes the SDK's messages to standard error, one line each, with a prefix by severity;
// verbose and debug messages are dropped. While a conversion reports, each line printed is
// also a finding "sdk.message" of the record being processed (its subject the SDK's
// category, "MDLC", "DIST", ...): fatal and error messages are errors, warnings losses (the
// SDK warns when it goes on with a default in place of what the module asked for, a texture
// it cannot read, and the module cannot tell a harmless warning from that), info notes.
// The logger is process-wide; the report is the calling thread's, so a message the SDK
// logs on a thread of its own is printed but not reported.
class MdlLogger final : public mi::base::Interface_implement<mi::base::ILogger> {
public:
    void message(mi::base::Message_severity level, const char* moduleCategory,
                 const mi::base::Message_details& details, const char* text) override;
    void message(mi::base::Message_severity level, const char* moduleCategory,
                 const char* text) override;
};

// Hears the SDK's error and fatal messages on this thread while it lives, so that a step the
// SDK refused can say why in the report. The logger tells the innermost trail, and only
// while someone reads the report. Not copyable.
class MdlErrorTrail {
public:
    MdlErrorTrail();
    ~MdlErrorTrail();
    MdlErrorTrail(const MdlErrorTrail&) = delete;
    MdlErrorTrail& operator=(const MdlErrorTrail&) = delete;

    // Why the step failed: the first error the logger heard since the trail began, else the
    // first error message of `context` (the SDK may keep a step's diagnostics there alone),
    // else `fallback`.
    std::string Reason(const mi::neuraylib::IMdl_execution_context* context, const char* fallback) const;

    // The logger's side: an error or fatal message on this thread.
    static void Hear(const char* text);

private:
    MdlErrorTrail* outer_;
    std::string firstError_;
};

// What one MDL operation works with: an open transaction of the global scope and the
// components that load modules. All borrowed for the duration of the operation.
struct MdlSession {
    mi::neuraylib::INeuray* neuray;
    mi::neuraylib::ITransaction* transaction;
    release::ModuleLoader* loader;
    mi::neuraylib::IMdl_execution_context* context;
};

// Runs work(session) inside one transaction of the global scope, with a fresh execution
// context (no options set). The transaction is committed when work returns 0 and dropped
// otherwise, as far as the SDK's release can drop one (release 2020.0.2 commits a
// transaction released open, and cannot abort one); the session's components are released
// before either.
// Returns work's status, or kGeneralFailure when the session cannot be opened.
QorStatus RunInMdlTransaction(MdlSdk* sdk, const std::function<QorStatus(const MdlSession&)>& work);

}  // namespace mdlimport
