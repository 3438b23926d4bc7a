// Interface of the AxF decoding library (version 1.8) as the module calls it, written from
// the calls the module makes. Our stand-in (sdk/axf/) implements it on our own container
// format, documented in docs/axf-container.md.
//
// Ownership: file handles belong to the caller until axfCloseFile; material and
// representation handles belong to their open file and die with it; a TextureDecoder
// belongs to the caller until destroy. Decoders keep the file's data alive on their
// own, so closing the file before destroying a decoder is safe here.
// Errors: no call throws; failures are a false, null or negative answer.
#pragma once

#include <cstdint>

#if defined(AXF_DECODING_BUILD)
#define AXF_DECODING_API __attribute__((visibility("default")))
#else
#define AXF_DECODING_API
#endif

namespace axf {
namespace decoding {
namespace v1_8 {

struct AxFFileHandle;            // an open file
struct AxFMaterialHandle;        // one material of an open file
struct AxFRepresentationHandle;  // one representation of a material

// Texture data types of getTextureSize / getTextureData, by the library's names and
// values: those a texture may be stored in.
enum TextureDataType : int {
    TEXTURE_TYPE_HALF = 0,   // IEEE half
    TEXTURE_TYPE_FLOAT = 4,  // 32-bit float
    TEXTURE_TYPE_BYTE = 6,   // unsigned normalised: byte / 255
};

// Property types of getPropertyType / getProperty, by the library's names.
enum PropertyType : int {
    TYPE_INT = 2,          // int32: usually one, but files store integer tables so too
    TYPE_INT_ARRAY = 3,    // int32 values
    TYPE_FLOAT = 4,        // one float32
    TYPE_FLOAT_ARRAY = 5,  // float32 values
    TYPE_STRING = 7,       // UTF-8 text, no terminator stored
};

// A compatibility profile asked for: a name and the profile version.
struct VersionedCompatibilityProfile {
    const char* name;
    int version;
};

// Progress callback of the decoders; the stand-in never calls it.
typedef void (*ProgressCallback)(float progress, void* userData);

// Opens a file; null when it cannot be read or is not a valid container.
// readOnly and quiet are accepted for compatibility and do not change the result.
AXF_DECODING_API AxFFileHandle* axfOpenFileW(const wchar_t* path, bool readOnly, bool quiet);
// Closes a file opened by axfOpenFileW; false for a null handle.
AXF_DECODING_API bool axfCloseFile(AxFFileHandle* file);

AXF_DECODING_API int axfGetNumberOfMaterials(AxFFileHandle* file);
// Null when the index is out of range or the file is null.
AXF_DECODING_API AxFMaterialHandle* axfGetMaterial(AxFFileHandle* file, int index);
// Writes the display name (wide characters, terminated) into buffer when buffer is not
// null and size (in wide characters, terminator included) suffices. Returns the size the
// name needs, terminator included; 0 for a null material, -1 when the buffer is too small.
AXF_DECODING_API int axfGetMaterialDisplayName(AxFMaterialHandle* material, wchar_t* buffer,
                                               int size);

// The first representation of the material, in file order, that lists a compatible
// profile whose name is in profiles and whose top profile is absent or in topProfiles.
// *version is that entry's version (0 when nothing fits). Null when nothing fits.
AXF_DECODING_API AxFRepresentationHandle* axfGetBestCompatibleRepresentation(
    AxFMaterialHandle* material, const VersionedCompatibilityProfile* profiles, int numProfiles,
    const VersionedCompatibilityProfile* topProfiles, int numTopProfiles, int* version);

// Class name into buffer (terminated); false when it does not fit or rep is null.
AXF_DECODING_API bool axfGetRepresentationClass(AxFRepresentationHandle* rep, char* buffer,
                                                int size);
AXF_DECODING_API bool axfGetRepresentationIsSpectral(AxFRepresentationHandle* rep);

// Size of preview number `index`; false when there is none.
AXF_DECODING_API bool axfGetPreviewImageInfo(AxFRepresentationHandle* rep, int index, int& width,
                                             int& height, int& channels, float& widthMM,
                                             float& heightMM);
// Writes width*height*channels floats (texel after texel, channels interleaved) into
// buffer. width, height and channels must equal those of axfGetPreviewImageInfo, so the
// call never writes more than the caller announced; colorSpace must be "sRGB,E".
// mode 1 writes the stored linear values; other modes are refused.
AXF_DECODING_API bool axfGetPreviewImage(AxFRepresentationHandle* rep, int index,
                                         const char* colorSpace, float* buffer, int width,
                                         int height, int channels, int mode);

// Decodes the textures and properties of one representation, or of one layer of a
// layered representation. Only level 0 exists.
class AXF_DECODING_API TextureDecoder {
public:
    // A decoder in the colour space "sRGB,E" (any other is refused: null): linear, sRGB
    // primaries, equal-energy white. flags and version are accepted as given. Colour
    // textures are stored in that space; spectral textures are reduced to it (three
    // channels per texel, CIE 1931 2-degree observer).
    static TextureDecoder* create(AxFRepresentationHandle* rep, const char* colorSpace,
                                  int flags, int version, ProgressCallback callback,
                                  void* userData);
    // A decoder that resamples every spectral texture to the given wavelengths (linear
    // interpolation, clamped at the ends); null for a representation that is not spectral.
    static TextureDecoder* createSpectral(AxFRepresentationHandle* rep, const float* wavelengths,
                                          int numWavelengths, int flags, int options,
                                          ProgressCallback callback, void* userData);
    // Destroys *decoder and sets it to null; a null pointer or null *decoder is ignored.
    static void destroy(TextureDecoder** decoder);

