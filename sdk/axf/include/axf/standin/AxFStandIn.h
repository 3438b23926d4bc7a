// What our AxF decoding stand-in offers beyond the library's own calls: the in-memory
// model of a container file (what axfpack builds from a manifest and tests build by
// hand), its writer and reader, and the counters and switches tests steer it with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(AXF_DECODING_BUILD)
#define AXF_STANDIN_API __attribute__((visibility("default")))
#else
#define AXF_STANDIN_API
#endif

namespace axfstandin {

enum class TextureType : std::int32_t { Float32 = 4, Float16 = 3, UInt8 = 1 };

// A texture. data holds the decoded values: width*height*depth*channels numbers,
// texel after texel, channels interleaved, slice after slice; the writer stores them in
// `type` (uint8: round(v*255) after clamping to [0, 1]; float16: nearest).
struct Texture {
    std::string name;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t depth = 1;
    std::int32_t channels = 1;
    bool array = false;
    TextureType type = TextureType::Float32;
    std::optional<std::pair<float, float>> sizeMM;  // absent: the representation's size
    // In a spectral representation: one value per stored wavelength per texel (channels
    // equal to the number of wavelengths). Absent: true when the representation is
    // spectral and channels equals its number of wavelengths.
    std::optional<bool> spectral;
    std::vector<float> data;

    friend bool operator==(const Texture&, const Texture&) = default;
};

enum class PropertyType : std::int32_t { Int = 2, IntArray = 3, Float = 4, FloatArray = 5, String = 7 };

struct Property {
    std::string name;
    PropertyType type = PropertyType::Int;
    std::vector<std::int32_t> ints;  // Int (usually one value, any number) and IntArray
    std::vector<float> floats;       // Float (one value) and FloatArray
    std::string text;                // String

    friend bool operator==(const Property&, const Property&) = default;
};

struct Profile {
    std::string name;
    std::int32_t version = 1;

    friend bool operator==(const Profile&, const Profile&) = default;
};

// One entry of a representation's compatibility list; an empty top means none.
struct CompatibleProfile {
    std::string name;
    std::int32_t version = 1;
    std::string top;

    friend bool operator==(const CompatibleProfile&, const CompatibleProfile&) = default;
};

struct Preview {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t channels = 3;
    std::vector<float> data;  // width*height*channels values

    friend bool operator==(const Preview&, const Preview&) = default;
};

struct Layer {
    Profile profile;
    std::vector<Texture> textures;
    std::vector<Property> properties;

    friend bool operator==(const Layer&, const Layer&) = default;
};

struct Representation {
    std::string className;
    Profile profile;
    std::vector<CompatibleProfile> compatible;  // empty: just the profile, without top
    bool spectral = false;
    std::vector<float> wavelengths;  // nanometres, ascending; spectral only
    std::pair<float, float> sizeMM{0.0f, 0.0f};
    std::optional<Preview> preview;
    std::vector<Texture> textures;
    std::vector<Property> properties;
    std::vector<Layer> layers;

    friend bool operator==(const Representation&, const Representation&) = default;
};

struct Material {
    std::string name;  // UTF-8
    std::vector<Representation> representations;

    friend bool operator==(const Material&, const Material&) = default;
};

struct File {
    std::vector<Material> materials;

