// Public interface of the material-import module: the classes the host calls to list
// the materials of an AxF or MDL file and to create host materials from them.
//
// Errors: operations return 32-bit statuses (0 success, negative failure) and raise
// nothing of their own; exceptions of the host framework, the material library and
// allocation pass through, with everything held on the way released.
// Threads: a provider is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/QorFramework.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"
#include "platform/VisMaterial.h"

#define VIS_PROVIDER_API __attribute__((visibility("default")))

class IAxFFile;

namespace Vis {

// The provider's settings.
struct VIS_PROVIDER_API MaterialProviderParameters {
    // Width and height in pixels of every texture baked from an MDL material; 0 or less
    // means 1024.
    std::int32_t bakeResolution = 0;
    // Extra MDL module search paths, handed to the MDL SDK before every MDL operation.
    std::vector<QorUnicodeString> mdlSearchPaths;
};

// File types of a record.
constexpr std::int32_t kFileTypeUnconvertible = 0;
constexpr std::int32_t kFileTypeAxF = 1;
constexpr std::int32_t kFileTypeMdl = 2;

// One material found in a file; shared with the host and never changed after it is
// built. Destroyed only through its shared-ownership block, hence no virtual destructor.
class IMaterialFileInfo {
public:
    virtual const QorUnicodeString& GetName() const = 0;
    virtual IVisTexturePtr GetPreview() const = 0;
    virtual const QorUnicodeString& GetFilePath() const = 0;
    virtual std::int32_t GetIndex() const = 0;
    virtual std::int32_t GetFileType() const = 0;

protected:
    ~IMaterialFileInfo() = default;
};

using MaterialFileInfoPtr = std::shared_ptr<const IMaterialFileInfo>;
using MaterialFileInfoList = std::vector<MaterialFileInfoPtr>;

// What CreateMaterialFromFile hands back: the material created and the physical size
// in millimetres of the AxF texture behind each material parameter, keyed by the
// parameter's index in the material's model.
//
// Copies share the material: it is given up (VisMaterial::Release) once, when the last
// copy holding it is reset, reassigned or destroyed.
class VIS_PROVIDER_API ExtMaterialApplicationData {
public:
    VisMaterial* material = nullptr;
    std::map<std::int32_t, QorMathVector2Df> textureSizes;

    ExtMaterialApplicationData() = default;
    ExtMaterialApplicationData(const ExtMaterialApplicationData& other);
    ExtMaterialApplicationData& operator=(const ExtMaterialApplicationData& other);
    ~ExtMaterialApplicationData();

    // Empties the size table and gives up the material.
    void reset();
    // The physical size to map the material's textures with, (1, 1) when none is known.
    const QorMathVector2Df GetSomePhysicalScale() const;

    // Takes over a newly created material (one reference), giving up the one held.
    void AdoptMaterial(VisMaterial* created);

private:
    struct SharedMaterial;
    void GiveUpMaterial();
    std::shared_ptr<SharedMaterial> Share() const;
    // Shares ownership of `material` among copies; null while no material is held.
    mutable std::shared_ptr<SharedMaterial> owner_;
};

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

private:
    const VisMaterialModelVersion::TypeDesc GetVisMaterialModelName(MaterialFileInfoPtr info) const;
    QorStatus SetVisMaterialParameters(MaterialFileInfoPtr info, ExtMaterialApplicationData& data) const;

    QorUnicodeString filePath_;
    MaterialProviderParameters parameters_;
    std::unique_ptr<IAxFFile> axfFile_;
    MaterialFileInfoList records_;
};

}  // namespace Vis

// The host's module marker: takes nothing, does nothing, returns 1.
extern "C" VIS_PROVIDER_API int VisMaterialImportModuleMarker();
