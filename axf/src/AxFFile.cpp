// The open AxF file, the representation choice for a material, the preview texture of a
// representation, why a file gave no open AxF file, and that an open one changed on disk.
#include "axfimport/AxFImport.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Common.h"
#include "Findings.h"
#include "matcore/FileDiagnosis.h"
#include "platform/QorFramework.h"
#include "platform/QorPixelImage.h"

namespace axfimport {

namespace {

constexpr const char* kDisableCarPaint = "DISABLE_AXF_CARPAINT2";

RepresentationChoice BestCompatible(axfdec::AxFMaterialHandle* material,
                                    const axfdec::VersionedCompatibilityProfile* profiles, int count,
                                    const axfdec::VersionedCompatibilityProfile* tops, int topCount) {
    RepresentationChoice choice;
    int version = 0;
    choice.representation =
        axfdec::axfGetBestCompatibleRepresentation(material, profiles, count, tops, topCount, &version);
    choice.version = version;
    return choice;
}

}  // namespace

IAxFFile::~IAxFFile() = default;

AxFFile::AxFFile(const QorUnicodeString& path, bool flag) { OpenPath(path, flag); }

AxFFile::AxFFile(AxFFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), opened_(other.opened_) {
    other.handle_ = nullptr;
}

void AxFFile::OpenPath(const QorUnicodeString& path, bool flag) {
    // A FIFO or a device is never handed to the library, whose open of one could wait for
    // ever, nor a folder. The host's narrow form of the path is the name the library opens.
    path_ = path.CastToCharPtr();
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    opened_ = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
               static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
               static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    // The library takes wide paths; the buffer is as long as the path needs (one wide
    // character per character, and the terminator), so paths longer than any fixed buffer
    // still open.
    std::vector<wchar_t> wide(static_cast<std::size_t>(path.GetLengthInChar()) + 1, L'\0');
    path.ConvertToWChar(wide.data());
    handle_ = axfdec::axfOpenFileW(wide.data(), flag, true);
}

std::optional<std::string> AxFFile::ChangeSinceOpen() const {
    if (handle_ == nullptr) return std::nullopt;
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) return "it is gone";
    if (static_cast<std::uint64_t>(now.st_dev) != opened_.device ||
        static_cast<std::uint64_t>(now.st_ino) != opened_.inode)
        return "another file has taken its name";
    if (static_cast<std::uint64_t>(now.st_size) != opened_.size)
        return std::to_string(opened_.size) + " bytes when opened, " + std::to_string(now.st_size) + " now";
    if (now.st_mtim.tv_sec != opened_.modifiedSeconds || now.st_mtim.tv_nsec != opened_.modifiedNanoseconds)
        return "written to since it was opened";
    return std::nullopt;
}

AxFFile::~AxFFile() {
    if (handle_ != nullptr) axfdec::axfCloseFile(handle_);
    handle_ = nullptr;
}

QorStatus AxFFile::Open(const QorUnicodeString& path, bool flag) {
    // Callers open only a closed object; a handle still open is closed rather than lost.
    if (handle_ != nullptr) Close();
    OpenPath(path, flag);
    return kQorOk;
}

QorStatus AxFFile::Close() {
    if (handle_ == nullptr) return kGeneralFailure;
    axfdec::axfCloseFile(handle_);
    handle_ = nullptr;
    return kQorOk;
}

std::int32_t AxFFile::GetNumberOfMaterials() const {
    return handle_ == nullptr ? 0 : axfdec::axfGetNumberOfMaterials(handle_);
}

QorUnicodeString AxFFile::GetMaterialDisplayName(std::int32_t index) const {
    QorUnicodeString name;
    if (handle_ == nullptr) return name;
    axfdec::AxFMaterialHandle* material = axfdec::axfGetMaterial(handle_, index);
    // The library reports the size the name needs, terminator included; the buffer takes
    // exactly that, so no name is cut at a fixed length.
    const int size = axfdec::axfGetMaterialDisplayName(material, nullptr, 0);
    if (size < 1) return name;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size), L'\0');
    axfdec::axfGetMaterialDisplayName(material, buffer.data(), size);
    buffer.back() = L'\0';
    name.BuildFromWChar(buffer.data());
    return name;
}

axfdec::AxFFileHandle* AxFFile::GetFileHandle() const { return handle_; }

RepresentationChoice ChooseRepresentation(const IAxFFile& file, std::int32_t index) {
    axfdec::AxFMaterialHandle* material = axfdec::axfGetMaterial(file.GetFileHandle(), index);
    if (material == nullptr) return {};
    // Read on every call: the host may switch car paint off between two listings.
    if (QorGetEnv(kDisableCarPaint) == nullptr) {
        static const axfdec::VersionedCompatibilityProfile kCarPaint[] = {{"AxFCarPaint2", 1}};
        static const axfdec::VersionedCompatibilityProfile kCarPaintTops[] = {{"CCRefract", 1},
                                                                              {"CCNoRefract", 1}};
        RepresentationChoice choice = BestCompatible(material, kCarPaint, 1, kCarPaintTops, 2);
        if (choice.representation != nullptr) return choice;
    }
    return ChooseFallbackRepresentation(file, index);
}

