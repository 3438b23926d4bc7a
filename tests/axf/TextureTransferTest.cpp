// TransferTexture row by row, its failure statuses, the transmission split, slice stacks
// and RegisterTextureSize.
#include <cmath>
#include <limits>
#include <optional>

#include "AxFFixtures.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/Materials.h"
#include "matcore/ColorEncoding.h"
#include "matcore/HostModels.h"

namespace axffixture {
namespace {

using hoststandin::ValueKindName;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kPiF = static_cast<float>(QorPI);

// What one transfer is expected to leave on its target parameter.
struct Expected {
    ValueKind kind = ValueKind::None;  // None: the parameter stays untouched
    std::vector<float> values;         // the value's floats, or the texture's texels
    QorPixelImageFormat format = kQorPixelFormatGrayFloat;  // textures only
    std::int32_t layers = 1;                                // textures only
};

struct TransferCase {
    const char* label;
    axfstandin::Texture texture;
    const char* target;
    QorStatus status;
    Expected expected;
    bool carPaintModel = false;  // the target lives on the car-paint model
};

Expected Value(ValueKind kind, std::vector<float> values) { return {kind, std::move(values)}; }
Expected Texture(QorPixelImageFormat format, std::vector<float> values, std::int32_t layers = 1) {
    return {ValueKind::Texture, std::move(values), format, layers};
}
const Expected kUntouched{};

axfstandin::Texture Tex(std::int32_t w, std::int32_t h, std::int32_t c, std::vector<float> data) {
    return DataTexture("T", w, h, c, std::move(data));
}

// Compares float lists, NaN equal to NaN, to within 4 ulps (single-precision rounding of
// the expected constants written in decimal).
void ExpectFloats(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "at " << i;
        } else {
            EXPECT_FLOAT_EQ(actual[i], expected[i]) << "at " << i;
        }
    }
}

void ExpectParameter(const VisMaterial& material, const std::string& name, const Expected& expected) {
    const ParameterRecord& r = Param(material, name);
    ASSERT_EQ(r.kind, expected.kind) << ValueKindName(r.kind) << " instead of "
                                     << ValueKindName(expected.kind);
    if (expected.kind == ValueKind::None) return;
    if (expected.kind != ValueKind::Texture) {
        ExpectFloats(r.floats, expected.values);
        return;
    }
    ASSERT_NE(r.texture, nullptr);
    EXPECT_EQ(r.texture->GetFormat(), expected.format);
    EXPECT_EQ(r.texture->GetLayerCount(), expected.layers);
    ExpectFloats(TextureValues(material, name), expected.values);
}

using TextureTransfer = AxFImportTest;

