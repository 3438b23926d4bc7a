// The report of the running call: one scope per thread, installed by the provider.
#include "matcore/Reporting.h"

#include <utility>

namespace Vis {

const char* FindingSeverityName(FindingSeverity severity) {
    switch (severity) {
        case FindingSeverity::Error: return "error";
        case FindingSeverity::Loss: return "loss";
        case FindingSeverity::Note: return "note";
    }
    return "note";
}

bool ConversionReport::HasErrors() const {
    for (const ConversionFinding& finding : findings) {
        if (finding.severity == FindingSeverity::Error) return true;
    }
    return false;
}

bool ConversionReport::HasLosses() const {
    for (const ConversionFinding& finding : findings) {
        if (finding.severity != FindingSeverity::Note) return true;
    }
    return false;
}

ConversionListener::~ConversionListener() = default;
void ConversionListener::OnFinding(const ConversionFinding&) {}
void ConversionListener::OnProgress(const ConversionProgress&) {}

}  // namespace Vis

namespace matcore {

namespace {
thread_local ReportScope* currentScope = nullptr;
}  // namespace

ReportScope::ReportScope(Vis::ConversionReport* report, Vis::ConversionListener* listener)
    : outer_(currentScope), report_(report), listener_(listener) {
    currentScope = this;
}

ReportScope::~ReportScope() { currentScope = outer_; }

RecordScope::RecordScope(std::int32_t recordIndex, std::string material) {
    ReportScope* scope = currentScope;
    if (scope == nullptr) return;
    savedIndex_ = std::exchange(scope->recordIndex_, recordIndex);
    savedMaterial_ = std::exchange(scope->material_, std::move(material));
}

RecordScope::~RecordScope() {
    ReportScope* scope = currentScope;
    if (scope == nullptr) return;
    scope->recordIndex_ = savedIndex_;
    scope->material_ = std::move(savedMaterial_);
}

bool Reporting() {
    const ReportScope* scope = currentScope;
    return scope != nullptr && (scope->report_ != nullptr || scope->listener_ != nullptr);
}

void Report(Vis::FindingSeverity severity, const char* code, std::string subject,
            std::string message, std::int64_t count) {
    ReportScope* scope = currentScope;
    if (scope == nullptr || (scope->report_ == nullptr && scope->listener_ == nullptr)) return;
    Vis::ConversionFinding finding;
    finding.severity = severity;
    finding.code = code;
    finding.recordIndex = scope->recordIndex_;
    finding.material = scope->material_;
    finding.subject = std::move(subject);
    finding.message = std::move(message);
    finding.count = count;
    if (scope->listener_ != nullptr) scope->listener_->OnFinding(finding);
    if (scope->report_ != nullptr) scope->report_->findings.push_back(std::move(finding));
}

void Progress(const char* stage, std::string subject, std::int32_t done, std::int32_t total,
              std::int32_t width, std::int32_t height) {
    ReportScope* scope = currentScope;
    if (scope == nullptr || scope->listener_ == nullptr) return;
    Vis::ConversionProgress progress;
    progress.recordIndex = scope->recordIndex_;
    progress.material = scope->material_;
    progress.stage = stage;
    progress.subject = std::move(subject);
    progress.done = done;
    progress.total = total;
    progress.width = width;
    progress.height = height;
    scope->listener_->OnProgress(progress);
}

}  // namespace matcore