RepresentationChoice ChooseFallbackRepresentation(const IAxFFile& file, std::int32_t index) {
    axfdec::AxFMaterialHandle* material = axfdec::axfGetMaterial(file.GetFileHandle(), index);
    if (material == nullptr) return {};
    static const axfdec::VersionedCompatibilityProfile kSvbrdf[] = {{"AxFEPSvbrdfGGX", 1}};
    static const axfdec::VersionedCompatibilityProfile kSvbrdfTops[] = {
        {"CCSimpleNoRefract", 1}, {"AxFSvbsdfGGXDiracSimpleNoRefract", 1}};
    RepresentationChoice choice = BestCompatible(material, kSvbrdf, 1, kSvbrdfTops, 2);
    if (choice.representation != nullptr) return choice;
    static const axfdec::VersionedCompatibilityProfile kVolumetric[] = {{"AxFVolumetric", 1}};
    static const axfdec::VersionedCompatibilityProfile kVolumetricTops[] = {{"CCRefract", 1},
                                                                           {"AxFSvbsdfGGX", 1}};
    return BestCompatible(material, kVolumetric, 1, kVolumetricTops, 2);
}

IVisTexturePtr CreatePreviewTexture(axfdec::AxFRepresentationHandle* representation) {
    int width = 1;
    int height = 1;
    int channels = -1;
    float widthMM = 0.0f;
    float heightMM = 0.0f;
    if (!axfdec::axfGetPreviewImageInfo(representation, 0, width, height, channels, widthMM, heightMM))
        return IVisTexturePtr::kNullPtr;
    const auto refuse = [&](const char* why) {
        if (matcore::Reporting()) {
            Find(Vis::FindingSeverity::Loss, "preview.refused", std::string(),
                 std::string("the preview (") + std::to_string(width) + " x " +
                     std::to_string(height) + " texels, " + std::to_string(channels) +
                     " channel(s)) is not listed: " + why);
        }
        return IVisTexturePtr::kNullPtr;
    };
    QorPixelImageFormat format;
    switch (channels) {
        case 3: format = kQorPixelFormatRGBFloat; break;
        case 4: format = kQorPixelFormatRGBAFloat; break;
        default: return refuse("only previews of 3 or 4 channels are shown");
    }
    // The sizes come from the file: refuse a preview whose pixels cannot be held.
    if (CheckedFloatCount({width, height, channels}) == 0) return refuse("its size cannot be held");
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(width, height, format));
    // A preview that cannot be read leaves the zero-filled pixels; it is shown all the same.
    if (!axfdec::axfGetPreviewImage(representation, 0, kDecoderColorSpace, image->GetFloatingPixelsToModify(),
                                    width, height, channels, 1) &&
        matcore::Reporting()) {
        Find(Vis::FindingSeverity::Loss, "preview.unreadable", std::string(),
             "the AxF decoding library could not read the preview's pixels: it is listed black");
    }
    return VisTextureFactory::CreateTexture(image.get(), true, true);
}

bool ReadRepresentationClass(axfdec::AxFRepresentationHandle* representation, std::string& className) {
    return ReadName(
        [&](char* buffer) {
            return axfdec::axfGetRepresentationClass(representation, buffer, kNameBufferBytes);
        },
        className);
}

// The AxF decoding library answers a failed open with no handle and no reason, and the
// container format is its business alone: a file that exists, is a file, can be read and
// is not empty was refused by the library.
void ReportFileNotOpened(const QorUnicodeString& path, bool accessRefused) {
    if (!matcore::Reporting()) return;
    // The host's narrow form is the one its own file test reads.
    if (const std::optional<matcore::FileProblem> problem =
            matcore::DiagnoseFile(std::filesystem::path(path.CastToCharPtr()))) {
        Find(FindingSeverity::Error, problem->code, std::string(), problem->message);
    } else if (accessRefused) {
        Find(FindingSeverity::Error, "file.unreadable", std::string(),
             "the host's access test refuses to let it be read");
    } else {
        Find(FindingSeverity::Error, "file.not_opened", std::string(),
             "the AxF decoding library could not open it: truncated, corrupt or not an AxF file");
    }
}

void ReportFileChanged(const IAxFFile& file) {
    if (!matcore::Reporting()) return;
    const auto* opened = dynamic_cast<const AxFFile*>(&file);
    if (opened == nullptr) return;
    if (const std::optional<std::string> change = opened->ChangeSinceOpen()) {
        Find(FindingSeverity::Error, "file.changed", std::string(),
             "the file changed on disk after it was opened (" + *change +
                 "): what the AxF decoding library read after the change may be missing or wrong; "
                 "list the file again");
    }
}

}  // namespace axfimport
