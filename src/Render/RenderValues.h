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

}  // namespace quill
