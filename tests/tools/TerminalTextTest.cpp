// Text on its way to the terminal: what is escaped and how, and widths in columns.
#include <gtest/gtest.h>

#include <string>

#include "text/TerminalText.h"

namespace {

struct EscapeCase {
    const char* what;
    std::string raw;
    std::string shown;
};

TEST(TerminalSafe, ShowsEveryControlClassAsVisibleEscapes) {
    const EscapeCase cases[] = {
        {"plain ASCII", "Brushed steel 2", "Brushed steel 2"},
        {"UTF-8 that only shows", "Ünïcödé 材料 e\xcc\x81", "Ünïcödé 材料 e\xcc\x81"},
        {"backslash stays", "a\\x1b", "a\\x1b"},
        {"ESC of a colour", "red\x1b[31m", "red\\x1b[31m"},
        {"OSC title with BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"LF forging a line", "a\nmatimport: forged", "a\\x0amatimport: forged"},
        {"CR, tab, NUL-free C0", "a\rb\tc\x01", "a\\x0db\\x09c\\x01"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI and NEL", "\xc2\x9b" "31m\xc2\x85", "\\u009b31m\\u0085"},
        {"first character past C1 shows", "\xc2\xa0", "\xc2\xa0"},
        {"right-to-left override", "abc\xe2\x80\xae" "fdp.exe", "abc\\u202efdp.exe"},
        {"embeddings and pop", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"isolates", "\xe2\x81\xa6x\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066x\\u2067\\u2068\\u2069"},
        {"marks and separators", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\xa8\xe2\x80\xa9",
         "\\u200e\\u200f\\u061c\\u2028\\u2029"},
        {"stray bytes", "bad\xff\xfe", "bad\\xff\\xfe"},
        {"a continuation byte alone", "\x80z", "\\x80z"},
        {"a sequence cut short", "end\xe2\x80", "end\\xe2\\x80"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(TerminalSafe(c.raw), c.shown) << c.what;
        // A worker's escaped line passes the batch parent as it is.
        EXPECT_EQ(TerminalSafe(c.shown), c.shown) << c.what;
    }
}

struct WidthCase {
    const char* what;
    std::string text;
    int width;
};

TEST(DisplayWidth, CountsTheColumnsATerminalGives) {
    const WidthCase cases[] = {
        {"ASCII", "abc", 3},
        {"accented, precomposed", "Ünï", 3},
        {"combining acute", "e\xcc\x81", 1},
        {"CJK ideographs", "材料", 4},
        {"Hangul syllable", "\xea\xb0\x80", 2},
        {"full-width letter", "\xef\xbc\xa1", 2},
        {"emoji", "\xf0\x9f\x98\x80", 2},
        {"zero-width joiner", "a\xe2\x80\x8d" "b", 2},
        {"an invalid byte", "\xff", 1},
        {"empty", "", 0},
    };
    for (const WidthCase& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
}

struct CutCase {
    const char* what;
    std::string text;
    int columns;
    std::string cut;
};

TEST(CutToWidth, CutsBetweenWholeCharacters) {
    const CutCase cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ASCII cut", "abcdef", 4, "abcd"},
        {"a wide character does not fit half", "材料x", 3, "材"},
        {"two-byte characters kept whole", "ééé", 2, "éé"},
        {"a mark stays with its letter", "ae\xcc\x81z", 2, "ae\xcc\x81"},
        {"nothing fits", "材", 1, ""},
        {"an invalid byte is one column", "a\xff" "b", 2, "a\xff"},
    };
    for (const CutCase& c : cases) {
        const std::string cut = CutToWidth(c.text, c.columns);
        EXPECT_EQ(cut, c.cut) << c.what;
        EXPECT_LE(DisplayWidth(cut), c.columns) << c.what;
    }
}

TEST(PadToWidth, PadsByColumnsNotBytes) {
    EXPECT_EQ(PadToWidth("材", 4), "材  ");
    EXPECT_EQ(PadToWidth("é", 3), "é  ");
    EXPECT_EQ(PadToWidth("longer", 3), "longer");
}

}  // namespace
