/*
 * Multiplies an image's colour by a power of two whose exponent slides, pixel by pixel, between a
 * near and a far exposure, once the cases that need no work have returned the input.
 */
#include "Render/DepthRegionExposure.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// NaN is tested first because std::clamp would pass it through.
float clampedExposure(double ev) { return std::isnan(ev) ? 0.f : float(std::clamp(ev, -2.0, 2.0)); }

}  // namespace

Image applyDepthRegionExposure(const Image& image, const Image& farWeight, double nearEV, double farEV) {
    const Rect extent = image.extent();
    if (image.isEmpty() || extent.isInfinite()) return image;
    const Rect E = extent.integral();
    if (!(E.width > 1 && E.height > 1)) return image;
    const float n = clampedExposure(nearEV), f = clampedExposure(farEV);
    if (std::abs(n) <= 0.001f && std::abs(f) <= 0.001f) return image;
    FilterTrace::record("depthRegionExposure", {{"nearEV", {n}}, {"farEV", {f}}});

    const Image result = pointKernel(
        {image.clampedToExtent(), farWeight.cropped(E)}, E,
        [n, f](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
            for (int i = 0; i < count; ++i) {
                const float w = in[1][4 * i];
                // A NaN weight fails the first comparison and counts as near.
                const float farW = w > 0 ? (w < 1 ? w : 1.f) : 0.f;
                // The mix is made in EV, not in gain: n = 1, f = −1 and farW = 0.75 give 0.25 −
                // 0.75 = −0.5, a gain of about 0.707.
                const float k = std::exp2(n * (1 - farW) + f * farW);
                const float* s = in[0] + 4 * i;
                out[4 * i] = s[0] * k;
                out[4 * i + 1] = s[1] * k;
                out[4 * i + 2] = s[2] * k;
                out[4 * i + 3] = s[3];
            }
        });
    return result.cropped(E);
}

}  // namespace quill
