#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/GaussianGrid.h"
#include "Render/PhotoFilters.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace quill::filters {

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t M4 __attribute__((vector_size(16)));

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

    // gain() of four pixels at once, with the same operations lane by lane.
    F4 gains(F4 y, F4 m) const {
        const M4 used = (y > 1e-12f) & (y <= FLT_MAX);
        const F4 safe = used ? y : F4{} + 1;
        const F4 p = F4(_mm_sqrt_ps(__m128(safe)));
        F4 q = p;
        const F4 a = shadow * (1 - m) * (1 - m);
        q = p < 1 ? q + a * p * (1 - p) * (1 - p) : q;
        const F4 d = highlight * m * m;
        const F4 bent = q <= 1 ? q - 0.35f * d * q * q : (1 - 0.35f * d) + (1 - 0.7f * d) * (q - 1);
        q = d != 0 ? bent : q;
        const F4 g = q > 0 ? (q * q) / safe : F4{};
        return used ? g : F4{} + 1;
    }
};

inline float luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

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

// The blurred brightness of cells [cx0, cx1) × [cy0, cy1) (rows of cx1 − cx0, the
// lowest cell row first) from the input plane, which holds every pixel the cells and
// their blur need.
std::vector<float> blurredBrightness(const FloatPlane& in, const Grid& grid, std::int64_t cx0, std::int64_t cx1,
                                     std::int64_t cy0, std::int64_t cy1) {
    const int f = grid.factor;
    const std::int64_t gx0 = cx0 - grid.halo, gy0 = cy0 - grid.halo;
    const int gw = int(cx1 - cx0) + 2 * grid.halo, gh = int(cy1 - cy0) + 2 * grid.halo;
    std::vector<float> cells(std::size_t(gw) * std::size_t(gh));
    const float mean = 1.f / float(f * f);
    imaging::parallelFor(gh, 4, [&](std::int64_t j0, std::int64_t j1) {
        for (std::int64_t j = j0; j < j1; ++j) {
            float* cell = cells.data() + std::size_t(j) * std::size_t(gw);
            std::fill(cell, cell + gw, 0.f);
            for (int k = 0; k < f; ++k) {
                const float* p = in.row((gy0 + j) * f + k) + ((gx0 * f) - in.x) * 4;
                for (int i = 0; i < gw; ++i) {
                    float sum = 0;
                    for (int q = 0; q < f; ++q, p += 4) {
                        const float a = p[3];
                        sum += a > 0 ? std::clamp(luminance(p) / a, 0.f, 1.f) : 0.f;
                    }
                    cell[i] += sum;
                }
            }
            for (int i = 0; i < gw; ++i) cell[i] = std::sqrt(cell[i] * mean);
        }
    });
    std::vector<float> blurred(std::size_t(cx1 - cx0) * std::size_t(cy1 - cy0));
    imaging::gaussianBlurGrid(cells.data(), gw, gh, grid.weights, blurred.data());
    return blurred;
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
    AreaKernel kernel;
    kernel.regionOfInterest = [grid](int, const Rect& output) {
        const auto [cx0, cx1] = grid.cells(std::int64_t(output.minX()), std::int64_t(output.maxX()));
        const auto [cy0, cy1] = grid.cells(std::int64_t(output.minY()), std::int64_t(output.maxY()));
        const auto [x0, x1] = grid.pixels(cx0, cx1);
        const auto [y0, y1] = grid.pixels(cy0, cy1);
        return Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
    };
    kernel.compute = [shift, grid](std::span<const FloatPlane> inputs, const FloatPlane& out) {
        const FloatPlane& in = inputs[0];
        const auto [cx0, cx1] = grid.cells(out.x, out.x + out.width);
        const auto [cy0, cy1] = grid.cells(out.y, out.y + out.height);
        const std::vector<float> around = blurredBrightness(in, grid, cx0, cx1, cy0, cy1);
        const std::size_t stride = std::size_t(cx1 - cx0);
        // Per column: the left cell of the interpolation and the weight of the right one.
        std::vector<int> column(std::size_t(out.width));
        std::vector<float> weight(std::size_t(out.width));
        for (int x = 0; x < out.width; ++x) {
            const double t = grid.at(out.x + x), c = std::floor(t);
            column[std::size_t(x)] = int(std::int64_t(c) - cx0);
            weight[std::size_t(x)] = float(t - c);
        }
        imaging::parallelFor(out.height, 16, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t row = r0; row < r1; ++row) {
                const std::int64_t y = out.y + out.height - 1 - row;
                const double t = grid.at(y), c = std::floor(t);
                const float wy = float(t - c);
                const float* below = around.data() + std::size_t(std::int64_t(c) - cy0) * stride;
                const float* above = below + stride;
                const float* src = in.row(y) + (out.x - in.x) * 4;
                float* dst = out.rowFromTop(int(row));
                // Four pixels at a time: their luminance and surroundings, then the gains.
                for (int x0 = 0; x0 < out.width; x0 += 4) {
                    const int lanes = std::min(4, out.width - x0);
                    F4 luma{}, around4{};
                    for (int k = 0; k < lanes; ++k) {
                        const int x = x0 + k, i = column[std::size_t(x)];
                        const float wx = weight[std::size_t(x)];
                        const float lo = below[i] + (below[i + 1] - below[i]) * wx;
                        const float hi = above[i] + (above[i + 1] - above[i]) * wx;
                        around4[k] = lo + (hi - lo) * wy;
                        const float* p = src + 4 * x;
                        luma[k] = p[3] > 0 ? luminance(p) / p[3] : 0.f;  // 0: gain 1, as for no alpha
                    }
                    const F4 g = shift.gains(luma, around4);
                    for (int k = 0; k < lanes; ++k) {
                        const float* p = src + 4 * (x0 + k);
                        float* q = dst + 4 * (x0 + k);
                        q[0] = p[0] * g[k], q[1] = p[1] * g[k], q[2] = p[2] * g[k], q[3] = p[3];
                    }
                }
            }
        });
    };
    kernel.writesEveryPixel = true;  // every row, every column, all four channels
    return areaKernel({image.clampedToExtent()}, image.extent(), std::move(kernel));
}

}  // namespace quill::filters
