#include "Render/FilmGrain.h"

// The 8-lane vectors below never cross this file's boundary (everything taking or
// returning them is internal and inlined), so the note that their calling convention
// differs with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/SixteenPixels.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Platform/Imaging/TargetClones.h"
#include "Render/RecentlyUsed.h"
#include "Render/RenderValues.h"
#include "Render/Vignette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace quill {

namespace {

constexpr float kSeed = 1.0f;

// sin of single-precision arguments, a vector at a time, rounded to single precision: a
// polynomial in double after an exact reduction, several times cheaper than the
// library's sine and the same on every run and thread. The hash multiplies the sine
// by 43758, so only a sine rounded like this one gives every implementation of the
// formula the same grain.
typedef double D8 __attribute__((vector_size(64)));

template <typename D>
inline __attribute__((always_inline)) D sine(D x) {
    constexpr double twoPi = 2 * std::numbers::pi, pi = std::numbers::pi, halfPi = pi / 2;
    constexpr double roundingShift = 6755399441055744.0;  // 1.5·2^52: adding it rounds to a whole number
    const D turns = (x * (1 / twoPi) + roundingShift) - roundingShift;
    D r = x - turns * twoPi;  // −π…π
    r = r > halfPi ? pi - r : (r < -halfPi ? -pi - r : r);
    // Taylor series to r^17: below 1e-13 on −π/2…π/2.
    const D r2 = r * r;
    D p = r2 * (1.0 / 355687428096000.0) - 1.0 / 1307674368000.0;
    p = p * r2 + 1.0 / 6227020800.0;
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    p = p * r2 + 1.0;
    return r * p;
}

float fract(float v) { return v - std::floor(v); }

// hash21(p, seed) = fract(sin(p.x·127.1 + p.y·311.7 + seed)·43758.5453) of the lattice
// points first … first + columns − 1 of lattice row y into out, eight at a time (out
// has room for whole eights). The sum is taken in single precision, point x + 1 as
// the float x plus one, and the sine as sine() rounds it, with no fused multiply-adds
// in any build, so every processor gives the same grain.
__attribute__((QUILL_CLONES("avx512f", "avx2", "default"), optimize("fp-contract=off"))) void hashLatticeRow(
    std::int64_t first, std::size_t columns, float y, float seed, float* out) {
    const float across = y * 311.7f;
    for (std::size_t j = 0; j < columns; j += 8) {
        D8 arguments;
        for (int k = 0; k < 8; k += 2) {
            const float x = float(first + std::int64_t(j) + k);
            arguments[k] = double(x * 127.1f + across + seed);
            arguments[k + 1] = double((x + 1) * 127.1f + across + seed);
        }
        const D8 sines = sine(arguments);
        for (int k = 0; k < 8; ++k) out[j + std::size_t(k)] = fract(float(sines[k]) * 43758.5453123f);
    }
}

float smoothstep01(float f) { return f * f * (3.f - 2.f * f); }

float mix(float a, float b, float t) { return a + (b - a) * t; }

// The tone arithmetic runs on eight pixels at once (two halves where the processor
// has no 256-bit vectors; the AVX2 build of grainPixels runs them as one).
constexpr int kLanes = 8;
typedef float F4 __attribute__((vector_size(4 * kLanes)));
typedef std::int32_t I4 __attribute__((vector_size(4 * kLanes)));

#define GRAIN_INLINE inline __attribute__((always_inline))

// The helpers below take any vector of floats V with its integer vector VI of the same
// shape: eight lanes (F4, I4) or, in the AVX-512 loop, sixteen (F16, I16).
typedef float F16 __attribute__((vector_size(64)));
typedef std::int32_t I16 __attribute__((vector_size(64)));
template <typename V>
struct IntsOf;
template <>
struct IntsOf<F4> {
    using type = I4;
};
template <>
struct IntsOf<F16> {
    using type = I16;
};

template <typename V = F4>
GRAIN_INLINE V splat(float v) {
    return V{} + v;
}
template <typename V>
GRAIN_INLINE V clamp01(V v) {
    return v < 0.f ? splat<V>(0) : (v > 1.f ? splat<V>(1) : v);
}
template <typename V>
GRAIN_INLINE V floorLanes(V x) {  // |x| < 2^31
    using VI = typename IntsOf<V>::type;
    const V truncated = __builtin_convertvector(__builtin_convertvector(x, VI), V);
    return truncated + __builtin_convertvector(truncated > x, V);  // −1 where truncation went up
}

// Base-2 logarithm (x > 0) and power by polynomials on the float's exponent and
// mantissa, within about 1e-6 of the library's: the grain term is a difference of two
// powers scaled by at most 0.5, so their error never reaches an 8-bit step, and the
// library calls would cost more than the rest of the pixel.
GRAIN_INLINE F4 log2v(F4 x) {
    const I4 bits = (I4)x;
    const F4 exponent = __builtin_convertvector(((bits >> 23) & 0xff) - 127, F4);
    const F4 m = (F4)((bits & 0x007fffff) | 0x3f800000);  // mantissa in [1, 2)
    // log2(m) = 2·atanh(t)/ln 2 with t = (m − 1)/(m + 1) ∈ [0, 1/3).
    const F4 t = (m - 1.f) / (m + 1.f), t2 = t * t;
    const F4 series = 1.f + t2 * (1.f / 3 + t2 * (1.f / 5 + t2 * (1.f / 7 + t2 * (1.f / 9 + t2 * (1.f / 11)))));
    return exponent + t * series * float(2 / std::numbers::ln2);
}

template <typename V>
GRAIN_INLINE V exp2v(V y) {
    using VI = typename IntsOf<V>::type;
    y = y < -126.f ? splat<V>(-126) : (y > 126.f ? splat<V>(126) : y);
    const V whole = floorLanes(y);
    const V f = (y - whole) * float(std::numbers::ln2);  // 2^frac = e^f, f ∈ [0, ln 2)
    const V e =
        1.f + f * (1.f + f * (1.f / 2 +
                              f * (1.f / 6 + f * (1.f / 24 + f * (1.f / 120 + f * (1.f / 720 + f * (1.f / 5040)))))));
    return e * (V)((__builtin_convertvector(whole, VI) + 127) << 23);
}

struct Grain {
    float cell, coarseCell, coarseMix, overall, highs, shadows, cropTop, cropLow;
    int samples = 1;  // per axis and pixel: the noise is the mean of samples² points
};

// Value noise over one lattice along a row of pixels. Neighbouring pixels share
// lattice points, and the rows of a render band share the lattice columns and often a
// lattice row, so each hash and each column weight is computed once and kept (per
// thread) for as long as the next row can use it. The values depend only on the
// lattice, never on what was computed before, so caching does not change the grain.
class LatticeNoise {
public:
    // `offset`: where in each pixel the noise is taken (0.5: its centre).
    void prepareRow(float cell, float seed, std::int64_t x0, int count, float py, float offset = 0.5f) {
        if (cell != cell_ || seed != seed_ || x0 != x0_ || count != count_ || offset != offset_) {
            cell_ = cell, seed_ = seed, x0_ = x0, count_ = count, offset_ = offset;
            prepareColumns();
            hasRows_ = false;
        }
        const float fy = py / cell;
        const float iy = std::floor(fy);
        uy_ = smoothstep01(fy - iy);
        if (hasRows_ && iy == iy_) return;
        if (hasRows_ && iy == iy_ + 1) {
            below_.swap(above_);
            hashRow(iy + 1, above_);
        } else if (hasRows_ && iy == iy_ - 1) {  // renders go down the picture, row after row
            above_.swap(below_);
            hashRow(iy, below_);
        } else {
            hashRow(iy, below_);
            hashRow(iy + 1, above_);
        }
        iy_ = iy;
        hasRows_ = true;
    }

