#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/GaussianGrid.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/SeparablePass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

// Two ways to blur, both separable, both writing the same extent (input grown by ⌈3σ⌉
// on every side) from the input's own rows, and both linear and shift-invariant,
// so a pixel never depends on which tile asked for it:
//
// - Small σ: the Gaussian itself, truncated at 3σ and normalised: a horizontal pass
//   over the input rows into an intermediate plane, then a vertical pass that adds whole
//   weighted rows (contiguous memory, vectorised).
// - σ ≥ kCascadeSigma (clarity, highlights and shadows): per axis, 2·B₈ − B₄, where Bₙ
//   is a cascade of n extended box filters (a box of 2r+1 ones plus a fractional weight
//   α on one more tap each side) whose widths give each box exactly σ²/n of variance.
//   Both cascades have the Gaussian's variance exactly, and the combination cancels the
//   box cascades' flat-topped fourth cumulant, which alone would leave a 2-D impulse
//   ~7 % low at its peak. Running sums make the cost independent of σ. The support,
//   about 4.9σ, is wider than the truncated kernel's, so it reads more input; the
//   weights sum to one. Against the exact kernel truncated at 3σ (makeExactGaussianBlur,
//   which the tests hold it to), a 2-D impulse response differs by at most about 1 % of
//   its peak, and a hard-edged noisy scene by about 0.0012 of full scale. Beyond 3σ
//   the extent cuts off the rest of the tail, as the exact kernel does.
constexpr double kCascadeSigma = 8;
constexpr int kCascadePasses = 4;  // the wider cascade has twice as many

// One extended box: out[i] = inner·(src[i+1] + … + src[i+2r+1]) + edge·(src[i] + src[i+2r+2]).
struct BoxPass {
    int r = 0;
    float inner = 0, edge = 0;
    int reach() const { return r + 1; }
};

struct BoxCascade {
    std::vector<BoxPass> passes;
    int reach = 0;
};

BoxCascade boxCascade(double sigma, int count) {
    const double v = sigma * sigma / count;
    // The widest plain box 2r+1 whose variance r(r+1)/3 does not exceed v; the
    // fractional end taps make up the rest.
    int r = int(std::floor((std::sqrt(12 * v + 1) - 1) / 2));
    while (double(r + 1) * (r + 2) / 3 <= v) ++r;
    while (r > 0 && double(r) * (r + 1) / 3 > v) --r;
    const double alpha = (v * (2 * r + 1) - double(r) * (r + 1) * (2 * r + 1) / 3) / (2 * ((r + 1.0) * (r + 1.0) - v));
    const double norm = 2 * r + 1 + 2 * alpha;
    return {std::vector<BoxPass>(std::size_t(count), BoxPass{r, float(1 / norm), float(alpha / norm)}), count * (r + 1)};
}

// The cascade runs along lines of elements of kLane floats: eight interleaved pixels of
// eight rows, or eight pixels of one row. Enough independent sums to keep the vector
// units busy, few enough to stay in registers.
constexpr int kLane = 32;

// Applies one extended box along elements of kLane floats each: `src` holds outLen + 2·reach
// elements, `dst` receives outLen. The running sum is float: over a few thousand
// elements its drift stays orders of magnitude below 8-bit and half-float steps.
__attribute__((target_clones("avx2", "default"))) void boxPass(const float* src, float* dst, int outLen, const BoxPass& p) {
    const int span = 2 * p.r + 2;
    float acc[kLane];
    for (int j = 0; j < kLane; ++j) acc[j] = 0;
    for (int k = 1; k < span; ++k)
        for (int j = 0; j < kLane; ++j) acc[j] += src[std::size_t(k) * kLane + j];
    for (int i = 0; i < outLen; ++i) {
        const float* lo = src + std::size_t(i) * kLane;
        const float* hi = lo + std::size_t(span) * kLane;
        float* d = dst + std::size_t(i) * kLane;
        for (int j = 0; j < kLane; ++j) {
            d[j] = p.inner * acc[j] + p.edge * (lo[j] + hi[j]);
            acc[j] += hi[j] - lo[j + kLane];
        }
    }
}

// Runs one cascade over `len` elements of `src` (left intact) through scratch `a`, `b`
// into `dst`, which receives len − 2·reach elements.
void runCascade(const float* src, float* a, float* b, float* dst, int len, const BoxCascade& c) {
    const float* in = src;
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
        len -= 2 * c.passes[i].reach();
        float* out = i + 1 == c.passes.size() ? dst : (i % 2 == 0 ? a : b);
        boxPass(in, out, len, c.passes[i]);
        in = out;
    }
}

// The blur of one line: 2·wide − narrow, whose fourth cumulant is zero like the
// Gaussian's. `src` holds len elements; `dst` receives len − 2·wide.reach. `a`, `b`, `c`
// are scratch of len elements each.
__attribute__((target_clones("avx2", "default"))) void blurLine(const float* src, float* a, float* b, float* c, float* dst, int len, const BoxCascade& wide, const BoxCascade& narrow) {
    runCascade(src, a, b, dst, len, wide);
    runCascade(src, a, b, c, len, narrow);
    const int outLen = len - 2 * wide.reach;
    const float* n = c + std::size_t(wide.reach - narrow.reach) * kLane;
    for (std::size_t i = 0; i < std::size_t(outLen) * kLane; ++i) dst[i] = 2 * dst[i] - n[i];
}

