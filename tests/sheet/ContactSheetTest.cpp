// The contact sheet's parts: HTML escaping, the display images of textures, and the page
// and thumbnails written for a material. What a browser shows of a whole sheet is checked
// by check_contact_sheet.py.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostMaterials.h"
#include "TempDir.h"
#include "hoststandin/Materials.h"
#include "hoststandin/Textures.h"
#include "matcore/ColorEncoding.h"
#include "report/ContactSheet.h"
#include "report/Thumbnails.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::uint8_t SrgbByte(float linear) {
    return static_cast<std::uint8_t>(std::lround(matcore::LinearToSrgb(linear) * 255.0f));
}

// A texture of width x height texels per layer, from one array of floats or bytes (as the
// format takes) holding all layers one after the other.
template <typename T>
std::unique_ptr<VisTexture> MakeTexture(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                                        const std::vector<T>& values, std::int32_t layers = 1) {
    std::vector<const void*> pointers;
    const std::size_t layerValues = values.size() / static_cast<std::size_t>(layers);
    for (std::int32_t l = 0; l < layers; ++l) pointers.push_back(values.data() + layerValues * l);
    return std::make_unique<VisTexture>(width, height, layers, format, pointers.data());
}
std::unique_ptr<VisTexture> FloatTexture(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                                         const std::vector<float>& values, std::int32_t layers = 1) {
    return MakeTexture(width, height, format, values, layers);
}
std::unique_ptr<VisTexture> ByteTexture(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                                        const std::vector<std::uint8_t>& values, std::int32_t layers = 1) {
    return MakeTexture(width, height, format, values, layers);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Width and height from a PNG file's header chunk; 0 x 0 when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    return {word(16), word(20)};
}

TEST(EscapeHtml, EscapesMarkupAndShowsBytesThatAreNotUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string html;
    };
    const Case cases[] = {
        {"plain text", "Oiled oak, honed", "Oiled oak, honed"},
        {"markup characters", "<b class=\"x\">Tom & Jerry's</b>",
         "&lt;b class=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/b&gt;"},
        {"an existing reference is escaped again", "&amp;", "&amp;amp;"},
        {"two-, three- and four-byte UTF-8", "\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80", "\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "caf\xE9.axf", "caf\\xE9.axf"},
        {"a sequence cut short", "a\xE2\x82", "a\\xE2\\x82"},
        {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a lone continuation byte", "\x80<", "\\x80&lt;"},
        {"a NUL byte passes", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeHtml(c.text), c.html) << c.name;
}

TEST(DisplayEncodingOf, NamesTheNormalMapsOfTheHostModels) {
    EXPECT_EQ(DisplayEncodingOf("normal"), DisplayEncoding::NormalColours);
    EXPECT_EQ(DisplayEncodingOf("clearcoatNormal"), DisplayEncoding::NormalColours);
    EXPECT_EQ(DisplayEncodingOf("clearcoat_normal"), DisplayEncoding::SignedNormals);
    EXPECT_EQ(DisplayEncodingOf("albedo"), DisplayEncoding::Stored);
    EXPECT_EQ(DisplayEncodingOf("Normal"), DisplayEncoding::Stored);
}

// One texel through each display rule.
TEST(MakeDisplayImage, ShowsOneTexelByItsFormatAndEncoding) {
    struct Case {
        const char* name;
        std::unique_ptr<VisTexture> texture;
        DisplayEncoding encoding;
        std::vector<std::uint8_t> rgb;
        float exposure;
        std::int64_t nonFinite;
    };
    Case cases[] = {
        {"8-bit RGB as stored", ByteTexture(1, 1, kQorPixelFormatRGB8, {10, 128, 250}), DisplayEncoding::Stored,
         {10, 128, 250}, 1.0f, 0},
        {"8-bit grey in all three", ByteTexture(1, 1, kQorPixelFormatGray8, {77}), DisplayEncoding::Stored,
         {77, 77, 77}, 1.0f, 0},
        {"float RGB sRGB-encoded", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {0.0f, 0.5f, 1.0f}),
         DisplayEncoding::Stored, {0, SrgbByte(0.5f), 255}, 1.0f, 0},
        {"float grey sRGB-encoded", FloatTexture(1, 1, kQorPixelFormatGrayFloat, {0.2f}), DisplayEncoding::Stored,
         {SrgbByte(0.2f), SrgbByte(0.2f), SrgbByte(0.2f)}, 1.0f, 0},
        {"float above 1 exposed down to it", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {4.0f, 2.0f, 1.0f}),
         DisplayEncoding::Stored, {255, SrgbByte(0.5f), SrgbByte(0.25f)}, 0.25f, 0},
        {"negative floats clamp to 0", FloatTexture(1, 1, kQorPixelFormatGrayFloat, {-3.0f}),
         DisplayEncoding::Stored, {0, 0, 0}, 1.0f, 0},
        {"RGBA float without its alpha", FloatTexture(1, 1, kQorPixelFormatRGBAFloat, {1.0f, 0.0f, 0.0f, 0.0f}),
         DisplayEncoding::Stored, {255, 0, 0}, 1.0f, 0},
        {"normal colours as stored, not encoded", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {0.5f, 0.25f, 1.0f}),
         DisplayEncoding::NormalColours, {128, 64, 255}, 1.0f, 0},
        {"normal colours are not exposed", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {0.5f, 0.5f, 2.0f}),
         DisplayEncoding::NormalColours, {128, 128, 255}, 1.0f, 0},
        {"signed normals as n*0.5+0.5", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {-1.0f, 0.0f, 1.0f}),
         DisplayEncoding::SignedNormals, {0, 128, 255}, 1.0f, 0},
        {"NaN in magenta", FloatTexture(1, 1, kQorPixelFormatRGBFloat, {0.5f, kNaN, 0.5f}), DisplayEncoding::Stored,
         {255, 0, 255}, 1.0f, 1},
        {"infinity in magenta, not exposed to", FloatTexture(1, 1, kQorPixelFormatGrayFloat, {kInf}),
         DisplayEncoding::Stored, {255, 0, 255}, 1.0f, 1},
    };
    for (const Case& c : cases) {
        const DisplayImage image = MakeDisplayImage(*c.texture, 0, 128, c.encoding);
        EXPECT_EQ(image.width, 1) << c.name;
        EXPECT_EQ(image.height, 1) << c.name;
        EXPECT_EQ(image.rgb, c.rgb) << c.name;
        EXPECT_FLOAT_EQ(image.exposure, c.exposure) << c.name;
        EXPECT_EQ(image.nonFinite, c.nonFinite) << c.name;
    }
}

