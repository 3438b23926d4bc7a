// Shared helpers of the stand-in tests.
#include "StandInFixture.h"

#include <fstream>

namespace axftest {

axfstandin::Texture MakeTexture(const std::string& name, int width, int height, int channels,
                                float scale, int depth) {
    axfstandin::Texture t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.depth = depth;
    t.channels = channels;
    const std::size_t count = static_cast<std::size_t>(width) * height * depth * channels;
    for (std::size_t i = 0; i < count; ++i) t.data.push_back(static_cast<float>(i) * scale);
    return t;
}

axfstandin::Representation MakeRepresentation(const std::string& className,
                                              const std::string& profile) {
    axfstandin::Representation rep;
    rep.className = className;
    rep.profile = {profile, 1};
    rep.sizeMM = {100.0f, 50.0f};
    return rep;
}

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

void StandInTest::SetUp() { dir_ = std::make_unique<testsupport::TempDir>("axf_standin"); }

void StandInTest::TearDown() {
    dir_.reset();
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 0);
    EXPECT_EQ(axfstandin::LiveFileCount(), 0);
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
