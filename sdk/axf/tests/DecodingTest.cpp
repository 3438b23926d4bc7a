// The library calls against files written from the model: files, materials, display
// names, representation choice, previews, textures, properties, lifetimes and the calls
// tests can make fail.
#include <cmath>
#include <cstring>
#include <ostream>

#include "StandInFixture.h"

namespace axftest {
namespace {

// --- files and materials ---------------------------------------------------------------

using Files = StandInTest;

// Materials are counted and indexed from 0, so three written materials answer to 0, 1 and 2. An
// index outside that range, or a null file, gives a null handle or a count of 0 instead of an
// error code.
TEST_F(Files, MaterialsAreListedInFileOrder) {
    File file;
    // The empty third name is a valid material name: it must still be counted and must read back
    // as an empty string, which differs from an index that does not exist.
    for (const char* name : {"First", "Second", ""}) file.materials.push_back({name, {}});
    FilePtr f = WriteAndOpen(file);
    ASSERT_TRUE(f);
    EXPECT_EQ(v::axfGetNumberOfMaterials(f.get()), 3);
    wchar_t buffer[16];
    // The return value counts the terminator: "Second" has 6 characters, so 7 comes back, and the
    // empty name below gives 1. A result of 0 is therefore free to mean that there was no
    // material.
    ASSERT_EQ(v::axfGetMaterialDisplayName(v::axfGetMaterial(f.get(), 1), buffer, 16), 7);
    EXPECT_EQ(std::wstring(buffer), L"Second");
    ASSERT_EQ(v::axfGetMaterialDisplayName(v::axfGetMaterial(f.get(), 2), buffer, 16), 1);
    EXPECT_EQ(std::wstring(buffer), L"");
    EXPECT_EQ(v::axfGetMaterial(f.get(), 3), nullptr);
    EXPECT_EQ(v::axfGetMaterial(f.get(), -1), nullptr);
    EXPECT_EQ(v::axfGetMaterial(nullptr, 0), nullptr);
    EXPECT_EQ(v::axfGetNumberOfMaterials(nullptr), 0);
}

// Covers a name that does not exist, a null pointer, an empty string and a directory. Each must
// end in a null handle, and closing a null handle reports false instead of crashing.
TEST_F(Files, MissingFilesAndNullPathsGiveNoHandle) {
    EXPECT_EQ(v::axfOpenFileW(Wide(TempPath("absent.axf")).c_str(), true, true), nullptr);
    EXPECT_EQ(v::axfOpenFileW(nullptr, true, true), nullptr);
    EXPECT_EQ(v::axfOpenFileW(L"", true, true), nullptr);
    EXPECT_EQ(v::axfOpenFileW(Wide(TempPath("")).c_str(), true, true), nullptr);  // a folder
    EXPECT_FALSE(v::axfCloseFile(nullptr));
}

TEST_F(Files, LongNonAsciiPathsOpen) {
    // 300 characters and more, non-ASCII in both components (each below 255 bytes). The
    // narrow form is spelt in UTF-8 by hand: the test does not depend on the locale.
    std::string folder, name;
    // Two bytes a character make 240 bytes for each folder, and the file name has 80 * 3 + 4 =
    // 244. Raising either loop count much further would pass the limit of a component and make the
    // setup fail, not the call under test.
    for (int i = 0; i < 120; ++i) folder += "\xc3\xa9";     // U+00E9
    for (int i = 0; i < 80; ++i) name += "\xe6\xbc\x86";   // U+6F06
    name += ".axf";
    const std::string base = TempPath("").string();  // ASCII
    std::filesystem::create_directories(base + folder + "/" + folder);
    const std::string narrow = base + folder + "/" + folder + "/" + name;
    const std::wstring wideFolder(120, L'\u00e9');
    // The base is widened byte by byte, which gives the right characters only while it is pure
    // ASCII. The remaining parts are spelt as wide characters, so that the library has to do the
    // conversion to UTF-8 itself.
    const std::wstring wide = std::wstring(base.begin(), base.end()) + wideFolder + L"/" + wideFolder + L"/" +
                              std::wstring(80, L'\u6f06') + L".axf";
    // Without the base the path already has 120 + 1 + 120 + 1 + 84 = 326 wide characters. The
    // assertion guards the point of the test should somebody shorten the parts.
    ASSERT_GE(wide.size(), 300u);
    ASSERT_TRUE(axfstandin::WriteFile(narrow, SingleRepresentationFile(MakeRepresentation("C", "P"))));
    FilePtr f(v::axfOpenFileW(wide.c_str(), true, true));
    ASSERT_TRUE(f);
    EXPECT_EQ(v::axfGetNumberOfMaterials(f.get()), 1);
}

TEST_F(Files, PathsThatAreNotUnicodeAreRefused) {
    // 0xD800 is the first half of a surrogate pair with no second half after it, so it stands for
    // no character. Compare 0xDCE9 in the next test, which is accepted because it escapes a raw
    // byte.
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    // 0x110000 is one past the last Unicode code point. The case needs a wchar_t wider than 16
    // bits: a 16-bit one would cut the value to 0 and leave the plain path "a".
    const wchar_t tooLarge[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(v::axfOpenFileW(surrogate, true, true), nullptr);
    EXPECT_EQ(v::axfOpenFileW(tooLarge, true, true), nullptr);
}

TEST_F(Files, WidePathsHoldBytesThatAreNotUtf8AsEscapes) {
    // "matériau.axf" in Latin-1: the byte 0xE9 is not UTF-8; the host's string holds it
    // as U+DCE9, and the library opens the file of that very byte.
    const std::string base = TempPath("").string();  // ASCII
    // The file is created through the narrow path with the single byte 0xE9 in its name. This
    // needs a file system that takes names which are not valid UTF-8.
    ASSERT_TRUE(axfstandin::WriteFile(base + "mat\xe9riau.axf", SingleRepresentationFile(MakeRepresentation("C", "P"))));
    // The escape is 0xDC00 plus the byte: 0xDC00 + 0xE9 = 0xDCE9. The library has to turn it back
    // into that one byte, not into a three-byte encoding of the surrogate.
    const std::wstring wide = std::wstring(base.begin(), base.end()) + L"mat" + static_cast<wchar_t>(0xDCE9) + L"riau.axf";
    FilePtr f(v::axfOpenFileW(wide.c_str(), true, true));
    ASSERT_TRUE(f);
    EXPECT_EQ(v::axfGetNumberOfMaterials(f.get()), 1);
    // The escape names the byte, not the character: U+00E9 spelt in UTF-8 is another file.
    const std::wstring utf8Name = std::wstring(base.begin(), base.end()) + L"mat\u00e9riau.axf";
    EXPECT_EQ(v::axfOpenFileW(utf8Name.c_str(), true, true), nullptr);
}

// --- display names ---------------------------------------------------------------------

using DisplayNames = StandInTest;

// Sizes are counted in wide characters, not in bytes of the stored name. The name takes 100 * 5 +
// 99 + 4 = 603 bytes in UTF-8 but 300 characters, so mixing up the two units shows at once.
TEST_F(DisplayNames, LongNonAsciiNamesNeedTheirFullSize) {
    // 300 characters: Latin-1, CJK and one outside the basic plane (4 UTF-8 bytes).
    std::wstring expected;
    for (int i = 0; i < 100; ++i) expected += L"\u00fc\u6f06";
    expected += std::wstring(99, L'x') + L"\U0001F3A8";
    // Holds where the last character fits in one wchar_t. With 16-bit units it would take a
    // surrogate pair, giving 301, and the sizes below would no longer apply.
    ASSERT_EQ(expected.size(), 300u);
    std::string utf8;
    for (int i = 0; i < 100; ++i) utf8 += "\xc3\xbc\xe6\xbc\x86";
    utf8 += std::string(99, 'x') + "\xf0\x9f\x8e\xa8";
    FilePtr f = WriteAndOpen(SingleRepresentationFile(MakeRepresentation("C", "P"), utf8));
    ASSERT_TRUE(f);
    v::AxFMaterialHandle* m = v::axfGetMaterial(f.get(), 0);

    // A null buffer with size 0 asks for the needed size: 300 characters and the terminator.
    // Callers can allocate that many and call again, as the exact buffer below does.
    EXPECT_EQ(v::axfGetMaterialDisplayName(m, nullptr, 0), 301);
    std::vector<wchar_t> small(300, L'#');
    // 300 places hold the characters but not the terminator. The call refuses with -1 instead of
    // cutting the name short.
    EXPECT_EQ(v::axfGetMaterialDisplayName(m, small.data(), 300), -1);
    EXPECT_EQ(small, std::vector<wchar_t>(300, L'#')) << "a refused call writes nothing";
    std::vector<wchar_t> exact(301, L'#');
    EXPECT_EQ(v::axfGetMaterialDisplayName(m, exact.data(), 301), 301);
    EXPECT_EQ(std::wstring(exact.data()), expected);
    // A null material gives 0, distinct from the -1 of a buffer that is too small, even though the
    // buffer passed here is large enough.
    EXPECT_EQ(v::axfGetMaterialDisplayName(nullptr, exact.data(), 301), 0);
}

// --- representation choice -------------------------------------------------------------

struct ChoiceCase {
    const char* what;
    // An inner entry holds a profile name, its version and the name of a top, which may be empty.
    // An empty inner list is a case of its own: the representation then has just its own profile
    // to match.
    std::vector<std::vector<CompatibleProfile>> representations;  // per representation
    // The first list is compared with the profile names of the entries, the second with their
    // tops.
    std::vector<std::string> list1, list2;
    int expectedIndex;  // -1: none
    // The version of the entry that matched, as stored in the file; 0 where nothing matched.
    int expectedVersion;
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

// Joins the fixture that writes and opens files with one ChoiceCase per run, so that every case
// builds a file of its own.
class Choice : public StandInTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Builds one material from the case, asks for the best representation, and recognises the answer
// by its class name, since a handle by itself does not tell which position it came from.
TEST_P(Choice, FirstRepresentationWithAMatchingEntry) {
    const ChoiceCase& c = GetParam();
    File file;
    file.materials.push_back({"M", {}});
    for (std::size_t i = 0; i < c.representations.size(); ++i) {
        // The position goes into both names: "Class1" identifies the chosen representation below,
        // and "Own0" is what the case for an empty compatibility list asks for.
        Representation rep = MakeRepresentation("Class" + std::to_string(i), "Own" + std::to_string(i));
        // No entry in the cases uses version 9, so a result of 9 proves that the representation's
        // own profile was matched.
        rep.profile.version = 9;
        rep.compatible = c.representations[i];
        file.materials[0].representations.push_back(rep);
    }
    FilePtr f = WriteAndOpen(file);
    ASSERT_TRUE(f);
    std::vector<v::VersionedCompatibilityProfile> l1, l2;
    // The loop must take the strings by reference: the profile keeps the pointer from c_str(), and
    // a copy made for one turn would leave it dangling. The requested version is 1 throughout, yet
    // entries of versions 2 to 8 are expected to match, so the version does not filter.
    for (const std::string& n : c.list1) l1.push_back({n.c_str(), 1});
    for (const std::string& n : c.list2) l2.push_back({n.c_str(), 1});
    // A value that no case expects, so a call that leaves the version unset fails the check, also
    // where no representation is found and 0 is due.
    int version = -7;
    v::AxFRepresentationHandle* rep = v::axfGetBestCompatibleRepresentation(
        v::axfGetMaterial(f.get(), 0), l1.empty() ? nullptr : l1.data(), static_cast<int>(l1.size()),
        l2.empty() ? nullptr : l2.data(), static_cast<int>(l2.size()), &version);
    // Checked before the early return below, because the version has to be reset to 0 when nothing
    // fits.
    EXPECT_EQ(version, c.expectedVersion);
    if (c.expectedIndex < 0) {
        EXPECT_EQ(rep, nullptr);
        return;
    }
    ASSERT_NE(rep, nullptr);
    char className[64] = {};
    ASSERT_TRUE(v::axfGetRepresentationClass(rep, className, sizeof className));
    EXPECT_EQ(std::string(className), "Class" + std::to_string(c.expectedIndex));
}

const std::vector<std::string> kCarPaint = {"AxFCarPaint2"};
const std::vector<std::string> kCarPaintTops = {"CCRefract", "CCNoRefract"};
const std::vector<std::string> kSvbrdf = {"AxFEPSvbrdfGGX"};
const std::vector<std::string> kSvbrdfTops = {"CCSimpleNoRefract", "AxFSvbsdfGGXDiracSimpleNoRefract"};

// Example for the skipped top: representation 0 has the right profile but the top "CCRefract",
// which is not in kSvbrdfTops, so representation 1 without a top wins with version 4. With an
// empty second list an entry without a top still matches, while one with a top does not. Tests are
// named by index because the descriptions contain spaces and signs that GoogleTest does not allow
// in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        ChoiceCase{"car paint of a car paint + SVBRDF material",
                   {{{"AxFCarPaint2", 2, "CCNoRefract"}}, {{"AxFEPSvbrdfGGX", 3, "CCSimpleNoRefract"}}},
                   kCarPaint, kCarPaintTops, 0, 2},
        ChoiceCase{"SVBRDF of a car paint + SVBRDF material",
                   {{{"AxFCarPaint2", 2, "CCNoRefract"}}, {{"AxFEPSvbrdfGGX", 3, "CCSimpleNoRefract"}}},
                   kSvbrdf, kSvbrdfTops, 1, 3},
        ChoiceCase{"a top outside the second list skips the entry",
                   {{{"AxFEPSvbrdfGGX", 1, "CCRefract"}}, {{"AxFEPSvbrdfGGX", 4, ""}}},
                   kSvbrdf, kSvbrdfTops, 1, 4},
        ChoiceCase{"no top matches whatever the second list", {{{"AxFEPSvbrdfGGX", 5, ""}}}, kSvbrdf, {}, 0, 5},
        ChoiceCase{"a top needs a second list", {{{"AxFEPSvbrdfGGX", 5, "CCSimpleNoRefract"}}}, kSvbrdf, {}, -1, 0},
        ChoiceCase{"file order wins", {{{"AxFEPSvbrdfGGX", 6, ""}}, {{"AxFEPSvbrdfGGX", 7, ""}}}, kSvbrdf,
                   kSvbrdfTops, 0, 6},
        ChoiceCase{"later entries of one representation are tried",
                   {{{"AxFVolumetric", 1, ""}, {"AxFCarPaint2", 8, "CCRefract"}}}, kCarPaint, kCarPaintTops, 0,
                   8},
        ChoiceCase{"names compare with case", {{{"axfcarpaint2", 1, ""}}}, kCarPaint, kCarPaintTops, -1, 0},
        ChoiceCase{"an empty list stands for the own profile", {{}}, {"Own0"}, {}, 0, 9},
        ChoiceCase{"no profiles asked", {{{"AxFCarPaint2", 1, ""}}}, {}, kCarPaintTops, -1, 0},
        ChoiceCase{"nothing fits", {{{"AxFVolumetric", 1, "CCRefract"}}}, kSvbrdf, kSvbrdfTops, -1, 0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return "case" + std::to_string(info.index); });

// The version is an output even when the material is null: it must go from 3 to 0, so that a
// caller never reads a stale number.
TEST_F(StandInTest, ChoiceOnNullMaterialIsNull) {
    const v::VersionedCompatibilityProfile p[] = {{"AxFEPSvbrdfGGX", 1}};
    int version = 3;
    EXPECT_EQ(v::axfGetBestCompatibleRepresentation(nullptr, p, 1, p, 1, &version), nullptr);
    EXPECT_EQ(version, 0);
}

// --- representation calls and previews ------------------------------------------------

using Representations = StandInTest;

TEST_F(Representations, ClassSpectralFlagAndNameBuffers) {
    Representation rep = MakeRepresentation("EnergyPreservingSVBRDF", "AxFEPSvbrdfGGX");
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    ASSERT_TRUE(f);
    v::AxFRepresentationHandle* r = FindRep(f.get());
    ASSERT_NE(r, nullptr);
    char exact[23];  // 22 characters and the terminator
    ASSERT_TRUE(v::axfGetRepresentationClass(r, exact, sizeof exact));
    EXPECT_STREQ(exact, "EnergyPreservingSVBRDF");
    // One byte less than needed: the 22 characters would fit but the terminator would not. The
    // fill shows that the refused call does not start writing a shortened name.
    char tight[22];
    std::memset(tight, '#', sizeof tight);
    EXPECT_FALSE(v::axfGetRepresentationClass(r, tight, sizeof tight));
    EXPECT_EQ(tight[0], '#');
    EXPECT_FALSE(v::axfGetRepresentationClass(nullptr, exact, sizeof exact));
    // False is the answer both for a representation that is not spectral and for a null handle, so
    // the result alone does not tell a caller whether the handle was valid.
    EXPECT_FALSE(v::axfGetRepresentationIsSpectral(r));
    EXPECT_FALSE(v::axfGetRepresentationIsSpectral(nullptr));
}

// The pixel call has to repeat the size and channel count reported by the info call. It neither
// scales nor converts channels, so any deviation is a refusal.
TEST_F(Representations, PreviewIsHandedOutOnlyAsAnnounced) {
    Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
    rep.preview = axfstandin::Preview{3, 2, 4, {}};
    // 3 * 2 * 4 = 24 values in steps of 0.125, which binary floats hold exactly. The comparison
    // further down can therefore ask for equality.
    for (int i = 0; i < 24; ++i) rep.preview->data.push_back(0.125f * static_cast<float>(i));
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    ASSERT_TRUE(f);
    v::AxFRepresentationHandle* r = FindRep(f.get());
    int w = 0, h = 0, c = 0;
    float wmm = 0, hmm = 0;
    ASSERT_TRUE(v::axfGetPreviewImageInfo(r, 0, w, h, c, wmm, hmm));
    EXPECT_EQ(std::vector<int>({w, h, c}), std::vector<int>({3, 2, 4}));
    EXPECT_EQ(std::make_pair(wmm, hmm), rep.sizeMM);
    // One preview was written, so index 1 is past the end.
    EXPECT_FALSE(v::axfGetPreviewImageInfo(r, 1, w, h, c, wmm, hmm));

    // The preview's values start at 0 and rise, so -1 cannot come from the file and marks a place
    // that was not written.
    std::vector<float> pixels(24, -1.0f);
    ASSERT_TRUE(v::axfGetPreviewImage(r, 0, "sRGB,E", pixels.data(), 3, 2, 4, 1));
    EXPECT_EQ(pixels, rep.preview->data);

    // Each case changes one argument of the accepted call above: width, height, channels, mode,
    // index or colour space. A wrongly accepted call then points to the check that is missing.
    struct Refused {
        const char* colorSpace;
        int width, height, channels, mode, index;
    };
    for (const Refused& x : {Refused{"sRGB,E", 4, 2, 4, 1, 0}, Refused{"sRGB,E", 3, 3, 4, 1, 0},
                             Refused{"sRGB,E", 3, 2, 3, 1, 0}, Refused{"sRGB,E", 3, 2, 4, 0, 0},
                             Refused{"sRGB,E", 3, 2, 4, 1, 1}, Refused{"sRGB", 3, 2, 4, 1, 0}}) {
        // Larger than any size asked for below, the largest being 3 * 3 * 4 = 36 values. A call
        // that wrongly succeeds spoils the fill and is reported, without overrunning the vector.
        std::vector<float> untouched(64, -1.0f);
        EXPECT_FALSE(v::axfGetPreviewImage(r, x.index, x.colorSpace, untouched.data(), x.width, x.height,
                                           x.channels, x.mode))
            << x.colorSpace << " " << x.width << "x" << x.height << "x" << x.channels << " mode " << x.mode;
        EXPECT_EQ(untouched, std::vector<float>(64, -1.0f));
    }
}

TEST_F(Representations, NoPreviewNoInfo) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(MakeRepresentation("C", "AxFEPSvbrdfGGX")));
    int w = 7, h = 7, c = 7;
    float wmm = 0, hmm = 0;
    EXPECT_FALSE(v::axfGetPreviewImageInfo(FindRep(f.get()), 0, w, h, c, wmm, hmm));
    // The outputs keep their old values on failure, so callers must look at the return value and
    // not at the size.
    EXPECT_EQ(w, 7);
}

