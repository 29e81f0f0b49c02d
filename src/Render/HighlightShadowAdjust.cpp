// The 8-lane vectors below never cross this file's boundary (everything taking or
// returning them is internal and inlined), so the note that their calling convention
// differs with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/GaussianGrid.h"
#include "Platform/Imaging/SixteenPixels.h"
#include "Platform/Imaging/TargetClones.h"
#include "Render/PhotoFilters.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace quill::filters {

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t M4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t M8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));

struct ToneShift {
    float highlight;  // (1 − highlightAmount), 0…1
    float shadow;     // shadowAmount, −1…1

    // Gain for a pixel of straight linear luminance y in surroundings of perceptual
    // brightness m (0…1).
    float gain(float y, float m) const {
        if (!(y > 1e-12f) || !std::isfinite(y)) return 1;
        const float p = std::sqrt(y);
        float q = p;
        if (p < 1) {
            const float a = shadow * (1 - m) * (1 - m);
            q += a * p * (1 - p) * (1 - p);
        }
        const float d = highlight * m * m;
        if (d != 0) q = q <= 1 ? q - 0.35f * d * q * q : (1 - 0.35f * d) + (1 - 0.7f * d) * (q - 1);
        return q > 0 ? (q * q) / y : 0;
    }

    // The lanes of four or eight luminances y (V a vector of floats, M its mask) that
    // get a gain, and y with 1 in the others: what gains() takes.
    template <typename V, typename M>
    static inline __attribute__((always_inline)) std::pair<M, V> usable(V y) {
        const M used = (y > 1e-12f) & (y <= FLT_MAX);
        return {used, used ? y : V{} + 1};
    }

    // gain() of four or eight pixels at once, with the same operations lane by lane,
    // from usable(y) and the square root p of its luminances (the caller takes it with
    // its own instruction set: correctly rounded either way). Without shadows (shadow
    // 0) or highlights (highlight 0) their step leaves q as it is — it adds 0 or is not
    // taken — so it is skipped.
    template <typename V, typename M, bool kShadows, bool kHighlights>
    inline __attribute__((always_inline)) V gains(M used, V safe, V p, V m) const {
        V q = p;
        if constexpr (kShadows) {
            const V a = shadow * (1 - m) * (1 - m);
            q = p < 1 ? q + a * p * (1 - p) * (1 - p) : q;
        }
        if constexpr (kHighlights) {
            const V d = highlight * m * m;
            const V bent = q <= 1 ? q - 0.35f * d * q * q : (1 - 0.35f * d) + (1 - 0.7f * d) * (q - 1);
            q = d != 0 ? bent : q;
        }
        const V g = q > 0 ? (q * q) / safe : V{};
        return used ? g : V{} + 1;
    }
};

inline float luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// One row of the shift: the surroundings of pixel x are lo[x] + (hi[x] − lo[x])·wy,
// lo and hi the blurred cells below and above interpolated across to the pixel.
struct ShiftRow {
    const float* src;
    float* dst;
    const float* lo;
    const float* hi;
    float wy;
};

// Pixels from .. to − 1 of the row, four at a time: their luminance and surroundings,
// then the gains.
template <bool kShadows, bool kHighlights>
void shiftPixels(const ToneShift& shift, const ShiftRow& row, int from, int to) {
    for (int x0 = from; x0 < to; x0 += 4) {
        const int lanes = std::min(4, to - x0);
        F4 luma{}, around4{};
        for (int k = 0; k < lanes; ++k) {
            const int x = x0 + k;
            around4[k] = row.lo[x] + (row.hi[x] - row.lo[x]) * row.wy;
            const float* p = row.src + 4 * x;
            luma[k] = p[3] > 0 ? luminance(p) / p[3] : 0.f;  // 0: gain 1, as for no alpha
        }
        const auto [used, safe] = ToneShift::usable<F4, M4>(luma);
        const F4 root = F4(_mm_sqrt_ps(__m128(safe)));
        const F4 g = shift.gains<F4, M4, kShadows, kHighlights>(used, safe, root, around4);
        for (int k = 0; k < lanes; ++k) {
            const float* p = row.src + 4 * (x0 + k);
            float* q = row.dst + 4 * (x0 + k);
            q[0] = p[0] * g[k], q[1] = p[1] * g[k], q[2] = p[2] * g[k], q[3] = p[3];
        }
    }
}

