// Writing host textures as image files: float textures as OpenEXR, 8-bit ones as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <ImfCompression.h>

#include "hoststandin/Textures.h"

// Float textures are written uncompressed unless asked otherwise: the fastest to write and
// to read back, at the size of the floats themselves (the lossless compressions save
// little on measured, noisy data and cost some ten times the write).
inline constexpr Imf::Compression kDefaultExrCompression = Imf::NO_COMPRESSION;

// The OpenEXR compressions matimport writes, all lossless, by the names --exr-compression
// takes: "none", "rle", "zips", "zip", "piz". No value for any other name.
std::optional<Imf::Compression> ExrCompressionNamed(const std::string& name);
// The names above, comma-separated, for a usage text.
std::string ExrCompressionNames();

// Writes every layer of texture into folder as stem.exr / stem.png (stem_layerK for a
// layered texture), EXR files with `compression`; returns the file names written. Throws
// std::runtime_error when a file cannot be written.
std::vector<std::string> WriteTextureFiles(const VisTexture& texture,
                                           const std::filesystem::path& folder,
                                           const std::string& stem,
                                           Imf::Compression compression = kDefaultExrCompression);