TEST(MakeDisplayImage, NonFiniteTexelsNeitherSpreadNorSetTheExposure) {
    const auto texture = FloatTexture(2, 1, kQorPixelFormatGrayFloat, {kNaN, 0.5f});
    const DisplayImage image = MakeDisplayImage(*texture, 0, 128, DisplayEncoding::Stored);
    EXPECT_EQ(image.rgb, (std::vector<std::uint8_t>{255, 0, 255, SrgbByte(0.5f), SrgbByte(0.5f), SrgbByte(0.5f)}));
    EXPECT_EQ(image.nonFinite, 1);
    EXPECT_FLOAT_EQ(image.exposure, 1.0f);
}

TEST(MakeDisplayImage, KeepsTheAspectWithinTheLongestSideAndNeverEnlarges) {
    struct Case {
        std::int32_t width, height, maxSide, shownWidth, shownHeight;
    };
    const Case cases[] = {
        {2, 2, 128, 2, 2},       {128, 128, 128, 128, 128}, {300, 100, 128, 128, 42},
        {100, 300, 128, 42, 128}, {1000, 1, 128, 128, 1},   {512, 256, 64, 64, 32},
    };
    for (const Case& c : cases) {
        const auto texture = ByteTexture(c.width, c.height, kQorPixelFormatGray8,
                                         std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height, 9));
        const DisplayImage image = MakeDisplayImage(*texture, 0, c.maxSide, DisplayEncoding::Stored);
        EXPECT_EQ(image.width, c.shownWidth) << c.width << "x" << c.height;
        EXPECT_EQ(image.height, c.shownHeight) << c.width << "x" << c.height;
        EXPECT_EQ(image.rgb.size(), static_cast<std::size_t>(c.shownWidth) * c.shownHeight * 3);
    }
}

TEST(MakeDisplayImage, AveragesTheTexelsOfEachBox) {
    // Eight texels to two pixels: each pixel averages its four, 0 and 255 alternating.
    const auto texture = ByteTexture(8, 1, kQorPixelFormatGray8, {0, 255, 0, 255, 255, 255, 255, 255});
    const DisplayImage image = MakeDisplayImage(*texture, 0, 2, DisplayEncoding::Stored);
    ASSERT_EQ(image.width, 2);
    EXPECT_EQ(image.rgb, (std::vector<std::uint8_t>{128, 128, 128, 255, 255, 255}));
}

