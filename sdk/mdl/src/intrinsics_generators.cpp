// The procedural textures of ::base: checker, Perlin, Worley, flow and flake noise and
// their bump variants, and the colour-layer blend. The noise is our own gradient and cell
// noise over a hashed integer lattice: deterministic, the same on every thread and run, with
// the ranges and means the MDL definitions describe (Perlin and flow noise centred on 0.5,
// Worley distances in feature-size units, flakes one value per cell).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "intrinsics.h"
#include "numbers.h"

namespace mdlsdk {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// What the SDK's noise textures make of our gradient noise, measured on its bakes
// (tests/data/mdl/distilled/realistic/noise_*.jsonl): its absolute noise reaches higher than
// the magnitude of ours (a mean of 0.23 for one octave), its ridged noise is the square of the
// ridge scaled to a peak of about 0.62, and its flow noise swings less than its Perlin noise
// (0.5 ± 0.14).
constexpr double kAbsoluteGain = 1.25;
// Its Worley gap (F2 - F1) reaches about three times ours (a mean of 0.51 against 0.17).
constexpr double kWorleyGapGain = 3.0;
// Its step (mode 3) sees a smaller gap: a third of the cells pass the default threshold of 0.2,
// none a threshold of 0.25 at an edge of 0.5.
constexpr double kWorleyStepGain = 0.85;
constexpr double kRidgedGain = 0.62;
constexpr double kFlowAmplitude = 0.45;

struct P3 {
    double x, y, z;
};

P3 Add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 Scale(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
P3 ToP3(const RValue& r) { return {Num(r, 0), r.n > 1 ? r.v[1] : 0.0, r.n > 2 ? r.v[2] : 0.0}; }

// A lattice cell from a coordinate, clamped so that huge or non-finite positions stay defined
// and the neighbouring cells (one either side) are integers too.
std::int32_t Cell(double x) {
    constexpr std::int32_t kLimit = 1 << 30;
    return std::clamp(ToInteger<std::int32_t>(std::floor(x)), -kLimit, kLimit);
}

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
    std::uint32_t h = seed ^ 0x9e3779b9u;
    for (std::uint32_t k : {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)}) {
        h ^= k * 0xcc9e2d51u;
        h = (h << 15) | (h >> 17);
        h *= 0x1b873593u;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
    }
    return h;
}

double Random01(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
    return Hash(x, y, z, seed) / 4294967296.0;
}

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// The dot product of a lattice corner's gradient with the offset from it. The gradients are
// the twelve cube edge directions; `angle` turns them about z (flow noise).
double Gradient(std::uint32_t h, P3 d, double angle) {
    static constexpr double kDirections[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                                  {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                                  {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    const double* g = kDirections[h % 12];
    double gx = g[0], gy = g[1];
    if (angle != 0) {
        const double c = std::cos(angle), s = std::sin(angle);
        gx = c * g[0] - s * g[1];
        gy = s * g[0] + c * g[1];
    }
    return gx * d.x + gy * d.y + g[2] * d.z;
}

// Gradient noise in about [-1, 1], 0 on the lattice points.
double GradientNoise(P3 p, double angle = 0) {
    const std::int32_t ix = Cell(p.x), iy = Cell(p.y), iz = Cell(p.z);
    const P3 f{p.x - std::floor(p.x), p.y - std::floor(p.y), p.z - std::floor(p.z)};
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z)) return 0;
    double corner[8];
    for (int c = 0; c < 8; ++c) {
        const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
        corner[c] = Gradient(Hash(ix + dx, iy + dy, iz + dz, 1), {f.x - dx, f.y - dy, f.z - dz}, angle);
    }
    const double u = Fade(f.x), v = Fade(f.y), w = Fade(f.z);
    const double x00 = Lerp(corner[0], corner[1], u), x10 = Lerp(corner[2], corner[3], u);
    const double x01 = Lerp(corner[4], corner[5], u), x11 = Lerp(corner[6], corner[7], u);
    return Lerp(Lerp(x00, x10, v), Lerp(x01, x11, v), w);
}

// The distance of d under a metric: 0 Euclidean, 1 Manhattan, 2 Chebyshev.
double Distance(P3 d, int metric) {
    switch (metric) {
        case 1: return std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
        case 2: return std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        default: return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
}

// The nearest and second nearest feature points of cell noise, one point per lattice cell.
struct Features {
    double f1 = 1e300, f2 = 1e300;
    std::int32_t cell[3] = {0, 0, 0};  // the nearest point's cell
    P3 point{0, 0, 0};                 // and the point
};

Features CellNoise(P3 p, int metric) {
    Features out;
    const std::int32_t ix = Cell(p.x), iy = Cell(p.y), iz = Cell(p.z);
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const std::int32_t c[3] = {ix + dx, iy + dy, iz + dz};
                const P3 feature{c[0] + Random01(c[0], c[1], c[2], 32), c[1] + Random01(c[0], c[1], c[2], 33),
                                 c[2] + Random01(c[0], c[1], c[2], 34)};
                const double d = Distance({p.x - feature.x, p.y - feature.y, p.z - feature.z}, metric);
                if (d < out.f1) {
                    out.f2 = out.f1;
                    out.f1 = d;
                    std::copy(c, c + 3, out.cell);
                    out.point = feature;
                } else if (d < out.f2) {
                    out.f2 = d;
                }
            }
        }
    }
    return out;
}

