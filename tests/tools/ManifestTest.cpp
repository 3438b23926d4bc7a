// The axfpack manifest library: fields and defaults, bad manifests named by field,
// dump and parse round trips, and textures read from PNG and EXR files.
#include <axfpack/Manifest.h>
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <Imath/half.h>
#include <png.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

#include "ToolsFixture.h"

namespace toolstest {
namespace {

using nlohmann::json;

// Two representations; representation 1 has three textures, the last with 12 values.
json Base() {
    // Each call parses a new copy, so a test can edit its manifest freely. The error cases below
    // name textures and fields by their position here, so moving or adding an entry changes the
    // messages they expect.
    return json::parse(R"({"materials": [{"name": "Paint", "representations": [
      {"class": "CarPaint2", "profile": {"name": "AxFCarPaint2", "version": 1},
       "compatible": [{"name": "AxFCarPaint2", "version": 1, "top": "CCRefract"}],
       "size_mm": [100, 50],
       "preview": {"width": 1, "height": 1, "channels": 3, "fill": [0.5, 0.5, 0.5]},
       "textures": [{"name": "BRDFcolors", "width": 2, "height": 1, "channels": 3, "fill": [1, 0, 0]}],
       "properties": [{"name": "IOR", "type": "float", "value": 1.5}],
       "layers": [{"profile": {"name": "AxFSvbsdfGGX", "version": 1}}]},
      {"class": "EnergyPreservingSVBRDF", "profile": {"name": "AxFEPSvbrdfGGX", "version": 1},
       "textures": [
         {"name": "DiffuseColor", "width": 2, "height": 2, "channels": 3, "fill": [1, 1, 1]},
         {"name": "Alpha", "width": 1, "height": 1, "channels": 1, "type": "uint8", "data": [0.5]},
         {"name": "Normal", "width": 2, "height": 2, "channels": 3,
          "data": [0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1]}]}]}]})");
}

