// Recursive-descent parser of the MDL subset over the lexer's tokens. Errors are raised as
// ParseFailure inside the parser and turned into a Diagnostic at its border.
#include "parser.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lexer.h"

namespace mdlsdk {

std::string Diagnostic::ToString() const {
    return file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + message;
}

namespace {

using ast::SourcePos;

// Nesting beyond this is refused rather than recursed into.
constexpr int kMaxDepth = 200;

bool IsReserved(const std::string& word) {
    static const char* const kWords[] = {
        "break", "case", "const", "continue", "default", "do", "else", "enum", "export", "false",
        "for", "if", "import", "in", "let", "return", "struct", "switch", "true", "typedef",
        "uniform", "using", "varying", "while", "annotation", "module", "cast"};
    for (const char* w : kWords) {
        if (word == w) {
            return true;
        }
    }
    return false;
}

class Parser {
public:
    Parser(std::vector<Token> tokens, ParseOptions options)
        : m_tokens(std::move(tokens)), m_options(options) {}

    std::unique_ptr<ast::Module> ParseModuleTokens() {
        auto module = std::make_unique<ast::Module>();
        ParseVersion(*module);
        // Imports come first in MDL; we accept them anywhere at global level.
        while (!At(Tok::End)) {
            ParseGlobal(*module);
        }
        // A declaration that other modules may call needs its definition in this module.
        for (const Prototype& prototype : m_prototypes) {
            if (prototype.exported) {
                throw ParseFailure{prototype.pos, "exported function '" + std::string(prototype.is_material ? "material " : "") +
                                                      prototype.name + "' not defined"};
            }
        }
        return module;
    }