// The position in feature-size units, moved by the distortion noise.
P3 NoisePosition(const RValue& uvw, double size, const RValue& distortion) {
    const RValue* position = Field(uvw, "position");
    P3 p = position ? ToP3(*position) : P3{0, 0, 0};
    p = Scale(p, 1.0 / (size != 0 ? size : 1e-6));
    const P3 d = ToP3(distortion);
    if (d.x != 0 || d.y != 0 || d.z != 0) {
        p = Add(p, {d.x * GradientNoise(Add(p, {11.5, 0, 0})), d.y * GradientNoise(Add(p, {0, 23.5, 0})),
                    d.z * GradientNoise(Add(p, {0, 0, 37.5}))});
    }
    return p;
}

// What the noise textures share after the noise itself: marble veins along x, dents, bands,
// and the threshold window that stretches [low, high] to [0, 1].
double ShapeNoise(double n, P3 p, bool marble, bool dent, double bands, double high, double low) {
    // Marble veins: the positive half of a sine along x, bent by the noise; between the veins 0.
    if (marble) n = std::clamp(std::sin(kTwoPi * (p.x + n)), 0.0, 1.0);
    if (dent) n = n * n * n;
    if (bands != 1.0 && bands > 0) n = 0.5 + 0.5 * std::sin(kTwoPi * bands * n);
    if (high > low) {
        n = std::clamp((n - low) / (high - low), 0.0, 1.0);
    } else {
        n = n >= high ? 1.0 : 0.0;
    }
    return n;
}

// A texture_return between two colours: tint lerp(color1, color2, n), mono n.
RValue Between(const RValue& color1, const RValue& color2, double n) {
    double tint[3];
    for (int i = 0; i < 3; ++i) tint[i] = Num(color1, i) + (Num(color2, i) - Num(color1, i)) * n;
    return TextureReturn(tint, n);
}

