// The one implementation of the material file record.
#pragma once

#include <memory>

#include "matimport/MaterialProvider.h"

namespace Vis {

class MaterialFileInfo final : public IMaterialFileInfo {
public:
    MaterialFileInfo(QorUnicodeString name, IVisTexturePtr preview, std::int32_t index,
                     QorUnicodeString filePath, std::int32_t fileType)
        : name_(std::move(name)), preview_(std::move(preview)), index_(index),
          filePath_(std::move(filePath)), fileType_(fileType) {}

    const QorUnicodeString& GetName() const override { return name_; }
    IVisTexturePtr GetPreview() const override { return preview_; }
    const QorUnicodeString& GetFilePath() const override { return filePath_; }
    std::int32_t GetIndex() const override { return index_; }
    std::int32_t GetFileType() const override { return fileType_; }

    // A record of a material that cannot be converted and has no name.
    static MaterialFileInfoPtr Placeholder() {
        return std::make_shared<const MaterialFileInfo>(QorUnicodeString(), IVisTexturePtr::kNullPtr,
                                                        -1, QorUnicodeString(), kFileTypeUnconvertible);
    }

private:
    QorUnicodeString name_;
    IVisTexturePtr preview_;
    std::int32_t index_;
    QorUnicodeString filePath_;
    std::int32_t fileType_;
};

}  // namespace Vis
