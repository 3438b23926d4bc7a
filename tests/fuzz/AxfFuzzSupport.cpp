// The host's moves over one stand-in AxF file, shared by the AxF fuzz targets.
#include "AxfFuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "LiveCounts.h"
#include "matimport/MaterialProvider.h"
#include "platform/QorStatus.h"
#include "platform/VisMaterial.h"

namespace fuzzaxf {
namespace {

// The file every input of this process goes to, removed when the process ends.
class TempFile {
public:
    TempFile()
        : path_(std::filesystem::temp_directory_path() /
                ("fuzz-" + std::to_string(::getpid()) + ".axf")) {}
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& Write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) Fail("cannot write the temporary file");
        return path_;
    }

    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "fuzz_axf: %s\n", what);
        std::abort();
    }

private:
    std::filesystem::path path_;
};

// Aborts, naming every count of the leak baseline that differs from before.
void ExpectSameLiveCounts(const testsupport::LiveCounts& before) {
    const std::vector<std::string> leaks = testsupport::Leaks(before, testsupport::LiveCountsNow());
    if (leaks.empty()) return;
    for (const std::string& leak : leaks) std::fprintf(stderr, "fuzz_axf: %s once the provider is gone\n", leak.c_str());
    std::abort();
}

// Every AxF status is an OR of these: skipped by rule, general and unexpected failure,
// invalid argument.
constexpr std::uint32_t kKnownStatusBits =
    1u | static_cast<std::uint32_t>(kGeneralFailure) | static_cast<std::uint32_t>(kUnexpectedFailure) |
    static_cast<std::uint32_t>(kInvalidArgument);

}  // namespace

void ConvertAsHost(const std::uint8_t* data, std::size_t size) {
    static const TempFile file;
    const std::string path = file.Write(data, size).string();
    const testsupport::LiveCounts before = testsupport::LiveCountsNow();
    std::vector<std::weak_ptr<const Vis::IMaterialFileInfo>> records;
    {
        Vis::MaterialProvider provider;
        const Vis::MaterialFileInfoList listed = provider.SetFile(QorUnicodeString(path.c_str()));
        for (const Vis::MaterialFileInfoPtr& record : listed) {
            records.push_back(record);
            Vis::ExtMaterialApplicationData applicationData;
            const QorStatus status = provider.CreateMaterialFromFile(record, applicationData);
            if ((static_cast<std::uint32_t>(status) & ~kKnownStatusBits) != 0)
                TempFile::Fail("a status outside the AxF conventions");
            if (applicationData.material == nullptr) TempFile::Fail("a record got no material");
            const QorMathVector2Df scale = applicationData.GetSomePhysicalScale();
            static_cast<void>(scale);
        }
    }
    for (const auto& record : records)
        if (!record.expired()) TempFile::Fail("a record outlived the provider");
    ExpectSameLiveCounts(before);
}

}  // namespace fuzzaxf
