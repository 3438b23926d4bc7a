// The AxF import's findings: the part being filled, leftovers of a decoder, tallies of
// changed values and parameters the host could not take.
#include "Findings.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "Converters.h"

namespace axfimport {

namespace {

thread_local const char* currentPart = nullptr;

// "#3": an entry whose name cannot be read. Appended rather than written "#" + ..., which
// this compiler's -Wrestrict misreads at -O2.
std::string IndexLabel(std::int32_t index) {
    std::string label(1, '#');
    label += std::to_string(index);
    return label;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool Contains(std::span<const char* const> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The known name that `name` differs from only in letter case, or null.
const char* CaseTwin(std::string_view name, std::span<const char* const> known,
                     std::span<const char* const> alsoKnown) {
    for (std::span<const char* const> names : {known, alsoKnown})
        for (const char* candidate : names)
            if (SameIgnoringCase(name, candidate)) return candidate;
    return nullptr;
}

// "texture" or "property", for the codes and messages of one kind of leftover.
struct Kind {
    const char* noun;
    const char* unusedCode;
    const char* duplicateCode;
};
constexpr Kind kTexture{"texture", "texture.unused", "texture.duplicate"};
constexpr Kind kProperty{"property", "property.unused", "property.duplicate"};

// One pass over the names of one kind: `count` entries, `read(i, name)` reading the name
// of entry i.
template <typename ReadName>
void ReportKind(const Kind& kind, std::int32_t count, ReadName&& read, const char* mapping,
                std::span<const char* const> taken, std::span<const char* const> left,
                const char* whyLeft, bool firstWins) {
    // Entries of a taken name, in file order.
    std::map<std::string, std::vector<std::int32_t>> seen;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!read(i, name)) {
            Find(FindingSeverity::Loss, kind.unusedCode, IndexLabel(i),
                 std::string(kind.noun) + " " + std::to_string(i) +
                     ": its name cannot be read, so no rule takes it; not converted");
            continue;
        }
        if (Contains(taken, name)) {
            seen[name].push_back(i);
            continue;
        }
        std::string message = "not converted: ";
        if (Contains(left, name)) {
            message += whyLeft != nullptr ? whyLeft : "left by rule";
        } else {
            message += std::string("no rule of ") + mapping + " takes it";
            if (const char* twin = CaseTwin(name, taken, left))
                message += " (did you mean " + Quoted(twin) + "? names are compared with case)";
        }
        Find(FindingSeverity::Loss, kind.unusedCode, name, std::move(message));
    }
    for (const auto& [name, entries] : seen) {
        if (entries.size() < 2) continue;
        // The one that counts: the last of the name, or the first where only it is read.
        const std::int32_t kept = firstWins ? entries.front() : entries.back();
        for (const std::int32_t lost : entries) {
            if (lost == kept) continue;
            Find(FindingSeverity::Loss, kind.duplicateCode, name,
                 std::string(kind.noun) + " " + std::to_string(lost) + " is not used: " +
                     kind.noun + " " + std::to_string(kept) + " of the same name " +
                     (firstWins ? "comes first and is the one read" : "comes later and replaces it"));
        }
    }
}

}  // namespace

PartScope::PartScope(const char* part) : outer_(currentPart) { currentPart = part; }
PartScope::~PartScope() { currentPart = outer_; }

void Find(FindingSeverity severity, const char* code, std::string subject, std::string message,
          std::int64_t count) {
    if (!matcore::Reporting()) return;
    if (currentPart != nullptr) message = std::string(currentPart) + ": " + message;
    matcore::Report(severity, code, std::move(subject), std::move(message), count);
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string FormatValue(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

std::string FormatStatus(QorStatus status) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(status));
    return buffer;
}

std::string TextureLabel(const axfdec::TextureDecoder& decoder, std::int32_t index) {
    std::string name;
    if (ReadTextureName(decoder, index, name)) return name;
    return IndexLabel(index);
}

void ReportUnset(const char* parameter, std::int32_t index, QorStatus status, FindingSeverity severity) {
    if (!matcore::Reporting()) return;
    if (index < 0) {
        Find(severity, "parameter.unknown", parameter,
             "the host model has no parameter " + Quoted(parameter) + ": its value is not set");
    } else {
        Find(severity, "parameter.refused", parameter,
             "the host refused the value (status " + FormatStatus(status) + ")");
    }
}

void ReportLeftovers(const axfdec::TextureDecoder& decoder, const DecoderRules& rules) {
    if (!matcore::Reporting()) return;
    ReportKind(
        kTexture, decoder.getNumTextures(),
        [&](std::int32_t i, std::string& name) { return ReadTextureName(decoder, i, name); },
        rules.mapping, rules.textures, rules.texturesLeft, rules.whyLeft, false);
    ReportKind(
        kProperty, decoder.getNumProperties(),
        [&](std::int32_t i, std::string& name) { return ReadPropertyName(decoder, i, name); },
        rules.mapping, rules.properties, {}, nullptr, rules.firstPropertyWins);
}

void ReportTally(const char* parameter, const std::string& source, const ValueTally& tally,
                 const char* range) {
    if (!matcore::Reporting()) return;
    if (tally.clamped > 0) {
        Find(FindingSeverity::Loss, "value.clamped", parameter,
             std::to_string(tally.clamped) + " value(s) of " + source + " lay outside " + range +
                 " and were limited to it",
             tally.clamped);
    }
    const std::int64_t nonFinite = tally.replaced + tally.kept;
    if (nonFinite > 0) {
        std::string message = std::to_string(nonFinite) + " value(s) of " + source +
                              " are NaN or infinite (as read or as converted): ";
        if (tally.kept > 0) message += std::to_string(tally.kept) + " reach the host as they are";
        if (tally.kept > 0 && tally.replaced > 0) message += ", ";
        if (tally.replaced > 0) message += std::to_string(tally.replaced) + " were replaced by numbers";
        Find(FindingSeverity::Loss, "value.non_finite", parameter, std::move(message), nonFinite);
    }
}

}  // namespace axfimport
