// Moving one AxF texture into a material parameter: decoded as 32-bit floats straight into
// the pixels handed to the host, converted there in one pass for the target parameter, and
// attached as a texture, as a layered texture, or, for a single texel, as a constant.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "Common.h"
#include "axfimport/Converters.h"
#include "matcore/ColorEncoding.h"
#include "platform/QorFramework.h"
#include "platform/QorPixelImage.h"

namespace {

using axfimport::CheckedFloatCount;
using matcore::LinearToSrgb;
using ImagePtr = std::unique_ptr<QorPixelImage>;

// The framework's constants, taken to single precision once, as every conversion here runs
// in single precision.
constexpr float kPi = static_cast<float>(QorPI);
constexpr float kInv2Pi = static_cast<float>(QorINV2PI);
// Transmission roughness above this (after the square root) is translucent, the rest clear.
constexpr float kTranslucencyThreshold = 0.8f;

// Floats per texel of the float formats the transfer wraps its buffers in; 0 for any other.
constexpr std::int32_t FloatsPerTexel(QorPixelImageFormat format) {
    switch (format) {
        case kQorPixelFormatGrayFloat: return 1;
        case kQorPixelFormatRGBFloat: return 3;
        case kQorPixelFormatRGBAFloat: return 4;
        default: return 0;
    }
}

// --- conversions of one texel value --------------------------------------------------------

// Each conversion is a type of its own, so every loop below is compiled for the one
// conversion it runs (inlined, vectorised) rather than calling through a function pointer
// per value.

// Angles in radians, turned into [0.25, 0.75): negative angles are first moved up by pi.
struct AnisotropyRotation {
    float operator()(float radians) const {
        if (radians < 0.0f) radians += kPi;
        return radians * kInv2Pi + 0.25f;
    }
};

struct Clamp01 {
    float operator()(float v) const { return std::min(std::max(v, 0.0f), 1.0f); }
};

// Normal x and y from [-1, 1] to [0, 1].
struct NormalComponent {
    float operator()(float v) const { return v * 0.5f + 0.5f; }
};

struct SquareRoot {
    float operator()(float v) const { return std::sqrt(v); }
};

// The value as decoded: loops skip it rather than write a value back unchanged.
struct Unchanged {
    float operator()(float v) const { return v; }
};

// The two lobe channels of "SpecularLobe": roughness from the first, anisotropy from both.
struct LobeRoughness {
    float operator()(float first, float /*second*/) const { return std::sqrt(first); }
};
struct LobeAnisotropy {
    float operator()(float first, float second) const {
        const float a = std::sqrt(first);
        const float b = std::sqrt(second);
        return (a - b) / a;
    }
};

// --- decoding ------------------------------------------------------------------------------

// Up to four values of a single-texel, single-slice texture.
bool DecodeTexel(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                 std::array<float, 4>& texel) {
    const std::size_t count = g.ValueCount();
    if (count == 0 || count > texel.size()) return false;
    texel.fill(0.0f);
    return decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, texel.data());
}

// A pixel buffer owned by the transfer and the image that wraps it without copying. The
// image is declared last, so it goes before its buffer.
struct WrappedImage {
    std::unique_ptr<float[]> pixels;
    ImagePtr image;
};

// A W x H image of `format` over a buffer of the transfer's own, which the decoder writes
// straight into and nothing fills first: every conversion writes each value of the image.
// The buffer starts with the texture's decoded values (C per texel); the format holds at
// least C floats per texel and the caller spreads the values out when it holds more. No
// image when the sizes cannot be held or the data cannot be read.
WrappedImage DecodeIntoImage(const axfdec::TextureDecoder& decoder, std::int32_t index,
                             const TextureGeometry& g, QorPixelImageFormat format) {
    const std::int32_t formatChannels = FloatsPerTexel(format);
    const std::size_t values = CheckedFloatCount({g.width, g.height, formatChannels});
    if (g.depth != 1 || g.channels > formatChannels || g.ValueCount() == 0 || values == 0) return {};
    WrappedImage wrapped;
    wrapped.pixels.reset(new float[values]);
    wrapped.image.reset(new QorPixelImage(g.width, g.height, format, wrapped.pixels.get(), kQorNeverDeallocate));
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, wrapped.pixels.get())) return {};
    return wrapped;
}

std::size_t TexelCount(const TextureGeometry& g) {
    return static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
}

// The host copies the pixels: the image, and the buffer it wraps, go as soon as the
// texture is made.
QorStatus Attach(VisMaterial* material, std::int32_t parameter, ImagePtr image) {
    IVisTexturePtr texture = VisTextureFactory::CreateTexture(image.get(), true, true);
    image.reset();
    return material->SetParameterTexture(parameter, texture);
}