#if QUILL_WIDE_LOOPS
// shiftPixels over the first `count` pixels (a multiple of 8), eight at a time with
// AVX2: the pixels transposed in registers, every value computed with the same
// operations in the same order (no fused multiply-adds), so the bits are those of
// shiftPixels.
template <bool kShadows, bool kHighlights>
__attribute__((target("avx2"), optimize("fp-contract=off"))) void shiftPixelsAvx2(const ToneShift& shift,
                                                                                  const ShiftRow& row, int count) {
    for (int x = 0; x < count; x += 8) {
        __m256 r, g, b, a;
        imaging::loadEightPixels(row.src + 4 * x, r, g, b, a);
        const F8 lo = F8(_mm256_loadu_ps(row.lo + x)), hi = F8(_mm256_loadu_ps(row.hi + x));
        const F8 around = lo + (hi - lo) * row.wy;
        const F8 alpha = F8(a);
        const F8 luminance = 0.2126f * F8(r) + 0.7152f * F8(g) + 0.0722f * F8(b);
        const F8 luma = alpha > 0 ? luminance / alpha : F8{};
        const auto [used, safe] = ToneShift::usable<F8, M8>(luma);
        const F8 root = F8(_mm256_sqrt_ps(__m256(safe)));
        const F8 gain = shift.gains<F8, M8, kShadows, kHighlights>(used, safe, root, around);
        imaging::storeEightPixels(row.dst + 4 * x, __m256(F8(r) * gain), __m256(F8(g) * gain), __m256(F8(b) * gain), a);
    }
}

// The same sixteen at a time with AVX-512 (`count` a multiple of 16), lane by lane the
// same operations, written with intrinsics (g++ 12 builds ToneShift::gains on 16-lane
// vectors a lane at a time). Two sixteens per turn of the loop: each one's chain (a
// division, a square root, another division) then overlaps the other's.
template <bool kShadows, bool kHighlights>
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void shiftPixelsAvx512(const ToneShift& shift,
                                                                                       const ShiftRow& row, int count) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.f);
    const auto sixteen = [&](int x) __attribute__((always_inline)) {
        __m512 r, g, b, a;
        imaging::loadSixteenPixels(row.src + 4 * x, r, g, b, a);
        const __m512 lo = _mm512_loadu_ps(row.lo + x), hi = _mm512_loadu_ps(row.hi + x);
        const __m512 m = _mm512_add_ps(lo, _mm512_mul_ps(_mm512_sub_ps(hi, lo), _mm512_set1_ps(row.wy)));
        const __m512 luminance = _mm512_add_ps(
            _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(0.2126f), r), _mm512_mul_ps(_mm512_set1_ps(0.7152f), g)),
            _mm512_mul_ps(_mm512_set1_ps(0.0722f), b));
        const __m512 luma = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(a, zero, _CMP_GT_OQ), luminance, a);
        // ToneShift::usable and gains, lane by lane the same operations.
        const __mmask16 used = _mm512_cmp_ps_mask(luma, _mm512_set1_ps(1e-12f), _CMP_GT_OQ) &
                               _mm512_cmp_ps_mask(luma, _mm512_set1_ps(FLT_MAX), _CMP_LE_OQ);
        const __m512 safe = _mm512_mask_blend_ps(used, one, luma);
        const __m512 p = _mm512_maskz_sqrt_ps(0xffff, safe);
        __m512 q = p;
        if constexpr (kShadows) {
            const __m512 rest = _mm512_sub_ps(one, m);
            const __m512 s = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(shift.shadow), rest), rest);
            const __m512 darker = _mm512_sub_ps(one, p);
            const __m512 lifted =
                _mm512_add_ps(q, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(s, p), darker), darker));
            q = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(p, one, _CMP_LT_OQ), q, lifted);
        }
        if constexpr (kHighlights) {
            const __m512 d = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(shift.highlight), m), m);
            const __m512 below =
                _mm512_sub_ps(q, _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(0.35f), d), q), q));
            const __m512 above = _mm512_add_ps(_mm512_sub_ps(one, _mm512_mul_ps(_mm512_set1_ps(0.35f), d)),
                                               _mm512_mul_ps(_mm512_sub_ps(one, _mm512_mul_ps(_mm512_set1_ps(0.7f), d)),
                                                             _mm512_sub_ps(q, one)));
            const __m512 bent = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, one, _CMP_LE_OQ), above, below);
            q = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(d, zero, _CMP_NEQ_UQ), q, bent);
        }
        const __m512 gain = _mm512_mask_blend_ps(
            used, one, _mm512_maskz_div_ps(_mm512_cmp_ps_mask(q, zero, _CMP_GT_OQ), _mm512_mul_ps(q, q), safe));
        imaging::storeSixteenPixels(row.dst + 4 * x, _mm512_mul_ps(r, gain), _mm512_mul_ps(g, gain),
                                    _mm512_mul_ps(b, gain), a);
    };
    int x = 0;
    for (; x + 32 <= count; x += 32) sixteen(x), sixteen(x + 16);
    if (x < count) sixteen(x);
}

