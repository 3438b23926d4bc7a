// Moving one AxF texture into a material parameter: decoded as 32-bit floats straight into
// the pixels handed to the host, converted there in one pass for the target parameter, and
// attached as a texture, as a layered texture, or, for a single texel, as a constant.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Common.h"
#include "Converters.h"
#include "DecodeBuffers.h"
#include "Findings.h"
#include "matcore/ColorEncoding.h"
#include "platform/QorFramework.h"
#include "platform/QorPixelImage.h"

namespace axfimport {

namespace {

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

// --- what a transfer gave ------------------------------------------------------------------

// Why the module held a texture back, for the report; the status alone is what callers see.
enum class Held {
    No,                // the host got it (or refused it itself: a negative status)
    SizeUnreadable,    // getTextureSize failed
    NoSlice,           // a depth below 1
    ParamsUnreadable,  // getTextureParams failed
    TooLarge,          // its value count cannot be held
    Undecodable,       // getTextureData failed
    ChannelCount,      // outside 1 to 4
    StackChannels,     // a slice stack not of three channels
    SplitShape,        // a transmission roughness not of one channel and one slice
    SingleNormal,      // a single-texel normal, left out by rule
    SingleTexelStack,  // a single texel flagged as an array, left out by rule
    NoParameter,       // the host model lacks the target
};

struct Outcome {
    QorStatus status = kQorOk;
    Held held = Held::No;
    // The parameter the host model lacks, for Held::NoParameter.
    const char* parameter = nullptr;

    Outcome(QorStatus s) : status(s) {}  // NOLINT: host statuses pass as they are
    Outcome(QorStatus s, Held h, const char* p = nullptr) : status(s), held(h), parameter(p) {}
};

// Every way out before the host call is marked [[unlikely]]: the compiler takes the early
// return of a failure status for rare by itself, but not the return of a struct, and
// without the mark it judges the conversion loops cold and no longer vectorises them.
Outcome Refused(Held why) { return {kGeneralFailure, why}; }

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

// Whether a conversion limits finite values to a range, so that a finite value it changed
// was clamped (the others change every value by design).
template <typename Convert>
constexpr bool kLimits = std::is_same_v<Convert, Clamp01>;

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

// Counting for the report is chosen at compile time: every row below is a template on its
// tally, NoTally without a report (its loops are the loops the transfer always ran) or a
// ValueTally while reporting (the same conversions, each value counted).
struct NoTally {};

template <typename Tally>
constexpr bool kCounting = std::is_same_v<Tally, ValueTally>;

// The values handed on as they are, counted while reporting.
template <typename Tally>
void CountAsIs(const float* values, std::size_t count, Tally& tally) {
    if constexpr (kCounting<Tally>) {
        for (std::size_t i = 0; i < count; ++i) tally.Add(values[i]);
    }
}

// --- decoding ------------------------------------------------------------------------------

// A single-texel, single-slice texture set as a constant: its up to four values decoded (the
// others 0) and handed to set(texel), which makes the host call.
template <typename Set>
Outcome SetConstant(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                    Set&& set) {
    std::array<float, 4> texel{};
    const std::size_t count = g.ValueCount();
    if (count == 0 || count > texel.size() ||
        !decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, texel.data())) [[unlikely]]
        return Refused(Held::Undecodable);
    return set(std::as_const(texel));
}

// A pixel buffer owned by the transfer and the image that wraps it without copying. The
// image is declared last, so it goes before its buffer.
struct WrappedImage {
    DecodeBuffer pixels;
    ImagePtr image;
    Held failure = Held::No;  // why there is no image
};

// A W x H image of `format` over a decode buffer (the conversion's, when it has them), which
// the decoder writes straight into and nothing fills first: every conversion writes each
// value of the image (a reused buffer holds the last texture's values, never read).
// The buffer starts with the texture's decoded values (C per texel); the format holds at
// least C floats per texel and the caller spreads the values out when it holds more. No
// image when the sizes cannot be held or the data cannot be read.
WrappedImage DecodeIntoImage(const axfdec::TextureDecoder& decoder, std::int32_t index,
                             const TextureGeometry& g, QorPixelImageFormat format) {
    const std::int32_t formatChannels = FloatsPerTexel(format);
    const std::size_t values = CheckedFloatCount({g.width, g.height, formatChannels});
    if (g.depth != 1 || g.channels > formatChannels || g.ValueCount() == 0 || values == 0)
        return {{}, nullptr, Held::TooLarge};
    WrappedImage wrapped;
    wrapped.pixels = DecodeBuffers::Take(values);
    wrapped.image.reset(new QorPixelImage(g.width, g.height, format, wrapped.pixels.get(), kQorNeverDeallocate));
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, wrapped.pixels.get()))
        return {{}, nullptr, Held::Undecodable};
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
template <typename Convert, typename Tally>
void ConvertEach(float* values, std::size_t count, Convert convert, Tally& tally) {
    if constexpr (kCounting<Tally>) {
        // Block by block: the values as read kept in a small buffer, the block converted by
        // the loop the transfer runs without a report, then counted from both sides with
        // the counts in registers. Counting beside each value kept the conversion scalar.
        constexpr std::size_t kBlock = 1024;
        float read[kBlock];
        for (std::size_t begin = 0; begin < count; begin += kBlock) {
            const std::size_t n = std::min(kBlock, count - begin);
            float* const block = values + begin;
            std::copy(block, block + n, read);
            for (std::size_t i = 0; i < n; ++i) block[i] = convert(block[i]);
            std::int64_t kept = 0, replaced = 0, clamped = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const bool outKept = !std::isfinite(block[i]);
                const bool inReplaced = !outKept && !std::isfinite(read[i]);
                kept += outKept;
                replaced += inReplaced;
                clamped += kLimits<Convert> && !outKept && !inReplaced && block[i] != read[i];
            }
            tally.kept += kept;
            tally.replaced += replaced;
            tally.clamped += clamped;
        }
    } else if constexpr (!std::is_same_v<Convert, Unchanged>) {
        for (std::size_t i = 0; i < count; ++i) values[i] = convert(values[i]);
    }
}

