// Temporary: the catalogue and dispatch answer "no materials" until they are built.
#include "axfimport/AxFDispatch.h"

IAxFFile::~IAxFFile() = default;
AxFFile::AxFFile(const QorUnicodeString&, bool) {}
AxFFile::AxFFile(AxFFile&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
AxFFile::~AxFFile() = default;
QorStatus AxFFile::Open(const QorUnicodeString&, bool) { return kQorOk; }
QorStatus AxFFile::Close() { return kGeneralFailure; }
std::int32_t AxFFile::GetNumberOfMaterials() const { return 0; }
QorUnicodeString AxFFile::GetMaterialDisplayName(std::int32_t) const { return {}; }
axfdec::AxFFileHandle* AxFFile::GetFileHandle() const { return handle_; }
RepresentationChoice ChooseRepresentation(const IAxFFile&, std::int32_t) { return {}; }
RepresentationChoice ChooseFallbackRepresentation(const IAxFFile&, std::int32_t) { return {}; }
IVisTexturePtr CreatePreviewTexture(axfdec::AxFRepresentationHandle*) { return IVisTexturePtr::kNullPtr; }
bool ReadRepresentationClass(axfdec::AxFRepresentationHandle*, std::string&) { return false; }
QorStatus SetAxFMaterialParameters(IAxFFile&, Vis::MaterialFileInfoPtr, Vis::ExtMaterialApplicationData&,
                                   VisMaterial*&) {
    return kUnexpectedFailure;
}