TEST(MakeDisplayImage, SamplesAFourByFourGridOfALargeBox) {
    // Sixteen texels to one pixel: the samples are texels 2, 6, 10 and 14, the middles of
    // the box's quarters, and nothing else is read.
    std::vector<std::uint8_t> values(16, 0);
    for (std::size_t x : {2, 6, 10, 14}) values[x] = 255;
    const auto texture = ByteTexture(16, 1, kQorPixelFormatGray8, values);
    EXPECT_EQ(MakeDisplayImage(*texture, 0, 1, DisplayEncoding::Stored).rgb, (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(MakeDisplayImage, ReducesA4096TextureBoxByBox) {
    // Left half dark, right half light: 32 x 32 texels to a pixel, and each half of the
    // thumbnail stays exactly its own value, the boundary falling between two boxes.
    const std::int32_t side = 4096;
    std::vector<std::uint8_t> values(static_cast<std::size_t>(side) * side);
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) values[static_cast<std::size_t>(y) * side + x] = x < side / 2 ? 20 : 200;
    }
    const auto texture = ByteTexture(side, side, kQorPixelFormatGray8, values);
    const DisplayImage image = MakeDisplayImage(*texture, 0, 128, DisplayEncoding::Stored);
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    for (std::int32_t y = 0; y < 128; ++y) {
        for (std::int32_t x = 0; x < 128; ++x) {
            ASSERT_EQ(image.rgb[(static_cast<std::size_t>(y) * 128 + x) * 3], x < 64 ? 20 : 200) << x << "," << y;
        }
    }
}

TEST(MakeDisplayImage, ShowsTheLayerAskedFor) {
    const auto texture = ByteTexture(1, 1, kQorPixelFormatGray8, {10, 20, 30}, 3);
    EXPECT_EQ(MakeDisplayImage(*texture, 2, 128, DisplayEncoding::Stored).rgb, (std::vector<std::uint8_t>{30, 30, 30}));
    EXPECT_EQ(MakeDisplayImage(*texture, 3, 128, DisplayEncoding::Stored).width, 0);
}

// A record as the provider lists it, built by hand.
class Record final : public Vis::IMaterialFileInfo {
public:
    Record(std::string name, IVisTexturePtr preview, std::int32_t index)
        : name_(name.c_str()), preview_(std::move(preview)), index_(index) {}
    const QorUnicodeString& GetName() const override { return name_; }
    IVisTexturePtr GetPreview() const override { return preview_; }
    const QorUnicodeString& GetFilePath() const override { return path_; }
    std::int32_t GetIndex() const override { return index_; }
    std::int32_t GetFileType() const override { return Vis::kFileTypeAxF; }

private:
    QorUnicodeString name_;
    IVisTexturePtr preview_;
    QorUnicodeString path_{"paint.axf"};
    std::int32_t index_;
};

IVisTexturePtr FloatImageTexture(std::int32_t width, std::int32_t height, float value) {
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(width, height, kQorPixelFormatRGBFloat));
    float* pixels = image->GetFloatingPixelsToModify();
    for (std::int32_t i = 0; i < width * height * 3; ++i) pixels[i] = value;
    return VisTextureFactory::CreateTexture(image.get(), true, true);
}