#endif

// The shift of a row part: AVX-512 or AVX2 for the whole groups of sixteen or eight
// where the processor has it, then four at a time.
template <bool kShadows, bool kHighlights>
void shiftRow(const ToneShift& shift, const ShiftRow& row, int count, [[maybe_unused]] bool avx2) {
    int whole = 0;
#if QUILL_WIDE_LOOPS
    const int sixteens = avx2 && imaging::hasAvx512() ? count / 16 * 16 : 0;
    if (sixteens > 0) shiftPixelsAvx512<kShadows, kHighlights>(shift, row, sixteens);
    whole = avx2 ? count / 8 * 8 : 0;
    if (whole > sixteens) {
        const ShiftRow rest{row.src + 4 * sixteens, row.dst + 4 * sixteens, row.lo + sixteens, row.hi + sixteens, row.wy};
        shiftPixelsAvx2<kShadows, kHighlights>(shift, rest, whole - sixteens);
    }
#endif
    shiftPixels<kShadows, kHighlights>(shift, row, whole, count);
}

// A row of blurred cells interpolated across to `count` pixels: out[x] =
// c[i] + (c[i + 1] − c[i])·weight[x], i = column[x].
__attribute__((optimize("fp-contract=off"))) void interpolateAcross(const float* c, const int* column,
                                                                   const float* weight, std::size_t count, float* out) {
    for (std::size_t x = 0; x < count; ++x) {
        const int i = column[x];
        out[x] = c[i] + (c[i + 1] - c[i]) * weight[x];
    }
}

// The brightness a cell sums of pixels from … count − 1 of a row into v: for straight
// luminance l and alpha a, clamp(l / a, 0, 1) where a > 0, else 0.
void brightnessValues(const float* p, float* v, int from, int count) {
    for (int x = from; x < count; ++x) {
        const float* q = p + 4 * x;
        v[x] = q[3] > 0 ? std::clamp(luminance(q) / q[3], 0.f, 1.f) : 0.f;
    }
}

// The same for the first `count` pixels, a multiple of 8, eight at a time with AVX2.
__attribute__((target("avx2"), optimize("fp-contract=off"))) void brightnessValuesAvx2(const float* p, float* v, int count) {
    for (int x = 0; x < count; x += 8) {
        __m256 r, g, b, a;
        imaging::loadEightPixels(p + 4 * x, r, g, b, a);
        const F8 alpha = F8(a);
        const F8 ratio = (0.2126f * F8(r) + 0.7152f * F8(g) + 0.0722f * F8(b)) / alpha;
        const F8 clamped = ratio < 0.f ? F8{} : (ratio > 1.f ? F8{} + 1 : ratio);
        _mm256_storeu_ps(v + x, __m256(alpha > 0.f ? clamped : F8{}));
    }
}

