// The reader against truncated, corrupt and hostile containers: each gives a null handle
// (and Deserialize a reason) without crashing, overrunning or allocating what the file
// cannot hold.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

#include "StandInFixture.h"

namespace axftest {
namespace {

// One material "M", one representation of class "C" and profile "P", one float32
// texture "T" of 2x2x1x1. Its layout, which the patches below address:
//   0 header (magic, version @8, flags @12, metadata size @16)
//  24 material count, 28 name length, 32 "M", 33 representation count,
//  37 class length, 41 "C", 42 profile length, 46 "P", 47 profile version,
//  51 compatible count, 55 spectral flag, 56 wavelength count, 60 width mm, 64 height mm,
//  68 preview flag, 69 texture count, 73 name length, 77 "T", 78 width, 82 height,
//  86 depth, 90 channels, 94 array flag, 95 data type, 96 spectral flag, 97 size flag,
//  98 width mm, 102 height mm, 106 payload offset, 114 payload length, 122 property count,
// 126 layer count; metadata ends at 130, the payload starts at 144 and ends at 160.
std::vector<std::uint8_t> Baseline() {
    axfstandin::File file;
    axfstandin::Representation rep;
    rep.className = "C";
    rep.profile = {"P", 1};
    axfstandin::Texture t;
    t.name = "T";
    t.width = 2;
    t.height = 2;
    t.data = {1, 2, 3, 4};
    rep.textures.push_back(t);
    file.materials.push_back({"M", {rep}});
    return axfstandin::Serialize(file);
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

struct Corruption {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class Corrupt : public StandInTest, public ::testing::WithParamInterface<Corruption> {};

TEST_F(StandInTest, BaselineLayoutIsTheOneThePatchesAddress) {
    const std::vector<std::uint8_t> bytes = Baseline();
    ASSERT_EQ(bytes.size(), 160u);
    std::uint64_t metadataSize = 0, offset = 0, length = 0;
    std::memcpy(&metadataSize, bytes.data() + 16, 8);
    std::memcpy(&offset, bytes.data() + 106, 8);
    std::memcpy(&length, bytes.data() + 114, 8);
    EXPECT_EQ(metadataSize, 106u);
    EXPECT_EQ(offset, 144u);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(bytes[77], 'T');
    FilePtr f = OpenBytes(bytes);
    ASSERT_TRUE(f) << "the unpatched file must open";
}

TEST_P(Corrupt, GivesNoHandle) {
    std::vector<std::uint8_t> bytes = Baseline();
    GetParam().apply(bytes);
    FilePtr f = OpenBytes(bytes);
    EXPECT_FALSE(f);
    axfstandin::File model;
    std::string reason;
    EXPECT_FALSE(axfstandin::Deserialize(bytes.data(), bytes.size(), model, &reason));
    EXPECT_FALSE(reason.empty());
}

const std::uint32_t kHuge32 = 0xFFFFFFF0u;

INSTANTIATE_TEST_SUITE_P(
    Cases, Corrupt,
    ::testing::Values(
        Corruption{"empty file", [](auto& b) { b.clear(); }},
        Corruption{"truncated header", [](auto& b) { b.resize(20); }},
        Corruption{"bad magic", [](auto& b) { b[3] = 'X'; }},
        Corruption{"bad version", [](auto& b) { Put<std::uint32_t>(b, 8, 2); }},
        Corruption{"unknown header flags", [](auto& b) { Put<std::uint32_t>(b, 12, 1); }},
        Corruption{"metadata size past the end", [](auto& b) { Put<std::uint64_t>(b, 16, 1ull << 40); }},
        Corruption{"metadata size wraps", [](auto& b) { Put<std::uint64_t>(b, 16, ~0ull); }},
        Corruption{"truncated metadata", [](auto& b) { b.resize(100); }},
        Corruption{"truncated payload", [](auto& b) { b.resize(150); }},
        Corruption{"trailing metadata bytes", [](auto& b) { Put<std::uint64_t>(b, 16, 107); }},
        Corruption{"short metadata", [](auto& b) { Put<std::uint64_t>(b, 16, 105); }},
        Corruption{"offset past end", [](auto& b) { Put<std::uint64_t>(b, 106, 1ull << 40); }},
        Corruption{"offset plus length wraps", [](auto& b) { Put<std::uint64_t>(b, 106, ~0ull - 4); }},
        Corruption{"offset inside the metadata", [](auto& b) { Put<std::uint64_t>(b, 106, 24); }},
        Corruption{"data length mismatch", [](auto& b) { Put<std::uint64_t>(b, 114, 12); }},
        Corruption{"size product overflow",
                   [](auto& b) {
                       for (std::size_t at : {78, 82, 86, 90}) Put<std::int32_t>(b, at, 0x7FFFFFFF);
                   }},
        Corruption{"dimensions beyond the file", [](auto& b) { Put<std::int32_t>(b, 78, 1 << 30); }},
        Corruption{"zero width", [](auto& b) { Put<std::int32_t>(b, 78, 0); }},
        Corruption{"negative channels", [](auto& b) { Put<std::int32_t>(b, 90, -1); }},
        Corruption{"unknown data type", [](auto& b) { b[95] = 2; }},
        Corruption{"flag neither 0 nor 1", [](auto& b) { b[94] = 7; }},
        Corruption{"huge material count", [](auto& b) { Put<std::uint32_t>(b, 24, kHuge32); }},
        Corruption{"huge representation count", [](auto& b) { Put<std::uint32_t>(b, 33, kHuge32); }},
        Corruption{"huge texture count", [](auto& b) { Put<std::uint32_t>(b, 69, kHuge32); }},
        Corruption{"huge compatible count", [](auto& b) { Put<std::uint32_t>(b, 51, kHuge32); }},
        Corruption{"huge wavelength count", [](auto& b) { Put<std::uint32_t>(b, 56, kHuge32); }},
        Corruption{"huge property count", [](auto& b) { Put<std::uint32_t>(b, 122, kHuge32); }},
        Corruption{"huge layer count", [](auto& b) { Put<std::uint32_t>(b, 126, kHuge32); }},
        Corruption{"huge name length", [](auto& b) { Put<std::uint32_t>(b, 28, kHuge32); }},
        Corruption{"name not UTF-8", [](auto& b) { b[32] = 0xFF; }},
        Corruption{"NUL in a name", [](auto& b) { b[77] = 0; }},
        Corruption{"physical size not finite",
                   [](auto& b) { Put<float>(b, 60, std::numeric_limits<float>::quiet_NaN()); }},
        Corruption{"spectral without wavelengths", [](auto& b) { b[55] = 1; }},
        Corruption{"spectral texture in a plain representation", [](auto& b) { b[96] = 1; }}),
    [](const ::testing::TestParamInfo<Corruption>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(StandInTest, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> bytes = Baseline();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        axfstandin::File model;
        EXPECT_FALSE(axfstandin::Deserialize(bytes.data(), size, model)) << "size " << size;
    }
}

TEST_F(StandInTest, EveryFlippedByteIsSurvived) {
    // Either refused or a file that reads through; under the sanitizers an overrun or a
    // wild allocation shows here.
    const std::vector<std::uint8_t> bytes = Baseline();
    int refused = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<std::uint8_t> copy = bytes;
            copy[at] ^= mask;
            axfstandin::File model;
            refused += axfstandin::Deserialize(copy.data(), copy.size(), model) ? 0 : 1;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(StandInTest, BadPropertyEncodingsAreRefused) {
    // A property record is name, type, byte count and value; each case breaks one rule.
    axfstandin::File file;
    axfstandin::Representation rep;
    rep.className = "C";
    rep.profile = {"P", 1};
    rep.properties.push_back(axfstandin::Property{"I", axfstandin::PropertyType::Int, {5}, {}, {}});
    file.materials.push_back({"M", {rep}});
    const std::vector<std::uint8_t> good = axfstandin::Serialize(file);
    // After the texture count (69): 73 property count, 77 name length, 81 "I", 82 type,
    // 86 byte count, 90 value.
    std::int32_t type = 0;
    std::memcpy(&type, good.data() + 82, 4);
    ASSERT_EQ(type, 2);
    struct Case {
        const char* what;
        std::int32_t type;
        std::uint32_t byteCount;
    };
    for (const Case& c : {Case{"unknown type", 6, 4}, Case{"float of 8 bytes", 4, 8},
                          Case{"size past the metadata", 2, 1000}, Case{"int array of 3 bytes", 3, 3},
                          Case{"int of 6 bytes", 2, 6}, Case{"float of 0 bytes", 4, 0}}) {
        std::vector<std::uint8_t> bytes = good;
        Put<std::int32_t>(bytes, 82, c.type);
        Put<std::uint32_t>(bytes, 86, c.byteCount);
        axfstandin::File model;
        EXPECT_FALSE(axfstandin::Deserialize(bytes.data(), bytes.size(), model)) << c.what;
        EXPECT_FALSE(OpenBytes(bytes, "p.axf")) << c.what;
    }
}

}  // namespace
}  // namespace axftest
