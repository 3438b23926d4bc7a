// Volumetric media and transmissive layered materials: absorption and scattering
// coefficients to the TalvernPBR volume parameters, and the layers of a "TransmissiveLayered"
// representation to its interface parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Common.h"
#include "axfimport/Converters.h"

namespace {

using axfimport::kDefaultIor;
using axfimport::Set1f;
using axfimport::Set3f;
using Spectrum = std::array<float, kSpectralSampleCount>;

// Absorption and scattering coefficients before a texture gives them.
constexpr float kCoefficientStart = 1.0f;

const char* const kLayeringProfile = "AxFLayering";
const char* const kClearcoatLayerProfile = "AxFSvbsdfGGXDiracSimpleNoRefract";
const char* const kRoughInterfaceProfile = "AxFSvbsdfGGX";
const char* const kSvbrdfLayerProfile = "AxFEPSvbrdfGGX";
const char* const kVolumeLayerProfile = "AxFVolumetric";

QorStatus Set3f(VisMaterial* material, const char* name, const std::array<float, 3>& v) {
    return Set3f(material, name, v[0], v[1], v[2]);
}

// The first `count` values of a texture, `pad` where it has fewer. The decoder writes the
// whole texture, so it is decoded at its full size and cut afterwards. False (out
// untouched) when the texture cannot be decoded.
bool ReadLeadingValues(const axfdec::TextureDecoder& decoder, std::int32_t index, float* out,
                       std::size_t count, float pad = 0.0f) {
    std::vector<float> values;
    if (!DecodeTextureFloats(decoder, index, values)) return false;
    const std::size_t taken = std::min(count, values.size());
    std::copy_n(values.begin(), taken, out);
    std::fill(out + taken, out + count, pad);
    return true;
}

// van de Hulst's approximation of the diffuse albedo of a semi-infinite medium with
// single-scattering albedo sigmaS / (sigmaA + sigmaS) and phase-function asymmetry g.
float DiffuseAlbedo(float sigmaA, float sigmaS, float g) {
    const float albedo = sigmaS / (sigmaA + sigmaS);
    const float s = std::sqrt((1.0f - albedo) / (1.0f - g * albedo));
    return (1.0f - 0.139f * s) * (1.0f - s) / (1.0f + 1.17f * s);
}

// The sampling wavelengths in nanometres: 400, 410, ..., 700.
Spectrum SampleWavelengths() {
    Spectrum wavelengths{};
    for (int k = 0; k < kSpectralSampleCount; ++k)
        wavelengths[static_cast<std::size_t>(k)] = 400.0f + 10.0f * static_cast<float>(k);
    return wavelengths;
}

// Reads "PhaseFuncG" (also setting "subsurfaceAnisotropy" at once) and the two
// coefficient textures of a volume decoder; each coefficient holds `count` values, and a
// texture with fewer gives `pad` for the rest. A texture that cannot be decoded leaves what
// the caller started with.
void ReadVolumeTextures(axfdec::TextureDecoder& decoder, VisMaterial* material, float* sigmaA,
                        float* sigmaS, std::size_t count, float pad, float& g) {
    const std::int32_t textures = decoder.getNumTextures();
    std::string name;
    for (std::int32_t i = 0; i < textures; ++i) {
        if (!ReadTextureName(decoder, i, name)) continue;
        if (name == "PhaseFuncG") {
            if (ReadLeadingValues(decoder, i, &g, 1)) Set1f(material, "subsurfaceAnisotropy", g);
        } else if (name == "SigmaA") {
            ReadLeadingValues(decoder, i, sigmaA, count, pad);
        } else if (name == "SigmaS") {
            ReadLeadingValues(decoder, i, sigmaS, count, pad);
        }
    }
}

// The diffuse albedo and the attenuation of a volume, per channel or per wavelength.
template <std::size_t N>
struct VolumeSamples {
    std::array<float, N> subsurface{};
    std::array<float, N> attenuation{};
};

// Both coefficients start at 1 per sample, in the spectral path as in the RGB one, so that
// a volume without "SigmaA" or "SigmaS" converts alike in both; g starts at 0. A coefficient
// texture with fewer values than samples gives `pad` for the missing ones.
template <std::size_t N>
VolumeSamples<N> EvaluateVolume(axfdec::TextureDecoder& decoder, VisMaterial* material, float pad) {
    std::array<float, N> sigmaA;
    std::array<float, N> sigmaS;
    sigmaA.fill(kCoefficientStart);
    sigmaS.fill(kCoefficientStart);
    float g = 0.0f;
    ReadVolumeTextures(decoder, material, sigmaA.data(), sigmaS.data(), N, pad, g);
    VolumeSamples<N> samples;
    for (std::size_t i = 0; i < N; ++i) {
        samples.subsurface[i] = DiffuseAlbedo(sigmaA[i], sigmaS[i], g);
        samples.attenuation[i] = std::exp(-(sigmaA[i] + sigmaS[i]));
    }
    return samples;
}

// A coefficient texel of fewer than three values is read as ReadRgbTexel reads one, with
// zeros in the missing channels.
void ConvertRgbVolume(axfdec::TextureDecoder& decoder, VisMaterial* material) {
    const VolumeSamples<3> rgb = EvaluateVolume<3>(decoder, material, 0.0f);
    Set3f(material, "subsurfaceColor", rgb.subsurface);
    Set3f(material, "attenuationColor", rgb.attenuation);
}

// A coefficient array shorter than the 31 wavelengths (a texture that is not spectral) keeps
// the start value 1 at the wavelengths it does not reach, as a volume without the texture
// has at all of them; zeros there would make a 0 / 0 albedo wherever both arrays are short.
void ConvertSpectralVolume(axfdec::TextureDecoder& decoder, VisMaterial* material) {
    const VolumeSamples<kSpectralSampleCount> spectra =
        EvaluateVolume<kSpectralSampleCount>(decoder, material, kCoefficientStart);
    Set3f(material, "subsurfaceColor", SpectrumToRgb(spectra.subsurface));
    Set3f(material, "attenuationColor", SpectrumToRgb(spectra.attenuation));
}

// The mean of a layer's "IOR" texture, or 1.5 when it cannot be decoded or is a stack.
float MeanIor(const axfdec::TextureDecoder& decoder, std::int32_t index) {
    std::vector<float> values;
    TextureGeometry geometry;
    // Asked for as floats: the stored type may be narrower or wider than a float.
    if (!DecodeTextureFloats(decoder, index, values, &geometry) || geometry.depth != 1)
        return kDefaultIor;
    const float count = static_cast<float>(values.size());
    float mean = 0.0f;
    for (const float v : values) mean += v / count;
    return mean;
}

}  // namespace

