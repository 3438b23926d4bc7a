// Formatting a manifest for people: pretty-printed JSON with arrays of numbers and small
// objects of scalars kept on one line.
#include <axfpack/Manifest.h>

#include <string>

namespace axfpack {
namespace {

bool IsScalarArray(const nlohmann::ordered_json& j) {
    if (!j.is_array()) return false;
    for (const auto& element : j)
        if (element.is_structured()) return false;
    return true;
}

// Small objects of scalars ({"name": ..., "version": ...}) read best on one line.
bool IsShortScalarObject(const nlohmann::ordered_json& j) {
    if (!j.is_object()) return false;
    for (const auto& element : j)
        if (element.is_structured()) return false;
    return j.dump().size() <= 80;
}

void Format(const nlohmann::ordered_json& j, int indent, std::string& out) {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    const std::string inner(static_cast<std::size_t>(indent + 1) * 2, ' ');
    if (IsShortScalarObject(j)) {
        out += "{";
        std::size_t n = 0;
        for (auto it = j.begin(); it != j.end(); ++it)
            out += (n++ ? ", " : "") + nlohmann::ordered_json(it.key()).dump() + ": " + it.value().dump();
        out += "}";
    } else if (j.is_object() && !j.empty()) {
        out += "{\n";
        std::size_t n = 0;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out += inner + nlohmann::ordered_json(it.key()).dump() + ": ";
            Format(it.value(), indent + 1, out);
            out += ++n < j.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (j.is_array() && !j.empty() && !IsScalarArray(j)) {
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            out += inner;
            Format(j[i], indent + 1, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else if (j.is_array()) {
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + j[i].dump();
        out += "]";
    } else {
        out += j.dump();
    }
}

}  // namespace

std::string FormatManifest(const nlohmann::ordered_json& manifest) {
    std::string out;
    Format(manifest, 0, out);
    out += "\n";
    return out;
}

}  // namespace axfpack