// --- decoders ---------------------------------------------------------------------------

using Decoders = StandInTest;

// The name is compared exactly: other case, a trailing blank or a missing ",E" are refused as
// firmly as another colour space.
TEST_F(Decoders, OnlyTheSrgbEColourSpaceIsAccepted) {
    FilePtr f = WriteAndOpen(SingleRepresentationFile(MakeRepresentation("C", "AxFEPSvbrdfGGX")));
    v::AxFRepresentationHandle* r = FindRep(f.get());
    for (const char* space : {"sRGB", "srgb,e", "sRGB,E ", "CIE-XYZ", ""}) {
        v::TextureDecoder* d = v::TextureDecoder::create(r, space, 1, 1, nullptr, nullptr);
        EXPECT_EQ(d, nullptr) << space;
        // Does nothing for the expected null. Should a decoder be created after all, it is
        // released here and does not disturb the live count at the end.
        v::TextureDecoder::destroy(&d);
    }
    EXPECT_EQ(v::TextureDecoder::create(r, nullptr, 1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::create(nullptr, "sRGB,E", 1, 1, nullptr, nullptr), nullptr);
    DecoderPtr d = Decoder(r);
    EXPECT_TRUE(d);
    // One live decoder, the one held by d: the refused calls above left none behind.
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 1);
}

