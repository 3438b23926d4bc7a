// Hostile sizes, names and values in AxF files: texture geometries whose products pass 32
// or 64 bits, depth 0, negative property sizes, names and paths beyond the 256-byte
// buffers and outside ASCII, NaN and infinite texels. Sizes no container can hold are
// reported through the stand-in's overridden answers.
#include <cmath>
#include <limits>
#include <string>

#include "HostRun.h"
#include "TestPaths.h"
#include "hoststandin/Materials.h"
#include "hoststandin/PixelImages.h"

namespace reliability {
namespace {

using namespace axffixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// A geometry that the decoder reports for a texture holding a handful of values.
struct Geometry {
    const char* label;
    std::int32_t width, height, depth, channels;
};

const Geometry kHugeGeometries[] = {
    {"W*H*C = 3 * 2^32, past 32 bits", 65536, 65536, 1, 3},
    {"W*H*C = 2^32, 0 in 32 bits", 65536, 65536, 1, 1},
    {"W*H*C = 2^32 + 2^16, 65536 in 32 bits", 65537, 65536, 1, 1},
    {"W*H*C = 2 * 2^31 two-channel", 65536, 32768, 1, 2},
    {"W*H*C four channels past 64 bits", kMaxInt, kMaxInt, 1, 4},
    {"W*H*C past 64 bits", kMaxInt, kMaxInt, 1, 3},
    {"D*H*W*3 = 3 * 2^32, past 32 bits", 256, 256, 65536, 3},
    {"D*H*W*3 past 64 bits", kMaxInt, kMaxInt, kMaxInt, 3},
};

const Geometry kDegenerateGeometries[] = {
    {"depth 0", 2, 2, 0, 3},
    {"negative depth", 2, 2, -1, 3},
    {"width 0", 0, 2, 1, 3},
    {"negative height", 2, -2, 1, 1},
    {"no channels", 2, 2, 1, 0},
    {"negative channels", 2, 2, 1, -3},
};

// Every target the converters send textures to, with the rows of each channel count.
const char* const kTargets[] = {"albedo",       "roughness",          "anisotropy", "anisotropyRotation",
                                "normal",       "clearcoatNormal",    "displacement", "specular",
                                "cutoutOpacity", "transmissionRoughness"};

// What TransferTexture answers for a texture it must not decode: 1 where a rule skips the
// texture before looking at its data, a general failure otherwise.
QorStatus RefusalStatus(const Geometry& g, const std::string& target) {
    if (g.depth < 1) return kGeneralFailure;
    const bool stack = g.depth != 1;
    if (target == "transmissionRoughness" && (stack || g.channels != 1)) return kSkippedByRule;
    if (target == "anisotropy" && !stack && g.channels == 1) return kSkippedByRule;
    return kGeneralFailure;
}

// Equal as floats, a NaN matching a NaN.
void ExpectFloatsEqual(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const bool same = std::isnan(expected[i]) ? std::isnan(actual[i]) : actual[i] == expected[i];
        EXPECT_TRUE(same) << "value " << i << ": " << actual[i] << " instead of " << expected[i];
    }
}

class HostileSizes : public AxFImportTest {
protected:
    // Sends a 2 x 2 texture of `channels` values per texel, reported with geometry g, to
    // target; expects the refusal with nothing decoded, made or set.
    void ExpectRefused(const Geometry& g, const std::string& target) {
        SCOPED_TRACE(target);
        const std::int32_t stored = std::max(g.channels, 1);
        OpenRepresentation open = OpenTexture(RampTexture("T", 2, 2, stored, 0.25f));
        ASSERT_TRUE(open);
        axfstandin::ClearFailures();
        axfstandin::OverrideTextureSize("T", g.width, g.height, g.depth, g.channels);
        const MaterialPtr material = NewTalvernMaterial();
        const std::int64_t images = hoststandin::LivePixelImages();
        EXPECT_EQ(TransferTexture(open.Decoder(), target.c_str(), 0, material.get()), RefusalStatus(g, target));
        EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 0) << "refused before decoding";
        EXPECT_EQ(hoststandin::LivePixelImages(), images);
        const hoststandin::Model& model = ModelOf(material->GetMaterialModel());
        for (std::int32_t i = 0; i < model.GetParameterCount(); ++i)
            EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0) << model.GetParameterName(i) << " was set";
    }
};

TEST_F(HostileSizes, TexturesWhoseProductsPass32Or64BitsAreRefusedBeforeDecoding) {
    for (const Geometry& g : kHugeGeometries) {
        SCOPED_TRACE(g.label);
        for (const char* target : kTargets) ExpectRefused(g, target);
    }
}

