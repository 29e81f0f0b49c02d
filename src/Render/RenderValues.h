#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

// Turning adjustment values, which files may set to any finite double, into the
// numbers a stage computes with.
namespace quill {

// `value` clamped to lo…hi; NaN counts as 0 (then clamped).
inline double clampedValue(double value, double lo, double hi) {
    return std::clamp(std::isnan(value) ? 0.0 : value, lo, hi);
}

// `value` rounded to the nearest whole number (halves away from zero) after
// clamping it to lo…hi, so the conversion is always defined; NaN gives `fallback`.
inline std::int64_t roundedInteger(double value, std::int64_t lo, std::int64_t hi, std::int64_t fallback) {
    if (std::isnan(value)) return fallback;
    return std::int64_t(std::round(std::clamp(value, double(lo), double(hi))));
}

// A render's length scale: the size of the image rendered relative to the
// full-resolution image in whose pixels the adjustments' lengths are meant (the
// editor's preview proxy over its working image; 1 for full-size renders). Stages
// multiply their radii and grain cells by it, so that a reduced copy renders as the
// full render reduced. Anything not above 0 (NaN included) counts as 1; the scale
// never exceeds 1.
inline double lengthScaleValue(double scale) { return scale > 0 ? std::min(scale, 1.0) : 1.0; }

}  // namespace quill