// Three values per texel, in place: x and y by convertXY, z by convertZ.
template <typename ConvertXY, typename ConvertZ, typename Tally>
void ConvertTexels3(float* p, std::size_t texels, ConvertXY convertXY, ConvertZ convertZ, Tally& tally) {
    if constexpr (std::is_same_v<ConvertXY, ConvertZ>) {
        // One conversion for all three: a single run over the values.
        ConvertEach(p, 3 * texels, convertXY, tally);
    } else if constexpr (kCounting<Tally>) {
        for (std::size_t i = 0; i < texels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                const float in = p[3 * i + c];
                p[3 * i + c] = c < 2 ? convertXY(in) : convertZ(in);
                tally.Add(in, p[3 * i + c], c < 2 ? kLimits<ConvertXY> : kLimits<ConvertZ>);
            }
        }
    } else {
        for (std::size_t i = 0; i < texels; ++i) {
            p[3 * i] = convertXY(p[3 * i]);
            p[3 * i + 1] = convertXY(p[3 * i + 1]);
            if constexpr (!std::is_same_v<ConvertZ, Unchanged>) p[3 * i + 2] = convertZ(p[3 * i + 2]);
        }
    }
}

// --- one row of the conversion table per function ----------------------------------------

// Each row returns what the host got and counts the values it changed into `tally`.

// One channel, converted by `convert`, into a one-float image or one value.
template <typename Convert, typename Tally>
Outcome TransferGray(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                     bool constant, VisMaterial* material, std::int32_t parameter, Convert convert,
                     Tally& tally) {
    if (constant)
        return SetConstant(decoder, index, g, [&](const std::array<float, 4>& texel) {
            const float value = convert(texel[0]);
            if constexpr (kCounting<Tally>) tally.Add(texel[0], value, kLimits<Convert>);
            return material->SetParameterValue1f(parameter, value);
        });
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatGrayFloat);
    if (!image.image) [[unlikely]] return Refused(image.failure);
    ConvertEach(image.pixels.get(), TexelCount(g), convert, tally);
    return Attach(material, parameter, std::move(image));
}