TEST_F(Decoders, TexturesReportGeometryPhysicalSizeAndData) {
    Representation rep = MakeRepresentation("EnergyPreservingSVBRDF", "AxFEPSvbrdfGGX");
    rep.profile.version = 3;
    // The size of the representation is the fallback for textures without their own: DiffuseColor
    // reports 120 x 80, while BTFflakes sets 7.5 x 2.5 and reports that.
    rep.sizeMM = {120.0f, 80.0f};
    rep.textures.push_back(RampTexture("DiffuseColor", 4, 3, 3, 0.25f));
    // The last argument is the depth, here 5 slices, so the data holds 2 * 2 * 5 * 3 = 60 values.
    Texture flakes = RampTexture("BTFflakes", 2, 2, 3, 0.5f, 5);
    flakes.array = true;
    flakes.sizeMM = std::make_pair(7.5f, 2.5f);
    rep.textures.push_back(flakes);
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);

    char profile[32];
    int version = 0;
    ASSERT_TRUE(d->getRepresentationCompatibilityProfile(profile, sizeof profile, version));
    EXPECT_STREQ(profile, "AxFEPSvbrdfGGX");
    EXPECT_EQ(version, 3);
    EXPECT_EQ(d->getNumLayers(), 0);
    EXPECT_EQ(d->getWidthMM(), 120.0f);
    EXPECT_EQ(d->getHeightMM(), 80.0f);
    ASSERT_EQ(d->getNumTextures(), 2);

    struct Expected {
        const char* name;
        int w, h, depth, c;
        bool array;
        float wmm, hmm;
    };
    const Expected expected[] = {{"DiffuseColor", 4, 3, 1, 3, false, 120.0f, 80.0f},
                                 {"BTFflakes", 2, 2, 5, 3, true, 7.5f, 2.5f}};
    for (int i = 0; i < 2; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        char name[32];
        ASSERT_TRUE(d->getTextureName(i, name, sizeof name));
        EXPECT_STREQ(name, e.name);
        int w = 0, h = 0, depth = 0, c = 0, type = 0, mips = 0;
        // Starts as the opposite of the expected flag, so a call that forgets to set it fails the
        // check below.
        bool isArray = !e.array;
        ASSERT_TRUE(d->getTextureSize(i, 0, w, h, depth, c, type));
        // The 4 is the library's type number for 32-bit floats, the same number the data call
        // below passes to read them.
        EXPECT_EQ(std::vector<int>({w, h, depth, c, type}), std::vector<int>({e.w, e.h, e.depth, e.c, 4}));
        ASSERT_TRUE(d->getTextureParams(i, mips, w, h, depth, c, isArray));
        // The first number is the count of mip levels. It is 1, which agrees with the refusal of
        // level 1 further down.
        EXPECT_EQ(std::vector<int>({mips, w, h, depth, c}), std::vector<int>({1, e.w, e.h, e.depth, e.c}));
        EXPECT_EQ(isArray, e.array);
        float wmm = 0, hmm = 0;
        ASSERT_TRUE(d->getTextureSizeMM(i, wmm, hmm));
        EXPECT_EQ(wmm, e.wmm);
        EXPECT_EQ(hmm, e.hmm);
        std::vector<float> values(static_cast<std::size_t>(e.w * e.h * e.depth * e.c));
        ASSERT_TRUE(d->getTextureData(i, 0, 4, values.data()));
        EXPECT_EQ(values, rep.textures[static_cast<std::size_t>(i)].data);
    }
    int w, h, depth, c, type;
    EXPECT_FALSE(d->getTextureSize(2, 0, w, h, depth, c, type));
    EXPECT_FALSE(d->getTextureSize(-1, 0, w, h, depth, c, type));
    EXPECT_FALSE(d->getTextureSize(0, 1, w, h, depth, c, type)) << "only level 0 exists";
    // Texture 0 has 4 * 3 * 3 = 36 values, so 64 places would hold them even if one of the calls
    // below succeeded by mistake.
    float buffer[64];
    EXPECT_FALSE(d->getTextureData(0, 1, 4, buffer));
    EXPECT_FALSE(d->getTextureData(0, 0, 4, nullptr));
    char tight[12];  // "DiffuseColor" has 12 characters: no room for the terminator
    EXPECT_FALSE(d->getTextureName(0, tight, sizeof tight));
}