    // A decoder for one layer of a layered representation (same colour space or
    // wavelengths as this one); null when there is no such layer.
    TextureDecoder* createLayerDecoder(int layer, ProgressCallback callback, void* userData);
    // Destroys this decoder.
    void destroy();

    int getNumLayers() const;
    bool getRepresentationCompatibilityProfile(char* buffer, int size, int& version) const;

    int getNumTextures() const;
    bool getTextureName(int index, char* buffer, int size) const;
    // Geometry of a texture at a level; dataType is the stored type. A spectral texture is
    // handed out as float32, with as many channels as a spectral decoder's target
    // wavelengths, or three from a colour decoder.
    bool getTextureSize(int index, int level, int& width, int& height, int& depth,
                        int& channels, int& dataType) const;
    // mipLevels, width, height, depth, channels, and whether it is a slice array.
    bool getTextureParams(int index, int& mipLevels, int& width, int& height, int& depth,
                          int& channels, bool& isArray) const;
    // Writes width*height*depth*channels values of dataType into buffer. dataType is
    // the stored type (values copied as stored) or TEXTURE_TYPE_FLOAT (converted).
    // The caller's buffer must hold them all: the size comes from getTextureSize.
    bool getTextureData(int index, int level, int dataType, void* buffer) const;
    // Physical size of one texture in millimetres.
    bool getTextureSizeMM(int index, float& widthMM, float& heightMM) const;
    // Physical size of the representation in millimetres.
    float getWidthMM() const;
    float getHeightMM() const;

    int getNumProperties() const;
    bool getPropertyName(int index, char* buffer, int size) const;
    // Size of a property's value in bytes; -1 for a bad index.
    int getPropertySize(int index) const;
    int getPropertyType(int index) const;
    // Copies the value when type matches the stored type and byteCount is at most the
    // stored size (the first byteCount bytes); false otherwise. A property of 0 bytes is
    // read with a byteCount of 0; a byteCount of 0 reads no other property.
    bool getProperty(int index, void* buffer, int type, int byteCount) const;

    TextureDecoder(const TextureDecoder&) = delete;
    TextureDecoder& operator=(const TextureDecoder&) = delete;

    struct Impl;

private:
    explicit TextureDecoder(Impl* impl);
    ~TextureDecoder();
    Impl* impl_;
};

}  // namespace v1_8
}  // namespace decoding
}  // namespace axf
