// Reading side of the container format: validation of the whole structure against the
// real byte count, value conversions and UTF-8 handling.
#include "Container.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace axfstandin::detail {

std::size_t BytesPerValue(std::int32_t type) {
    switch (type) {
        case kTypeUInt8: return 1;
        case kTypeFloat16: return 2;
        case kTypeFloat32: return 4;
        default: return 0;
    }
}

std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

float HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) |
                   ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t FloatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t absBits = bits & 0x7FFFFFFFu;
    if (absBits >= 0x7F800000u) {  // inf or NaN (NaN stays a quiet NaN)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (absBits > 0x7F800000u ? 0x200u : 0u));
    }
    if (absBits >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds to inf
    if (absBits < 0x38800000u) {  // below the smallest normal half: subnormal or zero
        if (absBits < 0x33000000u) return sign;  // below half the smallest subnormal
        const std::uint32_t exponent = absBits >> 23;
        const std::uint32_t mantissa = (absBits & 0x7FFFFFu) | 0x800000u;
        const std::uint32_t shift = 126 - exponent;  // 14 + (113 - exponent) - 1 ... in [14, 24]
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = ((absBits >> 13) - ((127 - 15) << 10));
    const std::uint32_t rest = absBits & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

std::uint8_t FloatToUNorm8(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

void DecodeValues(const std::uint8_t* stored, std::int32_t type, std::size_t count, float* out) {
    switch (type) {
        case kTypeFloat32:
            std::memcpy(out, stored, count * sizeof(float));
            break;
        case kTypeFloat16:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t half = 0;
                std::memcpy(&half, stored + 2 * i, 2);
                out[i] = HalfToFloat(half);
            }
            break;
        case kTypeUInt8:
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(stored[i]) / 255.0f;
            break;
        default:
            break;
    }
}

bool DecodeUtf8(std::string_view text, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        char32_t cp = 0;
        int extra = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            return false;
        }
        if (end - p < extra) return false;
        for (int i = 0; i < extra; ++i) {
            const unsigned char c = *p++;
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
    }
    return true;
}

bool EncodeUtf8(std::u32string_view text, std::string& out) {
    out.clear();
    for (const char32_t cp : text) {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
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
    return true;
}

namespace {

// Smallest encoded size of each counted element, so a declared count is compared with
// the bytes left before anything is allocated for it.
constexpr std::size_t kMinMaterialBytes = 8;
constexpr std::size_t kMinRepresentationBytes = 4 + 8 + 4 + 1 + 4 + 8 + 1 + 8 + 4;
constexpr std::size_t kMinCompatibleBytes = 12;
constexpr std::size_t kMinTextureBytes = 4 + 16 + 1 + 1 + 1 + 1 + 8 + 16;
constexpr std::size_t kMinPropertyBytes = 12;
constexpr std::size_t kMinLayerBytes = 8 + 8;

// Sequential reader over the metadata block; every read checks the bytes left, and the
// first failure keeps its message.
class Reader {
public:
    Reader(const std::uint8_t* file, std::uint64_t fileSize, std::size_t begin, std::size_t end)
        : file_(file), fileSize_(fileSize), pos_(begin), end_(end), payloadBegin_(end) {}

    bool Fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }
    const std::string& Error() const { return error_; }
    bool AtEnd() const { return pos_ == end_; }

    bool Bytes(void* out, std::size_t n, const char* what) {
        if (end_ - pos_ < n) return Fail(std::string("truncated metadata reading ") + what);
        std::memcpy(out, file_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool U8(std::uint8_t& v, const char* what) { return Bytes(&v, 1, what); }
    bool U32(std::uint32_t& v, const char* what) { return Bytes(&v, 4, what); }
    bool I32(std::int32_t& v, const char* what) { return Bytes(&v, 4, what); }
    bool U64(std::uint64_t& v, const char* what) { return Bytes(&v, 8, what); }
    bool F32(float& v, const char* what) { return Bytes(&v, 4, what); }

    bool Flag(bool& v, const char* what) {
        std::uint8_t byte = 0;
        if (!U8(byte, what)) return false;
        if (byte > 1) return Fail(std::string(what) + ": flag is neither 0 nor 1");
        v = byte == 1;
        return true;
    }

    bool FiniteF32(float& v, const char* what) {
        if (!F32(v, what)) return false;
        if (!std::isfinite(v)) return Fail(std::string(what) + ": not a finite number");
        return true;
    }

    // n bytes that stay in place; data points at them.
    bool Inline(std::size_t n, const std::uint8_t*& data, const char* what) {
        if (end_ - pos_ < n) return Fail(std::string("truncated metadata reading ") + what);
        data = file_ + pos_;
        pos_ += n;
        return true;
    }

    bool Text(std::string_view& out, std::uint32_t maxBytes, const char* what) {
        std::uint32_t length = 0;
        if (!U32(length, what)) return false;
        if (length > maxBytes) return Fail(std::string(what) + ": too long");
        if (end_ - pos_ < length) return Fail(std::string("truncated metadata reading ") + what);
        out = std::string_view(reinterpret_cast<const char*>(file_ + pos_), length);
        pos_ += length;
        return true;
    }

    // A name: bounded, without NUL (the C calls hand names out terminated).
    bool Name(std::string_view& out, const char* what) {
        if (!Text(out, kMaxNameBytes, what)) return false;
        if (out.find('\0') != std::string_view::npos)
            return Fail(std::string(what) + ": contains a NUL byte");
        return true;
    }

    // A declared count, refused when the bytes left cannot hold that many elements.
    bool Count(std::uint32_t& count, std::size_t minElementBytes, const char* what) {
        if (!U32(count, what)) return false;
        if (count > (end_ - pos_) / minElementBytes)
            return Fail(std::string(what) + ": count exceeds the metadata size");
        return true;
    }

    // A payload reference: it must lie in the payload area, after the metadata, and
    // inside the real file.
    bool Payload(std::uint64_t expectedBytes, std::uint64_t& offset, const char* what) {
        std::uint64_t length = 0;
        if (!U64(offset, what) || !U64(length, what)) return false;
        if (length != expectedBytes)
            return Fail(std::string(what) + ": payload length does not match its dimensions");
        if (offset < payloadBegin_ || offset > fileSize_ || length > fileSize_ - offset)
            return Fail(std::string(what) + ": payload lies outside the file");
        return true;
    }

private:
    const std::uint8_t* file_;
    std::uint64_t fileSize_;
    std::size_t pos_;
    std::size_t end_;
    std::size_t payloadBegin_;
    std::string error_;
};

bool ReadProfile(Reader& r, ProfileView& profile) {
    return r.Name(profile.name, "profile name") && r.I32(profile.version, "profile version");
}

bool ReadTexture(Reader& r, const RepresentationView& rep, TextureView& t) {
    std::uint8_t type = 0;
    if (!r.Name(t.name, "texture name") || !r.I32(t.width, "texture width") ||
        !r.I32(t.height, "texture height") || !r.I32(t.depth, "texture depth") ||
        !r.I32(t.channels, "texture channels") || !r.Flag(t.array, "texture array flag") ||
        !r.U8(type, "texture type") || !r.Flag(t.spectral, "texture spectral flag") ||
        !r.Flag(t.hasSizeMM, "texture size flag") || !r.FiniteF32(t.widthMM, "texture width") ||
        !r.FiniteF32(t.heightMM, "texture height"))
        return false;
    t.type = type;
    if (t.width < 1 || t.height < 1 || t.depth < 1 || t.channels < 1)
        return r.Fail("texture dimensions below 1");
    const std::size_t valueBytes = BytesPerValue(t.type);
    if (valueBytes == 0) return r.Fail("unknown texture data type");
    if (t.spectral && (!rep.spectral || static_cast<std::size_t>(t.channels) != rep.wavelengths.size()))
        return r.Fail("spectral texture without one channel per wavelength");
    std::optional<std::uint64_t> count = CheckedMul(static_cast<std::uint64_t>(t.width),
                                                   static_cast<std::uint64_t>(t.height));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(t.depth));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(t.channels));
    std::optional<std::uint64_t> bytes = count ? CheckedMul(*count, valueBytes) : std::nullopt;
    if (!bytes) return r.Fail("texture size product overflows");
    t.valueCount = *count;
    return r.Payload(*bytes, t.offset, "texture data");
}

bool ReadProperty(Reader& r, PropertyView& p) {
    if (!r.Name(p.name, "property name") || !r.I32(p.type, "property type") ||
        !r.U32(p.byteCount, "property size"))
        return false;
    switch (p.type) {
        case kPropFloat:
            if (p.byteCount != 4) return r.Fail("float property not of 4 bytes");
            break;
        case kPropInt:  // one integer or several: files store integer tables so too
        case kPropIntArray:
        case kPropFloatArray:
            if (p.byteCount % 4 != 0) return r.Fail("integer or array property not a multiple of 4 bytes");
            break;
        case kPropString:
            break;
        default:
            return r.Fail("unknown property type");
    }
    if (p.byteCount > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return r.Fail("property too large");
    return r.Inline(p.byteCount, p.data, "property value");
}

bool ReadBody(Reader& r, const RepresentationView& rep, BodyView& body) {
    std::uint32_t count = 0;
    if (!r.Count(count, kMinTextureBytes, "texture count")) return false;
    body.textures.resize(count);
    for (TextureView& t : body.textures)
        if (!ReadTexture(r, rep, t)) return false;
    if (!r.Count(count, kMinPropertyBytes, "property count")) return false;
    body.properties.resize(count);
    for (PropertyView& p : body.properties)
        if (!ReadProperty(r, p)) return false;
    return true;
}

bool ReadRepresentation(Reader& r, RepresentationView& rep) {
    if (!r.Name(rep.className, "representation class") || !ReadProfile(r, rep.profile))
        return false;
    std::uint32_t count = 0;
    if (!r.Count(count, kMinCompatibleBytes, "compatible profile count")) return false;
    rep.compatible.resize(count);
    for (CompatibleView& c : rep.compatible) {
        if (!r.Name(c.name, "compatible profile name") ||
            !r.I32(c.version, "compatible profile version") ||
            !r.Name(c.top, "compatible top profile"))
            return false;
    }
    if (!r.Flag(rep.spectral, "spectral flag") ||
        !r.Count(count, sizeof(float), "wavelength count"))
        return false;
    if (rep.spectral != (count > 0))
        return r.Fail("wavelengths present exactly when the representation is spectral");
    rep.wavelengths.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!r.FiniteF32(rep.wavelengths[i], "wavelength")) return false;
        if (i > 0 && !(rep.wavelengths[i] > rep.wavelengths[i - 1]))
            return r.Fail("wavelengths not strictly ascending");
    }
    bool hasPreview = false;
    if (!r.FiniteF32(rep.widthMM, "representation width") ||
        !r.FiniteF32(rep.heightMM, "representation height") ||
        !r.Flag(hasPreview, "preview flag"))
        return false;
    if (hasPreview) {
        PreviewView preview;
        if (!r.I32(preview.width, "preview width") || !r.I32(preview.height, "preview height") ||
            !r.I32(preview.channels, "preview channels"))
            return false;
        if (preview.width < 1 || preview.height < 1 || preview.channels < 1)
            return r.Fail("preview dimensions below 1");
        std::optional<std::uint64_t> bytes =
            CheckedMul(static_cast<std::uint64_t>(preview.width), static_cast<std::uint64_t>(preview.height));
        if (bytes) bytes = CheckedMul(*bytes, static_cast<std::uint64_t>(preview.channels));
        if (bytes) bytes = CheckedMul(*bytes, sizeof(float));
        if (!bytes) return r.Fail("preview size product overflows");
        if (!r.Payload(*bytes, preview.offset, "preview data")) return false;
        rep.preview = preview;
    }
    if (!ReadBody(r, rep, rep.body)) return false;
    if (!r.Count(count, kMinLayerBytes, "layer count")) return false;
    rep.layers.resize(count);
    for (LayerView& layer : rep.layers)
        if (!ReadProfile(r, layer.profile) || !ReadBody(r, rep, layer.body)) return false;
    return true;
}

}  // namespace

