/*
 * Estimates warmth and tint in two stages: an average colour is taken from the image, then turned
 * into a suggestion by plain arithmetic. The average comes first from the nearly neutral pixels of
 * a small copy, and from the whole area when that gives nothing. Both ways share the same size
 * check, and both deliver encoded sRGB values, so the arithmetic need not know which one was used.
 */
#include "Render/WhiteBalanceEstimate.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/ImageStats.h"
#include "Render/StatsBitmap.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

constexpr double kNeutralSampleSide = 160;
constexpr int kMinNeutralPixels = 24;

// Steeper above 0.1, then multiplied by the gain and limited. An x of 0.05 with gain 1.45 gives
// 0.083; with gain 1.3 the result saturates at 1 from about x = 0.5.
double responseCurve(double x, double gain) {
    const double a = std::abs(x);
    const double r = a < 0.1 ? 1.15 * a : (a - 0.1) * 1.65 + 0.115;
    return std::clamp(std::copysign(r * gain, x), -1.0, 1.0);
}

// The integral extent when it is bounded and more than 8 pixels on each side.
std::optional<Rect> sampledExtent(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return std::nullopt;
    const Rect r = image.extent().integral();
    // The negated comparison also rejects NaN sizes, and the upper limit keeps the sides within
    // int for the callers.
    if (!(r.width > 8 && r.height > 8) || r.width > 1e9 || r.height > 1e9) return std::nullopt;
    return r;
}

}  // namespace

WhiteBalanceSuggestion whiteBalanceFromAverage(const AverageColor& c) {
    // Dividing by the mean makes the result independent of brightness: (0.6, 0.5, 0.4) and (0.3,
    // 0.25, 0.2) both give a raw warmth of −0.4. The floor prevents a division by zero on black.
    const double m = std::max(0.001, (c.red + c.green + c.blue) / 3);
    const double warmth = (c.blue - c.red) / m;
    // The second term acts only when red lies below the mean of green and blue: (0.4, 0.5, 0.6)
    // has a first term of 0 and gets 0.55 · 0.3 = 0.165.
    const double tint = (c.green - (c.red + c.blue) / 2) / m + 0.55 * std::max(0.0, ((c.green + c.blue) / 2 - c.red) / m);
    return {responseCurve(warmth, 1.3), responseCurve(tint, 1.45)};
}

std::optional<AverageColor> neutralAverageColor(const Image& image) {
    const auto r = sampledExtent(image);
    if (!r) return std::nullopt;
    // Never enlarges. A 4000 × 3000 image is sampled at 160 × 120, and a very thin one keeps at
    // least one pixel on its short side.
    const double scale = std::min(kNeutralSampleSide / std::max(r->width, r->height), 1.0);
    const int w = std::max(1, int(std::floor(r->width * scale)));
    const int h = std::max(1, int(std::floor(r->height * scale)));
    const auto bitmap = renderScaledBitmap(image, w, h, RenderContext());
    if (!bitmap) return std::nullopt;

    double sumR = 0, sumG = 0, sumB = 0;
    int kept = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = bitmap->row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            if (p[3] <= 15) continue;
            const double R = p[0] / 255.0, G = p[1] / 255.0, B = p[2] / 255.0;
            const double L = pixelLuma(x, y, w, bitmap->bits());
            if (!(L > 0.16 && L < 0.9)) continue;
            const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
            // Strong colours are left out so that a vivid object does not pass for a cast: bytes
            // (200, 150, 120) give 0.4 and count, (200, 150, 110) give 0.45 and do not.
            if (mx > 0.0001 && !((mx - mn) / mx < 0.42)) continue;
            sumR += R;
            sumG += G;
            sumB += B;
            ++kept;
        }
    }
    if (kept < kMinNeutralPixels) return std::nullopt;
    return AverageColor{sumR / kept, sumG / kept, sumB / kept};
}

std::optional<AverageColor> areaAverageColor(const Image& image) {
    const auto r = sampledExtent(image);
    if (!r) return std::nullopt;
    // Strips of rows keep the float copy small whatever the image's size.
    const RenderContext context;
    // About a million pixels per strip, but at least one row: a width of 4000 gives 262 rows.
    const double stripRows = std::max(1.0, std::floor(double(std::int64_t(1) << 20) / r->width));
    double sum[4] = {0, 0, 0, 0};
    for (double y = r->y; y < r->maxY(); y += stripRows) {
        const Rect strip{r->x, y, r->width, std::min(stripRows, r->maxY() - y)};
        const auto plane = context.renderPlane(image, strip);
        if (!plane) return std::nullopt;
        for (int row = 0; row < plane->height; ++row) {
            const float* p = plane->rowFromTop(row);
            double rowSum[4] = {0, 0, 0, 0};
            for (int x = 0; x < plane->width; ++x, p += 4)
                for (int k = 0; k < 4; ++k) rowSum[k] += p[k];
            for (int k = 0; k < 4; ++k) sum[k] += rowSum[k];
        }
    }
    const double count = r->width * r->height;
    const double alpha = sum[3] / count;
    auto channel = [&](int k) {
        // Dividing by the mean alpha weights pixels by their opacity, so transparent ones do not
        // darken the result. A fully transparent image gives black, from which the suggestion is
        // (0, 0).
        const double straight = alpha > 0 ? sum[k] / count / alpha : 0.0;
        return linearToSRGB8(float(straight)) / 255.0;
    };
    return AverageColor{channel(0), channel(1), channel(2)};
}

WhiteBalanceSuggestion estimateWhiteBalance(const Image& image) {
    auto average = neutralAverageColor(image);
    if (!average) average = areaAverageColor(image);
    if (!average) return {};
    return whiteBalanceFromAverage(*average);
}

}  // namespace quill