    // The prepared row as plain arrays, for the vector loop of mixedNoiseRow.
    struct Row {
        const std::uint32_t* column;
        const float* ux;
        const float* below;
        const float* above;
        float uy;
    };
    Row row() const { return {column_.data(), ux_.data(), below_.data(), above_.data(), uy_}; }

    // The noise at pixel i of the prepared row.
    float at(int i) const {
        const std::size_t j = column_[std::size_t(i)];
        const float ux = ux_[std::size_t(i)];
        const float a = below_[j], b = below_[j + 1], c = above_[j], d = above_[j + 1];
        return mix(a, b, ux) + (c - a) * uy_ * (1 - ux) + (d - b) * ux * uy_;
    }

private:
    void prepareColumns() {
        first_ = std::int64_t(std::floor((float(x0_) + offset_) / cell_));
        const std::int64_t last = std::int64_t(std::floor((float(x0_ + count_ - 1) + offset_) / cell_)) + 1;
        columns_ = std::size_t(last - first_ + 1);
        column_.resize(std::size_t(count_));
        ux_.resize(std::size_t(count_));
        for (int i = 0; i < count_; ++i) {
            const float fx = (float(x0_ + i) + offset_) / cell_;
            const float ix = std::floor(fx);
            column_[std::size_t(i)] = std::uint32_t(std::int64_t(ix) - first_);
            ux_[std::size_t(i)] = smoothstep01(fx - ix);
        }
    }

    void hashRow(float iy, std::vector<float>& out) const {
        out.resize((columns_ + 7) / 8 * 8);  // whole eights
        hashLatticeRow(first_, columns_, iy, seed_, out.data());
    }

    float cell_ = 0, seed_ = 0, offset_ = 0.5f;
    std::int64_t x0_ = 0;
    int count_ = -1;
    std::int64_t first_ = 0;
    std::size_t columns_ = 0;
    std::vector<std::uint32_t> column_;
    std::vector<float> ux_;
    bool hasRows_ = false;
    float iy_ = 0, uy_ = 0;
    std::vector<float> below_, above_;
};

// log2 of the noise clamped to 0…1, as grainOffset takes it: kNoPower where the
// clamped noise is 0 (its power is 0).
constexpr float kNoPower = -1e30f;
GRAIN_INLINE F4 noiseLog(F4 n) {
    const F4 x = clamp01(n);
    return x > 0.f ? log2v(x > 0.f ? x : splat(1)) : splat(kNoPower);
}

// The grain offset of eight (or sixteen) pixels from their noise (as noiseLog gives
// it) and sRGB-encoded colour, in three parts: the luma, the noise term q and the
// development weight d over the 8-bit tone.
template <typename V>
GRAIN_INLINE V grainLuma(V r, V g, V b) {
    return 0.299f * r + 0.587f * g + 0.114f * b;
}
template <typename V>
GRAIN_INLINE V grainNoiseTerm(V logNoise, V luma) {
    V gamma = 1.5f * luma + 0.5f;
    gamma = gamma < 0.01f ? splat<V>(0.01f) : gamma;
    const V oneOverG = 1.f / gamma;
    // gammaCurve(g, n) − gammaCurve(g, 0.5) with gammaCurve(g, x) = clamp(x, 0, 1)^(1/g).
    const V power = logNoise > kNoPower ? exp2v(logNoise * oneOverG) : splat<V>(0);
    return power - exp2v(-oneOverG);
}
template <typename V>
GRAIN_INLINE V grainTone(V luma) {
    return clamp01(luma) * 255.f;
}
template <typename V>
GRAIN_INLINE V shadowSide(const Grain& grain, V tone) {
    return 0.5f - (160.f - tone) * (0.5f - grain.shadows) / 160.f;
}
template <typename V>
GRAIN_INLINE V highlightSide(const Grain& grain, V tone) {
    return 0.5f - (tone - 200.f) * (0.5f - grain.highs) / 55.f;
}
template <typename V>
GRAIN_INLINE V grainFromParts(const Grain& grain, V luma, V q, V d) {
    const V out = luma * (1 - grain.cropTop - grain.cropLow) + grain.cropLow + d * grain.overall * q;
    return out - luma;
}
template <typename V>
GRAIN_INLINE V grainOffset(const Grain& grain, V logNoise, V r, V g, V b) {
    const V luma = grainLuma(r, g, b);
    const V q = grainNoiseTerm(logNoise, luma);
    const V tone = grainTone(luma);
    const V d = tone < 160.f ? shadowSide(grain, tone) : (tone < 200.f ? splat<V>(0.5f) : highlightSide(grain, tone));
    return grainFromParts(grain, luma, q, d);
}

constexpr int kMaxGrainSamples = 4;

// LatticeNoise::at for eight pixels from i, with the same operations in the same order.
GRAIN_INLINE F4 latticeAt(const LatticeNoise::Row& l, int i) {
    F4 a, b, c, d, ux;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t j = l.column[i + k];
        a[k] = l.below[j], b[k] = l.below[j + 1], c[k] = l.above[j], d[k] = l.above[j + 1];
    }
    std::memcpy(&ux, l.ux + i, sizeof ux);
    return (a + (b - a) * ux) + (c - a) * l.uy * (1.f - ux) + (d - b) * ux * l.uy;
}

// noise[i] = mix(fine.at(i), coarse.at(i), coarseMix) over a prepared row, eight pixels at a time.
__attribute__((QUILL_CLONES("avx2", "default"))) void mixedNoiseRow(const LatticeNoise& fine, const LatticeNoise& coarse,
                                                                     float coarseMix, float* noise, int count) {
    const LatticeNoise::Row f = fine.row(), c = coarse.row();
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const F4 nf = latticeAt(f, i), nc = latticeAt(c, i);
        const F4 n = nf + (nc - nf) * coarseMix;
        std::memcpy(noise + i, &n, sizeof n);
    }
    for (; i < count; ++i) noise[i] = mix(fine.at(i), coarse.at(i), coarseMix);
}

// The mixed noise of a row of pixels: at their centres, or the mean over a grid of
// samples² points spread evenly over each pixel.
void noiseRow(const Grain& grain, float* noise, int count, std::int64_t x0, std::int64_t y) {
    // One lattice pair per horizontal sample position, so each keeps its rows cached.
    thread_local std::array<LatticeNoise, kMaxGrainSamples> fine, coarse;
    const int k = std::clamp(grain.samples, 1, kMaxGrainSamples);
    if (k == 1) {
        const float py = float(y) + 0.5f;
        fine[0].prepareRow(grain.cell, kSeed, x0, count, py);
        coarse[0].prepareRow(grain.coarseCell, kSeed + 17, x0, count, py);
        mixedNoiseRow(fine[0], coarse[0], grain.coarseMix, noise, count);
        return;
    }
    std::fill(noise, noise + count, 0.f);
    for (int sy = 0; sy < k; ++sy) {
        const float py = float(y) + (float(sy) + 0.5f) / float(k);
        for (int sx = 0; sx < k; ++sx) {
            const float offset = (float(sx) + 0.5f) / float(k);
            LatticeNoise& f = fine[std::size_t(sx)];
            LatticeNoise& c = coarse[std::size_t(sx)];
            f.prepareRow(grain.cell, kSeed, x0, count, py, offset);
            c.prepareRow(grain.coarseCell, kSeed + 17, x0, count, py, offset);
            for (int i = 0; i < count; ++i) noise[i] += mix(f.at(i), c.at(i), grain.coarseMix);
        }
    }
    const float mean = 1.f / float(k * k);
    for (int i = 0; i < count; ++i) noise[i] *= mean;
}

