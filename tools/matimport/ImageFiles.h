// Writing host textures as image files: float textures as OpenEXR, 8-bit ones as PNG.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hoststandin/Textures.h"

// Writes every layer of texture into folder as stem.exr / stem.png (stem_layerK for a
// layered texture); returns the file names written. Throws std::runtime_error when a
// file cannot be written.
std::vector<std::string> WriteTextureFiles(const VisTexture& texture,
                                           const std::filesystem::path& folder,
                                           const std::string& stem);
