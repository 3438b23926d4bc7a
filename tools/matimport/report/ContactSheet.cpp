// The contact sheet: thumbnails through Thumbnails.h, HTML written by hand (a page this
// small needs no template engine), every text escaped on its way in.
#include "report/ContactSheet.h"

#include <cmath>
#include <cstdio>

#include "hoststandin/Materials.h"
#include "images/OutputFile.h"
#include "images/OutputFolder.h"
#include "images/PngFile.h"
#include "report/MaterialReport.h"
#include "report/Thumbnails.h"
#include "text/TerminalText.h"

namespace {

// Longest side of a texture's thumbnail, and of each layer's in a strip.
constexpr std::int32_t kThumbnailSide = 128;
// Also written into kStyle, as the 64px of the strip images, just as kThumbnailSide appears there
// as 128px. Change the number in both places, or the page will scale the pictures.
constexpr std::int32_t kLayerThumbnailSide = 64;
// Layers shown of a layered texture; the caption says how many there are.
constexpr std::int32_t kMaxLayersShown = 8;

// A file name made of the characters every file system and URL take as they are.
std::string SafeFileStem(const std::string& stem) {
    // Works byte by byte and keeps the length, so a letter that takes two bytes in UTF-8 becomes
    // two underscores.
    std::string safe = stem;
    for (char& c : safe) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return safe;
}

// Six significant digits hide the noise of widening a float: 0.1f prints as 0.1, not
// 0.10000000149. NaN and the infinities are spelled here, since the C library's own spelling of
// them can vary. The longest result is about 13 characters, well within the buffer.
std::string FormatNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Joins values as "1, 0.5, 0"; an empty vector gives an empty string and so an empty table cell.
template <typename T>
std::string FormatValues(const std::vector<T>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += FormatNumber(static_cast<double>(values[i]));
    }
    return text;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added format; until it is named here, such a value falls through to the last return.
const char* FormatName(const VisTexture& texture) {
    switch (texture.GetFormat()) {
        case kQorPixelFormatGray8: return "grey 8-bit";
        case kQorPixelFormatRGB8: return "RGB 8-bit";
        case kQorPixelFormatRGBFloat: return "RGB float";
        case kQorPixelFormatRGBAFloat: return "RGBA float, alpha not shown";
        case kQorPixelFormatGrayFloat: return "grey float";
    }
    return "unknown format";
}

// Used for the listing and for each card alike. The severity name serves twice, as the visible
// text and as a class on the row, and kStyle colours the cell by the classes error, loss and note.
// A severity spelled otherwise still gets its row, but without colour.
std::string ReportTable(const Vis::ConversionReport& report) {
    if (report.findings.empty()) return "<p class=\"no-findings\">No findings.</p>\n";
    std::string html =
        "<table class=\"report\">\n"
        "<thead><tr><th>severity</th><th>code</th><th>subject</th><th>message</th><th>count</th></tr></thead>\n"
        "<tbody>\n";
    for (const Vis::ConversionFinding& f : report.findings) {
        const std::string severity = Vis::FindingSeverityName(f.severity);
        html += "<tr class=\"finding " + EscapeHtml(severity) + "\"><td class=\"severity\">" + EscapeHtml(severity) +
                "</td><td class=\"code\">" + EscapeHtml(f.code) + "</td><td class=\"subject\">" +
                EscapeHtml(f.subject) + "</td><td class=\"message\">" + EscapeHtml(f.message) +
                "</td><td class=\"count\">" + std::to_string(f.count) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

// The figure of one texture parameter: its thumbnail, or a strip of its first layers, and
// a caption with its size, format and how it is shown. Writes the thumbnails.
std::string TextureFigure(const VisTexture& texture, const std::string& parameter, const std::string& role,
                          const std::filesystem::path& thumbs, const std::string& stem) {
    // The encoding follows from the parameter's name, not from the pixels, so one texture bound to
    // two parameters may be shown in two ways.
    const DisplayEncoding encoding = DisplayEncodingOf(parameter);
    const std::int32_t layers = texture.GetLayerCount();
    // With 10 layers, 8 are drawn at the smaller side, into files ending in _layer0 to _layer7,
    // and the caption reads "layers 1–8 of 10". File names count from 0, while the alt text and
    // the caption count from 1.
    const std::int32_t shown = std::min(layers, kMaxLayersShown);
    const std::int32_t side = layers > 1 ? kLayerThumbnailSide : kThumbnailSide;
    std::string images;
    float exposure = 1.0f;
    std::int64_t nonFinite = 0;
    for (std::int32_t layer = 0; layer < shown; ++layer) {
        const DisplayImage image = MakeDisplayImage(texture, layer, side, encoding);
        const std::string name = stem + (layers > 1 ? "_layer" + std::to_string(layer) : "") + ".png";
        // PngImage is handed a bare pointer into image.rgb, so image has to live until the write
        // is done.
        WritePngFile(thumbs / name, PngImage{image.width, image.height, 3, 8, image.rgb.data()});
        // Starting from 1 and keeping the minimum means the caption stays silent unless some layer
        // was darkened. Layers with exposures 1, 0.25 and 0.5 give "exposure down to ×0.25".
        exposure = std::min(exposure, image.exposure);
        // Adds up over the layers drawn, so the count in the caption says nothing about layers
        // past kMaxLayersShown.
        nonFinite += image.nonFinite;
        const std::string alt = parameter + (layers > 1 ? ", layer " + std::to_string(layer + 1) : "");
        images += "<img class=\"thumb\" src=\"thumbs/" + EscapeHtml(name) + "\" alt=\"" + EscapeHtml(alt) + "\">";
    }
    std::string caption = "<b>" + EscapeHtml(parameter) + "</b> " + std::to_string(texture.GetWidth()) + "&times;" +
                          std::to_string(texture.GetHeight()) + ", " + FormatName(texture);
    if (layers > 1) {
        caption += ", layers 1&ndash;" + std::to_string(shown) + " of " + std::to_string(layers);
    }
    if (encoding != DisplayEncoding::Stored) caption += ", normals as n&middot;0.5+0.5";
    // Each picture has its own exposure; a strip names the lowest.
    if (exposure != 1.0f) {
        caption += std::string(layers > 1 ? ", exposure down to &times;" : ", exposure &times;") + FormatNumber(exposure);
    }
    if (nonFinite > 0) caption += ", <span class=\"non-finite\">" + std::to_string(nonFinite) + " non-finite</span>";
    // role goes in unescaped because the callers here pass fixed words; the parameter name is
    // escaped, as it comes from the model.
    return "<figure class=\"texture\" data-role=\"" + role + "\" data-parameter=\"" + EscapeHtml(parameter) +
           "\"><div class=\"layers" + (layers > 1 ? " strip" : "") + "\">" + images + "</div><figcaption>" + caption +
           "</figcaption></figure>\n";
}

// One material's textures and constants; role is "material" or "performance".
std::string MaterialSection(const VisMaterial* material, const std::string& role, const std::filesystem::path& thumbs,
                            const std::string& prefix) {
    // Walks the model's parameters in index order and sorts them into two strings, figures and
    // table rows, so the page can show all textures before the constants. The thumbnails are
    // written to disk along the way, which makes this more than a formatting function.
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const hoststandin::Model& model = recorded.GetModel();
    std::string textures;
    std::string constants;
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const hoststandin::ParameterRecord& record = recorded.GetRecord(i);
        const std::string& name = model.GetParameterName(i);
        std::string value;
        switch (record.kind) {
            case hoststandin::ValueKind::None:
                // Inside the switch, continue belongs to the for loop: a parameter without a value
                // gets no row at all, and a texture skips the constants row below. Only the cases
                // that break go on to it.
                continue;
            case hoststandin::ValueKind::Texture:
                // The prefix keeps the files of different materials apart, since they all share
                // the thumbs folder: at position 3 the stems start with "3_", and those of its
                // performance material with "3_performance_".
                textures += TextureFigure(*record.texture, name, role, thumbs, SafeFileStem(prefix + name));
                continue;
            case hoststandin::ValueKind::Float:
            case hoststandin::ValueKind::Float3:
            case hoststandin::ValueKind::Float4:
            case hoststandin::ValueKind::Floats:
                value = FormatValues(record.floats);
                break;
            case hoststandin::ValueKind::Int:
            case hoststandin::ValueKind::Ints:
                value = FormatValues(record.ints);
                break;
        }
        constants += "<tr class=\"constant\" data-role=\"" + role + "\" data-parameter=\"" + EscapeHtml(name) +
                     "\"><td>" + EscapeHtml(name) + "</td><td>" + hoststandin::ValueKindName(record.kind) +
                     "</td><td class=\"value\">" + EscapeHtml(value) + "</td></tr>\n";
    }
    // The markup is put together only after the loop, because whether a "No textures." or "No
    // constant parameters." line is needed depends on both strings being complete.
    const VisMaterialModelVersion::TypeDesc type = model.GetTypeDesc();
    std::string html = "<section class=\"" + role + "\">\n<h3>" +
                       std::string(role == "performance" ? "Performance material: " : "") + EscapeHtml(model.GetName()) +
                       " <span class=\"model\">(type " + std::to_string(type.type) + ", release " +
                       std::to_string(type.release) + ")</span></h3>\n";
    html += textures.empty() ? "<p class=\"no-textures\">No textures.</p>\n"
                             : "<div class=\"textures\">\n" + textures + "</div>\n";
    if (constants.empty()) {
        html += "<p class=\"no-constants\">No constant parameters.</p>\n";
    } else {
        html += "<table class=\"constants\">\n<thead><tr><th>parameter</th><th>kind</th><th>value</th></tr></thead>\n"
                "<tbody>\n" + constants + "</tbody>\n</table>\n";
    }
    html += "</section>\n";
    // The section is already closed here, so a performance material follows as a sibling, not
    // nested inside. The recursion ends at a material that has no performance material of its own.
    if (recorded.GetPerformanceMaterial() != nullptr) {
        html += MaterialSection(recorded.GetPerformanceMaterial(), "performance", thumbs, prefix + "performance_");
    }
    return html;
}

// The order of rules matters for the preview row. The "not rendered" box carries both the none and
// the render class, and the two rules that set its size are equally specific, so the 192px one
// wins only because it comes later. The class names are those written by the functions of this
// file; rename them together.
const char* const kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; background: #f4f4f2; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .2em; word-break: break-all; }
p.legend { color: #555; max-width: 70em; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(34em, 1fr)); gap: 1em; margin-top: 1em; }
.card { background: #fff; border: 1px solid #ccc; border-radius: 6px; padding: 1em; }
.card.failed { border: 3px solid #b01c1c;
  background: repeating-linear-gradient(135deg, #fff 0 14px, #fbe3e3 14px 28px); }
.failed-banner { margin: .3em 0 .6em; padding: .4em .6em; background: #b01c1c; color: #fff; font-weight: bold;
  border-radius: 4px; word-break: break-word; }
.card h2 { font-size: 1.15em; margin: 0; word-break: break-word; }
.card h2 .unnamed { color: #888; font-style: italic; font-weight: normal; }
.meta { margin: .2em 0 .6em; color: #555; }
.status { font-family: monospace; padding: 0 .3em; border-radius: 3px; }
.status.converted { background: #dfd; } .status.lossy { background: #ffd; } .status.failed { background: #fdd; }
.preview img, .preview .none { width: 128px; height: 128px; object-fit: contain; background: #888; }
.preview { display: flex; gap: 8px; align-items: flex-start; }
.preview .render { width: 192px; height: 192px; }
.preview .none { display: flex; align-items: center; justify-content: center; color: #eee; }
h3 { font-size: 1em; margin: .8em 0 .3em; } h3 .model { color: #777; font-weight: normal; }
.textures { display: flex; flex-wrap: wrap; gap: .6em; }
figure.texture { margin: 0; width: 128px; } figure.texture:has(.strip) { width: auto; max-width: 100%; }
figure.texture img { width: 128px; height: 128px; object-fit: contain; image-rendering: pixelated; background: #888; }
figure.texture .strip { display: flex; flex-wrap: wrap; gap: 2px; }
figure.texture .strip img { width: 64px; height: 64px; }
figcaption { font-size: .85em; color: #444; word-break: break-word; }
.non-finite { color: #b0b; font-weight: bold; }
table { border-collapse: collapse; margin: .3em 0; font-size: .9em; }
th, td { border: 1px solid #ddd; padding: .15em .4em; text-align: left; vertical-align: top; }
th { background: #eee; } td.value, td.code, td.count { font-family: monospace; }
tr.finding.error td.severity { background: #fdd; } tr.finding.loss td.severity { background: #ffd; }
tr.finding.note td.severity { background: #def; }
)";

}  // namespace

// Makes text fit for element content and for quoted attributes, which is why both kinds of quote
// are replaced too. Bytes that do not form a valid UTF-8 sequence become visible text, so the page
// stays valid UTF-8 as its meta tag declares: a lone byte FF comes out as the four characters
// \xFF.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop header does not advance i, so each branch has to: by one for a replaced character
    // or a bad byte, by the whole sequence otherwise. The continue statements in the switch go
    // straight to the next round of this loop.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&#39;"; ++i; continue;
            default: break;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            char escaped[8];
            // The cast matters where char is signed: without it, byte FF would be widened to a
            // negative int and print as FFFFFFFF.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Returns the bare file name, or an empty string when the record has no preview texture; a card
// given the empty name shows "no preview". The page uses the name as a relative address, so folder
// has to be the one index.html is written to.
std::string WritePreviewImage(const Vis::IMaterialFileInfo& record, const std::filesystem::path& folder,
                              std::size_t position) {
    const std::shared_ptr<const VisTexture> preview = hoststandin::TextureOf(record.GetPreview());
    if (preview == nullptr) return "";
    // Previews are small; written whole, as the host would show them.
    const DisplayImage image = MakeDisplayImage(*preview, 0, std::max(preview->GetWidth(), preview->GetHeight()),
                                                DisplayEncoding::Stored);
    // Named by list position and not by material name, so materials with the same name or none
    // still get separate files.
    const std::string name = std::to_string(position) + "_preview.png";
    WritePngFile(folder / name, PngImage{image.width, image.height, 3, 8, image.rgb.data()});
    return name;
}

// The listing report is turned into HTML at once, so the caller's report need not outlive this
// call. The thumbs folder is made here because AddMaterial writes into it, long before Write
// produces the page.
ContactSheet::ContactSheet(std::filesystem::path folder, std::string sourceFile, const Vis::ConversionReport& listing)
    : folder_(std::move(folder)), sourceFile_(std::move(sourceFile)), listingReport_(ReportTable(listing)) {
    MakeOwnFolder(folder_ / "thumbs");
}

// Builds one card and stores it as two halves, with the place for the preview and render pictures
// left open between them. Which renders succeeded is known only when Write is called, so the file
// names are kept and that part is filled in then. The texture thumbnails are written during this
// call, and neither the material nor the report is needed afterwards. Cards appear on the page in
// the order of the calls.
void ContactSheet::AddMaterial(std::size_t position, const Vis::IMaterialFileInfo& record, QorStatus status,
                               const VisMaterial* material, const Vis::ConversionReport& report,
                               const std::string& previewFile, const std::string& renderFile) {
    const std::string name = record.GetName().CastToCharPtr();
    // A negative status outranks losses, so a failed material that also has loss findings is
    // marked failed. The word doubles as the class of the card and of the status, where kStyle
    // picks it up.
    const char* state = status < 0 ? "failed" : report.HasLosses() ? "lossy" : "converted";
    const char* stateText = status < 0 ? "failed" : report.HasLosses() ? "converted with losses" : "converted";
    std::string html = "<article class=\"card " + std::string(state) + "\" id=\"material-" + std::to_string(position) +
                       "\" data-position=\"" + std::to_string(position) + "\">\n<h2 class=\"name\">" +
                       (name.empty() ? "<span class=\"unnamed\">(no name)</span>" : EscapeHtml(name)) + "</h2>\n";
    html += "<p class=\"meta\">list position " + std::to_string(position) + ", index " +
            std::to_string(record.GetIndex()) + ", file type " + std::to_string(record.GetFileType()) +
            ", status <span class=\"status " + state + "\">" + StatusHex(status) + "</span> " + stateText + "</p>\n";
    // A failure is marked across the card, not only by its status: a placeholder's marker
    // material below must not pass for the material.
    if (status < 0) {
        std::string why;
        // Only the first error finding is quoted in the banner; the full list still follows in the
        // report table. With no error finding, why stays empty and the banner shows the status
        // alone.
        for (const Vis::ConversionFinding& f : report.findings) {
            if (f.severity == Vis::FindingSeverity::Error) {
                why = ": " + EscapeHtml(f.code) + " &ndash; " + EscapeHtml(f.message);
                break;
            }
        }
        html += "<p class=\"failed-banner\">FAILED, status " + StatusHex(status) + why + "</p>\n";
    }
    // The material is tested apart from the status, so a failed conversion that still delivered a
    // material gets the banner and the material's sections as well.
    std::string tail = material == nullptr
                           ? "<p class=\"no-material\">No material was created.</p>\n"
                           : MaterialSection(material, "material", folder_ / "thumbs", std::to_string(position) + "_");
    tail += "<h3>Report</h3>\n" + ReportTable(report) + "</article>\n";
    cards_.push_back(Card{std::move(html), previewFile, renderFile, std::move(tail)});
}

// An empty renderFile means no render was asked for and adds nothing. Otherwise the name must be
// in rendered, letter for letter, to be shown as a picture; if not, a "not rendered" box takes its
// place, so a file of that name lying in the folder from before is not passed off as this run's.
std::string ContactSheet::PreviewPictures(const Card& card, const std::set<std::string>& rendered) const {
    std::string html = "<div class=\"preview\">";
    html += card.previewFile.empty()
                ? "<span class=\"none\">no preview</span>"
                : "<img class=\"preview-image\" src=\"" + EscapeHtml(card.previewFile) + "\" alt=\"preview\">";
    if (!card.renderFile.empty()) {
        html += rendered.count(card.renderFile) != 0
                    ? "<img class=\"render\" src=\"" + EscapeHtml(card.renderFile) + "\" alt=\"render\">"
                    : "<span class=\"none render\">not rendered</span>";
    }
    return html + "</div>\n";
}

// Call it after the last AddMaterial, since it holds only the cards added so far. It changes no
// member and builds the whole page in memory before writing it in one go.
void ContactSheet::Write(const std::set<std::string>& rendered) const {
    const std::string title = EscapeHtml(sourceFile_);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>matimport: " +
                       title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n" +
                       "<p class=\"legend\">" + std::to_string(cards_.size()) +
                       " material(s). Float textures hold linear values and are shown as the sRGB encoding of "
                       "clamp(exposure &times; value, 0, 1), with exposure 1 unless the brightest thumbnail value "
                       "exceeds 1, then scaled to it; 8-bit textures as stored; normal maps as the colour "
                       "n&middot;0.5+0.5; layered textures as a strip of their first " +
                       std::to_string(kMaxLayersShown) + " layers; non-finite texels in magenta. Thumbnails are " +
                       "box-filtered to at most " + std::to_string(kThumbnailSide) + " pixels.</p>\n" +
                       "<section class=\"listing\">\n<h3>Listing report</h3>\n" + listingReport_ + "</section>\n" +
                       "<div class=\"cards\">\n";
    // This is where each card's halves are joined around its pictures; head leaves the article
    // element open and tail closes it.
    for (const Card& card : cards_) html += card.head + PreviewPictures(card, rendered) + card.tail;
    html += "</div>\n</body>\n</html>\n";
    WriteFile(folder_ / "index.html", html);
}