// The same for the first `count` pixels, a multiple of 16, sixteen at a time with AVX-512.
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void brightnessValuesAvx512(const float* p, float* v,
                                                                                           int count) {
    for (int x = 0; x < count; x += 16) {
        __m512 r, g, b, a;
        imaging::loadSixteenPixels(p + 4 * x, r, g, b, a);
        const F16 alpha = F16(a);
        const F16 ratio = (0.2126f * F16(r) + 0.7152f * F16(g) + 0.0722f * F16(b)) / alpha;
        const F16 clamped = ratio < 0.f ? F16{} : (ratio > 1.f ? F16{} + 1 : ratio);
        _mm512_storeu_ps(v + x, __m512(alpha > 0.f ? clamped : F16{}));
    }
}

// The neighbourhood brightness is judged on a coarse grid: cell (i, j) holds the
// square root of the mean straight luminance (clamped to 0…1, transparent pixels 0)
// of the f × f pixels [i·f, (i + 1)·f) × [j·f, (j + 1)·f), f = max(1, ⌊radius / 4⌋) —
// a wide Gaussian needs no full-resolution samples. The grid is blurred with a
// Gaussian of radius / f cells truncated at 3σ, and a pixel at (x, y) reads it by
// bilinear interpolation at ((x + 0.5) / f − 0.5, (y + 0.5) / f − 0.5). The cells are
// fixed to the pixel grid, so a pixel's brightness depends only on where it is, never
// on which region of the image a render asks for.
struct Grid {
    int factor;
    int halo;  // cells of the Gaussian on each side
    std::vector<float> weights;

    explicit Grid(double radius)
        : factor(std::max(1, int(radius / 4))),
          halo(std::max(1, int(std::ceil(3 * radius / factor)))),
          weights(imaging::gaussianWeights(radius / factor, halo)) {}

    // The grid coordinate of pixel p's centre.
    double at(std::int64_t p) const { return (double(p) + 0.5) / factor - 0.5; }
    // The cells the pixels p0 … p1 − 1 read: first and one past the last.
    std::pair<std::int64_t, std::int64_t> cells(std::int64_t p0, std::int64_t p1) const {
        return {std::int64_t(std::floor(at(p0))), std::int64_t(std::floor(at(p1 - 1))) + 2};
    }
    // The pixels whose cells the blur of cells c0 … c1 − 1 reads.
    std::pair<std::int64_t, std::int64_t> pixels(std::int64_t c0, std::int64_t c1) const {
        return {(c0 - halo) * factor, (c1 + halo) * factor};
    }
};

// The brightness of one row of cells (gw of them, the first at pixel column 0 of the
// input rows): the square root of the mean of each cell's f × f values, made from the
// input rows of cell row `cellRow` into `cell`; `v` holds a row of pixel values.
void brightnessCells(const SummaryInput& in, const Grid& grid, std::int64_t firstRow, std::int64_t endRow,
                     std::int64_t cellRow, int gw, bool avx2, float* v, float* cell) {
    const int f = grid.factor, pixels = gw * f;
    const float mean = 1.f / float(f * f);
    std::fill(cell, cell + gw, 0.f);
    std::int64_t held = std::numeric_limits<std::int64_t>::min();  // the row whose brightness v holds
    for (int k = 0; k < f; ++k) {
        const std::int64_t y = cellRow * f + k, clamped = std::clamp(y, firstRow, endRow - 1);
        if (y == clamped || clamped != held) {
            const float* p = in(y);
            const int sixteens = avx2 && imaging::hasAvx512() ? pixels / 16 * 16 : 0;
            if (sixteens > 0) brightnessValuesAvx512(p, v, sixteens);
            const int whole = avx2 ? pixels / 8 * 8 : 0;
            if (whole > sixteens) brightnessValuesAvx2(p + 4 * sixteens, v + sixteens, whole - sixteens);
            brightnessValues(p, v, whole, pixels);
            held = clamped;
        }
        for (int i = 0; i < gw; ++i) {
            float sum = 0;
            for (int q = 0; q < f; ++q) sum += v[i * f + q];
            cell[i] += sum;
        }
    }
    for (int i = 0; i < gw; ++i) cell[i] = std::sqrt(cell[i] * mean);
}

