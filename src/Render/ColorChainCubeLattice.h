#pragma once
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/ColorChainCube.h"
#include "Render/PerceptualValues.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// What the parts of ColorChainCube share: how a lattice point is stored and read, the
// tetrahedral interpolation between points, how far apart two colours are in 8-bit sRGB
// levels (the measure every check of the lattice and of a refined cell uses), and the
// refined cell itself. Internal to ColorChainCube*.cpp; pure functions, safe on any thread.
namespace quill {
namespace chaincube {

typedef float Vec4 __attribute__((vector_size(16)));

// Floats per lattice point: its three perceptual channels. A point is read as four
// floats (the fourth, the next point's red or a pad at the end, is not used), so the
// lattices touch three quarters of the memory four floats a point would.
constexpr int kStride = 3;

inline Vec4 load(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Tetrahedral interpolation inside the cell whose lower corner is c: the tetrahedron
// that holds (fx, fy, fz) is walked from the lower corner along the axes in
// decreasing order of the fractions.
inline Vec4 interpolate(const float* c, std::ptrdiff_t dx, std::ptrdiff_t dy, std::ptrdiff_t dz, float fx, float fy,
                        float fz) {
    // The six tetrahedra, chosen without branches (neighbouring pixels of a gradient
    // fall in different ones, which a branch would mispredict): each walks from c000
    // to the corner A, then B, then c111, weighted by the fractions in the walk's order.
    // Ties go where the comparisons below send them; every tetrahedron computes
    // c000 + w1·(A − c000) + w2·(B − A) + w3·(c111 − B).
    const int c1 = fx >= fy, c2 = fy >= fz, c3 = fx >= fz, c4 = fz >= fy, c5 = fz >= fx;
    const int k = c1 ? (1 - c2) * (2 - c3) : 3 + (1 - c4) * (2 - c5);
    // x, y, z first, then ... (0: x y z, 1: x z y, 2: z x y, 3: z y x, 4: y z x, 5: y x z)
    static constexpr unsigned char kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}};
    const std::ptrdiff_t step[3] = {dx, dy, dz};
    const float f[3] = {fx, fy, fz};
    const unsigned char* order = kOrder[k];
    const std::ptrdiff_t a = step[order[0]], b = a + step[order[1]];
    const Vec4 c000 = load(c), c111 = load(c + dx + dy + dz), ca = load(c + a), cb = load(c + b);
    return c000 + f[order[0]] * (ca - c000) + f[order[1]] * (cb - ca) + f[order[2]] * (c111 - cb);
}

// The slope of the sRGB curve at white (1.055 / 2.4), against straight linear values.
constexpr float kSlopeAtWhite = 0.44f;

// A straight linear value in sRGB form, clipped to 0…1 as 8-bit output clips it; with
// `beyondWhite`, a value above white continues along the curve's slope at white.
inline float encodedLevel(const SRGBCurve& curve, float linear, bool beyondWhite) {
    if (beyondWhite && linear > 1) return 1 + kSlopeAtWhite * (linear - 1);
    return curve.encode(std::clamp(linear, 0.f, 1.f));
}

// The largest difference of the three channels in 8-bit sRGB levels, measured as
// encodedLevel() does; 255 for a non-number.
inline float levelsApart(const float* exact, const float* near, bool beyondWhite) {
    const SRGBCurve& curve = SRGBCurve::shared();
    float worst = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const float d = std::abs(encodedLevel(curve, exact[k], beyondWhite) - encodedLevel(curve, near[k], beyondWhite));
        worst = std::isnan(d) ? 1.f : std::max(worst, d);
    }
    return worst * 255;
}