// Octaves of gradient noise: each twice the frequency and half the weight of the one before,
// the sum divided by the total weight. Absolute noise sums |n|; ridged noise 1 - |n|; plain
// noise is moved to [0, 1].
double Octaves(P3 p, int levels, bool absolute, bool ridged, double phase, double angle = 0, double gain = 0.5,
               double scale = 2.0, double amplitude = 1.0) {
    levels = std::clamp(levels, 1, 16);
    double sum = 0, weight = 1, total = 0, frequency = 1;
    for (int level = 0; level < levels; ++level) {
        double n = amplitude * GradientNoise(Add(Scale(p, frequency), {0, 0, phase}), angle);
        if (ridged) {
            n = (1.0 - kAbsoluteGain * std::fabs(n)) * (1.0 - kAbsoluteGain * std::fabs(n)) * kRidgedGain;
        } else if (absolute) {
            n = kAbsoluteGain * std::fabs(n);
        }
        sum += n * weight;
        total += weight;
        // Ridged octaves fall off twice as fast: the SDK's three-octave ridged noise is only a
        // third brighter than its one octave.
        weight *= ridged ? gain * gain : gain;
        frequency *= scale;
    }
    // The octaves add up unscaled, as the SDK's do: more octaves widen plain noise about 0.5
    // and brighten absolute and ridged noise.
    (void)total;
    if (absolute || ridged) return std::clamp(sum, 0.0, 1.0);
    return std::clamp(0.5 + 0.5 * sum, 0.0, 1.0);
}

// uvw, color1, color2, size, apply_marble, apply_dent, noise_phase, noise_levels,
// absolute_noise, noise_distortion, ridged_noise, noise_threshold_high, noise_threshold_low,
// noise_bands
double PerlinValue(const RValue* a) {
    const P3 p = NoisePosition(a[0], a[3].v[0], a[9]);
    const double n = Octaves(p, ToInteger<int>(a[7].v[0]), a[8].v[0] != 0, a[10].v[0] != 0, a[6].v[0]);
    return ShapeNoise(n, p, a[4].v[0] != 0, a[5].v[0] != 0, a[13].v[0], a[11].v[0], a[12].v[0]);
}

bool PerlinNoiseTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 14) return false;
    *out = Between(a[1], a[2], PerlinValue(a));
    return true;
}

// uvw, color1, color2, size, mode, metric, apply_marble, apply_dent, noise_distortion,
// noise_threshold_high, noise_threshold_low, noise_bands, step_threshold, edge.
// Modes: 0 the distance to the nearest feature, 1 one value per cell, 2 the gap between the
// nearest two (F2 - F1), 3 that gap as a step at step_threshold, softened over `edge`.
double WorleyValue(const RValue* a) {
    const P3 p = NoisePosition(a[0], a[3].v[0], a[8]);
    const Features f = CellNoise(p, ToInteger<int>(a[5].v[0]));
    double n = f.f1;
    switch (ToInteger<int>(a[4].v[0])) {
        case 1: {
            // The cells' values lie low, a mean of a third, as the square of a uniform value.
            const double r = Random01(f.cell[0], f.cell[1], f.cell[2], 5);
            n = r * r;
            break;
        }
        case 2: n = kWorleyGapGain * (f.f2 - f.f1); break;
        case 3: {
            // The gap weighed by `edge` against the threshold: 1 on the cells' inner parts, 0
            // towards their borders; a threshold of 0 covers everything, an edge of 0 nothing.
            n = kWorleyStepGain * std::max(a[13].v[0], 0.0) * (f.f2 - f.f1) >= a[12].v[0] ? 1.0 : 0.0;
            break;
        }
        default: break;
    }
    n = std::clamp(n, 0.0, 1.0);
    return ShapeNoise(n, p, a[6].v[0] != 0, a[7].v[0] != 0, a[11].v[0], a[9].v[0], a[10].v[0]);
}

bool WorleyNoiseTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 14) return false;
    *out = Between(a[1], a[2], WorleyValue(a));
    return true;
}

// uvw, color1, color2, size, phase, levels, absolute_noise, level_gain, level_scale,
// level_progressive_u_scale, level_progressive_v_motion: gradient noise whose gradients
// turn with the phase (a full turn at phase 1).
double FlowValue(const RValue* a) {
    const RValue zero = Vec3(0, 0, 0);
    P3 p = NoisePosition(a[0], a[3].v[0], zero);
    p.x *= a[9].v[0] != 0 ? a[9].v[0] : 1.0;
    p.y += a[10].v[0];
    const bool absolute = a[6].v[0] != 0;
    const double n = Octaves(p, ToInteger<int>(a[5].v[0]), absolute, false, 0.0, kTwoPi * a[4].v[0], a[7].v[0],
                             a[8].v[0], kFlowAmplitude);
    // Absolute flow noise lies above 0.5, as its plain noise lies about it.
    return absolute ? std::clamp(0.5 + 0.5 * n / kAbsoluteGain, 0.0, 1.0) : n;
}

