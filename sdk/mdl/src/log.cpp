// The message sink: the installed logger, or the SDK's default one, which writes messages of
// severity info and worse to standard error.
#include "log.h"

#include <cstdio>

#include "context.h"
#include "object.h"

namespace mdlsdk {

namespace {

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

class DefaultLogger final : public Object<mi::base::ILogger> {
public:
    void message(mi::base::Message_severity level, const char* category, const char* text) override {
        message(level, category, mi::base::Message_details(), text);
    }
    void message(mi::base::Message_severity level, const char* category, const mi::base::Message_details&,
                 const char* text) override {
        if (level <= mi::base::MESSAGE_SEVERITY_INFO) {
            std::fprintf(stderr, "mdl_sdk %s %s: %s\n", category ? category : "", SeverityName(level), text ? text : "");
        }
    }
};

struct LoggerState {
    // The SDK's own logger lives as long as the library: it is no object a caller made.
    Handle<mi::base::ILogger> fallback{new DefaultLogger()};
    Handle<mi::base::ILogger> logger;
};

LoggerState& Loggers() {
    static LoggerState* state = new LoggerState();
    return *state;
}

// Made when the library loads, so that no caller sees the default logger appear later among
// the live objects.
[[maybe_unused]] const bool kLoggersReady = (Loggers(), true);

}  // namespace

void SetLogger(mi::base::ILogger* logger) { Loggers().logger = mi::base::make_handle_dup(logger); }

mi::base::ILogger* GetLogger() {
    const LoggerState& state = Loggers();
    return Retained(state.logger ? state.logger.get() : state.fallback.get());
}

void Log(mi::base::Message_severity severity, const char* category, const std::string& text,
         mi::neuraylib::IMdl_execution_context* context, int code) {
    if (auto* ours = dynamic_cast<ExecutionContext*>(context)) {
        ours->Add(severity, text, code, category);
    }
    // Hold a reference while the logger runs: it may replace itself.
    Handle<mi::base::ILogger> logger(GetLogger());
    logger->message(severity, category, mi::base::Message_details(), text.c_str());
}

}  // namespace mdlsdk
