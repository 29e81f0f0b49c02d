#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

// Separable Gaussian, truncated at 3 σ: a horizontal pass over the input rows into an
// intermediate plane, then a vertical pass that adds whole weighted rows (contiguous
// memory, vectorised). Input rows are pulled from the graph, never materialised whole.
class GaussianBlurNode final : public ImageNode {
public:
    GaussianBlurNode(Image input, double sigma, int halo)
        : ImageNode(input.extent().insetBy(-halo, -halo)), input_(std::move(input)), halo_(halo) {
        weights_.resize(std::size_t(2 * halo + 1));
        double sum = 0;
        for (int k = -halo; k <= halo; ++k) sum += weights_[std::size_t(k + halo)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
        for (float& w : weights_) w = float(w / sum);
    }

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(extent(), requested));
        if (region.isEmpty()) return transparentSource();
        const int r = halo_;
        const PixelRect inRegion{region.x - r, region.y - r, region.width + 2 * r, region.height + 2 * r};
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);

        // Horizontal pass: rows of the input region, columns of the output region.
        FloatPlane h = ctx.allocate({region.x, inRegion.y, region.width, inRegion.height});
        const int w = int(region.width), inW = int(inRegion.width), taps = 2 * r + 1;
        const float* k = weights_.data();
        parallelFor(h.height, 8, [&](std::int64_t r0, std::int64_t r1) {
            ScratchRow scratch(std::size_t(inW) * 4);
            float* src = scratch.data();
            for (std::int64_t row = r0; row < r1; ++row) {
                const std::int64_t y = h.y + h.height - 1 - row;
                input->row(y, inRegion.x, inW, src);
                float* dst = h.rowFromTop(int(row));
                for (int x = 0; x < w; ++x) {
                    const float* s = src + std::size_t(x) * 4;
                    Lanes acc = {0, 0, 0, 0};
                    for (int t = 0; t < taps; ++t, s += 4) acc += k[t] * loadLanes(s);
                    storeLanes(dst + 4 * x, acc);
                }
            }
        });
        ctx.checkCancelled();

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
    Image input_;
    int halo_;
    std::vector<float> weights_;
};

}  // namespace

Image imaging::makeGaussianBlur(const Image& image, double sigma) {
    if (image.isEmpty() || !(sigma > 0) || !std::isfinite(sigma)) return image;
    const int halo = int(std::ceil(std::min(sigma, 2000.0) * 3));
    if (halo < 1) return image;
    return Image(std::make_shared<GaussianBlurNode>(image, sigma, halo));
}

Image filters::gaussianBlur(const Image& image, double radius) {
    if (image.isEmpty() || !(radius > 0) || !std::isfinite(radius)) return image;
    FilterTrace::record("gaussianBlur", {{"radius", {radius}}});
    return makeGaussianBlur(image, radius);
}

}  // namespace quill
