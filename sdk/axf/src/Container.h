// The container format of our AxF stand-in (docs/axf-container.md): constants, the
// validating parser that turns a byte range into views, and value conversions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace axfstandin::detail {

static_assert(std::endian::native == std::endian::little,
              "the container is little-endian and stored values are copied as they are");

inline constexpr std::uint8_t kMagic[8] = {'A', 'X', 'F', 'C', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kPayloadAlignment = 16;
// Names (material, class, profile, texture, property) longer than this are refused, so
// every name length fits the int-sized answers of the library calls.
inline constexpr std::uint32_t kMaxNameBytes = 1u << 20;

// Texture data types as the container stores them; the library calls hand them out under
// the library's own values (TEXTURE_TYPE_BYTE, _HALF, _FLOAT), so files keep these codes.
inline constexpr std::int32_t kTypeUInt8 = 1;
inline constexpr std::int32_t kTypeFloat16 = 3;
inline constexpr std::int32_t kTypeFloat32 = 4;

inline constexpr std::int32_t kPropInt = 2;
inline constexpr std::int32_t kPropIntArray = 3;
inline constexpr std::int32_t kPropFloat = 4;
inline constexpr std::int32_t kPropFloatArray = 5;
inline constexpr std::int32_t kPropString = 7;

// Bytes per stored value of a texture data type; 0 for an unknown type.
std::size_t BytesPerValue(std::int32_t type);

// a*b, or nothing on 64-bit overflow.
std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b);

float HalfToFloat(std::uint16_t half);
std::uint16_t FloatToHalf(float value);  // round to nearest, ties to even
std::uint8_t FloatToUNorm8(float value); // round(v*255) after clamping to [0, 1]; NaN gives 0

// Converts count stored values of `type` at `stored` into floats.
void DecodeValues(const std::uint8_t* stored, std::int32_t type, std::size_t count, float* out);

// Views into a validated container; every pointer and string_view points into the byte
// range the parser was given, which must outlive the views. Payloads (texture and preview
// data) are named by their offset in the file instead: a reader of the file reads them
// when they are asked for.
struct ProfileView {
    std::string_view name;
    std::int32_t version = 0;
};

struct CompatibleView {
    std::string_view name;
    std::int32_t version = 0;
    std::string_view top;  // empty: none
};

struct TextureView {
    std::string_view name;
    std::int32_t width = 0, height = 0, depth = 0, channels = 0;
    bool array = false;
    std::int32_t type = 0;
    bool spectral = false;
    bool hasSizeMM = false;
    float widthMM = 0.0f, heightMM = 0.0f;
    std::uint64_t offset = 0;      // of the payload in the file
    std::uint64_t valueCount = 0;  // width*height*depth*channels
};

struct PropertyView {
    std::string_view name;
    std::int32_t type = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t byteCount = 0;
};

struct BodyView {
    std::vector<TextureView> textures;
    std::vector<PropertyView> properties;
};

struct PreviewView {
    std::int32_t width = 0, height = 0, channels = 0;
    std::uint64_t offset = 0;  // of the payload in the file: width*height*channels float32 values
};

struct LayerView {
    ProfileView profile;
    BodyView body;
};

struct RepresentationView {
    std::string_view className;
    ProfileView profile;
    std::vector<CompatibleView> compatible;
    bool spectral = false;
    std::vector<float> wavelengths;
    float widthMM = 0.0f, heightMM = 0.0f;
    std::optional<PreviewView> preview;
    BodyView body;
    std::vector<LayerView> layers;
};

struct MaterialView {
    std::string_view name;  // valid UTF-8
    std::vector<RepresentationView> representations;
};

struct ContainerView {
    std::vector<MaterialView> materials;
};

// How many of a file's first bytes ParseContainer needs: the header and the metadata the
// header declares (the header alone when that metadata would pass the end of the file).
// `header` holds the file's first kHeaderSize bytes, or all of a shorter file.
std::uint64_t PrefixBytes(const std::uint8_t* header, std::uint64_t fileSize);

// Validates the whole container and fills `out`; false with a reason otherwise. `bytes`
// holds the file's first `size` bytes (at least PrefixBytes of them, or the whole file);
// every payload must lie inside the `fileSize` bytes of the whole file.
bool ParseContainer(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                    ContainerView& out, std::string& error);

// Strict UTF-8 to UTF-32 (no overlong forms, surrogates or values above U+10FFFF).
bool DecodeUtf8(std::string_view text, std::u32string& out);
// UTF-32 to UTF-8; false for surrogates and values above U+10FFFF.
bool EncodeUtf8(std::u32string_view text, std::string& out);

}  // namespace axfstandin::detail