struct ConversionCase {
    const char* what;
    TextureType type;
    int libraryType;                        // the library's name of the stored type
    // The number of values also sets the width of the test texture, which is one row high with one
    // channel.
    std::vector<float> written;
    std::vector<std::uint8_t> storedBytes;  // what getTextureData in the stored type copies
    std::vector<float> decoded;             // what type 4 gives
};

// Shown in test names and failure messages instead of the bytes of the case.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

// Runs the round trip once for each stored type in the cases; the fixture supplies the file and
// the parameter supplies the expected bytes and floats.
class Conversions : public StandInTest, public ::testing::WithParamInterface<ConversionCase> {};

// Reads the same texture in two ways: in its stored type, where the bytes must come out unchanged,
// and as type 4, where they are converted. Other types are refused, so the library never converts
// between two non-float types.
TEST_P(Conversions, StoredTypeCopiesRawAndFloat32Converts) {
    const ConversionCase& c = GetParam();
    Texture t = RampTexture("T", static_cast<int>(c.written.size()), 1, 1);
    // The ramp supplies a valid texture of the right shape; its type and values are then replaced
    // by those of the case. The number of values must stay equal to the width.
    t.type = c.type;
    t.data = c.written;
    Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
    rep.textures.push_back(t);
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    int w, h, depth, ch, type;
    ASSERT_TRUE(d->getTextureSize(0, 0, w, h, depth, ch, type));
    EXPECT_EQ(type, c.libraryType);

    // Eight extra bytes of 0xEE follow the expected data and serve as a guard: they must survive,
    // or the copy was longer than the stored size.
    std::vector<std::uint8_t> raw(c.storedBytes.size() + 8, 0xEE);
    ASSERT_TRUE(d->getTextureData(0, 0, type, raw.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.end() - 8), c.storedBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 8, raw.end()), std::vector<std::uint8_t>(8, 0xEE))
        << "wrote past the stored size";

    std::vector<float> decoded(c.decoded.size());
    ASSERT_TRUE(d->getTextureData(0, 0, 4, decoded.data()));
    // Exact equality is meant here, as the expected floats are the rounded ones. It also works for
    // the infinity in the half case, since infinity equals itself.
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], c.decoded[i]) << "value " << i;

    // The container's own codes (1 uint8, 3 half) are no library types.
    for (const int other : {0, 1, 2, 3, 5, 6, 7}) {
        if (other == type) continue;
        EXPECT_FALSE(d->getTextureData(0, 0, other, raw.data())) << "type " << other;
    }
}