    friend bool operator==(const File&, const File&) = default;
};

// Serialises a model. Throws std::invalid_argument naming the offending element when
// the model is inconsistent (data of the wrong length, sizes below 1, ...).
AXF_STANDIN_API std::vector<std::uint8_t> Serialize(const File& file);
// Writes Serialize(file) to path; false when the file cannot be written.
AXF_STANDIN_API bool WriteFile(const std::string& path, const File& file);
// Parses a container; false with a reason for anything that is not a valid file.
AXF_STANDIN_API bool Deserialize(const std::uint8_t* bytes, std::size_t size, File& file,
                                 std::string* error = nullptr);

// width*height*depth*channels of a texture, or nothing when a dimension is below 1 or
// the product does not fit in 64 bits. The writer and axfpack share this check.
AXF_STANDIN_API std::optional<std::uint64_t> TextureValueCount(const Texture& texture);

// Calls that a test can make fail on purpose, to reach its callers' failure paths. A
// failing call answers as for a bad argument: false, null or -1, nothing written.
enum class FailingCall : std::int32_t {
    OpenFile,            // axfOpenFileW
    RepresentationClass, // axfGetRepresentationClass
    PreviewImageInfo,    // axfGetPreviewImageInfo
    PreviewImage,        // axfGetPreviewImage
    Create,              // TextureDecoder::create
    CreateSpectral,      // TextureDecoder::createSpectral
    CreateLayerDecoder,  // TextureDecoder::createLayerDecoder
    CompatibilityProfile,// getRepresentationCompatibilityProfile
    TextureName,         // getTextureName
    TextureSize,         // getTextureSize
    TextureParams,       // getTextureParams
    TextureData,         // getTextureData
    TextureSizeMM,       // getTextureSizeMM
    PropertyName,        // getPropertyName
    Property,            // getProperty
};
// Makes `call` fail from now on; for the texture and property calls only for the texture
// or property called `name` (empty: every one). Not thread-safe: set it up before use.
AXF_STANDIN_API void FailCall(FailingCall call, const std::string& name = {});
// Makes only the k-th call of `call` from now fail (1 = the next; 0 disarms), whatever
// texture or property it is for.
AXF_STANDIN_API void FailCallAt(FailingCall call, std::int64_t k);
// Calls of `call` made since the last ClearFailures, counted where they could fail.
AXF_STANDIN_API std::int64_t CallCount(FailingCall call);

// The calls that allocate inside the library: axfOpenFileW, TextureDecoder::create,
// createSpectral, createLayerDecoder and getTextureData. The k-th of them from now (1 = the
// next; 0 disarms) throws std::bad_alloc on entry, before it changes anything, as the
// library does when memory runs out.
AXF_STANDIN_API void ThrowAt(std::int64_t k);
// Allocating calls made since the last ClearFailures.
AXF_STANDIN_API std::int64_t AllocatingCallCount();

// Answers a real file cannot give, so tests reach the caller's checks of sizes the
// container format already refuses at open. getTextureSize and getTextureParams report
// this geometry for every texture called `name`; getTextureData then writes the values
// of that geometry (the stored ones as far as they go, zeros after them) and fails when
// a dimension is below 1 or the product does not fit in 64 bits.
AXF_STANDIN_API void OverrideTextureSize(const std::string& name, std::int32_t width,
                                         std::int32_t height, std::int32_t depth,
                                         std::int32_t channels);
// getPropertySize answers `bytes` for every property called `name` (getProperty still
// copies at most the stored size).
AXF_STANDIN_API void OverridePropertySize(const std::string& name, std::int32_t bytes);

// Runs `change` right before the k-th read of a file's bytes from now (1 = the next; 0
// disarms), as another process changing the file under the library would: tests shrink,
// grow or rewrite the file there. One read is what one call fetches: the metadata at open,
// a preview, a texture's data in its stored type; a texture handed out in another type
// is read in pieces of 256 KiB, a read each.
AXF_STANDIN_API void ChangeFileBeforeReadAt(std::int64_t k, std::function<void()> change);
// Reads of file bytes made since the last ClearFailures.
AXF_STANDIN_API std::int64_t ReadCount();

// Makes every call behave normally again: failures, throws, overrides and file changes are
// cleared and the call counts restart.
AXF_STANDIN_API void ClearFailures();

// Live objects, so tests can show nothing leaks.
AXF_STANDIN_API int LiveFileCount();
AXF_STANDIN_API int LiveDecoderCount();

}  // namespace axfstandin