TEST_F(TextureTransfer, EveryRowOfTheConversionTable) {
    const float srgbHalf = matcore::LinearToSrgb(0.5f);
    const TransferCase cases[] = {
        // One channel.
        {"C1 anisotropy is never read", Tex(2, 1, 1, {0.5f, 0.25f}), "anisotropy", kSkippedByRule, kUntouched},
        {"C1 anisotropy constant", Tex(1, 1, 1, {0.5f}), "anisotropy", kSkippedByRule, kUntouched},
        {"C1 displacement becomes (0, 0, h)", Tex(2, 1, 1, {0.25f, -3.0f}), "displacement", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0, 0, 0.25f, 0, 0, -3.0f})},
        {"C1 displacement constant stays a texture", Tex(1, 1, 1, {0.75f}), "displacement", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0, 0, 0.75f})},
        {"C1 anisotropy rotation", Tex(4, 1, 1, {-kPiF / 2, 0.0f, kPiF / 2, -kPiF}), "anisotropyRotation", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.5f, 0.25f, 0.5f, 0.25f})},
        {"C1 anisotropy rotation constant", Tex(1, 1, 1, {-kPiF / 2}), "anisotropyRotation", kQorOk,
         Value(ValueKind::Float, {0.5f})},
        {"C1 roughness square root", Tex(2, 2, 1, {0.25f, 0.0625f, 1.0f, 4.0f}), "roughness", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.5f, 0.25f, 1.0f, 2.0f})},
        {"C1 negative roughness is NaN", Tex(2, 1, 1, {-1.0f, 0.0f}), "roughness", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {kNaN, 0.0f})},
        {"C1 clear-coat roughness square root", Tex(2, 1, 1, {0.25f, 0.81f}), "clearcoatRoughness", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.5f, 0.9f})},
        {"C1 roughness constant", Tex(1, 1, 1, {0.0625f}), "roughness", kQorOk, Value(ValueKind::Float, {0.25f})},
        {"C1 any other unchanged", Tex(2, 1, 1, {0.3f, 7.0f}), "specular", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.3f, 7.0f})},
        {"C1 any other constant", Tex(1, 1, 1, {0.3f}), "cutoutOpacity", kQorOk, Value(ValueKind::Float, {0.3f})},
        // Two channels.
        {"C2 roughness from the first channel", Tex(2, 1, 2, {0.25f, 0.9f, 1.0f, 0.0f}), "roughness", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.5f, 1.0f})},
        {"C2 anisotropy (a - b) / a", Tex(2, 1, 2, {0.25f, 0.0625f, 1.0f, 0.5625f}), "anisotropy", kQorOk,
         Texture(kQorPixelFormatGrayFloat, {0.5f, 0.25f})},
        {"C2 roughness constant", Tex(1, 1, 2, {0.25f, 0.9f}), "roughness", kQorOk, Value(ValueKind::Float, {0.5f})},
        {"C2 anisotropy constant", Tex(1, 1, 2, {0.25f, 0.0625f}), "anisotropy", kQorOk,
         Value(ValueKind::Float, {0.5f})},
        {"C2 elsewhere as (c0, c1, 0)", Tex(2, 1, 2, {0.1f, 0.2f, 0.3f, 0.4f}), "specularTint", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0.1f, 0.2f, 0, 0.3f, 0.4f, 0})},
        {"C2 elsewhere constant is a texture", Tex(1, 1, 2, {0.1f, 0.2f}), "metallic", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0.1f, 0.2f, 0})},
        // Three channels.
        {"C3 normal constant skipped", Tex(1, 1, 3, {0, 0, 1}), "normal", kSkippedByRule, kUntouched},
        {"C3 clear-coat normal constant skipped", Tex(1, 1, 3, {0, 0, 1}), "clearcoatNormal", kSkippedByRule,
         kUntouched},
        {"C3 car-paint clear-coat normal constant skipped", Tex(1, 1, 3, {0, 0, 1}), "clearcoat_normal",
         kSkippedByRule, kUntouched, true},
        {"C3 normal x and y to [0, 1]", Tex(2, 1, 3, {-1.0f, 1.0f, 0.3f, 0.0f, 0.5f, -1.0f}), "normal", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0.0f, 1.0f, 0.3f, 0.5f, 0.75f, -1.0f})},
        {"C3 clear-coat normal x and y to [0, 1]", Tex(2, 1, 3, {-1.0f, 1.0f, 0.3f, 0.0f, 0.5f, 1.0f}),
         "clearcoatNormal", kQorOk, Texture(kQorPixelFormatRGBFloat, {0.0f, 1.0f, 0.3f, 0.5f, 0.75f, 1.0f})},
        {"C3 car-paint clear-coat normal unchanged", Tex(2, 1, 3, {-1.0f, 1.0f, 0.3f, 0.0f, 0.5f, 1.0f}),
         "clearcoat_normal", kQorOk, Texture(kQorPixelFormatRGBFloat, {-1.0f, 1.0f, 0.3f, 0.0f, 0.5f, 1.0f}), true},
        {"C3 albedo clamped", Tex(2, 1, 3, {-0.5f, 0.5f, 2.0f, 1.0f, 0.0f, 0.25f}), "albedo", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.25f})},
        {"C3 specular tint clamped", Tex(2, 1, 3, {-0.5f, 0.5f, 2.0f, 1.0f, 0.0f, 0.25f}), "specularTint", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.25f})},
        {"C3 albedo constant sRGB-encoded", Tex(1, 1, 3, {0.5f, 0.5f, 0.5f}), "albedo", kQorOk,
         Value(ValueKind::Float3, {srgbHalf, srgbHalf, srgbHalf})},
        {"C3 any other unchanged", Tex(2, 1, 3, {-0.5f, 2.0f, 0.25f, 1.0f, 0.0f, 3.0f}), "sheenColor", kQorOk,
         Texture(kQorPixelFormatRGBFloat, {-0.5f, 2.0f, 0.25f, 1.0f, 0.0f, 3.0f})},
        {"C3 any other constant sRGB-encoded", Tex(1, 1, 3, {0.002f, 2.0f, -1.0f}), "sheenColor", kQorOk,
         Value(ValueKind::Float3, {0.02584f, 1.0f, 0.0f})},
        // Four channels.
        {"C4 as decoded", Tex(2, 1, 4, {-1.0f, 0.5f, 2.0f, 0.25f, 1, 2, 3, 4}), "albedo", kQorOk,
         Texture(kQorPixelFormatRGBAFloat, {-1.0f, 0.5f, 2.0f, 0.25f, 1, 2, 3, 4})},
        {"C4 constant not encoded", Tex(1, 1, 4, {0.5f, 2.0f, -1.0f, 0.25f}), "albedo", kQorOk,
         Value(ValueKind::Float4, {0.5f, 2.0f, -1.0f, 0.25f})},
        // Refused.
        {"C5 refused", Tex(2, 1, 5, std::vector<float>(10, 0.5f)), "albedo", kGeneralFailure, kUntouched},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = c.carPaintModel ? NewCarPaintMaterial() : NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        EXPECT_EQ(TransferTexture(open.Decoder(), c.target, 0, material.get()), c.status);
        ExpectParameter(*material, c.target, c.expected);
        // Nothing else of the material is touched.
        const std::int32_t target = material->GetParameterIndex(c.target);
        const hoststandin::Model& model = ModelOf(material->GetMaterialModel());
        for (std::int32_t i = 0; i < model.GetParameterCount(); ++i)
            if (i != target) {
                EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0) << model.GetParameterName(i);
            }
    }
}