bool IsLayeredRepresentation(axfdec::TextureDecoder& decoder) {
    return ReadCompatibilityProfile(decoder) == kLayeringProfile && decoder.getNumLayers() >= 2;
}

QorStatus ReadRgbTexel(axfdec::TextureDecoder& decoder, std::int32_t index, float& r, float& g,
                       float& b) {
    std::array<float, 3> rgb{};
    if (!ReadLeadingValues(decoder, index, rgb.data(), rgb.size())) return kUnexpectedFailure;
    r = rgb[0];
    g = rgb[1];
    b = rgb[2];
    return kQorOk;
}

QorStatus ConvertVolumetric(AxFRepresentationDecoder& decoder, VisMaterial* material) {
    Set3f(material, "sheenColor", 0.0f, 0.0f, 0.0f);
    return ConvertVolume(decoder.representation, -1, *decoder.decoder, true, material);
}

QorStatus ConvertVolume(axfdec::AxFRepresentationHandle* representation, std::int32_t layer,
                        axfdec::TextureDecoder& decoder, bool transparency, VisMaterial* material) {
    material->SetParameterValue1i(material->GetParameterIndex("thinWalled"), 0);
    Set1f(material, "attenuationDistance", 1.0f);
    if (transparency) Set1f(material, "transparency", 1.0f);

    const std::int32_t properties = decoder.getNumProperties();
    std::string name;
    for (std::int32_t i = 0; i < properties; ++i) {
        if (!ReadPropertyName(decoder, i, name) || name != "IOR") continue;
        float ior = kDefaultIor;
        decoder.getProperty(i, &ior, axfdec::TYPE_FLOAT, sizeof(ior));
        Set1f(material, "ior", ior);
        break;
    }

    if (!axfdec::axfGetRepresentationIsSpectral(representation)) {
        ConvertRgbVolume(decoder, material);
        return kQorOk;
    }

    // The spectral decoder, and the layer decoder made from it, are released with the
    // static destroy; the layer decoder goes first.
    const Spectrum wavelengths = SampleWavelengths();
    DecoderPtr spectral(axfdec::TextureDecoder::createSpectral(
        representation, wavelengths.data(), kSpectralSampleCount, 1, 0, nullptr, nullptr));
    if (!spectral) return kGeneralFailure;
    DecoderPtr layerDecoder;
    if (layer >= 0) {
        if (!IsLayeredRepresentation(*spectral)) return kGeneralFailure;
        layerDecoder.reset(spectral->createLayerDecoder(layer, nullptr, nullptr));
        if (!layerDecoder) return kGeneralFailure;
    }
    ConvertSpectralVolume(layerDecoder ? *layerDecoder : *spectral, material);
    return kQorOk;
}