TEST(Manifest, FieldsAndDefaults) {
    axfstandin::File file;
    std::string error;
    // The second argument is the folder that relative image paths start from. Base names no image,
    // so its value does not matter here.
    ASSERT_TRUE(axfpack::ParseManifest(Base(), ".", file, error)) << error;
    ASSERT_EQ(file.materials.size(), 1u);
    const auto& reps = file.materials[0].representations;
    ASSERT_EQ(reps.size(), 2u);
    const axfstandin::Representation& paint = reps[0];
    EXPECT_EQ(paint.className, "CarPaint2");
    EXPECT_EQ(paint.compatible, (std::vector<axfstandin::CompatibleProfile>{{"AxFCarPaint2", 1, "CCRefract"}}));
    EXPECT_EQ(paint.sizeMM, std::make_pair(100.0f, 50.0f));
    ASSERT_TRUE(paint.preview);
    EXPECT_EQ(paint.preview->data, std::vector<float>(3, 0.5f));
    // A fill gives one texel, and the parser repeats it over the whole texture: three values for
    // each of the 2 x 1 texels make six.
    EXPECT_EQ(paint.textures[0].data, std::vector<float>({1, 0, 0, 1, 0, 0}));
    // A single number given as a property's value is stored as a list of one.
    EXPECT_EQ(paint.properties[0].floats, std::vector<float>({1.5f}));
    ASSERT_EQ(paint.layers.size(), 1u);
    EXPECT_EQ(paint.layers[0].profile.name, "AxFSvbsdfGGX");

    const axfstandin::Representation& svbrdf = reps[1];
    EXPECT_TRUE(svbrdf.compatible.empty()) << "default: the profile alone";
    EXPECT_FALSE(svbrdf.spectral);
    EXPECT_EQ(svbrdf.sizeMM, std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(svbrdf.preview);
    const axfstandin::Texture& diffuse = svbrdf.textures[0];
    EXPECT_EQ(diffuse.depth, 1);
    EXPECT_FALSE(diffuse.array);
    EXPECT_EQ(diffuse.type, axfstandin::TextureType::Float32);
    EXPECT_FALSE(diffuse.sizeMM);
    EXPECT_FALSE(diffuse.spectral);
    EXPECT_EQ(svbrdf.textures[1].type, axfstandin::TextureType::UInt8);
}

// The values go through ParseManifest, Serialize and Deserialize before they are compared, so what
// is checked is what a reader of the stored container gets after conversion to each texture's
// type.
TEST(Manifest, ValuesAreStoredInTheTexturesType) {
    json m = Base();
    // Base has three textures in this representation, so the two appended below become numbers 3
    // and 4.
    auto& textures = m["materials"][0]["representations"][1]["textures"];
    textures[1]["data"] = {0.5};
    textures.push_back(json::parse(
        R"({"name": "Half", "width": 3, "height": 1, "channels": 1, "type": "float16", "data": [0.1, -2, 70000]})"));
    textures.push_back(json::parse(
        R"({"name": "Byte", "width": 3, "height": 1, "channels": 1, "type": "uint8", "data": [-0.5, 0.2, 3]})"));
    axfstandin::File file;
    std::string error;
    ASSERT_TRUE(axfpack::ParseManifest(m, ".", file, error)) << error;
    const std::vector<std::uint8_t> bytes = axfstandin::Serialize(file);
    axfstandin::File stored;
    ASSERT_TRUE(axfstandin::Deserialize(bytes.data(), bytes.size(), stored));
    const auto& t = stored.materials[0].representations[1].textures;
    // For uint8, 0.5 * 255 = 127.5 is rounded up to 128, so it is read back as 128 / 255 and not
    // as 0.5.
    EXPECT_EQ(t[1].data, std::vector<float>({128 / 255.0f}));
    // The nearest float16 to 0.1 is 0.0999755859375, and -2 is exact. 70000 lies above 65504, the
    // largest finite float16, and becomes infinity.
    EXPECT_EQ(t[3].data, std::vector<float>({0.0999755859375f, -2.0f, INFINITY}));
    // Values outside 0 to 1 are clamped for uint8: -0.5 becomes 0 and 3 becomes 1. 0.2 * 255 is
    // 51.
    EXPECT_EQ(t[4].data, std::vector<float>({0.0f, 51 / 255.0f, 1.0f}));
}

// One way to spoil a good manifest: apply edits a new copy of Base, and expected is the complete
// error message, not just a part of it.
struct BadCase {
    const char* expected;
    std::function<void(json&)> apply;
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.expected; }

class BadManifest : public ::testing::TestWithParam<BadCase> {};

// Applies the case's edit and requires that parsing fails with exactly the expected text, so a
// change of wording in the parser has to be made in the cases too.
TEST_P(BadManifest, ErrorNamesTheField) {
    json m = Base();
    GetParam().apply(m);
    axfstandin::File file;
    std::string error;
    EXPECT_FALSE(axfpack::ParseManifest(m, ".", file, error));
    EXPECT_EQ(error, GetParam().expected);
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// Rep and Tex return references into m, so an edit through them changes the manifest that gets
// parsed. The non-const operator[] adds what it does not find, so a wrong position would silently
// make a new entry instead of failing.
json& Rep(json& m, int i) { return m["materials"][0]["representations"][i]; }
json& Tex(json& m, int rep, int i) { return Rep(m, rep)["textures"][i]; }

// These are macros and not constants because the compiler joins them with the string literal that
// follows, which works only between literals.
#define R0 "materials[0].representations[0]"
#define R1 "materials[0].representations[1]"

// Every case starts from its own Base, so cases do not affect each other. Tests are named by
// position (case0, case1 and so on) because a test name may not hold the dots and quotes of the
// messages. A case added in the middle therefore renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifest,
    ::testing::Values(
        BadCase{R1 ".textures[2].data: expected 12 numbers, got 11", [](json& m) { Tex(m, 1, 2)["data"].erase(0); }},
        BadCase{"manifest: expected an object", [](json& m) { m = json::array(); }},
        BadCase{"materials: missing", [](json& m) { m.erase("materials"); }},
        BadCase{"material: unknown field", [](json& m) { m["material"] = 1; }},
        BadCase{"materials: expected an array", [](json& m) { m["materials"] = json::object(); }},
        BadCase{"materials[0].name: missing", [](json& m) { m["materials"][0].erase("name"); }},
        BadCase{"materials[0].name: expected a string", [](json& m) { m["materials"][0]["name"] = 3; }},
        BadCase{"materials[0].name: contains a NUL character",
                [](json& m) { m["materials"][0]["name"] = std::string("a\0b", 3); }},
        BadCase{R0 ".class: missing", [](json& m) { Rep(m, 0).erase("class"); }},
        BadCase{R0 ".klass: unknown field", [](json& m) { Rep(m, 0)["klass"] = "x"; }},
        BadCase{R0 ".profile.version: expected an integer", [](json& m) { Rep(m, 0)["profile"]["version"] = "1"; }},
        BadCase{R0 ".profile.version: expected an integer", [](json& m) { Rep(m, 0)["profile"]["version"] = 1.5; }},
        BadCase{R0 ".profile.version: integer out of the 32-bit range",
                [](json& m) { Rep(m, 0)["profile"]["version"] = 1ll << 40; }},
        BadCase{R0 ".compatible[0].top: expected a string", [](json& m) { Rep(m, 0)["compatible"][0]["top"] = 1; }},
        BadCase{R0 ".size_mm: expected 2 numbers, got 3", [](json& m) { Rep(m, 0)["size_mm"] = {1, 2, 3}; }},
        BadCase{R0 ".wavelengths: only allowed when \"spectral\" is true",
                [](json& m) { Rep(m, 0)["wavelengths"] = {400, 700}; }},
        BadCase{R0 ".wavelengths: missing (required when \"spectral\" is true)",
                [](json& m) { Rep(m, 0)["spectral"] = true; }},
        BadCase{R0 ".wavelengths[2]: wavelengths must be strictly ascending",
                [](json& m) {
                    // Without this the list would be refused for being there at all, as in the
                    // case above that sets only the wavelengths.
                    Rep(m, 0)["spectral"] = true;
                    // Equal neighbours count as out of order, and the error names the second of
                    // the pair, here position 2.
                    Rep(m, 0)["wavelengths"] = {400, 500, 500};
                }},
        BadCase{R0 ".spectral: expected true or false", [](json& m) { Rep(m, 0)["spectral"] = 1; }},
        BadCase{R0 ".preview.channels: missing", [](json& m) { Rep(m, 0)["preview"].erase("channels"); }},
        BadCase{R0 ".layers[0].profile: missing", [](json& m) { Rep(m, 0)["layers"][0].erase("profile"); }},
        BadCase{R0 ".textures[0].type: expected \"float32\", \"float16\" or \"uint8\"",
                [](json& m) { Tex(m, 0, 0)["type"] = "float64"; }},
        BadCase{R0 ".textures[0].width: must be at least 1", [](json& m) { Tex(m, 0, 0)["width"] = 0; }},
        BadCase{R0 ".textures[0].height: missing", [](json& m) { Tex(m, 0, 0).erase("height"); }},
        BadCase{R0 ".textures[0].array: expected true or false", [](json& m) { Tex(m, 0, 0)["array"] = "yes"; }},
        BadCase{R0 ".textures[0]: takes only one of \"data\", \"fill\" and \"image\"",
                [](json& m) { Tex(m, 0, 0)["data"] = {1, 0, 0, 1, 0, 0}; }},
        BadCase{R0 ".textures[0]: needs one of \"data\", \"fill\" or \"image\"",
                [](json& m) { Tex(m, 0, 0).erase("fill"); }},
        BadCase{R0 ".textures[0].fill: expected 3 numbers, got 2", [](json& m) { Tex(m, 0, 0)["fill"] = {1, 0}; }},
        BadCase{R1 ".textures[2].data[3]: expected a number", [](json& m) { Tex(m, 1, 2)["data"][3] = "0"; }},
        BadCase{R1 ".textures[2].data[0]: number out of the 32-bit float range",
                [](json& m) { Tex(m, 1, 2)["data"][0] = 1e39; }},
        BadCase{R0 ".textures[0]: too large: at most 268435456 values",
                [](json& m) {
                    // 100000 * 100000 * 3 is 30000000000 values, more than 32 bits can hold. The
                    // limit has to be checked on a count that does not wrap around, and before the
                    // fill is repeated over the texels.
                    Tex(m, 0, 0)["width"] = 100000;
                    Tex(m, 0, 0)["height"] = 100000;
                }},
        BadCase{R0 ".textures[0].spectral: needs a spectral representation and one channel per wavelength",
                [](json& m) { Tex(m, 0, 0)["spectral"] = true; }},
        BadCase{R0 ".textures[0].depth: must be 1 for an \"image\" texture",
                [](json& m) {
                    // A texture takes only one source of values, so the fill has to go before an
                    // image is named. The message expected is about the depth and not about
                    // reading a.png.
                    Tex(m, 0, 0).erase("fill");
                    Tex(m, 0, 0)["depth"] = 2;
                    Tex(m, 0, 0)["image"] = "a.png";
                }},
        BadCase{R0 ".textures[0].image: cannot read \"absent.png\": cannot open the file",
                [](json& m) {
                    // The width, height and channels from Base stay in place, but the failure to
                    // open the file is what gets reported, since there is no image to compare them
                    // with.
                    Tex(m, 0, 0).erase("fill");
                    Tex(m, 0, 0)["image"] = "absent.png";
                }},
        BadCase{R0 ".textures[0].image: cannot read \"a.tga\": not a .png or .exr file",
                [](json& m) {
                    // This test makes no a.tga, yet the reason expected is the kind of file and
                    // not a missing one, so the name is judged before the file is opened.
                    Tex(m, 0, 0).erase("fill");
                    Tex(m, 0, 0)["image"] = "a.tga";
                }},
        BadCase{R0 ".properties[0].type: expected \"int\", \"int_array\", \"float\", \"float_array\" or \"string\"",
                [](json& m) { Rep(m, 0)["properties"][0]["type"] = "double"; }},
        BadCase{R0 ".properties[0].value: missing", [](json& m) { Rep(m, 0)["properties"][0].erase("value"); }},
        BadCase{R0 ".properties[0].value: expected an integer",
                [](json& m) { Rep(m, 0)["properties"][0]["type"] = "int"; }},
        BadCase{R0 ".properties[0].value[1]: expected an integer",
                [](json& m) {
                    // The first value is a good integer and the second a string, so the error must
                    // carry the position of the bad one, [1].
                    Rep(m, 0)["properties"][0]["type"] = "int_array";
                    Rep(m, 0)["properties"][0]["value"] = json::parse(R"([1, "2"])");
                }},
        BadCase{R0 ".properties[0].value[0]: expected an integer",
                [](json& m) {
                    // The type "int" takes a list as well as a single number. A bad entry of a
                    // list is named with its position, while the bad single number two cases above
                    // is named without one.
                    Rep(m, 0)["properties"][0]["type"] = "int";
                    Rep(m, 0)["properties"][0]["value"] = json::parse(R"([0.5])");
                }},
        BadCase{R0 ".properties[0].value: expected a string",
                [](json& m) { Rep(m, 0)["properties"][0]["type"] = "string"; }}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return "case" + std::to_string(info.index); });

// Takes a manifest through parse, store, load, dump and parse again, and compares the stored bytes
// of both ends. The edits to Base cover the fields whose defaults would hide a loss in the dump.
TEST(Manifest, DumpThenParseGivesTheSameContainer) {
    json m = Base();
    Rep(m, 1)["spectral"] = true;
    // Three wavelengths equal the channel count of DiffuseColor and Normal. The channel count
    // alone thus cannot tell which of them is a spectrum, and the dump has to keep the flag turned
    // off for Normal below.
    Rep(m, 1)["wavelengths"] = {400, 550, 700};
    Tex(m, 1, 2)["spectral"] = false;  // three channels, but not a spectrum
    Tex(m, 1, 0)["size_mm"] = {3.5, 4.5};
    // With a depth of 2 the fill covers 2 * 2 * 2 texels, 24 values in all.
    Tex(m, 1, 0)["depth"] = 2;
    Tex(m, 1, 0)["array"] = true;
    // The checks at the end use positions in this list. 0.1 has no exact float, so the dump must
    // write enough digits to give the same float again. The others cover text outside ASCII, empty
    // lists and an "int" with several values.
    Rep(m, 1)["properties"] = json::parse(R"([{"name": "a", "type": "int", "value": -3},
        {"name": "b", "type": "int_array", "value": [1, 2]}, {"name": "c", "type": "float_array", "value": [0.1]},
        {"name": "d", "type": "string", "value": "Gr\u00fcn"}, {"name": "e", "type": "float_array", "value": []},
        {"name": "f", "type": "int", "value": [4, 5, 6]}, {"name": "g", "type": "int", "value": []}])");
    // A material may have an empty name and leave out its representations. Both must parse and
    // survive the round trip.
    m["materials"].push_back(json::parse(R"({"name": ""})"));
    axfstandin::File file;
    std::string error;
    ASSERT_TRUE(axfpack::ParseManifest(m, ".", file, error)) << error;
    const std::vector<std::uint8_t> bytes = axfstandin::Serialize(file);
    axfstandin::File stored;
    ASSERT_TRUE(axfstandin::Deserialize(bytes.data(), bytes.size(), stored));

    const nlohmann::ordered_json dumped = axfpack::DumpManifest(stored);
    axfstandin::File again;
    ASSERT_TRUE(axfpack::ParseManifest(dumped, ".", again, error)) << error;
    // Equal bytes cover every field that is stored, without a list of fields here to keep up to
    // date.
    EXPECT_EQ(axfstandin::Serialize(again), bytes);
    // The formatted text is JSON that parses to the same manifest.
    EXPECT_EQ(nlohmann::ordered_json::parse(axfpack::FormatManifest(dumped)), dumped);
    const auto& alpha = dumped["materials"][0]["representations"][1]["textures"][1];
    EXPECT_EQ(alpha["type"], "uint8");
    // The 0.5 of the manifest was stored as 128, and the dump gives that stored value. Parsing 128
    // / 255 yields 128 again, so a second round changes nothing.
    EXPECT_EQ(alpha["data"][0].get<float>(), 128 / 255.0f) << "uint8 data dumps as decoded";
    const auto& properties = dumped["materials"][0]["representations"][1]["properties"];
    EXPECT_EQ(properties[0]["value"], -3) << "an int of one value dumps as that value";
    EXPECT_EQ(properties[5]["type"], "int");
    // A list keeps the type "int" and does not turn into "int_array", since the two are different
    // types in the container.
    EXPECT_EQ(properties[5]["value"], nlohmann::ordered_json::parse("[4, 5, 6]"));
    // An empty list must stay a list. Only a list of exactly one value is written as a bare
    // number.
    EXPECT_EQ(properties[6]["value"], nlohmann::ordered_json::array());
}