bool FlowNoiseTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 11) return false;
    *out = Between(a[1], a[2], FlowValue(a));
    return true;
}

// uvw, intensity, scale, density, noise_type, maximum_size, metric: one flake per cell of
// the given size, each a single value in [0, 1], the gradient noise at the flake's centre
// (each noise_type reads the noise at its own offset). A point farther than maximum_size cells
// from every flake centre lies between flakes and reads 0.
double FlakeValue(const RValue* a) {
    const RValue zero = Vec3(0, 0, 0);
    const P3 p = NoisePosition(a[0], a[2].v[0], zero);
    const Features f = CellNoise(p, ToInteger<int>(a[6].v[0]));
    if (f.f1 > a[5].v[0]) return 0.0;
    const double offset = 17.25 * std::clamp(ToInteger<int>(a[4].v[0]), 0, 8);
    return std::clamp(0.5 + 0.5 * GradientNoise(Add(f.point, {offset, offset, 0})), 0.0, 1.0);
}

// The tint is the flake's value times the intensity. The mono, the weight a flake layer is
// mixed by, thins the flakes out as the density falls: the value to the power 1 / density,
// times the intensity (no flake shows at density 0, every one at its own value at 1).
bool FlakeNoiseTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 7) return false;
    const double v = FlakeValue(a), intensity = a[1].v[0], density = std::min(a[3].v[0], 1.0);
    const double tint[3] = {intensity * v, intensity * v, intensity * v};
    *out = TextureReturn(tint, density > 0 ? intensity * std::pow(v, 1.0 / density) : 0.0);
    return true;
}

// The tangent frame a bump texture tilts the normal in: the coordinate's tangents.
void Tangents(const RValue& uvw, P3* tu, P3* tv) {
    const RValue* u = Field(uvw, "tangent_u");
    const RValue* v = Field(uvw, "tangent_v");
    *tu = u ? ToP3(*u) : P3{1, 0, 0};
    *tv = v ? ToP3(*v) : P3{0, 1, 0};
}

bool NormalizedInto(P3 n, RValue* out) {
    RValue v = Vec3(n.x, n.y, n.z);
    std::string ignored;
    return Normalize(&v, 1, ShadingPoint{}, out, &ignored);
}

// normal + slope_u tangent_u + slope_v tangent_v, normalized.
bool Tilted(const RValue& normal, const RValue& uvw, double slope_u, double slope_v, RValue* out) {
    P3 tu, tv;
    Tangents(uvw, &tu, &tv);
    return NormalizedInto(Add(ToP3(normal), Add(Scale(tu, slope_u), Scale(tv, slope_v))), out);
}

// uvw, scale, strength, noise_type, maximum_size, metric, normal: every flake tilts the
// normal its own way, up to a fifth of `strength` along each tangent.
bool FlakeNoiseBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 7) return false;
    const RValue zero = Vec3(0, 0, 0);
    const Features f = CellNoise(NoisePosition(a[0], a[1].v[0], zero), ToInteger<int>(a[5].v[0]));
    if (f.f1 > a[4].v[0]) {
        *out = a[6];
        return true;
    }
    const double tilt = 0.2 * a[2].v[0];
    return Tilted(a[6], a[0], tilt * (2 * Random01(f.cell[0], f.cell[1], f.cell[2], 7) - 1),
                  tilt * (2 * Random01(f.cell[0], f.cell[1], f.cell[2], 8) - 1), out);
}