TEST_F(TextureTransfer, ConstantAlbedoIsTheEncodedColour) {
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenTexture(FilledTexture("DiffuseColor", 1, 1, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(open);
    ASSERT_EQ(TransferTexture(open.Decoder(), "albedo", 0, material.get()), kQorOk);
    const std::vector<float> albedo = FloatsParam(*material, "albedo");
    ASSERT_EQ(albedo.size(), 3u);
    for (float v : albedo) EXPECT_NEAR(v, 0.7354f, 1e-4f);
}

TEST_F(TextureTransfer, FailuresSetNothing) {
    struct FailureCase {
        const char* label;
        axfstandin::Texture texture;
        const char* target;
        std::int32_t index;
        QorStatus status;
    };
    const FailureCase cases[] = {
        {"no texture at the index", FilledTexture("T", 2, 2, {0.5f}), "albedo", 3, kGeneralFailure},
        {"negative index", FilledTexture("T", 2, 2, {0.5f}), "albedo", -1, kGeneralFailure},
        {"parameter missing", FilledTexture("T", 2, 2, {0.5f}), "noSuchParameter", 0, kInvalidArgument},
        {"name differs in case", FilledTexture("T", 2, 2, {0.5f}), "Albedo", 0, kInvalidArgument},
        {"five channels", FilledTexture("T", 2, 2, {1, 2, 3, 4, 5}), "albedo", 0, kGeneralFailure},
        {"slice stack of one channel", FilledTexture("T", 2, 2, {0.5f}, 4), "albedo", 0, kGeneralFailure},
        {"slice stack of four channels", FilledTexture("T", 2, 2, {1, 2, 3, 4}, 2), "albedo", 0, kGeneralFailure},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        EXPECT_EQ(TransferTexture(open.Decoder(), c.target, c.index, material.get()), c.status);
        for (std::int32_t i = 0; i < ModelOf(material->GetMaterialModel()).GetParameterCount(); ++i)
            EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0);
    }
}

TEST_F(TextureTransfer, UnreadableTexturesFail) {
    struct ReadCase {
        const char* label;
        axfstandin::Texture texture;
        const char* target;
        FailingCall call;
        QorStatus status;
    };
    const ReadCase cases[] = {
        {"size", FilledTexture("T", 2, 2, {0.5f}), "specular", FailingCall::TextureSize, kGeneralFailure},
        {"parameters", FilledTexture("T", 2, 2, {0.5f}), "specular", FailingCall::TextureParams, kGeneralFailure},
        {"C1 data", FilledTexture("T", 2, 2, {0.5f}), "roughness", FailingCall::TextureData, kGeneralFailure},
        {"C1 constant data", FilledTexture("T", 1, 1, {0.5f}), "roughness", FailingCall::TextureData, kGeneralFailure},
        {"C1 displacement data", FilledTexture("T", 2, 2, {0.5f}), "displacement", FailingCall::TextureData,
         kGeneralFailure},
        {"C2 roughness data", FilledTexture("T", 2, 2, {0.5f, 0.5f}), "roughness", FailingCall::TextureData,
         kGeneralFailure},
        {"C2 constant data", FilledTexture("T", 1, 1, {0.5f, 0.5f}), "anisotropy", FailingCall::TextureData,
         kGeneralFailure},
        {"C2 elsewhere data", FilledTexture("T", 2, 2, {0.5f, 0.5f}), "specularTint", FailingCall::TextureData,
         kGeneralFailure},
        {"C3 data", FilledTexture("T", 2, 2, {0.5f, 0.5f, 0.5f}), "albedo", FailingCall::TextureData, kGeneralFailure},
        {"C3 constant data", FilledTexture("T", 1, 1, {0.5f, 0.5f, 0.5f}), "albedo", FailingCall::TextureData,
         kGeneralFailure},
        {"C4 data", FilledTexture("T", 2, 2, {0.5f, 0.5f, 0.5f, 1.0f}), "albedo", FailingCall::TextureData,
         kGeneralFailure},
        {"slice stack data", FilledTexture("T", 2, 2, {0.5f, 0.5f, 0.5f}, 3), "albedo", FailingCall::TextureData,
         kGeneralFailure},
        {"transmission data", FilledTexture("T", 2, 2, {0.5f}), "transmissionRoughness", FailingCall::TextureData,
         kGeneralFailure},
        // Rows that read nothing do not notice.
        {"C1 anisotropy reads nothing", FilledTexture("T", 2, 2, {0.5f}), "anisotropy", FailingCall::TextureData,
         kSkippedByRule},
        {"C3 constant normal reads nothing", FilledTexture("T", 1, 1, {0.0f, 0.0f, 1.0f}), "normal",
         FailingCall::TextureData, kSkippedByRule},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        axfstandin::FailCall(c.call);
        EXPECT_EQ(TransferTexture(open.Decoder(), c.target, 0, material.get()), c.status);
        axfstandin::ClearFailures();
        for (std::int32_t i = 0; i < ModelOf(material->GetMaterialModel()).GetParameterCount(); ++i)
            EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0);
    }
}