// --- image files ----------------------------------------------------------------------

// A manifest of one material whose one representation holds the given texture.
json ImageManifest(const std::string& texture) {
    // The texture is passed as JSON text, so each test decides which fields it has. When width,
    // height and channels are left out, they come from the image file.
    json m = json::parse(R"({"materials": [{"name": "M", "representations": [{"class": "C",
        "profile": {"name": "P"}, "textures": []}]}]})");
    m["materials"][0]["representations"][0]["textures"].push_back(json::parse(texture));
    return m;
}

// Writes a PNG of the given colour type and depth; samples are given per channel value.
void WritePng(const std::filesystem::path& path, int width, int height, int colorType, int depth,
              const std::vector<std::uint16_t>& samples) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(path.c_str(), "wb"), std::fclose);
    // ASSERT_TRUE leaves only this helper, not the test that called it. The test then fails
    // further on, when the image cannot be read.
    ASSERT_TRUE(fp);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out. Samples are then
    // positions in it: 1 stands for (200, 100, 50) and 0 for (10, 20, 30).
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    // Counts samples and not texels: six samples in one row are two RGB texels. The number of
    // samples must be a multiple of the height.
    const std::size_t rowSamples = samples.size() / static_cast<std::size_t>(height);
    std::vector<png_byte> row;
    for (int y = 0; y < height; ++y) {
        row.clear();
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint16_t s = samples[static_cast<std::size_t>(y) * rowSamples + i];
            // PNG stores 16-bit samples high byte first, so 1000 (0x03E8) is written as 0x03 and
            // then 0xE8. At 8 bits only the low byte is written.
            if (depth == 16) row.push_back(static_cast<png_byte>(s >> 8));
            row.push_back(static_cast<png_byte>(s & 0xFF));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// One image of 2 x 1 texels and the texture it must give. The channels are those of the texture:
// the palette case has one sample for each texel in the file but three channels once read.
struct PngCase {
    const char* what;
    int colorType;
    int depth;
    int channels;
    std::vector<std::uint16_t> samples;  // 2 x 1 texels
    std::vector<float> expected;
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.what; }

// ToolsTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class PngImages : public ToolsTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngImages, ValuesAreTakenAsStored) {
    const PngCase& c = GetParam();
    // The image lies in a sub-folder and the manifest names it as img/t.png, which shows that the
    // path is taken from the folder given to ParseManifest.
    std::filesystem::create_directories(Dir() / "img");
    WritePng(Dir() / "img" / "t.png", 2, 1, c.colorType, c.depth, c.samples);
    json m = ImageManifest(R"({"name": "T", "image": "img/t.png"})");
    axfstandin::File file;
    std::string error;
    ASSERT_TRUE(axfpack::ParseManifest(m, Dir(), file, error)) << error;
    const axfstandin::Texture& t = file.materials[0].representations[0].textures[0];
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(t.channels, c.channels);
    // Samples are only divided by 255 or 65535, with no gamma curve applied: an 8-bit 128 gives
    // 128 / 255, about 0.502. The comparison is exact.
    EXPECT_EQ(t.data, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngImages,
    ::testing::Values(
        PngCase{"gray 8", PNG_COLOR_TYPE_GRAY, 8, 1, {0, 255}, {0.0f, 1.0f}},
        PngCase{"gray-alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, {51, 255, 102, 0},
                {51 / 255.0f, 1.0f, 102 / 255.0f, 0.0f}},
        PngCase{"RGB 8", PNG_COLOR_TYPE_RGB, 8, 3, {1, 2, 3, 4, 5, 6},
                {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f, 5 / 255.0f, 6 / 255.0f}},
        PngCase{"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, {128, 0, 0, 255, 0, 128, 0, 64},
                {128 / 255.0f, 0, 0, 1, 0, 128 / 255.0f, 0, 64 / 255.0f}},
        PngCase{"RGB 16", PNG_COLOR_TYPE_RGB, 16, 3, {0, 32768, 65535, 1, 2, 3},
                {0.0f, 32768 / 65535.0f, 1.0f, 1 / 65535.0f, 2 / 65535.0f, 3 / 65535.0f}},
        PngCase{"gray 16", PNG_COLOR_TYPE_GRAY, 16, 1, {1000, 65535}, {1000 / 65535.0f, 1.0f}},
        PngCase{"palette", PNG_COLOR_TYPE_PALETTE, 8, 3, {1, 0},
                {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f}}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return "case" + std::to_string(info.index); });

using Images = ToolsTest;

TEST_F(Images, GivenDimensionsMustMatchTheImage) {
    WritePng(Dir() / "t.png", 2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6});
    // The width agrees with the file and the height is left out, so the channel count is the only
    // thing to refuse: 4 in the manifest against 3 in the RGB image.
    json m = ImageManifest(R"({"name": "T", "width": 2, "channels": 4, "image": "t.png"})");
    axfstandin::File file;
    std::string error;
    EXPECT_FALSE(axfpack::ParseManifest(m, Dir(), file, error));
    EXPECT_EQ(error, "materials[0].representations[0].textures[0].channels: is 4 but \"t.png\" has 3");
}

