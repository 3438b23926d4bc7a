// What the AxF import tells the conversion report beside its statuses: the textures and
// properties a converter left, values changed on their way to the host, parameters the
// host could not take. Every function here does nothing unless matcore::Reporting() is
// true; callers test it themselves before work done only for the report.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "axfimport/AxFImport.h"
#include "matcore/Reporting.h"
#include "platform/QorStatus.h"

namespace axfimport {

using Vis::FindingSeverity;

// Names the material a finding is about when one record fills two: set around the
// performance material of a car paint, whose findings then say so. One per thread; nests.
class PartScope {
public:
    explicit PartScope(const char* part);
    ~PartScope();
    PartScope(const PartScope&) = delete;
    PartScope& operator=(const PartScope&) = delete;

private:
    const char* outer_;
};

// A finding about the record being converted; the message starts with the part being
// filled, when there is one.
void Find(FindingSeverity severity, const char* code, std::string subject, std::string message,
          std::int64_t count = 1);

// Pieces of messages: a name in quotes, a float as %g, a status in hexadecimal.
std::string Quoted(std::string_view text);
std::string FormatValue(float value);
std::string FormatStatus(QorStatus status);

// The name of texture `index` for a message, or "#index" when it cannot be read.
std::string TextureLabel(const axfdec::TextureDecoder& decoder, std::int32_t index);

// A parameter set by name that the host model lacks (index -1), or whose value the host
// refused (a negative status); `severity` is an error where the status fails the material.
void ReportUnset(const char* parameter, std::int32_t index, QorStatus status,
                 FindingSeverity severity = FindingSeverity::Loss);

// What a converter takes from one decoder, so that the rest can be reported as left.
struct DecoderRules {
    // The mapping that applies, as messages name it ("the SVBRDF mapping").
    const char* mapping;
    // Texture names the mapping converts; a later texture of a name replaces an earlier.
    std::span<const char* const> textures;
    // Names the mapping knows but leaves here by rule, and why.
    std::span<const char* const> texturesLeft = {};
    const char* whyLeft = nullptr;
    // Property names the mapping reads; a later property of a name replaces an earlier,
    // unless only the first of a name is read.
    std::span<const char* const> properties = {};
    bool firstPropertyWins = false;
};

// Reports every texture and property of the decoder that the rules leave: unknown names
// (with the known name they differ from only in case, if any), names left by rule, names
// that cannot be read, and earlier ones replaced by a later one of the same name.
void ReportLeftovers(const axfdec::TextureDecoder& decoder, const DecoderRules& rules);

// Values changed on their way to the host, counted while reporting.
struct ValueTally {
    // Finite values outside the range the target takes, limited to it.
    std::int64_t clamped = 0;
    // NaN or infinite values (as read, or as the conversion made them) that became numbers.
    std::int64_t replaced = 0;
    // NaN or infinite values handed to the host as they are.
    std::int64_t kept = 0;

    // One value `in` that became `out`; `limits` says whether the conversion limits
    // finite values to a range, so that a changed finite value was clamped.
    void Add(float in, float out, bool limits) {
        if (!std::isfinite(out)) {
            ++kept;
        } else if (!std::isfinite(in)) {
            ++replaced;
        } else if (limits && out != in) {
            ++clamped;
        }
    }
    // A value handed on as it is.
    void Add(float value) {
        if (!std::isfinite(value)) ++kept;
    }
    bool Empty() const { return clamped == 0 && replaced == 0 && kept == 0; }
};

// Reports a tally of the values written to `parameter` from `source` (a phrase such as
// "texture 'DiffuseColor'"); `range` names what the parameter takes ("[0, 1]").
void ReportTally(const char* parameter, const std::string& source, const ValueTally& tally,
                 const char* range);

}  // namespace axfimport