// kChannels < 3 values per texel spread out to the three floats of an RGB image, a single
// texel included: they land from channel kFirst on, the other channels are 0. A height h
// becomes (0, 0, h) (<1, 2>). Two channels sent anywhere but "roughness" and "anisotropy"
// have no defined layout; they are kept as they are, (c0, c1, 0) (<2, 0>), which keeps both
// values readable and leaves the image a plain RGB texture.
template <std::size_t kChannels, std::size_t kFirst, typename Tally>
Outcome TransferSpread(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                       VisMaterial* material, std::int32_t parameter, Tally& tally) {
    static_assert(kChannels < 3 && kFirst + kChannels <= 3);
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBFloat);
    if (!image.image) [[unlikely]] return Refused(image.failure);
    float* p = image.pixels.get();
    CountAsIs(p, kChannels * TexelCount(g), tally);
    // Spread from the back: texel i moves from kChannels*i to 3i, never before it, so no
    // value is overwritten unread.
    for (std::size_t i = TexelCount(g); i-- > 0;) {
        float texel[3] = {0.0f, 0.0f, 0.0f};
        for (std::size_t c = 0; c < kChannels; ++c) texel[kFirst + c] = p[kChannels * i + c];
        for (std::size_t c = 0; c < 3; ++c) p[3 * i + c] = texel[c];
    }
    return Attach(material, parameter, std::move(image));
}

// Two channels reduced to one by `reduce`: decoded into W*H*2 floats, written into a
// separate W*H buffer that a one-float image wraps without copying.
template <typename Reduce, typename Tally>
Outcome TransferLobe(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                     bool constant, VisMaterial* material, std::int32_t parameter, Reduce reduce,
                     Tally& tally) {
    if (constant)
        return SetConstant(decoder, index, g, [&](const std::array<float, 4>& texel) {
            const float value = reduce(texel[0], texel[1]);
            CountAsIs(&value, 1, tally);
            return material->SetParameterValue1f(parameter, value);
        });
    const std::size_t count = g.ValueCount();
    if (count == 0) [[unlikely]] return Refused(Held::TooLarge);
    const std::size_t n = TexelCount(g);
    // Every value is written before it is read: no zero-filling pass.
    DecodeBuffer lobe = DecodeBuffers::Take(count);
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, lobe.get())) [[unlikely]]
        return Refused(Held::Undecodable);
    DecodeBuffer reduced = DecodeBuffers::Take(n);
    for (std::size_t i = 0; i < n; ++i) reduced[i] = reduce(lobe[2 * i], lobe[2 * i + 1]);
    lobe.reset();
    CountAsIs(reduced.get(), n, tally);
    // Declared after its buffer, so the image is gone before the buffer is freed.
    ImagePtr image(new QorPixelImage(g.width, g.height, kQorPixelFormatGrayFloat, reduced.get(),
                                     kQorNeverDeallocate));
    return Attach(material, parameter, std::move(image));
}

// A colour component on its way into LinearToSrgb, which limits it to [0, 1] and turns a
// NaN into 1.
template <typename Tally>
void CountEncoded(float v, Tally& tally) {
    if constexpr (kCounting<Tally>) {
        if (!std::isfinite(v)) {
            ++tally.replaced;
        } else if (v < 0.0f || v > 1.0f) {
            ++tally.clamped;
        }
    }
}

// Three channels: x and y by convertXY, z by convertZ; a single texel as an sRGB-encoded
// constant colour.
template <typename ConvertXY, typename ConvertZ, typename Tally>
Outcome TransferColor(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                      bool constant, VisMaterial* material, std::int32_t parameter, ConvertXY convertXY,
                      ConvertZ convertZ, Tally& tally) {
    if (constant)
        return SetConstant(decoder, index, g, [&](const std::array<float, 4>& texel) {
            for (std::size_t c = 0; c < 3; ++c) CountEncoded(texel[c], tally);
            return material->SetParameterValue3f(parameter, LinearToSrgb(texel[0]), LinearToSrgb(texel[1]),
                                                 LinearToSrgb(texel[2]));
        });
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBFloat);
    if (!image.image) [[unlikely]] return Refused(image.failure);
    ConvertTexels3(image.pixels.get(), TexelCount(g), convertXY, convertZ, tally);
    return Attach(material, parameter, std::move(image));
}

