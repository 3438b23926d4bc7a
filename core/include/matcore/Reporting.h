// How the module's code reports: the provider installs a scope for the length of one call,
// the importers add findings and progress through the free functions, which do nothing
// when nobody listens. Test `Reporting()` before work done only for the report (counting
// texels, formatting a message). One scope per thread.
#pragma once

#include <cstdint>
#include <string>

#include "matimport/ConversionReport.h"

namespace matcore {

// Where findings of the running call go while a provider reports: installed by the
// provider for the length of one call, read by the importers through the free functions
// below. Not copyable; nests (the inner scope wins until it ends).
class ReportScope {
public:
    ReportScope(Vis::ConversionReport* report, Vis::ConversionListener* listener);
    ~ReportScope();
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

private:
    ReportScope* outer_;
    Vis::ConversionReport* report_;
    Vis::ConversionListener* listener_;
    std::int32_t recordIndex_ = -1;
    std::string material_;

    friend class RecordScope;
    friend bool Reporting();
    friend void Report(Vis::FindingSeverity, const char*, std::string, std::string, std::int64_t);
    friend void Progress(const char*, std::string, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t);
};

// Names the record the findings of the running call are about, for its lifetime.
class RecordScope {
public:
    RecordScope(std::int32_t recordIndex, std::string material);
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    std::int32_t savedIndex_ = -1;
    std::string savedMaterial_;
};

// Whether anyone listens: test it before work done only for the report.
bool Reporting();
// Adds a finding about the current record (or the file); nothing when nobody listens.
void Report(Vis::FindingSeverity severity, const char* code, std::string subject,
            std::string message, std::int64_t count = 1);
// A step of the current record starts.
void Progress(const char* stage, std::string subject, std::int32_t done, std::int32_t total,
              std::int32_t width = 0, std::int32_t height = 0);

}  // namespace matcore