QorStatus TransferTransmissiveLayer(axfdec::TextureDecoder& decoder, bool clearcoat,
                                    VisMaterial* material) {
    Set1f(material, "clearcoat", clearcoat ? 1.0f : 0.0f);
    const std::int32_t textures = decoder.getNumTextures();
    std::string name;
    for (std::int32_t i = 0; i < textures; ++i) {
        if (!ReadTextureName(decoder, i, name)) continue;
        // A clear-coat layer gives only its roughness and normal; the rest belongs to a
        // transmissive interface.
        if (name == "SpecularRoughness") {
            TransferTexture(decoder, clearcoat ? "clearcoatRoughness" : "roughness", i, material);
        } else if (name == "Normal") {
            TransferTexture(decoder, clearcoat ? "clearcoatNormal" : "normal", i, material);
        } else if (clearcoat) {
            continue;
        } else if (name == "TransmissionRoughness") {
            TransferTexture(decoder, "transmissionRoughness", i, material);
        } else if (name == "IOR") {
            Set1f(material, "ior", MeanIor(decoder, i));
        } else if (name == "TransmissionColor") {
            TransferTexture(decoder, "albedo", i, material);
        }
    }
    return kQorOk;
}

QorStatus ConvertTransmissiveLayered(AxFRepresentationDecoder& decoder, VisMaterial* material) {
    axfdec::TextureDecoder& whole = *decoder.decoder;
    if (!IsLayeredRepresentation(whole)) return kGeneralFailure;

    axfimport::SetSurfaceDefaults(material, axfimport::SurfaceKind::TransmissiveLayered);

    bool clearcoat = false;
    {
        const LayerDecoderPtr interfaceLayer(whole.createLayerDecoder(0, nullptr, nullptr));
        if (!interfaceLayer) return kGeneralFailure;
        const std::string profile = ReadCompatibilityProfile(*interfaceLayer);
        if (profile == kClearcoatLayerProfile) {
            clearcoat = true;
        } else if (profile != kRoughInterfaceProfile) {
            return kGeneralFailure;
        }
        const QorStatus status = TransferTransmissiveLayer(*interfaceLayer, clearcoat, material);
        if (status < 0) return status;
    }

    const LayerDecoderPtr baseLayer(whole.createLayerDecoder(1, nullptr, nullptr));
    if (!baseLayer) return kGeneralFailure;
    const std::string profile = ReadCompatibilityProfile(*baseLayer);
    if (profile == kSvbrdfLayerProfile) return TransferSvbrdfTextures(*baseLayer, material);
    // A clear coat over a volume makes the material transparent.
    if (profile == kVolumeLayerProfile)
        return ConvertVolume(decoder.representation, 1, *baseLayer, clearcoat, material);
    return kGeneralFailure;
}
