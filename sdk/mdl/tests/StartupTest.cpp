// Start-up of the MDL SDK stand-in from a fresh process: nothing but the compiler before
// start, no start without the image plug-in, and the plug-in found by its Windows name.
#include "sdk_test_support.h"

namespace mdlsdk_test {
namespace {

// One sequence, since the SDK's state lives as long as the process.
TEST(SdkStartup, StartNeedsTheImagePlugin) {
    Library library(LibraryPath());
    Handle<mi::neuraylib::INeuray> neuray = library.Get<mi::neuraylib::INeuray>();
    ASSERT_TRUE(neuray);
    EXPECT_EQ(neuray->get_status(), mi::neuraylib::INeuray::PRE_STARTING);
    Handle<mi::neuraylib::IMdl_compiler> compiler(neuray->get_api_component<mi::neuraylib::IMdl_compiler>());
    ASSERT_TRUE(compiler);
    EXPECT_EQ(neuray->get_api_component(mi::neuraylib::IDatabase::IID()), nullptr);
    Handle<RecordingLogger> logger(new RecordingLogger());
    compiler->set_logger(logger.get());
    Handle<mi::base::ILogger> installed(compiler->get_logger());
    EXPECT_EQ(installed.get(), logger.get());

    EXPECT_EQ(neuray->start(true), -1);
    EXPECT_EQ(neuray->get_status(), mi::neuraylib::INeuray::FAILURE);
    ASSERT_EQ(logger->Errors().size(), 1u);
    EXPECT_EQ(logger->Errors()[0],
              "cannot start: the image plug-in has not been loaded (IMdl_compiler::load_plugin_library)");

    EXPECT_EQ(compiler->load_plugin_library("libno_such_plugin.dll"), -1);
    ASSERT_EQ(logger->Errors().size(), 2u);
    EXPECT_EQ(logger->Errors()[1].rfind("cannot load plug-in library 'libno_such_plugin.dll'", 0), 0u);
    // A library that is no image plug-in is refused (the SDK itself, by full path).
    EXPECT_EQ(compiler->load_plugin_library(LibraryPath().c_str()), -1);

    EXPECT_EQ(compiler->load_plugin_library(PluginPath().c_str()), 0);
    EXPECT_EQ(neuray->start(true), 0);
    EXPECT_EQ(neuray->get_status(), mi::neuraylib::INeuray::STARTED);
    EXPECT_EQ(neuray->start(true), 0);
    Handle<mi::base::IInterface> database(neuray->get_api_component(mi::neuraylib::IDatabase::IID()));
    EXPECT_TRUE(database);
    // The logger is the SDK's to hold: it keeps its reference until replaced; without one the
    // SDK's own default logger is back, never none.
    compiler->set_logger(nullptr);
    Handle<mi::base::ILogger> fallback(compiler->get_logger());
    EXPECT_TRUE(fallback);
    EXPECT_NE(fallback.get(), logger.get());
}

}  // namespace
}  // namespace mdlsdk_test
