// Public interface of the material-import module: the classes the host calls to list
// the materials of an AxF or MDL file and to create host materials from them.
//
// Errors: operations return 32-bit statuses (0 success, negative failure) and raise
// nothing of their own; exceptions of the host framework, the material library and
// allocation pass through, with everything held on the way released.
// Threads: a provider is used by one thread at a time.
#pragma once

#include <memory>

// MaterialProviderParameters, IMaterialFileInfo and ExtMaterialApplicationData have headers
// of their own beside this one, which the importers that fill them include too.
#include "matimport/ApplicationData.h"
#include "matimport/ConversionReport.h"
#include "matimport/Export.h"
#include "matimport/MaterialFileRecord.h"
#include "matimport/ProviderParameters.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"
#include "platform/VisMaterial.h"

namespace axfimport {
class IAxFFile;
}

namespace Vis {

class VIS_PROVIDER_API MaterialProvider {
public:
    explicit MaterialProvider(const MaterialProviderParameters& parameters = MaterialProviderParameters());
    MaterialProvider(const QorUnicodeString& path,
                     const MaterialProviderParameters& parameters = MaterialProviderParameters());
    virtual ~MaterialProvider();
    MaterialProvider(const MaterialProvider&) = delete;
    MaterialProvider& operator=(const MaterialProvider&) = delete;
    // Exchanges the paths, takes the other's AxF file and records (the other keeps
    // none); each provider keeps its own parameters.
    MaterialProvider& operator=(MaterialProvider&& other);

    void SetParameters(const MaterialProviderParameters& parameters);
    // Lists the materials of the file at path (".axf" or ".mdl", case-insensitive).
    const MaterialFileInfoList SetFile(const QorUnicodeString& path);
    const MaterialFileInfoList GetInfo() const;
    // Creates and fills a material for one record into data.
    QorStatus CreateMaterialFromFile(MaterialFileInfoPtr info, ExtMaterialApplicationData& data);

    // Off until asked for. While on, each SetFile and CreateMaterialFromFile starts a new
    // report, readable with GetReport until the next such call; a listener, when given
    // (owned by the caller, kept alive while set), hears every finding and progress step
    // as it happens. Statuses and results are the same either way.
    void SetReporting(bool enabled, ConversionListener* listener = nullptr);
    // The findings of the last SetFile or CreateMaterialFromFile made while reporting.
    const ConversionReport& GetReport() const { return report_; }

private:
    const VisMaterialModelVersion::TypeDesc GetVisMaterialModelName(MaterialFileInfoPtr info) const;
    QorStatus SetVisMaterialParameters(MaterialFileInfoPtr info, ExtMaterialApplicationData& data) const;

    QorUnicodeString filePath_;
    MaterialProviderParameters parameters_;
    std::unique_ptr<axfimport::IAxFFile> axfFile_;
    MaterialFileInfoList records_;
    bool reporting_ = false;
    ConversionListener* listener_ = nullptr;
    ConversionReport report_;
};

}  // namespace Vis

// The host's module marker: takes nothing, does nothing, returns 1.
extern "C" VIS_PROVIDER_API int VisMaterialImportModuleMarker();
