// The host string counts characters, not bytes, and converts safely to wide text.
#include "platform/QorUnicodeString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(QorUnicodeString, CountsCharactersOfNonAsciiText) {
    QorUnicodeString path("D:/Materialien/Größe.AXF");
    EXPECT_EQ(path.GetLengthInChar(), 24);
    QorUnicodeString extension = path.SubString(path.GetLengthInChar() - 4, 4);
    EXPECT_TRUE(extension == ".AXF");
    EXPECT_TRUE(path.SubString(15, 5) == "Größe");
    path.ToLower();
    EXPECT_STREQ(path.CastToCharPtr(), "d:/materialien/größe.axf");
}

TEST(QorUnicodeString, LowerCasesLettersBeyondAscii) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"ÀÉÎÕÜ", "àéîõü"}, {"×", "×"}, {"ŁĄŽ", "łąž"}, {"ΑΒΓ", "αβγ"}, {"ДЖЯЁ", "джяё"}, {"ß", "ß"},
    };
    for (const Case& c : cases) {
        QorUnicodeString s(c.in);
        s.ToLower();
        EXPECT_STREQ(s.CastToCharPtr(), c.out) << c.in;
    }
}

TEST(QorUnicodeString, SubStringOutsideTheStringIsEmpty) {
    QorUnicodeString s("abc");
    EXPECT_TRUE(s.SubString(-1, 4).IsEmpty());
    EXPECT_TRUE(s.SubString(4, 1).IsEmpty());
    EXPECT_TRUE(s.SubString(1, -1).IsEmpty());
    EXPECT_TRUE(s.SubString(1, 10) == "bc");
    EXPECT_TRUE(s.SubString(3, 2).IsEmpty());
}

TEST(QorUnicodeString, SearchesForwardAndBackward) {
    constexpr std::int32_t kForward = 0;
    constexpr std::int32_t kBackward = 2;
    QorUnicodeString s("C:/Materials/paint.mdl");
    EXPECT_EQ(s.SearchSubString("/", 0, kBackward), 12);
    EXPECT_EQ(s.SearchSubString("/", 0, kForward), 2);
    EXPECT_EQ(s.SearchSubString("/", 3, kForward), 12);
    EXPECT_EQ(s.SearchSubString("\\", 0, kBackward), -1);
    EXPECT_EQ(QorUnicodeString("").SearchSubString("/", 0, kBackward), -1);
}

TEST(QorUnicodeString, ReplacesEveryOccurrence) {
    QorUnicodeString s("C:\\Materials\\paint.mdl");
    EXPECT_EQ(s.ReplaceAll("\\", "/"), 2);
    EXPECT_STREQ(s.CastToCharPtr(), "C:/Materials/paint.mdl");
    EXPECT_EQ(s.ReplaceAll("", "x"), 0);
    QorUnicodeString overlapping("aaa");
    overlapping.ReplaceAll("aa", "b");
    EXPECT_TRUE(overlapping == "ba");
}

TEST(QorUnicodeString, WideFormFillsOneCharacterPerCharacterAndItsTerminator) {
    std::string longName(300, 'x');
    longName += "ä";
    QorUnicodeString s(longName.c_str());
    ASSERT_EQ(s.GetLengthInChar(), 301);
    // One wide character more than the buffer needs, to show nothing is written past it.
    std::vector<wchar_t> wide(static_cast<std::size_t>(s.GetLengthInChar()) + 2, L'?');
    s.ConvertToWChar(wide.data());
    EXPECT_EQ(wide[299], L'x');
    EXPECT_EQ(wide[300], L'ä');
    EXPECT_EQ(wide[301], L'\0');
    EXPECT_EQ(wide[302], L'?');
    QorUnicodeString back;
    back.BuildFromWChar(wide.data());
    EXPECT_STREQ(back.CastToCharPtr(), s.CastToCharPtr());
}

// File names are bytes: what does not decode as UTF-8 is held one character per byte
// (U+DC00 + byte) and comes back as the same bytes, in the narrow and the wide form.
TEST(QorUnicodeString, UndecodableBytesComeBackUnchanged) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u32string chars;
    };
    const Case cases[] = {
        {"a truncated sequence and a byte no sequence starts with", "a\xC3" "b\xFF", U"a\xDCC3" "b\xDCFF"},
        {"Latin-1 text", "mat\xE9riau.axf", U"mat\xDCE9riau.axf"},
        {"an overlong form", "\xC0\xAF", U"\xDCC0\xDCAF"},
        {"a surrogate written as UTF-8", "\xED\xB2\x80", U"\xDCED\xDCB2\xDC80"},
        {"a lead byte cut off by the end", "\xE2\x82", U"\xDCE2\xDC82"},
        {"valid text around a bad byte", "\xC3\xA4\x80\xC3\xA4", U"\xE4\xDC80\xE4"},
    };
    for (const Case& c : cases) {
        QorUnicodeString s(c.bytes.c_str());
        std::vector<wchar_t> wide(static_cast<std::size_t>(s.GetLengthInChar()) + 1);
        s.ConvertToWChar(wide.data());
        EXPECT_EQ(std::u32string(wide.begin(), wide.end() - 1), c.chars) << c.what;
        EXPECT_EQ(std::string(s.CastToCharPtr()), c.bytes) << c.what;
        EXPECT_TRUE(s == c.bytes.c_str()) << c.what;
        QorUnicodeString back;
        back.BuildFromWChar(wide.data());
        EXPECT_EQ(std::string(back.CastToCharPtr()), c.bytes) << c.what << ": through the wide form";
    }
    // A lone surrogate that stands for no byte cannot be written as UTF-8.
    const wchar_t strayed[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC7F), 0};
    QorUnicodeString s;
    s.BuildFromWChar(strayed);
    EXPECT_STREQ(s.CastToCharPtr(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(QorUnicodeString, ConcatenatesAndComparesExactly) {
    QorUnicodeString stem("paint");
    EXPECT_TRUE(("::" + stem) == "::paint");
    EXPECT_TRUE(("" + stem) == "paint");
    EXPECT_TRUE(("\xC3\xA4" + stem).GetLengthInChar() == 6) << "joined by characters";
    EXPECT_FALSE(stem == "Paint");
    EXPECT_TRUE(stem != "paint ");
    QorUnicodeString empty(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
