// Code-point string of the stand-in host framework, with UTF-8 as its narrow form.
// File names on POSIX are bytes, not text: a byte that does not decode as UTF-8 is kept
// as the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF, which valid UTF-8 never
// decodes to), and the narrow form turns it back into that byte, so any path survives
// the trip through the string unchanged.
#include "platform/QorUnicodeString.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapedByteFirst = 0xDC80;
constexpr char32_t kEscapedByteLast = 0xDCFF;

bool IsEscapedByte(char32_t c) { return c >= kEscapedByteFirst && c <= kEscapedByteLast; }
// Only bytes 0x80 to 0xFF ever fail to decode: every byte below is a character of its own.
char32_t EscapeByte(unsigned char byte) { return 0xDC00 + byte; }
// SearchSubString's mode that finds the last occurrence; any other mode searches forwards.
constexpr std::int32_t kSearchBackward = 2;

std::u32string DecodeUtf8(const char* text, std::size_t bytes) {
    std::u32string out;
    out.reserve(bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < bytes) {
        unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            out.push_back(EscapeByte(c));
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= bytes || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Only the lead byte is taken: what follows it is decoded afresh.
            out.push_back(EscapeByte(c));
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (IsEscapedByte(cp)) {
        out.push_back(static_cast<char>(cp - 0xDC00));
        return;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t ToLowerChar(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0x80) return c;
    // Latin-1 capitals, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Latin Extended-A: capitals at even code points in these runs.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    // Greek and Cyrillic capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

QorUnicodeString::QorUnicodeString(const char* utf8) {
    if (utf8 != nullptr) chars_ = DecodeUtf8(utf8, std::strlen(utf8));
}

std::int32_t QorUnicodeString::GetLengthInChar() const {
    return static_cast<std::int32_t>(chars_.size());
}

bool QorUnicodeString::IsEmpty() const { return chars_.empty(); }

QorUnicodeString QorUnicodeString::SubString(std::int32_t start, std::int32_t length) const {
    QorUnicodeString out;
    if (start < 0 || length < 0 || static_cast<std::size_t>(start) > chars_.size()) return out;
    out.chars_ = chars_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    return out;
}

std::int32_t QorUnicodeString::SearchSubString(const QorUnicodeString& text, std::int32_t start,
                                               std::int32_t mode) const {
    if (start < 0 || text.chars_.size() > chars_.size()) return -1;
    std::size_t pos;
    if (mode == kSearchBackward) {
        if (static_cast<std::size_t>(start) > chars_.size() - text.chars_.size()) return -1;
        std::size_t last = chars_.size() - text.chars_.size() - static_cast<std::size_t>(start);
        pos = chars_.rfind(text.chars_, last);
    } else {
        pos = chars_.find(text.chars_, static_cast<std::size_t>(start));
    }
    return pos == std::u32string::npos ? -1 : static_cast<std::int32_t>(pos);
}

std::int32_t QorUnicodeString::ReplaceAll(const QorUnicodeString& oldText,
                                          const QorUnicodeString& newText) {
    if (oldText.chars_.empty()) return 0;
    std::u32string out;
    std::int32_t count = 0;
    std::size_t from = 0;
    for (std::size_t pos; (pos = chars_.find(oldText.chars_, from)) != std::u32string::npos;) {
        out.append(chars_, from, pos - from);
        out.append(newText.chars_);
        from = pos + oldText.chars_.size();
        ++count;
    }
    if (count == 0) return 0;
    out.append(chars_, from, std::u32string::npos);
    chars_ = std::move(out);
    narrowValid_ = false;
    return count;
}

QorUnicodeString& QorUnicodeString::ToLower() {
    for (char32_t& c : chars_) c = ToLowerChar(c);
    narrowValid_ = false;
    return *this;
}

bool QorUnicodeString::operator==(const char* utf8) const {
    return chars_ == QorUnicodeString(utf8).chars_;
}

const char* QorUnicodeString::CastToCharPtr() const {
    if (!narrowValid_) {
        narrow_.clear();
        narrow_.reserve(chars_.size());
        for (char32_t c : chars_) AppendUtf8(narrow_, c);
        narrowValid_ = true;
    }
    return narrow_.c_str();
}

void QorUnicodeString::ConvertToWChar(wchar_t* buffer) const {
    if (buffer == nullptr) return;
    for (std::size_t i = 0; i < chars_.size(); ++i) buffer[i] = static_cast<wchar_t>(chars_[i]);
    buffer[chars_.size()] = L'\0';
}

void QorUnicodeString::BuildFromWChar(const wchar_t* wide) {
    chars_.clear();
    narrowValid_ = false;
    if (wide == nullptr) return;
    for (; *wide != L'\0'; ++wide) {
        auto c = static_cast<char32_t>(*wide);
        const bool invalid = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF && !IsEscapedByte(c));
        chars_.push_back(invalid ? kReplacement : c);
    }
}

QorUnicodeString operator+(const char* utf8, const QorUnicodeString& text) {
    QorUnicodeString out(utf8);
    out.chars_ += text.chars_;
    return out;
}
