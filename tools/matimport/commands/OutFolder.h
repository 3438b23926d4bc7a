// What `convert --out DIR` and `preview --out DIR` leave in DIR: the document, the
// texture files, the records' previews and the contact sheet.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <ImfCompression.h>
#include <nlohmann/json.hpp>

#include "images/ImageFiles.h"
#include "images/OutputFile.h"
#include "matimport/MaterialProvider.h"
#include "report/ContactSheet.h"
#include "report/JsonDocument.h"

// The file's document written as its materials finish, in the layout DumpDocument gives
// the whole document. Throws std::runtime_error naming the file when a write fails.
class DocumentStream {
public:
    // document holds everything but the materials, which are added one by one.
    DocumentStream(const std::filesystem::path& path, const nlohmann::json& document);
    void Add(const nlohmann::json& entry);
    void Finish();

private:
    OutputFile file_;
    JsonWriter writer_;
    // The members whose keys sort after the materials'.
    nlohmann::json after_ = nlohmann::json::object();
};

// The texture files (written as the materials are described), each record's preview, the
// contact sheet and the document, whose materials are written as each finishes. Every
// write that fails throws std::runtime_error naming the file. For `preview`, DIR belongs
// to the glTF assets and their renders (N_NAME.*): the loose texture files are left out
// and the records' previews go to DIR/thumbs/, so that no name of theirs can meet one of
// those; its document is written whole at the end, once the renders are in.
class OutFolder {
public:
    // document: the file's document without its materials. rendered: for `preview`.
    OutFolder(const std::filesystem::path& folder, const std::string& file, const Vis::ConversionReport& listing,
              const nlohmann::json& document, Imf::Compression compression, bool rendered);

    // The sink of the textures of the record at a list position; none for `preview`.
    std::optional<TextureSink> Sink(std::size_t position) const;
    // The preview's path relative to DIR, empty when the record has none.
    std::string WritePreview(const Vis::IMaterialFileInfo& record, std::size_t position) const;
    // The record's card, while its material still exists; for `preview` with the name of
    // its render, which is shown when it is there at Finish.
    void AddMaterial(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                     const VisMaterial* material, const Vis::ConversionReport& report, const std::string& preview);
    // A material's entry in the document, once its files are written.
    void AddEntry(const nlohmann::json& entry);
    // The sheet, and the rest of the document; for `preview` the whole document.
    void Finish(const nlohmann::json& document);

private:
    std::filesystem::path folder_;
    Imf::Compression compression_;
    ContactSheet sheet_;
    bool rendered_;
    std::optional<DocumentStream> document_;
};
