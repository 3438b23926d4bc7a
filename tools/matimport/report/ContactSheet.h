// The contact sheet `matimport convert FILE --out DIR` leaves in DIR/index.html: a card per
// converted material with its name, status, preview, every texture as a thumbnail (under
// DIR/thumbs/), the constant parameters and the report of its conversion. Plain HTML and
// CSS with relative links, so it opens from the file system as it is, and moves with DIR.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "matimport/MaterialProvider.h"

// The sheet of one file, built card by card while the materials still exist (a material
// lives only as long as its application data), then written once.
class ContactSheet {
public:
    // folder: DIR, which exists. sourceFile: the path as given, bytes as they are.
    // listing: the report of the file's listing (SetFile). Makes DIR/thumbs/; throws
    // std::runtime_error (std::filesystem::filesystem_error) when it cannot.
    ContactSheet(std::filesystem::path folder, std::string sourceFile, const Vis::ConversionReport& listing);

    // The card of the record at list position `position`: writes its thumbnails now.
    // material may be null (nothing was created); previewFile is the preview image's path
    // relative to DIR, or empty when the record has none. renderFile: the name in DIR of
    // the material's rendered preview (`matimport preview`), which need not exist yet;
    // empty when there is none. Throws std::runtime_error when a thumbnail cannot be
    // written.
    void AddMaterial(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                     const VisMaterial* material, const Vis::ConversionReport& report,
                     const std::string& previewFile, const std::string& renderFile = "");

    // Writes DIR/index.html; a card shows its render when its name is in rendered (the
    // pictures written in this run: a file of that name from an earlier run is not this
    // material's). Throws std::runtime_error when it cannot.
    void Write(const std::set<std::string>& rendered = {}) const;

private:
    std::filesystem::path folder_;
    std::string sourceFile_;
    std::string listingReport_;
    // A card is written around its preview pictures, which are chosen at Write.
    struct Card {
        std::string head;
        std::string previewFile;
        std::string renderFile;
        std::string tail;
    };
    std::vector<Card> cards_;

    std::string PreviewPictures(const Card& card, const std::set<std::string>& rendered) const;
};

// Writes the record's preview picture as DIR/<position>_preview.png (8-bit sRGB, shown as
// the sheet shows float textures) and returns that name; empty, writing nothing, when the
// record has no preview. Throws std::runtime_error when the file cannot be written.
std::string WritePreviewImage(const Vis::IMaterialFileInfo& record, const std::filesystem::path& folder,
                              std::size_t position);

// Text for HTML content and attribute values: & < > " ' as character references, and
// every byte that is not part of valid UTF-8 as the visible text \xNN, so no name or
// message can break the markup and none is silently altered.
std::string EscapeHtml(std::string_view text);
