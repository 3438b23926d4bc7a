// Car paint: the properties and textures of a "CarPaint2" representation copied one to one
// into the parameters of the host's car-paint model.
#include <array>
#include <cstdint>
#include <string>

#include "Common.h"
#include "Converters.h"
#include "Findings.h"

namespace axfimport {

namespace {

// The lobe arrays hold up to four floats, the slice table up to 64 integers; larger
// properties are not passed at all, shorter ones are padded with zeros.
using LobeArray = std::array<float, 4>;
using SliceTable = std::array<std::int32_t, 64>;

// What the car-paint mapping takes, for the report of what a representation holds besides.
constexpr const char* kTextureNames[] = {"ClearcoatNormal", "BRDFcolors", "BTFflakes"};
constexpr const char* kPropertyNames[] = {"cc_no_refraction", "CT_diffuse", "CT_coeffs", "CT_F0s",
                                          "CT_spreads", "num_thetaF", "num_thetaI", "max_thetaI",
                                          "thetaFI_sliceLUT", "IOR"};
constexpr DecoderRules kCarPaintRules{
    "the car-paint mapping", kTextureNames, {}, nullptr, kPropertyNames};

// A property that could not be read fails the conversion; its parameter gets `fallback`.
void ReportUnreadProperty(const std::string& property, const char* as, const char* parameter,
                          const char* fallback) {
    Find(FindingSeverity::Error, "property.refused", property,
         "cannot be read as " + std::string(as) + ": " + Quoted(parameter) + " is set to " + fallback);
}

// A property the model cannot hold at all.
void ReportOversizedProperty(const std::string& property, std::uint32_t bytes, std::size_t limit,
                             const char* parameter) {
    Find(FindingSeverity::Loss, "property.refused", property,
         "holds " + std::to_string(bytes) + " bytes, more than the " + std::to_string(limit) + " that " +
             Quoted(parameter) + " takes: not passed");
}

// What the car-paint conversion works on: the decoder of the representation and the
// material of the application data (both owned elsewhere).
class CarPaintWriter {
public:
    CarPaintWriter(axfdec::TextureDecoder& decoder, Vis::ExtMaterialApplicationData& data)
        : decoder_(decoder), data_(data), material_(data.material) {}

    // The conversion's status carries every setter's but two (below), so a parameter it
    // cannot set fails the material: an error of the report.
    QorStatus SetInt(const char* name, std::int32_t value) {
        return Set1i(material_, name, value, FindingSeverity::Error);
    }
    QorStatus SetFloat(const char* name, float value) {
        return Set1f(material_, name, value, FindingSeverity::Error);
    }

    // One scalar property into a value that keeps its starting value when unreadable; an
    // unreadable one is reported with the parameter it leaves at that value.
    template <typename T>
    QorStatus Read(std::int32_t index, std::int32_t type, T& value, const std::string& name,
                   const char* parameter) const {
        if (decoder_.getProperty(index, &value, type, sizeof(T))) return kQorOk;
        if (matcore::Reporting()) {
            ReportUnreadProperty(name, type == axfdec::TYPE_INT ? "an integer" : "a float", parameter,
                                 type == axfdec::TYPE_INT ? "0" : "0.0");
        }
        return kGeneralFailure;
    }

    // A property's size in bytes taken as unsigned, so that a negative answer is too large.
    std::uint32_t PropertyBytes(std::int32_t index) const {
        return static_cast<std::uint32_t>(decoder_.getPropertySize(index));
    }

    // `bytes` bytes of an array property into a buffer the caller zero-filled.
    QorStatus ReadArray(std::int32_t index, void* buffer, std::int32_t type,
                        std::uint32_t bytes, const std::string& name, const char* parameter) const {
        if (decoder_.getProperty(index, buffer, type, static_cast<std::int32_t>(bytes))) return kQorOk;
        if (matcore::Reporting()) {
            ReportUnreadProperty(name, type == axfdec::TYPE_INT_ARRAY ? "an integer array" : "a float array",
                                 parameter, "zeros");
        }
        return kGeneralFailure;
    }

    QorStatus SetLobes(const char* name, const LobeArray& values) {
        return SetByName(
            material_, name,
            [&](std::int32_t index) {
                return material_->SetParameterValuesf(index, values.data(), static_cast<std::int32_t>(values.size()));
            },
            FindingSeverity::Error);
    }