class GaussianBlurNode final : public ImageNode {
public:
    GaussianBlurNode(Image input, double sigma, int halo, bool exact)
        : ImageNode(input.extent().insetBy(-halo, -halo)), input_(std::move(input)), halo_(halo) {
        if (!exact && sigma >= kCascadeSigma) {
            wide_ = boxCascade(std::min(sigma, 2000.0), 2 * kCascadePasses);  // the halo's cap
            narrow_ = boxCascade(std::min(sigma, 2000.0), kCascadePasses);
            return;
        }
        weights_ = gaussianWeights(sigma, halo);
    }

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(extent(), requested));
        if (region.isEmpty()) return transparentSource();
        const int r = halo_;
        const PixelRect inRegion{region.x - r, region.y - r, region.width + 2 * r, region.height + 2 * r};
        if (!wide_.passes.empty()) return prepareCascade(region, ctx);
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        if (ctx.planning()) return transparentSource();

        // Horizontal pass: rows of the input region, columns of the output region.
        const int w = int(region.width), taps = 2 * r + 1;
        const float* k = weights_.data();
        const FloatPlane h = horizontalPass(ctx, *input, inRegion, region, [&](int x) { return RowTaps{k, x, taps}; });

        // Vertical pass, in column blocks narrow enough that the rows under the kernel
        // stay in cache while consecutive output rows reuse them; the kernel is
        // symmetric, so each pair of rows at ±t shares one multiply.
        FloatPlane out = ctx.allocate(region);
        const std::size_t n = std::size_t(w) * 4;
        constexpr std::size_t kBlock = 256;  // floats: 64 pixels
        const std::int64_t blocks = std::int64_t((n + kBlock - 1) / kBlock);
        const std::int64_t rowGroups = (out.height + 31) / 32;
        parallelFor(blocks * rowGroups, 1, [&](std::int64_t j0, std::int64_t j1) {
            for (std::int64_t j = j0; j < j1; ++j) {
                const std::size_t b0 = std::size_t(j % blocks) * kBlock, b1 = std::min(n, b0 + kBlock);
                const std::int64_t g = j / blocks;
                for (std::int64_t row = g * 32; row < std::min<std::int64_t>(out.height, g * 32 + 32); ++row) {
                    const std::int64_t y = out.y + out.height - 1 - row;
                    float* dst = out.rowFromTop(int(row));
                    const float* centre = h.row(y);
                    rowScale(dst + b0, centre + b0, k[r], b1 - b0);
                    for (int t = 1; t <= r; ++t)
                        rowAddScaledPair(dst + b0, h.row(y + t) + b0, h.row(y - t) + b0, k[r + t], b1 - b0);
                }
            }
        });
        return planeSource(std::move(out));
    }

