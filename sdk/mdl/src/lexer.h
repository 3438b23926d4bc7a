// The lexer of the MDL subset: source text to tokens with their positions. A lexical error
// is raised as ParseFailure, which the parser raises too and turns into a Diagnostic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"

namespace mdlsdk {

enum class Tok { Identifier, Int, Float, String, Punct, End };

struct Token {
    Tok kind;
    std::string text;  // identifier, punctuator, string value, number spelling
    ast::SourcePos pos;
    std::int64_t int_value = 0;
    double float_value = 0.0;
    bool is_double = false;
};

struct ParseFailure {
    ast::SourcePos pos;
    std::string message;
};

// The tokens of `source`, ending with one of kind End. Throws ParseFailure.
std::vector<Token> Lex(std::string_view source);

}  // namespace mdlsdk
