// Volumetric media and transmissive layered materials: absorption and scattering
// coefficients to the TalvernPBR volume parameters, and the layers of a "TransmissiveLayered"
// representation to its interface parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Common.h"
#include "Converters.h"
#include "Findings.h"

namespace axfimport {

namespace {

using Spectrum = std::array<float, kSpectralSampleCount>;

// Absorption and scattering coefficients before a texture gives them.
constexpr float kCoefficientStart = 1.0f;

const char* const kLayeringProfile = "AxFLayering";
const char* const kClearcoatLayerProfile = "AxFSvbsdfGGXDiracSimpleNoRefract";
const char* const kRoughInterfaceProfile = "AxFSvbsdfGGX";
const char* const kSvbrdfLayerProfile = "AxFEPSvbrdfGGX";
const char* const kVolumeLayerProfile = "AxFVolumetric";

// What the volume and layer mappings take, for the report of what a decoder holds besides.
constexpr const char* kVolumeTextures[] = {"PhaseFuncG", "SigmaA", "SigmaS"};
constexpr const char* kVolumeProperties[] = {"IOR"};
constexpr DecoderRules kVolumeRules{
    "the volume mapping", kVolumeTextures, {}, nullptr, kVolumeProperties, true};
constexpr const char* kInterfaceTextures[] = {"SpecularRoughness", "TransmissionRoughness", "Normal",
                                              "IOR", "TransmissionColor"};
constexpr const char* kClearcoatTextures[] = {"SpecularRoughness", "Normal"};
constexpr const char* kClearcoatLeft[] = {"TransmissionRoughness", "IOR", "TransmissionColor"};
constexpr DecoderRules kInterfaceRules{"the transmissive interface layer", kInterfaceTextures};
constexpr DecoderRules kClearcoatRules{
    "the clear-coat layer", kClearcoatTextures, kClearcoatLeft,
    "a clear-coat layer gives only its roughness and its normal"};
// The representation as a whole: only its layers are converted.
constexpr DecoderRules kLayeringRules{"the layered mapping, which converts its layers only", {}};

// Colours limited to [0, 1] by less than one 8-bit step are not told: the observer table's
// normalisation alone leaves a flat spectrum of ones a little above 1 in green.
constexpr float kColorLimitTolerance = 1.0f / 255.0f;

// What the report says of one texture a volume reads a few values of.
struct LeadingReading {
    bool decoded = false;
    std::size_t values = 0;
    // The values past the ones taken do not all repeat them (other texels or channels differ).
    bool varies = false;
};

// Beside the setter of three floats, which this overload would hide here otherwise.
using axfimport::Set3f;
QorStatus Set3f(VisMaterial* material, const char* name, const std::array<float, 3>& v) {
    return Set3f(material, name, v[0], v[1], v[2]);
}

// The first `count` values of a texture, `pad` where it has fewer. The decoder writes the
// whole texture, so it is decoded at its full size and cut afterwards. False (out
// untouched) when the texture cannot be decoded.
bool ReadLeadingValues(const axfdec::TextureDecoder& decoder, std::int32_t index, float* out,
                       std::size_t count, float pad = 0.0f, LeadingReading* reading = nullptr) {
    std::vector<float> values;
    if (!DecodeTextureFloats(decoder, index, values)) return false;
    if (reading != nullptr) {
        reading->decoded = true;
        reading->values = values.size();
        for (std::size_t i = count; i < values.size() && !reading->varies; ++i)
            reading->varies = values[i] != values[i % count];
    }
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
    const bool reporting = matcore::Reporting();
    std::string name;
    for (std::int32_t i = 0; i < textures; ++i) {
        if (!ReadTextureName(decoder, i, name)) continue;
        LeadingReading reading;
        LeadingReading* read = reporting ? &reading : nullptr;
        const char* what = nullptr;
        std::size_t taken = count;
        if (name == "PhaseFuncG") {
            if (ReadLeadingValues(decoder, i, &g, 1, 0.0f, read)) Set1f(material, "subsurfaceAnisotropy", g);
            what = "the asymmetry g keeps 0";
            taken = 1;
        } else if (name == "SigmaA") {
            ReadLeadingValues(decoder, i, sigmaA, count, pad, read);
            what = "the absorption coefficients keep 1";
        } else if (name == "SigmaS") {
            ReadLeadingValues(decoder, i, sigmaS, count, pad, read);
            what = "the scattering coefficients keep 1";
        }
        if (read == nullptr || what == nullptr) continue;
        if (!reading.decoded) {
            Find(FindingSeverity::Loss, "texture.refused", name,
                 std::string("the AxF decoding library could not decode its data: ") + what);
        } else if (reading.varies) {
            Find(FindingSeverity::Loss, "texture.reduced", name,
                 "only its first " + std::to_string(taken) + " of " + std::to_string(reading.values) +
                     " values are used, and the others differ: a volume takes one value per channel");
        }
    }
}

// A volume colour as it goes to the host: values not finite reach it as they are.
void ReportVolumeColor(const char* parameter, const std::array<float, 3>& rgb) {
    ValueTally tally;
    for (const float v : rgb) tally.Add(v);
    ReportTally(parameter, "the volume's coefficients", tally, "[0, 1]");
}

// A colour of a spectrum, limited to [0, 1] by SpectrumToRgb: what the limit changed.
void ReportSpectralColor(const char* parameter, const Spectrum& spectrum) {
    ValueTally tally;
    for (const float v : SpectrumToUnlimitedRgb(spectrum)) {
        if (!std::isfinite(v)) {
            ++tally.replaced;
        } else if (v < -kColorLimitTolerance || v > 1.0f + kColorLimitTolerance) {
            ++tally.clamped;
        }
    }
    ReportTally(parameter, "the colour of the volume's spectra", tally, "[0, 1]");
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
    if (matcore::Reporting()) {
        ReportVolumeColor("subsurfaceColor", rgb.subsurface);
        ReportVolumeColor("attenuationColor", rgb.attenuation);
    }
    Set3f(material, "subsurfaceColor", rgb.subsurface);
    Set3f(material, "attenuationColor", rgb.attenuation);
}

// A coefficient array shorter than the 31 wavelengths (a texture that is not spectral) keeps
// the start value 1 at the wavelengths it does not reach, as a volume without the texture
// has at all of them; zeros there would make a 0 / 0 albedo wherever both arrays are short.
void ConvertSpectralVolume(axfdec::TextureDecoder& decoder, VisMaterial* material) {
    const VolumeSamples<kSpectralSampleCount> spectra =
        EvaluateVolume<kSpectralSampleCount>(decoder, material, kCoefficientStart);
    if (matcore::Reporting()) {
        ReportSpectralColor("subsurfaceColor", spectra.subsurface);
        ReportSpectralColor("attenuationColor", spectra.attenuation);
    }
    Set3f(material, "subsurfaceColor", SpectrumToRgb(spectra.subsurface));
    Set3f(material, "attenuationColor", SpectrumToRgb(spectra.attenuation));
}

// The mean of a layer's "IOR" texture, or 1.5 when it cannot be decoded or is a stack.
float MeanIor(const axfdec::TextureDecoder& decoder, std::int32_t index) {
    std::vector<float> values;
    TextureGeometry geometry;
    // Asked for as floats: the stored type may be narrower or wider than a float.
    const bool decoded = DecodeTextureFloats(decoder, index, values, &geometry);
    if (!decoded || geometry.depth != 1) {
        if (matcore::Reporting()) {
            Find(FindingSeverity::Loss, "texture.refused", "IOR",
                 std::string("not converted to 'ior': ") +
                     (decoded ? "it is a stack of slices, of which no mean is taken"
                              : "the AxF decoding library could not decode its data") +
                     "; 'ior' is set to " + FormatValue(kDefaultIor));
        }
        return kDefaultIor;
    }
    const float count = static_cast<float>(values.size());
    float mean = 0.0f;
    for (const float v : values) mean += v / count;
    if (matcore::Reporting()) {
        ValueTally tally;
        for (const float v : values) tally.Add(v);
        ReportTally("ior", "texture 'IOR'", tally, "[1, 1e8]");
        const bool varies = std::any_of(values.begin(), values.end(), [&](float v) { return v != values[0]; });
        if (tally.Empty() && varies) {
            Find(FindingSeverity::Loss, "texture.reduced", "IOR",
                 "its " + std::to_string(values.size()) + " values vary, but 'ior' takes one: their mean " +
                     FormatValue(mean) + " is used");
        }
    }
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
    Set1i(material, "thinWalled", 0);
    Set1f(material, "attenuationDistance", 1.0f);
    if (transparency) Set1f(material, "transparency", 1.0f);

    const std::int32_t properties = decoder.getNumProperties();
    std::string name;
    for (std::int32_t i = 0; i < properties; ++i) {
        if (!ReadPropertyName(decoder, i, name) || name != "IOR") continue;
        float ior = kDefaultIor;
        if (!decoder.getProperty(i, &ior, axfdec::TYPE_FLOAT, sizeof(ior)) && matcore::Reporting()) {
            Find(FindingSeverity::Loss, "property.refused", name,
                 "cannot be read as a float: 'ior' is set to " + FormatValue(ior));
        }
        Set1f(material, "ior", ior);
        break;
    }

    if (!axfdec::axfGetRepresentationIsSpectral(representation)) {
        ConvertRgbVolume(decoder, material);
        ReportLeftovers(decoder, kVolumeRules);
        return kQorOk;
    }

    // The spectral decoder, and the layer decoder made from it, are released with the
    // static destroy; the layer decoder goes first.
    const Spectrum wavelengths = SampleWavelengths();
    DecoderPtr spectral(axfdec::TextureDecoder::createSpectral(
        representation, wavelengths.data(), kSpectralSampleCount, 1, 0, nullptr, nullptr));
    if (!spectral) {
        if (matcore::Reporting()) {
            Find(FindingSeverity::Error, "decoder.not_opened", std::string(),
                 "the AxF decoding library opened no spectral decoder on the volume: its colours are not set");
        }
        return kGeneralFailure;
    }
    DecoderPtr layerDecoder;
    if (layer >= 0) {
        if (!IsLayeredRepresentation(*spectral)) {
            if (matcore::Reporting()) {
                Find(FindingSeverity::Error, "representation.not_layered", std::string(),
                     "the spectral representation has no layer " + std::to_string(layer) +
                         " (it is not \"AxFLayering\" with two layers or more): the volume's colours are not set");
            }
            return kGeneralFailure;
        }
        layerDecoder.reset(spectral->createLayerDecoder(layer, nullptr, nullptr));
        if (!layerDecoder) {
            if (matcore::Reporting()) {
                Find(FindingSeverity::Error, "layer.missing", "layer " + std::to_string(layer),
                     "the AxF decoding library opened no spectral decoder on the layer: the volume's colours are not set");
            }
            return kGeneralFailure;
        }
    }
    axfdec::TextureDecoder& working = layerDecoder ? *layerDecoder : *spectral;
    ConvertSpectralVolume(working, material);
    ReportLeftovers(working, kVolumeRules);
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
    ReportLeftovers(decoder, clearcoat ? kClearcoatRules : kInterfaceRules);
    return kQorOk;
}

QorStatus ConvertTransmissiveLayered(AxFRepresentationDecoder& decoder, VisMaterial* material) {
    axfdec::TextureDecoder& whole = *decoder.decoder;
    if (!IsLayeredRepresentation(whole)) {
        if (matcore::Reporting()) {
            Find(FindingSeverity::Error, "representation.not_layered", std::string(),
                 "a transmissive layered representation must be \"AxFLayering\" with two layers or more, "
                 "this one is " + Quoted(ReadCompatibilityProfile(whole)) + " with " +
                     std::to_string(whole.getNumLayers()) + ": nothing is converted");
        }
        return kGeneralFailure;
    }
    ReportLeftovers(whole, kLayeringRules);

    SetSurfaceDefaults(material, SurfaceKind::TransmissiveLayered);

    bool clearcoat = false;
    {
        const LayerDecoderPtr interfaceLayer(whole.createLayerDecoder(0, nullptr, nullptr));
        if (!interfaceLayer) {
            if (matcore::Reporting()) {
                Find(FindingSeverity::Error, "layer.missing", "layer 0",
                     "the AxF decoding library opened no decoder on the interface layer: no layer is converted");
            }
            return kGeneralFailure;
        }
        const std::string profile = ReadCompatibilityProfile(*interfaceLayer);
        if (profile == kClearcoatLayerProfile) {
            clearcoat = true;
        } else if (profile != kRoughInterfaceProfile) {
            if (matcore::Reporting()) {
                Find(FindingSeverity::Error, "layer.unknown_profile", profile,
                     "layer 0 is neither a clear coat (\"AxFSvbsdfGGXDiracSimpleNoRefract\") nor a rough "
                     "interface (\"AxFSvbsdfGGX\"): no layer is converted");
            }
            return kGeneralFailure;
        }
        const QorStatus status = TransferTransmissiveLayer(*interfaceLayer, clearcoat, material);
        if (status < 0) return status;
    }

    const LayerDecoderPtr baseLayer(whole.createLayerDecoder(1, nullptr, nullptr));
    if (!baseLayer) {
        if (matcore::Reporting()) {
            Find(FindingSeverity::Error, "layer.missing", "layer 1",
                 "the AxF decoding library opened no decoder on the base layer: only layer 0 is converted");
        }
        return kGeneralFailure;
    }
    const std::string profile = ReadCompatibilityProfile(*baseLayer);
    if (profile == kSvbrdfLayerProfile) return TransferSvbrdfTextures(*baseLayer, material);
    // A clear coat over a volume makes the material transparent.
    if (profile == kVolumeLayerProfile)
        return ConvertVolume(decoder.representation, 1, *baseLayer, clearcoat, material);
    if (matcore::Reporting()) {
        Find(FindingSeverity::Error, "layer.unknown_profile", profile,
             "layer 1 is neither an SVBRDF (\"AxFEPSvbrdfGGX\") nor a volume (\"AxFVolumetric\"): only "
             "layer 0 is converted");
    }
    return kGeneralFailure;
}

}  // namespace axfimport
