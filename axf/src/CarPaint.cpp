// Car paint: the properties and textures of a "CarPaint2" representation copied one to one
// into the parameters of the host's car-paint model.
#include <array>
#include <cstdint>
#include <string>

#include "Common.h"
#include "axfimport/Converters.h"

namespace {

// The lobe arrays hold up to four floats, the slice table up to 64 integers; larger
// properties are not passed at all, shorter ones are padded with zeros.
using LobeArray = std::array<float, 4>;
using SliceTable = std::array<std::int32_t, 64>;

// What the car-paint conversion works on: the decoder of the representation and the
// material of the application data (both owned elsewhere).
class CarPaintWriter {
public:
    CarPaintWriter(axfdec::TextureDecoder& decoder, Vis::ExtMaterialApplicationData& data)
        : decoder_(decoder), data_(data), material_(data.material) {}

    QorStatus SetInt(const char* name, std::int32_t value) {
        return material_->SetParameterValue1i(material_->GetParameterIndex(name), value);
    }
    QorStatus SetFloat(const char* name, float value) {
        return axfimport::Set1f(material_, name, value);
    }

    // One scalar property into a value that keeps its starting value when unreadable.
    template <typename T>
    QorStatus Read(std::int32_t index, std::int32_t type, T& value) const {
        return decoder_.getProperty(index, &value, type, sizeof(T)) ? kQorOk : kGeneralFailure;
    }

    // A property's size in bytes taken as unsigned, so that a negative answer is too large.
    std::uint32_t PropertyBytes(std::int32_t index) const {
        return static_cast<std::uint32_t>(decoder_.getPropertySize(index));
    }

    // `bytes` bytes of an array property into a buffer the caller zero-filled.
    QorStatus ReadArray(std::int32_t index, void* buffer, std::int32_t type,
                        std::uint32_t bytes) const {
        return decoder_.getProperty(index, buffer, type, static_cast<std::int32_t>(bytes))
                   ? kQorOk
                   : kGeneralFailure;
    }

    QorStatus SetLobes(const char* name, const LobeArray& values) {
        return material_->SetParameterValuesf(material_->GetParameterIndex(name), values.data(),
                                              static_cast<std::int32_t>(values.size()));
    }

    QorStatus ConvertProperty(std::int32_t index) {
        std::string name;
        if (!ReadPropertyName(decoder_, index, name)) name.clear();
        QorStatus status = kQorOk;
        if (name == "cc_no_refraction") {
            std::int32_t value = 0;
            status |= Read(index, axfdec::TYPE_INT, value);
            status |= SetInt("clearcoat_no_refraction", value);
        } else if (name == "CT_diffuse") {
            float value = 0.0f;
            status |= Read(index, axfdec::TYPE_FLOAT, value);
            status |= SetFloat("ct_diffuse", value);
        } else if (name == "CT_coeffs" || name == "CT_F0s" || name == "CT_spreads") {
            const std::uint32_t bytes = PropertyBytes(index);
            if (bytes <= sizeof(LobeArray)) {
                // Only the coefficients carry the lobe count, whose status is not reported.
                if (name == "CT_coeffs")
                    SetInt("ct_n_lobes", static_cast<std::int32_t>(bytes / sizeof(float)));
                LobeArray values{};
                status |= ReadArray(index, values.data(), axfdec::TYPE_FLOAT_ARRAY, bytes);
                const char* target = name == "CT_coeffs" ? "ct_coeffs"
                                     : name == "CT_F0s"  ? "ct_f0s"
                                                         : "ct_spreads";
                status |= SetLobes(target, values);
            }
        } else if (name == "num_thetaF" || name == "num_thetaI" || name == "max_thetaI") {
            // Unreadable, these start at 0 like every other scalar row.
            std::int32_t value = 0;
            status |= Read(index, axfdec::TYPE_INT, value);
            status |= SetInt(name.c_str(), value);
        } else if (name == "thetaFI_sliceLUT") {
            const std::uint32_t bytes = PropertyBytes(index);
            if (bytes <= sizeof(SliceTable) &&
                decoder_.getPropertyType(index) == axfdec::TYPE_INT_ARRAY) {
                SliceTable table{};
                status |= ReadArray(index, table.data(), axfdec::TYPE_INT_ARRAY, bytes);
                status |= material_->SetParameterValuesi(
                    material_->GetParameterIndex("thetaFI_sliceLUT"), table.data(),
                    static_cast<std::int32_t>(table.size()));
            }
        } else if (name == "IOR") {
            float ior = 0.0f;
            status |= Read(index, axfdec::TYPE_FLOAT, ior);
            status |= SetFloat("clearcoat_ior", ior);
            // An index of exactly 1 means no coat; a NaN is not 1.
            status |= SetInt("clearcoat_enabled", ior == 1.0f ? 0 : 1);
        }
        return status;
    }

    QorStatus TransferWithSize(const char* target, std::int32_t index) {
        const QorStatus transferred = TransferTexture(decoder_, target, index, material_);
        return transferred | RegisterTextureSize(decoder_, target, index, data_);
    }

    QorStatus SetSampler(const char* target, const std::array<std::int32_t, 5>& settings) {
        VisMaterialTextureSampler sampler;
        sampler.addressU = settings[0];
        sampler.addressV = settings[1];
        sampler.minFilter = settings[2];
        sampler.magFilter = settings[3];
        sampler.mipFilter = settings[4];
        return material_->SetParameterSampler(material_->GetParameterIndex(target), sampler);
    }

    QorStatus ConvertTexture(std::int32_t index) {
        std::string name;
        if (!ReadTextureName(decoder_, index, name)) return kQorOk;
        if (name == "ClearcoatNormal") {
            // A coat normal re-enables a coat that an index of refraction of 1 switched off.
            SetInt("clearcoat_enabled", 1);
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
    return status;
}
