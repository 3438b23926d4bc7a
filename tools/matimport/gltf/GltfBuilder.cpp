// glTF images sampled from host parameters, and the losses of the mapping.
#include "gltf/GltfBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>

using nlohmann::json;

// The three references are kept, not copied, so their objects must outlive the builder.
GltfBuilder::GltfBuilder(const ConvertedMaterial& converted, GltfMaterialMapping& out, const GltfOptions& options)
    : converted_(converted), out_(out), options_(options) {}

// The first pass over the inputs settles size and bit depth, the second calls fill once per texel
// and quantises. One texel buffer serves the whole image, so fill must set every channel or the
// previous texel's value remains.
json GltfBuilder::AddImage(const std::string& name, std::int32_t channels, const std::vector<const HostField*>& inputs,
                           const Fill& fill) {
    GltfImage image;
    image.name = name;
    image.channels = channels;
    bool floating = false, resampled = false;
    for (const HostField* input : inputs) {
        if (!input->IsTexture()) continue;
        const VisTexture& t = *input->Texture();
        floating = floating || t.IsFloating();
        // Width and height grow separately: 512x512 with 1024x256 gives 1024x512, a size neither
        // input has. A width of 0 means no texture has been seen yet.
        if (image.width != 0 && (t.GetWidth() != image.width || t.GetHeight() != image.height)) resampled = true;
        image.width = std::max(image.width, t.GetWidth());
        image.height = std::max(image.height, t.GetHeight());
    }
    // With constants alone the image is a single texel, and fill still runs for it.
    if (image.width == 0) image.width = image.height = 1;
    // One floating input makes the whole image 16-bit, its 8-bit inputs included.
    image.bits = floating ? 16 : 8;
    const double top = floating ? 65535.0 : 255.0;
    image.samples.resize(static_cast<std::size_t>(image.width) * image.height * channels);
    std::vector<float> texel(static_cast<std::size_t>(channels));
    std::int64_t clamped = 0, nonFinite = 0;
    std::size_t i = 0;
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            fill(x, y, image.width, image.height, texel.data());
            for (float v : texel) {
                // Tested before the range: NaN fails both comparisons below and would reach
                // lround. Infinity therefore becomes 0 rather than 1. Both tallies count samples,
                // so an RGB texel can add three.
                if (!std::isfinite(v)) {
                    ++nonFinite;
                    v = 0.0f;
                } else if (v < 0.0f || v > 1.0f) {
                    ++clamped;
                    v = std::clamp(v, 0.0f, 1.0f);
                }
                // Rounds to the nearest step: 0.5 in 8 bits is 127.5 and is stored as 128.
                image.samples[i++] = static_cast<std::uint16_t>(std::lround(v * top));
            }
        }
    }
    if (clamped > 0) Loss("gltf.clamped", name, "values outside [0, 1] clamped: a PNG texture holds none", clamped);
    if (nonFinite > 0) Loss("gltf.non_finite", name, "NaN or infinite values written as 0", nonFinite);
    if (resampled) {
        Loss("gltf.resampled", name,
             "textures of different sizes packed into one texture, resampled to the largest (nearest texel)");
    }
    out_.images.push_back(std::move(image));
    // The image's index also serves as the texture's, because ExportGltf makes one texture per
    // image in the same order.
    return TextureInfo(out_.images.size() - 1, ScaleOf(inputs));
}

json GltfBuilder::AddSrgbColourImage(const std::string& name, const HostField& colour) {
    return AddImage(name, 3, {&colour}, [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float* t) {
        for (std::size_t c = 0; c < 3; ++c) t[c] = colour.SrgbAt(c, x, y, w, h);
    });
}

float GltfBuilder::ScalarOf(const HostField& field, float fallback) {
    if (!field.IsTexture()) return field.Value(0, fallback);
    Loss("gltf.approximated", field.Name(), "a texture where glTF takes one factor: its mean is used");
    // Only the first channel of the mean counts.
    return Mean(*field.Texture())[0];
}

std::vector<float> GltfBuilder::LinearColourOf(const HostField& field) {
    if (!field.IsTexture()) return field.LinearColour();
    Loss("gltf.approximated", field.Name(), "a texture where glTF takes one colour: its mean is used");
    const std::vector<float> mean = Mean(*field.Texture());
    std::vector<float> colour(3);
    // The mean is taken over the texels as stored and converted to linear afterwards. A texture
    // with fewer than three channels repeats its last one, so a single channel gives a grey.
    for (std::size_t c = 0; c < 3; ++c) colour[c] = field.LinearOfTexel(mean[std::min(c, mean.size() - 1)]);
    return colour;
}

void GltfBuilder::Loss(const std::string& code, const std::string& subject, const std::string& message,
                       std::int64_t count) {
    Vis::ConversionFinding finding;
    finding.severity = Vis::FindingSeverity::Loss;
    finding.code = code;
    // The position in the listing, not the record's own GetIndex.
    finding.recordIndex = static_cast<std::int32_t>(converted_.position);
    finding.material = converted_.name;
    finding.subject = subject;
    finding.message = message;
    finding.count = count;
    out_.findings.push_back(std::move(finding));
}

// Constants and textures without a recorded size are passed over, so the order of inputs decides
// which size sets the scale.
std::vector<double> GltfBuilder::ScaleOf(const std::vector<const HostField*>& inputs) const {
    for (const HostField* input : inputs) {
        if (!input->IsTexture()) continue;
        const auto found = converted_.textureSizes.find(input->Name());
        if (found != converted_.textureSizes.end()) return GltfTextureScale(found->second, options_);
    }
    return GltfTextureScale(converted_, options_);
}

json GltfBuilder::TextureInfo(std::size_t image, const std::vector<double>& scale) {
    json info = {{"index", image}};
    // A scale of exactly 1 in both directions is glTF's default, so the extension is left out.
    // When it is used, its name must also reach extensionsUsed, which ExportGltf copies into the
    // document.
    if (scale[0] != 1.0 || scale[1] != 1.0) {
        info["extensions"]["KHR_texture_transform"] = {{"scale", scale}};
        out_.extensionsUsed.insert("KHR_texture_transform");
    }
    return info;
}