// noiseLog of count values in place, eight at a time.
__attribute__((QUILL_CLONES("avx2", "default"))) void noiseLogs(float* out, int count) {
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        F4 n;
        std::memcpy(&n, out + i, sizeof n);
        n = noiseLog(n);
        std::memcpy(out + i, &n, sizeof n);
    }
    if (i < count) {
        F4 n = splat(0);
        std::memcpy(&n, out + i, std::size_t(count - i) * sizeof(float));
        n = noiseLog(n);
        std::memcpy(out + i, &n, std::size_t(count - i) * sizeof(float));
    }
}

// noiseLog of the mixed noise of a row of pixels.
void noiseLogRow(const Grain& grain, float* out, int count, std::int64_t x0, std::int64_t y) {
    noiseRow(grain, out, count, x0, y);
    noiseLogs(out, count);
}

// The noise of one grain over a whole-pixel rectangle (as noiseLog gives it), computed on first use and kept
// for the next renders of the same picture (a preview is rendered again on every
// slider change): the noise depends only on the position and the grain, so the kept
// values are exactly those a render would compute.
class NoiseTile {
public:
    NoiseTile(const Grain& grain, std::int64_t x, std::int64_t y, int width, int height)
        : grain_(grain), x_(x), y_(y), width_(width), height_(height) {}

    bool matches(const Grain& g, std::int64_t x, std::int64_t y, int width, int height) const {
        return g.cell == grain_.cell && g.coarseCell == grain_.coarseCell && g.coarseMix == grain_.coarseMix &&
               g.samples == grain_.samples && x == x_ && y == y_ && width == width_ && height == height_;
    }
    // noiseLog of the noise of row y from column x0, or null when that row part is not inside.
    const float* row(std::int64_t x0, int count, std::int64_t y) const {
        if (y < y_ || y >= y_ + height_ || x0 < x_ || x0 + count > x_ + width_) return nullptr;
        std::call_once(filled_, [this] {
            noise_.resize(std::size_t(width_) * std::size_t(height_));
            imaging::parallelFor(height_, 8, [this](std::int64_t r0, std::int64_t r1) {
                for (std::int64_t r = r0; r < r1; ++r)
                    noiseLogRow(grain_, noise_.data() + std::size_t(r) * std::size_t(width_), width_, x_, y_ + r);
            });
        });
        return noise_.data() + std::size_t(y - y_) * std::size_t(width_) + std::size_t(x0 - x_);
    }

private:
    Grain grain_;
    std::int64_t x_, y_;
    int width_, height_;
    mutable std::once_flag filled_;
    mutable std::vector<float> noise_;
};

// Tiles up to the size of a large preview (a 2560 px square proxy) are kept, the last
// two used.
constexpr std::int64_t kMaxTilePixels = std::int64_t(2560) * 2560;

std::shared_ptr<const NoiseTile> noiseTile(const Grain& grain, const Rect& extent) {
    const std::int64_t x0 = std::int64_t(std::ceil(extent.minX() - 0.5)), x1 = std::int64_t(std::ceil(extent.maxX() - 0.5));
    const std::int64_t y0 = std::int64_t(std::ceil(extent.minY() - 0.5)), y1 = std::int64_t(std::ceil(extent.maxY() - 0.5));
    if (x1 <= x0 || y1 <= y0 || (x1 - x0) > kMaxTilePixels / (y1 - y0)) return nullptr;
    static RecentlyUsed<NoiseTile, 2> tiles;
    const int w = int(x1 - x0), h = int(y1 - y0);
    return tiles.find([&](const NoiseTile& t) { return t.matches(grain, x0, y0, w, h); },
                      [&] { return std::make_shared<const NoiseTile>(grain, x0, y0, w, h); });
}

// The sRGB encode of the grain's colours: the curve's power segment as kPieces quartics
// in t = √v, piece i = ⌊kPieces·t⌋ (the last one up to t = 1) in u = kPieces·t − i,
// each through the exact curve at five Chebyshev points of its part above the straight
// segment and evaluated by Horner's rule in single precision, each multiply and add
// rounded on its own. Within 9e-8 of the exact curve on 0…1 (SRGBCurve's table: 2e-7),
// and its 160 coefficients fit ten 512-bit registers: sixteen pixels take a channel's
// values with five register permutes instead of gathers from a table. The straight
// segment and values outside 0…1 (or NaN) are as SRGBCurve gives them.
// Polynomials in u of `Degree` through f(i, u) at Degree + 1 Chebyshev points of
// [from(i), 1], for pieces i < `count`: Newton's form, then the monomial one, its
// coefficients rounded to floats into c[k][i] (of u^k).
template <int Degree, class From, class F>
void fitPieces(float (&c)[Degree + 1][32], int count, From from, F f) {
    constexpr int n = Degree + 1;
    for (int i = 0; i < count; ++i) {
        const double a = from(i);
        if (a >= 1) continue;
        double x[n], d[n];
        for (int k = 0; k < n; ++k) {
            x[k] = (a + 1) / 2 + (1 - a) / 2 * std::cos(std::numbers::pi * (k + 0.5) / n);
            d[k] = f(i, x[k]);
        }
        for (int j = 1; j < n; ++j)
            for (int k = n - 1; k >= j; --k) d[k] = (d[k] - d[k - 1]) / (x[k] - x[k - j]);
        double monomial[n] = {}, basis[n] = {1};
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) monomial[k] += d[j] * basis[k];
            for (int k = n - 1; k >= 0; --k) basis[k] = (k > 0 ? basis[k - 1] : 0) - x[j] * basis[k];
        }
        for (int k = 0; k < n; ++k) c[k][i] = float(monomial[k]);
    }
}

struct GrainEncode {
    static constexpr int kPieces = 32, kDegree = 4;
    alignas(64) float c[kDegree + 1][kPieces];  // c[k][i]: the coefficient of u^k in piece i

    static const GrainEncode& shared() {
        static const GrainEncode e = [] {
            GrainEncode made{};
            // A piece's part above the joint with the straight segment, in u; below it
            // the piece is never read.
            const double joint = std::sqrt(0.0031308) * kPieces;
            fitPieces<kDegree>(
                made.c, kPieces, [&](int i) { return std::clamp(joint - i, 0.0, 1.0); },
                [](int i, double u) {
                    const double t = (i + u) / kPieces;
                    return 1.055 * std::pow(t * t, 1 / 2.4) - 0.055;
                });
            return made;
        }();
        return e;
    }
};

// One value.
__attribute__((optimize("fp-contract=off"))) float grainEncode(const GrainEncode& e, float v) {
    if (!(v >= 0.f && v <= 1.f)) return linearToSRGB(v);
    if (v <= 0.0031308f) return v * 12.92f;
    const float scaled = std::sqrt(v) * float(GrainEncode::kPieces);
    const int i = std::min(int(scaled), GrainEncode::kPieces - 1);
    const float u = scaled - float(i);
    float p = e.c[GrainEncode::kDegree][i];
    for (int k = GrainEncode::kDegree - 1; k >= 0; --k) p = p * u + e.c[k][i];
    return p;
}