// The blurred brightness of cells [cx0, cx1) × [cy0, cy1) interpolated across to the
// output's ow pixel columns: row c (the lowest cell row first) holds, for each pixel,
// cells[c][i] + (cells[c][i + 1] − cells[c][i])·w, i its left cell (`column`) and w the
// weight of the right one; every pixel row between two cell rows reads the same two rows
// of it. The input rows start at the first pixel of cell cx0 − halo and cover every
// pixel the cells and their blur need; rows below `firstRow` and from `endRow` on, where
// the input repeats its edge rows, give the brightness of their edge row (of those, each
// cell row reads one).
//
// Two loops on the pool: each cell row is made and blurred across as it is made; then
// each output row of cells is blurred down and interpolated across to the pixels as it
// is made. Every value is computed with the same operations whatever the threads.
std::shared_ptr<const float[]> surroundings(const SummaryInput& in, const Grid& grid, std::int64_t firstRow,
                                            std::int64_t endRow, std::int64_t cx0, std::int64_t cx1, std::int64_t cy0,
                                            std::int64_t cy1, const std::vector<int>& column,
                                            const std::vector<float>& weight) {
    const std::int64_t gy0 = cy0 - grid.halo;
    const int w = int(cx1 - cx0), h = int(cy1 - cy0);
    const int gw = w + 2 * grid.halo, gh = h + 2 * grid.halo;
    const bool avx2 = imaging::hasAvx2();
    // The cells blurred across, every grid row: each is written whole before it is read.
    const auto blurredAcross = std::make_unique_for_overwrite<float[]>(std::size_t(w) * std::size_t(gh));
    const std::int64_t cellRows = imaging::rowGrain(std::int64_t(gw) * grid.factor * grid.factor);
    imaging::parallelFor(gh, cellRows, [&](std::int64_t j0, std::int64_t j1) {
        imaging::ScratchRow values{std::size_t(gw) * std::size_t(grid.factor)}, cells{std::size_t(gw)};
        for (std::int64_t j = j0; j < j1; ++j) {
            brightnessCells(in, grid, firstRow, endRow, gy0 + j, gw, avx2, values.data(), cells.data());
            imaging::gaussianGridRowAcross(cells.data(), gw, grid.weights,
                                           blurredAcross.get() + std::size_t(j) * std::size_t(w));
        }
    });
    const std::size_t ow = column.size();
    auto across = std::make_shared_for_overwrite<float[]>(ow * std::size_t(h));
    imaging::parallelFor(h, 4, [&](std::int64_t r0, std::int64_t r1) {
        imaging::ScratchRow blurred{std::size_t(w)};
        float* c = blurred.data();
        for (std::int64_t r = r0; r < r1; ++r) {
            imaging::gaussianGridRowDown(blurredAcross.get() + std::size_t(r + grid.halo) * std::size_t(w), w, w,
                                         grid.weights, c);
            interpolateAcross(c, column.data(), weight.data(), ow, across.get() + std::size_t(r) * ow);
        }
    });
    return across;
}

}  // namespace

