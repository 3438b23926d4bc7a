// Reduction of 31-sample spectra (400 to 700 nm every 10 nm) to linear "sRGB,E" through
// the CIE 1931 colour-matching functions.
#include <array>
#include <cmath>

#include "Converters.h"

namespace axfimport {

namespace {

struct ColorMatch {
    float x;
    float y;
    float z;
};

// CIE 1931 2-degree standard colorimetric observer, x-bar, y-bar, z-bar every 5 nm from
// 380 nm to 780 nm (every fifth row of the 1 nm table), as published, in single precision.
// Source: CIE 2019, "Colour-matching functions of CIE 1931 standard colorimetric observer",
// CIE 018:2019 Table 6, International Commission on Illumination (CIE), Vienna,
// DOI 10.25039/CIE.DS.xvudnb9b. Licence: CC BY-SA 4.0 (attribution in NOTICE).
constexpr int kObserverFirstNm = 380;
constexpr int kObserverStepNm = 5;
constexpr std::array<ColorMatch, 81> kCie1931Observer = {{
    {0.001368f, 3.9e-05f, 0.006450001f},     // 380 nm
    {0.002236f, 6.4e-05f, 0.01054999f},      // 385 nm
    {0.004243f, 0.00012f, 0.02005001f},      // 390 nm
    {0.00765f, 0.000217f, 0.03621f},         // 395 nm
    {0.01431f, 0.000396f, 0.06785001f},      // 400 nm
    {0.02319f, 0.00064f, 0.1102f},           // 405 nm
    {0.04351f, 0.00121f, 0.2074f},           // 410 nm
    {0.07763f, 0.00218f, 0.3713f},           // 415 nm
    {0.13438f, 0.004f, 0.6456f},             // 420 nm
    {0.21477f, 0.0073f, 1.0390501f},         // 425 nm
    {0.2839f, 0.0116f, 1.3856f},             // 430 nm
    {0.3285f, 0.01684f, 1.62296f},           // 435 nm
    {0.34828f, 0.023f, 1.74706f},            // 440 nm
    {0.34806f, 0.0298f, 1.7826f},            // 445 nm
    {0.3362f, 0.038f, 1.77211f},             // 450 nm
    {0.3187f, 0.048f, 1.7441f},              // 455 nm
    {0.2908f, 0.06f, 1.6692f},               // 460 nm
    {0.2511f, 0.0739f, 1.5281f},             // 465 nm
    {0.19536f, 0.09098f, 1.28764f},          // 470 nm
    {0.1421f, 0.1126f, 1.0419f},             // 475 nm
    {0.09564f, 0.13902f, 0.8129501f},        // 480 nm
    {0.05795001f, 0.1693f, 0.6162f},         // 485 nm
    {0.03201f, 0.20802f, 0.46518f},          // 490 nm
    {0.0147f, 0.2586f, 0.3533f},             // 495 nm
    {0.0049f, 0.323f, 0.272f},               // 500 nm
    {0.0024f, 0.4073f, 0.2123f},             // 505 nm
    {0.0093f, 0.503f, 0.1582f},              // 510 nm
    {0.0291f, 0.6082f, 0.1117f},             // 515 nm
    {0.06327f, 0.71f, 0.07824999f},          // 520 nm
    {0.1096f, 0.7932f, 0.05725001f},         // 525 nm
    {0.1655f, 0.862f, 0.04216f},             // 530 nm
    {0.2257499f, 0.9148501f, 0.02984f},      // 535 nm
    {0.2904f, 0.954f, 0.0203f},              // 540 nm
    {0.3597f, 0.9803f, 0.0134f},             // 545 nm
    {0.4334499f, 0.9949501f, 0.008749999f},  // 550 nm
    {0.5120501f, 1.0f, 0.005749999f},        // 555 nm
    {0.5945f, 0.995f, 0.0039f},              // 560 nm
    {0.6784f, 0.9786f, 0.002749999f},        // 565 nm
    {0.7621f, 0.952f, 0.0021f},              // 570 nm
    {0.8425f, 0.9154f, 0.0018f},             // 575 nm
    {0.9163f, 0.87f, 0.001650001f},          // 580 nm
    {0.9786f, 0.8163f, 0.0014f},             // 585 nm
    {1.0263f, 0.757f, 0.0011f},              // 590 nm
    {1.0567f, 0.6949f, 0.001f},              // 595 nm
    {1.0622f, 0.631f, 0.0008f},              // 600 nm
    {1.0456f, 0.5668f, 0.0006f},             // 605 nm
    {1.0026f, 0.503f, 0.00034f},             // 610 nm
    {0.9384f, 0.4412f, 0.00024f},            // 615 nm
    {0.8544499f, 0.381f, 0.00019f},          // 620 nm
    {0.7514f, 0.321f, 0.0001f},              // 625 nm
    {0.6424f, 0.265f, 4.999999e-05f},        // 630 nm
    {0.5419f, 0.217f, 3e-05f},               // 635 nm
    {0.4479f, 0.175f, 2e-05f},               // 640 nm
    {0.3608f, 0.1382f, 1e-05f},              // 645 nm
    {0.2835f, 0.107f, 0.0f},                 // 650 nm
    {0.2187f, 0.0816f, 0.0f},                // 655 nm
    {0.1649f, 0.061f, 0.0f},                 // 660 nm
    {0.1212f, 0.04458f, 0.0f},               // 665 nm
    {0.0874f, 0.032f, 0.0f},                 // 670 nm
    {0.0636f, 0.0232f, 0.0f},                // 675 nm
    {0.04677f, 0.017f, 0.0f},                // 680 nm
    {0.0329f, 0.01192f, 0.0f},               // 685 nm
    {0.0227f, 0.00821f, 0.0f},               // 690 nm
    {0.01584f, 0.005723f, 0.0f},             // 695 nm
    {0.01135916f, 0.004102f, 0.0f},          // 700 nm
    {0.008110916f, 0.002929f, 0.0f},         // 705 nm
    {0.005790346f, 0.002091f, 0.0f},         // 710 nm
    {0.004109457f, 0.001484f, 0.0f},         // 715 nm
    {0.002899327f, 0.001047f, 0.0f},         // 720 nm
    {0.00204919f, 0.00074f, 0.0f},           // 725 nm
    {0.001439971f, 0.00052f, 0.0f},          // 730 nm
    {0.0009999493f, 0.0003611f, 0.0f},       // 735 nm
    {0.0006900786f, 0.0002492f, 0.0f},       // 740 nm
    {0.0004760213f, 0.0001719f, 0.0f},       // 745 nm
    {0.0003323011f, 0.00012f, 0.0f},         // 750 nm
    {0.0002348261f, 8.48e-05f, 0.0f},        // 755 nm
    {0.0001661505f, 6e-05f, 0.0f},           // 760 nm
    {0.000117413f, 4.24e-05f, 0.0f},         // 765 nm
    {8.307527e-05f, 3e-05f, 0.0f},           // 770 nm
    {5.870652e-05f, 2.12e-05f, 0.0f},        // 775 nm
    {4.150994e-05f, 1.499e-05f, 0.0f},       // 780 nm
}};

// The samples lie on table points: 400 + 10 k nm is entry 4 + 2 k.
constexpr int kSampleFirstNm = 400;
constexpr int kSampleStepNm = 10;
static_assert((kSampleFirstNm - kObserverFirstNm) % kObserverStepNm == 0 &&
              kSampleStepNm % kObserverStepNm == 0);
constexpr int kFirstEntry = (kSampleFirstNm - kObserverFirstNm) / kObserverStepNm;
constexpr int kEntryStride = kSampleStepNm / kObserverStepNm;
static_assert(kFirstEntry + kEntryStride * (kSpectralSampleCount - 1) <
              static_cast<int>(kCie1931Observer.size()));

// XYZ to linear RGB with sRGB primaries and equal-energy white (rows give R, G, B).
constexpr float kXyzToRgb[3][3] = {
    {2.689989f, -1.27602f, -0.413844f},
    {-1.022095f, 1.978261f, 0.043821f},
    {0.061203f, -0.224411f, 1.162859f},
};

}  // namespace

std::array<float, 3> SpectrumToUnlimitedRgb(const std::array<float, kSpectralSampleCount>& values) {
    float x = 0.0f, y = 0.0f, z = 0.0f, norm = 0.0f;
    for (int k = 0; k < kSpectralSampleCount; ++k) {
        const ColorMatch& cmf =
            kCie1931Observer[static_cast<std::size_t>(kFirstEntry + kEntryStride * k)];
        const float p = values[static_cast<std::size_t>(k)];
        x += cmf.x * p;
        y += cmf.y * p;
        z += cmf.z * p;
        norm += cmf.y;
    }
    // Normalised so that a spectrum of all ones has Y = 1.
    const float xyz[3] = {x / norm, y / norm, z / norm};
    std::array<float, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
        rgb[static_cast<std::size_t>(c)] =
            kXyzToRgb[c][0] * xyz[0] + kXyzToRgb[c][1] * xyz[1] + kXyzToRgb[c][2] * xyz[2];
    }
    return rgb;
}

std::array<float, 3> SpectrumToRgb(const std::array<float, kSpectralSampleCount>& values) {
    std::array<float, 3> rgb = SpectrumToUnlimitedRgb(values);
    // fmin/fmax rather than comparisons, so that even a NaN lands in [0, 1] (as 1).
    for (float& v : rgb) v = std::fmax(std::fmin(v, 1.0f), 0.0f);
    return rgb;
}

}  // namespace axfimport