// Eight values in place, with the same operations lane by lane: a vector with a lane
// outside 0…1 (or NaN) one lane at a time.
GRAIN_INLINE void grainEncodeLanes(const GrainEncode& e, F4& v) {
    const I4 inside = (v >= 0.f) & (v <= 1.f);
    int all = -1;
    for (int k = 0; k < kLanes; ++k) all &= inside[k];
    if (!all) {
        for (int k = 0; k < kLanes; ++k) v[k] = grainEncode(e, v[k]);
        return;
    }
    F4 t;
    for (int k = 0; k < kLanes; k += 4) {
        const __m128 root = _mm_sqrt_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&v) + k));
        std::memcpy(reinterpret_cast<float*>(&t) + k, &root, sizeof root);
    }
    const F4 scaled = t * float(GrainEncode::kPieces);
    I4 i = __builtin_convertvector(scaled, I4);
    i = i < GrainEncode::kPieces - 1 ? i : GrainEncode::kPieces - 1;
    const F4 u = scaled - __builtin_convertvector(i, F4);
    F4 p;
    for (int k = 0; k < kLanes; ++k) p[k] = e.c[GrainEncode::kDegree][i[k]];
    for (int d = GrainEncode::kDegree - 1; d >= 0; --d) {
        F4 coefficient;
        for (int k = 0; k < kLanes; ++k) coefficient[k] = e.c[d][i[k]];
        p = p * u + coefficient;
    }
    v = v <= 0.0031308f ? v * 12.92f : p;
}

// The grain over `count` straight linear pixels with the noise logs of their row.
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void grainPixels(const Grain& grain, const float* logNoise,
                                                                   float* rgba, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    const GrainEncode& encode = GrainEncode::shared();
    for (int i = 0; i < count; i += kLanes, rgba += 4 * kLanes) {
        const int lanes = std::min(kLanes, count - i);
        F4 n = splat(0), r = splat(0), g = splat(0), b = splat(0);
        for (int k = 0; k < lanes; ++k) {
            const float* p = rgba + 4 * k;
            n[k] = logNoise[i + k];
            r[k] = p[0];
            g[k] = p[1];
            b[k] = p[2];
        }
        grainEncodeLanes(encode, r);
        grainEncodeLanes(encode, g);
        grainEncodeLanes(encode, b);
        const F4 offset = grainOffset(grain, n, r, g, b);
        F4 r1 = clamp01(r + offset), g1 = clamp01(g + offset), b1 = clamp01(b + offset);
        curve.decodeLanes<F4, I4>(r1);
        curve.decodeLanes<F4, I4>(g1);
        curve.decodeLanes<F4, I4>(b1);
        for (int k = 0; k < lanes; ++k) {
            float* p = rgba + 4 * k;
            p[0] = r1[k];
            p[1] = g1[k];
            p[2] = b1[k];
        }
    }
}

#if QUILL_WIDE_LOOPS
// The same pixels with 256-bit instructions of their own, for processors with AVX2 (no
// fused multiply-adds, as in every build): eight pixels are transposed into channel
// vectors and back in registers (EightPixels.h), and the decode table's entries and the
// encode's coefficients are loaded one by one (on the processors measured, faster than
// gather instructions). Every value is computed with the operations of grainPixels in
// the same order (the encode's as grainEncodeLanes, the decode's as SRGBCurve::
// decodeLanes, whole vectors outside 0...1 lane by lane), so both give the same bits.
// Whole eights only: `count` is a multiple of 8.
#define GRAIN_AVX2 __attribute__((target("avx2"), optimize("fp-contract=off")))

GRAIN_AVX2 GRAIN_INLINE bool allInside(__m256 v) {
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(v, _mm256_set1_ps(1.f), _CMP_LE_OQ));
    return _mm256_movemask_ps(inside) == 0xff;
}

// lo + (hi − lo)·f of the table at t·kSteps, t in 0...1.
GRAIN_AVX2 GRAIN_INLINE F4 lookupTable(const float* table, __m256 t) {
    const __m256 scaled = _mm256_mul_ps(t, _mm256_set1_ps(float(SRGBCurve::kSteps)));
    const __m256i i = _mm256_cvttps_epi32(scaled);
    const __m256 f = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(i));
    I4 index;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&index), i);
    F4 lo, hi;
    for (int k = 0; k < kLanes; ++k) lo[k] = table[index[k]], hi[k] = table[index[k] + 1];
    return F4(_mm256_add_ps(__m256(lo), _mm256_mul_ps(_mm256_sub_ps(__m256(hi), __m256(lo)), f)));
}


GRAIN_AVX2 GRAIN_INLINE void decodeEight(const SRGBCurve& curve, F4& v) {
    if (!allInside(__m256(v))) return curve.decodeLanes<F4, I4>(v);
    const F4 looked = lookupTable(curve.decodeTable(), __m256(v));
    v = v <= 0.04045f ? v * (1.f / 12.92f) : looked;
}

GRAIN_AVX2 void grainPixelsAvx2(const Grain& grain, const float* logNoise, float* rgba, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    const GrainEncode& encode = GrainEncode::shared();
    for (int i = 0; i < count; i += kLanes, rgba += 4 * kLanes) {
        __m256 red, green, blue, a;
        imaging::loadEightPixels(rgba, red, green, blue, a);
        F4 r = F4(red), g = F4(green), b = F4(blue);
        grainEncodeLanes(encode, r);
        grainEncodeLanes(encode, g);
        grainEncodeLanes(encode, b);
        const F4 offset = grainOffset(grain, F4(_mm256_loadu_ps(logNoise + i)), r, g, b);
        r = clamp01(r + offset), g = clamp01(g + offset), b = clamp01(b + offset);
        decodeEight(curve, r);
        decodeEight(curve, g);
        decodeEight(curve, b);
        imaging::storeEightPixels(rgba, __m256(r), __m256(g), __m256(b), a);  // alpha as it came
    }
}

// Sixteen pixels at a time with AVX-512, for processors that have it: the loop of
// grainPixelsAvx2 with vectors twice as wide, the encode's coefficients picked by
// register permutes and the tables read by gather instructions. Lane by lane the same
// operations in the same order, so the same bits.
// Whole sixteens only: `count` is a multiple of 16.
#define GRAIN_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))

GRAIN_AVX512 GRAIN_INLINE bool allInside(__m512 v) {
    return (_mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GE_OQ) &
            _mm512_cmp_ps_mask(v, _mm512_set1_ps(1.f), _CMP_LE_OQ)) == 0xffff;
}

// The curve's decode table as pairs (entry i, entry i + 1 − entry i), the difference
// rounded as the lookup rounds it: one 64-bit gather element per lane instead of two.
struct CurvePairs {
    float decode[2 * (SRGBCurve::kSteps + 1)];
    static const CurvePairs& shared() {
        static const CurvePairs pairs = [] {
            CurvePairs p;
            const SRGBCurve& curve = SRGBCurve::shared();
            for (int i = 0; i <= SRGBCurve::kSteps; ++i) {
                p.decode[2 * i] = curve.decodeTable()[i];
                p.decode[2 * i + 1] = curve.decodeTable()[i + 1] - curve.decodeTable()[i];
            }
            return p;
        }();
        return pairs;
    }
};

