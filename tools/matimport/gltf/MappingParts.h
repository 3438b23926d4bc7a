// The parts of the glTF mapping, each filling the glTF fields of one group of host
// parameters. MapMaterialToGltf calls them in a fixed order, which is the order of the
// material's images and findings.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/GltfBuilder.h"
#include "gltf/HostField.h"

// What every part reads.
struct MappingSource {
    const ConvertedMaterial& converted;
    const GltfOptions& options;
    // The TalvernPBR material: the one the host received, or its performance material.
    HostParameters pbr;
    // The car paint's own parameters; none when the host received another model.
    HostParameters carPaint;

    const ValueEncodings& Encodings() const { return converted.encodings; }
};

// A scattering volume as glTF can hold it. The host's "attenuationColor" is the
// transmittance of absorption and scattering together over "attenuationDistance", glTF's
// that of absorption alone, and glTF has no scattering: a medium that is optically thick
// across the sphere shows its diffuse albedo, one that light crosses keeps its absorption.
struct ScatteringMedium {
    bool scatters = false;
    bool opaque = false;
    std::vector<float> diffuseAlbedo;  // linear, for an opaque medium
    std::vector<float> absorption;     // transmittance of absorption over the distance
};

// How light goes through the material.
struct Transport {
    ScatteringMedium medium;
    // The host lets light into a volume, the sphere ("thinWalled" 0).
    bool volume = false;
    // glTF's specular and diffuse transmission; an opaque medium lets no light through the
    // sphere.
    bool transmits = false;
    bool diffuses = false;
};

// The volume's parts (VolumeMapping.cpp).
Transport TransportOf(const MappingSource& source, GltfBuilder& builder);
void MapTransmission(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                     nlohmann::json& extensions);
void MapVolume(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
               nlohmann::json& extensions);
void MapIor(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
            nlohmann::json& extensions);

// The surface's parts (SurfaceMapping.cpp).
void MapBaseColour(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                   nlohmann::json& material, nlohmann::json& pbrMetallicRoughness);
void MapMetallicRoughness(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                          nlohmann::json& pbrMetallicRoughness, nlohmann::json& extensions);
void MapNormal(const MappingSource& source, GltfBuilder& builder, nlohmann::json& material);
void MapClearcoat(const MappingSource& source, GltfBuilder& builder, nlohmann::json& extensions);
void MapSpecular(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                 nlohmann::json& extensions);
void MapSheen(const MappingSource& source, GltfBuilder& builder, nlohmann::json& extensions);
void MapEmission(const MappingSource& source, nlohmann::json& material, nlohmann::json& extensions);
