// The message sink: the installed logger, or errors and worse on standard error.
#include "log.h"

#include <cstdio>

#include "context.h"
#include "object.h"

namespace mdlsdk {

namespace {

struct LoggerState {
    Handle<mi::base::ILogger> logger;
};

LoggerState& Loggers() {
    static LoggerState state;
    return state;
}

const char* SeverityName(mi::base::Message_severity severity) {
    switch (severity) {
        case mi::base::MESSAGE_SEVERITY_FATAL: return "fatal";
        case mi::base::MESSAGE_SEVERITY_ERROR: return "error";
        case mi::base::MESSAGE_SEVERITY_WARNING: return "warning";
        case mi::base::MESSAGE_SEVERITY_INFO: return "info";
        case mi::base::MESSAGE_SEVERITY_VERBOSE: return "verbose";
        default: return "debug";
    }
}

}  // namespace

void SetLogger(mi::base::ILogger* logger) { Loggers().logger = mi::base::make_handle_dup(logger); }

mi::base::ILogger* GetLogger() {
    mi::base::ILogger* logger = Loggers().logger.get();
    if (logger) {
        logger->retain();
    }
    return logger;
}

void Log(mi::base::Message_severity severity, const char* category, const std::string& text,
         mi::neuraylib::IMdl_execution_context* context, int code) {
    if (auto* ours = dynamic_cast<ExecutionContext*>(context)) {
        ours->Add(severity, text, code);
    }
    // Hold a reference while the logger runs: it may replace itself.
    Handle<mi::base::ILogger> logger = Loggers().logger;
    if (logger) {
        logger->message(severity, category, mi::base::Message_details{}, text.c_str());
    } else if (severity <= mi::base::MESSAGE_SEVERITY_ERROR) {
        std::fprintf(stderr, "mdl_sdk %s %s: %s\n", category, SeverityName(severity), text.c_str());
    }
}

}  // namespace mdlsdk