// (Generic vector operations and masked intrinsics where the plain ones start from an
// undefined register, which GCC 12 reports as uninitialised.)
GRAIN_AVX512 GRAIN_INLINE F16 lookupScaled(const float* pairs, F16 scaled) {
    const I16 i = __builtin_convertvector(scaled, I16);
    const F16 f = scaled - __builtin_convertvector(i, F16);
    typedef std::int32_t I8 __attribute__((vector_size(32)));
    const I8 low = __builtin_shufflevector(i, i, 0, 1, 2, 3, 4, 5, 6, 7);
    const I8 high = __builtin_shufflevector(i, i, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 a = _mm512_castpd_ps(_mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, __m256i(low), pairs, 8));
    const __m512 b = _mm512_castpd_ps(_mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, __m256i(high), pairs, 8));
    const I16 even = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const F16 lo = F16(_mm512_permutex2var_ps(a, __m512i(even), b));
    const F16 step = F16(_mm512_permutex2var_ps(a, __m512i(even + 1), b));
    return lo + step * f;
}
GRAIN_AVX512 GRAIN_INLINE F16 lookupTable(const float* pairs, F16 t) {
    return lookupScaled(pairs, t * float(SRGBCurve::kSteps));
}

// GrainEncode's coefficients in registers: coefficient k of the pieces in low[k] (0 … 15)
// and high[k] (16 … 31).
struct EncodePieces {
    __m512 low[GrainEncode::kDegree + 1], high[GrainEncode::kDegree + 1];
};
GRAIN_AVX512 GRAIN_INLINE EncodePieces encodePieces(const GrainEncode& e) {
    EncodePieces pieces;
    for (int k = 0; k <= GrainEncode::kDegree; ++k)
        pieces.low[k] = _mm512_load_ps(e.c[k]), pieces.high[k] = _mm512_load_ps(e.c[k] + 16);
    return pieces;
}

GRAIN_AVX512 GRAIN_INLINE void encodeSixteen(const GrainEncode& e, const EncodePieces& pieces, F16& v) {
    if (!allInside(__m512(v))) {
        for (int k = 0; k < 16; ++k) v[k] = grainEncode(e, v[k]);
        return;
    }
    // grainEncode lane by lane, the coefficients picked by permutes.
    const __m512 scaled =
        _mm512_mul_ps(_mm512_maskz_sqrt_ps(0xffff, __m512(v)), _mm512_set1_ps(float(GrainEncode::kPieces)));
    const __m512i i = _mm512_maskz_min_epi32(0xffff, _mm512_maskz_cvttps_epi32(0xffff, scaled),
                                             _mm512_set1_epi32(GrainEncode::kPieces - 1));
    const __m512 u = _mm512_sub_ps(scaled, _mm512_maskz_cvtepi32_ps(0xffff, i));
    constexpr int d = GrainEncode::kDegree;
    __m512 p = _mm512_permutex2var_ps(pieces.low[d], i, pieces.high[d]);
    for (int k = d - 1; k >= 0; --k)
        p = _mm512_add_ps(_mm512_mul_ps(p, u), _mm512_permutex2var_ps(pieces.low[k], i, pieces.high[k]));
    v = v <= 0.0031308f ? v * 12.92f : F16(p);
}

GRAIN_AVX512 GRAIN_INLINE void decodeSixteen(const SRGBCurve& curve, const CurvePairs& pairs, F16& v) {
    if (!allInside(__m512(v))) {
        for (int k = 0; k < 16; ++k) v[k] = curve.decode(v[k]);
        return;
    }
    const F16 looked = lookupTable(pairs.decode, v);
    v = v <= 0.04045f ? v * (1.f / 12.92f) : looked;
}

// grainOffset of sixteen pixels, the same floats: a side of the development weight no
// lane takes is not computed (neighbouring pixels mostly share a tone range).
GRAIN_AVX512 GRAIN_INLINE F16 grainOffset(const Grain& grain, F16 logNoise, F16 r, F16 g, F16 b) {
    const F16 luma = grainLuma(r, g, b);
    const F16 q = grainNoiseTerm(logNoise, luma);
    const F16 tone = grainTone(luma);
    const __mmask16 shadows = _mm512_cmp_ps_mask(__m512(tone), _mm512_set1_ps(160.f), _CMP_LT_OQ);
    const __mmask16 middle = _mm512_cmp_ps_mask(__m512(tone), _mm512_set1_ps(200.f), _CMP_LT_OQ) & ~shadows;
    F16 d;
    if (shadows == 0xffff)
        d = shadowSide(grain, tone);
    else if (middle == 0xffff)
        d = splat<F16>(0.5f);
    else if ((shadows | middle) == 0)
        d = highlightSide(grain, tone);
    else
        d = tone < 160.f ? shadowSide(grain, tone) : (tone < 200.f ? splat<F16>(0.5f) : highlightSide(grain, tone));
    return grainFromParts(grain, luma, q, d);
}

