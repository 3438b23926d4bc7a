// The glTF material under construction: its images, the extensions its texture infos use,
// and the findings of what the mapping lost on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/GltfMapping.h"
#include "gltf/HostField.h"

class GltfBuilder {
public:
    // out receives the images and findings. Each texture gets KHR_texture_transform's scale
    // (GltfTextureScale) of the size recorded for its first input that has one, else of the
    // material's physical scale.
    GltfBuilder(const ConvertedMaterial& converted, GltfMaterialMapping& out, const GltfOptions& options);

    // Fills the texel at (x, y) of a w x h image with values in [0, 1].
    using Fill = std::function<void(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* texel)>;

    // An image of `channels` samples per texel at the size of the largest texture among
    // inputs, filled texel by texel; returns its textureInfo. Values outside [0, 1], values
    // that are not finite and inputs of different sizes are losses.
    nlohmann::json AddImage(const std::string& name, std::int32_t channels, const std::vector<const HostField*>& inputs,
                            const Fill& fill);
    // A colour texture as an image of its sRGB-encoded samples; returns its textureInfo.
    nlohmann::json AddSrgbColourImage(const std::string& name, const HostField& colour);

    // A factor that glTF holds as one number: the constant (fallback when unset), or a
    // texture's mean, a loss.
    float ScalarOf(const HostField& field, float fallback);
    // A colour that glTF holds as one: the constant, or a texture's mean, a loss; linear.
    std::vector<float> LinearColourOf(const HostField& field);

    // A loss about the record, subject a host parameter or a glTF texture.
    void Loss(const std::string& code, const std::string& subject, const std::string& message, std::int64_t count = 1);

private:
    nlohmann::json TextureInfo(std::size_t image, const std::vector<double>& scale);
    std::vector<double> ScaleOf(const std::vector<const HostField*>& inputs) const;

    const ConvertedMaterial& converted_;
    GltfMaterialMapping& out_;
    const GltfOptions& options_;
};