// Four channels, as decoded: an image of four floats or four values, never encoded.
template <typename Tally>
Outcome TransferRgba(const axfdec::TextureDecoder& decoder, std::int32_t index, const TextureGeometry& g,
                     bool constant, VisMaterial* material, std::int32_t parameter, Tally& tally) {
    if (constant)
        return SetConstant(decoder, index, g, [&](const std::array<float, 4>& texel) {
            CountAsIs(texel.data(), texel.size(), tally);
            return material->SetParameterValue4f(parameter, texel[0], texel[1], texel[2], texel[3]);
        });
    WrappedImage image = DecodeIntoImage(decoder, index, g, kQorPixelFormatRGBAFloat);
    if (!image.image) [[unlikely]] return Refused(image.failure);
    CountAsIs(image.pixels.get(), 4 * TexelCount(g), tally);
    return Attach(material, parameter, std::move(image));
}

template <typename Tally>
Outcome TransferSingleSlice(const axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                            std::int32_t index, const TextureGeometry& g, bool constant,
                            VisMaterial* material, std::int32_t parameter, Tally& tally) {
    switch (g.channels) {
        case 1:
            // A one-channel lobe is isotropic: leaving out its anisotropy loses nothing, and
            // the report says nothing of it.
            if (target == "anisotropy") [[unlikely]] return kSkippedByRule;
            if (target == "displacement")
                return TransferSpread<1, 2>(decoder, index, g, material, parameter, tally);
            if (target == "anisotropyRotation")
                return TransferGray(decoder, index, g, constant, material, parameter, AnisotropyRotation{},
                                    tally);
            if (target == "roughness" || target == "clearcoatRoughness")
                return TransferGray(decoder, index, g, constant, material, parameter, SquareRoot{}, tally);
            return TransferGray(decoder, index, g, constant, material, parameter, Unchanged{}, tally);
        case 2:
            if (target == "roughness")
                return TransferLobe(decoder, index, g, constant, material, parameter, LobeRoughness{}, tally);
            if (target == "anisotropy")
                return TransferLobe(decoder, index, g, constant, material, parameter, LobeAnisotropy{},
                                    tally);
            return TransferSpread<2, 0>(decoder, index, g, material, parameter, tally);
        case 3: {
            const bool normal = target == "normal" || target == "clearcoatNormal";
            // A single normal says nothing a flat surface does not; it is left out.
            if (constant && (normal || target == "clearcoat_normal")) [[unlikely]]
                return {kSkippedByRule, Held::SingleNormal};
            if (normal)
                return TransferColor(decoder, index, g, constant, material, parameter, NormalComponent{},
                                     Unchanged{}, tally);
            if (target == "albedo" || target == "specularTint")
                return TransferColor(decoder, index, g, constant, material, parameter, Clamp01{}, Clamp01{},
                                     tally);
            return TransferColor(decoder, index, g, constant, material, parameter, Unchanged{}, Unchanged{},
                                 tally);
        }
        case 4:
            return TransferRgba(decoder, index, g, constant, material, parameter, tally);
        [[unlikely]] default:
            return Refused(Held::ChannelCount);
    }
}

