// matimport's output paths: the statistics pass over a texture's stored values, the
// OpenEXR compression of --out, and material.json written as the materials finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "AxFModelBuilders.h"
#include "ImageFiles.h"
#include "MaterialReport.h"
#include "MatimportRun.h"
#include "TestPaths.h"
#include "ToolsFixture.h"
#include "axf/standin/AxFStandIn.h"
#include "hoststandin/PixelImages.h"

namespace toolstest {
namespace {

using nlohmann::json;

// --- statistics --------------------------------------------------------------------------

// The figures of one channel read texel by texel through the texture's own getter, in
// texel order: what the pass over the stored values must give, to the bit for floats.
struct Reference {
    // The limits start inverted so that the first finite value replaces both. A channel without
    // one would keep the infinities, so the test asserts that finite is above zero before it
    // compares.
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t finite = 0;
};

Reference ReadEveryTexel(const VisTexture& texture, std::int32_t channel) {
    Reference r;
    for (std::size_t t = 0; t < texture.GetTexelCount(); ++t) {
        const float v = texture.GetValue(t, channel);
        // NaN and both infinities are left out of every figure, since a single NaN would make the
        // whole sum NaN. The caller gets the non-finite count as the texel count minus finite.
        if (!std::isfinite(v)) continue;
        r.minimum = std::min(r.minimum, static_cast<double>(v));
        r.maximum = std::max(r.maximum, static_cast<double>(v));
        // Each float is widened to double and added in texel order. Floating addition rounds
        // differently in another order, so changing this loop's order would break the exact
        // comparison of the means.
        r.sum += v;
        ++r.finite;
    }
    return r;
}

TEST(DescribeTexture, ThePassOverTheStoredValuesAgreesWithReadingEveryTexel) {
    const QorPixelImageFormat formats[] = {kQorPixelFormatGrayFloat, kQorPixelFormatRGBFloat,
                                           kQorPixelFormatRGBAFloat, kQorPixelFormatGray8, kQorPixelFormatRGB8};
    // Odd sizes, more texels than a chunk of the pass, two layers; values of every kind.
    const std::int32_t width = 1237, height = 3, layers = 2;
    // The first three must be counted as non-finite, the other five as ordinary values. The pair
    // of 1e30 makes the sum sensitive to order: doubles near 1e30 lie about 1.4e14 apart, so a 2.5
    // added while the sum is that large vanishes.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -0.0f, 0.0f,
                              std::numeric_limits<float>::denorm_min(), -1e30f, 1e30f};
    // A fixed seed makes each run draw the same values. The generator is shared by all formats, so
    // each format continues the sequence instead of repeating it.
    std::mt19937 random(16);
    for (const QorPixelImageFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::int32_t channels = hoststandin::ChannelsOf(format);
        const bool floating = hoststandin::IsFloatingFormat(format);
        // This counts the values of one layer, not of the texture: 1237 * 3 * 3 = 11133 for RGB.
        // The cast comes first so that the product is computed in size_t.
        const std::size_t values = static_cast<std::size_t>(width) * height * channels;
        std::vector<std::vector<std::uint8_t>> storage(layers);
        for (auto& layer : storage) {
            layer.resize(values * (floating ? sizeof(float) : 1));
            for (std::size_t i = 0; i < values; ++i) {
                if (!floating) {
                    layer[i] = static_cast<std::uint8_t>(random() & 0xFF);
                    continue;
                }
                // About one value in seven is a special one, and three of the eight specials are
                // not finite, so roughly one value in nineteen has to be skipped by the
                // statistics.
                const float v = random() % 7 == 0 ? specials[random() % std::size(specials)]
                                                  : std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
                // The storage is a byte vector for both kinds of format, so a float is copied in
                // bytewise instead of being written through a cast pointer.
                std::memcpy(layer.data() + i * sizeof(float), &v, sizeof v);
            }
        }
        // One pointer for each layer. The list is written out by hand, so it has to change
        // together with the layers constant.
        const void* pixels[] = {storage[0].data(), storage[1].data()};
        const VisTexture texture(width, height, layers, format, pixels);
        const json described = DescribeTexture(texture);
        ASSERT_EQ(described["channels"], channels);
        for (std::int32_t c = 0; c < channels; ++c) {
            SCOPED_TRACE(c);
            const Reference r = ReadEveryTexel(texture, c);
            ASSERT_GT(r.finite, 0);
            EXPECT_EQ(described["non_finite"][c].get<std::int64_t>(),
                      static_cast<std::int64_t>(texture.GetTexelCount()) - r.finite);
            // Minimum and maximum are compared exactly for bytes too: neither depends on the order
            // of reading, and float to double loses nothing.
            EXPECT_EQ(described["min"][c].get<double>(), r.minimum);
            EXPECT_EQ(described["max"][c].get<double>(), r.maximum);
            const double mean = r.sum / static_cast<double>(r.finite);
            if (floating) {
                EXPECT_EQ(described["mean"][c].get<double>(), mean) << "the sum in texel order, to the bit";
            } else {
                EXPECT_NEAR(described["mean"][c].get<double>(), mean, 1e-12);  // bytes are counted, then summed
            }
        }
    }
}

// --- the files of --out ------------------------------------------------------------------

class MatimportOut : public ToolsTest {
protected:
    MatimportRun Run(const std::vector<std::string>& args) { return RunMatimport(Dir(), args, {}); }

