// Material creation for an AxF record: the representation is chosen again, a decoder is
// opened on it and the converter of its class runs; car paint also gets its performance
// material from the fallback representation.
#include <algorithm>
#include <cctype>

#include "Common.h"
#include "Converters.h"
#include "DecodeBuffers.h"
#include "Findings.h"
#include "axfimport/AxFImport.h"

namespace axfimport {

namespace {

// The classes the dispatch converts, in the order it tests them.
constexpr const char* kClasses[] = {"EnergyPreservingSVBRDF", "CarPaint2", "Volumetric", "TransmissiveLayered"};

void ReportUnknownClass(const std::string& className) {
    if (!matcore::Reporting()) return;
    std::string message = "the representation's class is not one the module converts";
    for (const char* known : kClasses) {
        const std::string_view k(known);
        if (k.size() == className.size() &&
            std::equal(k.begin(), k.end(), className.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            message += " (did you mean " + Quoted(known) + "? classes are compared with case)";
        }
    }
    Find(FindingSeverity::Error, "representation.unknown_class", className, message + ": nothing is converted");
}

AxFRepresentationDecoder OpenDecoder(const RepresentationChoice& choice) {
    AxFRepresentationDecoder pair;
    pair.representation = choice.representation;
    pair.decoder.reset(axfdec::TextureDecoder::create(choice.representation, kDecoderColorSpace, 1,
                                                      choice.version, nullptr, nullptr));
    return pair;
}

// The plain TalvernPBR material that stands beside a car paint, converted from the
// material's fallback representation with the SVBRDF mapping whatever its class. A
// decoder that cannot be opened on it leaves no performance material and fails; one that
// throws half way gives it up on the way out.
AxFConversion BuildPerformanceMaterial(const RepresentationChoice& fallback) {
    // Findings of the conversion below are about the performance material, not the paint.
    const PartScope part("performance material");
    VisMaterialFactory factory;
    AxFConversion built;
    built.performance.reset(factory.CreateMaterial(factory.GetTalvernPBRModel_Latest()));
    if (built.performance == nullptr) {
        if (matcore::Reporting())
            Find(FindingSeverity::Error, "performance.not_created", std::string(),
                 "the host made no TalvernPBR material for it: the car paint stays without one");
        return {kGeneralFailure, nullptr};
    }
    AxFRepresentationDecoder second = OpenDecoder(fallback);
    if (!second.decoder) {
        if (matcore::Reporting())
            Find(FindingSeverity::Error, "decoder.not_opened", std::string(),
                 "the AxF decoding library opened no texture decoder on the fallback representation: "
                 "the car paint stays without a performance material");
        return {kGeneralFailure, nullptr};
    }
    built.status = ConvertSvbrdf(second, built.performance.get());
    return built;
}

}  // namespace

AxFConversion SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                       Vis::ExtMaterialApplicationData& data) {
    // The record is held by this parameter for the call and released on every way out.
    const Vis::MaterialFileInfoPtr record = std::move(info);
    if (record == nullptr) return {kUnexpectedFailure, nullptr};
    // Every texture of the material, its performance material's included, is decoded into
    // the buffers of this conversion, freed when it ends.
    const DecodeBuffers buffers;
    const RepresentationChoice choice = ChooseRepresentation(file, record->GetIndex());
    if (choice.representation == nullptr) {
        if (matcore::Reporting())
            Find(FindingSeverity::Error, "representation.none", std::string(),
                 "the file has no material at index " + std::to_string(record->GetIndex()) +
                     ", or none of its representations is one the module converts: nothing is converted");
        return {kUnexpectedFailure, nullptr};
    }
    std::string className;
    if (!ReadRepresentationClass(choice.representation, className)) {
        if (matcore::Reporting())
            Find(FindingSeverity::Error, "representation.unreadable", std::string(),
                 "the AxF decoding library cannot tell the representation's class: nothing is converted");
        return {kUnexpectedFailure, nullptr};
    }
    AxFRepresentationDecoder pair = OpenDecoder(choice);
    if (!pair.decoder) {
        if (matcore::Reporting())
            Find(FindingSeverity::Error, "decoder.not_opened", className,
                 "the AxF decoding library opened no texture decoder on the representation: nothing is converted");
        return {kGeneralFailure, nullptr};
    }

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
        if (fallback.representation == nullptr) {
            if (matcore::Reporting())
                Find(FindingSeverity::Error, "performance.missing", std::string(),
                     "the material has no SVBRDF or volumetric representation to build the performance "
                     "material from: the car paint stays without one");
            return {kGeneralFailure, nullptr};
        }
        AxFConversion built = BuildPerformanceMaterial(fallback);
        built.status |= status;
        return built;
    }
    if (className == "Volumetric") return {ConvertVolumetric(pair, data.material), nullptr};
    if (className == "TransmissiveLayered") return {ConvertTransmissiveLayered(pair, data.material), nullptr};
    ReportUnknownClass(className);
    return {kGeneralFailure, nullptr};
}

}  // namespace axfimport
