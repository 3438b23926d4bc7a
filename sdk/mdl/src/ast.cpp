// The syntax tree's own operations: names and types written back as source text.
#include "ast.h"

namespace mdlsdk::ast {

std::string QualifiedName::ToString() const {
    std::string out = absolute ? "::" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) {
            out += "::";
        }
        out += parts[i];
    }
    return out;
}

std::string TypeRef::ToString() const {
    std::string out = name.ToString();
    if (is_array) {
        out += "[";
        if (!deferred_size.empty()) {
            out += "<" + deferred_size + ">";
        } else if (array_size && array_size->kind == ExprKind::IntLiteral) {
            out += std::to_string(array_size->int_value);
        } else if (array_size) {
            out += "N";
        }
        out += "]";
    }
    return out;
}

}  // namespace mdlsdk::ast