TEST_F(HostileSizes, TexturesWithoutAnyTexelAreRefused) {
    for (const Geometry& g : kDegenerateGeometries) {
        SCOPED_TRACE(g.label);
        for (const char* target : kTargets) ExpectRefused(g, target);
    }
}

TEST_F(HostileSizes, TheOtherReadersFallBackToTheirDefaults) {
    // Fresnel, a layer's index of refraction and the volume coefficients are read outside
    // TransferTexture; each keeps its default when the texture cannot be held.
    for (const Geometry& g : {kHugeGeometries[0], kHugeGeometries[2], kHugeGeometries[5], kDegenerateGeometries[0]}) {
        SCOPED_TRACE(g.label);
        {
            OpenRepresentation open = OpenTexture(FilledTexture("Fresnel", 2, 2, {0.04f}));
            ASSERT_TRUE(open);
            axfstandin::ClearFailures();
            axfstandin::OverrideTextureSize("Fresnel", g.width, g.height, g.depth, g.channels);
            float ior = -1.0f;
            EXPECT_EQ(FresnelToIor(open.Decoder(), 0, ior), kUnexpectedFailure);
            EXPECT_EQ(ior, -1.0f) << "untouched";
            float r = -1.0f, gr = -1.0f, b = -1.0f;
            EXPECT_EQ(ReadRgbTexel(open.Decoder(), 0, r, gr, b), kUnexpectedFailure);
            EXPECT_EQ(r, -1.0f);
            EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 0);
        }
        {
            axfstandin::Representation rep = MakeRepresentation(kTransmissiveClass, kLayeringProfile);
            rep.layers = {{{"AxFSvbsdfGGX", 1}, {FilledTexture("IOR", 2, 2, {1.8f})}, {}},
                          {{"AxFVolumetric", 1}, {FilledTexture("SigmaA", 1, 1, {0.5f, 0.5f, 0.5f})}, {}}};
            OpenRepresentation open = OpenSingle(rep, kLayeringProfile);
            ASSERT_TRUE(open);
            axfstandin::ClearFailures();
            axfstandin::OverrideTextureSize("IOR", g.width, g.height, g.depth, g.channels);
            axfstandin::OverrideTextureSize("SigmaA", g.width, g.height, g.depth, g.channels);
            const MaterialPtr material = NewTalvernMaterial();
            EXPECT_EQ(ConvertTransmissiveLayered(open.pair, material.get()), kQorOk);
            EXPECT_EQ(FloatParam(*material, "ior"), 1.5f) << "the mean falls back to 1.5";
            // sigmaA stays 1 with sigmaS 1: the attenuation of the defaults.
            EXPECT_EQ(FloatsParam(*material, "attenuationColor"),
                      std::vector<float>(3, std::exp(-2.0f)));
            EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 0);
        }
    }
}

TEST_F(HostileSizes, CarPaintFlakesPast32BitsFailAndTheRestConverts) {
    axfstandin::Representation rep = CarPaintRepresentation(
        {FilledTexture("BTFflakes", 2, 2, {0.1f, 0.2f, 0.3f}, 2), FilledTexture("BRDFcolors", 2, 1, {0.5f, 0.5f, 0.5f})});
    rep.textures[0].array = true;
    OpenRepresentation open = OpenSingle(rep, kCarPaintProfile);
    ASSERT_TRUE(open);
    axfstandin::ClearFailures();
    axfstandin::OverrideTextureSize("BTFflakes", 256, 256, 65536, 3);
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    EXPECT_EQ(ConvertCarPaint(open.pair, data), kGeneralFailure);
    EXPECT_EQ(Param(*data.material, "btf_flakes").kind, ValueKind::None);
    EXPECT_EQ(Param(*data.material, "brdf_colors").kind, ValueKind::Texture) << "the conversion goes on";
    EXPECT_EQ(axfstandin::CallCount(FailingCall::TextureData), 1) << "only the colour table is decoded";
}

