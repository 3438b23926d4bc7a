// What the provider calls of the AxF import: the open file it keeps, the representation
// chosen for a material, its preview and why a file gave no materials (AxFFile.cpp), and
// the creation of one record's material (Dispatch.cpp). Both tell the conversion report
// the provider installed, when it reads one, what their statuses do not say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "axf/decoding/AxFDecoding.h"
#include "matcore/HostPtr.h"
#include "matimport/ApplicationData.h"
#include "matimport/MaterialFileRecord.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"
#include "platform/VisMaterial.h"

namespace axfimport {

namespace axfdec = axf::decoding::v1_8;

// --- the open file and its catalogue (AxFFile.cpp) -----------------------------------

class IAxFFile {
public:
    virtual ~IAxFFile();
    virtual QorStatus Open(const QorUnicodeString& path, bool flag) = 0;
    virtual QorStatus Close() = 0;
    virtual std::int32_t GetNumberOfMaterials() const = 0;
    virtual QorUnicodeString GetMaterialDisplayName(std::int32_t index) const = 0;
    virtual axfdec::AxFFileHandle* GetFileHandle() const = 0;
};

// Owns one file handle of the AxF library; closing it on destruction. Only a regular file
// is handed to the library: a folder, a device, a FIFO or a socket gives no handle.
class AxFFile final : public IAxFFile {
public:
    AxFFile(const QorUnicodeString& path, bool flag);
    AxFFile(AxFFile&& other) noexcept;
    AxFFile(const AxFFile&) = delete;
    AxFFile& operator=(const AxFFile&) = delete;
    AxFFile& operator=(AxFFile&&) = delete;
    ~AxFFile() override;

    QorStatus Open(const QorUnicodeString& path, bool flag) override;
    QorStatus Close() override;
    std::int32_t GetNumberOfMaterials() const override;
    QorUnicodeString GetMaterialDisplayName(std::int32_t index) const override;
    axfdec::AxFFileHandle* GetFileHandle() const override;

    // How the file at the opened path differs from the file that was opened ("738 bytes
    // when opened, 100 now"); nothing while it is unchanged, or when no file is open.
    std::optional<std::string> ChangeSinceOpen() const;

private:
    // What the opened file was, to tell later that it changed.
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    };

    void OpenPath(const QorUnicodeString& path, bool flag);

    axfdec::AxFFileHandle* handle_ = nullptr;
    std::string path_;  // the opened path as the file system names it
    Stamp opened_;
};

// A chosen representation (null when none fits) and the version of the profile matched.
struct RepresentationChoice {
    axfdec::AxFRepresentationHandle* representation = nullptr;
    std::int32_t version = 0;
};

// Car paint first (unless "DISABLE_AXF_CARPAINT2" is set), then the fallback choice.
RepresentationChoice ChooseRepresentation(const IAxFFile& file, std::int32_t index);
// The energy-preserving SVBRDF profile, then the volumetric one.
RepresentationChoice ChooseFallbackRepresentation(const IAxFFile& file, std::int32_t index);
// A texture of the representation's first preview, or IVisTexturePtr::kNullPtr.
IVisTexturePtr CreatePreviewTexture(axfdec::AxFRepresentationHandle* representation);

// Reports, as an error finding of the running report, why the file at path gave no open
// AxF file: missing, not a file, unreadable, empty, or refused by the AxF decoding library.
// accessRefused: the host's access test refused it. Nothing happens when nobody listens.
void ReportFileNotOpened(const QorUnicodeString& path, bool accessRefused);

// Reports, as an error finding of the running report, that the file an AxFFile opened has
// changed on disk since: what the library read after the change may be missing. Nothing
// happens when nobody listens, or for another kind of IAxFFile.
void ReportFileChanged(const IAxFFile& file);

// The representation's class read through a zero-filled 256-byte buffer; false when the
// library cannot tell it.
bool ReadRepresentationClass(axfdec::AxFRepresentationHandle* representation, std::string& className);

// --- material creation (Dispatch.cpp) ------------------------------------------------

// What converting an AxF record hands back beside the material it filled.
struct AxFConversion {
    QorStatus status = kQorOk;
    // For car paint, a new TalvernPBR material built from the fallback representation,
    // which the caller owns; null otherwise.
    matcore::HostPtr<VisMaterial> performance;
};

// Fills data.material from the record's representation.
AxFConversion SetAxFMaterialParameters(IAxFFile& file, Vis::MaterialFileInfoPtr info,
                                       Vis::ExtMaterialApplicationData& data);

}  // namespace axfimport
