// The SDK side of the image plug-in: loading it and decoding texture files through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mdlsdk {

// Loads the plug-in library by the path given. Returns 0, or -1 with the reason in *error.
int LoadImagePlugin(const std::string& path, std::string* error);
bool ImagePluginLoaded();

// A decoded texture in the file's own pixel type: the plug-in's buffer, kept as it is (an
// 8-bit RGBA image costs 4 bytes a pixel), and read as linear floats texel by texel.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_linear = false;         // the file stores linear values (EXR)
    bool decode_srgb = false;       // texels are decoded from sRGB on reading (the gamma mode's choice)
    std::uint32_t channel_bytes = 0;  // 1, 2 or 4 (float)
    std::shared_ptr<const void> pixels;  // rows from the top, four channels per pixel

    std::uint64_t Bytes() const { return std::uint64_t{width} * height * 4 * channel_bytes; }
    // The red, green, blue and alpha of pixel `index` (row * width + column) as stored,
    // scaled to [0, 1]: still sRGB-encoded when decode_srgb is set.
    void StoredTexel(std::size_t index, float out[4]) const;
    // Makes a stored (or filtered stored) colour linear: red, green and blue are decoded when
    // decode_srgb is set; alpha never is.
    void Linearize(double rgba[4]) const;
};

// Decodes a file through the plug-in, refusing one of more than `max_bytes` bytes of pixels
// before decoding it (0: no limit). Returns null with the reason in *error.
std::shared_ptr<DecodedImage> DecodeImage(const std::string& path, std::uint64_t max_bytes, std::string* error);

}  // namespace mdlsdk