TEST_F(HostileSizes, NegativeAndHugePropertySizesAreSkipped) {
    // Taken as unsigned, a negative size is larger than any buffer: the property is left
    // out with nothing set and the status untouched.
    for (const std::int32_t size : {-1, -4, std::numeric_limits<std::int32_t>::min(), 20, kMaxInt}) {
        SCOPED_TRACE(size);
        axfstandin::Representation rep = CarPaintRepresentation();
        rep.properties = {FloatArrayProperty("CT_coeffs", {0.1f, 0.2f}), FloatArrayProperty("CT_F0s", {0.3f}),
                          FloatArrayProperty("CT_spreads", {0.4f}), IntArrayProperty("thetaFI_sliceLUT", {1, 2, 3})};
        OpenRepresentation open = OpenSingle(rep, kCarPaintProfile);
        ASSERT_TRUE(open);
        axfstandin::ClearFailures();
        for (const char* name : {"CT_coeffs", "CT_F0s", "CT_spreads"}) axfstandin::OverridePropertySize(name, size);
        axfstandin::OverridePropertySize("thetaFI_sliceLUT", size == 20 ? 260 : size);
        Vis::ExtMaterialApplicationData data;
        AdoptCarPaintMaterial(data);
        EXPECT_EQ(ConvertCarPaint(open.pair, data), kQorOk);
        for (const char* parameter : {"ct_n_lobes", "ct_coeffs", "ct_f0s", "ct_spreads", "thetaFI_sliceLUT"})
            EXPECT_EQ(Param(*data.material, parameter).kind, ValueKind::None) << parameter;
        EXPECT_EQ(axfstandin::CallCount(FailingCall::Property), 0) << "nothing read";
    }
}

// --- names and paths ---------------------------------------------------------------------

// 300 characters, two of them outside ASCII (and more bytes than characters in UTF-8).
std::string LongName(const std::string& start) {
    std::string name = start + "-\u00df\u65e5";
    while (name.size() < 300) name += 'x';
    return name;
}

class HostileNames : public AxFImportTest {};

TEST_F(HostileNames, LongNonAsciiPathsAndMaterialNamesConvertWhole) {
    std::filesystem::path relative;
    for (const char* part : {"F\u00fc\u00dfe", "\u65e5\u672c\u8a9e", "\u00e9t\u00e9 \u00e0 Paris"})
        relative /= std::string(part) + std::string(100, 'd');
    // Each part stays within the 255 bytes a file name may have; the path is past 300.
    relative /= "material \u00df\u65e5.AXF";
    const std::string name = LongName("Lack Rot");
    axfstandin::File file = LoadSample("svbrdf_full.json");
    file.materials[0].name = name;
    const std::filesystem::path path = Write(file, relative.string());
    ASSERT_GT(QorUnicodeString(path.string().c_str()).GetLengthInChar(), 300);

    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(path));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->GetName(), name.c_str()) << "not cut at any buffer";
    EXPECT_EQ(records[0]->GetFilePath(), path.string().c_str());
    EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeAxF);
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kQorOk);
    EXPECT_EQ(Param(*data.material, "albedo").kind, ValueKind::Texture);
    EXPECT_EQ(data.GetSomePhysicalScale().x, file.materials[0].representations[0].sizeMM.first);

    // A record of that path converts on a provider that never listed it.
    Vis::MaterialProvider fresh;
    Vis::ExtMaterialApplicationData again;
    EXPECT_EQ(fresh.CreateMaterialFromFile(records[0], again), kQorOk);
}

