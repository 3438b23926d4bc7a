// What goes on inside the material: transmission, diffuse transmission, the volume behind
// them with its scattering medium, and the index of refraction (docs/gltf-mapping.md,
// "Scattering media").
#include <algorithm>
#include <cmath>

#include "gltf/MappingParts.h"

using nlohmann::json;

namespace {

// van de Hulst's diffuse albedo of a semi-infinite medium of single-scattering albedo a
// and asymmetry g: what the host's "subsurfaceColor" holds.
double DiffuseAlbedo(double a, double g) {
    const double s = std::sqrt((1.0 - a) / (1.0 - g * a));
    return (1.0 - 0.139 * s) * (1.0 - s) / (1.0 + 1.17 * s);
}

// The single-scattering albedo whose diffuse albedo is `diffuse`; the diffuse albedo rises
// monotonically with it, so halving the interval converges.
double SingleScatteringAlbedo(double diffuse, double g) {
    g = std::clamp(g, -1.0, 0.999);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (DiffuseAlbedo(mid, g) < diffuse ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Whether the material has a volume, the sphere, that light enters.
bool HasVolume(const MappingSource& source, bool transmits) {
    const HostField thinWalled = source.pbr("thinWalled");
    return transmits && thinWalled.IsSet() && thinWalled.Value() == 0.0f;
}

// Extinction below this transmittance over the sphere's diameter: the medium is opaque.
constexpr double kOpaqueTransmittance = 0.01;

// Each channel's transmittance of absorption alone over the distance, from the host's
// attenuation (absorption and scattering) and the medium's diffuse albedo; the medium is
// opaque when no channel crosses the sphere.
void Absorb(const MappingSource& source, const std::vector<float>& attenuation, float distance, double g,
            ScatteringMedium& medium) {
    // The sphere's diameter in the unit of the distance.
    const double diameter = 2.0 * source.options.radius / source.Encodings().distanceMetres;
    medium.opaque = true;
    for (std::size_t c = 0; c < 3; ++c) {
        float& diffuse = medium.diffuseAlbedo[c];
        diffuse = std::clamp(diffuse, 0.0f, 1.0f);
        const double t = std::clamp<double>(attenuation[c], 0.0, 1.0);
        const double extinction = t > 0.0 ? -std::log(t) / distance : HUGE_VAL;
        const double albedo = SingleScatteringAlbedo(diffuse, g);
        // A medium that only scatters absorbs nothing, however dense.
        const double absorbed = albedo < 1.0 ? extinction * (1.0 - albedo) : 0.0;
        medium.absorption.push_back(static_cast<float>(std::exp(-absorbed * distance)));
        medium.opaque = medium.opaque && std::exp(-extinction * diameter) < kOpaqueTransmittance;
    }
}

// Whether a volume whose subsurface colour is the distilled volume's scatters at all: that
// colour is white where nothing scatters (no extinction) and black where the medium only
// absorbs, so a channel scatters where it is not black and light is attenuated. A texture
// is taken to scatter.
bool DistilledVolumeScatters(const HostField& subsurface, const HostField& attenuation) {
    if (subsurface.IsTexture() || attenuation.IsTexture()) return true;
    for (std::size_t c = 0; c < 3; ++c) {
        const float attenuated = attenuation.IsSet() ? attenuation.LinearValue(c) : 1.0f;
        if (subsurface.LinearValue(c) > 0.0f && attenuated < 1.0f) return true;
    }
    return false;
}

// The single-scattering albedo that the distilled volume's subsurface colour s stands for:
// the distiller makes s from it by the inverse of 1 - (4.09712 + 4.20863 s -
// sqrt(9.59217 + 41.6808 s + 17.7126 s^2))^2.
double DistilledAlbedo(double s) {
    s = std::clamp(s, 0.0, 1.0);
    const double root = 4.09712 + 4.20863 * s - std::sqrt(9.59217 + 41.6808 * s + 17.7126 * s * s);
    return std::clamp(1.0 - root * root, 0.0, 1.0);
}

ScatteringMedium MediumOf(const MappingSource& source, GltfBuilder& builder, bool volume) {
    ScatteringMedium medium;
    const HostField subsurface = source.pbr("subsurfaceColor"), attenuationColor = source.pbr("attenuationColor");
    if (!subsurface.AnyNonZero()) return medium;
    if (!source.Encodings().subsurfaceIsDiffuseAlbedo) {
        if (!DistilledVolumeScatters(subsurface, attenuationColor)) return medium;
        if (!volume) {
            builder.Loss("gltf.unsupported", "subsurfaceColor",
                         "glTF has no scattering inside a volume, and no light enters this one; the subsurface colour "
                         "is kept in the extras");
            return medium;
        }
        // Constant colours give the share of the extinction that is absorbed, channel by
        // channel; a texture leaves the attenuation colour as it is.
        if (!subsurface.IsTexture() && !attenuationColor.IsTexture() && attenuationColor.IsSet()) {
            medium.scatters = true;
            for (std::size_t c = 0; c < 3; ++c) {
                const double t = std::clamp(attenuationColor.LinearValue(c), 0.0f, 1.0f);
                medium.absorption.push_back(
                    static_cast<float>(std::pow(t, 1.0 - DistilledAlbedo(subsurface.LinearValue(c)))));
            }
        }
        builder.Loss("gltf.unsupported", "subsurfaceColor",
                     "glTF has no scattering inside a volume: only the absorption is kept in the attenuation colour, "
                     "so the medium shows clearer than it is");
        return medium;
    }
    if (!volume || !attenuationColor.IsSet()) {
        builder.Loss("gltf.unsupported", "subsurfaceColor",
                     "glTF has no scattering inside a volume; the subsurface colour and anisotropy are kept in the "
                     "extras");
        return medium;
    }
    medium.scatters = true;
    float distance = builder.ScalarOf(source.pbr("attenuationDistance"), 1.0f);
    if (!std::isfinite(distance) || distance <= 0.0f) distance = 1.0f;
    const double g = builder.ScalarOf(source.pbr("subsurfaceAnisotropy"), 0.0f);
    medium.diffuseAlbedo = builder.LinearColourOf(subsurface);
    Absorb(source, builder.LinearColourOf(attenuationColor), distance, g, medium);
    if (medium.opaque) {
        builder.Loss("gltf.approximated", "subsurfaceColor",
                     "a scattering medium that less than 1% of the light crosses: a glossy opaque dielectric with its "
                     "diffuse albedo as base colour, without transmission");
    } else {
        builder.Loss("gltf.unsupported", "subsurfaceColor",
                     "glTF has no scattering inside a volume: only the absorption is kept in the attenuation colour, "
                     "so the medium shows clearer than it is");
    }
    return medium;
}

// glTF's factor, or 1 and a texture whose last channel carries the host's texture (the
// others 1).
json FactorAndTexture(const HostField& field, const char* factor, const char* texture, const char* image,
                      std::int32_t channels, GltfBuilder& builder) {
    json ext = {{factor, field.IsTexture() ? 1.0f : field.Value()}};
    if (field.IsTexture()) {
        ext[texture] = builder.AddImage(image, channels, {&field},
                                        [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
                                            for (std::int32_t c = 0; c < channels; ++c) t[c] = 1.0f;
                                            t[channels - 1] = field.At(0, x, y, w, h);
                                        });
    }
    return ext;
}

}  // namespace

Transport TransportOf(const MappingSource& source, GltfBuilder& builder) {
    const HostField transparency = source.pbr("transparency"), translucency = source.pbr("translucency");
    Transport transport;
    transport.volume = HasVolume(source, transparency.AnyNonZero() || translucency.AnyNonZero());
    transport.medium = MediumOf(source, builder, transport.volume);
    transport.transmits = transparency.AnyNonZero() && !transport.medium.opaque;
    transport.diffuses = translucency.AnyNonZero() && !transport.medium.opaque;
    return transport;
}

void MapTransmission(const MappingSource& source, const Transport& transport, GltfBuilder& builder,
                     json& extensions) {
    if (transport.transmits) {
        extensions["KHR_materials_transmission"] = FactorAndTexture(
            source.pbr("transparency"), "transmissionFactor", "transmissionTexture", "transmission", 1, builder);
    }
    if (transport.diffuses) {
        // glTF reads this one from the alpha channel.
        extensions["KHR_materials_diffuse_transmission"] =
            FactorAndTexture(source.pbr("translucency"), "diffuseTransmissionFactor", "diffuseTransmissionTexture",
                             "diffuseTransmission", 4, builder);
    }
}

void MapVolume(const MappingSource& source, const Transport& transport, GltfBuilder& builder, json& extensions) {
    if (!transport.volume || !(transport.transmits || transport.diffuses)) return;
    const HostField attenuationColor = source.pbr("attenuationColor"),
                    attenuationDistance = source.pbr("attenuationDistance");
    // The whole sphere is the medium: light crosses its diameter.
    json ext = {{"thicknessFactor", 2.0 * source.options.radius}};
    if (attenuationColor.IsSet()) {
        std::vector<float> colour =
            transport.medium.scatters ? transport.medium.absorption : builder.LinearColourOf(attenuationColor);
        for (float& c : colour) c = std::clamp(c, 0.0f, 1.0f);
        ext["attenuationColor"] = colour;
    }
    if (attenuationDistance.IsSet()) {
        const float distance = builder.ScalarOf(attenuationDistance, 0.0f);
        if (std::isfinite(distance) && distance > 0.0f) {
            ext["attenuationDistance"] = distance * source.Encodings().distanceMetres;
        }
    }
    extensions["KHR_materials_volume"] = ext;
}

// One number in glTF. An ior that is the volume's alone shapes only what enters the
// material: an opaque material's reflectance is its specular layer's, left to glTF's
// default (1.5, F0 0.04).
void MapIor(const MappingSource& source, const Transport& transport, GltfBuilder& builder, json& extensions) {
    const HostField ior = source.pbr("ior");
    if (!ior.IsSet() || (source.Encodings().iorOfVolumeOnly && !transport.transmits && !transport.diffuses)) return;
    float n = builder.ScalarOf(ior, 1.5f);
    if (!ior.IsTexture() && ior.Channels() > 1) {
        float sum = 0.0f;
        bool differ = false;
        for (std::size_t c = 0; c < ior.Channels(); ++c) {
            sum += ior.Value(c);
            differ = differ || ior.Value(c) != ior.Value(0);
        }
        n = sum / static_cast<float>(ior.Channels());
        if (differ) builder.Loss("gltf.approximated", "ior", "an index of refraction per colour: their mean is used");
    }
    if (!(n >= 1.0f)) {
        builder.Loss("gltf.clamped", "ior", "an index of refraction below 1 (or not a number) written as 1");
        n = 1.0f;
    }
    extensions["KHR_materials_ior"] = {{"ior", n}};
}
