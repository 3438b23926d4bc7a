// Type-name arithmetic for the compiler's overload choice and result types.
#include "types.h"

#include <cctype>

namespace mdlsdk {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Splits "float3x2" into ("float", 3, 2), "float3" into ("float", 3, 0), "float" into ("float", 1, 0).
bool SplitNumeric(const std::string& type, std::string* scalar, int* n, int* m) {
    for (const char* base : {"bool", "int", "float", "double"}) {
        if (!StartsWith(type, base)) {
            continue;
        }
        const std::string rest = type.substr(std::string(base).size());
        *scalar = base;
        if (rest.empty()) {
            *n = 1;
            *m = 0;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '4') {
            *n = rest[0] - '0';
            *m = 0;
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '2' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '2' && rest[2] <= '4') {
            *n = rest[0] - '0';
            *m = rest[2] - '0';
            return true;
        }
        return false;
    }
    return false;
}

int Rank(const std::string& scalar) {
    if (scalar == "bool") return 0;
    if (scalar == "int") return 1;
    if (scalar == "float") return 2;
    if (scalar == "double") return 3;
    return -1;
}

}  // namespace

std::string ScalarOf(const std::string& type) {
    if (type == "color") {
        return "float";
    }
    std::string scalar;
    int n = 0, m = 0;
    return SplitNumeric(type, &scalar, &n, &m) ? scalar : std::string();
}

int ComponentCount(const std::string& type) {
    if (type == "color") {
        return 3;
    }
    std::string scalar;
    int n = 0, m = 0;
    if (!SplitNumeric(type, &scalar, &n, &m)) {
        return 0;
    }
    return m ? n * m : n;
}

bool IsMatrix(const std::string& type) {
    std::string scalar;
    int n = 0, m = 0;
    return SplitNumeric(type, &scalar, &n, &m) && m != 0;
}

bool IsVector(const std::string& type) {
    std::string scalar;
    int n = 0, m = 0;
    return SplitNumeric(type, &scalar, &n, &m) && m == 0 && n > 1;
}

bool IsNumericType(const std::string& type) { return ComponentCount(type) > 0; }

std::string ElementType(const std::string& type) {
    const auto bracket = type.rfind('[');
    if (bracket != std::string::npos && !type.empty() && type.back() == ']') {
        return type.substr(0, bracket);
    }
    if (type == "color") {
        return "float";
    }
    std::string scalar;
    int n = 0, m = 0;
    if (!SplitNumeric(type, &scalar, &n, &m) || n == 1) {
        return {};
    }
    return m ? VectorType(scalar, m) : scalar;
}

std::string VectorType(const std::string& scalar, int size) {
    return size <= 1 ? scalar : scalar + std::to_string(size);
}

std::string ArithmeticResult(const std::string& a, const std::string& b) {
    if (a == "color" || b == "color") {
        return "color";
    }
    if (IsMatrix(a) && IsVector(b)) {
        return VectorType(ScalarOf(a), ComponentCount(a) / ComponentCount(ElementType(a)));
    }
    if (IsVector(a) && IsMatrix(b)) {
        return ElementType(b);
    }
    const std::string sa = ScalarOf(a), sb = ScalarOf(b);
    if (sa.empty() || sb.empty()) {
        return a.empty() ? b : a;
    }
    const std::string scalar = Rank(sa) >= Rank(sb) ? (sa == "bool" ? "int" : sa) : sb;
    const std::string& shape = ComponentCount(a) >= ComponentCount(b) ? a : b;
    if (IsMatrix(shape)) {
        return scalar + shape.substr(ScalarOf(shape).size());
    }
    return VectorType(scalar, ComponentCount(shape));
}

int ConversionCost(const std::string& from, const std::string& to) {
    if (from == to || to.empty() || from.empty()) {
        return 0;
    }
    // Deferred-size and sized arrays of the same element type.
    const auto fb = from.find('['), tb = to.find('[');
    if (fb != std::string::npos && tb != std::string::npos) {
        return from.substr(0, fb) == to.substr(0, tb) ? 0 : -1;
    }
    const std::string sf = ScalarOf(from), st = ScalarOf(to);
    if (sf.empty() || st.empty()) {
        return -1;
    }
    if (to == "color") {
        return (ComponentCount(from) == 1 && Rank(sf) >= 1) ? 1 : -1;
    }
    if (from == "color") {
        return -1;
    }
    if (ComponentCount(from) == 1 && ComponentCount(to) > 1) {
        return 2;  // a scalar fills a vector or the diagonal of a matrix
    }
    if (ComponentCount(from) != ComponentCount(to) || IsMatrix(from) != IsMatrix(to)) {
        return -1;
    }
    return Rank(sf) < Rank(st) ? 1 : -1;
}

}  // namespace mdlsdk