TEST_F(HostileNames, LibraryNamesThatDoNotFitTheBuffersMatchNothing) {
    // A name of 255 bytes fits the 256-byte buffer with its terminator; 256 and more do not.
    const std::string fits = "DiffuseColor" + std::string(243, ' ');
    ASSERT_EQ(fits.size(), 255u);
    const struct Case {
        const char* label;
        axfstandin::Texture texture;
        bool read;  // whether the name can be read at all
    } cases[] = {
        {"255 bytes is read, and is not a known name", FilledTexture(fits, 2, 2, {0.5f, 0.5f, 0.5f}), true},
        {"256 bytes cannot be read", FilledTexture(fits + "x", 2, 2, {0.5f, 0.5f, 0.5f}), false},
        {"300 bytes with non-ASCII cannot be read", FilledTexture(LongName("DiffuseColor"), 2, 2, {0.5f, 0.5f, 0.5f}),
         false},
        {"a known name with a non-ASCII letter is another name", FilledTexture("DiffuseCol\u00f6r", 2, 2, {0.5f, 0.5f, 0.5f}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        std::string name = "untouched";
        EXPECT_EQ(ReadTextureName(open.Decoder(), 0, name), c.read);
        if (!c.read) {
            EXPECT_EQ(name, "untouched");
        }
        const MaterialPtr material = NewTalvernMaterial();
        EXPECT_EQ(ConvertSvbrdf(open.pair, material.get()), kQorOk);
        ExpectFloatsEqual(FloatsParam(*material, "albedo"), {1.0f, 1.0f, 1.0f});
    }
}

TEST_F(HostileNames, LongClassesProfilesAndPropertyNamesAreNotConverted) {
    const std::string longClass = LongName(kSvbrdfClass);
    const std::string longProfile = LongName(kSvbrdfProfile);
    axfstandin::Representation longClassRep = SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})});
    longClassRep.className = longClass;
    axfstandin::Representation longProfileRep = SvbrdfRepresentation();
    longProfileRep.profile.name = longProfile;
    axfstandin::Representation longLayerRep = MakeRepresentation(kTransmissiveClass, kLayeringProfile);
    longLayerRep.compatible = {{kVolumetricProfile, 1, "AxFSvbsdfGGX"}};
    longLayerRep.layers = {{{LongName("AxFSvbsdfGGX"), 1}, {}, {}}, {{kVolumetricProfile, 1}, {}, {}}};
    axfstandin::Representation longPropertyRep = VolumetricRepresentation();
    longPropertyRep.properties = {FloatProperty(LongName("IOR"), 1.9f)};

    axfstandin::File file;
    file.materials = {MakeMaterial("long class", {longClassRep}), MakeMaterial("long profile", {longProfileRep}),
                      MakeMaterial("long layer profile", {longLayerRep}),
                      MakeMaterial("long property name", {longPropertyRep})};
    Vis::MaterialProvider provider;
    const Vis::MaterialFileInfoList records = provider.SetFile(ToQor(Write(file)));
    ASSERT_EQ(records.size(), 4u);

    // The class cannot be read: the dispatch stops before converting.
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(provider.CreateMaterialFromFile(records[0], data), kUnexpectedFailure);
    EXPECT_EQ(Param(*data.material, "albedo").setCount, 0);
    // No representation lists a profile the import asks for: a placeholder and the marker.
    EXPECT_EQ(records[1]->GetFileType(), Vis::kFileTypeUnconvertible);
    EXPECT_EQ(records[1]->GetIndex(), -1);
    EXPECT_EQ(provider.CreateMaterialFromFile(records[1], data), kGeneralFailure);
    EXPECT_EQ(FloatParam(*data.material, "emissionValue"), 42.0f);
    // A layer whose profile cannot be read is not classified.
    EXPECT_EQ(provider.CreateMaterialFromFile(records[2], data), kGeneralFailure);
    // A property whose name cannot be read is not the index of refraction.
    EXPECT_EQ(provider.CreateMaterialFromFile(records[3], data), kQorOk);
    EXPECT_EQ(Param(*data.material, "ior").kind, ValueKind::None);
}

// --- NaN and infinite values ------------------------------------------------------------

class HostileValues : public AxFImportTest {};

TEST_F(HostileValues, NonFiniteTexelsFollowTheConversionRules) {
    // A single texel is a constant; a texture keeps what each conversion makes of its texels.
    const struct Case {
        const char* label;
        axfstandin::Texture texture;
        const char* target;
        ValueKind kind;
        std::vector<float> values;
    } cases[] = {
        {"constant colour: NaN and +inf encode as 1, -inf as 0", DataTexture("T", 1, 1, 3, {kNaN, kInf, -kInf}),
         "specularTint", ValueKind::Float3, {1.0f, 1.0f, 0.0f}},
        {"albedo is clamped: infinities to the ends, NaN passes", DataTexture("T", 2, 1, 3, {kNaN, kInf, -kInf, 0.5f, 2.0f, -1.0f}),
         "albedo", ValueKind::Texture, {kNaN, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f}},
        {"roughness is a square root", DataTexture("T", 2, 1, 1, {kInf, -kInf}), "roughness", ValueKind::Texture,
         {kInf, kNaN}},
        {"normals are remapped in x and y", DataTexture("T", 2, 1, 3, {kInf, -kInf, kNaN, kNaN, 0.0f, kInf}),
         "normal", ValueKind::Texture, {kInf, -kInf, kNaN, kNaN, 0.5f, kInf}},
        {"rotations move up by pi when negative", DataTexture("T", 2, 1, 1, {-kInf, kNaN}), "anisotropyRotation",
         ValueKind::Texture, {-kInf, kNaN}},
        {"constant four channels pass as they are", DataTexture("T", 1, 1, 4, {kNaN, kInf, -kInf, 1.0f}),
         "albedo", ValueKind::Float4, {kNaN, kInf, -kInf, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        const MaterialPtr material = NewTalvernMaterial();
        EXPECT_EQ(TransferTexture(open.Decoder(), c.target, 0, material.get()), kQorOk);
        const ParameterRecord& r = Param(*material, c.target);
        ASSERT_EQ(r.kind, c.kind);
        ExpectFloatsEqual(c.kind == ValueKind::Texture ? TextureValues(*material, c.target) : r.floats, c.values);
    }
}

TEST_F(HostileValues, NonFiniteTransmissionRoughnessIsTranslucent) {
    // min(1, sqrt(v)) is 1 for +inf and for NaN (min keeps its first argument), so both
    // scatter fully; sqrt(-inf) is NaN too.
    OpenRepresentation open = OpenTexture(DataTexture("T", 3, 1, 1, {kInf, kNaN, -kInf}));
    ASSERT_TRUE(open);
    const MaterialPtr material = NewTalvernMaterial();
    EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), kQorOk);
    ExpectFloatsEqual(TextureValues(*material, "translucency"), {1.0f, 1.0f, 1.0f});
    ExpectFloatsEqual(TextureValues(*material, "transparency"), {0.0f, 0.0f, 0.0f});
}