// A bump texture's normal: the height (a generator's value, a tenth of a feature deep,
// times the factor) differentiated along the tangents by central differences in feature
// units; the uvw argument is the first, the factor the second and the normal the last.
template <double (*Value)(const RValue*)>
bool BumpOf(const RValue* a, std::size_t n, double size, RValue* out) {
    const RValue* position = Field(a[0], "position");
    if (!position) {
        *out = a[n - 1];
        return true;
    }
    if (size == 0) size = 1e-6;
    const double h = 1e-3 * std::fabs(size);
    P3 tu, tv;
    Tangents(a[0], &tu, &tv);
    std::vector<RValue> moved(a, a + n);
    std::vector<RValue> fields = a[0].agg->items;
    auto height_at = [&](P3 offset) {
        const P3 p = Add(ToP3(*position), offset);
        for (std::size_t i = 0; i < a[0].agg->names->size() && i < fields.size(); ++i) {
            if ((*a[0].agg->names)[i] == "position") fields[i] = Vec3(p.x, p.y, p.z);
        }
        moved[0] = MakeAggregate(RValue::Struct, a[0].agg->names, fields.data(), fields.size());
        return Value(moved.data());
    };
    const double depth = 0.1 * a[1].v[0];
    const double du = (height_at(Scale(tu, h)) - height_at(Scale(tu, -h))) / (2 * h) * size;
    const double dv = (height_at(Scale(tv, h)) - height_at(Scale(tv, -h))) / (2 * h) * size;
    return Tilted(a[n - 1], a[0], -depth * du, -depth * dv, out);
}

// The bump variants take the texture's arguments with `factor` in place of the colours; their
// generator reads the same positions, so the arguments are laid out as the texture wants.
// perlin_noise_bump_texture: uvw, factor, size, apply_marble, apply_dent, noise_phase,
// noise_levels, absolute_noise, noise_distortion, ridged_noise, high, low, bands, normal.
double PerlinBumpValue(const RValue* a) {
    const RValue texture[14] = {a[0], a[1], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]};
    return PerlinValue(texture);
}

bool PerlinNoiseBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 14) return false;
    return BumpOf<PerlinBumpValue>(a, n, a[2].v[0], out);
}

// worley_noise_bump_texture: uvw, factor, size, mode, metric, apply_marble, apply_dent,
// noise_distortion, high, low, bands, step_threshold, edge, normal.
double WorleyBumpValue(const RValue* a) {
    const RValue texture[14] = {a[0], a[1], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]};
    return WorleyValue(texture);
}

bool WorleyNoiseBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 14) return false;
    return BumpOf<WorleyBumpValue>(a, n, a[2].v[0], out);
}

// flow_noise_bump_texture: uvw, factor, size, phase, levels, absolute_noise, level_gain,
// level_scale, level_progressive_u_scale, level_progressive_v_motion, normal.
double FlowBumpValue(const RValue* a) {
    const RValue texture[11] = {a[0], a[1], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
    return FlowValue(texture);
}

bool FlowNoiseBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 11) return false;
    return BumpOf<FlowBumpValue>(a, n, a[2].v[0], out);
}

// The checker's weight of color1 at a position: 1 inside the cells where an odd number of
// the three coordinates (their fractions) lie below checker_position, 0 in the others. A
// blur ramps the side of u and v linearly over `blur` (in cells) across each edge; the third
// coordinate, 0 all over a surface, sits on an edge and stays sharp.
double CheckerWeight(P3 p, double blur, double position) {
    double odd = 0;  // with a blur, how far the parity is odd
    int axis = 0;
    for (double x : {p.x, p.y, p.z}) {
        const double f = x - std::floor(x);
        double below = f < position ? 1.0 : 0.0;
        if (blur > 0 && axis++ < 2) {
            // Signed distance into [0, position) from its nearer edge (negative outside).
            const double inside = f < position ? std::min(f, position - f) : -std::min(f - position, 1.0 - f);
            below = std::clamp(inside / blur + 0.5, 0.0, 1.0);
        }
        odd = odd * (1 - below) + (1 - odd) * below;
    }
    return odd;
}

