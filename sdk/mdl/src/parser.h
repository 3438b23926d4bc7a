// MDL source to syntax tree: the lexer and the recursive-descent parser of our MDL subset
// (see the README for the subset).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ast.h"

namespace mdlsdk {

struct Diagnostic {
    std::string file;
    ast::SourcePos pos;
    std::string message;

    // "file:line:column: message"
    std::string ToString() const;
};

struct ParseOptions {
    // Functions declared without body ("bsdf f(color c);"), as the built-in standard modules
    // are written, each one a function of its own. In user modules a declaration without body
    // is a prototype, which its definition further down takes over.
    bool allow_prototypes = false;
};

struct ParseResult {
    std::unique_ptr<ast::Module> module;  // null when there was an error
    Diagnostic error;                     // the first error
};

// Parses one module. Stops at the first error.
ParseResult ParseModule(std::string_view source, const std::string& file, const ParseOptions& options = {});

// Parses a single expression (tests, and default arguments given as text).
ParseResult ParseExpressionForTest(std::string_view source, ast::ExprPtr* out);

}  // namespace mdlsdk
