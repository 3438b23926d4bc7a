// MDL type names as the stand-in spells them ("float3", "color", "::base::texture_return",
// "float[2]") and the little arithmetic on them the compiler needs.
#pragma once

#include <string>

namespace mdlsdk {

// "bool", "int", "float", "double" for scalars, vectors and matrices of them; "float" for
// color; "" otherwise.
std::string ScalarOf(const std::string& type);
// Components: 1 for scalars, N for vectors, 3 for color, N*M for matrices, 0 otherwise.
int ComponentCount(const std::string& type);
bool IsMatrix(const std::string& type);
bool IsVector(const std::string& type);
bool IsNumericType(const std::string& type);  // scalars, vectors, matrices, color
// The type of element i: array element, vector scalar, matrix column.
std::string ElementType(const std::string& type);
// "floatN" of a scalar kind and size (size 1 gives the scalar).
std::string VectorType(const std::string& scalar, int size);
// Result type of a binary arithmetic operator.
std::string ArithmeticResult(const std::string& a, const std::string& b);
// 0 when equal, 1 when `from` converts implicitly to `to` (int to float, float to color),
// 2 when a scalar fills a vector or matrix, -1 when it does not convert.
int ConversionCost(const std::string& from, const std::string& to);

// Appends `item` to a comma-separated list ("float,color"), after a comma when `comma`.
inline void AppendListItem(std::string& list, bool comma, const std::string& item) {
    if (comma) {
        list += ',';
    }
    list += item;
}

}  // namespace mdlsdk
