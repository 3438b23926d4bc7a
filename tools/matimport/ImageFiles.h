// Writing host textures as image files: float textures as OpenEXR, 8-bit ones as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hoststandin/Textures.h"

// Writes width x height 8-bit texels of 1 (grey) or 3 (RGB) channels, row after row, as a
// PNG file. Throws std::runtime_error when the file cannot be written.
void WritePngFile(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                  std::int32_t channels, const std::uint8_t* pixels);

// Writes every layer of texture into folder as stem.exr / stem.png (stem_layerK for a
// layered texture); returns the file names written. Throws std::runtime_error when a
// file cannot be written.
std::vector<std::string> WriteTextureFiles(const VisTexture& texture,
                                           const std::filesystem::path& folder,
                                           const std::string& stem);
