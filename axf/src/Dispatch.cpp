// Material creation for an AxF record: the representation is chosen again, a decoder is
// opened on it and the converter of its class runs; car paint also gets its performance
// material from the fallback representation.
#include "Common.h"
#include "axfimport/AxFDispatch.h"
#include "axfimport/Converters.h"

namespace {

AxFRepresentationDecoder OpenDecoder(const RepresentationChoice& choice) {
    AxFRepresentationDecoder pair;
    pair.representation = choice.representation;
    pair.decoder.reset(axfdec::TextureDecoder::create(choice.representation, axfimport::kDecoderColorSpace, 1,
                                                      choice.version, nullptr, nullptr));
    return pair;
}

// Holds a performance material that has been handed to the caller's out-parameter until
// its conversion is through: if the conversion throws or cannot start, the material is
// given up and the out-parameter cleared, so the caller is never left with it half made.
class PendingPerformance {
public:
    explicit PendingPerformance(VisMaterial*& out) : out_(out) {}
    ~PendingPerformance() {
        if (!kept_ && out_ != nullptr) {
            out_->Release();
            out_ = nullptr;
        }
    }
    PendingPerformance(const PendingPerformance&) = delete;
    PendingPerformance& operator=(const PendingPerformance&) = delete;
    void Keep() { kept_ = true; }

private:
    VisMaterial*& out_;
    bool kept_ = false;
};

// The plain TalvernPBR material that stands beside a car paint, converted from the
// material's fallback representation with the SVBRDF mapping whatever its class. A
// decoder that cannot be opened on it leaves no performance material and fails.
QorStatus BuildPerformanceMaterial(const RepresentationChoice& fallback, VisMaterial*& performance) {
    VisMaterialFactory factory;
    performance = factory.CreateMaterial(factory.GetTalvernPBRModel_Latest());
    if (performance == nullptr) return kGeneralFailure;
    PendingPerformance pending(performance);
    AxFRepresentationDecoder second = OpenDecoder(fallback);
    if (!second.decoder) return kGeneralFailure;
    const QorStatus status = ConvertSvbrdf(second, performance);
    pending.Keep();
    return status;
}

}  // namespace

QorStatus SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                   Vis::ExtMaterialApplicationData& data, VisMaterial*& performance) {
    // The record is held by this parameter for the call and released on every way out.
    const Vis::MaterialFileInfoPtr record = std::move(info);
    if (record == nullptr) return kUnexpectedFailure;
    const RepresentationChoice choice = ChooseRepresentation(file, record->GetIndex());
    std::string className;
    if (choice.representation == nullptr || !ReadRepresentationClass(choice.representation, className))
        return kUnexpectedFailure;
    AxFRepresentationDecoder pair = OpenDecoder(choice);
    if (!pair.decoder) return kGeneralFailure;

    // Classes are compared exactly, with case.
    if (className == "EnergyPreservingSVBRDF") {
        QorStatus status = ConvertSvbrdf(pair, data.material);
        status |= RegisterSvbrdfTextureSizes(pair, data);
        return status;
    }
    if (className == "CarPaint2") {
        const QorStatus status = ConvertCarPaint(pair, data);
        // Without a fallback the car-paint parameters stay, but the material is incomplete.
        const RepresentationChoice fallback = ChooseFallbackRepresentation(file, record->GetIndex());
        if (fallback.representation == nullptr) return kGeneralFailure;
        return status | BuildPerformanceMaterial(fallback, performance);
    }
    if (className == "Volumetric") return ConvertVolumetric(pair, data.material);
    if (className == "TransmissiveLayered") return ConvertTransmissiveLayered(pair, data.material);
    return kGeneralFailure;
}