std::uint64_t PrefixBytes(const std::uint8_t* header, std::uint64_t fileSize) {
    if (fileSize < kHeaderSize) return fileSize;
    std::uint64_t metadataSize = 0;
    std::memcpy(&metadataSize, header + 16, 8);
    // Metadata past the end is refused from the header alone.
    if (metadataSize > fileSize - kHeaderSize) return kHeaderSize;
    return kHeaderSize + metadataSize;
}

bool ParseContainer(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                    ContainerView& out, std::string& error) {
    out = ContainerView{};
    if (bytes == nullptr || size < kHeaderSize || fileSize < kHeaderSize) {
        error = "truncated header";
        return false;
    }
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        error = "bad magic";
        return false;
    }
    std::uint32_t version = 0, flags = 0;
    std::uint64_t metadataSize = 0;
    std::memcpy(&version, bytes + 8, 4);
    std::memcpy(&flags, bytes + 12, 4);
    std::memcpy(&metadataSize, bytes + 16, 8);
    if (version != kVersion) {
        error = "unsupported version " + std::to_string(version);
        return false;
    }
    if (flags != 0) {
        error = "unknown header flags";
        return false;
    }
    if (metadataSize > fileSize - kHeaderSize) {
        error = "metadata extends past the end of the file";
        return false;
    }
    if (metadataSize > size - kHeaderSize) {
        error = "metadata not read whole";
        return false;
    }
    Reader r(bytes, fileSize, kHeaderSize, kHeaderSize + static_cast<std::size_t>(metadataSize));
    std::uint32_t count = 0;
    bool ok = r.Count(count, kMinMaterialBytes, "material count");
    if (ok) out.materials.resize(count);
    for (std::size_t m = 0; ok && m < out.materials.size(); ++m) {
        MaterialView& material = out.materials[m];
        std::u32string wide;
        ok = r.Name(material.name, "material name") &&
             (DecodeUtf8(material.name, wide) || r.Fail("material name is not valid UTF-8")) &&
             r.Count(count, kMinRepresentationBytes, "representation count");
        if (!ok) break;
        material.representations.resize(count);
        for (RepresentationView& rep : material.representations)
            if (!(ok = ReadRepresentation(r, rep))) break;
    }
    if (ok && !r.AtEnd()) ok = r.Fail("metadata has trailing bytes");
    if (!ok) {
        error = r.Error();
        out = ContainerView{};
    }
    return ok;
}

}  // namespace axfstandin::detail
