// The SDK's message sink: the logger installed through IMdl_compiler::set_logger (or the
// default one writing messages of severity info and worse to standard error), plus the
// execution context of the call.
#pragma once

#include <string>

#include <mi/base/ilogger.h>

namespace mi::neuraylib {
class IMdl_execution_context;
}

namespace mdlsdk {

// Installs `logger` (retained; null: the default logger). The previous one is released.
void SetLogger(mi::base::ILogger* logger);
// The installed logger, or the default one; retained, never null.
mi::base::ILogger* GetLogger();

// Sends one message to the logger and, when given, appends it to the context with `code`.
void Log(mi::base::Message_severity severity, const char* category, const std::string& text,
         mi::neuraylib::IMdl_execution_context* context = nullptr, int code = 0);

}  // namespace mdlsdk