    ast::ExprPtr ParseSingleExpression() {
        ast::ExprPtr e = ParseExpression();
        if (!At(Tok::End)) {
            Fail("unexpected '" + Cur().text + "' after expression");
        }
        return e;
    }

private:
    // ---- token helpers
    const Token& Cur() const { return m_tokens[m_at]; }
    const Token& Ahead(std::size_t n) const {
        const std::size_t i = m_at + n;
        return i < m_tokens.size() ? m_tokens[i] : m_tokens.back();
    }
    bool At(Tok kind) const { return Cur().kind == kind; }
    bool AtPunct(const char* p) const { return Cur().kind == Tok::Punct && Cur().text == p; }
    bool AheadPunct(std::size_t n, const char* p) const {
        return Ahead(n).kind == Tok::Punct && Ahead(n).text == p;
    }
    bool AtWord(const char* w) const { return Cur().kind == Tok::Identifier && Cur().text == w; }
    const Token& Next() {
        const Token& t = m_tokens[m_at];
        if (m_at + 1 < m_tokens.size()) {
            ++m_at;
        }
        return t;
    }
    bool AcceptPunct(const char* p) {
        if (AtPunct(p)) {
            Next();
            return true;
        }
        return false;
    }
    bool AcceptWord(const char* w) {
        if (AtWord(w)) {
            Next();
            return true;
        }
        return false;
    }
    [[noreturn]] void Fail(const std::string& message) const { throw ParseFailure{Cur().pos, message}; }
    std::string Describe(const Token& t) const {
        switch (t.kind) {
            case Tok::End: return "end of file";
            case Tok::String: return "string literal";
            default: return "'" + t.text + "'";
        }
    }
    void ExpectPunct(const char* p) {
        if (!AcceptPunct(p)) {
            Fail(std::string("expected '") + p + "' but found " + Describe(Cur()));
        }
    }
    void ExpectWord(const char* w) {
        if (!AcceptWord(w)) {
            Fail(std::string("expected '") + w + "' but found " + Describe(Cur()));
        }
    }
    std::string ExpectIdentifier(const char* what) {
        if (!At(Tok::Identifier) || IsReserved(Cur().text)) {
            Fail(std::string("expected ") + what + " but found " + Describe(Cur()));
        }
        return Next().text;
    }

    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.m_depth > kMaxDepth) {
                parser.Fail("nesting too deep");
            }
        }
        ~DepthGuard() { --parser.m_depth; }
        Parser& parser;
    };

    // ---- module level
    void ParseVersion(ast::Module& module) {
        if (!AtWord("mdl")) {
            Fail("expected the version header 'mdl 1.x;'");
        }
        Next();
        if (!At(Tok::Float)) {
            Fail("expected a version number such as 1.7 after 'mdl'");
        }
        const std::string spelling = Cur().text;
        module.version_pos = Cur().pos;
        const auto dot = spelling.find('.');
        const int major = std::atoi(spelling.substr(0, dot).c_str());
        const int minor = dot == std::string::npos ? 0 : std::atoi(spelling.substr(dot + 1).c_str());
        if (major != 1 || minor < 0 || minor > 9 || dot == std::string::npos || spelling.size() != dot + 2) {
            Fail("unsupported MDL version " + spelling);
        }
        Next();
        module.version_major = major;
        module.version_minor = minor;
        ExpectPunct(";");
    }

    void ParseGlobal(ast::Module& module) {
        const SourcePos pos = Cur().pos;
        if (AtWord("import")) {
            Next();
            ParseImportList(module, pos);
            return;
        }
        if (AtWord("module")) {
            Next();
            module.annotations = ParseAnnotationBlock();
            ExpectPunct(";");
            return;
        }
        const bool exported = AcceptWord("export");
        if (AtWord("using")) {
            Next();
            ParseUsing(module, exported, pos);
            return;
        }
        if (AtWord("import")) {
            Fail("'import' cannot be exported; use 'export using'");
        }
        if (AtWord("struct") || (AtWord("declarative") && Ahead(1).kind == Tok::Identifier && Ahead(1).text == "struct")) {
            ParseStruct(module, exported, pos);
            return;
        }
        if (AtWord("struct_category")) {
            Next();
            ast::StructCategory category{ExpectIdentifier("a category name"), exported, pos};
            ParseOptionalAnnotations();
            ExpectPunct(";");
            module.struct_categories.push_back(std::move(category));
            return;
        }
        if (AtWord("enum")) {
            ParseEnum(module, exported, pos);
            return;
        }
        if (AtWord("typedef")) {
            Next();
            ast::Typedef td;
            td.exported = exported;
            td.pos = pos;
            td.type = ParseType();
            td.name = ExpectIdentifier("a type name");
            ExpectPunct(";");
            module.typedefs.push_back(std::move(td));
            return;
        }
        if (AtWord("const")) {
            Next();
            ast::TypeRef type = ParseType();
            do {
                ast::Constant constant;
                constant.exported = exported;
                constant.decl = ParseDeclarator(CloneType(type));
                if (!constant.decl.init && !constant.decl.has_ctor) {
                    Fail("constant '" + constant.decl.name + "' needs a value");
                }
                module.constants.push_back(std::move(constant));
            } while (AcceptPunct(","));
            ExpectPunct(";");
            return;
        }
        if (AtWord("annotation")) {
            Next();
            ast::AnnotationDecl decl;
            decl.exported = exported;
            decl.pos = pos;
            decl.name = ExpectIdentifier("an annotation name");
            decl.parameters = ParseParameterList(nullptr);
            ParseOptionalAnnotations();
            ExpectPunct(";");
            module.annotation_decls.push_back(std::move(decl));
            return;
        }
        if (At(Tok::End)) {
            Fail("expected a declaration after 'export'");
        }
        // A material or a function: a type (with the annotations of what it returns, between
        // the type and the name), a name and a parameter list.
        ast::TypeRef type = ParseType();
        ast::AnnotationBlock return_annotations = ParseOptionalAnnotations();
        const SourcePos name_pos = Cur().pos;
        const std::string name = ExpectIdentifier("a name");
        const bool is_material = type.name.parts.size() == 1 && !type.name.absolute &&
                                 type.name.parts[0] == "material" && !type.is_array;
        bool is_variant = false;
        std::vector<ast::Parameter> parameters;
        if (!AtPunct("(")) {
            Fail("expected '(' after '" + name + "' (global variables must be 'const')");
        }
        parameters = ParseParameterList(&is_variant);
        if (is_material) {
            ast::Material material;
            material.name = name;
            material.exported = exported;
            material.is_variant = is_variant;
            material.parameters = std::move(parameters);
            material.pos = name_pos;
            material.return_annotations = std::move(return_annotations);
            material.annotations = ParseOptionalAnnotations();
            if (!is_variant && AcceptPunct(";")) {
                m_prototypes.push_back(Prototype{true, material.name, exported, ParameterTypes(material.parameters),
                                                 std::move(material.parameters), std::move(material.annotations),
                                                 std::move(material.return_annotations), name_pos});
                return;
            }
            ExpectPunct("=");
            MergePrototype(true, name, name_pos, material.exported, material.parameters, material.annotations,
                           material.return_annotations);
            material.body = ParseExpression();
            // A variant is its base material called with other defaults; any other body
            // names no base.
            if (material.is_variant && material.body->kind != ast::ExprKind::Call) {
                throw ParseFailure{material.body->pos, "a variant '" + name + "(*)' takes '=' and a call of a material"};
            }
            ExpectPunct(";");
            module.materials.push_back(std::move(material));
            return;
        }
        ast::Function function;
        function.name = name;
        function.exported = exported;
        function.is_variant = is_variant;
        function.return_type = std::move(type);
        function.parameters = std::move(parameters);
        function.pos = name_pos;
        function.return_annotations = std::move(return_annotations);
        if (AtWord("uniform")) {
            Next();
            function.frequency = ast::Frequency::Uniform;
        } else if (AtWord("varying")) {
            Next();
            function.frequency = ast::Frequency::Varying;
        }
        function.annotations = ParseOptionalAnnotations();
        if (AcceptPunct("=")) {
            function.expression_body = ParseExpression();
            ExpectPunct(";");
        } else if (AtPunct("{")) {
            if (is_variant) {
                Fail("a variant '" + name + "(*)' takes '=' and a call");
            }
            function.block_body = ParseCompound();
        } else if (AtPunct(";") && m_options.allow_prototypes) {
            Next();
        } else if (AtPunct(";") && !is_variant) {
            Next();
            m_prototypes.push_back(Prototype{false, function.name, exported, ParameterTypes(function.parameters),
                                             std::move(function.parameters), std::move(function.annotations),
                                             std::move(function.return_annotations), name_pos});
            return;
        } else {
            Fail("expected '=' or '{' for the body of '" + name + "'");
        }
        if (!m_options.allow_prototypes && (function.expression_body || function.block_body)) {
            MergePrototype(false, name, name_pos, function.exported, function.parameters, function.annotations,
                           function.return_annotations);
        }
        module.functions.push_back(std::move(function));
    }

    // ---- prototypes: "material m(...) [[...]];" or "T f(...);" declared before the definition

    // A declaration without a body, waiting for its definition further down. It holds the
    // parameters' defaults and the annotations, which the definition takes over; the
    // definition keeps its own place in the module.
    struct Prototype {
        bool is_material = false;
        std::string name;
        bool exported = false;
        std::vector<std::string> parameter_types;
        std::vector<ast::Parameter> parameters;
        ast::AnnotationBlock annotations;
        ast::AnnotationBlock return_annotations;
        SourcePos pos;
    };

    static std::vector<std::string> ParameterTypes(const std::vector<ast::Parameter>& parameters) {
        std::vector<std::string> types;
        types.reserve(parameters.size());
        for (const ast::Parameter& parameter : parameters) {
            types.push_back(parameter.type.ToString());
        }
        return types;
    }

    // Gives a definition what its prototype declared. The defaults belong to the declaration
    // alone: a definition that repeats one is refused, as the SDK refuses it.
    void MergePrototype(bool is_material, const std::string& name, SourcePos pos, bool& exported,
                        std::vector<ast::Parameter>& parameters, ast::AnnotationBlock& annotations,
                        ast::AnnotationBlock& return_annotations) {
        const std::vector<std::string> types = ParameterTypes(parameters);
        for (auto it = m_prototypes.begin(); it != m_prototypes.end(); ++it) {
            if (it->is_material != is_material || it->name != name || it->parameter_types != types) {
                continue;
            }
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                if (parameters[i].default_value) {
                    throw ParseFailure{pos, "redefinition of default parameter '" + parameters[i].name + "' of '" +
                                                (is_material ? "material " : "") + name + "'"};
                }
                parameters[i].default_value = std::move(it->parameters[i].default_value);
                if (parameters[i].annotations.empty()) {
                    parameters[i].annotations = std::move(it->parameters[i].annotations);
                }
            }
            if (annotations.empty()) {
                annotations = std::move(it->annotations);
            }
            if (return_annotations.empty()) {
                return_annotations = std::move(it->return_annotations);
            }
            exported = exported || it->exported;
            m_prototypes.erase(it);
            return;
        }
    }

    ast::QualifiedName ParseImportPath(bool* wildcard) {
        ast::QualifiedName path;
        *wildcard = false;
        if (AcceptPunct("::")) {
            path.absolute = true;
        } else if (AtPunct(".")) {
            // "./x" is written ".::x", "../x" is written "..::x".
            std::string dots;
            while (AcceptPunct(".")) {
                dots += ".";
            }
            if (dots.size() > 2) {
                Fail("malformed relative import");
            }
            path.parts.push_back(dots);
            ExpectPunct("::");
        }
        for (;;) {
            if (AcceptPunct("*")) {
                *wildcard = true;
                break;
            }
            path.parts.push_back(ExpectIdentifier("a module or declaration name"));
            if (!AcceptPunct("::")) {
                break;
            }
        }
        return path;
    }

    void ParseImportList(ast::Module& module, SourcePos pos) {
        do {
            ast::Import import;
            import.pos = Cur().pos;
            ast::QualifiedName path = ParseImportPath(&import.wildcard);
            if (!import.wildcard) {
                // "import ::a::b::name;" imports one declaration of the module ::a::b.
                if (path.parts.size() < 2) {
                    throw ParseFailure{import.pos, "expected '::*' or a declaration name after the module name"};
                }
                import.names.push_back(path.parts.back());
                path.parts.pop_back();
            }
            if (path.parts.empty()) {
                throw ParseFailure{import.pos, "missing module name"};
            }
            import.module = std::move(path);
            module.imports.push_back(std::move(import));
        } while (AcceptPunct(","));
        (void)pos;
        ExpectPunct(";");
    }

    void ParseUsing(ast::Module& module, bool exported, SourcePos pos) {
        ast::Import import;
        import.is_using = true;
        import.exported = exported;
        import.pos = pos;
        bool wildcard = false;
        import.module = ParseImportPath(&wildcard);
        if (wildcard) {
            Fail("expected 'import' after the module name");
        }
        ExpectWord("import");
        if (AcceptPunct("*")) {
            import.wildcard = true;
        } else {
            do {
                import.names.push_back(ExpectIdentifier("a declaration name"));
            } while (AcceptPunct(","));
        }
        ExpectPunct(";");
        module.imports.push_back(std::move(import));
    }

    void ParseStruct(ast::Module& module, bool exported, SourcePos pos) {
        ast::Struct s;
        s.exported = exported;
        s.pos = pos;
        s.declarative = AcceptWord("declarative");
        ExpectWord("struct");
        s.name = ExpectIdentifier("a struct name");
        if (AcceptWord("in")) {
            s.category = ParseQualifiedName().ToString();
        }
        s.annotations = ParseOptionalAnnotations();
        ExpectPunct("{");
        while (!AcceptPunct("}")) {
            ast::StructField field;
            field.pos = Cur().pos;
            field.type = ParseType();
            field.name = ExpectIdentifier("a field name");
            if (AcceptPunct("=")) {
                field.default_value = ParseAssignmentFree();
            }
            field.annotations = ParseOptionalAnnotations();
            ExpectPunct(";");
            s.fields.push_back(std::move(field));
        }
        ExpectPunct(";");
        module.structs.push_back(std::move(s));
    }

    void ParseEnum(ast::Module& module, bool exported, SourcePos pos) {
        Next();  // enum
        ast::Enum e;
        e.exported = exported;
        e.pos = pos;
        e.name = ExpectIdentifier("an enum name");
        e.annotations = ParseOptionalAnnotations();
        ExpectPunct("{");
        for (;;) {
            ast::EnumValue value;
            value.pos = Cur().pos;
            value.name = ExpectIdentifier("an enum value name");
            if (AcceptPunct("=")) {
                value.value = ParseAssignmentFree();
            }
            value.annotations = ParseOptionalAnnotations();
            e.values.push_back(std::move(value));
            if (!AcceptPunct(",")) {
                break;
            }
            if (AtPunct("}")) {
                break;  // trailing comma
            }
        }
        ExpectPunct("}");
        ExpectPunct(";");
        module.enums.push_back(std::move(e));
    }

    // "(" parameters ")" or "(*)" when is_variant is given.
    std::vector<ast::Parameter> ParseParameterList(bool* is_variant) {
        std::vector<ast::Parameter> parameters;
        ExpectPunct("(");
        if (is_variant && AtPunct("*") && AheadPunct(1, ")")) {
            Next();
            Next();
            *is_variant = true;
            return parameters;
        }
        if (AcceptPunct(")")) {
            return parameters;
        }
        do {
            ast::Parameter parameter;
            parameter.pos = Cur().pos;
            parameter.type = ParseType();
            parameter.name = ExpectIdentifier("a parameter name");
            if (AcceptPunct("=")) {
                parameter.default_value = ParseAssignmentFree();
            }
            parameter.annotations = ParseOptionalAnnotations();
            parameters.push_back(std::move(parameter));
        } while (AcceptPunct(","));
        ExpectPunct(")");
        return parameters;
    }

    // ---- annotations
    bool AtAnnotationBlock() const { return AtPunct("[") && AheadPunct(1, "["); }

    ast::AnnotationBlock ParseOptionalAnnotations() {
        if (!AtAnnotationBlock()) {
            return {};
        }
        return ParseAnnotationBlock();
    }

    ast::AnnotationBlock ParseAnnotationBlock() {
        if (!AtAnnotationBlock()) {
            Fail("expected '[['");
        }
        Next();
        Next();
        ast::AnnotationBlock block;
        if (!AtPunct("]")) {
            do {
                if (AtPunct("]")) {
                    break;  // trailing comma
                }
                ast::Annotation annotation;
                annotation.pos = Cur().pos;
                annotation.name = ParseQualifiedName();
                annotation.arguments = ParseArguments();
                block.push_back(std::move(annotation));
            } while (AcceptPunct(","));
        }
        ExpectPunct("]");
        ExpectPunct("]");
        return block;
    }

    // ---- types
    ast::QualifiedName ParseQualifiedName() {
        ast::QualifiedName name;
        if (AcceptPunct("::")) {
            name.absolute = true;
        }
        name.parts.push_back(ExpectIdentifier("a name"));
        while (AtPunct("::") && Ahead(1).kind == Tok::Identifier) {
            Next();
            name.parts.push_back(Next().text);
        }
        return name;
    }

    ast::TypeRef ParseType() {
        ast::TypeRef type;
        type.pos = Cur().pos;
        if (AcceptWord("uniform")) {
            type.frequency = ast::Frequency::Uniform;
        } else if (AcceptWord("varying")) {
            type.frequency = ast::Frequency::Varying;
        }
        type.name = ParseQualifiedName();
        if (AtPunct("[") && !AheadPunct(1, "[")) {
            Next();
            type.is_array = true;
            if (AcceptPunct("<")) {
                type.deferred_size = ExpectIdentifier("a size name");
                ExpectPunct(">");
            } else if (!AtPunct("]")) {
                type.array_size = ParseConditional();
            }
            ExpectPunct("]");
        }
        return type;
    }

    ast::TypeRef CloneType(const ast::TypeRef& type) {
        ast::TypeRef copy;
        copy.frequency = type.frequency;
        copy.name = type.name;
        copy.is_array = type.is_array;
        copy.array_size = type.array_size ? Clone(*type.array_size) : nullptr;
        copy.deferred_size = type.deferred_size;
        copy.pos = type.pos;
        return copy;
    }

    ast::ExprPtr Clone(const ast::Expr& e) {
        auto copy = std::make_unique<ast::Expr>(e.kind, e.pos);
        copy->bool_value = e.bool_value;
        copy->int_value = e.int_value;
        copy->float_value = e.float_value;
        copy->is_double = e.is_double;
        copy->text = e.text;
        copy->name = e.name;
        copy->type = CloneType(e.type);
        for (const auto& o : e.operands) {
            copy->operands.push_back(o ? Clone(*o) : nullptr);
        }
        for (const auto& a : e.arguments) {
            copy->arguments.push_back({a.name, Clone(*a.value), a.pos});
        }
        if (!e.decls.empty()) {
            Fail("unsupported let-expression in an array size");
        }
        return copy;
    }

    // A declarator after its type: "x", "x = e", "x(a, b)", each with optional annotations.
    ast::VarDecl ParseDeclarator(ast::TypeRef type) {
        ast::VarDecl decl;
        decl.pos = Cur().pos;
        decl.type = std::move(type);
        decl.name = ExpectIdentifier("a variable name");
        if (AcceptPunct("=")) {
            decl.init = ParseAssignmentFree();
        } else if (AtPunct("(")) {
            decl.has_ctor = true;
            decl.ctor_arguments = ParseArguments();
        }
        decl.annotations = ParseOptionalAnnotations();
        return decl;
    }

    // True when the tokens at the cursor read as "type name": a declaration.
    bool LooksLikeDeclaration() {
        const std::size_t start = m_at;
        bool result = false;
        try {
            if ((At(Tok::Identifier) && (!IsReserved(Cur().text) || AtWord("uniform") || AtWord("varying"))) ||
                AtPunct("::")) {
                ParseType();
                result = At(Tok::Identifier) && !IsReserved(Cur().text);
            }
        } catch (const ParseFailure&) {
            result = false;
        }
        m_at = start;
        return result;
    }

    // ---- statements
    ast::StmtPtr ParseCompound() {
        DepthGuard guard(*this);
        auto block = std::make_unique<ast::Stmt>(ast::StmtKind::Compound, Cur().pos);
        ExpectPunct("{");
        while (!AcceptPunct("}")) {
            if (At(Tok::End)) {
                Fail("expected '}' but found end of file");
            }
            block->body.push_back(ParseStatement());
        }
        return block;
    }

    ast::StmtPtr ParseDeclarationStatement(bool is_const) {
        auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::Declaration, Cur().pos);
        stmt->is_const = is_const;
        ast::TypeRef type = ParseType();
        do {
            stmt->decls.push_back(ParseDeclarator(CloneType(type)));
        } while (AcceptPunct(","));
        ExpectPunct(";");
        return stmt;
    }

    ast::StmtPtr ParseStatement() {
        DepthGuard guard(*this);
        const SourcePos pos = Cur().pos;
        if (AtPunct("{")) {
            return ParseCompound();
        }
        if (AcceptPunct(";")) {
            return std::make_unique<ast::Stmt>(ast::StmtKind::Empty, pos);
        }
        if (AcceptWord("if")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::If, pos);
            ExpectPunct("(");
            stmt->expr = ParseExpression();
            ExpectPunct(")");
            stmt->then_branch = ParseStatement();
            if (AcceptWord("else")) {
                stmt->else_branch = ParseStatement();
            }
            return stmt;
        }
        if (AcceptWord("while")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::While, pos);
            ExpectPunct("(");
            stmt->expr = ParseExpression();
            ExpectPunct(")");
            stmt->then_branch = ParseStatement();
            return stmt;
        }
        if (AcceptWord("do")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::DoWhile, pos);
            stmt->then_branch = ParseStatement();
            ExpectWord("while");
            ExpectPunct("(");
            stmt->expr = ParseExpression();
            ExpectPunct(")");
            ExpectPunct(";");
            return stmt;
        }
        if (AcceptWord("for")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::For, pos);
            ExpectPunct("(");
            if (AcceptPunct(";")) {
                stmt->init = std::make_unique<ast::Stmt>(ast::StmtKind::Empty, pos);
            } else if (LooksLikeDeclaration()) {
                stmt->init = ParseDeclarationStatement(false);
            } else {
                auto init = std::make_unique<ast::Stmt>(ast::StmtKind::Expression, Cur().pos);
                init->expr = ParseExpression();
                ExpectPunct(";");
                stmt->init = std::move(init);
            }
            if (!AtPunct(";")) {
                stmt->expr = ParseExpression();
            }
            ExpectPunct(";");
            if (!AtPunct(")")) {
                do {
                    stmt->updates.push_back(ParseExpression());
                } while (AcceptPunct(","));
            }
            ExpectPunct(")");
            stmt->then_branch = ParseStatement();
            return stmt;
        }
        if (AcceptWord("switch")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::Switch, pos);
            ExpectPunct("(");
            stmt->expr = ParseExpression();
            ExpectPunct(")");
            ExpectPunct("{");
            while (!AcceptPunct("}")) {
                const SourcePos case_pos = Cur().pos;
                if (AcceptWord("case")) {
                    auto label = std::make_unique<ast::Stmt>(ast::StmtKind::Case, case_pos);
                    label->expr = ParseConditional();
                    ExpectPunct(":");
                    stmt->body.push_back(std::move(label));
                } else if (AcceptWord("default")) {
                    ExpectPunct(":");
                    stmt->body.push_back(std::make_unique<ast::Stmt>(ast::StmtKind::Case, case_pos));
                } else if (At(Tok::End)) {
                    Fail("expected '}' but found end of file");
                } else {
                    stmt->body.push_back(ParseStatement());
                }
            }
            return stmt;
        }
        if (AcceptWord("break")) {
            ExpectPunct(";");
            return std::make_unique<ast::Stmt>(ast::StmtKind::Break, pos);
        }
        if (AcceptWord("continue")) {
            ExpectPunct(";");
            return std::make_unique<ast::Stmt>(ast::StmtKind::Continue, pos);
        }
        if (AcceptWord("return")) {
            auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::Return, pos);
            if (!AtPunct(";")) {
                stmt->expr = ParseExpression();
            }
            ExpectPunct(";");
            return stmt;
        }
        if (AcceptWord("const")) {
            return ParseDeclarationStatement(true);
        }
        if (LooksLikeDeclaration()) {
            return ParseDeclarationStatement(false);
        }
        auto stmt = std::make_unique<ast::Stmt>(ast::StmtKind::Expression, pos);
        stmt->expr = ParseExpression();
        ExpectPunct(";");
        return stmt;
    }

    // ---- expressions
    // Full expression, with assignments (statements and for-loops use them).
    ast::ExprPtr ParseExpression() {
        DepthGuard guard(*this);
        ast::ExprPtr left = ParseConditional();
        static const char* const kAssignOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", ">>>=", "&=", "|=", "^="};
        for (const char* op : kAssignOps) {
            if (AtPunct(op)) {
                const SourcePos pos = Cur().pos;
                Next();
                auto e = std::make_unique<ast::Expr>(ast::ExprKind::Assign, pos);
                e->text = op;
                e->operands.push_back(std::move(left));
                e->operands.push_back(ParseExpression());
                return e;
            }
        }
        return left;
    }

    // An expression in which '=' ends the expression (defaults, initialisers, arguments).
    ast::ExprPtr ParseAssignmentFree() { return ParseConditional(); }

    ast::ExprPtr ParseConditional() {
        DepthGuard guard(*this);
        ast::ExprPtr condition = ParseBinary(0);
        if (!AtPunct("?")) {
            return condition;
        }
        const SourcePos pos = Cur().pos;
        Next();
        auto e = std::make_unique<ast::Expr>(ast::ExprKind::Conditional, pos);
        e->operands.push_back(std::move(condition));
        e->operands.push_back(ParseExpression());
        ExpectPunct(":");
        e->operands.push_back(ParseConditional());
        return e;
    }

    static int Precedence(const Token& t) {
        if (t.kind != Tok::Punct) {
            return -1;
        }
        static const struct {
            const char* op;
            int level;
        } kOps[] = {{"||", 0}, {"&&", 1}, {"|", 2}, {"^", 3}, {"&", 4}, {"==", 5}, {"!=", 5},
                    {"<", 6},  {"<=", 6}, {">", 6}, {">=", 6}, {"<<", 7}, {">>", 7}, {">>>", 7},
                    {"+", 8},  {"-", 8},  {"*", 9}, {"/", 9}, {"%", 9}};
        for (const auto& o : kOps) {
            if (t.text == o.op) {
                return o.level;
            }
        }
        return -1;
    }

    ast::ExprPtr ParseBinary(int min_level) {
        ast::ExprPtr left = ParseUnary();
        for (;;) {
            const int level = Precedence(Cur());
            if (level < min_level) {
                return left;
            }
            const Token& op = Next();
            auto e = std::make_unique<ast::Expr>(ast::ExprKind::Binary, op.pos);
            e->text = op.text;
            e->operands.push_back(std::move(left));
            e->operands.push_back(ParseBinary(level + 1));
            left = std::move(e);
        }
    }

    ast::ExprPtr ParseUnary() {
        DepthGuard guard(*this);
        static const char* const kPrefix[] = {"-", "+", "!", "~", "++", "--"};
        for (const char* op : kPrefix) {
            if (AtPunct(op)) {
                const SourcePos pos = Cur().pos;
                Next();
                auto e = std::make_unique<ast::Expr>(ast::ExprKind::Unary, pos);
                e->text = std::string(op) == "++" || std::string(op) == "--" ? std::string(op) + "x" : op;
                e->operands.push_back(ParseUnary());
                return e;
            }
        }
        return ParsePostfix(ParsePrimary());
    }

    std::vector<ast::Argument> ParseArguments() {
        std::vector<ast::Argument> arguments;
        ExpectPunct("(");
        if (AcceptPunct(")")) {
            return arguments;
        }
        bool named_seen = false;
        do {
            ast::Argument argument;
            argument.pos = Cur().pos;
            if (At(Tok::Identifier) && AheadPunct(1, ":") && !IsReserved(Cur().text)) {
                argument.name = Next().text;
                Next();
                named_seen = true;
            } else if (named_seen) {
                Fail("positional argument after a named argument");
            }
            argument.value = ParseAssignmentFree();
            arguments.push_back(std::move(argument));
        } while (AcceptPunct(","));
        ExpectPunct(")");
        return arguments;
    }

    ast::ExprPtr ParsePostfix(ast::ExprPtr e) {
        for (;;) {
            const SourcePos pos = Cur().pos;
            if (AtPunct("(")) {
                if (e->kind != ast::ExprKind::Name) {
                    Fail("only named functions can be called");
                }
                auto call = std::make_unique<ast::Expr>(ast::ExprKind::Call, e->pos);
                call->name = std::move(e->name);
                call->arguments = ParseArguments();
                e = std::move(call);
            } else if (AtPunct("[") && !AheadPunct(1, "[")) {
                Next();
                if (e->kind == ast::ExprKind::Name && AtPunct("]")) {
                    // T[](...): an array constructor of deduced size.
                    Next();
                    e = ArrayConstructor(std::move(e), nullptr);
                    continue;
                }
                ast::ExprPtr index = ParseExpression();
                ExpectPunct("]");
                if (e->kind == ast::ExprKind::Name && AtPunct("(")) {
                    e = ArrayConstructor(std::move(e), std::move(index));
                    continue;
                }
                auto indexed = std::make_unique<ast::Expr>(ast::ExprKind::Index, pos);
                indexed->operands.push_back(std::move(e));
                indexed->operands.push_back(std::move(index));
                e = std::move(indexed);
            } else if (AtPunct(".")) {
                Next();
                auto member = std::make_unique<ast::Expr>(ast::ExprKind::Member, pos);
                member->text = ExpectIdentifier("a field name");
                member->operands.push_back(std::move(e));
                e = std::move(member);
            } else if (AtPunct("++") || AtPunct("--")) {
                auto post = std::make_unique<ast::Expr>(ast::ExprKind::Unary, pos);
                post->text = "x" + Next().text;
                post->operands.push_back(std::move(e));
                e = std::move(post);
            } else {
                return e;
            }
        }
    }

    ast::ExprPtr ArrayConstructor(ast::ExprPtr name, ast::ExprPtr size) {
        if (!AtPunct("(")) {
            Fail("expected '(' after the array type");
        }
        auto e = std::make_unique<ast::Expr>(ast::ExprKind::ArrayConstruct, name->pos);
        e->type.name = std::move(name->name);
        e->type.is_array = true;
        e->type.array_size = std::move(size);
        e->type.pos = name->pos;
        e->arguments = ParseArguments();
        for (const auto& a : e->arguments) {
            if (!a.name.empty()) {
                throw ParseFailure{a.pos, "array constructors take no named arguments"};
            }
        }
        return e;
    }

    ast::ExprPtr ParsePrimary() {
        DepthGuard guard(*this);
        const Token& t = Cur();
        const SourcePos pos = t.pos;
        switch (t.kind) {
            case Tok::Int: {
                auto e = std::make_unique<ast::Expr>(ast::ExprKind::IntLiteral, pos);
                e->int_value = t.int_value;
                Next();
                return e;
            }
            case Tok::Float: {
                auto e = std::make_unique<ast::Expr>(ast::ExprKind::FloatLiteral, pos);
                e->float_value = t.float_value;
                e->is_double = t.is_double;
                Next();
                return e;
            }
            case Tok::String: {
                auto e = std::make_unique<ast::Expr>(ast::ExprKind::StringLiteral, pos);
                // Adjacent string literals are one string.
                while (At(Tok::String)) {
                    e->text += Next().text;
                }
                return e;
            }
            case Tok::End:
                Fail("expected an expression but found end of file");
            default:
                break;
        }
        if (AcceptPunct("(")) {
            ast::ExprPtr inner = ParseExpression();
            ExpectPunct(")");
            return inner;
        }
        if (AtWord("true") || AtWord("false")) {
            auto e = std::make_unique<ast::Expr>(ast::ExprKind::BoolLiteral, pos);
            e->bool_value = Next().text == "true";
            return e;
        }
        if (AtWord("let")) {
            Next();
            auto e = std::make_unique<ast::Expr>(ast::ExprKind::Let, pos);
            if (AcceptPunct("{")) {
                while (!AcceptPunct("}")) {
                    if (At(Tok::End)) {
                        Fail("expected '}' but found end of file");
                    }
                    ParseLetDeclaration(*e);
                }
            } else {
                ParseLetDeclaration(*e);
            }
            ExpectWord("in");
            e->operands.push_back(ParseAssignmentFree());
            return e;
        }
        if (AtWord("cast")) {
            Next();
            auto e = std::make_unique<ast::Expr>(ast::ExprKind::Cast, pos);
            ExpectPunct("<");
            e->type = ParseType();
            ExpectPunct(">");
            ExpectPunct("(");
            e->operands.push_back(ParseExpression());
            ExpectPunct(")");
            return e;
        }
        if (At(Tok::Identifier) || AtPunct("::")) {
            if (At(Tok::Identifier) && IsReserved(t.text)) {
                Fail("expected an expression but found '" + t.text + "'");
            }
            auto e = std::make_unique<ast::Expr>(ast::ExprKind::Name, pos);
            e->name = ParseQualifiedName();
            return e;
        }
        Fail("expected an expression but found " + Describe(t));
    }

    void ParseLetDeclaration(ast::Expr& let) {
        ast::TypeRef type = ParseType();
        do {
            let.decls.push_back(ParseDeclarator(CloneType(type)));
        } while (AcceptPunct(","));
        ExpectPunct(";");
    }

    std::vector<Token> m_tokens;
    ParseOptions m_options;
    std::vector<Prototype> m_prototypes;
    std::size_t m_at = 0;
    int m_depth = 0;
};

}  // namespace

ParseResult ParseModule(std::string_view source, const std::string& file, const ParseOptions& options) {
    ParseResult result;
    try {
        Parser parser(Lex(source), options);
        result.module = parser.ParseModuleTokens();
        result.module->file = file;
    } catch (const ParseFailure& failure) {
        result.module.reset();
        result.error = Diagnostic{file, failure.pos, failure.message};
    }
    return result;
}

ParseResult ParseExpressionForTest(std::string_view source, ast::ExprPtr* out) {
    ParseResult result;
    try {
        Parser parser(Lex(source), ParseOptions{});
        *out = parser.ParseSingleExpression();
    } catch (const ParseFailure& failure) {
        result.error = Diagnostic{"<expression>", failure.pos, failure.message};
    }
    return result;
}

}  // namespace mdlsdk
