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

// The plain TalvernPBR material that stands beside a car paint, converted from the
// material's fallback representation with the SVBRDF mapping whatever its class. A
// decoder that cannot be opened on it leaves no performance material and fails; one that
// throws half way gives it up on the way out.
AxFConversion BuildPerformanceMaterial(const RepresentationChoice& fallback) {
    VisMaterialFactory factory;
    AxFConversion built;
    built.performance.reset(factory.CreateMaterial(factory.GetTalvernPBRModel_Latest()));
    if (built.performance == nullptr) return {kGeneralFailure, nullptr};
    AxFRepresentationDecoder second = OpenDecoder(fallback);
    if (!second.decoder) return {kGeneralFailure, nullptr};
    built.status = ConvertSvbrdf(second, built.performance.get());
    return built;
}

}  // namespace

AxFConversion SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                       Vis::ExtMaterialApplicationData& data) {
    // The record is held by this parameter for the call and released on every way out.
    const Vis::MaterialFileInfoPtr record = std::move(info);
    if (record == nullptr) return {kUnexpectedFailure, nullptr};
    const RepresentationChoice choice = ChooseRepresentation(file, record->GetIndex());
    std::string className;
    if (choice.representation == nullptr || !ReadRepresentationClass(choice.representation, className))
        return {kUnexpectedFailure, nullptr};
    AxFRepresentationDecoder pair = OpenDecoder(choice);
    if (!pair.decoder) return {kGeneralFailure, nullptr};

    // Classes are compared exactly, with case.
    if (className == "EnergyPreservingSVBRDF") {
        QorStatus status = ConvertSvbrdf(pair, data.material);
        status |= RegisterSvbrdfTextureSizes(pair, data);
        return {status, nullptr};
    }
    if (className == "CarPaint2") {
        const QorStatus status = ConvertCarPaint(pair, data);
        // Without a fallback the car-paint parameters stay, but the material is incomplete.
        const RepresentationChoice fallback = ChooseFallbackRepresentation(file, record->GetIndex());
        if (fallback.representation == nullptr) return {kGeneralFailure, nullptr};
        AxFConversion built = BuildPerformanceMaterial(fallback);
        built.status |= status;
        return built;
    }
    if (className == "Volumetric") return {ConvertVolumetric(pair, data.material), nullptr};
    if (className == "TransmissiveLayered") return {ConvertTransmissiveLayered(pair, data.material), nullptr};
    return {kGeneralFailure, nullptr};
}
