// Status codes of the host framework: 32-bit signed, 0 success, negative failure.
#pragma once

#include <cstdint>

using QorStatus = std::int32_t;

constexpr QorStatus kQorOk = 0;
constexpr QorStatus kGeneralFailure = static_cast<QorStatus>(0x80004005u);
constexpr QorStatus kUnexpectedFailure = static_cast<QorStatus>(0x8000FFFFu);
constexpr QorStatus kInvalidArgument = static_cast<QorStatus>(0x80070057u);
