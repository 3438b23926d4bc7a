// Display images of host textures: a bounded box filter, then the display encoding.
#include "report/Thumbnails.h"

#include <algorithm>
#include <cmath>

#include "matcore/ColorEncoding.h"

namespace {

// Samples per axis of one output pixel's box: enough to smooth a reduction, few enough
// that a 4096 x 4096 texture costs no more than a 512 x 512 one.
constexpr std::int64_t kSamplesPerAxis = 4;

// Source coordinates averaged for output coordinate i of `out` over `in` texels.
std::vector<std::int64_t> SamplePositions(std::int64_t i, std::int64_t out, std::int64_t in) {
    const std::int64_t begin = i * in / out;
    const std::int64_t end = std::max(begin + 1, (i + 1) * in / out);
    const std::int64_t count = std::min(kSamplesPerAxis, end - begin);
    std::vector<std::int64_t> positions;
    for (std::int64_t k = 0; k < count; ++k) positions.push_back(begin + (2 * k + 1) * (end - begin) / (2 * count));
    return positions;
}

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

DisplayEncoding DisplayEncodingOf(const std::string& parameter) {
    // TalvernPBR keeps its normal maps with x and y already in [0, 1]; the car-paint
    // model's clear-coat normal holds the vectors themselves.
    if (parameter == "normal" || parameter == "clearcoatNormal") return DisplayEncoding::NormalColours;
    if (parameter == "clearcoat_normal") return DisplayEncoding::SignedNormals;
    return DisplayEncoding::Stored;
}

DisplayImage MakeDisplayImage(const VisTexture& texture, std::int32_t layer, std::int32_t maxSide,
                              DisplayEncoding encoding) {
    const std::int64_t width = texture.GetWidth();
    const std::int64_t height = texture.GetHeight();
    const std::int32_t channels = texture.GetChannelCount();
    DisplayImage image;
    if (width < 1 || height < 1 || layer < 0 || layer >= texture.GetLayerCount() || maxSide < 1) return image;
    const std::int64_t longest = std::max(width, height);
    const std::int64_t side = std::min<std::int64_t>(longest, maxSide);
    image.width = static_cast<std::int32_t>(std::max<std::int64_t>(1, width * side / longest));
    image.height = static_cast<std::int32_t>(std::max<std::int64_t>(1, height * side / longest));

    // Averages first, in the texture's units; a pixel with any non-finite sample is marked.
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<float> average(pixels * 3, 0.0f);
    std::vector<bool> marked(pixels, false);
    const std::int32_t shown = std::min(channels, 3);
    const std::size_t layerTexels = static_cast<std::size_t>(width * height) * static_cast<std::size_t>(layer);
    float brightest = 0.0f;
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::vector<std::int64_t> rows = SamplePositions(y, image.height, height);
        for (std::int32_t x = 0; x < image.width; ++x) {
            const std::vector<std::int64_t> columns = SamplePositions(x, image.width, width);
            const std::size_t p = static_cast<std::size_t>(y) * image.width + x;
            double sum[3] = {0.0, 0.0, 0.0};
            for (std::int64_t sy : rows) {
                for (std::int64_t sx : columns) {
                    const std::size_t texel = layerTexels + static_cast<std::size_t>(sy * width + sx);
                    bool finite = true;
                    for (std::int32_t c = 0; c < shown; ++c) {
                        const float v = texture.GetValue(texel, c);
                        finite = finite && std::isfinite(v);
                        sum[c] += v;
                    }
                    if (!finite) {
                        ++image.nonFinite;
                        marked[p] = true;
                    }
                }
            }
            if (marked[p]) continue;
            const double n = static_cast<double>(rows.size() * columns.size());
            for (std::int32_t c = 0; c < 3; ++c) {
                // One channel is grey: the same value in all three.
                const float v = static_cast<float>(sum[shown == 1 ? 0 : c] / n);
                average[p * 3 + c] = (c < shown || shown == 1) ? v : 0.0f;
                brightest = std::max(brightest, average[p * 3 + c]);
            }
        }
    }

    const bool linear = texture.IsFloating() && encoding == DisplayEncoding::Stored;
    if (linear && brightest > 1.0f) image.exposure = 1.0f / brightest;
    image.rgb.resize(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::int32_t c = 0; c < 3; ++c) {
            float v = average[p * 3 + c];
            if (encoding == DisplayEncoding::SignedNormals) v = v * 0.5f + 0.5f;
            if (linear) v = matcore::LinearToSrgb(v * image.exposure);
            image.rgb[p * 3 + c] = marked[p] ? kNonFiniteColour[c] : ToByte(v);
        }
    }
    return image;
}