// uvw, color1, color2, blur, checker_position
bool CheckerTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 5) return false;
    const RValue* position = Field(a[0], "position");
    const double w = CheckerWeight(position ? ToP3(*position) : P3{0, 0, 0}, a[3].v[0], a[4].v[0]);
    *out = Between(a[2], a[1], w);
    return true;
}

// checker_bump_texture: uvw, factor, blur, checker_position, normal; the checker as height.
double CheckerBumpValue(const RValue* a) {
    const RValue* position = Field(a[0], "position");
    return CheckerWeight(position ? ToP3(*position) : P3{0, 0, 0}, std::max(a[2].v[0], 0.01), a[3].v[0]);
}

bool CheckerBumpTexture(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string*) {
    if (n < 5) return false;
    return BumpOf<CheckerBumpValue>(a, 5, 1.0, out);
}

double Luminance(const double* c) { return Mono(c, 1.0, 2); }

// Hue and saturation helpers of the colour modes: `c` moved to luminance `l`, its
// saturation (max - min) set to `s`.
void SetLuminance(double* c, double l) {
    const double d = l - Luminance(c);
    for (int i = 0; i < 3; ++i) c[i] += d;
    const double lum = Luminance(c), lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (lo < 0 && lum - lo != 0) c[i] = lum + (c[i] - lum) * lum / (lum - lo);
        if (hi > 1 && hi - lum != 0) c[i] = lum + (c[i] - lum) * (1 - lum) / (hi - lum);
    }
}

void SetSaturation(double* c, double s) {
    const double lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) c[i] = hi > lo ? (c[i] - lo) * s / (hi - lo) : 0.0;
}

