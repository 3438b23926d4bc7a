// The lexer's message for a character no token starts with: printable ASCII as it is, any
// other byte as two hexadecimal digits, so that the message never carries a control byte.
#include <string>

#include <gtest/gtest.h>

#include "lexer.h"

namespace mdlsdk {
namespace {

TEST(Lexer, UnexpectedCharactersAreShownAsThemselvesOrInHexadecimal) {
    struct Case {
        unsigned char byte;
        const char* shown;
    } const cases[] = {
        {'#', "'#'"},         {'$', "'$'"},         {'`', "'`'"},
        {0x00, "'\\x00'"},    {0x01, "'\\x01'"},    {0x07, "'\\x07'"},  // BEL
        {0x1b, "'\\x1b'"},    // ESC, which began a terminal sequence
        {0x7f, "'\\x7f'"},    // DEL
        {0x80, "'\\x80'"},    {0x9b, "'\\x9b'"},    // C1 CSI
        {0xbe, "'\\xbe'"},    {0xc3, "'\\xc3'"},    // a UTF-8 lead byte
        {0xff, "'\\xff'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        std::string source = "mdl 1.7;\n  x ";
        source += static_cast<char>(c.byte);
        try {
            Lex(source);
            ADD_FAILURE() << "lexed";
        } catch (const ParseFailure& failure) {
            EXPECT_EQ(failure.message, std::string("unexpected character ") + c.shown);
            EXPECT_EQ(failure.pos.line, 2u);
            EXPECT_EQ(failure.pos.column, 5u);
        }
    }
}

}  // namespace
}  // namespace mdlsdk