// An upper bound of the slope of encodedLevel() at and above a straight linear value
// `low` (the slope never grows with the value: 12.92 up to the curve's joint near black,
// 1.055 / 2.4 · x^(1/2.4 − 1) above it, nothing above white when clipped, 0.44 beyond it
// when not), by quarter octaves, 2 % over the curve's own slope at a quarter octave's lower
// end so that the tables encode() interpolates (within 2e-7 of the curve) stay under it.
class EncodedSlopeBound {
public:
    EncodedSlopeBound() {
        for (int i = 0; i < kBins; ++i) {
            const double low = std::ldexp(1.0 + 0.25 * (i % 4), i / 4 + kLowestOctave);
            const double slope = low <= 0.0031308 ? 12.92 : 1.055 / 2.4 * std::pow(low, 1 / 2.4 - 1);
            bound_[std::size_t(i)] = float(std::max(std::min(slope, 12.92), double(kSlopeAtWhite)) * 1.02);
        }
    }
    float operator()(float low) const {
        if (!(low > 0.0031308f)) return 12.92f * 1.02f;  // at or below the joint, and NaN
        if (!(low < 1)) return kSlopeAtWhite * 1.02f;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(low);
        // The exponent and the two highest bits of the mantissa: the quarter octave.
        const int bin = int(bits >> 21) - ((127 + kLowestOctave) << 2);
        return bound_[std::size_t(std::clamp(bin, 0, kBins - 1))];
    }

private:
    static constexpr int kLowestOctave = -9;              // 2⁻⁹, below the joint at 0.0031308
    static constexpr int kBins = 4 * (0 - kLowestOctave);  // quarter octaves up to white
    std::array<float, kBins> bound_{};
};

// True when the three channels of `near` are surely within `tolerance` 8-bit levels
// of `exact` as levelsApart() measures them (with or without `beyondWhite`): each
// difference times the bound of the curve's slope at the lower of the two values. A
// false answer decides nothing (levelsApart() then does); NaN and infinities are never
// within.
inline bool surelyWithin(const float* exact, const float* near, float tolerance) {
    static const EncodedSlopeBound slopeAbove;
    for (std::size_t k = 0; k < 3; ++k) {
        const float d = std::abs(exact[k] - near[k]);
        if (!(d * slopeAbove(std::min(exact[k], near[k])) * 255 <= tolerance)) return false;
    }
    return true;
}

// True when the three perceptual channels of `near` (lanes 0 to 2) are surely within
// `tolerance` 8-bit levels of the straight linear `exact` as levelsApart() measures them:
// against the perceptual form the steepest slope of the sRGB curve is 1.446 (at the
// joint near black, 1.44 as the bend check has it), 0.88 · u beyond white, below that
// up to u = 1.6, where the test gives up. A false answer decides nothing.
inline bool surelyWithinPerceptual(const float* exact, Vec4 near, float tolerance) {
    const __m128 root = _mm_sqrt_ps(_mm_loadu_ps(exact));  // NaN below 0: not within
    Vec4 u;
    std::memcpy(&u, &root, sizeof u);
    const Vec4 d = u - near;
    for (int k = 0; k < 3; ++k)
        if (!(std::abs(d[k]) * (1.446f * 1.02f * 255) <= tolerance && u[k] <= 1.6f && near[k] <= 1.6f)) return false;
    return true;
}

// A perceptual value as the bend check measures it: clipped to 0…1 as 8-bit output
// clips, and scaled by the steepest slope of the sRGB curve against that form (1.44,
// at the joint near black), in 8-bit levels. With `beyondWhite`, a value above white
// continues along the curve's slope at white against that form (0.88).
inline float bendMeasure(float perceptual, bool beyondWhite) {
    if (beyondWhite && perceptual > 1) return 255 * (1.44f + 0.88f * (perceptual - 1));
    return 255 * 1.44f * std::clamp(perceptual, 0.f, 1.f);
}

}  // namespace chaincube

struct ColorChainCube::Refined {
    static constexpr int kParts = kFine - 1;
    std::array<float, std::size_t(kFine) * kFine * kFine * chaincube::kStride + 1> entries;  // perceptual, red fastest, a pad
    // The parts whose verdict is known, a bit each (part (z·P + y)·P + x, P = kParts):
    // those the finer lattice bends at from the start, each other one once checked.
    // Whether a known part is served is its slot's part mark (partMarks_).
    mutable std::atomic<std::uint64_t> known{0};
    int corner[3] = {};     // the cell's lower corner on the lattice
    std::int32_t slot = 0;  // its slot among the marked cells
    static_assert(kParts * kParts * kParts <= 64, "a cell's part marks fit one word");
};

}  // namespace quill
