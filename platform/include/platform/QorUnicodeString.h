// The host framework's string: a sequence of Unicode characters (code points, not
// bytes). Its narrow form is UTF-8; its wide form is wchar_t (UTF-32 here). A byte of
// narrow text that is not UTF-8 is held as U+DC00 + byte and given back as that byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/QorExport.h"

class QOR_API QorUnicodeString {
public:
    QorUnicodeString() = default;
    // From zero-terminated UTF-8; each byte that does not decode becomes U+DC00 + byte,
    // so the narrow form gives the same bytes back. Null gives empty.
    QorUnicodeString(const char* utf8);  // NOLINT: implicit like the host's
    QorUnicodeString(const QorUnicodeString&) = default;
    QorUnicodeString(QorUnicodeString&&) noexcept = default;
    QorUnicodeString& operator=(const QorUnicodeString&) = default;
    QorUnicodeString& operator=(QorUnicodeString&&) noexcept = default;
    ~QorUnicodeString() = default;

    std::int32_t GetLengthInChar() const;
    bool IsEmpty() const;

    // Characters [start, start + length), cut at the end of the string. A negative
    // start or length, or a start past the end, gives the empty string.
    QorUnicodeString SubString(std::int32_t start, std::int32_t length) const;

    // Position of text, or -1. Mode 0 looks from character `start` on; mode 2 looks for
    // the last occurrence that ends at least `start` characters before the end (start 0:
    // the last occurrence in the whole string).
    std::int32_t SearchSubString(const QorUnicodeString& text, std::int32_t start,
                                 std::int32_t mode) const;

    // Replaces every non-overlapping occurrence of oldText, left to right; returns the count.
    std::int32_t ReplaceAll(const QorUnicodeString& oldText, const QorUnicodeString& newText);
    // Lower-cases in place.
    QorUnicodeString& ToLower();

    // Exact comparison with a narrow string.
    bool operator==(const char* utf8) const;
    bool operator!=(const char* utf8) const { return !(*this == utf8); }

    // UTF-8 form, valid until the string is changed or destroyed.
    const char* CastToCharPtr() const;
    operator const char*() const { return CastToCharPtr(); }  // NOLINT

    // Writes the wide form and its terminator into buffer, which must hold
    // GetLengthInChar() + 1 wide characters.
    void ConvertToWChar(wchar_t* buffer) const;
    // Replaces the content with a zero-terminated wide string (null gives empty); a
    // surrogate other than U+DC80 to U+DCFF, or a value above U+10FFFF, becomes U+FFFD.
    void BuildFromWChar(const wchar_t* wide);

    friend QorUnicodeString operator+(const char* utf8, const QorUnicodeString& text);

private:
    std::u32string chars_;
    mutable std::string narrow_;
    mutable bool narrowValid_ = false;
};

// The narrow text followed by the string.
QOR_API QorUnicodeString operator+(const char* utf8, const QorUnicodeString& text);
