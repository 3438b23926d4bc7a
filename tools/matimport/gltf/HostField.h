// The host's parameters as the glTF mapping reads them: each one a constant, a texture or
// nothing over the texture plane, with the encoding its import gave its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hoststandin/Materials.h"
#include "report/ConvertedMaterial.h"

// One host parameter. Shares its texture with the material; a constant is copied.
class HostField {
public:
    // The parameter `name` of material; not set when material is null or lacks it.
    static HostField Of(const hoststandin::RecordingMaterial* material, const std::string& name,
                        const ValueEncodings& encodings);

    const std::string& Name() const { return name_; }
    bool IsSet() const { return texture_ != nullptr || !constant_.empty(); }
    bool IsTexture() const { return texture_ != nullptr; }
    const VisTexture* Texture() const { return texture_.get(); }
    // A texture, or a constant with a channel that is not 0.
    bool AnyNonZero() const;
    // The constant's channel c (the last one for a shorter constant), fallback when unset.
    float Value(std::size_t c = 0, float fallback = 0.0f) const;
    std::size_t Channels() const;
    // Channel c at texel (x, y) of a w x h grid laid over the texture (nearest texel; the
    // first layer of a layered texture); a constant everywhere.
    float At(std::size_t c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;

    // As a colour: the constant's channel c, linear (glTF's factors).
    float LinearValue(std::size_t c) const;
    // The constant's first three channels, linear.
    std::vector<float> LinearColour() const;
    // Channel c at a texel, sRGB-encoded (glTF's colour textures).
    float SrgbAt(std::size_t c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    // A value of this parameter's texture (its mean, say), linear.
    float LinearOfTexel(float value) const;

private:
    std::string name_;
    std::shared_ptr<const VisTexture> texture_;
    std::vector<float> constant_;
    bool srgb_ = false;  // the values are sRGB-encoded, as a colour
};

// The parameters of one host material, with the encodings of its import.
class HostParameters {
public:
    HostParameters(const hoststandin::RecordingMaterial* material, const ValueEncodings& encodings)
        : material_(material), encodings_(encodings) {}

    HostField operator()(const std::string& name) const { return HostField::Of(material_, name, encodings_); }
    // Null for none.
    const hoststandin::RecordingMaterial* Material() const { return material_; }
    const ValueEncodings& Encodings() const { return encodings_; }

private:
    const hoststandin::RecordingMaterial* material_;
    const ValueEncodings& encodings_;
};

// The mean of each channel of a texture over its finite values (0 for a channel with none),
// every layer counted.
std::vector<float> Mean(const VisTexture& texture);
