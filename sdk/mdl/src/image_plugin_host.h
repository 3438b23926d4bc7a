// The SDK side of the image plug-in: loading it and decoding texture files through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mdlsdk {

// Loads the plug-in library (a ".dll" name is also tried as ".so"). Returns 0, or -1 with
// the reason in *error.
int LoadImagePlugin(const std::string& path, std::string* error);
bool ImagePluginLoaded();

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_linear = false;
    std::vector<float> rgba;  // rows from the top, four floats per pixel
};

// Decodes a file through the plug-in. Returns null with the reason in *error. The image is
// the caller's to change (linearised in place, so no second copy of its pixels is made).
std::shared_ptr<DecodedImage> DecodeImage(const std::string& path, std::string* error);

}  // namespace mdlsdk
