// Helpers shared by the MDL import tests: the stand-in SDK's test hooks of the loaded library,
// standard-error capture, per-test temporary folders and a session on the started SDK.
#pragma once

#include <filesystem>
#include <string>

#include <mi/mdl_sdk.h>

#include "mdlimport/MdlSdk.h"

#include "MdlStandinHooks.h"
#include "TempDir.h"

namespace mdltest {

// The test hooks of the SDK library the module loaded, loading the SDK first. Without the
// library (a failed start) every hook answers 0 and does nothing.
testsupport::MdlStandinHooks LoadedSdkHooks();

// Redirects standard error (the file descriptor, so C stdio and the SDK alike) into a file
// until Finish or destruction.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Restores standard error and returns what was written meanwhile.
    std::string Finish();

private:
    int saved_ = -1;
    std::filesystem::path file_;
    std::string text_;
};

// A fresh folder under the system's temporary directory, removed with everything in it.
using testsupport::TempDir;

inline std::string ReadFile(const std::filesystem::path& path) { return TempDir::Read(path); }

// The started SDK of this process; fails the calling test when it cannot be had.
MdlSdk* RequireSdk();

// An open transaction of the started SDK with the components tests use. The transaction is
// aborted at destruction unless committed.
struct SdkSession {
    SdkSession();
    mi::base::Handle<mi::neuraylib::IDatabase> database;
    mi::base::Handle<mi::neuraylib::IScope> scope;
    mi::base::Handle<mi::neuraylib::ITransaction> transaction;
    mi::base::Handle<mi::neuraylib::IImage_api> imageApi;
    mi::base::Handle<mi::neuraylib::IMdl_compiler> compiler;

    // A new value created by type name ("Color", "Float32", ...), as mi::IData.
    mi::base::Handle<mi::IData> Create(const char* typeName) const;
    mi::base::Handle<mi::neuraylib::ICanvas> Canvas(const char* pixelType, mi::Uint32 width,
                                                   mi::Uint32 height) const;
};

// The module search paths the SDK has now, in order.
std::vector<std::string> ModulePaths(MdlSdk* sdk);

}  // namespace mdltest
