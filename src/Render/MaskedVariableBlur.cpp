/*
 * Approximates a blur that varies per pixel by blending a few fixed blurs. maskedVariableBlur
 * queues the mask, the image and its blurred copies as kernel inputs, and the kernel picks two
 * neighbouring levels from the mask.
 */
#include "Render/MaskedVariableBlur.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/Kernel.h"

#include <array>
#include <cmath>

namespace quill {

namespace {

constexpr std::array<float, 5> kLevels{0, 0.125f, 0.25f, 0.5f, 1};

}  // namespace

Image maskedVariableBlur(const Image& image, const Image& mask, double radius) {
    if (image.isEmpty() || !std::isfinite(radius) || !(radius > 0)) return image;
    const Rect extent = image.extent().isInfinite() ? mask.extent() : image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return image;
    radius = std::min(radius, 2 * std::max(extent.width, extent.height));
    FilterTrace::record("maskedVariableBlur", {{"radius", {radius}}});

    std::vector<Image> inputs{mask, image};
    // Input order matters: the mask is input 0, so level k sits at k + 1.
    for (std::size_t k = 1; k < kLevels.size(); ++k) inputs.push_back(filters::gaussianBlur(image, radius * kLevels[k]));
    return pointKernel(std::move(inputs), extent, [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
        for (int i = 0; i < count; ++i) {
            const float m = in[0][4 * i];
            const float level = (m > 0 ? (m < 1 ? m : 1.f) : 0.f);  // σ / radius
            // Stops at 3 at most, so level k + 1 exists. A level of 0.375 gives k = 2 and t = 0.5.
            std::size_t k = 0;
            while (k + 2 < kLevels.size() && level > kLevels[k + 1]) ++k;
            const float t = level <= kLevels[k] ? 0.f : std::min(1.f, (level - kLevels[k]) / (kLevels[k + 1] - kLevels[k]));
            const float* a = in[k + 1] + 4 * i;
            const float* b = in[k + 2] + 4 * i;
            // Skipping the mix at t = 0 keeps a non-finite b from turning the result into NaN.
            for (int c = 0; c < 4; ++c) out[4 * i + c] = t == 0 ? a[c] : a[c] + (b[c] - a[c]) * t;
        }
    });
}

}  // namespace quill
