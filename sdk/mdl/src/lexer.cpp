// Lexer of the MDL subset: identifiers, numbers, strings and punctuators, with comments and
// white space skipped and every token's line and column kept.
#include "lexer.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace mdlsdk {

namespace {

using ast::SourcePos;

// Longest punctuators first.
constexpr const char* kPunctuators[] = {
    ">>>=", ">>>", "<<=", ">>=", "::", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "{", "}", "[", "]", "(", ")", "<", ">", ";",
    ",", ":", "?", ".", "=", "+", "-", "*", "/", "%", "&", "|", "^", "!", "~", "@"};

class Lexer {
public:
    explicit Lexer(std::string_view source) : m_src(source) {}

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        for (;;) {
            SkipSpaceAndComments();
            Token token;
            token.pos = {m_line, m_column};
            if (m_at >= m_src.size()) {
                token.kind = Tok::End;
                tokens.push_back(std::move(token));
                return tokens;
            }
            const char c = m_src[m_at];
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                token.kind = Tok::Identifier;
                while (m_at < m_src.size() &&
                       (std::isalnum(static_cast<unsigned char>(m_src[m_at])) || m_src[m_at] == '_')) {
                    token.text += Advance();
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && m_at + 1 < m_src.size() &&
                        std::isdigit(static_cast<unsigned char>(m_src[m_at + 1])))) {
                LexNumber(token);
            } else if (c == '"') {
                LexString(token);
            } else {
                LexPunct(token);
            }
            tokens.push_back(std::move(token));
        }
    }

private:
    char Peek(std::size_t ahead = 0) const {
        return m_at + ahead < m_src.size() ? m_src[m_at + ahead] : '\0';
    }

    char Advance() {
        const char c = m_src[m_at++];
        if (c == '\n') {
            ++m_line;
            m_column = 1;
        } else {
            ++m_column;
        }
        return c;
    }

    void SkipSpaceAndComments() {
        while (m_at < m_src.size()) {
            const char c = m_src[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                Advance();
            } else if (c == '/' && Peek(1) == '/') {
                while (m_at < m_src.size() && m_src[m_at] != '\n') {
                    Advance();
                }
            } else if (c == '/' && Peek(1) == '*') {
                const SourcePos start{m_line, m_column};
                Advance();
                Advance();
                while (m_at < m_src.size() && !(m_src[m_at] == '*' && Peek(1) == '/')) {
                    Advance();
                }
                if (m_at >= m_src.size()) {
                    throw ParseFailure{start, "unterminated comment"};
                }
                Advance();
                Advance();
            } else {
                return;
            }
        }
    }

    void LexNumber(Token& token) {
        std::string spelling;
        bool is_float = false;
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            spelling += Advance();
            spelling += Advance();
            while (std::isxdigit(static_cast<unsigned char>(Peek()))) {
                spelling += Advance();
            }
            if (spelling.size() == 2) {
                throw ParseFailure{token.pos, "malformed hexadecimal literal"};
            }
            token.kind = Tok::Int;
            token.int_value = static_cast<std::int64_t>(std::strtoull(spelling.c_str() + 2, nullptr, 16));
            token.text = spelling;
            return;
        }
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            spelling += Advance();
        }
        if (Peek() == '.') {
            is_float = true;
            spelling += Advance();
            while (std::isdigit(static_cast<unsigned char>(Peek()))) {
                spelling += Advance();
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            const char sign = Peek(1);
            const bool has_sign = sign == '+' || sign == '-';
            if (std::isdigit(static_cast<unsigned char>(Peek(has_sign ? 2 : 1)))) {
                is_float = true;
                spelling += Advance();
                if (has_sign) {
                    spelling += Advance();
                }
                while (std::isdigit(static_cast<unsigned char>(Peek()))) {
                    spelling += Advance();
                }
            }
        }
        if (Peek() == 'f' || Peek() == 'F') {
            is_float = true;
            Advance();
        } else if (Peek() == 'd' || Peek() == 'D') {
            is_float = true;
            token.is_double = true;
            Advance();
        }
        if (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_') {
            throw ParseFailure{{m_line, m_column}, "invalid character in numeric literal"};
        }
        token.text = spelling;
        if (is_float) {
            token.kind = Tok::Float;
            token.float_value = std::strtod(spelling.c_str(), nullptr);
        } else {
            token.kind = Tok::Int;
            // Octal literals start with 0 in MDL as in C.
            const int base = spelling.size() > 1 && spelling[0] == '0' ? 8 : 10;
            token.int_value = static_cast<std::int64_t>(std::strtoull(spelling.c_str(), nullptr, base));
        }
    }

    void LexString(Token& token) {
        token.kind = Tok::String;
        Advance();  // opening quote
        for (;;) {
            if (m_at >= m_src.size() || Peek() == '\n') {
                throw ParseFailure{token.pos, "unterminated string literal"};
            }
            const char c = Advance();
            if (c == '"') {
                break;
            }
            if (c != '\\') {
                token.text += c;
                continue;
            }
            if (m_at >= m_src.size()) {
                throw ParseFailure{token.pos, "unterminated string literal"};
            }
            const char e = Advance();
            switch (e) {
                case 'n': token.text += '\n'; break;
                case 't': token.text += '\t'; break;
                case 'r': token.text += '\r'; break;
                case '0': token.text += '\0'; break;
                case 'a': token.text += '\a'; break;
                case 'b': token.text += '\b'; break;
                case 'f': token.text += '\f'; break;
                case 'v': token.text += '\v'; break;
                default: token.text += e; break;  // \\ \" \' \?
            }
        }
    }

    void LexPunct(Token& token) {
        token.kind = Tok::Punct;
        for (const char* p : kPunctuators) {
            const std::string_view candidate(p);
            if (m_src.substr(m_at, candidate.size()) == candidate) {
                for (std::size_t i = 0; i < candidate.size(); ++i) {
                    Advance();
                }
                token.text = std::string(candidate);
                return;
            }
        }
        const unsigned char c = static_cast<unsigned char>(Peek());
        // Anything but printable ASCII is shown as two hexadecimal digits, whatever the locale.
        constexpr char kHex[] = "0123456789abcdef";
        const std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c))
                                                        : std::string{'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
        throw ParseFailure{token.pos, "unexpected character '" + shown + "'"};
    }

    std::string_view m_src;
    std::size_t m_at = 0;
    std::uint32_t m_line = 1;
    std::uint32_t m_column = 1;
};

}  // namespace

std::vector<Token> Lex(std::string_view source) { return Lexer(source).Run(); }

}  // namespace mdlsdk
