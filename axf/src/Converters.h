// Inside the AxF import: texture reading and transfer into material parameters, and one
// converter per representation class. Every converter receives an AxFRepresentationDecoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "axfimport/AxFImport.h"
#include "matimport/ApplicationData.h"
#include "matimport/ConversionReport.h"

namespace axfimport {

// A texture skipped by rule.
constexpr QorStatus kSkippedByRule = 1;

// Decoders made by TextureDecoder::create and createSpectral go back through the static
// destroy; decoders of layers through their member destroy.
struct DecoderDeleter {
    void operator()(axfdec::TextureDecoder* decoder) const {
        axfdec::TextureDecoder::destroy(&decoder);
    }
};
struct LayerDecoderDeleter {
    void operator()(axfdec::TextureDecoder* decoder) const { decoder->destroy(); }
};
using DecoderPtr = std::unique_ptr<axfdec::TextureDecoder, DecoderDeleter>;
using LayerDecoderPtr = std::unique_ptr<axfdec::TextureDecoder, LayerDecoderDeleter>;

// A decoder (owned) and the representation it was made for (owned by the open file).
struct AxFRepresentationDecoder {
    DecoderPtr decoder;
    axfdec::AxFRepresentationHandle* representation = nullptr;
};

// --- reading textures ----------------------------------------------------------------

// Geometry of a texture at level 0.
struct TextureGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t channels = 0;
    std::int32_t dataType = 0;
    // width*height*depth*channels, or 0 when a size is below 1 or the product overflows
    // what can be allocated.
    std::size_t ValueCount() const;
};

bool ReadTextureGeometry(const axfdec::TextureDecoder& decoder, std::int32_t index,
                         TextureGeometry& geometry);
// Decodes a whole texture as 32-bit floats into values (resized to its full size); false
// when the geometry or data cannot be read or the size cannot be allocated.
bool DecodeTextureFloats(const axfdec::TextureDecoder& decoder, std::int32_t index,
                         std::vector<float>& values, TextureGeometry* geometry = nullptr);
// Reads a texture or property name through a zero-filled 256-byte buffer.
bool ReadTextureName(const axfdec::TextureDecoder& decoder, std::int32_t index, std::string& name);
bool ReadPropertyName(const axfdec::TextureDecoder& decoder, std::int32_t index, std::string& name);
// The decoder's compatibility profile through a zero-filled 256-byte buffer ("" when unreadable).
std::string ReadCompatibilityProfile(const axfdec::TextureDecoder& decoder);

// --- texture transfer --------------------------------------------------------------

QorStatus TransferTexture(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                          std::int32_t textureIndex, VisMaterial* material);
// The same transfer for a converter whose status carries it (car paint): a texture that
// fails is reported with `refusal` as its severity rather than as a loss.
QorStatus TransferTexture(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                          std::int32_t textureIndex, VisMaterial* material,
                          Vis::FindingSeverity refusal);
QorStatus RegisterTextureSize(axfdec::TextureDecoder& decoder, const QorUnicodeString& target,
                              std::int32_t textureIndex, Vis::ExtMaterialApplicationData& data);

// --- SVBRDF ------------------------------------------------------------------------

QorStatus ConvertSvbrdf(AxFRepresentationDecoder& decoder, VisMaterial* material);
QorStatus TransferSvbrdfTextures(axfdec::TextureDecoder& decoder, VisMaterial* material);
QorStatus RegisterSvbrdfTextureSizes(AxFRepresentationDecoder& decoder,
                                     Vis::ExtMaterialApplicationData& data);
QorStatus FresnelToIor(axfdec::TextureDecoder& decoder, std::int32_t textureIndex, float& ior);
void EnsureSpecular(VisMaterial* material);

// --- car paint ---------------------------------------------------------------------

QorStatus ConvertCarPaint(AxFRepresentationDecoder& decoder, Vis::ExtMaterialApplicationData& data);

// --- volumes and transmissive layers -----------------------------------------------

QorStatus ConvertVolumetric(AxFRepresentationDecoder& decoder, VisMaterial* material);
QorStatus ConvertTransmissiveLayered(AxFRepresentationDecoder& decoder, VisMaterial* material);
// layer is -1 for the whole representation, else the layer to decode.
QorStatus ConvertVolume(axfdec::AxFRepresentationHandle* representation, std::int32_t layer,
                        axfdec::TextureDecoder& decoder, bool transparency, VisMaterial* material);
QorStatus TransferTransmissiveLayer(axfdec::TextureDecoder& decoder, bool clearcoat,
                                    VisMaterial* material);
bool IsLayeredRepresentation(axfdec::TextureDecoder& decoder);
QorStatus ReadRgbTexel(axfdec::TextureDecoder& decoder, std::int32_t index, float& r, float& g,
                       float& b);

constexpr int kSpectralSampleCount = 31;
// 31 samples at 400, 410, ..., 700 nm to linear "sRGB,E", each channel in [0, 1].
std::array<float, 3> SpectrumToRgb(const std::array<float, kSpectralSampleCount>& values);
// The same colour before it is limited to [0, 1], for the report of what the limit changed.
std::array<float, 3> SpectrumToUnlimitedRgb(const std::array<float, kSpectralSampleCount>& values);

}  // namespace axfimport
