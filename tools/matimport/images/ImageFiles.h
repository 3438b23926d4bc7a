// Writing host textures as image files: float textures as OpenEXR, 8-bit ones as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ImfCompression.h>

#include "hoststandin/Textures.h"
#include "platform/VisMaterial.h"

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

// Where a material's textures are written (--out): the folder, and the file-name prefix
// of the material's record, e.g. "0_".
struct TextureSink {
    std::filesystem::path folder;
    std::string prefix;
    Imf::Compression exrCompression = kDefaultExrCompression;
};

// The files written for a material: by texture parameter, and those of its performance
// material (named with "performance_" after the prefix), if it has one.
struct MaterialTextureFiles {
    std::map<std::string, std::vector<std::string>> parameters;
    std::unique_ptr<MaterialTextureFiles> performance;
};

// Writes every texture of material, and of its performance material, into the sink's
// folder as PREFIX + parameter name (WriteTextureFiles), each texture's files by a task of
// its own so that the image encoders run side by side. Throws std::runtime_error for the
// first failed write in parameter order. Nothing for a null material.
MaterialTextureFiles WriteMaterialTextures(const VisMaterial* material, const TextureSink& sink);
