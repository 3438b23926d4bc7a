// The material provider: file-type dispatch, the record list, the choice of the host
// material model and the creation of materials.
#include "matimport/MaterialProvider.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "axfimport/AxFImport.h"
#include "MaterialFileInfo.h"
#include "matcore/Reporting.h"
#include "matcore/HostModels.h"
#include "matcore/HostPtr.h"
#include "mdlimport/MdlImport.h"

namespace Vis {

namespace {

using TypeDesc = VisMaterialModelVersion::TypeDesc;
using axfimport::AxFConversion;
using axfimport::AxFFile;
using axfimport::ChooseFallbackRepresentation;
using axfimport::ChooseRepresentation;
using axfimport::CreatePreviewTexture;
using axfimport::ReadRepresentationClass;
using axfimport::ReportFileNotOpened;
using axfimport::RepresentationChoice;
using axfimport::SetAxFMaterialParameters;
using matcore::kCarPaintModelType;
using matcore::kMdlModelType;
using matcore::kTalvernPbrModelType;

const TypeDesc kDefaultModel{kTalvernPbrModelType, 4240};
const TypeDesc kCarPaintModel{kCarPaintModelType, 4220};
const TypeDesc kMdlModel{kMdlModelType, 4230};
const TypeDesc kPerformanceModel{kTalvernPbrModelType, 4240};
constexpr std::int32_t kMarkerRelease = 4230;
constexpr std::int32_t kReadAccess = 4;

enum class FileKind { Other, AxF, Mdl };

FileKind KindOf(const QorUnicodeString& path) {
    QorUnicodeString extension = path.SubString(path.GetLengthInChar() - 4, 4);
    extension.ToLower();
    if (extension == ".axf") return FileKind::AxF;
    if (extension == ".mdl") return FileKind::Mdl;
    return FileKind::Other;
}

// A material that cannot be converted glows yellow, so the host never gets nothing.
void FillMarkerMaterial(VisMaterial* material, VisMaterialModel* model) {
    if (material == nullptr || model == nullptr) return;
    material->SetParameterValue3f(model->GetParameterIndex("emissionColor"), 1.0f, 1.0f, 0.2f);
    material->SetParameterValue1f(model->GetParameterIndex("emissionValue"), 42.0f);
}

}  // namespace

MaterialProvider::MaterialProvider(const MaterialProviderParameters& parameters)
    : parameters_(parameters) {}

MaterialProvider::MaterialProvider(const QorUnicodeString& path,
                                   const MaterialProviderParameters& parameters)
    : filePath_(path), parameters_(parameters) {
    SetFile(filePath_);
}

MaterialProvider::~MaterialProvider() {
    records_.clear();
    axfFile_.reset();
}

MaterialProvider& MaterialProvider::operator=(MaterialProvider&& other) {
    if (this == &other) return *this;
    std::swap(filePath_, other.filePath_);
    axfFile_ = std::move(other.axfFile_);
    records_ = std::move(other.records_);
    other.records_.clear();
    return *this;
}

void MaterialProvider::SetParameters(const MaterialProviderParameters& parameters) {
    parameters_.bakeResolution = parameters.bakeResolution;
    parameters_.mdlSearchPaths.assign(parameters.mdlSearchPaths.begin(),
                                      parameters.mdlSearchPaths.end());
}

void MaterialProvider::SetReporting(bool enabled, ConversionListener* listener) {
    reporting_ = enabled;
    listener_ = enabled ? listener : nullptr;
    report_ = ConversionReport();
}

const MaterialFileInfoList MaterialProvider::SetFile(const QorUnicodeString& path) {
    report_ = ConversionReport();
    matcore::ReportScope reportScope(reporting_ ? &report_ : nullptr, listener_);
    filePath_ = path;
    records_ = MaterialFileInfoList();
    switch (KindOf(filePath_)) {
        case FileKind::AxF: {
            if (_QorFileAccess(filePath_, kReadAccess, 0) < 0) {
                ReportFileNotOpened(filePath_, true);
                break;
            }
            axfFile_ = std::make_unique<AxFFile>(filePath_, true);
            const std::int32_t count = axfFile_->GetNumberOfMaterials();
            if (count == 0 && matcore::Reporting()) {
                if (axfFile_->GetFileHandle() == nullptr) {
                    ReportFileNotOpened(filePath_, false);
                } else {
                    matcore::Report(FindingSeverity::Error, "file.no_materials", std::string(),
                                    "the AxF file holds no material");
                }
            }
            for (std::int32_t i = 0; i < count; ++i) {
                RepresentationChoice choice = ChooseRepresentation(*axfFile_, i);
                QorUnicodeString name = axfFile_->GetMaterialDisplayName(i);
                // What the listing finds about this material (its preview) is about its record.
                std::optional<matcore::RecordScope> recordScope;
                if (matcore::Reporting()) recordScope.emplace(i, name.CastToCharPtr());
                if (name.IsEmpty() || choice.representation == nullptr) {
                    matcore::Report(FindingSeverity::Error, "record.placeholder", std::string(),
                                    name.IsEmpty() ? "the material has no name: listed as a placeholder"
                                                   : "the material has no representation the module converts: listed as a placeholder");
                    records_.push_back(MaterialFileInfo::Placeholder());
                    continue;
                }
                IVisTexturePtr preview = CreatePreviewTexture(choice.representation);
                std::int32_t fileType =
                    ChooseFallbackRepresentation(*axfFile_, i).representation != nullptr
                        ? kFileTypeAxF
                        : kFileTypeUnconvertible;
                records_.push_back(std::make_shared<const MaterialFileInfo>(
                    std::move(name), std::move(preview), i, filePath_, fileType));
            }
            ReportFileChanged(*axfFile_);
            break;
        }
        case FileKind::Mdl: {
            std::vector<QorUnicodeString> names;
            mdlimport::ListMdlModuleMaterials(filePath_, parameters_, names);  // the names found count, not the status
            for (std::size_t i = 0; i < names.size(); ++i) {
                records_.push_back(std::make_shared<const MaterialFileInfo>(
                    names[i], IVisTexturePtr::kNullPtr, static_cast<std::int32_t>(i), path,
                    kFileTypeMdl));
            }
            break;
        }
        case FileKind::Other:
            matcore::Report(FindingSeverity::Error, "file.unsupported_extension", std::string(),
                            "the file name ends neither in .axf nor in .mdl");
            break;
    }
    return records_;
}

const MaterialFileInfoList MaterialProvider::GetInfo() const { return records_; }

const VisMaterialModelVersion::TypeDesc MaterialProvider::GetVisMaterialModelName(
    MaterialFileInfoPtr info) const {
    switch (info->GetFileType()) {
        case kFileTypeAxF: {
            if (axfFile_ == nullptr) return TypeDesc::InvalidTypeDesc;
            RepresentationChoice choice = ChooseRepresentation(*axfFile_, info->GetIndex());
            std::string className;
            if (choice.representation != nullptr &&
                ReadRepresentationClass(choice.representation, className) && className == "CarPaint2") {
                return kCarPaintModel;
            }
            return kDefaultModel;
        }
        case kFileTypeMdl:
            return kMdlModel;
        default:
            return kDefaultModel;
    }
}

QorStatus MaterialProvider::CreateMaterialFromFile(MaterialFileInfoPtr info,
                                                   ExtMaterialApplicationData& data) {
    report_ = ConversionReport();
    matcore::ReportScope reportScope(reporting_ ? &report_ : nullptr, listener_);
    if (info == nullptr) return kInvalidArgument;
    matcore::RecordScope recordScope(info->GetIndex(),
                                     matcore::Reporting() ? info->GetName().CastToCharPtr() : "");
    if (info->GetFileType() == kFileTypeAxF && axfFile_ == nullptr) {
        axfFile_ = std::make_unique<AxFFile>(info->GetFilePath(), true);
        if (axfFile_->GetFileHandle() == nullptr) ReportFileNotOpened(info->GetFilePath(), false);
    }
    VisMaterialPrivateFactory factory;
    VisMaterialModel* model = factory.GetMaterialModel(GetVisMaterialModelName(info));
    data.reset();
    switch (info->GetFileType()) {
        case kFileTypeAxF:
            data.AdoptMaterial(factory.CreateMaterial(model));
            return SetVisMaterialParameters(std::move(info), data);
        case kFileTypeMdl: {
            data.AdoptMaterial(factory.CreateMaterial(model));
            // Owned here until it is attached; a failed MDL creation disposes of it.
            matcore::HostPtr<VisMaterial> performance(
                factory.CreateMaterial(factory.GetMaterialModel(kPerformanceModel)));
            QorStatus status = mdlimport::CreateMdlMaterial(std::move(info), parameters_, performance.get());
            if (status >= 0) {
                status = factory.SetCustomPerformanceMaterial(data.material, performance.get());
                if (status >= 0) performance.release();
            }
            return status;
        }
        default: {
            matcore::Report(FindingSeverity::Error, "record.unconvertible", std::string(),
                            "the record cannot be converted: the host gets the marker material");
            VisMaterialModel* marker = factory.GetTalvernPBRModel_Versioned(kMarkerRelease);
            data.AdoptMaterial(factory.CreateMaterial(marker));
            FillMarkerMaterial(data.material, marker);
            return kGeneralFailure;
        }
    }
}

QorStatus MaterialProvider::SetVisMaterialParameters(MaterialFileInfoPtr info,
                                                     ExtMaterialApplicationData& data) const {
    if (data.material == nullptr || axfFile_ == nullptr) {
        matcore::Report(FindingSeverity::Error, "material.not_created", std::string(),
                        "the host made no material of the model chosen for the record: nothing is converted");
        return kGeneralFailure;
    }
    AxFConversion converted = SetAxFMaterialParameters(*axfFile_, std::move(info), data);
    ReportFileChanged(*axfFile_);
    // Held until the host takes it: a refused or throwing attach must not lose it.
    if (converted.performance != nullptr) {
        VisMaterialPrivateFactory factory;
        const QorStatus attached =
            factory.SetCustomPerformanceMaterial(data.material, converted.performance.get());
        if (attached >= 0) {
            converted.performance.release();
        } else if (matcore::Reporting()) {
            char status[16];
            std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(attached));
            matcore::Report(FindingSeverity::Error, "performance.refused", std::string(),
                            std::string("the host refused to attach the performance material (status ") +
                                status + "): the material stays without it");
        }
        converted.status |= attached;
    }
    return converted.status;
}

}  // namespace Vis

extern "C" int VisMaterialImportModuleMarker() { return 1; }
