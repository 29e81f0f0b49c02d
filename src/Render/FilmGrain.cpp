#include "Render/FilmGrain.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/SRGBCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quill {

namespace {

constexpr float kSeed = 1.0f;

// sin of a single-precision argument, rounded to single precision: a polynomial in
// double after an exact reduction, several times cheaper than the library's sine and
// the same on every run and thread. The hash multiplies the sine by 43758, so only a
// sine rounded like this one gives every implementation of the formula the same grain.
float sine(float x) {
    constexpr double twoPi = 2 * std::numbers::pi, pi = std::numbers::pi, halfPi = pi / 2;
    double r = double(x) - std::nearbyint(double(x) * (1 / twoPi)) * twoPi;  // −π…π
    if (r > halfPi)
        r = pi - r;
    else if (r < -halfPi)
        r = -pi - r;
    // Taylor series to r^17: below 1e-13 on −π/2…π/2.
    const double r2 = r * r;
    double p = 1.0 / 355687428096000.0;  // 1/17!
    p = p * r2 - 1.0 / 1307674368000.0;
    p = p * r2 + 1.0 / 6227020800.0;
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    p = p * r2 + 1.0;
    return float(r * p);
}

float fract(float v) { return v - std::floor(v); }

float hash21(float x, float y, float seed) { return fract(sine(x * 127.1f + y * 311.7f + seed) * 43758.5453123f); }

float smoothstep01(float f) { return f * f * (3.f - 2.f * f); }

float mix(float a, float b, float t) { return a + (b - a) * t; }

// clamp(x, 0, 1)^(1 / g) for g ≥ 0.01.
float gammaCurve(float oneOverG, float x) {
    x = std::clamp(x, 0.f, 1.f);
    return x > 0 ? std::exp2(std::log2(x) * oneOverG) : 0.f;
}

float development(float luma, float shadows, float highs) {
    const float x = std::clamp(luma, 0.f, 1.f) * 255.f;
    if (x < 160.f) return 0.5f - (160.f - x) * (0.5f - shadows) / 160.f;
    if (x < 200.f) return 0.5f;
    return 0.5f - (x - 200.f) * (0.5f - highs) / 55.f;
}

struct Grain {
    float cell, coarseCell, coarseMix, overall, highs, shadows, cropTop, cropLow;
};

// The hashes of two neighbouring lattice rows over the lattice columns a row of
// pixels touches: neighbouring pixels share lattice points, so each hash is computed
// once per row instead of four times per pixel.
class LatticeRows {
public:
    void fill(float cell, float seed, float py, std::int64_t x0, int count) {
        const float fy = py / cell;
        const float iy = std::floor(fy);
        uy_ = smoothstep01(fy - iy);
        cell_ = cell;
        first_ = std::int64_t(std::floor((float(x0) + 0.5f) / cell));
        const std::int64_t last = std::int64_t(std::floor((float(x0 + count - 1) + 0.5f) / cell)) + 1;
        const std::size_t n = std::size_t(last - first_ + 1);
        below_.resize(n);
        above_.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            const float ix = float(first_ + std::int64_t(j));
            below_[j] = hash21(ix, iy, seed);
            above_[j] = hash21(ix, iy + 1, seed);
        }
    }

    float noise(float px) const {
        const float fx = px / cell_;
        const float ix = std::floor(fx);
        const float ux = smoothstep01(fx - ix);
        const std::size_t j = std::size_t(std::int64_t(ix) - first_);
        const float a = below_[j], b = below_[j + 1], c = above_[j], d = above_[j + 1];
        return mix(a, b, ux) + (c - a) * uy_ * (1 - ux) + (d - b) * ux * uy_;
    }

private:
    std::vector<float> below_, above_;
    std::int64_t first_ = 0;
    float cell_ = 1, uy_ = 0;
};

void grainRow(const Grain& grain, float* rgba, int count, std::int64_t x0, std::int64_t y) {
    thread_local LatticeRows fine, coarse;
    const float py = float(y) + 0.5f;
    fine.fill(grain.cell, kSeed, py, x0, count);
    coarse.fill(grain.coarseCell, kSeed + 17, py, x0, count);
    const SRGBCurve& curve = SRGBCurve::shared();
    for (int i = 0; i < count; ++i, rgba += 4) {
        const float px = float(x0 + i) + 0.5f;
        const float n = mix(fine.noise(px), coarse.noise(px), grain.coarseMix);
        const float r = curve.encode(rgba[0]), g = curve.encode(rgba[1]), b = curve.encode(rgba[2]);
        const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
        const float oneOverG = 1.f / std::max(1.5f * luma + 0.5f, 0.01f);
        const float q = gammaCurve(oneOverG, n) - gammaCurve(oneOverG, 0.5f);
        const float d = development(luma, grain.shadows, grain.highs);
        const float out = luma * (1 - grain.cropTop - grain.cropLow) + grain.cropLow + d * grain.overall * q;
        const float offset = out - luma;
        rgba[0] = curve.decode(std::clamp(r + offset, 0.f, 1.f));
        rgba[1] = curve.decode(std::clamp(g + offset, 0.f, 1.f));
        rgba[2] = curve.decode(std::clamp(b + offset, 0.f, 1.f));
    }
}

}  // namespace

std::optional<FilmGrainParameters> filmGrainParameters(FilmGrainPreset preset) {
    switch (preset) {
    case FilmGrainPreset::off:
        return std::nullopt;
    case FilmGrainPreset::fine:
        return FilmGrainParameters{0.8f, 0.25f};
    case FilmGrainPreset::medium:
        return FilmGrainParameters{1.35f, 0.40f};
    case FilmGrainPreset::coarse:
        return FilmGrainParameters{1.67f, 0.55f};
    }
    return std::nullopt;
}

Image applyFilmGrain(const Image& image, FilmGrainPreset preset, double strength) {
    const auto parameters = filmGrainParameters(preset);
    if (!parameters || !(strength > 0.001)) return image;
    const Rect extent = image.extent();
    if (image.isEmpty() || !(extent.width > 8) || !(extent.height > 8)) return image;

    const float s = float(std::min(strength, 1.0));
    Grain grain;
    grain.cell = std::max(parameters->grainSize, 0.35f);
    grain.coarseCell = grain.cell * 2.4f;
    grain.coarseMix = std::clamp(parameters->coarseMix, 0.f, 1.f);
    grain.overall = 0.35f + 0.65f * s;
    grain.highs = 0.08f + 0.22f * s;
    grain.shadows = 0.08f + 0.17f * s;
    grain.cropTop = grain.overall * grain.highs / 12;
    grain.cropLow = grain.overall * grain.shadows / 20;

    FilterTrace::record("filmGrain", {{"grainSize", {parameters->grainSize}},
                                      {"coarseMix", {parameters->coarseMix}},
                                      {"overall", {grain.overall}},
                                      {"highs", {grain.highs}},
                                      {"shadows", {grain.shadows}},
                                      {"seed", {kSeed}}});
    return applyColorFunction(image, [grain](float* rgba, int count, std::int64_t x0, std::int64_t y) {
        grainRow(grain, rgba, count, x0, y);
    }).cropped(extent);
}

}  // namespace quill
