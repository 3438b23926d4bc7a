// The one PNG writer of the tools: texture files, thumbnails and previews of the contact
// sheet, and the textures of glTF assets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Samples as PNG stores them: width x height texels of `channels` interleaved samples (1
// grey, 2 grey and alpha, 3 RGB, 4 RGBA), row after row from the top, each of `bits` (8 or
// 16) bits, 16-bit samples big-endian. The bytes are borrowed for the call.
struct PngImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::int32_t bits = 8;
    const std::uint8_t* bytes = nullptr;
};

// Writes image as a PNG file. Throws std::runtime_error "cannot write PATH: REASON" when it
// cannot.
void WritePngFile(const std::filesystem::path& path, const PngImage& image);

// The PNG file's bytes, for a container that holds images inside it (a binary glTF).
// Throws std::runtime_error when libpng fails.
std::vector<std::uint8_t> EncodePng(const PngImage& image);