TEST_F(Images, BrokenPngIsRefusedWithAReason) {
    // The text starts with the full eight-byte PNG signature, so a look at the signature alone
    // would accept it. The failure has to be caught later, while the image itself is read.
    WriteText(Dir() / "t.png", "\x89PNG\r\n\x1a\n not really");
    json m = ImageManifest(R"({"name": "T", "image": "t.png"})");
    axfstandin::File file;
    std::string error;
    EXPECT_FALSE(axfpack::ParseManifest(m, Dir(), file, error));
    // Searching backwards from position 0 tests for a prefix. Whatever follows in the message is
    // left open.
    EXPECT_EQ(error.rfind("materials[0].representations[0].textures[0].image: cannot read \"t.png\": not a readable PNG", 0),
              0u)
        << error;
}

TEST_F(Images, ExrChannelsAreReadAsFloats) {
    const int width = 2, height = 2;
    std::vector<float> r = {0.5f, 1.5f, -2.0f, 8.0f}, g = {0, 1, 2, 3}, b = {4, 5, 6, 7};
    {
        // The block ends the life of the output file, which completes and closes it before
        // ParseManifest opens the same path.
        Imf::Header header(width, height);
        header.channels().insert("R", Imf::Channel(Imf::FLOAT));
        header.channels().insert("G", Imf::Channel(Imf::FLOAT));
        // Blue is stored as half floats beside two full float channels, so one file covers both
        // types and their mixture. The blue values 4 to 7 are exact as halves.
        header.channels().insert("B", Imf::Channel(Imf::HALF));
        std::vector<std::uint16_t> halves;
        for (float v : b) halves.push_back(Imath::half(v).bits());
        Imf::OutputFile out((Dir() / "t.exr").c_str(), header);
        Imf::FrameBuffer frame;
        // Each slice gets the step in bytes to the next texel and to the next row. For floats that
        // is 4 and 4 * 2 = 8, for the halves below 2 and 4.
        frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(r.data()), 4, 4 * width));
        frame.insert("G", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(g.data()), 4, 4 * width));
        frame.insert("B", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data()), 2, 2 * width));
        out.setFrameBuffer(frame);
        out.writePixels(height);
    }
    json m = ImageManifest(R"({"name": "T", "image": "t.exr"})");
    axfstandin::File file;
    std::string error;
    ASSERT_TRUE(axfpack::ParseManifest(m, Dir(), file, error)) << error;
    const axfstandin::Texture& t = file.materials[0].representations[0].textures[0];
    EXPECT_EQ(t.channels, 3);
    // The planes come back interleaved as R, G, B for each texel, the first being 0.5, 0, 4. An
    // EXR file keeps its channels sorted by name, B, G, R, so taking them in file order would give
    // 4, 0, 0.5.
    EXPECT_EQ(t.data, std::vector<float>({0.5f, 0, 4, 1.5f, 1, 5, -2, 2, 6, 8, 3, 7}));
}

}  // namespace
}  // namespace toolstest