// A stack of three-channel slices becomes one layered texture: all slices decoded into one
// buffer, each image wrapping its slice of it without copying.
template <typename Tally>
Outcome TransferSliceStack(const axfdec::TextureDecoder& decoder, std::int32_t index,
                           const TextureGeometry& g, bool constant, VisMaterial* material,
                           std::int32_t parameter, Tally& tally) {
    if (g.channels != 3) [[unlikely]] return Refused(Held::StackChannels);
    const std::size_t count = g.ValueCount();  // D*H*W*3, checked
    if (count == 0) [[unlikely]] return Refused(Held::TooLarge);
    DecodeBuffer values = DecodeBuffers::Take(count);
    if (!decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, values.get())) [[unlikely]]
        return Refused(Held::Undecodable);
    if (constant && g.depth == 1) [[unlikely]] return {kQorOk, Held::SingleTexelStack};
    CountAsIs(values.get(), count, tally);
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
template <typename Tally>
Outcome TransferTransmissionSplit(const axfdec::TextureDecoder& decoder, std::int32_t index,
                                  const TextureGeometry& g, bool isArray, bool constant,
                                  VisMaterial* material, Tally& tally) {
    if (g.depth != 1 || isArray || g.channels != 1) [[unlikely]] return {kSkippedByRule, Held::SplitShape};
    WrappedImage translucency = DecodeIntoImage(decoder, index, g, kQorPixelFormatGrayFloat);
    if (!translucency.image) [[unlikely]] return Refused(translucency.failure);
    ImagePtr transparency(new QorPixelImage(g.width, g.height, kQorPixelFormatGrayFloat));
    float* t = translucency.pixels.get();
    float* p = transparency->GetFloatingPixelsToModify();
    const std::size_t n = TexelCount(g);
    for (std::size_t i = 0; i < n; ++i) {
        const float root = std::sqrt(t[i]);
        // Limited to 1, which also makes 1 of the NaN of a negative or NaN value.
        const float m = std::min(1.0f, root);
        if constexpr (kCounting<Tally>) tally.Add(root, m, true);
        const bool translucent = m > kTranslucencyThreshold;
        t[i] = translucent ? m : 0.0f;
        p[i] = translucent ? 1.0f - m : 1.0f;
    }
    const std::int32_t translucencyIndex = material->GetParameterIndex("translucency");
    const std::int32_t transparencyIndex = material->GetParameterIndex("transparency");
    if (translucencyIndex < 0) [[unlikely]]
        return {kInvalidArgument, Held::NoParameter, "translucency"};
    if (transparencyIndex < 0) [[unlikely]]
        return {kInvalidArgument, Held::NoParameter, "transparency"};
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

template <typename Tally>
Outcome Transfer(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                 std::int32_t textureIndex, VisMaterial* material, Tally& tally) {
    TextureGeometry g;
    if (!ReadTextureGeometry(decoder, textureIndex, g)) [[unlikely]] return Refused(Held::SizeUnreadable);
    if (g.depth < 1) [[unlikely]] return Refused(Held::NoSlice);
    int mipLevels = 0, width = 0, height = 0, depth = 0, channels = 0;
    bool isArray = false;
    if (!decoder.getTextureParams(textureIndex, mipLevels, width, height, depth, channels, isArray)) [[unlikely]]
        return Refused(Held::ParamsUnreadable);
    const bool constant = g.width == 1 && g.height == 1;
    if (target == "transmissionRoughness")
        return TransferTransmissionSplit(decoder, textureIndex, g, isArray, constant, material, tally);
    const std::int32_t parameter = material->GetParameterIndex(target);
    if (parameter < 0) [[unlikely]] return {kInvalidArgument, Held::NoParameter};
    if (g.depth != 1 || isArray)
        return TransferSliceStack(decoder, textureIndex, g, constant, material, parameter, tally);
    return TransferSingleSlice(decoder, target, textureIndex, g, constant, material, parameter, tally);
}

// Why a texture was held back, as the report says it.
std::string HeldReason(Held held, const TextureGeometry* g) {
    const auto geometry = [&] {
        if (g == nullptr) return std::string();
        return " (" + std::to_string(g->width) + " x " + std::to_string(g->height) + " texels, " +
               std::to_string(g->depth) + " slice(s), " + std::to_string(g->channels) + " channel(s))";
    };
    switch (held) {
        case Held::SizeUnreadable: return "its size cannot be read";
        case Held::NoSlice: return "it has no slice" + geometry();
        case Held::ParamsUnreadable: return "its texture parameters cannot be read";
        case Held::TooLarge: return "its size cannot be held" + geometry();
        case Held::Undecodable: return "the AxF decoding library could not decode its data";
        case Held::ChannelCount: return "only 1 to 4 channels are transferred" + geometry();
        case Held::StackChannels: return "a slice stack must have 3 channels" + geometry();
        case Held::SplitShape:
            return "a transmission roughness must be one channel of one slice" + geometry();
        case Held::SingleNormal: return "a single-texel normal is left out: the surface is shaded flat";
        case Held::SingleTexelStack: return "a single texel flagged as a slice array is left out";
        case Held::No:
        case Held::NoParameter: break;
    }
    return std::string();
}

void ReportTransfer(const axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                    std::int32_t index, const Outcome& outcome, const ValueTally& tally,
                    FindingSeverity refusal) {
    const std::string texture = TextureLabel(decoder, index);
    const std::string parameter = target.CastToCharPtr();
    // The split writes its values to two parameters; they are told under the first.
    const bool split = target == "transmissionRoughness";
    ReportTally(split ? "translucency" : parameter.c_str(), "texture " + Quoted(texture), tally,
                split ? "[0, 1] once square-rooted" : "[0, 1]");
    // Only a failing status fails a converter that carries it; a skip never does.
    const FindingSeverity severity = outcome.status < 0 ? refusal : FindingSeverity::Loss;
    switch (outcome.held) {
        case Held::No:
            if (outcome.status < 0) {
                Find(severity, "texture.refused", texture,
                     "not transferred to " + Quoted(parameter) + ": the host refused it (status " +
                         FormatStatus(outcome.status) + ")");
            }
            return;
        case Held::NoParameter: {
            const std::string missing = outcome.parameter != nullptr ? outcome.parameter : parameter;
            Find(severity, "parameter.unknown", missing,
                 "the host model has no parameter " + Quoted(missing) + ": texture " + Quoted(texture) +
                     " is not transferred");
            return;
        }
        case Held::SingleNormal:
        case Held::SingleTexelStack:
            Find(FindingSeverity::Note, "texture.skipped", texture,
                 "not transferred to " + Quoted(parameter) + ": " + HeldReason(outcome.held, nullptr));
            return;
        default: {
            TextureGeometry g;
            const bool known = outcome.held != Held::SizeUnreadable && ReadTextureGeometry(decoder, index, g);
            Find(severity, "texture.refused", texture,
                 "not transferred to " + Quoted(parameter) + ": " + HeldReason(outcome.held, known ? &g : nullptr));
            return;
        }
    }
}

}  // namespace

