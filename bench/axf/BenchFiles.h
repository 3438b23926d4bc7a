// The stand-in AxF files the AxF benchmarks and the memory probe convert, generated at
// start into a temporary folder that is removed with it; none is committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "AxFModelBuilders.h"
#include "Converters.h"
#include "HostMaterials.h"
#include "TempDir.h"
#include "axfimport/AxFImport.h"
#include "platform/VisMaterial.h"

namespace axfbench {

// The textures of the benchmark SVBRDF file, in file order (their texture indices).
struct SvbrdfTexture {
    const char* name;
    std::int32_t channels;
};
inline constexpr SvbrdfTexture kSvbrdfTextures[] = {
    {"DiffuseColor", 3},   // 0, to "albedo"
    {"SpecularLobe", 2},   // 1, to "roughness" and "anisotropy"
    {"Normal", 3},         // 2, to "normal"
    {"SpecularColor", 3},  // 3, to "specularTint"
};
inline constexpr std::int32_t kDiffuseColorIndex = 0;
inline constexpr std::int32_t kSpecularLobeIndex = 1;
inline constexpr std::int32_t kNormalIndex = 2;

// Bytes of a texture decoded as 32-bit floats.
std::size_t DecodedBytes(std::int32_t width, std::int32_t height, std::int32_t channels,
                         std::int32_t depth = 1);
// Decoded bytes of all textures of the SVBRDF file of side x side texels.
std::size_t SvbrdfDecodedBytes(std::int32_t side);
// Decoded bytes of the largest single texture of that file.
std::size_t SvbrdfLargestTextureBytes(std::int32_t side);

// Writers; each throws std::runtime_error when the file cannot be written.
// One energy-preserving SVBRDF material with the four textures above, side x side.
void WriteSvbrdfFile(const std::filesystem::path& path, std::int32_t side);
// One car-paint representation holding a flake stack of `slices` three-channel slices of
// side x side texels (texture index 0).
void WriteFlakeFile(const std::filesystem::path& path, std::int32_t side, std::int32_t slices);
// `materials` small SVBRDF materials, each with a previewSide x previewSide RGB preview.
void WriteListingFile(const std::filesystem::path& path, std::int32_t materials, std::int32_t previewSide);

// A folder of its own under the system's temporary folder, removed with everything in it
// on destruction.
using testsupport::TempDir;

using testsupport::MaterialPtr;
using testsupport::NewCarPaintMaterial;
using testsupport::NewTalvernMaterial;

// The AxF import's own types, which the benchmarks drive one by one.
using axfimport::AxFFile;
using axfimport::AxFRepresentationDecoder;
namespace axfdec = axfimport::axfdec;

// An open file and a decoder in "sRGB,E" on the representation of its first material that
// lists `profile`; the decoder is declared last and so destroyed first.
struct OpenRepresentation {
    std::unique_ptr<AxFFile> file;
    AxFRepresentationDecoder decoder;
    explicit operator bool() const { return file && decoder.decoder; }
};
using axfmodel::kCarPaintProfile;
using axfmodel::kSvbrdfProfile;
OpenRepresentation Open(const std::filesystem::path& path, const char* profile);

// Bytes the host keeps in the textures of a material and of its performance material,
// each texture counted once.
std::size_t HostTextureBytes(const VisMaterial& material);

}  // namespace axfbench
