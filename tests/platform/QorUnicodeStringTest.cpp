// The host string counts characters, not bytes, and converts safely to wide text.
#include "platform/QorUnicodeString.h"

#include <gtest/gtest.h>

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
    QorUnicodeString s("C:/Materials/paint.mdl");
    EXPECT_EQ(s.SearchSubString("/", 0, QorUnicodeString::kSearchBackward), 12);
    EXPECT_EQ(s.SearchSubString("/", 0, QorUnicodeString::kSearchForward), 2);
    EXPECT_EQ(s.SearchSubString("/", 3, QorUnicodeString::kSearchForward), 12);
    EXPECT_EQ(s.SearchSubString("\\", 0, QorUnicodeString::kSearchBackward), -1);
    EXPECT_EQ(QorUnicodeString("").SearchSubString("/", 0, QorUnicodeString::kSearchBackward), -1);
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

TEST(QorUnicodeString, WideFormNeedsItsReportedSizeAndNeverOverruns) {
    std::string longName(300, 'x');
    longName += "ä";
    QorUnicodeString s(longName.c_str());
    ASSERT_EQ(s.GetWCharBufferSize(), 302u);
    std::vector<wchar_t> small(256, L'?');
    EXPECT_FALSE(s.ConvertToWChar(small.data(), small.size()));
    EXPECT_EQ(small[0], L'\0');
    EXPECT_EQ(small[1], L'?');
    std::vector<wchar_t> fits(s.GetWCharBufferSize() + 1, L'?');
    ASSERT_TRUE(s.ConvertToWChar(fits.data(), s.GetWCharBufferSize()));
    EXPECT_EQ(fits[300], L'ä');
    EXPECT_EQ(fits[301], L'\0');
    EXPECT_EQ(fits[302], L'?');
    QorUnicodeString back;
    back.BuildFromWChar(fits.data());
    EXPECT_TRUE(back == s);
}

TEST(QorUnicodeString, InvalidUtf8BecomesReplacementCharacters) {
    const char bytes[] = {'a', static_cast<char>(0xC3), 'b', static_cast<char>(0xFF), 0};
    QorUnicodeString s(bytes);
    EXPECT_EQ(s.GetLengthInChar(), 4);
    EXPECT_STREQ(s.CastToCharPtr(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(QorUnicodeString, ConcatenatesAndComparesExactly) {
    QorUnicodeString stem("paint");
    EXPECT_TRUE(("::" + stem) == "::paint");
    EXPECT_TRUE((stem + ".mdl") == "paint.mdl");
    EXPECT_FALSE(stem == "Paint");
    EXPECT_TRUE(stem != "paint ");
    QorUnicodeString empty(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
