// The record of one material found in a file, as the provider lists it to the host and
// hands it to the importers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/QorUnicodeString.h"
#include "platform/VisMaterial.h"

namespace Vis {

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

}  // namespace Vis
