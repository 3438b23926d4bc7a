// The fixture of the stand-in tests.
#include "StandInFixture.h"

#include <fstream>

#include "LeakCheck.h"

namespace axftest {

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

void StandInTest::SetUp() {
    dir_ = std::make_unique<testsupport::TempDir>("axf_standin");
    baseline_ = testsupport::LiveCountsNow();
}

void StandInTest::TearDown() {
    dir_.reset();
    testsupport::ExpectNoLeaks(baseline_, testsupport::LiveCountsNow());
}

FilePtr StandInTest::WriteAndOpen(const axfstandin::File& file, const std::string& name) {
    const std::filesystem::path path = TempPath(name);
    EXPECT_TRUE(axfstandin::WriteFile(path.string(), file));
    return FilePtr(v::axfOpenFileW(Wide(path).c_str(), true, true));
}

FilePtr StandInTest::OpenBytes(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::filesystem::path path = TempPath(name);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    return FilePtr(v::axfOpenFileW(Wide(path).c_str(), true, true));
}

v::AxFRepresentationHandle* StandInTest::FindRep(v::AxFFileHandle* file, const char* profile,
                                                int material) {
    const v::VersionedCompatibilityProfile wanted[] = {{profile, 1}};
    int version = 0;
    return v::axfGetBestCompatibleRepresentation(v::axfGetMaterial(file, material), wanted, 1,
                                                 nullptr, 0, &version);
}

DecoderPtr StandInTest::Decoder(v::AxFRepresentationHandle* rep) {
    return DecoderPtr(v::TextureDecoder::create(rep, "sRGB,E", 1, 1, nullptr, nullptr));
}

}  // namespace axftest