// Writes the low byte first, whatever the host: 0x3C00 becomes 00 3C. This is the byte order
// expected from a raw read of halves.
std::vector<std::uint8_t> Bytes16(std::initializer_list<std::uint16_t> halves) {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t h : halves) {
        out.push_back(static_cast<std::uint8_t>(h & 0xFF));
        out.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return out;
}

// Copies the floats in the byte order of the host, unlike Bytes16. The two agree on little-endian
// machines.
std::vector<std::uint8_t> Bytes32(std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

const float kSub = std::ldexp(1.0f, -24);  // smallest half subnormal

// Bytes: 0.5 * 255 = 127.5 gives 128, 0.998 * 255 = 254.49 gives 254, and -1 and 2 are clamped to
// 0 and 255. Halves: 65520 lies midway between 65504 and 65536 and becomes infinity; 1 + 2^-11
// lies midway between 0x3C00 and 0x3C01 and goes to the even 0x3C00, while 1 + 3 * 2^-11 goes up
// to 0x3C02. 1e-8 is below half of kSub, so it becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conversions,
    ::testing::Values(
        ConversionCase{"uint8 rounds after clamping",
                       TextureType::UInt8,
                       v::TEXTURE_TYPE_BYTE,
                       {0.0f, 0.5f, 1.0f, 0.2f, -1.0f, 2.0f, 0.998f},
                       {0, 128, 255, 51, 0, 255, 254},
                       {0.0f, 128 / 255.0f, 1.0f, 51 / 255.0f, 0.0f, 1.0f, 254 / 255.0f}},
        ConversionCase{"float16 rounds to nearest, ties to even",
                       TextureType::Float16,
                       v::TEXTURE_TYPE_HALF,
                       {1.0f, 1.0f / 3.0f, 65504.0f, 65520.0f, -2.0f, kSub, 1.5f * kSub, 1e-8f,
                        1.0f + std::ldexp(1.0f, -11), 1.0f + 3 * std::ldexp(1.0f, -11)},
                       Bytes16({0x3C00, 0x3555, 0x7BFF, 0x7C00, 0xC000, 0x0001, 0x0002, 0x0000, 0x3C00, 0x3C02}),
                       {1.0f, 0.333251953125f, 65504.0f, INFINITY, -2.0f, kSub, 2 * kSub, 0.0f, 1.0f,
                        1.0f + std::ldexp(1.0f, -9)}},
        ConversionCase{"float32 as written", TextureType::Float32, v::TEXTURE_TYPE_FLOAT, {0.1f, -3.5f, 1e30f},
                       Bytes32({0.1f, -3.5f, 1e30f}), {0.1f, -3.5f, 1e30f}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return "case" + std::to_string(info.index); });

// --- properties -------------------------------------------------------------------------

struct PropertyCase {
    // May lie outside the properties on purpose, as may the byte count below zero, to exercise the
    // refusals.
    int index;
    int type;
    int byteCount;
    bool ok;
};

// A read needs the exact type of the property and a byte count from 1 up to the stored size. Fewer
// bytes than stored are allowed and give the front part; more are refused as a whole.
TEST_F(Decoders, PropertiesCopyOnlyMatchingTypeWithinTheStoredSize) {
    Representation rep = MakeRepresentation("CarPaint2", "AxFCarPaint2");
    rep.properties = {Property{"cc_no_refraction", PropertyType::Int, {7}, {}, {}},
                      Property{"thetaFI_sliceLUT", PropertyType::IntArray, {1, 2, 3}, {}, {}},
                      Property{"IOR", PropertyType::Float, {}, {1.5f}, {}},
                      Property{"CT_coeffs", PropertyType::FloatArray, {}, {1, 2, 3, 4, 5}, {}},
                      Property{"note", PropertyType::String, {}, {}, "h\xc3\xa9llo"}};
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get(), "AxFCarPaint2"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->getNumProperties(), 5);
    // Sizes are in bytes: three integers make 12 and five floats 20. The string has 6 because its
    // second character takes two bytes in UTF-8 and no terminator is counted.
    const int sizes[] = {4, 12, 4, 20, 6};
    const int types[] = {2, 3, 4, 5, 7};
    for (int i = 0; i < 5; ++i) {
        char name[32];
        ASSERT_TRUE(d->getPropertyName(i, name, sizeof name));
        EXPECT_EQ(std::string(name), rep.properties[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(d->getPropertySize(i), sizes[i]);
        EXPECT_EQ(d->getPropertyType(i), types[i]);
    }
    EXPECT_EQ(d->getPropertySize(5), -1);
    EXPECT_EQ(d->getPropertyType(-1), -1);

    // For the integer array of 12 bytes, 12 and 8 are accepted, 16 is too many, and type 2 is
    // refused although the elements are integers. The single float likewise cannot be read as an
    // array of one.
    const PropertyCase cases[] = {
        {0, 2, 4, true},  {0, 3, 4, false}, {0, 4, 4, false}, {0, 2, 5, false}, {0, 2, 0, false},
        {0, 2, -4, false}, {1, 3, 12, true}, {1, 3, 8, true},  {1, 3, 16, false}, {1, 2, 4, false},
        {2, 4, 4, true},  {2, 5, 4, false}, {3, 5, 20, true}, {3, 5, 4, true},   {3, 5, 24, false},
        {4, 7, 6, true},  {4, 7, 7, false}, {5, 2, 4, false}, {-1, 2, 4, false},
    };
    for (const PropertyCase& c : cases) {
        // 32 bytes are more than the largest request of 24, so an overlong copy lands on the fill
        // and is seen.
        std::vector<std::uint8_t> buffer(32, 0xEE);
        EXPECT_EQ(d->getProperty(c.index, buffer.data(), c.type, c.byteCount), c.ok)
            << "index " << c.index << " type " << c.type << " bytes " << c.byteCount;
        // On a refusal this is 0, which makes the check below cover the whole buffer: failed reads
        // may not write anything.
        const std::size_t written = c.ok ? static_cast<std::size_t>(c.byteCount) : 0;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(written), buffer.end()),
                  std::vector<std::uint8_t>(32 - written, 0xEE))
            << "wrote more than asked, index " << c.index;
    }
    std::int32_t lut[3] = {};
    ASSERT_TRUE(d->getProperty(1, lut, 3, 12));
    EXPECT_EQ(std::vector<std::int32_t>(lut, lut + 3), std::vector<std::int32_t>({1, 2, 3}));
    float ior = 0;
    ASSERT_TRUE(d->getProperty(2, &ior, 4, 4));
    EXPECT_EQ(ior, 1.5f);
    char text[6];
    // The text arrives without a terminator and fills the array completely, so the string below
    // has to be built with its length.
    ASSERT_TRUE(d->getProperty(4, text, 7, 6));
    EXPECT_EQ(std::string(text, 6), "h\xc3\xa9llo");
}