TEST(ContactSheet, WritesTheCardThumbnailsAndPreviewWithEveryTextEscaped) {
    testsupport::TempDir dir("sheet");
    Vis::ConversionReport listing;
    listing.findings.push_back({Vis::FindingSeverity::Note, "file.note", -1, "", "", "listing <note>", 1});
    ContactSheet sheet(dir.Path(), "paints & <lacquers>.axf", listing);

    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    ASSERT_EQ(material->SetParameterTexture(material->GetParameterIndex("albedo"), FloatImageTexture(300, 100, 0.5f)),
              kQorOk);
    ASSERT_EQ(material->SetParameterValue1f(material->GetParameterIndex("ior"), 1.5f), kQorOk);
    const Record record("Red <i>\"lacquer\"</i> & 'gloss'", FloatImageTexture(4, 2, 0.25f), 3);
    Vis::ConversionReport report;
    report.findings.push_back(
        {Vis::FindingSeverity::Loss, "texture.unused", 3, "Red", "Foo<1>", "\"Foo<1>\" & more were not used", 2});

    const std::string preview = WritePreviewImage(record, dir.Path(), 0);
    EXPECT_EQ(preview, "0_preview.png");
    EXPECT_EQ(PngSize(dir / "0_preview.png"), std::make_pair(4u, 2u));
    sheet.AddMaterial(0, record, 0, material.get(), report, preview);
    sheet.Write();

    EXPECT_EQ(PngSize(dir / "thumbs/0_albedo.png"), std::make_pair(128u, 42u));
    const std::string html = ReadFile(dir / "index.html");
    const char* const present[] = {
        "<title>matimport: paints &amp; &lt;lacquers&gt;.axf</title>",
        "Red &lt;i&gt;&quot;lacquer&quot;&lt;/i&gt; &amp; &#39;gloss&#39;",
        "src=\"0_preview.png\"",
        "src=\"thumbs/0_albedo.png\"",
        "data-parameter=\"ior\"",
        "<td class=\"code\">texture.unused</td>",
        "<td class=\"subject\">Foo&lt;1&gt;</td>",
        "&quot;Foo&lt;1&gt;&quot; &amp; more were not used",
        "<td class=\"count\">2</td>",
        "listing &lt;note&gt;",
    };
    for (const char* text : present) EXPECT_NE(html.find(text), std::string::npos) << text;
    for (const char* raw : {"<i>", "<lacquers>", "<1>", "<note>"}) EXPECT_EQ(html.find(raw), std::string::npos) << raw;
}

TEST(ContactSheet, AFailedRecordIsMarkedFailedAndOnlyThisRunsRendersAreShown) {
    testsupport::TempDir dir("sheet");
    ContactSheet sheet(dir.Path(), "x.axf", {});
    const Record good("Oak", IVisTexturePtr::kNullPtr, 0);
    const Record placeholder("", IVisTexturePtr::kNullPtr, -1);
    Vis::ConversionReport failure;
    failure.findings.push_back({Vis::FindingSeverity::Error, "record.unconvertible", -1, "", "", "no <material>", 1});
    sheet.AddMaterial(0, good, 0, nullptr, {}, "", "0_Oak.png");
    sheet.AddMaterial(1, placeholder, static_cast<QorStatus>(0x80004005), nullptr, failure, "", "1_material.png");
    // Both renders lie in the folder, as an earlier run left them; only the first is this run's.
    for (const char* name : {"0_Oak.png", "1_material.png"}) std::ofstream(dir / name) << "png";
    sheet.Write({"0_Oak.png"});
    const std::string page = ReadFile(dir / "index.html");
    const std::string html = page.substr(std::min(page.size(), page.find("<div class=\"cards\">")));
    const std::size_t second = html.find("<article", html.find("<article") + 1);
    ASSERT_NE(second, std::string::npos) << page;
    const std::string first = html.substr(0, second), failed = html.substr(second);
    EXPECT_EQ(first.find("failed-banner"), std::string::npos);
    EXPECT_NE(first.find("<img class=\"render\" src=\"0_Oak.png\""), std::string::npos);
    EXPECT_NE(failed.find("<p class=\"failed-banner\">FAILED, status 0x80004005: record.unconvertible &ndash; no "
                          "&lt;material&gt;</p>"),
              std::string::npos)
        << failed;
    EXPECT_NE(failed.find("class=\"card failed\""), std::string::npos);
    EXPECT_EQ(failed.find("src=\"1_material.png\""), std::string::npos) << "a stale render shown";
    EXPECT_NE(failed.find("not rendered"), std::string::npos);
}

TEST(ContactSheet, ARecordWithoutPreviewWritesNoPreviewFile) {
    testsupport::TempDir dir("sheet");
    const Record record("Plain", IVisTexturePtr::kNullPtr, 0);
    EXPECT_EQ(WritePreviewImage(record, dir.Path(), 0), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "0_preview.png"));
}

TEST(ContactSheet, ReportsAFolderItCannotWriteIn) {
    testsupport::TempDir dir("sheet");
    std::ofstream(dir / "thumbs") << "a file where the thumbnails go";
    EXPECT_THROW(ContactSheet(dir.Path(), "x.axf", {}), std::runtime_error);

    testsupport::TempDir other("sheet");
    std::filesystem::create_directories(other / "index.html");
    const ContactSheet sheet(other.Path(), "x.axf", {});
    EXPECT_THROW(sheet.Write(), std::runtime_error);
}

}  // namespace