TEST(TextureGeometryTest, ValueCountRefusesWhatCannotBeHeld) {
    struct CountCase {
        TextureGeometry geometry;
        std::size_t count;
    };
    const CountCase cases[] = {
        {{4, 3, 2, 3, 4}, 72},
        {{1, 1, 1, 1, 4}, 1},
        {{0, 3, 1, 3, 4}, 0},
        {{4, -3, 1, 3, 4}, 0},
        {{4, 3, 0, 3, 4}, 0},
        {{4, 3, 1, 0, 4}, 0},
        // 2^31 - 1 cubed overflows 64 bits long before the fourth factor.
        {{0x7fffffff, 0x7fffffff, 0x7fffffff, 4, 4}, 0},
        // Fits 64 bits as a count, but not as bytes of floats.
        {{0x7fffffff, 0x7fffffff, 2, 1, 4}, 0},
        // Counts that do not fit a 32-bit int are refused, even where they would fit 64 bits.
        {{65536, 65536, 1, 3, 4}, 0},
        {{32768, 32768, 2, 1, 4}, 0},
        {{46340, 46340, 1, 1, 4}, std::size_t{46340} * 46340},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.geometry.width << " x " << c.geometry.height << " x "
                                        << c.geometry.depth << " x " << c.geometry.channels);
        EXPECT_EQ(c.geometry.ValueCount(), c.count);
    }
}