QorStatus Attach(VisMaterial* material, std::int32_t parameter, WrappedImage wrapped) {
    IVisTexturePtr texture = VisTextureFactory::CreateTexture(wrapped.image.get(), true, true);
    wrapped.image.reset();
    wrapped.pixels.reset();
    return material->SetParameterTexture(parameter, texture);
}

// One value of every texel, in place.
template <typename Convert>
void ConvertEach(float* values, std::size_t count, Convert convert) {
    if constexpr (!std::is_same_v<Convert, Unchanged>) {
        for (std::size_t i = 0; i < count; ++i) values[i] = convert(values[i]);
    }
}

// Three values per texel, in place: x and y by convertXY, z by convertZ.
template <typename ConvertXY, typename ConvertZ>
void ConvertTexels3(float* p, std::size_t texels, ConvertXY convertXY, ConvertZ convertZ) {
    if constexpr (std::is_same_v<ConvertXY, ConvertZ>) {
        // One conversion for all three: a single run over the values.
        ConvertEach(p, 3 * texels, convertXY);
    } else {
        for (std::size_t i = 0; i < texels; ++i) {
            p[3 * i] = convertXY(p[3 * i]);
            p[3 * i + 1] = convertXY(p[3 * i + 1]);
            if constexpr (!std::is_same_v<ConvertZ, Unchanged>) p[3 * i + 2] = convertZ(p[3 * i + 2]);
        }
    }
}

// --- one row of the conversion table per function ----------------------------------------

// One channel, converted by `convert`, into a one-float image or one value.
template <typename Convert>
QorStatus TransferGray(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                       bool constant, VisMaterial* material, std::int32_t parameter, Convert convert) {
    if (constant) {
        std::array<float, 4> texel{};
        if (!DecodeTexel(decoder, index, g, texel)) return kGeneralFailure;
        return material->SetParameterValue1f(parameter, convert(texel[0]));
    }
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatGrayFloat);
    if (!image.image) return kGeneralFailure;
    ConvertEach(image.pixels.get(), TexelCount(g), convert);
    return Attach(material, parameter, std::move(image));
}

// A height h becomes the texel (0, 0, h) of a three-float image, a single texel included.
QorStatus TransferDisplacement(const axfdec::TextureDecoder& decoder, std::int32_t index,
                               const TextureGeometry& g, VisMaterial* material, std::int32_t parameter) {
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBFloat);
    if (!image.image) return kGeneralFailure;
    float* p = image.pixels.get();
    // Spread from the back: texel i moves to 3i >= i, so no value is overwritten unread.
    for (std::size_t i = TexelCount(g); i-- > 0;) {
        const float h = p[i];
        p[3 * i] = 0.0f;
        p[3 * i + 1] = 0.0f;
        p[3 * i + 2] = h;
    }
    return Attach(material, parameter, std::move(image));
}

// Two channels reduced to one by `reduce`: decoded into W*H*2 floats, written into a
// separate W*H buffer that a one-float image wraps without copying.
template <typename Reduce>
QorStatus TransferLobe(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                       bool constant, VisMaterial* material, std::int32_t parameter, Reduce reduce) {
    if (constant) {
        std::array<float, 4> texel{};
        if (!DecodeTexel(decoder, index, g, texel)) return kGeneralFailure;
        return material->SetParameterValue1f(parameter, reduce(texel[0], texel[1]));
    }
    const std::size_t count = g.ValueCount();
    if (count == 0) return kGeneralFailure;
    const std::size_t n = TexelCount(g);
    // Every value is written before it is read: no zero-filling pass.
    std::unique_ptr<float[]> lobe(new float[count]);
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, lobe.get())) return kGeneralFailure;
    std::unique_ptr<float[]> reduced(new float[n]);
    for (std::size_t i = 0; i < n; ++i) reduced[i] = reduce(lobe[2 * i], lobe[2 * i + 1]);
    lobe.reset();
    // Declared after its buffer, so the image is gone before the buffer is freed.
    ImagePtr image(new QorPixelImage(g.width, g.height, kQorPixelFormatGrayFloat, reduced.get(),
                                     kQorNeverDeallocate));
    return Attach(material, parameter, std::move(image));
}