GRAIN_AVX512 GRAIN_INLINE F16 joined(__m256 low, __m256 high) {
    return __builtin_shufflevector(F4(low), F4(high), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
GRAIN_AVX512 GRAIN_INLINE __m256 lowHalf(F16 v) {
    return __m256(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7));
}
GRAIN_AVX512 GRAIN_INLINE __m256 highHalf(F16 v) {
    return __m256(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Under a grey opaque vignette the 8-bit code of a pixel of alpha a in [1/2, 2] is
// found from its grained channel e (sRGB-encoded, 0...1) with one multiply-add. The
// pass premultiplies decode(e) by a and multiplies it over the grey k (the gradient's
// alpha is 1): v = (decode(e)·a)·k + k·(1 − a), and the alpha it leaves, a + (1 − a),
// is exactly 1 (1 − a is exact for such a), so the output divides by nothing. For
// a = 1, v = decode(e)·k, and where e and v lie on the power segment of the curve,
// encode(decode(e)·k) = (e + 0.055)·k^(1/2.4) − 0.055 exactly: with K = k^(1/2.4) the
// code's continuous measure X = encode(v)·255 + 0.5 is e·(255·K) + 14.025·(K − 1) + 0.5,
// with no decode and no encoder table read. The floats of the pass differ from that
// only by rounding; the largest differences in X, over every e the multiply-add
// takes (X ≥ 12, e ≥ 0.045):
//   decode table vs the exact curve, all floats e ≥ 0.045          2.9e-5
//   rounding of the three products and the sum, 3·255·(1.055 / 2.4)·2^-24   2.0e-5
//   K from the pieces below (within 1.5e-7), 255·1.055·1.5e-7       4.0e-5
//   the multiply-add and its coefficients                          3.1e-5
//   the encoder's thresholds rounded to floats (X against k + 1)  4.2e-6
// 1.3e-4 in all, and for a ≠ 1 the term k·(1 − a) moves X by at most
// 255 / 2.4·(e + 0.055)·|a − 1|·(1 − d) / d ≤ 3020·|a − 1| (largest at the lowest e,
// d = decode(e)). (The detail stage leaves alpha a few units in the last place above 1.)
// So where the computed X is at least 12 (both segments in power form: the joint is at
// X = 10.8) and lies further than 2^-11 + 4096·|a − 1| from a whole number, the code is
// ⌊X⌋; the other lanes (about 1 in 500 of the bright ones, the deep shadows, alpha
// further from 1, NaN) take the decode and the encoder's steps as before.
constexpr float kGreyMargin = 1.f / 2048, kGreyAlphaMargin = 4096.f;
constexpr float kGreyFloor = 12.f;

// K = x^(1/2.4) over x in [1/4, 1] as kPieces cubics, piece i = ⌊32·(x − 1/4)⌋ in
// u = 32·(x − 1/4) − i, each through the exact root at four Chebyshev points and
// evaluated as GrainEncode's pieces are: within 1.5e-7 of the exact root, and sixteen
// greys take their roots from registers.
struct GreyRoots {
    static constexpr int kPieces = 24, kDegree = 3;
    static constexpr float kLowest = 0.25f, kScale = 32.f;
    alignas(64) float c[kDegree + 1][32];  // c[k][i]: the coefficient of u^k in piece i (24 … 31 unused)
    static const GreyRoots& shared() {
        static const GreyRoots roots = [] {
            GreyRoots made{};
            fitPieces<kDegree>(
                made.c, kPieces, [](int) { return 0.0; },
                [](int i, double u) { return std::pow(kLowest + (i + u) / kScale, 1 / 2.4); });
            return made;
        }();
        return roots;
    }
};

// The gradient darkens from grey p0 to grey p1, both opaque, within the table: its
// greys, each rounded between the two, lie in [1/4, 1].
bool greyAndOpaque(const VignetteGradient& g) {
    const float p0 = g.p0[0], p1 = g.p1[0];
    return g.p0[1] == p0 && g.p0[2] == p0 && g.p1[1] == p1 && g.p1[2] == p1 && g.p0[3] == 1 && g.p1[3] == 1 &&
           p1 >= 0.3f && p1 <= p0 && p0 <= 1;
}

// What the codes of the three channels of sixteen pixels share: the coefficients of
// X = e·scale + shift, the margin, and the grey and alpha for the exact lanes.
struct GreyLanes {
    F16 scale, shift, margin, k, alpha;
};
// K of the greys k.
GRAIN_AVX512 GRAIN_INLINE F16 greyRoots(const GreyRoots& roots, F16 k) {
    // k − 1/4 is exact for k in [1/4, 1] (a multiple of k's last place below 1), and so is the scaling.
    const __m512 scaled = __m512((k - GreyRoots::kLowest) * GreyRoots::kScale);
    const __m512i i = _mm512_maskz_min_epi32(0xffff, _mm512_maskz_cvttps_epi32(0xffff, scaled),
                                             _mm512_set1_epi32(GreyRoots::kPieces - 1));
    const __m512 u = _mm512_sub_ps(scaled, _mm512_maskz_cvtepi32_ps(0xffff, i));
    constexpr int d = GreyRoots::kDegree;
    __m512 p = _mm512_permutex2var_ps(_mm512_load_ps(roots.c[d]), i, _mm512_load_ps(roots.c[d] + 16));
    for (int q = d - 1; q >= 0; --q)
        p = _mm512_add_ps(_mm512_mul_ps(p, u),
                          _mm512_permutex2var_ps(_mm512_load_ps(roots.c[q]), i, _mm512_load_ps(roots.c[q] + 16)));
    return F16(p);
}
GRAIN_AVX512 GRAIN_INLINE GreyLanes greyLanes(F16 root, F16 k, F16 alpha) {
    const F16 off = F16(_mm512_abs_ps(__m512(alpha - 1.f)));
    return {root * 255.f, root * 14.025f - 13.525f, kGreyMargin + off * kGreyAlphaMargin, k, alpha};
}

// The 8-bit codes of one channel of sixteen pixels, encoded values e: ⌊X⌋ where that
// is sure, elsewhere the pass's own decode, premultiply, multiply and encode (the
// multiply's term v·(1 − gradient alpha) is v·0, which adds nothing).
GRAIN_AVX512 GRAIN_INLINE __m512i greyCodes(const imaging::SRGB8Encoder& encoder, const SRGBCurve& curve,
                                            const CurvePairs& pairs, const GreyLanes& l, F16 e) {
    const __m512 x = _mm512_fmadd_ps(__m512(e), __m512(l.scale), __m512(l.shift));
    const __m512i whole = _mm512_maskz_cvttps_epi32(0xffff, x);
    const F16 fraction = F16(x) - F16(_mm512_maskz_cvtepi32_ps(0xffff, whole));  // exact
    const __mmask16 sure = _mm512_cmp_ps_mask(x, _mm512_set1_ps(kGreyFloor), _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(__m512(fraction), __m512(l.margin), _CMP_GT_OQ) &
                           _mm512_cmp_ps_mask(__m512(fraction), __m512(1.f - l.margin), _CMP_LT_OQ);
    if (sure == 0xffff) return whole;
    F16 decoded = e;
    decodeSixteen(curve, pairs, decoded);
    const F16 premultiplied = decoded * l.alpha;
    const F16 v = premultiplied * l.k + l.k * (1.f - l.alpha);
    return _mm512_mask_mov_epi32(whole, __mmask16(~sure), imaging::srgb8Codes(encoder, __m512(v)));
}

// True when every alpha lies in [1/2, 2].
GRAIN_AVX512 GRAIN_INLINE bool nearOne(F16 alpha) {
    return (_mm512_cmp_ps_mask(__m512(alpha), _mm512_set1_ps(0.5f), _CMP_GE_OQ) &
            _mm512_cmp_ps_mask(__m512(alpha), _mm512_set1_ps(2.f), _CMP_LE_OQ)) == 0xffff;
}

// `Premultiplied`: the pixels come premultiplied and go back so, divided and multiplied
// by their alpha in the registers as the colour run does it around its functions
// (1 / alpha for alpha > 0, else 0; multiplying by an alpha of 1 changes no bit).
// `PremultipliedOut`: they come straight and go back premultiplied.
// With a vignette, the pixels are then multiplied over its gradient at the positions
// `t` with the operations of VignetteGradient::applyAt. `Encoded`: the pixels go to
// `bytes` as the renderer's 8-bit output (storeSRGB8Pixels) instead of to `out`; under a
// grey opaque gradient, sixteen at a time with alphas in [1/2, 2], by greyCodes.
//
// Two groups of sixteen go through each step side by side: a group's steps form one
// long chain of dependent operations (square roots, table gathers, a division, the
// power polynomials), and the processor's scheduler holds too few of them to overlap
// one group with the next by itself (3 % of a preview render). Each lane still takes
// the same operations in the same order, so the bits do not change.
template <bool Premultiplied, bool Encoded = false, bool PremultipliedOut = Premultiplied>
GRAIN_AVX512 void grainPixelsAvx512(const Grain& grain, const float* logNoise, const float* in, float* out, int count,
                                    const VignetteGradient* vignette = nullptr, const float* t = nullptr,
                                    std::uint8_t* bytes = nullptr) {
    const SRGBCurve& curve = SRGBCurve::shared();
    const CurvePairs& pairs = CurvePairs::shared();
    const GrainEncode& encode = GrainEncode::shared();
    const EncodePieces pieces = encodePieces(encode);
    const imaging::SRGB8Encoder& encoder = imaging::srgb8Encoder();
    const GreyRoots* roots =
        Encoded && PremultipliedOut && vignette && greyAndOpaque(*vignette) ? &GreyRoots::shared() : nullptr;
    // Sixteen pixels at position 0 (inside the inner radius, where most of a picture
    // lies) share their grey and its root: looked up once.
    const F16 innerRoot = roots ? greyRoots(*roots, splat<F16>(vignette->p0[0])) : F16{};
    constexpr int kGroups = 2;
    for (int i = 0; i < count;) {
        const int groups = count - i >= 16 * kGroups ? kGroups : 1;
        F16 r[kGroups], g[kGroups], b[kGroups], alpha[kGroups];
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) {
            const int at = i + 16 * q;
            __m256 r0, g0, b0, a0, r1, g1, b1, a1;
            imaging::loadEightPixels(in + 4 * at, r0, g0, b0, a0);
            imaging::loadEightPixels(in + 4 * at + 32, r1, g1, b1, a1);
            r[q] = joined(r0, r1), g[q] = joined(g0, g1), b[q] = joined(b0, b1), alpha[q] = joined(a0, a1);
            if constexpr (Premultiplied) {
                // Dividing by an alpha of 1 changes no bit: opaque sixteens take no division.
                if (_mm512_cmp_ps_mask(__m512(alpha[q]), _mm512_set1_ps(1.f), _CMP_EQ_OQ) != 0xffff) {
                    const F16 inverse = alpha[q] > 0.f ? 1.f / alpha[q] : splat<F16>(0);
                    r[q] *= inverse, g[q] *= inverse, b[q] *= inverse;
                }
            }
        }
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) encodeSixteen(encode, pieces, r[q]);
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) encodeSixteen(encode, pieces, g[q]);
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) encodeSixteen(encode, pieces, b[q]);
        // The noise comes from a tile far larger than the caches: asked for ahead.
        _mm_prefetch(reinterpret_cast<const char*>(logNoise + i + 128), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(logNoise + i + 144), _MM_HINT_T0);
        F16 offset[kGroups];
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) {
            F16 noise;
            std::memcpy(&noise, logNoise + i + 16 * q, sizeof noise);
            offset[q] = grainOffset(grain, noise, r[q], g[q], b[q]);
        }
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q)
            r[q] = clamp01(r[q] + offset[q]), g[q] = clamp01(g[q] + offset[q]), b[q] = clamp01(b[q] + offset[q]);