TEST_F(TextureTransfer, MissingParameterIsReportedBeforeTheTextureIsRead) {
    // A five-channel texture would fail with 0x80004005; the missing parameter comes first.
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenTexture(FilledTexture("T", 2, 2, {1, 2, 3, 4, 5}));
    ASSERT_TRUE(open);
    EXPECT_EQ(TransferTexture(open.Decoder(), "btf_flakes", 0, material.get()), kInvalidArgument);
    EXPECT_EQ(RecordOf(material).GetUnknownNames(), std::vector<std::string>({"btf_flakes"}));
}

// pi and 1/(2 pi) are taken to single precision first and every step runs in single
// precision; an evaluation in double lands one bit away for many angles.
TEST_F(TextureTransfer, AnisotropyRotationIsSinglePrecision) {
    const float pi = static_cast<float>(QorPI);
    const float inv2Pi = static_cast<float>(QorINV2PI);
    std::vector<float> angles;
    std::vector<float> expected;
    bool doubleDiffers = false;
    for (int i = 0; i < 64; ++i) {
        const float v = -3.1f + 0.0971f * static_cast<float>(i);
        angles.push_back(v);
        expected.push_back((v < 0.0f ? v + pi : v) * inv2Pi + 0.25f);
        const double d = v < 0.0f ? v + QorPI : v;
        doubleDiffers = doubleDiffers || static_cast<float>(d * QorINV2PI + 0.25) != expected.back();
    }
    ASSERT_TRUE(doubleDiffers) << "the angles must tell the two precisions apart";
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenTexture(Tex(64, 1, 1, angles));
    ASSERT_TRUE(open);
    ASSERT_EQ(TransferTexture(open.Decoder(), "anisotropyRotation", 0, material.get()), kQorOk);
    EXPECT_EQ(TextureValues(*material, "anisotropyRotation"), expected);
}

// A depth below one is refused before any row is looked at, the transmission split's
// included (which would otherwise skip a stack with status 1).
TEST_F(TextureTransfer, DepthBelowOneFails) {
    for (const char* target : {"albedo", "transmissionRoughness"}) {
        SCOPED_TRACE(target);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(FilledTexture("T", 2, 2, {0.81f}));
        ASSERT_TRUE(open);
        axfstandin::OverrideTextureSize("T", 2, 2, 0, 1);
        EXPECT_EQ(TransferTexture(open.Decoder(), target, 0, material.get()), kGeneralFailure);
        axfstandin::ClearFailures();
        for (std::int32_t i = 0; i < ModelOf(material->GetMaterialModel()).GetParameterCount(); ++i)
            EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0);
    }
}

// --- transmission split ---------------------------------------------------------------------

TEST_F(TextureTransfer, TransmissionSplitsAtPointEight) {
    MaterialPtr material = NewTalvernMaterial();
    // sqrt(0.81) = 0.9 is above 0.8; sqrt(0.64) = 0.8 is not; sqrt(4) is limited to 1.
    OpenRepresentation open = OpenTexture(Tex(4, 1, 1, {0.81f, 0.64f, 4.0f, 0.0f}));
    ASSERT_TRUE(open);
    EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), kQorOk);
    ExpectParameter(*material, "translucency", Texture(kQorPixelFormatGrayFloat, {0.9f, 0.0f, 1.0f, 0.0f}));
    ExpectParameter(*material, "transparency", Texture(kQorPixelFormatGrayFloat, {0.1f, 1.0f, 0.0f, 1.0f}));
    // The name of the AxF texture is never looked up in the material.
    EXPECT_TRUE(RecordOf(material).GetUnknownNames().empty());
}

