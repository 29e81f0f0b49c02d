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
                    float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                    for (int t = 0; t < taps; ++t, s += 4) {
                        a0 += k[t] * s[0];
                        a1 += k[t] * s[1];
                        a2 += k[t] * s[2];
                        a3 += k[t] * s[3];
                    }
                    dst[4 * x] = a0, dst[4 * x + 1] = a1, dst[4 * x + 2] = a2, dst[4 * x + 3] = a3;
                }
            }
        });
        ctx.checkCancelled();

        // Vertical pass.
        FloatPlane out = ctx.allocate(region);
        const std::size_t n = std::size_t(w) * 4;
        parallelFor(out.height, 4, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t row = r0; row < r1; ++row) {
                const std::int64_t y = out.y + out.height - 1 - row;
                float* dst = out.rowFromTop(int(row));
                const float* first = h.row(y - r);
                for (std::size_t i = 0; i < n; ++i) dst[i] = k[0] * first[i];
                for (int t = 1; t < taps; ++t) {
                    const float* src = h.row(y - r + t);
                    const float wt = k[t];
                    for (std::size_t i = 0; i < n; ++i) dst[i] += wt * src[i];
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
