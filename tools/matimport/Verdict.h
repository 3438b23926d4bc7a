// What the module reported during a run, boiled down to matimport's exit status.
#pragma once

#include <optional>

#include "matimport/MaterialProvider.h"

// Why a run fails: a failed conversion or an error finding, or a loss finding (which
// fails it only when losses count). Notes never do.
struct Verdict {
    static constexpr int kOk = 0;
    static constexpr int kFailed = 1;

    bool failed = false;
    bool lost = false;

    // Takes the findings of report; with a list position, only those about that record
    // or about the file as a whole (a listing names records by their position).
    void Add(const Vis::ConversionReport& report, std::optional<long long> position = std::nullopt) {
        for (const Vis::ConversionFinding& f : report.findings) {
            if (position && f.recordIndex >= 0 && f.recordIndex != *position) continue;
            failed = failed || f.severity == Vis::FindingSeverity::Error;
            lost = lost || f.severity == Vis::FindingSeverity::Loss;
        }
    }
    // strict: losses count as failures.
    int ExitStatus(bool strict) const { return failed || (strict && lost) ? kFailed : kOk; }
};
