// The files of --out, written as each material finishes.
#include "commands/OutFolder.h"

#include <set>
#include <string_view>

#include "gltf/GltfExport.h"

using nlohmann::json;

namespace {

constexpr const char* kMaterials = "materials";

}  // namespace

// Iteration follows the sorted keys of a JSON object, so members before "materials" can be written
// at once and later ones are held back: "file" goes out here, "report" waits in after_. The array
// is left open for Add. The writer's callback holds this, so the object must stay where it was
// built.
DocumentStream::DocumentStream(const std::filesystem::path& path, const json& document)
    : file_(path), writer_([this](std::string_view text) { file_.Write(text); }) {
    writer_.BeginObject();
    for (const auto& [key, value] : document.items()) {
        if (key == kMaterials) continue;
        if (key > kMaterials) {
            after_[key] = value;
            continue;
        }
        writer_.Key(key);
        writer_.Value(value);
    }
    writer_.Key(kMaterials);
    writer_.BeginArray();
}

void DocumentStream::Add(const json& entry) { writer_.Value(entry); }

// The first End closes the materials array, the second the whole object; the held members go
// between them to keep the key order. Nothing can be added afterwards.
void DocumentStream::Finish() {
    writer_.End();
    for (const auto& [key, value] : after_.items()) {
        writer_.Key(key);
        writer_.Value(value);
    }
    writer_.End();
    file_.Write("\n");
    file_.Close();
}

OutFolder::OutFolder(const std::filesystem::path& folder, const std::string& file,
                     const Vis::ConversionReport& listing, const json& document, Imf::Compression compression,
                     bool rendered)
    : folder_(folder), compression_(compression), sheet_(folder, file, listing), rendered_(rendered) {
    // Without renders, material.json is begun here; for renders document_ stays empty, which is
    // what AddEntry and Finish test.
    if (!rendered_) document_.emplace(folder / "material.json", document);
}

std::optional<TextureSink> OutFolder::Sink(std::size_t position) const {
    if (rendered_) return std::nullopt;
    return TextureSink{folder_, std::to_string(position) + "_", compression_};
}

std::string OutFolder::WritePreview(const Vis::IMaterialFileInfo& record, std::size_t position) const {
    if (!rendered_) return WritePreviewImage(record, folder_, position);
    const std::string name = WritePreviewImage(record, folder_ / "thumbs", position);
    // An empty name stays empty, since the bare folder prefix would read as a preview that exists.
    return name.empty() ? name : "thumbs/" + name;
}

void OutFolder::AddMaterial(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                            const VisMaterial* material, const Vis::ConversionReport& report,
                            const std::string& preview) {
    // The same stem ExportGltf gives its files: position 2 and the name "Red Car" make
    // "2_Red_Car.png".
    const std::string render =
        rendered_ ? GltfFileStem(position, record.GetName().CastToCharPtr()) + ".png" : std::string();
    sheet_.AddMaterial(position, record, status, material, report, preview, render);
}

void OutFolder::AddEntry(const json& entry) {
    if (document_) document_->Add(entry);
}

// The document must have a "materials" member, as a const lookup cannot create one. Its entries
// with a "render" tell the sheet which images are there; a streamed document takes nothing else
// from it.
void OutFolder::Finish(const json& document) {
    std::set<std::string> rendered;
    for (const json& m : document["materials"]) {
        if (m.contains("render")) rendered.insert(m["render"].get<std::string>());
    }
    sheet_.Write(rendered);
    if (document_) {
        document_->Finish();
    } else {
        WriteFile(folder_ / "material.json", DumpDocument(document) + "\n");
    }
}
