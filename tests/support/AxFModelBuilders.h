// Builders of the AxF stand-in's container model (axf/standin/AxFStandIn.h) for tests,
// benchmarks and the stand-in's own tests: textures, representations, properties and files
// built in code. They need the AxF stand-in alone, not the module.
#pragma once

#include <axf/standin/AxFStandIn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace axfmodel {

// The classes and profiles the import asks for, spelled once.
inline constexpr const char* kSvbrdfClass = "EnergyPreservingSVBRDF";
inline constexpr const char* kSvbrdfProfile = "AxFEPSvbrdfGGX";
inline constexpr const char* kCarPaintClass = "CarPaint2";
inline constexpr const char* kCarPaintProfile = "AxFCarPaint2";
inline constexpr const char* kVolumetricClass = "Volumetric";
inline constexpr const char* kVolumetricProfile = "AxFVolumetric";
inline constexpr const char* kTransmissiveClass = "TransmissiveLayered";
inline constexpr const char* kLayeringProfile = "AxFLayering";

// --- textures --------------------------------------------------------------------------

// A texture with explicit values: width*height*depth*channels, texel after texel,
// channels interleaved, slice after slice; stored as float32, not a slice array.
axfstandin::Texture DataTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, std::vector<float> data,
                                std::int32_t depth = 1);
// A texture whose every texel holds `texel` (one value per channel).
axfstandin::Texture FilledTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                  std::vector<float> texel, std::int32_t depth = 1);
// A texture of the given geometry holding 0, step, 2*step, ... in value order.
axfstandin::Texture RampTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, float step = 1.0f, std::int32_t depth = 1);

// --- representations -------------------------------------------------------------------

// A representation of a class and profile (version 1, no compatibility list), 100 x 50 mm.
axfstandin::Representation MakeRepresentation(const std::string& className,
                                              const std::string& profile,
                                              std::vector<axfstandin::Texture> textures = {});
axfstandin::Representation SvbrdfRepresentation(std::vector<axfstandin::Texture> textures = {});
// Compatible with "AxFCarPaint2" under the top profile "CCRefract", as the import asks.
axfstandin::Representation CarPaintRepresentation(std::vector<axfstandin::Texture> textures = {});
axfstandin::Representation VolumetricRepresentation(std::vector<axfstandin::Texture> textures = {});
// A preview of width x height texels of `channels` values, all equal to `value`.
axfstandin::Preview FilledPreview(std::int32_t width, std::int32_t height, std::int32_t channels,
                                  float value);

// --- properties ------------------------------------------------------------------------

axfstandin::Property IntProperty(const std::string& name, std::int32_t value);
axfstandin::Property IntArrayProperty(const std::string& name, std::vector<std::int32_t> values);
axfstandin::Property FloatProperty(const std::string& name, float value);
axfstandin::Property FloatArrayProperty(const std::string& name, std::vector<float> values);

// --- materials and files ---------------------------------------------------------------

axfstandin::Material MakeMaterial(const std::string& name,
                                  std::vector<axfstandin::Representation> representations);
// A file of one material holding one representation.
axfstandin::File SingleRepresentationFile(axfstandin::Representation representation,
                                          const std::string& materialName = "Material");

}  // namespace axfmodel
