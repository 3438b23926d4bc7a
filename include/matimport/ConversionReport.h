// What a listing or a conversion says besides its status: an ordered list of findings
// (errors, losses, notes), each with a stable code, and the progress of long steps. The
// statuses the host relies on are unchanged by it; this is a second channel beside them.
//
// Reporting costs nothing until the host asks for it (MaterialProvider::SetReporting).
// Threads: the report of a call belongs to the thread that makes the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matimport/Export.h"

namespace Vis {

enum class FindingSeverity : std::int32_t {
    Error,  // the file, the material or a step could not be handled at all
    Loss,   // converted, but something of the source did not reach the host material
    Note,   // worth knowing, nothing lost
};

VIS_PROVIDER_API const char* FindingSeverityName(FindingSeverity severity);

// One thing that happened. Text is UTF-8.
struct VIS_PROVIDER_API ConversionFinding {
    FindingSeverity severity = FindingSeverity::Note;
    // Stable and machine-readable, "area.what": "file.unreadable", "texture.unused",
    // "bake.stopped", ... (the list is in docs/conversion-report.md).
    std::string code;
    // The record concerned: its index in the file and its display name; -1 and empty for
    // a finding about the file as a whole.
    std::int32_t recordIndex = -1;
    std::string material;
    // The host parameter, source texture, property or bake row concerned; may be empty.
    std::string subject;
    // One line for a person.
    std::string message;
    // How many times it happened where a finding stands for many (texels clamped); else 1.
    std::int64_t count = 1;
};

struct VIS_PROVIDER_API ConversionReport {
    std::vector<ConversionFinding> findings;

    bool HasErrors() const;
    // Errors or losses: the conversion did not carry everything over.
    bool HasLosses() const;
};

// A step of a long call, as it starts ("done" of "total" steps taken so far).
struct VIS_PROVIDER_API ConversionProgress {
    std::int32_t recordIndex = -1;
    std::string material;
    // "material" for a whole record, "bake" for one baked parameter of an MDL material.
    std::string stage;
    // The bake row (host parameter) for "bake"; empty otherwise.
    std::string subject;
    std::int32_t done = 0;
    std::int32_t total = 0;
    // The canvas of a texture bake in pixels; 0 for a constant.
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Hears findings and progress as they happen, on the calling thread, before the call
// returns. Owned by the host, which keeps it alive while it is set.
class VIS_PROVIDER_API ConversionListener {
public:
    virtual ~ConversionListener();
    virtual void OnFinding(const ConversionFinding& finding);
    virtual void OnProgress(const ConversionProgress& progress);
};

}  // namespace Vis