QorStatus TransferTexture(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                          std::int32_t textureIndex, VisMaterial* material) {
    return TransferTexture(decoder, target, textureIndex, material, FindingSeverity::Loss);
}

QorStatus TransferTexture(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                          std::int32_t textureIndex, VisMaterial* material, Vis::FindingSeverity refusal) {
    if (material == nullptr) return kInvalidArgument;
    // Without a report the transfer runs as it always ran, and is the path to optimise.
    if (!matcore::Reporting()) [[likely]] {
        NoTally quiet;
        return Transfer(decoder, target, textureIndex, material, quiet).status;
    }
    ValueTally tally;
    const Outcome outcome = Transfer(decoder, target, textureIndex, material, tally);
    ReportTransfer(decoder, target, textureIndex, outcome, tally, refusal);
    return outcome.status;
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
    if (!decoder.getTextureSizeMM(textureIndex, widthMM, heightMM) && matcore::Reporting()) {
        Find(FindingSeverity::Loss, "texture.no_size", TextureLabel(decoder, textureIndex),
             "its physical size cannot be read: it is registered as 0 x 0 mm and "
             "'flakes_uv_trf_scale' is set to 0");
    }
    data.textureSizes.emplace(key, QorMathVector2Df(widthMM, heightMM));
    // The only caller that registers flakes (car paint) carries this status: a refusal
    // fails the material.
    return Set1f(material, "flakes_uv_trf_scale", widthMM * 0.001f, FindingSeverity::Error);
}

}  // namespace axfimport
