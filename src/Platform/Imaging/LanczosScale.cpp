/*
 * Resizes an image with a three-lobed Lanczos filter, one axis after the other. For a requested
 * region the node works out the weights of each output column and row, and from them the input
 * rectangle to ask for. A horizontal pass then makes rows of output width at input height, and a
 * vertical pass sums those into the output plane. The entry points return the image unchanged for
 * scales that cannot be used or change nothing.
 */
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/SeparablePass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

// This is sinc(x) · sinc(x / 3) with both fractions merged. The value near 0 is returned directly
// because the formula would divide 0 by 0. Between the lobes it goes negative: x = 1.5 gives about
// -0.135.
double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The taps of one axis: output pixel i reads input pixels first[i] ... first[i] + count[i] - 1.
struct Taps {
    std::vector<std::int64_t> first;
    std::vector<int> count;
    // Where pixel i's weights start in `weights`; the lists are packed end to end because their
    // lengths differ near clamped edges.
    std::vector<std::size_t> offset;
    std::vector<float> weights;
    std::int64_t lowest = 0, highest = -1;  // input pixels touched
};

// Output pixels [o0, o0 + n) at scale s; input pixels limited to [lo, hi) (edges
// repeat), or unlimited when lo >= hi. Shrinking widens the kernel by 1 / s.
Taps makeTaps(std::int64_t o0, std::int64_t n, double s, std::int64_t lo, std::int64_t hi) {
    Taps t;
    const bool limited = lo < hi;
    // Scale 0.5 gives 2 and a support of 6 input pixels on each side; scale 2 gives 1 and a
    // support of 3.
    const double fscale = std::max(1.0, 1 / s);
    const double support = 3 * fscale;
    t.first.resize(std::size_t(n));
    t.count.resize(std::size_t(n));
    t.offset.resize(std::size_t(n));
    t.lowest = INT64_MAX;
    t.highest = INT64_MIN;
    std::vector<double> w;
    for (std::int64_t i = 0; i < n; ++i) {
        // Maps pixel centres, not corners, hence the two halves. At scale 0.5, output pixel 0 has
        // p = 0.5, midway between input pixels 0 and 1, and reads j from -5 to 6.
        const double p = (double(o0 + i) + 0.5) / s - 0.5;
        std::int64_t j0 = std::int64_t(std::ceil(p - support)), j1 = std::int64_t(std::floor(p + support));
        auto clampJ = [&](std::int64_t j) { return limited ? std::clamp(j, lo, hi - 1) : j; };
        const std::int64_t c0 = clampJ(j0), c1 = clampJ(j1);
        w.assign(std::size_t(c1 - c0 + 1), 0.0);
        double sum = 0;
        for (std::int64_t j = j0; j <= j1; ++j) {
            const double v = lanczos3((double(j) - p) / fscale);
            // Taps beyond an edge add their weight to the edge pixel. In the example above with lo
            // = 0, the six taps from -5 to 0 share slot 0, and 7 weights remain of 12.
            w[std::size_t(clampJ(j) - c0)] += v;
            sum += v;
        }
        t.first[std::size_t(i)] = c0;
        t.count[std::size_t(i)] = int(w.size());
        t.offset[std::size_t(i)] = t.weights.size();
        // Sampled weights do not add up to exactly 1, so they are divided by their sum; otherwise
        // flat areas would change brightness.
        for (double v : w) t.weights.push_back(float(sum != 0 ? v / sum : 0));
        t.lowest = std::min(t.lowest, c0);
        t.highest = std::max(t.highest, c1);
    }
    return t;
}

class LanczosNode final : public ImageNode {
public:
    LanczosNode(Image input, double sx, double sy)
        : ImageNode(scaledExtent(input.extent(), sx, sy)), input_(std::move(input)), sx_(sx), sy_(sy) {}