// Empty arrays and strings are properties of 0 bytes: read whole with a byte count of 0,
// refused with any more, and still only in their own type.
TEST_F(Decoders, EmptyPropertiesAreReadWithZeroBytes) {
    Representation rep = MakeRepresentation("CarPaint2", "AxFCarPaint2");
    rep.properties = {Property{"thetaFI_sliceLUT", PropertyType::IntArray, {}, {}, {}},
                      Property{"CT_coeffs", PropertyType::FloatArray, {}, {}, {}},
                      Property{"note", PropertyType::String, {}, {}, {}}};
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get(), "AxFCarPaint2"));
    ASSERT_TRUE(d);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->getPropertySize(i), 0) << i;
    // A count of 0 succeeds here because the stored size is 0 too; the test above refuses it for
    // an integer of 4 bytes. Reading the empty integer array as type 5 still fails, so the type is
    // checked even when there is nothing to copy.
    const PropertyCase cases[] = {
        {0, 3, 0, true}, {0, 3, 4, false}, {0, 3, -1, false}, {0, 5, 0, false},
        {1, 5, 0, true}, {1, 5, 4, false}, {1, 4, 0, false},  {2, 7, 0, true},
        {2, 7, 1, false},
    };
    for (const PropertyCase& c : cases) {
        std::vector<std::uint8_t> buffer(8, 0xEE);
        EXPECT_EQ(d->getProperty(c.index, buffer.data(), c.type, c.byteCount), c.ok)
            << "index " << c.index << " type " << c.type << " bytes " << c.byteCount;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xEE)) << "nothing to write, index " << c.index;
    }
}