Image highlightShadowAdjust(const Image& image, double highlightAmount, double shadowAmount, double radius) {
    if (image.isEmpty() || !std::isfinite(highlightAmount) || !std::isfinite(shadowAmount) || !std::isfinite(radius))
        return image;
    const ToneShift shift{float(1 - std::clamp(highlightAmount, 0.0, 1.0)), float(std::clamp(shadowAmount, -1.0, 1.0))};
    if (shift.highlight == 0 && shift.shadow == 0) return image;
    FilterTrace::record("highlightShadowAdjust", {{"highlightAmount", {highlightAmount}},
                                                  {"shadowAmount", {shadowAmount}},
                                                  {"radius", {radius}}});
    if (!(radius > 0.5) || image.extent().isInfinite()) {
        return applyColorFunction(image, [shift](float* p, int n, std::int64_t, std::int64_t) {
            for (int i = 0; i < n; ++i, p += 4) {
                const float y = luminance(p);
                const float g = shift.gain(y, std::clamp(std::sqrt(std::max(y, 0.f)), 0.f, 1.f));
                p[0] *= g, p[1] *= g, p[2] *= g;
            }
        });
    }
    const Grid grid(std::min(radius, 1000.0));
    // The rows the edge-repeating input takes its pixels from.
    const imaging::PixelRect inside = imaging::pixelsInside(
        image.extent(), {-(std::int64_t(1) << 40), -(std::int64_t(1) << 40), std::int64_t(1) << 41, std::int64_t(1) << 41});
    if (inside.isEmpty()) return image;
    SummaryKernel kernel;
    kernel.regionOfInterest = [grid](const Rect& output) {
        const auto [cx0, cx1] = grid.cells(std::int64_t(output.minX()), std::int64_t(output.maxX()));
        const auto [cy0, cy1] = grid.cells(std::int64_t(output.minY()), std::int64_t(output.maxY()));
        const auto [x0, x1] = grid.pixels(cx0, cx1);
        const auto [y0, y1] = grid.pixels(cy0, cy1);
        return Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
    };
    // The blurred cells are made once per render (per strip) as the input is read; each
    // output row is then its input row shifted, made when it is read.
    kernel.prepare = [shift, grid, firstRow = inside.y, endRow = inside.maxY()](const SummaryInput& in, const Rect&,
                                                                                 const Rect& output) {
        const std::int64_t ox = std::int64_t(output.x), oy = std::int64_t(output.y);
        const std::int64_t ow = std::int64_t(output.width), oh = std::int64_t(output.height);
        const auto [cx0, cx1] = grid.cells(ox, ox + ow);
        const auto [cy0, cy1] = grid.cells(oy, oy + oh);
        // Per column: the left cell of the interpolation and the weight of the right one.
        std::vector<int> column(static_cast<std::size_t>(ow));
        std::vector<float> weight(static_cast<std::size_t>(ow));
        for (std::int64_t x = 0; x < ow; ++x) {
            const double t = grid.at(ox + x), c = std::floor(t);
            column[std::size_t(x)] = int(std::int64_t(c) - cx0);
            weight[std::size_t(x)] = float(t - c);
        }
        std::shared_ptr<const float[]> across =
            surroundings(in, grid, firstRow, endRow, cx0, cx1, cy0, cy1, column, weight);
        const bool avx2 = imaging::hasAvx2();
        return SummaryRowFunction([across, shift, grid, ox, ow, cy0, avx2](const float* src, float* dst, int count,
                                                                           std::int64_t x0, std::int64_t y) {
            const double t = grid.at(y), c = std::floor(t);
            const float wy = float(t - c);
            const float* lo =
                across.get() + std::size_t(std::int64_t(c) - cy0) * std::size_t(ow) + std::size_t(x0 - ox);
            const ShiftRow line{src, dst, lo, lo + ow, wy};
            if (shift.shadow == 0)
                shiftRow<false, true>(shift, line, count, avx2);
            else if (shift.highlight == 0)
                shiftRow<true, false>(shift, line, count, avx2);
            else
                shiftRow<true, true>(shift, line, count, avx2);
        });
    };
    return summaryKernel(image.clampedToExtent(), image.extent(), std::move(kernel));
}

}  // namespace quill::filters