#pragma GCC unroll 2
        for (int q = 0; q < groups; ++q) {
            const int at = i + 16 * q;
            if constexpr (Encoded) {
                if (roots && nearOne(alpha[q])) {
                    F16 position;
                    std::memcpy(&position, t + at, sizeof position);
                    const float p0 = vignette->p0[0], p1 = vignette->p1[0];
                    const F16 k = p0 + (p1 - p0) * position;  // the grey of every channel, as below
                    F16 root = innerRoot;
                    if (_mm512_cmp_ps_mask(__m512(position), _mm512_setzero_ps(), _CMP_EQ_OQ) != 0xffff)
                        root = greyRoots(*roots, k);
                    const GreyLanes lanes = greyLanes(root, k, alpha[q]);
                    const __m512i red = greyCodes(encoder, curve, pairs, lanes, r[q]),
                                  green = greyCodes(encoder, curve, pairs, lanes, g[q]);
                    const __m512i blue = greyCodes(encoder, curve, pairs, lanes, b[q]);
                    _mm512_storeu_si512(bytes + 4 * at, imaging::packedCodes(red, green, blue, _mm512_set1_epi32(255)));
                    continue;
                }
            }
            decodeSixteen(curve, pairs, r[q]);
            decodeSixteen(curve, pairs, g[q]);
            decodeSixteen(curve, pairs, b[q]);
            if constexpr (PremultipliedOut) r[q] *= alpha[q], g[q] *= alpha[q], b[q] *= alpha[q];
            F16 a = alpha[q];  // as it came
            if (vignette) {
                F16 position;
                std::memcpy(&position, t + at, sizeof position);
                const float* p0 = vignette->p0;
                const float* p1 = vignette->p1;
                const F16 gr = p0[0] + (p1[0] - p0[0]) * position, gg = p0[1] + (p1[1] - p0[1]) * position;
                const F16 gb = p0[2] + (p1[2] - p0[2]) * position, ga = p0[3] + (p1[3] - p0[3]) * position;
                const F16 clear = 1 - ga, covered = 1 - a;
                r[q] = r[q] * gr + r[q] * clear + gr * covered;
                g[q] = g[q] * gg + g[q] * clear + gg * covered;
                b[q] = b[q] * gb + b[q] * clear + gb * covered;
                a = a * ga + a * clear + ga * covered;
            }
            if constexpr (Encoded) {
                imaging::storeSRGB8Pixels(encoder, __m512(r[q]), __m512(g[q]), __m512(b[q]), __m512(a), bytes + 4 * at);
            } else {
                imaging::storeEightPixels(out + 4 * at, lowHalf(r[q]), lowHalf(g[q]), lowHalf(b[q]), lowHalf(a));
                imaging::storeEightPixels(out + 4 * at + 32, highHalf(r[q]), highHalf(g[q]), highHalf(b[q]),
                                          highHalf(a));
            }
        }
        i += 16 * groups;
    }
}

#endif

// noiseLog of the noise of a row of pixels: from the tile where it holds them, else
// computed into `computed`.
const float* rowNoiseLogs(const Grain& grain, const NoiseTile* tile, std::optional<imaging::ScratchRow>& computed,
                          int count, std::int64_t x0, std::int64_t y) {
    if (const float* kept = tile ? tile->row(x0, count, y) : nullptr) return kept;
    computed.emplace(std::size_t(count));
    noiseLogRow(grain, computed->data(), count, x0, y);
    return computed->data();
}

// The grain over `count` straight linear pixels with the noise logs of their row.
void grainStraightPixels(const Grain& grain, const float* logNoise, float* rgba, int count) {
    int whole = 0;
#if QUILL_WIDE_LOOPS
    const int sixteens = imaging::hasAvx512() ? count / 16 * 16 : 0;
    if (sixteens > 0) grainPixelsAvx512<false>(grain, logNoise, rgba, rgba, sixteens);
    whole = imaging::hasAvx2() ? count / kLanes * kLanes : sixteens;
    if (whole > sixteens)
        grainPixelsAvx2(grain, logNoise + sixteens, rgba + 4 * std::size_t(sixteens), whole - sixteens);
#endif
    if (whole < count) grainPixels(grain, logNoise + whole, rgba + 4 * std::size_t(whole), count - whole);
}

void grainRow(const Grain& grain, const NoiseTile* tile, float* rgba, int count, std::int64_t x0, std::int64_t y) {
    std::optional<imaging::ScratchRow> computed;
    grainStraightPixels(grain, rowNoiseLogs(grain, tile, computed, count, x0, y), rgba, count);
}

// The grain and the vignette over one row: the pixels the grain's colour run would
// give (transparent outside its extent; with the colour run the input carried run
// first), multiplied over the gradient.
struct GrainAndVignette {
    Grain grain;
    std::shared_ptr<const NoiseTile> tile;
    ColorRowFunction pending;   // the input's colour run, or none
    imaging::PixelRect inside;  // the pixels of the grain's extent
    VignetteGradient vignette;
    std::shared_ptr<const GradientPositions> kept;  // the gradient's positions, or none

    // The gradient's positions of a row part: kept, else computed into `computed`.
    const float* positions(std::int64_t x0, int count, std::int64_t y,
                           std::optional<imaging::ScratchRow>& computed) const {
        if (const float* t = kept ? kept->row(x0, count, y) : nullptr) return t;
        computed.emplace(std::size_t(count + 7) / 8 * 8);
        vignette.positions(x0, y, count, computed->data());
        return computed->data();
    }