// The integer type holds tables too (a car paint's slice table of 40 entries is 160 bytes
// of type 2): read in that type, like an integer array in its own.
TEST_F(Decoders, IntegerPropertiesMayHoldTables) {
    std::vector<std::int32_t> table(40);
    // The values run from -3 to 36: negative numbers must survive, and none equals the -99 that
    // fills the target vector.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int32_t>(i) - 3;
    Representation rep = MakeRepresentation("CarPaint2", "AxFCarPaint2");
    rep.properties = {Property{"thetaFI_sliceLUT", PropertyType::Int, table, {}, {}},
                      Property{"none", PropertyType::Int, {}, {}, {}}};
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get(), "AxFCarPaint2"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getPropertyType(0), v::TYPE_INT);
    EXPECT_EQ(d->getPropertySize(0), 160);
    std::vector<std::int32_t> read(40, -99);
    EXPECT_FALSE(d->getProperty(0, read.data(), v::TYPE_INT_ARRAY, 160)) << "not of the array type";
    ASSERT_TRUE(d->getProperty(0, read.data(), v::TYPE_INT, 160));
    EXPECT_EQ(read, table);
    std::int32_t first = 0;
    // Asking for 4 of the 160 bytes gives the first entry. Code that expects a single integer thus
    // succeeds on a table too, and has to look at the size to tell them apart.
    ASSERT_TRUE(d->getProperty(0, &first, v::TYPE_INT, 4));
    EXPECT_EQ(first, -3);
    EXPECT_EQ(d->getPropertySize(1), 0);
    // An integer property may also be empty; it is then read with 0 bytes, as empty arrays are.
    EXPECT_TRUE(d->getProperty(1, &first, v::TYPE_INT, 0));
}

// --- lifetimes --------------------------------------------------------------------------

using Lifetimes = StandInTest;

// Closing gives up the caller's hold on the file, while each decoder has its own. The file goes
// away with the last holder, whatever the order of the calls.
TEST_F(Lifetimes, DecodersKeepTheFileAliveAfterItIsClosed) {
    Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
    rep.textures.push_back(RampTexture("Normal", 8, 8, 3, 0.01f));
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    ASSERT_TRUE(f);
    // Plain pointers instead of DecoderPtr, because the test destroys the two decoders itself,
    // once through the static function and once through the member.
    v::TextureDecoder* d = v::TextureDecoder::create(FindRep(f.get()), "sRGB,E", 1, 1, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    v::TextureDecoder* second = v::TextureDecoder::create(FindRep(f.get()), "sRGB,E", 1, 1, nullptr, nullptr);
    EXPECT_EQ(axfstandin::LiveFileCount(), 1);
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 2);
    // release() takes the handle out of the smart pointer, which would otherwise close the same
    // file a second time at the end of the test.
    EXPECT_TRUE(v::axfCloseFile(f.release()));
    EXPECT_EQ(axfstandin::LiveFileCount(), 1) << "the decoders still hold the file";

    std::vector<float> values(8 * 8 * 3);
    // Reads after the close, to show that the data itself is still available and not merely the
    // count of live files.
    ASSERT_TRUE(d->getTextureData(0, 0, 4, values.data()));
    EXPECT_EQ(values, rep.textures[0].data);

    // The static form takes the address of the pointer and sets it to null, which is why the
    // repeated call that follows meets a null decoder and not a destroyed one.
    v::TextureDecoder::destroy(&d);
    EXPECT_EQ(d, nullptr);
    v::TextureDecoder::destroy(&d);  // a null decoder is ignored
    v::TextureDecoder::destroy(nullptr);
    // The second decoder is still there, so the file has to outlive the first.
    EXPECT_EQ(axfstandin::LiveFileCount(), 1);
    // The last holder goes: both counts fall to 0. The member form cannot clear the caller's
    // pointer, so second must not be used after this.
    second->destroy();
    EXPECT_EQ(axfstandin::LiveDecoderCount(), 0);
    EXPECT_EQ(axfstandin::LiveFileCount(), 0);
}

