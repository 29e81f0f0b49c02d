#pragma once
#include "Platform/Imaging/Image.h"

#include <optional>

// The automatic white balance: a warmth and a tint suggestion (each −1...1, meant for
// the edit's `warmth` and `tint`) that pull a photo's average colour towards neutral.
//
// Average colour: neutralAverageColor, else areaAverageColor, else no estimate (0, 0).
// From the average (R, G, B), with m = max(0.001, (R + G + B) / 3):
//   raw warmth w = (B − R) / m
//   raw tint   t = (G − (R + B) / 2) / m + 0.55 × max(0, ((G + B) / 2 − R) / m)
// and each raw value x through the response curve, a = |x|:
//   r = 1.15 a (a < 0.1), else (a − 0.1) × 1.65 + 0.115     (the pieces meet at 0.1)
//   warmth = sign(x) × min(1, 1.3 r),  tint = sign(x) × min(1, 1.45 r)
// So a warm cast (0.6, 0.5, 0.4) gives raw warmth −0.4 and warmth ≈ −0.79.
//
// Each call renders with its own context (nothing is shared between photos); pure and
// safe on any thread. Nothing fails loudly: an image that cannot be sampled gives none.
namespace quill {

struct AverageColor {
    double red = 0, green = 0, blue = 0;  // sRGB-encoded, 0...1
    bool operator==(const AverageColor&) const = default;
};

struct WhiteBalanceSuggestion {
    double warmth = 0;
    double tint = 0;
    bool operator==(const WhiteBalanceSuggestion&) const = default;
};

WhiteBalanceSuggestion estimateWhiteBalance(const Image& image);
WhiteBalanceSuggestion whiteBalanceFromAverage(const AverageColor& average);

// Mean colour of the nearly neutral pixels of a copy at most 160 pixels on its long
// side (integral extent moved to the origin, Lanczos-resampled to max(1, floor(side ×
// scale)) per side). Counted: alpha above 15, Rec. 709 luma above 0.16 and below 0.9,
// and max component ≤ 0.0001 or (max − min) / max below 0.42. None when the integral
// extent is unbounded or 8 pixels or less on a side, or fewer than 24 pixels count.
std::optional<AverageColor> neutralAverageColor(const Image& image);

// Mean of the premultiplied working-space colour over the integral extent, made
// straight and encoded as 8-bit sRGB (R, G, B bytes / 255). None when the integral
// extent is unbounded or not wider and higher than 8 pixels, or the render fails.
std::optional<AverageColor> areaAverageColor(const Image& image);

}  // namespace quill