TEST_F(HostileValues, NonFiniteFresnelGivesTheLowestIndex) {
    // A NaN mean, and the NaN that an infinite mean makes of (1 + s) / (1 - s), both fall
    // to the lower bound 1: max(1, NaN) keeps 1.
    for (const float f : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(f);
        OpenRepresentation open = OpenTexture(DataTexture("Fresnel", 2, 1, 1, {f, 0.04f}));
        ASSERT_TRUE(open);
        float ior = -1.0f;
        EXPECT_EQ(FresnelToIor(open.Decoder(), 0, ior), kQorOk);
        EXPECT_EQ(ior, 1.0f);
    }
}

TEST_F(HostileValues, NonFiniteVolumesConvertWithoutFault) {
    // The RGB path writes what the formulas give; the spectral path limits every channel
    // to [0, 1], a NaN included.
    for (const float v : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(v);
        {
            OpenRepresentation open = OpenSingle(
                VolumetricRepresentation({DataTexture("SigmaA", 1, 1, 3, {v, 0.5f, 0.5f}),
                                          DataTexture("PhaseFuncG", 1, 1, 1, {v})}),
                kVolumetricProfile);
            ASSERT_TRUE(open);
            const MaterialPtr material = NewTalvernMaterial();
            EXPECT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);
            EXPECT_EQ(Param(*material, "subsurfaceColor").kind, ValueKind::Float3);
            const std::vector<float> attenuation = FloatsParam(*material, "attenuationColor");
            ASSERT_EQ(attenuation.size(), 3u);
            EXPECT_FLOAT_EQ(attenuation[1], std::exp(-1.5f)) << "the finite channels are as usual";
        }
        {
            axfstandin::Representation rep = VolumetricRepresentation();
            rep.spectral = true;
            rep.wavelengths = {400.0f, 700.0f};
            rep.textures = {DataTexture("SigmaA", 1, 1, 2, {v, 0.5f}), DataTexture("SigmaS", 1, 1, 2, {1.0f, v})};
            OpenRepresentation open = OpenSingle(rep, kVolumetricProfile);
            ASSERT_TRUE(open);
            const MaterialPtr material = NewTalvernMaterial();
            EXPECT_EQ(ConvertVolumetric(open.pair, material.get()), kQorOk);
            for (const char* name : {"subsurfaceColor", "attenuationColor"}) {
                for (const float c : FloatsParam(*material, name))
                    EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << name << " " << c;
            }
        }
    }
}

TEST_F(HostileValues, NonFiniteSamplesConvertEndToEnd) {
    // Every texel of every texture of the full SVBRDF sample and of the car paint made NaN
    // or infinite: listing and conversion run through with the clean statuses.
    for (const char* sample : {"svbrdf_full.json", "carpaint.json", "layered_rough_volume.json"}) {
        for (const float v : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(::testing::Message() << sample << " " << v);
            axfstandin::File file = LoadSample(sample);
            for (axfstandin::Representation& rep : file.materials[0].representations) {
                for (axfstandin::Texture& t : rep.textures) t.data.assign(t.data.size(), v);
                for (axfstandin::Layer& layer : rep.layers)
                    for (axfstandin::Texture& t : layer.textures) t.data.assign(t.data.size(), v);
            }
            const HostOutcome outcome = RunAsHost(Write(file, "values.axf"));
            ASSERT_EQ(outcome.records.size(), 1u);
            EXPECT_EQ(outcome.records[0].status, kQorOk);
            ExpectBaseline();
        }
    }
}

}  // namespace
}  // namespace reliability
