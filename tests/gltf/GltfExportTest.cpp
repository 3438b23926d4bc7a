// The glTF files export writes: the stem of their names, the preview sphere in the
// buffer (normals, tangents and texture coordinates that agree with each other), and
// the textures as PNG files of the bit depth their samples have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "GltfExport.h"
#include "HostMaterials.h"
#include "TempDir.h"
#include "platform/QorPixelImage.h"

namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty vector rather than an error. The callers notice
// through what follows: parsing empty JSON throws, and the size checks fail.
std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rows fix the rule for names: a run of unsuitable bytes becomes one underscore, a leading run
// is dropped, an empty name becomes "material" and the name part is cut at 64 characters. The two
// UTF-8 bytes of an umlaut count as one run.
TEST(GltfExport, FileStemIsThePositionAndTheNameMadeSafe) {
    struct Case {
        std::size_t position;
        std::string name, stem;
    };
    for (const Case& c :
         std::vector<Case>{{0, "Anodised aluminium, brushed", "0_Anodised_aluminium_brushed"},
                           {12, "mdl::showroom::red_lacquer", "12_mdl_showroom_red_lacquer"},
                           {1, "", "1_material"},
                           {2, "../../etc/passwd", "2_etc_passwd"},
                           {3, "Bl\xc3\xa4ulich gr\xc3\xbcn", "3_Bl_ulich_gr_n"},
                           {4, std::string(100, 'a'), "4_" + std::string(64, 'a')}}) {
        EXPECT_EQ(GltfFileStem(c.position, c.name), c.stem) << c.name;
    }
}

// Reads accessor `index` of the document as floats from the buffer.
std::vector<float> Floats(const json& doc, const std::vector<char>& bin, std::size_t index) {
    // Reads the whole buffer view and takes neither offset nor count from the accessor, so it
    // holds for attributes that each have a tightly packed view of their own.
    const json& accessor = doc["accessors"][index];
    const json& view = doc["bufferViews"][accessor["bufferView"].get<std::size_t>()];
    std::vector<float> values(view["byteLength"].get<std::size_t>() / sizeof(float));
    // Copying the bytes avoids reading floats through a char pointer that may not be aligned for
    // them.
    std::memcpy(values.data(), bin.data() + view["byteOffset"].get<std::size_t>(),
                values.size() * sizeof(float));
    return values;
}

