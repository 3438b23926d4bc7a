// Documents in one layout: nlohmann-json prints every value, the writer lays out the
// objects and arrays around values as nlohmann-json does with an indent of 2.
#include "report/JsonDocument.h"

#include <algorithm>
#include <utility>

#include "platform/QorUnicodeString.h"

using nlohmann::json;

namespace {

constexpr int kIndent = 2;

// Whether bytes are well-formed UTF-8: the host's own string decodes them, and holds every
// byte it cannot decode as a lone surrogate U+DC80 to U+DCFF (its way of keeping a file
// name that is not UTF-8), which well-formed UTF-8 never decodes to.
bool IsUtf8(const std::string& bytes) {
    const QorUnicodeString text(bytes.c_str());
    std::vector<wchar_t> wide(static_cast<std::size_t>(text.GetLengthInChar()) + 1);
    text.ConvertToWChar(wide.data());
    return std::none_of(wide.begin(), wide.end() - 1, [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out.push_back(kDigits[u >> 4]);
        out.push_back(kDigits[u & 0xF]);
    }
    return out;
}

}  // namespace

std::string DumpDocument(const json& document) {
    return document.dump(kIndent, ' ', false, json::error_handler_t::replace);
}

void SetPath(json& object, const std::string& key, const std::string& bytes) {
    object[key] = bytes;
    if (!IsUtf8(bytes)) object[key + "_bytes"] = Hex(bytes);
}

JsonWriter::JsonWriter(Sink sink) : sink_(std::move(sink)) {}

void JsonWriter::BeginObject() {
    BeforeValue();
    sink_("{");
    levels_.push_back(Level{true});
}

void JsonWriter::BeginArray() {
    BeforeValue();
    sink_("[");
    levels_.push_back(Level{false});
}

void JsonWriter::End() {
    const Level level = levels_.back();
    levels_.pop_back();
    const char* close = level.object ? "}" : "]";
    // An empty object or array stays on its line: "{}", "[]".
    if (!level.empty) sink_("\n" + std::string(levels_.size() * kIndent, ' '));
    sink_(close);
}

void JsonWriter::Key(const std::string& key) {
    NextLine();
    // A key is escaped as a string value is.
    sink_(json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": ");
}

void JsonWriter::Value(const json& value) {
    BeforeValue();
    WriteNested(DumpDocument(value));
}

void JsonWriter::Printed(std::string_view text) {
    BeforeValue();
    WriteNested(text);
}

// In an object the value follows its key on the key's line.
void JsonWriter::BeforeValue() {
    if (!levels_.empty() && !levels_.back().object) NextLine();
}

void JsonWriter::NextLine() {
    Level& level = levels_.back();
    sink_((level.empty ? "\n" : ",\n") + std::string(levels_.size() * kIndent, ' '));
    level.empty = false;
}

// Printed text has its line breaks only between its parts (a JSON string holds none), each
// followed by the indentation of its depth there: one level deeper, kIndent spaces more.
void JsonWriter::WriteNested(std::string_view text) {
    const std::string indent(levels_.size() * kIndent, ' ');
    if (indent.empty()) {
        sink_(text);
        return;
    }
    std::string nested;
    nested.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        nested.push_back(c);
        if (c == '\n') nested += indent;
    }
    sink_(nested);
}