    QorStatus ConvertProperty(std::int32_t index) {
        std::string name;
        if (!ReadPropertyName(decoder_, index, name)) name.clear();
        QorStatus status = kQorOk;
        if (name == "cc_no_refraction") {
            std::int32_t value = 0;
            status |= Read(index, axfdec::TYPE_INT, value, name, "clearcoat_no_refraction");
            status |= SetInt("clearcoat_no_refraction", value);
        } else if (name == "CT_diffuse") {
            float value = 0.0f;
            status |= Read(index, axfdec::TYPE_FLOAT, value, name, "ct_diffuse");
            status |= SetFloat("ct_diffuse", value);
        } else if (name == "CT_coeffs" || name == "CT_F0s" || name == "CT_spreads") {
            const std::uint32_t bytes = PropertyBytes(index);
            const char* target = name == "CT_coeffs" ? "ct_coeffs"
                                 : name == "CT_F0s"  ? "ct_f0s"
                                                     : "ct_spreads";
            if (bytes <= sizeof(LobeArray)) {
                // Only the coefficients carry the lobe count, whose status is not reported.
                if (name == "CT_coeffs")
                    Set1i(material_, "ct_n_lobes",
                          static_cast<std::int32_t>(bytes / sizeof(float)));
                LobeArray values{};
                status |= ReadArray(index, values.data(), axfdec::TYPE_FLOAT_ARRAY, bytes, name, target);
                status |= SetLobes(target, values);
            } else if (matcore::Reporting()) {
                ReportOversizedProperty(name, bytes, sizeof(LobeArray), target);
            }
        } else if (name == "num_thetaF" || name == "num_thetaI" || name == "max_thetaI") {
            // Unreadable, these start at 0 like every other scalar row.
            std::int32_t value = 0;
            status |= Read(index, axfdec::TYPE_INT, value, name, name.c_str());
            status |= SetInt(name.c_str(), value);
        } else if (name == "thetaFI_sliceLUT") {
            const std::uint32_t bytes = PropertyBytes(index);
            const bool fits = bytes <= sizeof(SliceTable);
            if (fits && decoder_.getPropertyType(index) == axfdec::TYPE_INT_ARRAY) {
                SliceTable table{};
                status |= ReadArray(index, table.data(), axfdec::TYPE_INT_ARRAY, bytes, name, "thetaFI_sliceLUT");
                status |= SetByName(
                    material_, "thetaFI_sliceLUT",
                    [&](std::int32_t parameter) {
                        return material_->SetParameterValuesi(parameter, table.data(),
                                                              static_cast<std::int32_t>(table.size()));
                    },
                    FindingSeverity::Error);
            } else if (matcore::Reporting()) {
                if (!fits) {
                    ReportOversizedProperty(name, bytes, sizeof(SliceTable), "thetaFI_sliceLUT");
                } else {
                    Find(FindingSeverity::Loss, "property.refused", name,
                         "is stored as type " + std::to_string(decoder_.getPropertyType(index)) +
                             ", not as an integer array (type 3): 'thetaFI_sliceLUT' is not passed");
                }
            }
        } else if (name == "IOR") {
            float ior = 0.0f;
            status |= Read(index, axfdec::TYPE_FLOAT, ior, name, "clearcoat_ior");
            status |= SetFloat("clearcoat_ior", ior);
            // An index of exactly 1 means no coat; a NaN is not 1.
            status |= SetInt("clearcoat_enabled", ior == 1.0f ? 0 : 1);
        }
        return status;
    }

    QorStatus TransferWithSize(const char* target, std::int32_t index) {
        // The transfer's status is the conversion's: a texture that fails fails the material.
        const QorStatus transferred = TransferTexture(decoder_, target, index, material_, FindingSeverity::Error);
        return transferred | RegisterTextureSize(decoder_, target, index, data_);
    }

    QorStatus SetSampler(const char* target, const std::array<std::int32_t, 5>& settings) {
        VisMaterialTextureSampler sampler;
        sampler.addressU = settings[0];
        sampler.addressV = settings[1];
        sampler.minFilter = settings[2];
        sampler.magFilter = settings[3];
        sampler.mipFilter = settings[4];
        return SetByName(
            material_, target,
            [&](std::int32_t parameter) {
                return material_->SetParameterSampler(parameter, sampler);
            },
            FindingSeverity::Error);
    }

    QorStatus ConvertTexture(std::int32_t index) {
        std::string name;
        if (!ReadTextureName(decoder_, index, name)) return kQorOk;
        if (name == "ClearcoatNormal") {
            // A coat normal re-enables a coat that an index of refraction of 1 switched off;
            // this setter's status is not carried.
            Set1i(material_, "clearcoat_enabled", 1);
            return TransferWithSize("clearcoat_normal", index);
        }
        if (name == "BRDFcolors") {
            const QorStatus status = TransferWithSize("brdf_colors", index);
            return status | SetSampler("brdf_colors", {1, 1, 1, 1, 1});
        }
        if (name == "BTFflakes") {
            const QorStatus status = TransferWithSize("btf_flakes", index);
            return status | SetSampler("btf_flakes", {0, 0, 1, 3, 3});
        }
        return kQorOk;
    }

private:
    axfdec::TextureDecoder& decoder_;
    Vis::ExtMaterialApplicationData& data_;
    VisMaterial* material_;
};

}  // namespace

QorStatus ConvertCarPaint(AxFRepresentationDecoder& decoder,
                          Vis::ExtMaterialApplicationData& data) {
    if (data.material == nullptr || !decoder.decoder) return kGeneralFailure;
    CarPaintWriter writer(*decoder.decoder, data);
    QorStatus status = writer.SetInt("clearcoat_enabled", 1);
    // Every property before any texture.
    const std::int32_t properties = decoder.decoder->getNumProperties();
    for (std::int32_t i = 0; i < properties; ++i) status |= writer.ConvertProperty(i);
    const std::int32_t textures = decoder.decoder->getNumTextures();
    for (std::int32_t i = 0; i < textures; ++i) status |= writer.ConvertTexture(i);
    ReportLeftovers(*decoder.decoder, kCarPaintRules);
    return status;
}

}  // namespace axfimport
