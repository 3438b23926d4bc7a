// Spectral values to a colour decoder's "sRGB,E": linear RGB with the sRGB primaries and
// an equal-energy white, for the CIE 1931 2-degree observer.
//
// The spectrum is taken as stored, linear between its samples and held at its end values
// beyond them (as when resampling), and integrated against the observer at every row of the
// table, 380 to 780 nm in 5 nm steps. X, Y and Z are divided by the sum of y-bar over those
// rows, so a reflectance of 1 everywhere has Y = 1: the equal-energy illuminant, whose white
// the space maps to (1, 1, 1). The colour is not limited: values outside [0, 1] (and
// negative ones, for saturated spectra) are handed out as they come, for the caller to clamp
// where its parameter needs it.
#include "SpectralTextures.h"

#include <algorithm>

#include "Cie1931Observer.h"

namespace axfstandin::detail {
namespace {

// XYZ to linear RGB with sRGB primaries and equal-energy white (rows give R, G, B): the
// decoders' "sRGB,E", the same matrix the import reduces its own spectral volumes with, so
// that a spectrum reduced here and one reduced there land in one space.
constexpr double kXyzToSrgbE[3][3] = {
    {2.689989, -1.27602, -0.413844},
    {-1.022095, 1.978261, 0.043821},
    {0.061203, -0.224411, 1.162859},
};

}  // namespace

WavelengthSample SampleAt(const std::vector<float>& stored, float target) {
    WavelengthSample s;
    if (target <= stored.front()) {
        s.lower = s.upper = 0;
    } else if (target >= stored.back()) {
        s.lower = s.upper = stored.size() - 1;
    } else {
        const auto above = std::upper_bound(stored.begin(), stored.end(), target);
        s.upper = static_cast<std::size_t>(above - stored.begin());
        s.lower = s.upper - 1;
        s.t = (target - stored[s.lower]) / (stored[s.upper] - stored[s.lower]);
    }
    return s;
}

RgbWeights SrgbEWeights(const std::vector<float>& stored) {
    // X, Y, Z per unit value at each stored wavelength.
    std::vector<std::array<double, 3>> xyz(stored.size(), {0.0, 0.0, 0.0});
    double whiteY = 0.0;
    for (const ObserverRow& row : kCie1931Observer) {
        const WavelengthSample s = SampleAt(stored, static_cast<float>(row.nanometres));
        const double upperShare = s.lower == s.upper ? 0.0 : static_cast<double>(s.t);
        const double cmf[3] = {row.x, row.y, row.z};
        for (std::size_t c = 0; c < 3; ++c) {
            xyz[s.lower][c] += (1.0 - upperShare) * cmf[c];
            xyz[s.upper][c] += upperShare * cmf[c];
        }
        whiteY += row.y;
    }
    RgbWeights rgb(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            rgb[i][c] = (kXyzToSrgbE[c][0] * xyz[i][0] + kXyzToSrgbE[c][1] * xyz[i][1] +
                         kXyzToSrgbE[c][2] * xyz[i][2]) /
                        whiteY;
    return rgb;
}

}  // namespace axfstandin::detail