// --- calls made to fail -----------------------------------------------------------------

class Failures : public StandInTest {
protected:
    // The failures are set through free functions and not kept in the fixture, so they would carry
    // over into later tests. GoogleTest runs this also after a failed ASSERT, which a call at the
    // end of the test body would miss.
    void TearDown() override {
        axfstandin::ClearFailures();
        StandInTest::TearDown();
    }
};

TEST_F(Failures, NamedCallsFailOnlyForTheirTexture) {
    Representation rep = MakeRepresentation("C", "AxFEPSvbrdfGGX");
    rep.textures.push_back(RampTexture("DiffuseColor", 2, 2, 3));
    rep.textures.push_back(RampTexture("Normal", 2, 2, 3));
    rep.properties.push_back(Property{"IOR", PropertyType::Float, {}, {1.5f}, {}});
    FilePtr f = WriteAndOpen(SingleRepresentationFile(rep));
    DecoderPtr d = Decoder(FindRep(f.get()));
    ASSERT_TRUE(d);
    float values[12];
    int w, h, depth, c, type, mips;
    bool isArray;
    float wmm, hmm;
    char name[32];

    // With a name the failure applies to that texture alone: texture 0 can still be read, while
    // texture 1, "Normal", cannot.
    axfstandin::FailCall(axfstandin::FailingCall::TextureData, "Normal");
    EXPECT_TRUE(d->getTextureData(0, 0, 4, values));
    EXPECT_FALSE(d->getTextureData(1, 0, 4, values));
    EXPECT_TRUE(d->getTextureSize(1, 0, w, h, depth, c, type)) << "only the data call fails";

    // Without a name the call fails whichever texture is asked for. Failures add up: several calls
    // are set to fail here at the same time.
    axfstandin::FailCall(axfstandin::FailingCall::TextureSize);
    axfstandin::FailCall(axfstandin::FailingCall::TextureParams);
    axfstandin::FailCall(axfstandin::FailingCall::TextureSizeMM);
    axfstandin::FailCall(axfstandin::FailingCall::TextureName);
    axfstandin::FailCall(axfstandin::FailingCall::PropertyName);
    // For properties the name is that of the property, here the only one written, so index 0 below
    // is the one that fails.
    axfstandin::FailCall(axfstandin::FailingCall::Property, "IOR");
    axfstandin::FailCall(axfstandin::FailingCall::CompatibilityProfile);
    EXPECT_FALSE(d->getTextureSize(0, 0, w, h, depth, c, type));
    EXPECT_FALSE(d->getTextureParams(0, mips, w, h, depth, c, isArray));
    EXPECT_FALSE(d->getTextureSizeMM(0, wmm, hmm));
    EXPECT_FALSE(d->getTextureName(0, name, sizeof name));
    EXPECT_FALSE(d->getPropertyName(0, name, sizeof name));
    EXPECT_FALSE(d->getProperty(0, values, 4, 4));
    EXPECT_FALSE(d->getRepresentationCompatibilityProfile(name, sizeof name, c));

    // Clears every setting at once, including the first one for "Normal". The same decoder then
    // works again, so a forced failure leaves no lasting mark on it.
    axfstandin::ClearFailures();
    EXPECT_TRUE(d->getTextureData(1, 0, 4, values));
    EXPECT_TRUE(d->getProperty(0, values, 4, 4));
}

TEST_F(Failures, OpeningAndDecoderCreationFail) {
    Representation rep = MakeRepresentation("C", "AxFLayering");
    // Written as spectral and with one layer, so that the spectral and layer calls below have
    // something to work on and a null result comes from the forced failure.
    rep.spectral = true;
    rep.wavelengths = {400, 700};
    rep.layers.push_back({{"AxFVolumetric", 1}, {}, {}});
    const std::filesystem::path path = TempPath("f.axf");
    // Written by path instead of through WriteAndOpen, since the same file is opened twice: once
    // with the failure set and once without.
    ASSERT_TRUE(axfstandin::WriteFile(path.string(), SingleRepresentationFile(rep)));

    axfstandin::FailCall(axfstandin::FailingCall::OpenFile);
    EXPECT_EQ(v::axfOpenFileW(Wide(path).c_str(), true, true), nullptr);
    // Must come before the second open, which would fail as well. Its success proves that the file
    // was sound and that the null handle above came from the setting.
    axfstandin::ClearFailures();
    FilePtr f(v::axfOpenFileW(Wide(path).c_str(), true, true));
    ASSERT_TRUE(f);
    v::AxFRepresentationHandle* r = FindRep(f.get(), "AxFLayering");
    ASSERT_NE(r, nullptr);

    // Set after the representation has been found, so that only the three calls below meet the
    // failures.
    axfstandin::FailCall(axfstandin::FailingCall::RepresentationClass);
    axfstandin::FailCall(axfstandin::FailingCall::Create);
    axfstandin::FailCall(axfstandin::FailingCall::CreateSpectral);
    char name[32];
    const float wavelengths[] = {500};
    EXPECT_FALSE(v::axfGetRepresentationClass(r, name, sizeof name));
    EXPECT_EQ(v::TextureDecoder::create(r, "sRGB,E", 1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(v::TextureDecoder::createSpectral(r, wavelengths, 1, 1, 0, nullptr, nullptr), nullptr);
    axfstandin::ClearFailures();
    DecoderPtr d = Decoder(r);
    ASSERT_TRUE(d);
    // Set once the parent decoder exists. Layer 0 is present in the file, so the null result is
    // not that of a wrong index.
    axfstandin::FailCall(axfstandin::FailingCall::CreateLayerDecoder);
    EXPECT_EQ(d->createLayerDecoder(0, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace axftest