private:
    RowSourcePtr prepareCascade(const PixelRect& region, PrepareContext& ctx) const {
        const int reach = wide_.reach;
        const PixelRect inRegion{region.x - reach, region.y - reach, region.width + 2 * reach, region.height + 2 * reach};
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        if (ctx.planning()) return transparentSource();

        // Horizontal: kRows input rows at a time, interleaved pixel by pixel so the running
        // sums of the rows form independent chains the processor can overlap.
        FloatPlane h = ctx.allocate({region.x, inRegion.y, region.width, inRegion.height});
        const int inW = int(inRegion.width), w = int(region.width);
        constexpr int kRows = kLane / 4;
        const std::int64_t groups = (h.height + kRows - 1) / kRows;
        parallelFor(groups, 1, [&](std::int64_t g0, std::int64_t g1) {
            const std::size_t line = std::size_t(inW) * kLane;
            ScratchRow row(std::size_t(inW) * 4), in(line), a(line), b(line), c(line), d(line);
            for (std::int64_t g = g0; g < g1; ++g) {
                const int first = int(g * kRows), count = int(std::min<std::int64_t>(kRows, h.height - first));
                for (int k = 0; k < kRows; ++k) {
                    if (k < count) input->row(h.y + h.height - 1 - (first + k), inRegion.x, inW, row.data());
                    else std::fill(row.data(), row.data() + std::size_t(inW) * 4, 0.0f);
                    for (int x = 0; x < inW; ++x)
                        std::memcpy(in.data() + std::size_t(x) * kLane + 4 * k, row.data() + std::size_t(x) * 4, 4 * sizeof(float));
                }
                blurLine(in.data(), a.data(), b.data(), c.data(), d.data(), inW, wide_, narrow_);
                for (int k = 0; k < count; ++k) {
                    float* dst = h.rowFromTop(first + k);
                    for (int x = 0; x < w; ++x)
                        std::memcpy(dst + std::size_t(x) * 4, d.data() + std::size_t(x) * kLane + 4 * k, 4 * sizeof(float));
                }
            }
        });
        ctx.checkCancelled();

        // Vertical: a block of columns at a time is gathered into a contiguous column
        // strip, so each pass streams through cache instead of striding across the plane.
        FloatPlane out = ctx.allocate(region);
        const std::size_t n = std::size_t(region.width) * 4;
        constexpr std::size_t kBlock = kLane;
        const int inH = int(inRegion.height);
        const std::int64_t blocks = std::int64_t((n + kBlock - 1) / kBlock);
        parallelFor(blocks, 1, [&](std::int64_t j0, std::int64_t j1) {
            const std::size_t strip = std::size_t(inH) * kBlock;
            ScratchRow in(strip), a(strip), b(strip), c(strip), d(strip);
            for (std::int64_t j = j0; j < j1; ++j) {
                const std::size_t b0 = std::size_t(j) * kBlock, cols = std::min(kBlock, n - b0);
                // Whole blocks copy by a fixed size, which the compiler turns into a few moves.
                const bool whole = cols == kBlock;
                for (int row = 0; row < inH; ++row) {
                    float* dst = in.data() + std::size_t(row) * kBlock;
                    if (whole) {
                        std::memcpy(dst, h.rowFromTop(row) + b0, kBlock * sizeof(float));
                    } else {
                        std::memcpy(dst, h.rowFromTop(row) + b0, cols * sizeof(float));
                        std::fill(dst + cols, dst + kBlock, 0.0f);
                    }
                }
                blurLine(in.data(), a.data(), b.data(), c.data(), d.data(), inH, wide_, narrow_);
                for (int row = 0; row < out.height; ++row) {
                    float* dst = out.rowFromTop(row) + b0;
                    const float* src = d.data() + std::size_t(row) * kBlock;
                    if (whole)
                        std::memcpy(dst, src, kBlock * sizeof(float));
                    else
                        std::memcpy(dst, src, cols * sizeof(float));
                }
            }
        });
        return planeSource(std::move(out));
    }

    Image input_;
    int halo_;
    std::vector<float> weights_;
    BoxCascade wide_, narrow_;  // empty: exact convolution
};

}  // namespace

namespace {

Image gaussianBlurImage(const Image& image, double sigma, bool exact) {
    if (image.isEmpty() || !(sigma > 0) || !std::isfinite(sigma)) return image;
    const int halo = int(std::ceil(std::min(sigma, 2000.0) * 3));
    if (halo < 1) return image;
    return Image(std::make_shared<GaussianBlurNode>(image, sigma, halo, exact));
}

}  // namespace

std::vector<float> imaging::gaussianWeights(double sigma, int halo) {
    std::vector<float> weights(std::size_t(2 * halo + 1));
    double sum = 0;
    for (int k = -halo; k <= halo; ++k) sum += weights[std::size_t(k + halo)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (float& w : weights) w = float(w / sum);
    return weights;
}

void imaging::gaussianBlurGrid(const float* in, int width, int height, const std::vector<float>& weights, float* out) {
    const int halo = int(weights.size() / 2);
    const int w = width - 2 * halo, h = height - 2 * halo;
    if (w <= 0 || h <= 0) return;
    const float* k = weights.data() + halo;  // k[−halo … halo]
    // Horizontal: every row of the grid, the columns of the result.
    std::vector<float> across(std::size_t(w) * std::size_t(height));
    parallelFor(height, 16, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r) {
            const float* src = in + std::size_t(r) * std::size_t(width) + halo;
            float* dst = across.data() + std::size_t(r) * std::size_t(w);
            for (int x = 0; x < w; ++x) {
                float acc = k[0] * src[x];
                for (int t = 1; t <= halo; ++t) acc += k[t] * (src[x + t] + src[x - t]);
                dst[x] = acc;
            }
        }
    });
    // Vertical: whole rows, weighted pairwise about the centre row.
    parallelFor(h, 16, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1; ++r) {
            const float* centre = across.data() + std::size_t(r + halo) * std::size_t(w);
            float* dst = out + std::size_t(r) * std::size_t(w);
            rowScale(dst, centre, k[0], std::size_t(w));
            for (int t = 1; t <= halo; ++t)
                rowAddScaledPair(dst, centre + std::ptrdiff_t(t) * w, centre - std::ptrdiff_t(t) * w, k[t], std::size_t(w));
        }
    });
}

Image imaging::makeGaussianBlur(const Image& image, double sigma) { return gaussianBlurImage(image, sigma, false); }

Image imaging::makeExactGaussianBlur(const Image& image, double sigma) { return gaussianBlurImage(image, sigma, true); }

Image filters::gaussianBlur(const Image& image, double radius) {
    if (image.isEmpty() || !(radius > 0) || !std::isfinite(radius)) return image;
    FilterTrace::record("gaussianBlur", {{"radius", {radius}}});
    return makeGaussianBlur(image, radius);
}

}  // namespace quill