    void row(const float* in, float* out, int count, std::int64_t x0, std::int64_t y) const {
        std::int64_t a = x0, b = x0;
        if (y >= inside.y && y < inside.maxY())
            a = std::max(x0, inside.x), b = std::max(a, std::min(x0 + count, inside.maxX()));
        const int n = int(b - a), before = int(a - x0);
        std::memset(out, 0, std::size_t(before) * 4 * sizeof(float));
        std::memset(out + 4 * std::size_t(before + n), 0, std::size_t(count - before - n) * 4 * sizeof(float));
        std::optional<imaging::ScratchRow> computedPositions;
        const float* t = nullptr;
        int fused = 0;  // pixels that get the vignette in the grain's registers
        if (n > 0) {
            float* p = out + 4 * std::size_t(before);
            const float* s = in + 4 * std::size_t(before);
            std::optional<imaging::ScratchRow> computed;
            const float* logNoise = rowNoiseLogs(grain, tile.get(), computed, n, a, y);
#if QUILL_WIDE_LOOPS
            fused = pending || !imaging::hasAvx512() ? 0 : n / 16 * 16;
            if (fused > 0) {
                t = positions(x0, count, y, computedPositions);
                grainPixelsAvx512<true>(grain, logNoise, s, p, fused, &vignette, t + before);
            }
#endif
            float* rest = p + 4 * std::size_t(fused);
            const int left = n - fused;
            std::memcpy(rest, s + 4 * std::size_t(fused), std::size_t(left) * 4 * sizeof(float));
            unpremultiplyPixels(rest, left);
            if (pending) pending(rest, left, a + fused, y);
            grainStraightPixels(grain, logNoise + fused, rest, left);
            premultiplyPixels(rest, left);
        }
        if (fused == 0) {
            if (!t) t = positions(x0, count, y, computedPositions);
            return vignette.applyAt(t, out, out, count);
        }
        vignette.applyAt(t, out, out, before);
        const int after = before + fused;
        vignette.applyAt(t + after, out + 4 * std::size_t(after), out + 4 * std::size_t(after), count - after);
    }

    // The leading pixels of a row part that encode() writes: the whole sixteens of a
    // part wholly inside the grain's extent, with AVX-512.
    int encodable(int count, std::int64_t x0, std::int64_t y) const {
        if (!QUILL_WIDE_LOOPS || !imaging::hasAvx512()) return 0;
        if (y < inside.y || y >= inside.maxY() || x0 < inside.x || x0 + count > inside.maxX()) return 0;
        return count / 16 * 16;
    }
    // The pixels row() gives, as the renderer's 8-bit output: the same registers,
    // encoded before they would be stored. A colour run first runs as in row().
    void encode(const float* in, std::uint8_t* out, int count, std::int64_t x0, std::int64_t y) const {
#if QUILL_WIDE_LOOPS
        std::optional<imaging::ScratchRow> computed;
        const float* logNoise = rowNoiseLogs(grain, tile.get(), computed, count, x0, y);
        std::optional<imaging::ScratchRow> computedPositions;
        const float* t = positions(x0, count, y, computedPositions);
        if (!pending) return grainPixelsAvx512<true, true>(grain, logNoise, in, nullptr, count, &vignette, t, out);
        imaging::ScratchRow straight(std::size_t(count) * 4);
        std::memcpy(straight.data(), in, std::size_t(count) * 4 * sizeof(float));
        unpremultiplyPixels(straight.data(), count);
        pending(straight.data(), count, x0, y);
        grainPixelsAvx512<false, true, true>(grain, logNoise, straight.data(), nullptr, count, &vignette, t, out);
#else
        (void)in, (void)out, (void)count, (void)x0, (void)y;  // encodable() gives it no pixels
#endif
    }
};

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

namespace {

// The grain of the preset and strength for the image, recorded in the filter trace;
// none where applyFilmGrain returns its input.
std::optional<Grain> grainFor(const Image& image, FilmGrainPreset preset, double strength, double lengthScale) {
    const auto parameters = filmGrainParameters(preset);
    if (!parameters || !(strength > 0.001)) return std::nullopt;
    const Rect extent = image.extent();
    if (image.isEmpty() || !(extent.width > 8) || !(extent.height > 8)) return std::nullopt;

    const float s = float(std::min(strength, 1.0));
    Grain grain;
    const double scale = lengthScaleValue(lengthScale);
    const float grainSize = float(parameters->grainSize * scale);
    grain.cell = float(std::max(parameters->grainSize, 0.35f) * scale);
    grain.samples = std::min(kMaxGrainSamples, int(std::ceil(1 / scale - 0.001)));
    grain.coarseCell = grain.cell * 2.4f;
    grain.coarseMix = std::clamp(parameters->coarseMix, 0.f, 1.f);
    grain.overall = 0.35f + 0.65f * s;
    grain.highs = 0.08f + 0.22f * s;
    grain.shadows = 0.08f + 0.17f * s;
    grain.cropTop = grain.overall * grain.highs / 12;
    grain.cropLow = grain.overall * grain.shadows / 20;

    FilterTrace::record("filmGrain", {{"grainSize", {grainSize}},
                                      {"coarseMix", {parameters->coarseMix}},
                                      {"overall", {grain.overall}},
                                      {"highs", {grain.highs}},
                                      {"shadows", {grain.shadows}},
                                      {"seed", {kSeed}}});
    return grain;
}

}  // namespace

Image applyFilmGrain(const Image& image, FilmGrainPreset preset, double strength, double lengthScale) {
    const auto grain = grainFor(image, preset, strength, lengthScale);
    if (!grain) return image;
    const Rect extent = image.extent();
    std::shared_ptr<const NoiseTile> tile = noiseTile(*grain, extent);
    return applyColorFunction(image,
                              [grain = *grain, tile](float* rgba, int count, std::int64_t x0, std::int64_t y) {
                                  grainRow(grain, tile.get(), rgba, count, x0, y);
                              })
        .cropped(extent);
}

Image applyFilmGrainAndVignette(const Image& image, FilmGrainPreset preset, double strength, double vignette,
                                double lengthScale) {
    const auto grain = grainFor(image, preset, strength, lengthScale);
    if (!grain) return applyVignette(image, vignette);
    const Rect extent = image.extent();
    const auto gradient = VignetteGradient::make(extent, vignette);
    std::shared_ptr<const NoiseTile> tile = noiseTile(*grain, extent);
    if (!gradient)
        return applyColorFunction(image,
                                  [grain = *grain, tile](float* rgba, int count, std::int64_t x0, std::int64_t y) {
                                      grainRow(grain, tile.get(), rgba, count, x0, y);
                                  })
            .cropped(extent);
    gradient->record();
    GrainAndVignette pass{*grain, std::move(tile), {}, {}, *gradient, GradientPositions::of(*gradient, extent)};
    constexpr std::int64_t kFar = std::int64_t(1) << 40;
    pass.inside = imaging::pixelsInside(extent, {-kFar, -kFar, 2 * kFar, 2 * kFar});
    Image input = image;
    if (auto run = pendingColorRun(image)) input = run->input, pass.pending = std::move(run->function);
    // Unbounded, then cropped, as the vignette on its own. As the last step of a
    // render, the rows go to 8-bit pixels from the grain's registers.
    auto shared = std::make_shared<const GrainAndVignette>(std::move(pass));
    EncodedPointKernel encoded{
        [shared](int count, std::int64_t x0, std::int64_t y) { return shared->encodable(count, x0, y); },
        [shared](PointInputs in, std::uint8_t* out, int count, std::int64_t x0, std::int64_t y) {
            shared->encode(in[0], out, count, x0, y);
        }};
    return pointKernel(
               {input}, Rect::infinite(),
               [shared](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
                   shared->row(in[0], out, count, x0, y);
               },
               std::move(encoded))
        .cropped(extent);
}

}  // namespace quill