double Saturation(const double* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// One layer over the colour so far (b), the layer's colour l, before its weight applies.
void BlendMode(int mode, const double* b, const double* l, double* r) {
    for (int i = 0; i < 3; ++i) r[i] = l[i];
    switch (mode) {
        case 1: for (int i = 0; i < 3; ++i) r[i] = b[i] + l[i]; break;                      // add
        case 2: for (int i = 0; i < 3; ++i) r[i] = b[i] * l[i]; break;                      // multiply
        case 3: for (int i = 0; i < 3; ++i) r[i] = 1 - (1 - b[i]) * (1 - l[i]); break;      // screen
        case 4:                                                                             // overlay
            for (int i = 0; i < 3; ++i) r[i] = b[i] < 0.5 ? 2 * b[i] * l[i] : 1 - 2 * (1 - b[i]) * (1 - l[i]);
            break;
        case 5: {  // brightness: the base's hue and saturation at the layer's luminance
            for (int i = 0; i < 3; ++i) r[i] = b[i];
            SetLuminance(r, Luminance(l));
            break;
        }
        case 6: SetLuminance(r, Luminance(b)); break;                                       // color
        case 7: for (int i = 0; i < 3; ++i) r[i] = b[i] + l[i] - 2 * b[i] * l[i]; break;     // exclusion
        case 8: for (int i = 0; i < 3; ++i) r[i] = (b[i] + l[i]) / 2; break;                // average
        case 9: for (int i = 0; i < 3; ++i) r[i] = std::max(b[i], l[i]); break;             // lighten
        case 10: for (int i = 0; i < 3; ++i) r[i] = std::min(b[i], l[i]); break;            // darken
        case 11: for (int i = 0; i < 3; ++i) r[i] = b[i] + l[i]; break;                     // sum
        case 12: for (int i = 0; i < 3; ++i) r[i] = b[i] - l[i]; break;                     // subtract
        case 13: for (int i = 0; i < 3; ++i) r[i] = b[i] + 2 * l[i] - 1; break;             // linear light
        case 14: for (int i = 0; i < 3; ++i) r[i] = std::fabs(b[i] - l[i]); break;          // difference
        case 15:                                                                            // vivid light
            for (int i = 0; i < 3; ++i) {
                r[i] = l[i] < 0.5 ? (l[i] > 0 ? 1 - (1 - b[i]) / (2 * l[i]) : 0.0)
                                  : (l[i] < 1 ? b[i] / (2 * (1 - l[i])) : 1.0);
            }
            break;
        case 16:                                                                            // pin light
            for (int i = 0; i < 3; ++i) r[i] = l[i] < 0.5 ? std::min(b[i], 2 * l[i]) : std::max(b[i], 2 * l[i] - 1);
            break;
        case 17: for (int i = 0; i < 3; ++i) r[i] = b[i] + l[i] >= 1 ? 1.0 : 0.0; break;    // hard mix
        case 18: for (int i = 0; i < 3; ++i) r[i] = l[i] > 0 ? 1 - (1 - b[i]) / l[i] : 0.0; break;  // colour burn
        case 19: for (int i = 0; i < 3; ++i) r[i] = l[i] < 1 ? b[i] / (1 - l[i]) : 1.0; break;      // colour dodge
        case 20: {  // hue: the layer's hue, the base's saturation and luminance
            SetSaturation(r, Saturation(b));
            SetLuminance(r, Luminance(b));
            break;
        }
        case 21: {  // saturation: the layer's saturation, the base's hue and luminance
            for (int i = 0; i < 3; ++i) r[i] = b[i];
            SetSaturation(r, Saturation(l));
            SetLuminance(r, Luminance(b));
            break;
        }
        default: break;  // blend: the layer's colour
    }
    for (int i = 0; i < 3; ++i) r[i] = std::clamp(r[i], 0.0, 1.0);
}

// layers, base, mono_source: each layer in order over the colour so far, mixed in by its
// weight (clamped to [0, 1]); mono from the result as mono_source says (alpha reads 1).
bool BlendColorLayers(const RValue* a, std::size_t n, const ShadingPoint&, RValue* out, std::string* error) {
    if (n < 3) return false;
    if (a[0].kind != RValue::Array || !a[0].agg) {
        *error = "base::blend_color_layers needs an array of layers";
        return false;
    }
    double c[3] = {Num(a[1], 0), Num(a[1], 1), Num(a[1], 2)};
    for (const RValue& layer : a[0].agg->items) {
        const RValue* colour = Field(layer, "layer_color");
        const RValue* weight = Field(layer, "weight");
        const RValue* mode = Field(layer, "mode");
        if (!colour || !weight || !mode) return false;
        const double l[3] = {Num(*colour, 0), Num(*colour, 1), Num(*colour, 2)};
        double blended[3];
        BlendMode(ToInteger<int>(mode->v[0]), c, l, blended);
        const double w = std::clamp(weight->v[0], 0.0, 1.0);
        for (int i = 0; i < 3; ++i) c[i] = c[i] + (blended[i] - c[i]) * w;
    }
    // Alpha reads 1: the layers have none.
    *out = TextureReturn(c, Mono(c, 1.0, ToInteger<int>(a[2].v[0])));
    return true;
}

}  // namespace

void AddGeneratorIntrinsics(IntrinsicTable& table) {
    table.insert({
        {"::base::checker_texture", {CheckerTexture, false, true}},
        {"::base::checker_bump_texture", {CheckerBumpTexture, false, true}},
        {"::base::perlin_noise_texture", {PerlinNoiseTexture, false, true}},
        {"::base::perlin_noise_bump_texture", {PerlinNoiseBumpTexture, false, true}},
        {"::base::worley_noise_texture", {WorleyNoiseTexture, false, true}},
        {"::base::worley_noise_bump_texture", {WorleyNoiseBumpTexture, false, true}},
        {"::base::flow_noise_texture", {FlowNoiseTexture, false, true}},
        {"::base::flow_noise_bump_texture", {FlowNoiseBumpTexture, false, true}},
        {"::base::flake_noise_texture", {FlakeNoiseTexture, false, true}},
        {"::base::flake_noise_bump_texture", {FlakeNoiseBumpTexture, false, true}},
        {"::base::blend_color_layers", {BlendColorLayers, false, true}},
    });
}

}  // namespace mdlsdk
