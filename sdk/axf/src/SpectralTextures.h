// Spectral textures as the decoders hand them out: resampled to the wavelengths of a
// spectral decoder, or reduced to the colour space of a colour decoder.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace axfstandin::detail {

// Where a wavelength falls among the stored ones: value = a + t*(b - a), with a and b the
// stored values at `lower` and `upper` (the same index outside the stored range, where
// the spectrum is held at its end value).
struct WavelengthSample {
    std::size_t lower = 0;
    std::size_t upper = 0;
    float t = 0.0f;
};

// `stored` ascending and not empty (checked at open).
WavelengthSample SampleAt(const std::vector<float>& stored, float target);

// The linear "sRGB,E" colour (R, G, B) a spectrum contributes per unit value at each stored
// wavelength: a texel's colour is the sum over its stored values times these weights.
using RgbWeights = std::vector<std::array<double, 3>>;
RgbWeights SrgbEWeights(const std::vector<float>& stored);

}  // namespace axfstandin::detail