    // Two SVBRDF materials with float textures of odd sizes and values of every sign.
    std::string WriteAxf() {
        // Both materials get the same textures and differ only in name. Their order in the file
        // matters, because the tests expect the outputs of the first under the prefix 0_ and of
        // the second under 1_.
        axfstandin::File file;
        for (const char* name : {"First", "Second"}) {
            axfstandin::Representation rep = axfmodel::SvbrdfRepresentation(
                {axfmodel::RampTexture("DiffuseColor", 7, 5, 3, 0.01f), axfmodel::RampTexture("Normal", 7, 5, 3, -0.02f)});
            file.materials.push_back({name, {std::move(rep)}});
        }
        const std::string path = (Dir() / "two.axf").string();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is
        // recorded here and the path is returned all the same.
        EXPECT_TRUE(axfstandin::WriteFile(path, file)) << path;
        return path;
    }
};

struct ExrImage {
    // The initial value is the count of methods, not a method, so an image whose header was never
    // read matches no expected compression.
    Imf::Compression compression = Imf::NUM_COMPRESSION_METHODS;
    std::vector<float> values;  // channels interleaved, in the texture's order
};

ExrImage ReadExr(const std::filesystem::path& path) {
    Imf::InputFile file(path.c_str());
    ExrImage image;
    image.compression = file.header().compression();
    // The data window includes both of its corners, hence the + 1: columns 0 to 4 make a width of
    // 5.
    const Imath::Box2i window = file.header().dataWindow();
    const std::size_t width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
    const std::size_t height = static_cast<std::size_t>(window.max.y - window.min.y + 1);
    std::vector<std::string> names;
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) names.push_back(c.name());
    // The file lists its channels by name; the texture's order is R, G, B, A (or Y alone).
    const std::string order = "YRGBA";
    // Sorting by position in the order string turns the file's B, G, R into R, G, B. A name not
    // found there gives npos and goes last.
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return order.find(a) < order.find(b); });
    // The buffer must have its final size before the slices take pointers into it.
    image.values.resize(width * height * names.size());
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < names.size(); ++c) {
        // Each channel starts c floats in and steps over the others, which interleaves them. For
        // RGB at width 5 the strides are 12 and 60 bytes, so G of pixel (2, 1) lands at float 1 +
        // 2 * 3 + 15 = 22. OpenEXR adds the window's own x and y to the base, so this layout is
        // for a window that starts at (0, 0).
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(image.values.data() + c),
                                          sizeof(float) * names.size(), sizeof(float) * names.size() * width));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return image;
}