TEST_F(TextureTransfer, TransmissionSplitOfOneTexelSetsValues) {
    struct SplitCase {
        float texel;
        float translucency;
        float transparency;
    };
    for (const SplitCase& c : {SplitCase{0.81f, 0.9f, 0.1f}, SplitCase{0.64f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.texel);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(Tex(1, 1, 1, {c.texel}));
        ASSERT_TRUE(open);
        EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), kQorOk);
        EXPECT_FLOAT_EQ(FloatParam(*material, "translucency"), c.translucency);
        EXPECT_FLOAT_EQ(FloatParam(*material, "transparency"), c.transparency);
    }
}

TEST_F(TextureTransfer, TransmissionSplitSkipsAndRefuses) {
    struct SplitCase {
        const char* label;
        axfstandin::Texture texture;
        bool carPaintModel;
        QorStatus status;
    };
    axfstandin::Texture array = Tex(2, 1, 1, {0.81f, 0.64f});
    array.array = true;
    const SplitCase cases[] = {
        {"two slices", FilledTexture("T", 2, 1, {0.81f}, 2), false, kSkippedByRule},
        {"array flag", array, false, kSkippedByRule},
        {"two channels", FilledTexture("T", 2, 1, {0.81f, 0.5f}), false, kSkippedByRule},
        {"no translucency on the model", Tex(2, 1, 1, {0.81f, 0.64f}), true, kInvalidArgument},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = c.carPaintModel ? NewCarPaintMaterial() : NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(c.texture);
        ASSERT_TRUE(open);
        EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), c.status);
        for (std::int32_t i = 0; i < ModelOf(material->GetMaterialModel()).GetParameterCount(); ++i)
            EXPECT_EQ(RecordOf(material).GetRecord(i).setCount, 0);
    }
}

// Both parameters must exist; a model with only one of them gets neither.
TEST_F(TextureTransfer, TransmissionSplitNeedsBothParameters) {
    for (const char* present : {"translucency", "transparency"}) {
        SCOPED_TRACE(present);
        hoststandin::Model model({matcore::kTalvernPbrModelType, 1}, "OneOfTwo", {present});
        MaterialPtr material(new hoststandin::RecordingMaterial(&model));
        OpenRepresentation open = OpenTexture(Tex(2, 1, 1, {0.81f, 0.64f}));
        ASSERT_TRUE(open);
        EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), kInvalidArgument);
        EXPECT_EQ(RecordOf(material).GetRecord(0).setCount, 0);
    }
}

