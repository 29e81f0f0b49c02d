/*
 * Blurs an image by averaging, for each pixel, samples spread over a disc sized by a mask, with
 * bright samples weighing more. The constructor lays out the sample pattern once on a unit disc.
 * apply() returns the input when there is nothing to blur, and otherwise builds an area kernel
 * whose compute step scales that pattern by each pixel's radius. Kernels come from a table shared
 * by all callers, which a mutex guards.
 */
#include "Render/DiscBokeh.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Render/LensBlurPlaneSampling.h"

#include <cmath>
#include <map>
#include <mutex>

namespace quill {

using namespace lensblur;

namespace {

constexpr double kGoldenAngle = 2.399963229728653;

}  // namespace

OpticalDiscKernel::OpticalDiscKernel(int sampleCount) {
    const int n = std::max(1, sampleCount);
    offsets_.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double k = i + 0.5;
        // The square root spreads the samples evenly over the disc's area instead of crowding them
        // at the centre. For n = 4, rho is 0.354, 0.612, 0.791 and 0.935, so it stays below 1.
        const double rho = std::sqrt(k / n);
        offsets_.push_back({float(std::cos(k * kGoldenAngle) * rho), float(std::sin(k * kGoldenAngle) * rho)});
    }
}

Image OpticalDiscKernel::apply(const Image& image, const Image& mask, double aperture) const {
    const Rect extent = image.extent();
    if (image.isEmpty() || extent.isInfinite() || !std::isfinite(aperture) || !(aperture > 1)) return image;
    const Rect E = extent.integral();
    if (!(E.width > 1 && E.height > 1)) return image;
    // Beyond twice the longer side every sample lies outside and repeats the edge.
    aperture = std::min(aperture, 2 * std::max(E.width, E.height));
    FilterTrace::record("opticalDiscBokeh", {{"samples", {double(sampleCount())}}, {"aperture", {aperture}}});

    const PixelRect bounds = pixelRectOf(E);
    // Offsets are shorter than the aperture, so rounding up also covers the neighbours a bilinear
    // sample reads: 2.5 gives a margin of 3.
    const std::int64_t margin = std::int64_t(std::ceil(aperture));
    const float A = float(aperture);
    AreaKernel kernel;
    kernel.regionOfInterest = [bounds, margin](int index, const Rect& output) {
        // The mask is read only at the output pixel itself, so its region does not grow.
        if (index == 1) return output;
        return rectOf(pixelRectOf(output).outset(margin, margin).intersected(bounds));
    };
    // The offsets are copied into the lambda because rows are computed after apply() has returned,
    // when this object may be gone.
    kernel.compute = [offsetTable = offsets_, bounds, A](std::span<const FloatPlane> inputs, const FloatPlane& output) {
        const PixelGrid source = PixelGrid::of(inputs[0], bounds);
        const FloatPlane& maskPlane = inputs[1];
        const auto* offsets = offsetTable.data();
        const int n = int(offsetTable.size());
        forEachPixelInTiles(areaOf(output), 64, [&](std::int64_t x, std::int64_t y) {
            float* out = output.row(y) + (x - output.x) * 4;
            const float mv = maskPlane.row(y)[(x - maskPlane.x) * 4];
            const float radius = (mv > 0 ? (mv < 1 ? mv : 1.f) : 0.f) * A;
            const Vec4 centre = source.at(x, y);
            if (radius <= 1) {
                store4(out, centre);
                return;
            }
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            Vec4 sum{0, 0, 0, 0};
            float weights = 0;
            const auto gather = [&](auto&& sample) {
                for (int i = 0; i < n; ++i) {
                    const Vec4 s = sample(px + offsets[i][0] * radius, py + offsets[i][1] * radius);
                    const float luma = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
                    // The weight starts from 1 at the threshold, so there is no jump: a luma of
                    // 0.95 weighs 1 + 0.2 × 6 = 2.2.
                    const float w = luma > 0.75f ? 1 + (luma - 0.75f) * 6 : 1.f;
                    sum += s * w;
                    weights += w;
                }
            };
            // One test for the whole disc picks the sampler for all n samples, which spares a
            // decision at each of them.
            if (source.holds(px, py, radius))
                gather([&](float sx, float sy) { return source.sampleInside(sx, sy); });
            else
                gather([&](float sx, float sy) { return source.sample(sx, sy); });
            store4(out, weights > 0 ? sum / weights : centre);
        });
    };
    kernel.writesEveryPixel = true;  // every pixel of the output, on both paths
    return areaKernel({image.cropped(E), mask.cropped(E)}, E, std::move(kernel));
}

std::shared_ptr<const OpticalDiscKernel> makeOpticalDiscKernel(int sampleCount) {
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const OpticalDiscKernel>> kernels;
    // Clamped before the lookup, so that 0 and negative counts share the entry for 1.
    const int n = std::max(1, sampleCount);
    // Held while the kernel is built, so two threads asking for the same new count get one object.
    std::lock_guard lock(mutex);
    auto& slot = kernels[n];
    if (!slot) slot = std::make_shared<const OpticalDiscKernel>(n);
    return slot;
}

}  // namespace quill
