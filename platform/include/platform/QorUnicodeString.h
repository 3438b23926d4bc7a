// The host framework's string: a sequence of Unicode characters (code points, not
// bytes). Its narrow form is UTF-8; its wide form is wchar_t (UTF-32 here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/QorExport.h"

class QOR_API QorUnicodeString {
public:
    // Search modes of SearchSubString.
    static constexpr std::int32_t kSearchForward = 0;
    static constexpr std::int32_t kSearchBackward = 2;

    QorUnicodeString() = default;
    // From zero-terminated UTF-8; invalid sequences become U+FFFD. Null gives empty.
    QorUnicodeString(const char* utf8);  // NOLINT: implicit like the host's
    QorUnicodeString(const QorUnicodeString&) = default;
    QorUnicodeString(QorUnicodeString&&) noexcept = default;
    QorUnicodeString& operator=(const QorUnicodeString&) = default;
    QorUnicodeString& operator=(QorUnicodeString&&) noexcept = default;
    ~QorUnicodeString() = default;

    static QorUnicodeString FromUtf8(const char* text, std::size_t bytes);

    std::int32_t GetLengthInChar() const;
    bool IsEmpty() const;

    // Characters [start, start + length), cut at the end of the string. A negative
    // start or length, or a start past the end, gives the empty string.
    QorUnicodeString SubString(std::int32_t start, std::int32_t length) const;

    // Position of text, or -1. kSearchForward looks from character `start` on;
    // kSearchBackward looks for the last occurrence that ends at least `start`
    // characters before the end (start 0: the last occurrence in the whole string).
    std::int32_t SearchSubString(const QorUnicodeString& text, std::int32_t start,
                                 std::int32_t mode) const;

    // Replaces every non-overlapping occurrence of oldText, left to right; returns the count.
    std::int32_t ReplaceAll(const QorUnicodeString& oldText, const QorUnicodeString& newText);
    // Lower-cases in place (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters).
    QorUnicodeString& ToLower();
    QorUnicodeString& Append(const QorUnicodeString& other);

    bool operator==(const char* utf8) const;
    bool operator!=(const char* utf8) const { return !(*this == utf8); }
    bool operator==(const QorUnicodeString& other) const { return chars_ == other.chars_; }
    bool operator!=(const QorUnicodeString& other) const { return chars_ != other.chars_; }

    // UTF-8 form, valid until the string is changed or destroyed.
    const char* CastToCharPtr() const;
    operator const char*() const { return CastToCharPtr(); }  // NOLINT

    // Wide characters needed by ConvertToWChar, terminator included.
    std::size_t GetWCharBufferSize() const { return chars_.size() + 1; }
    // Writes the wide form and its terminator into buffer, which must hold
    // GetWCharBufferSize() characters. Prefer the sized form below.
    void ConvertToWChar(wchar_t* buffer) const;
    // Writes at most capacity characters, terminator included; false (and an empty,
    // terminated buffer when capacity > 0) when the string does not fit.
    bool ConvertToWChar(wchar_t* buffer, std::size_t capacity) const;
    // Replaces the content with a zero-terminated wide string (null gives empty).
    void BuildFromWChar(const wchar_t* wide);

    const std::u32string& Chars() const { return chars_; }

private:
    std::u32string chars_;
    mutable std::string narrow_;
    mutable bool narrowValid_ = false;
};

QOR_API QorUnicodeString operator+(const char* utf8, const QorUnicodeString& text);
QOR_API QorUnicodeString operator+(const QorUnicodeString& text, const char* utf8);
QOR_API QorUnicodeString operator+(const QorUnicodeString& a, const QorUnicodeString& b);
