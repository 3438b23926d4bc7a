// Image files that manifests may name for a texture or preview: PNG (8 and 16 bit, gray,
// gray-alpha, RGB, RGBA; palettes expanded) and OpenEXR. Values are taken as stored:
// byte / 255 or word / 65535 for PNG, no gamma change; EXR channels as floats.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace axfpack {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> data;  // first row first, channels interleaved
};

// Reads a .png or .exr file (by extension, without regard to case); false with a reason.
bool LoadImage(const std::filesystem::path& path, Image& image, std::string& error);

}  // namespace axfpack