// Two channels sent anywhere else have no defined layout. They are kept as they are, in
// the first two channels of a three-float image with the third at 0: (c0, c1, 0). This
// keeps both values readable and leaves the image a plain RGB texture; a single texel is
// attached as a texture as well.
QorStatus TransferTwoChannels(const axfdec::TextureDecoder& decoder, std::int32_t index,
                              const TextureGeometry& g, VisMaterial* material, std::int32_t parameter) {
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBFloat);
    if (!image.image) return kGeneralFailure;
    float* p = image.pixels.get();
    // Spread from the back: texel i moves from 2i to 3i >= 2i.
    for (std::size_t i = TexelCount(g); i-- > 0;) {
        const float c0 = p[2 * i];
        const float c1 = p[2 * i + 1];
        p[3 * i] = c0;
        p[3 * i + 1] = c1;
        p[3 * i + 2] = 0.0f;
    }
    return Attach(material, parameter, std::move(image));
}

// Three channels: x and y by convertXY, z by convertZ; a single texel as an sRGB-encoded
// constant colour.
template <typename ConvertXY, typename ConvertZ>
QorStatus TransferColor(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                        bool constant, VisMaterial* material, std::int32_t parameter, ConvertXY convertXY,
                        ConvertZ convertZ) {
    if (constant) {
        std::array<float, 4> texel{};
        if (!DecodeTexel(decoder, index, g, texel)) return kGeneralFailure;
        return material->SetParameterValue3f(parameter, LinearToSrgb(texel[0]), LinearToSrgb(texel[1]),
                                             LinearToSrgb(texel[2]));
    }
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBFloat);
    if (!image.image) return kGeneralFailure;
    ConvertTexels3(image.pixels.get(), TexelCount(g), convertXY, convertZ);
    return Attach(material, parameter, std::move(image));
}

// Four channels, as decoded: an image of four floats or four values, never encoded.
QorStatus TransferRgba(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                       bool constant, VisMaterial* material, std::int32_t parameter) {
    if (constant) {
        std::array<float, 4> texel{};
        if (!DecodeTexel(decoder, index, g, texel)) return kGeneralFailure;
        return material->SetParameterValue4f(parameter, texel[0], texel[1], texel[2], texel[3]);
    }
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBAFloat);
    if (!image.image) return kGeneralFailure;
    return Attach(material, parameter, std::move(image));
}

QorStatus TransferSingleSlice(const axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                              std::int32_t index, const TextureGeometry& g, bool constant,
                              VisMaterial* material, std::int32_t parameter) {
    switch (g.channels) {
        case 1:
            if (target == "anisotropy") return kSkippedByRule;
            if (target == "displacement") return TransferDisplacement(decoder, index, g, material, parameter);
            if (target == "anisotropyRotation")
                return TransferGray(decoder, index, g, constant, material, parameter, AnisotropyRotation{});
            if (target == "roughness" || target == "clearcoatRoughness")
                return TransferGray(decoder, index, g, constant, material, parameter, SquareRoot{});
            return TransferGray(decoder, index, g, constant, material, parameter, Unchanged{});
        case 2:
            if (target == "roughness")
                return TransferLobe(decoder, index, g, constant, material, parameter, LobeRoughness{});
            if (target == "anisotropy")
                return TransferLobe(decoder, index, g, constant, material, parameter, LobeAnisotropy{});
            return TransferTwoChannels(decoder, index, g, material, parameter);
        case 3: {
            const bool normal = target == "normal" || target == "clearcoatNormal";
            // A single normal says nothing a flat surface does not; it is left out.
            if (constant && (normal || target == "clearcoat_normal")) return kSkippedByRule;
            if (normal)
                return TransferColor(decoder, index, g, constant, material, parameter, NormalComponent{},
                                     Unchanged{});
            if (target == "albedo" || target == "specularTint")
                return TransferColor(decoder, index, g, constant, material, parameter, Clamp01{}, Clamp01{});
            return TransferColor(decoder, index, g, constant, material, parameter, Unchanged{}, Unchanged{});
        }
        case 4:
            return TransferRgba(decoder, index, g, constant, material, parameter);
        default:
            return kGeneralFailure;
    }
}

