// The operators and constructors of MDL on run-time values: arithmetic, comparisons, bit
// operations and matrix products, built-in type constructors, field access and swizzles.
#include "operators.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"
#include "types.h"

namespace mdlsdk {

bool ApplyBinary(const std::string& op, const RValue& a, const RValue& b, RValue* out, std::string* error) {
    if (op == "&&" || op == "||") {
        const bool x = a.v[0] != 0, y = b.v[0] != 0;
        *out = Scalar(RValue::Bool, op == "&&" ? (x && y) : (x || y));
        return true;
    }
    if (a.kind == RValue::String || b.kind == RValue::String) {
        if (op != "==" && op != "!=") {
            *error = "operator " + op + " on strings";
            return false;
        }
        const bool equal = a.agg && b.agg && a.agg->text == b.agg->text;
        *out = Scalar(RValue::Bool, op == "==" ? equal : !equal);
        return true;
    }
    if (!IsNumber(a) || !IsNumber(b)) {
        *error = "operator " + op + " on values that are no numbers";
        return false;
    }
    if (op == "==" || op == "!=") {
        bool equal = true;
        for (int i = 0; i < std::max(a.n, b.n); ++i) equal = equal && Num(a, i) == Num(b, i);
        *out = Scalar(RValue::Bool, op == "==" ? equal : !equal);
        return true;
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
        const double x = a.v[0], y = b.v[0];
        const bool r = op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
        *out = Scalar(RValue::Bool, r);
        return true;
    }
    if (op == "*" && (a.kind == RValue::Matrix || b.kind == RValue::Matrix) && a.n > 1 && b.n > 1) {
        // Column-major products: matrix * vector, vector * matrix, matrix * matrix.
        const int ac = a.kind == RValue::Matrix ? a.cols : 1, ar = a.kind == RValue::Matrix ? a.n / a.cols : a.n;
        const int bc = b.kind == RValue::Matrix ? b.cols : 1, br = b.kind == RValue::Matrix ? b.n / b.cols : b.n;
        const bool vector_left = a.kind != RValue::Matrix;
        const int rows = vector_left ? 1 : ar, inner = vector_left ? a.n : ac, cols = bc;
        if (inner != br) {
            *error = "matrix dimensions do not match";
            return false;
        }
        RValue r;
        for (int c = 0; c < cols; ++c) {
            for (int row = 0; row < rows; ++row) {
                double s = 0;
                for (int k = 0; k < inner; ++k) {
                    const double x = vector_left ? a.v[k] : a.v[k * ar + row];
                    s += x * b.v[c * br + k];
                }
                r.v[c * rows + row] = s;
            }
        }
        r.n = static_cast<std::uint8_t>(rows * cols);
        r.kind = (rows == 1 || cols == 1) ? RValue::Vector : RValue::Matrix;
        r.cols = r.kind == RValue::Matrix ? static_cast<std::uint8_t>(cols) : 0;
        *out = r;
        return true;
    }
    RValue r;
    r.kind = Combine(a, b);
    r.n = std::max(a.n, b.n);
    r.cols = std::max(a.cols, b.cols);
    const bool integer = r.kind == RValue::Int;
    for (int i = 0; i < r.n; ++i) {
        const double x = Num(a, i), y = Num(b, i);
        double z = 0;
        if (op == "+") z = x + y;
        else if (op == "-") z = x - y;
        else if (op == "*") z = x * y;
        else if (op == "/") {
            if (integer && y == 0) {
                *error = "integer division by zero";
                return false;
            }
            z = integer ? std::trunc(x / y) : x / y;
        } else if (op == "%") {
            if (y == 0) {
                *error = "modulo by zero";
                return false;
            }
            if (integer) {
                // The lowest integer modulo -1 would overflow; any integer modulo -1 is 0.
                const long long ix = ToInteger<long long>(x), iy = ToInteger<long long>(y);
                z = iy == -1 ? 0.0 : static_cast<double>(ix % iy);
            } else {
                z = std::fmod(x, y);
            }
        } else {
            const long long ix = ToInteger<long long>(x), iy = ToInteger<long long>(y);
            // Shifts of 32 bits or more empty the 32-bit integer, or fill it with its sign.
            const long long shift = std::clamp(iy, 0LL, 32LL);
            if (op == "&") z = static_cast<double>(ix & iy);
            else if (op == "|") z = static_cast<double>(ix | iy);
            else if (op == "^") z = static_cast<double>(ix ^ iy);
            else if (op == "<<") z = shift == 32 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) << shift));
            else if (op == ">>") z = static_cast<double>(static_cast<std::int32_t>(ix) >> std::min(shift, 31LL));
            else if (op == ">>>") z = shift == 32 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(ix) >> shift);
            else {
                *error = "unknown operator " + op;
                return false;
            }
            r.kind = RValue::Int;
        }
        r.v[i] = z;
    }
    *out = r;
    return true;
}

bool Construct(const std::string& type, const std::vector<RValue>& args, RValue* out, std::string* error) {
    const int count = ComponentCount(type);
    if (count == 0) {
        *error = "cannot construct '" + type + "'";
        return false;
    }
    RValue r;
    r.n = static_cast<std::uint8_t>(count);
    r.kind = type == "color" ? RValue::Color
             : IsMatrix(type) ? RValue::Matrix
             : IsVector(type) ? RValue::Vector
                              : ScalarKindOf(ScalarOf(type));
    if (r.kind == RValue::Matrix) {
        r.cols = static_cast<std::uint8_t>(type[type.size() - 3] - '0');
    }
    if (args.size() == 1 && args[0].n == 1) {
        // Broadcast a scalar; a matrix gets it on its diagonal.
        if (r.kind == RValue::Matrix) {
            const int rows = count / r.cols;
            for (int c = 0; c < r.cols; ++c) {
                if (c < rows) r.v[c * rows + c] = args[0].v[0];
            }
        } else {
            for (int i = 0; i < count; ++i) r.v[i] = args[0].v[0];
        }
    } else {
        int at = 0;
        for (const RValue& a : args) {
            for (int i = 0; i < a.n && at < count; ++i) r.v[at++] = a.v[i];
        }
    }
    if (r.kind == RValue::Int) r.v[0] = std::trunc(r.v[0]);
    if (r.kind == RValue::Bool) r.v[0] = r.v[0] != 0 ? 1 : 0;
    *out = r;
    return true;
}

bool SelectField(const RValue& s, const std::string& field, RValue* out, std::string* error) {
    if (const RValue* f = Field(s, field)) {
        *out = *f;
        return true;
    }
    if (!IsNumber(s) || field.empty() || field.size() > 4) {
        *error = "no field '" + field + "'";
        return false;
    }
    RValue r;
    r.n = static_cast<std::uint8_t>(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const int index = (c == 'x' || c == 'r') ? 0 : (c == 'y' || c == 'g') ? 1 : (c == 'z' || c == 'b') ? 2 : (c == 'w' || c == 'a') ? 3 : -1;
        if (index < 0 || index >= s.n) {
            *error = "no component '" + field + "'";
            return false;
        }
        r.v[i] = s.v[index];
    }
    r.kind = r.n == 1 ? (s.kind == RValue::Int ? RValue::Int : s.kind == RValue::Bool ? RValue::Bool : RValue::Float)
                      : RValue::Vector;
    *out = r;
    return true;
}

}  // namespace mdlsdk
