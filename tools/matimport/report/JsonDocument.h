// matimport's JSON documents as text: the one layout they are printed in, whole or piece by
// piece, and file paths, which are bytes, in them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The document as matimport prints it: indented by 2; any text that is not UTF-8 (a name
// made from a file name) shows U+FFFD for each undecodable byte.
std::string DumpDocument(const nlohmann::json& document);

// Sets object[key] to a path. A path is bytes: when they are not UTF-8, object[key] holds
// them with every undecodable byte shown as U+FFFD, and object[key + "_bytes"] the exact
// bytes in hexadecimal.
void SetPath(nlohmann::json& object, const std::string& key, const std::string& bytes);

// Writes a document piece by piece as DumpDocument prints it whole: a document can go out
// while it grows, and documents printed elsewhere stand in it as their text. The caller
// gives an object's members in the order of their keys, as DumpDocument prints them. Not
// thread-safe.
class JsonWriter {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit JsonWriter(Sink sink);

    // Opens an object or an array: the document, an element, or the value of the last Key.
    void BeginObject();
    void BeginArray();
    // Closes the innermost object or array.
    void End();
    // The next value is the member `key` of the innermost object.
    void Key(const std::string& key);
    void Value(const nlohmann::json& value);
    // A value given as the text DumpDocument printed for it.
    void Printed(std::string_view text);

private:
    struct Level {
        bool object;
        bool empty = true;
    };
    // Places the next value: after its key, or as the next element.
    void BeforeValue();
    // Opens a line for the next member or element of the innermost level.
    void NextLine();
    // text, printed at the top level, as it stands at the current depth.
    void WriteNested(std::string_view text);

    Sink sink_;
    std::vector<Level> levels_;
};
