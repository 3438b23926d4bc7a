// Shared helpers of the MDL import tests.
#include "MdlTestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace mdltest {

testsupport::MdlStandinHooks LoadedSdkHooks() {
    MdlSdk* sdk = GetMdlSdk();
    return testsupport::MdlStandinHooks(sdk != nullptr ? sdk->library : nullptr);
}

StderrCapture::StderrCapture() {
    char pattern[] = "/tmp/mdl_stderr_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create the capture file";
        return;
    }
    file_ = pattern;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Finish() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        text_ = ReadFile(file_);
        std::filesystem::remove(file_);
    }
    return text_;
}

MdlSdk* RequireSdk() {
    MdlSdk* sdk = GetMdlSdk();
    EXPECT_NE(sdk, nullptr) << "the MDL SDK stand-in did not load beside the test";
    if (sdk != nullptr) {
        // The SDK makes each component on first request and keeps it: fetched once here, they
        // do not show up in a test's count of live objects.
        GetMdlComponent<mi::neuraylib::IDatabase>(GetNeuray(sdk));
        GetMdlComponent<mi::neuraylib::IMdl_factory>(GetNeuray(sdk));
        GetMdlComponent<mi::neuraylib::IImage_api>(GetNeuray(sdk));
        GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(GetNeuray(sdk));
    }
    return sdk;
}

SdkSession::SdkSession() {
    MdlSdk* sdk = RequireSdk();
    if (sdk == nullptr) return;
    database = GetMdlComponent<mi::neuraylib::IDatabase>(GetNeuray(sdk));
    scope = database->get_global_scope();
    transaction = scope->create_transaction();
    imageApi = GetMdlComponent<mi::neuraylib::IImage_api>(GetNeuray(sdk));
    compiler = GetMdlCompiler(GetNeuray(sdk));
}

mi::base::Handle<mi::IData> SdkSession::Create(const char* typeName) const {
    mi::base::Handle<mi::base::IInterface> created(transaction->create(typeName));
    return created.get_interface<mi::IData>();
}

mi::base::Handle<mi::neuraylib::ICanvas> SdkSession::Canvas(const char* pixelType, mi::Uint32 width,
                                                          mi::Uint32 height) const {
    return mi::base::Handle<mi::neuraylib::ICanvas>(imageApi->create_canvas(pixelType, width, height));
}

std::vector<std::string> ModulePaths(MdlSdk* sdk) {
    std::vector<std::string> paths;
    auto compiler = GetMdlCompiler(GetNeuray(sdk));
    for (mi::Size i = 0; compiler && i < compiler->get_module_paths_length(); ++i) {
        paths.emplace_back(compiler->get_module_path(i));
    }
    return paths;
}

}  // namespace mdltest
