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

namespace {

template <class F>
F* Hook(void* library, const char* name) {
    return reinterpret_cast<F*>(library != nullptr ? dlsym(library, name) : nullptr);
}

}  // namespace

StandinHooks::StandinHooks() {
    MdlSdk* sdk = GetMdlSdk();
    void* library = sdk != nullptr ? sdk->library : nullptr;
    liveObjects_ = Hook<Mi_standin_live_objects_function>(library, mi::standin::kLiveObjectsSymbol);
    injectFault_ = Hook<Mi_standin_inject_fault_function>(library, mi::standin::kInjectFaultSymbol);
    clearFaults_ = Hook<Mi_standin_clear_faults_function>(library, mi::standin::kClearFaultsSymbol);
    createBuilder_ =
        Hook<Mi_standin_create_material_builder_function>(library, mi::standin::kCreateMaterialBuilderSymbol);
}

void StandinHooks::InjectFault(const char* operation, mi::Uint32 countdown) const {
    ASSERT_NE(injectFault_, nullptr) << "no SDK library";
    ASSERT_EQ(injectFault_(operation, countdown), 0) << operation;
}

mi::base::Handle<mi::standin::IMaterial_builder> StandinHooks::CreateMaterialBuilder() const {
    if (createBuilder_ == nullptr) return {};
    mi::base::Handle<mi::base::IInterface> builder(createBuilder_());
    return builder.get_interface<mi::standin::IMaterial_builder>();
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