    static Rect scaledExtent(const Rect& e, double sx, double sy) {
        if (e.isInfinite()) return e;
        return {e.x * sx, e.y * sy, e.width * sx, e.height * sy};
    }

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = pixelsInside(extent(), requested);
        if (region.isEmpty()) return transparentSource();
        const Rect inExtent = input_.extent();
        // Left empty for an unbounded input, which makeTaps reads as no limit.
        PixelRect valid{0, 0, 0, 0};
        if (!inExtent.isInfinite())
            valid = pixelsInside(inExtent, {-(std::int64_t(1) << 40), -(std::int64_t(1) << 40), std::int64_t(1) << 41,
                                            std::int64_t(1) << 41});
        // Has to come before makeTaps, which would take a bounded input's empty range for an
        // unlimited one.
        if (!inExtent.isInfinite() && valid.isEmpty()) return transparentSource();
        const Taps tx = makeTaps(region.x, region.width, sx_, valid.x, valid.maxX());
        const Taps ty = makeTaps(region.y, region.height, sy_, valid.y, valid.maxY());

        // `highest` is itself a pixel that is read, hence the + 1.
        const PixelRect inRegion{tx.lowest, ty.lowest, tx.highest - tx.lowest + 1, ty.highest - ty.lowest + 1};
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        if (ctx.planning()) return transparentSource();

        // Horizontal pass over the input rows that the vertical taps need.
        const FloatPlane h = horizontalPass(ctx, *input, inRegion, region, [&](int x) {
            const auto i = std::size_t(x);
            // The taps hold absolute input columns, while the pass wants them counted from the
            // left edge of inRegion.
            return RowTaps{tx.weights.data() + tx.offset[i], tx.first[i] - inRegion.x, tx.count[i]};
        });

        // Vertical pass: weighted sums of whole intermediate rows.
        FloatPlane out = ctx.allocate(region);
        const std::size_t n = std::size_t(region.width) * 4;
        parallelFor(out.height, 4, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t row = r0; row < r1; ++row) {
                // Row 0 of the plane is the highest y, but index 0 of `ty` is region.y, the
                // lowest.
                const std::size_t i = std::size_t(out.height - 1 - row);  // y index from the bottom
                float* dst = out.rowFromTop(int(row));
                const float* k = ty.weights.data() + ty.offset[i];
                // The first tap overwrites the row and the rest add to it, so the plane need not
                // be cleared. There is at least one tap, as the support is never below 3.
                rowScale(dst, h.row(ty.first[i]), k[0], n);
                for (int t = 1; t < ty.count[i]; ++t) rowAddScaled(dst, h.row(ty.first[i] + t), k[t], n);
            }
        });
        return planeSource(std::move(out));
    }

private:
    Image input_;
    double sx_, sy_;
};

}  // namespace

Image imaging::makeLanczosScale(const Image& image, double sx, double sy) {
    if (image.isEmpty() || (sx == 1 && sy == 1)) return image;
    // Written as a negated comparison so that NaN is refused as well as zero and negative scales.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return image;
    // Shrinking an unbounded image a hundredfold would read whole strips of it for
    // every output pixel; there is no sensible output to give.
    if (image.extent().isInfinite() && (sx < 0.01 || sy < 0.01)) return image;
    return Image(std::make_shared<LanczosNode>(image, sx, sy));
}

// aspectRatio stretches the width only: scale 0.5 with aspectRatio 2 gives sx = 1 and sy = 0.5.
// The checks of makeLanczosScale are repeated here so that a call which changes nothing is not
// recorded.
Image filters::lanczosScale(const Image& image, double scale, double aspectRatio) {
    if (image.isEmpty() || (scale == 1 && aspectRatio == 1)) return image;
    const double sx = scale * aspectRatio, sy = scale;
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return image;
    if (image.extent().isInfinite() && (sx < 0.01 || sy < 0.01)) return image;
    FilterTrace::record("lanczosScale", {{"scale", {scale}}, {"aspectRatio", {aspectRatio}}});
    return makeLanczosScale(image, sx, sy);
}

}  // namespace quill
