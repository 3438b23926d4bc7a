// The operators and constructors of MDL on run-time values.
#pragma once

#include <string>
#include <vector>

#include "rvalue.h"

namespace mdlsdk {

// a op b for the binary operators; false with *error for operands it does not apply to.
bool ApplyBinary(const std::string& op, const RValue& a, const RValue& b, RValue* out, std::string* error);
// A value of a built-in numeric type from its arguments (a scalar is broadcast).
bool Construct(const std::string& type, const std::vector<RValue>& args, RValue* out, std::string* error);
// A struct field, or a swizzle of a number.
bool SelectField(const RValue& s, const std::string& field, RValue* out, std::string* error);

}  // namespace mdlsdk