// A stack of three-channel slices becomes one layered texture: all slices decoded into one
// buffer, each image wrapping its slice of it without copying.
QorStatus TransferSliceStack(const axfdec::TextureDecoder& decoder, std::int32_t index,
                             const TextureGeometry& g, bool constant, VisMaterial* material,
                             std::int32_t parameter) {
    if (g.channels != 3) return kGeneralFailure;
    const std::size_t count = g.ValueCount();  // D*H*W*3, checked
    if (count == 0) return kGeneralFailure;
    std::unique_ptr<float[]> values(new float[count]);
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, values.get())) return kGeneralFailure;
    if (constant && g.depth == 1) return kQorOk;
    const std::size_t sliceValues = TexelCount(g) * 3;
    // Declared after the buffer, so every image is gone before the buffer is freed.
    std::vector<ImagePtr> images;
    std::vector<const QorPixelImage*> slices;
    images.reserve(static_cast<std::size_t>(g.depth));
    slices.reserve(static_cast<std::size_t>(g.depth));
    for (std::size_t s = 0; s < static_cast<std::size_t>(g.depth); ++s) {
        images.emplace_back(new QorPixelImage(g.width, g.height, kQorPixelFormatRGBFloat,
                                              values.get() + s * sliceValues, kQorNeverDeallocate));
        slices.push_back(images.back().get());
    }
    IVisTexturePtr texture = VisTextureFactory::CreateTextureLayer(slices.data(), g.depth, false, true);
    slices.clear();
    images.clear();
    return material->SetParameterTexture(parameter, texture);
}

// The AxF transmission roughness becomes two host parameters: rough enough to scatter
// ("translucency"), or clear ("transparency").
QorStatus TransferTransmissionSplit(const axfdec::TextureDecoder& decoder, std::int32_t index,
                                    const TextureGeometry& g, bool isArray, bool constant,
                                    VisMaterial* material) {
    if (g.depth != 1 || isArray || g.channels != 1) return kSkippedByRule;
    WrappedImage translucency = DecodeIntoImage(decoder, index, g, kQorPixelFormatGrayFloat);
    if (!translucency.image) return kGeneralFailure;
    ImagePtr transparency(new QorPixelImage(g.width, g.height, kQorPixelFormatGrayFloat));
    float* t = translucency.pixels.get();
    float* p = transparency->GetFloatingPixelsToModify();
    const std::size_t n = TexelCount(g);
    for (std::size_t i = 0; i < n; ++i) {
        const float m = std::min(1.0f, std::sqrt(t[i]));
        const bool translucent = m > kTranslucencyThreshold;
        t[i] = translucent ? m : 0.0f;
        p[i] = translucent ? 1.0f - m : 1.0f;
    }
    const std::int32_t translucencyIndex = material->GetParameterIndex("translucency");
    const std::int32_t transparencyIndex = material->GetParameterIndex("transparency");
    if (translucencyIndex < 0 || transparencyIndex < 0) return kInvalidArgument;
    QorStatus status;
    if (constant) {
        status = material->SetParameterValue1f(translucencyIndex, t[0]);
        status |= material->SetParameterValue1f(transparencyIndex, p[0]);
    } else {
        status = Attach(material, translucencyIndex, std::move(translucency));
        status |= Attach(material, transparencyIndex, std::move(transparency));
    }
    return status;
}

}  // namespace

QorStatus TransferTexture(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                          std::int32_t textureIndex, VisMaterial* material) {
    if (material == nullptr) return kInvalidArgument;
    TextureGeometry g;
    if (!ReadTextureGeometry(decoder, textureIndex, g) || g.depth < 1) return kGeneralFailure;
    int mipLevels = 0, width = 0, height = 0, depth = 0, channels = 0;
    bool isArray = false;
    if (!decoder.getTextureParams(textureIndex, mipLevels, width, height, depth, channels, isArray))
        return kGeneralFailure;
    const bool constant = g.width == 1 && g.height == 1;
    if (target == "transmissionRoughness")
        return TransferTransmissionSplit(decoder, textureIndex, g, isArray, constant, material);
    const std::int32_t parameter = material->GetParameterIndex(target);
    if (parameter < 0) return kInvalidArgument;
    if (g.depth != 1 || isArray) return TransferSliceStack(decoder, textureIndex, g, constant, material, parameter);
    return TransferSingleSlice(decoder, target, textureIndex, g, constant, material, parameter);
}

QorStatus RegisterTextureSize(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                              std::int32_t textureIndex, Vis::ExtMaterialApplicationData& data) {
    VisMaterial* material = data.material;
    if (material == nullptr) return kGeneralFailure;
    const std::int32_t key = material->GetParameterIndex(target);
    if (target != "btf_flakes") {
        // emplace keeps an entry already there: the first registration wins.
        data.textureSizes.emplace(key, QorMathVector2Df(decoder.getWidthMM(), decoder.getHeightMM()));
        return kQorOk;
    }
    // The flakes have a size of their own, and their width in metres scales the flake lookup.
    float widthMM = 0.0f;
    float heightMM = 0.0f;
    decoder.getTextureSizeMM(textureIndex, widthMM, heightMM);
    data.textureSizes.emplace(key, QorMathVector2Df(widthMM, heightMM));
    return material->SetParameterValue1f(material->GetParameterIndex("flakes_uv_trf_scale"), widthMM * 0.001f);
}
