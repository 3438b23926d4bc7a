// Helpers of the MDL import tests (GoogleTest, header only): the started SDK required by a
// test, a session on it, its module paths; with the general helpers by the names the MDL
// tests use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <mi/mdl_sdk.h>

#include "MdlStandin.h"
#include "MdlStandinHooks.h"
#include "StderrCapture.h"
#include "TempDir.h"
#include "mdlimport/MdlSdk.h"

namespace mdltest {

using testsupport::StderrCapture;
// A fresh folder under the system's temporary directory, removed with everything in it.
using testsupport::TempDir;

inline std::string ReadFile(const std::filesystem::path& path) { return TempDir::Read(path); }

// The started SDK of this process (mdlstandin::StartedSdk); fails the calling test when it
// cannot be had.
inline mdlimport::MdlSdk* RequireSdk() {
    mdlimport::MdlSdk* sdk = mdlstandin::StartedSdk();
    EXPECT_NE(sdk, nullptr) << "the MDL SDK stand-in did not load beside the test";
    return sdk;
}

// An open transaction of the started SDK with the components tests use. The transaction is
// aborted at destruction unless committed.
struct SdkSession {
    // On the SDK RequireSdk gives; every handle stays empty without one.
    SdkSession() : SdkSession(RequireSdk()) {}
    explicit SdkSession(mdlimport::MdlSdk* sdk) {
        if (sdk == nullptr) return;
        database = mdlimport::GetMdlComponent<mi::neuraylib::IDatabase>(mdlimport::GetNeuray(sdk));
        scope = database->get_global_scope();
        transaction = scope->create_transaction();
        imageApi = mdlimport::GetMdlComponent<mi::neuraylib::IImage_api>(mdlimport::GetNeuray(sdk));
        compiler = mdlimport::GetMdlCompiler(mdlimport::GetNeuray(sdk));
    }

    // A new value created by type name ("Color", "Float32", ...), as mi::IData.
    mi::base::Handle<mi::IData> Create(const char* typeName) const {
        mi::base::Handle<mi::base::IInterface> created(transaction->create(typeName));
        return created.get_interface<mi::IData>();
    }
    mi::base::Handle<mi::neuraylib::ICanvas> Canvas(const char* pixelType, mi::Uint32 width,
                                                   mi::Uint32 height) const {
        return mi::base::Handle<mi::neuraylib::ICanvas>(imageApi->create_canvas(pixelType, width, height));
    }

    mi::base::Handle<mi::neuraylib::IDatabase> database;
    mi::base::Handle<mi::neuraylib::IScope> scope;
    mi::base::Handle<mi::neuraylib::ITransaction> transaction;
    mi::base::Handle<mi::neuraylib::IImage_api> imageApi;
    mi::base::Handle<mi::neuraylib::IMdl_compiler> compiler;
};

// The module search paths the SDK has now, in order.
inline std::vector<std::string> ModulePaths(mdlimport::MdlSdk* sdk) {
    std::vector<std::string> paths;
    auto compiler = mdlimport::GetMdlCompiler(mdlimport::GetNeuray(sdk));
    for (mi::Size i = 0; compiler && i < compiler->get_module_paths_length(); ++i) {
        const mi::base::Handle<const mi::IString> path(compiler->get_module_path(i));
        paths.emplace_back(path ? path->get_c_str() : "");
    }
    return paths;
}

}  // namespace mdltest