// The statuses of the two settings are ORed: a rejection of either reaches the caller,
// and the other parameter is set all the same.
TEST_F(TextureTransfer, TransmissionSplitCombinesBothSettings) {
    struct RejectCase {
        const char* label;
        std::int32_t width;      // 1: values, 2: textures
        std::int64_t rejected;   // the setting call the host rejects, 1 = the first
        const char* lost;
        const char* kept;
    };
    const RejectCase cases[] = {
        {"value of translucency", 1, 1, "translucency", "transparency"},
        {"value of transparency", 1, 2, "transparency", "translucency"},
        {"texture of translucency", 2, 1, "translucency", "transparency"},
        {"texture of transparency", 2, 2, "transparency", "translucency"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        OpenRepresentation open = OpenTexture(FilledTexture("T", c.width, 1, {0.81f}));
        ASSERT_TRUE(open);
        hostfaults::FailAt(hostfaults::CallKind::SetParameter, c.rejected);
        EXPECT_EQ(TransferTexture(open.Decoder(), "transmissionRoughness", 0, material.get()), kGeneralFailure);
        hostfaults::Reset();
        EXPECT_EQ(Param(*material, c.lost).kind, ValueKind::None);
        EXPECT_NE(Param(*material, c.kept).kind, ValueKind::None);
    }
}

// --- slice stacks ---------------------------------------------------------------------------

TEST_F(TextureTransfer, SliceStackBecomesOneLayeredTexture) {
    MaterialPtr material = NewTalvernMaterial();
    const axfstandin::Texture stack = RampTexture("BTFflakes", 2, 3, 3, 0.01f, 4);
    OpenRepresentation open = OpenTexture(stack);
    ASSERT_TRUE(open);
    EXPECT_EQ(TransferTexture(open.Decoder(), "albedo", 0, material.get()), kQorOk);
    // Slices in order, values as decoded: no clamping, no encoding.
    ExpectParameter(*material, "albedo", Texture(kQorPixelFormatRGBFloat, stack.data, 4));
    const ParameterRecord& r = Param(*material, "albedo");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_FALSE(r.texture->mipmaps);
    EXPECT_TRUE(r.texture->filtered);
}

TEST_F(TextureTransfer, ArrayFlagMakesASliceStack) {
    struct ArrayCase {
        const char* label;
        std::int32_t width;
        QorStatus status;
        std::int32_t layers;  // 0: nothing attached
    };
    for (const ArrayCase& c : {ArrayCase{"one slice of 2 x 1", 2, kQorOk, 1}, ArrayCase{"a single texel", 1, kQorOk, 0}}) {
        SCOPED_TRACE(c.label);
        MaterialPtr material = NewTalvernMaterial();
        axfstandin::Texture texture = FilledTexture("T", c.width, 1, {0.5f, 0.25f, 2.0f});
        texture.array = true;
        OpenRepresentation open = OpenTexture(texture);
        ASSERT_TRUE(open);
        // "normal" would remap a plain texture; a stack is passed as decoded.
        EXPECT_EQ(TransferTexture(open.Decoder(), "normal", 0, material.get()), c.status);
        if (c.layers == 0) {
            ExpectParameter(*material, "normal", kUntouched);
        } else {
            ExpectParameter(*material, "normal", Texture(kQorPixelFormatRGBFloat, texture.data, c.layers));
        }
    }
}

TEST_F(TextureTransfer, PlainTexturesAskForMipmaps) {
    MaterialPtr material = NewTalvernMaterial();
    OpenRepresentation open = OpenTexture(FilledTexture("T", 2, 2, {0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(open);
    ASSERT_EQ(TransferTexture(open.Decoder(), "albedo", 0, material.get()), kQorOk);
    const ParameterRecord& r = Param(*material, "albedo");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_TRUE(r.texture->mipmaps);
    EXPECT_TRUE(r.texture->filtered);
}

TEST_F(TextureTransfer, StoredTypesAreDecodedToFloat) {
    struct TypeCase {
        axfstandin::TextureType type;
        std::vector<float> expected;
    };
    const TypeCase cases[] = {
        {axfstandin::TextureType::UInt8, {0.0f, 128.0f / 255.0f, 1.0f, 1.0f}},
        {axfstandin::TextureType::Float16, {0.0f, 0.5f, 1.0f, 2.0f}},
        {axfstandin::TextureType::Float32, {0.0f, 0.5f, 1.0f, 2.0f}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        MaterialPtr material = NewTalvernMaterial();
        axfstandin::Texture texture = Tex(4, 1, 1, {0.0f, 0.5f, 1.0f, 2.0f});
        texture.type = c.type;
        OpenRepresentation open = OpenTexture(texture);
        ASSERT_TRUE(open);
        ASSERT_EQ(TransferTexture(open.Decoder(), "specular", 0, material.get()), kQorOk);
        ExpectParameter(*material, "specular", Texture(kQorPixelFormatGrayFloat, c.expected));
    }
}

// --- texture sizes ------------------------------------------------------------------------

TEST_F(TextureTransfer, FirstRegistrationWins) {
    axfstandin::Representation small = SvbrdfRepresentation({FilledTexture("DiffuseColor", 2, 2, {0.5f, 0.5f, 0.5f})});
    small.sizeMM = {20.0f, 10.0f};
    axfstandin::Representation large = small;
    large.sizeMM = {300.0f, 200.0f};
    OpenRepresentation first = OpenSingle(small);
    OpenRepresentation second = OpenSingle(large);
    ASSERT_TRUE(first && second);
    Vis::ExtMaterialApplicationData data;
    AdoptTalvernMaterial(data);
    EXPECT_EQ(RegisterTextureSize(first.Decoder(), "albedo", 0, data), kQorOk);
    EXPECT_EQ(RegisterTextureSize(second.Decoder(), "albedo", 0, data), kQorOk);
    EXPECT_EQ(RegisterTextureSize(second.Decoder(), "normal", 0, data), kQorOk);
    const std::int32_t albedo = data.material->GetParameterIndex("albedo");
    const std::int32_t normal = data.material->GetParameterIndex("normal");
    ASSERT_EQ(data.textureSizes.size(), 2u);
    EXPECT_EQ(data.textureSizes.at(albedo), QorMathVector2Df(20.0f, 10.0f));
    EXPECT_EQ(data.textureSizes.at(normal), QorMathVector2Df(300.0f, 200.0f));
}

TEST_F(TextureTransfer, MissingParameterIsRegisteredUnderMinusOne) {
    OpenRepresentation open = OpenTexture(FilledTexture("T", 2, 2, {0.5f}));
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    AdoptTalvernMaterial(data);
    EXPECT_EQ(RegisterTextureSize(open.Decoder(), "noSuchParameter", 0, data), kQorOk);
    EXPECT_EQ(RegisterTextureSize(open.Decoder(), "otherMissing", 0, data), kQorOk);
    ASSERT_EQ(data.textureSizes.size(), 1u);
    EXPECT_EQ(data.textureSizes.at(-1), QorMathVector2Df(100.0f, 50.0f));
    EXPECT_EQ(TransferTexture(open.Decoder(), "noSuchParameter", 0, data.material), kInvalidArgument);
}

TEST_F(TextureTransfer, FlakesRegisterTheirOwnSizeAndScale) {
    axfstandin::Texture flakes = FilledTexture("BTFflakes", 2, 2, {0.5f, 0.5f, 0.5f}, 3);
    flakes.sizeMM = std::make_pair(25.0f, 12.5f);
    axfstandin::Texture other = flakes;
    other.sizeMM = std::make_pair(40.0f, 40.0f);
    OpenRepresentation open = OpenSingle(CarPaintRepresentation({flakes, other}), kCarPaintProfile);
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    AdoptCarPaintMaterial(data);
    EXPECT_EQ(RegisterTextureSize(open.Decoder(), "btf_flakes", 0, data), kQorOk);
    EXPECT_FLOAT_EQ(FloatParam(*data.material, "flakes_uv_trf_scale"), 0.025f);
    // The second registration keeps the first size but sets the scale again.
    EXPECT_EQ(RegisterTextureSize(open.Decoder(), "btf_flakes", 1, data), kQorOk);
    const std::int32_t key = data.material->GetParameterIndex("btf_flakes");
    EXPECT_EQ(data.textureSizes.at(key), QorMathVector2Df(25.0f, 12.5f));
    EXPECT_FLOAT_EQ(FloatParam(*data.material, "flakes_uv_trf_scale"), 0.04f);
    EXPECT_EQ(Param(*data.material, "flakes_uv_trf_scale").setCount, 2);
}

TEST_F(TextureTransfer, RegistrationNeedsAMaterial) {
    OpenRepresentation open = OpenTexture(FilledTexture("T", 2, 2, {0.5f}));
    ASSERT_TRUE(open);
    Vis::ExtMaterialApplicationData data;
    EXPECT_EQ(RegisterTextureSize(open.Decoder(), "albedo", 0, data), kGeneralFailure);
    EXPECT_TRUE(data.textureSizes.empty());
}

}  // namespace
}  // namespace axffixture
