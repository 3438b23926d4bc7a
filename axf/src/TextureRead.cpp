// Reading textures, names and profiles from an AxF texture decoder, with every size that
// comes from the file checked before it is allocated.
#include "Common.h"
#include "Converters.h"

namespace axfimport {

std::size_t TextureGeometry::ValueCount() const {
    return CheckedFloatCount({width, height, depth, channels});
}

bool ReadTextureGeometry(const axfdec::TextureDecoder& decoder, std::int32_t index,
                         TextureGeometry& geometry) {
    int width = 0, height = 0, depth = 0, channels = 0, dataType = 0;
    if (!decoder.getTextureSize(index, 0, width, height, depth, channels, dataType)) return false;
    geometry.width = width;
    geometry.height = height;
    geometry.depth = depth;
    geometry.channels = channels;
    geometry.dataType = dataType;
    return true;
}

bool DecodeTextureFloats(const axfdec::TextureDecoder& decoder, std::int32_t index,
                         std::vector<float>& values, TextureGeometry* geometry) {
    TextureGeometry read;
    if (!ReadTextureGeometry(decoder, index, read)) return false;
    if (geometry != nullptr) *geometry = read;
    const std::size_t count = read.ValueCount();
    if (count == 0) return false;
    values.assign(count, 0.0f);
    return decoder.getTextureData(index, 0, axfdec::TEXTURE_TYPE_FLOAT, values.data());
}

bool ReadTextureName(const axfdec::TextureDecoder& decoder, std::int32_t index, std::string& name) {
    return ReadName([&](char* buffer) { return decoder.getTextureName(index, buffer, kNameBufferBytes); },
                    name);
}

bool ReadPropertyName(const axfdec::TextureDecoder& decoder, std::int32_t index, std::string& name) {
    return ReadName([&](char* buffer) { return decoder.getPropertyName(index, buffer, kNameBufferBytes); },
                    name);
}

std::string ReadCompatibilityProfile(const axfdec::TextureDecoder& decoder) {
    std::string profile;
    int version = 0;
    ReadName([&](char* buffer) {
        return decoder.getRepresentationCompatibilityProfile(buffer, kNameBufferBytes, version);
    },
             profile);
    return profile;
}

}  // namespace axfimport