// Reads an 8-bit PNG's rows into one buffer.
std::vector<std::uint8_t> ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> pixels;
    // A file that cannot be read gives an empty vector, which fails the caller's comparison with
    // the expected bytes.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    // The size is known only after the header has been read, which fills in width, height and
    // format. The row stride of 0 below asks for rows without padding.
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    return pixels;
}

TEST_F(MatimportOut, EachLayerOfALayeredTextureGoesToItsOwnFile) {
    struct Case {
        QorPixelImageFormat format;
        std::int32_t layers;
    };
    // More layers than this machine may have cores, so that threads take several each.
    const Case cases[] = {{kQorPixelFormatRGBFloat, 37}, {kQorPixelFormatGray8, 5}, {kQorPixelFormatRGBFloat, 1}};
    const std::int32_t width = 5, height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " x " + std::to_string(c.layers));
        const bool floating = hoststandin::IsFloatingFormat(c.format);
        const std::size_t values = static_cast<std::size_t>(width) * height * hoststandin::ChannelsOf(c.format);
        std::vector<std::vector<float>> floats(static_cast<std::size_t>(c.layers));
        std::vector<std::vector<std::uint8_t>> bytes(static_cast<std::size_t>(c.layers));
        std::vector<const void*> pixels;
        for (std::int32_t l = 0; l < c.layers; ++l) {
            for (std::size_t i = 0; i < values; ++i) {
                // Sixty-fourths are exact in a float, and the 45 values of a 5 by 3 RGB layer stay
                // below 1 (44 / 64 = 0.6875). Layer 2 therefore holds only values from 2 to
                // 2.6875, and a swapped layer shows up.
                floats[l].push_back(static_cast<float>(l) + static_cast<float>(i) / 64.0f);
                // A gray layer has 15 values, fewer than the step of 16, so layer 4 holds 64 to 78
                // and no two of the five layers share a byte. In the float cases these bytes go
                // unused and may wrap.
                bytes[l].push_back(static_cast<std::uint8_t>(l * 16 + i));
            }
            // The pointer is taken only once the layer is filled, as push_back may move its
            // buffer.
            pixels.push_back(floating ? static_cast<const void*>(floats[l].data()) : bytes[l].data());
        }
        const VisTexture texture(width, height, c.layers, c.format, pixels.data());
        // The layer count is part of the name because two cases share a format and would otherwise
        // write into one folder.
        const std::filesystem::path folder = Dir() / ("f" + std::to_string(static_cast<int>(c.format)) + "_" +
                                                      std::to_string(c.layers));
        std::filesystem::create_directories(folder);
        const std::vector<std::string> names = WriteTextureFiles(texture, folder, "t");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(c.layers));
        for (std::int32_t l = 0; l < c.layers; ++l) {
            // The suffix appears only with more than one layer: t_layer0.exr to t_layer36.exr for
            // the first case, t_layer0.png to t_layer4.png for the second, plain t.exr for the
            // third.
            const std::string expected =
                std::string("t") + (c.layers > 1 ? "_layer" + std::to_string(l) : "") + (floating ? ".exr" : ".png");
            EXPECT_EQ(names[l], expected);
            if (floating) {
                EXPECT_EQ(ReadExr(folder / names[l]).values, floats[l]) << names[l];
            } else {
                EXPECT_EQ(ReadPng(folder / names[l]), bytes[l]) << names[l];
            }
        }
        // Into a folder that is not there: the lowest layer's file is named.
        try {
            // The call must throw instead of creating the folder. Every layer fails here, and the
            // message has to carry the full path of names[0] whichever thread fails first.
            WriteTextureFiles(texture, folder / "missing", "t");
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find((folder / "missing" / names[0]).string()), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(MatimportOut, EveryCompressionWritesTheSameFloatsAndNoneIsTheDefault) {
    const std::string file = WriteAxf();
    struct Case {
        std::vector<std::string> option;
        Imf::Compression expected;
    };
    const Case cases[] = {
        {{}, Imf::NO_COMPRESSION},
        {{"--exr-compression", "none"}, Imf::NO_COMPRESSION},
        {{"--exr-compression", "rle"}, Imf::RLE_COMPRESSION},
        {{"--exr-compression", "zips"}, Imf::ZIPS_COMPRESSION},
        {{"--exr-compression=zip"}, Imf::ZIP_COMPRESSION},
        {{"--exr-compression", "piz"}, Imf::PIZ_COMPRESSION},
    };
    std::vector<std::vector<float>> reference;
    for (const Case& c : cases) {
        // The default and an explicit none expect the same compression, so the suffix keeps their
        // folders apart.
        const std::string folder = "out_" + std::to_string(static_cast<int>(c.expected)) +
                                   (c.option.empty() ? "_default" : "");
        SCOPED_TRACE(folder);
        std::vector<std::string> args = {"convert", file, "--out", (Dir() / folder).string(), "--lenient"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const MatimportRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::vector<float>> images;
        for (const char* name : {"0_albedo.exr", "0_normal.exr", "1_albedo.exr", "1_normal.exr"}) {
            const ExrImage image = ReadExr(Dir() / folder / name);
            EXPECT_EQ(image.compression, c.expected) << name;
            images.push_back(image.values);
        }
        // The first case, run without the option, supplies the reference that the later
        // compressions are compared with.
        if (reference.empty()) {
            reference = images;
            continue;
        }
        ASSERT_EQ(images.size(), reference.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            ASSERT_EQ(images[i].size(), reference[i].size());
            // Comparing bits is stricter than comparing floats, where -0.0 equals 0.0. The size
            // check above keeps memcmp within both buffers.
            EXPECT_EQ(std::memcmp(images[i].data(), reference[i].data(), images[i].size() * sizeof(float)), 0)
                << "image " << i << " holds other bits";
        }
    }
}

TEST_F(MatimportOut, AnUnknownOrRepeatedCompressionIsAUsageError) {
    const std::string file = WriteAxf();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The cases cover a method that OpenEXR knows but the option does not offer, a name in the
    // wrong case, the option given twice, and a command that does not take it. Where the message
    // is shortened, only that part is looked for.
    const Case cases[] = {
        {{"convert", file, "--exr-compression", "dwaa"}, "--exr-compression dwaa: give one of none, rle, zips, zip, piz"},
        {{"convert", file, "--exr-compression", "ZIP"}, "--exr-compression ZIP: give one of"},
        {{"convert", file, "--exr-compression=zip", "--exr-compression=rle"},
         "--exr-compression is given more than once"},
        {{"list", file, "--exr-compression", "zip"}, "--exr-compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const MatimportRun run = Run(c.args);
        // A usage error means exit status 2, the message on the error stream and nothing on
        // standard output.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(MatimportOut, MaterialJsonIsTheDocumentPrinted) {
    const std::string axf = WriteAxf();
    // An MDL module without materials gives a document whose materials are [].
    const std::string empty = (Dir() / "nothing.mdl").string();
    // The module exports only a function, so the conversion succeeds with an empty list of
    // materials.
    WriteText(empty, "mdl 1.6;\n\nexport float nothing() = 0.0;\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::size_t materials;
    };
    const Case cases[] = {
        {"every material", {"convert", axf}, 2},
        {"one material", {"convert", axf, "--index", "1"}, 1},
        {"no material", {"convert", empty}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is named after the expected count, which differs in all three cases. A
        // further case with the same count would need another name.
        const std::filesystem::path out = Dir() / (std::string("out_") + std::to_string(c.materials));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "--lenient", "--out", out.string()});
        const MatimportRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Parsing comes first: text that is not JSON throws and fails the test, so the byte
        // comparison below is made on a valid document.
        EXPECT_EQ(json::parse(run.out)["materials"].size(), c.materials);
        EXPECT_EQ(ReadText(out / "material.json"), run.out) << "the same text, byte for byte";
    }
}

}  // namespace
}  // namespace toolstest