TEST(GltfExport, WritesTheSphereTheBufferAndSixteenBitTextures) {
    testsupport::TempDir dir("gltf");
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(3, 2, kQorPixelFormatRGBFloat));
    // 3 x 2 texels of three channels are 18 floats. Width and height differ so that swapping them
    // would show in the PNG header.
    for (int i = 0; i < 18; ++i) image->GetFloatingPixelsToModify()[i] = 0.5f;
    ASSERT_EQ(
        material->SetParameterTexture(material->GetParameterIndex(QorUnicodeString("normal")),
                                      VisTextureFactory::CreateTexture(image.get(), true, true)),
        0);
    ConvertedMaterial converted;
    converted.position = 7;
    converted.name = "Slate";
    converted.fileType = 2;
    converted.material = material.get();
    GltfOptions options;
    // With 8 segments and 4 rings there are three latitudes between the poles. Each has 9 vertices
    // because the seam is doubled, once with u = 0 and once with u = 1, which gives 16 + 27 = 43
    // vertices.
    options.segments = 8;
    options.rings = 4;
    const GltfExportResult result = ExportGltf(converted, options, dir.Path());
    EXPECT_EQ(result.path, dir / "7_Slate.gltf");
    const json doc = json::parse(ReadBytes(result.path));
    const std::vector<char> bin = ReadBytes(dir / "7_Slate.bin");
    EXPECT_EQ(doc["buffers"][0]["uri"], "7_Slate.bin");
    EXPECT_EQ(doc["buffers"][0]["byteLength"].get<std::size_t>(), bin.size());

    const json& attributes = doc["meshes"][0]["primitives"][0]["attributes"];
    const std::vector<float> p = Floats(doc, bin, attributes["POSITION"]);
    const std::vector<float> n = Floats(doc, bin, attributes["NORMAL"]);
    const std::vector<float> t = Floats(doc, bin, attributes["TANGENT"]);
    const std::vector<float> uv = Floats(doc, bin, attributes["TEXCOORD_0"]);
    const std::size_t vertices = p.size() / 3;
    // Two pole rows of 8, three rings of 9.
    ASSERT_EQ(vertices, 2u * 8u + 3u * 9u);
    ASSERT_EQ(n.size(), 3 * vertices);
    ASSERT_EQ(t.size(), 4 * vertices);
    ASSERT_EQ(uv.size(), 2 * vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        SCOPED_TRACE(i);
        const float* pi = &p[3 * i];
        const float* ni = &n[3 * i];
        const float* ti = &t[4 * i];
        EXPECT_NEAR(std::sqrt(ni[0] * ni[0] + ni[1] * ni[1] + ni[2] * ni[2]), 1.0, 1e-6);
        // The sphere is centred on the origin, so a position is its unit normal times the radius.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pi[c], options.radius * ni[c], 1e-6);
        EXPECT_NEAR(ni[0] * ti[0] + ni[1] * ti[1] + ni[2] * ti[2], 0.0, 1e-6);
        // The fourth tangent component is the handedness: glTF takes the bitangent as
        // cross(normal, tangent) times this sign.
        EXPECT_EQ(ti[3], 1.0f);
        // v runs from the north pole (y = r) to the south pole.
        EXPECT_NEAR(ni[1], std::cos(3.14159265358979 * uv[2 * i + 1]), 1e-5);
        // Bitangent = normal x tangent points north (towards -v), as glTF's normal maps expect.
        const float by = ni[2] * ti[0] - ni[0] * ti[2];
        // Leaves out the poles, where the bitangent has no northward part and the longitude is
        // undefined. The nearest ring has a normal y of about 0.707 and is checked.
        if (std::fabs(ni[1]) < 0.999f) {
            EXPECT_GT(by, 0.0f);
            // u runs eastwards from the seam at the back; the front (+Z) is u = 0.5.
            const double east = std::atan2(ni[0], ni[2]) / (2.0 * 3.14159265358979) + 0.5;
            // At the seam the angle and u may differ by a whole turn. Adding 1.5 before taking the
            // remainder maps differences of -1, 0 and 1 all to 0.5 and keeps the argument
            // positive.
            EXPECT_NEAR(std::fmod(east - uv[2 * i] + 1.5, 1.0), 0.5, 1e-5);
        }
    }
    const json& position = doc["accessors"][attributes["POSITION"].get<std::size_t>()];
    // The poles are vertices, so the y bounds reach the full radius however coarse the sphere is.
    EXPECT_NEAR(position["max"][1].get<double>(), options.radius, 1e-6);
    EXPECT_NEAR(position["min"][1].get<double>(), -options.radius, 1e-6);

    ASSERT_EQ(doc["images"].size(), 1u);
    EXPECT_EQ(doc["images"][0]["uri"], "7_Slate_normal.png");
    const std::vector<char> png = ReadBytes(dir / "7_Slate_normal.png");
    // The signature takes 8 bytes and the chunk's length and type another 8, so IHDR data starts
    // at 16 and the last byte read below is 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(std::string(png.data() + 1, 3), "PNG");
    // IHDR: width, height (big-endian), bit depth, colour type (2: RGB).
    EXPECT_EQ(png[19], 3);
    // Bytes 20 to 23 hold the height; the last one is enough for a value below 128.
    EXPECT_EQ(png[23], 2);
    // Float samples are written with 16 bits per channel.
    EXPECT_EQ(png[24], 16);
    EXPECT_EQ(png[25], 2);
    EXPECT_EQ(doc["materials"][0]["normalTexture"]["index"], 0);
}

TEST(GltfExport, AFailedWriteNamesTheFile) {
    testsupport::TempDir dir("gltf");
    testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
    ConvertedMaterial converted;
    converted.name = "x";
    converted.material = material.get();
    try {
        // The folder "missing" is not created, so the write must fail. The message has to name the
        // buffer file, with the default position 0 in its stem.
        ExportGltf(converted, GltfOptions{}, dir / "missing");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/0_x.bin"), std::string::npos) << e.what();
    }
}

}  // namespace
