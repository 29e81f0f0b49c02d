/*
 * Applies tone and colour changes pixel by pixel through the image core. Each filter first returns
 * its input for neutral or unusable parameters or an empty image, and only then records itself in
 * FilterTrace, so a skipped filter leaves no trace entry. The work is then handed over as a colour
 * matrix or as a function that rewrites a run of n pixels, four floats each, in place. These
 * functions capture their parameters by value and share no mutable state; only the vignette uses
 * the pixel position.
 */
#include "Render/PhotoFilters.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/PerceptualValues.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quill::filters {

namespace {

// Finite also in single precision, the precision the pixel loops use.
bool allFinite(std::initializer_list<double> values) {
    // A double such as 1e39 is finite, yet becomes infinite as a float; testing the converted
    // value catches it before it reaches a pixel loop.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(float(v)); });
}

// Perceptual results are kept within ±1000 (±1e6 linear) so that no later filter
// of the chain can overflow to infinity and then to NaN.
constexpr float kMaxPerceptual = 1000;

// The weights add up to 1, so a grey pixel's luminance equals its components. Both
// saturationMatrix and vibrance rely on this to leave greys unchanged.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

ColorMatrix saturationMatrix(float s) {
    // out = Y + (c − Y)·s, Y the Rec. 709 luminance.
    const float k = 1 - s;
    // Each row adds up to k + s = 1. At s = 0 all three rows are the luminance weights, giving
    // grey; at s = 1, k is 0 and the matrix is the identity.
    ColorMatrix m;
    m.r = {kLumaR * k + s, kLumaG * k, kLumaB * k, 0};
    m.g = {kLumaR * k, kLumaG * k + s, kLumaB * k, 0};
    m.b = {kLumaR * k, kLumaG * k, kLumaB * k + s, 0};
    return m;
}

// The contrast curve of colorControls over `pairs` pairs of pixels, two pixels to a
// vector: the operations of the one-pixel loop, so the same bits.
QUILL_AVX2 void contrastPairs(float* p, int pairs, float c, float offset) {
    // Call only after imaging::hasAvx2() has returned true. −0.f has just the sign bit set, so
    // andnot with it yields the magnitude and and yields the sign.
    const __m256 sign = _mm256_set1_ps(-0.f), scale = _mm256_set1_ps(c), shift = _mm256_set1_ps(offset);
    const __m256 lo = _mm256_set1_ps(-kMaxPerceptual), hi = _mm256_set1_ps(kMaxPerceptual);
    for (int i = 0; i < pairs; ++i, p += 8) {
        const __m256 v = _mm256_loadu_ps(p);
        const __m256 root = _mm256_or_ps(_mm256_sqrt_ps(_mm256_andnot_ps(sign, v)), _mm256_and_ps(sign, v));
        const __m256 t = _mm256_min_ps(hi, _mm256_max_ps(lo, _mm256_add_ps(_mm256_mul_ps(root, scale), shift)));
        // t·|t| squares the value and keeps its sign, the same step as fromPerceptual.
        const __m256 out = _mm256_mul_ps(t, _mm256_andnot_ps(sign, t));
        // The mask 0x88 sets bits 3 and 7, the fourth float of each of the two pixels, so both
        // alphas come from the untouched input.
        _mm256_storeu_ps(p, _mm256_blend_ps(out, v, 0x88));  // alpha kept
    }
}

}  // namespace

Image exposureAdjust(const Image& image, double ev) {
    if (ev == 0 || !std::isfinite(ev) || image.isEmpty()) return image;
    const float gain = float(std::exp2(ev));
    // A finite ev can still overflow the gain: 2^128 is already beyond single precision.
    if (!std::isfinite(gain)) return image;
    FilterTrace::record("exposureAdjust", {{"ev", {ev}}});
    ColorMatrix m;
    m.r[0] = m.g[1] = m.b[2] = gain;
    return applyColorMatrix(image, m);
}

Image colorControls(const Image& image, double saturation, double brightness, double contrast) {
    if ((saturation == 1 && brightness == 0 && contrast == 1) || image.isEmpty()) return image;
    if (!allFinite({saturation, brightness, contrast})) return image;
    FilterTrace::record("colorControls",
                        {{"saturation", {saturation}}, {"brightness", {brightness}}, {"contrast", {contrast}}});
    // Saturation comes first and works on linear values, so it can be a matrix; the curve below
    // needs a pass of its own and is skipped when brightness and contrast are neutral.
    Image out = applyColorMatrix(image, saturationMatrix(float(saturation)));
    if (brightness == 0 && contrast == 1) return out;
    // Folds brightness and contrast into one multiply and add: (v + brightness − 0.5)·c + 0.5.
    // With brightness 0.1 and contrast 2 the offset is −0.3, so a perceptual 0.5 becomes 0.7.
    const float c = float(contrast), offset = float(brightness - 0.5) * c + 0.5f;
    return applyColorFunction(out, [c, offset](float* p, int n, std::int64_t, std::int64_t) {
        // fromPerceptual(clamp(toPerceptual(v)·c + offset)) on each colour channel, a
        // pixel at a time as one vector, or two where the processor has AVX2 (the same
        // roundings as channel by channel).
        if (imaging::hasAvx2()) {
            // With n = 7, three pairs are done here, p moves on by 24 floats, and the loop below
            // handles the one pixel left.
            const int pairs = n / 2;
            contrastPairs(p, pairs, c, offset);
            p += std::size_t(pairs) * 8, n -= pairs * 2;
        }
        const __m128 sign = _mm_set1_ps(-0.f), scale = _mm_set1_ps(c), shift = _mm_set1_ps(offset);
        const __m128 lo = _mm_set1_ps(-kMaxPerceptual), hi = _mm_set1_ps(kMaxPerceptual);
        for (int i = 0; i < n; ++i, p += 4) {
            const __m128 v = _mm_loadu_ps(p);
            const __m128 root = _mm_or_ps(_mm_sqrt_ps(_mm_andnot_ps(sign, v)), _mm_and_ps(sign, v));
            // lo and hi first, so that a NaN passes through as std::clamp lets it.
            const __m128 t = _mm_min_ps(hi, _mm_max_ps(lo, _mm_add_ps(_mm_mul_ps(root, scale), shift)));
            const __m128 out = _mm_mul_ps(t, _mm_andnot_ps(sign, t));
            // Saved before the store, because the fourth lane of `out` has gone through the curve
            // as well.
            const float alpha = p[3];
            _mm_storeu_ps(p, out);
            p[3] = alpha;
        }
    }, ColorEncoding::linear, ColorChannels::separate);  // each channel on its own, alpha kept
}

Image colorClamp(const Image& image, const std::array<double, 4>& minimum, const std::array<double, 4>& maximum) {
    if (image.isEmpty()) return image;
    // Only NaN is refused. Infinite bounds are allowed and mean an open side; they are cut to
    // ±FLT_MAX below.
    for (int k = 0; k < 4; ++k)
        if (std::isnan(minimum[k]) || std::isnan(maximum[k])) return image;
    bool neutral = true;
    for (int k = 0; k < 4; ++k) neutral = neutral && minimum[k] <= -FLT_MAX && maximum[k] >= FLT_MAX;
    if (neutral) return image;
    FilterTrace::record("colorClamp", {{"minComponents", {minimum[0], minimum[1], minimum[2], minimum[3]}},
                                       {"maxComponents", {maximum[0], maximum[1], maximum[2], maximum[3]}}});
    float lo[4], hi[4];
    for (int k = 0; k < 4; ++k) {
        lo[k] = float(std::clamp(minimum[k], double(-FLT_MAX), double(FLT_MAX)));
        // std::clamp requires lo ≤ hi, so a maximum below the minimum is raised to it: minimum 0.8
        // with maximum 0.2 sets the component to 0.8.
        hi[k] = std::max(lo[k], float(std::clamp(maximum[k], double(-FLT_MAX), double(FLT_MAX))));
    }
    return applyColorFunction(image, [l = std::to_array(lo), h = std::to_array(hi)](float* p, int n, std::int64_t,
                                                                                   std::int64_t) {
        for (int i = 0; i < n * 4; ++i) p[i] = std::clamp(p[i], l[i & 3], h[i & 3]);
    });
}

Image gammaAdjust(const Image& image, double power) {
    if (power == 1 || !std::isfinite(power) || !(power > 0) || image.isEmpty()) return image;
    FilterTrace::record("gammaAdjust", {{"power", {power}}});
    const float e = float(power);
    return applyColorFunction(image, [e](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4)
            for (int k = 0; k < 3; ++k) {
                // The power is taken of the magnitude, since a negative base with a fractional
                // exponent would give NaN. −0.25 with power 0.5 becomes −0.5.
                const float v = std::pow(std::abs(p[k]), e);
                // Large values can overflow, for instance 1e20 squared; they are held at the
                // largest finite float with the sign kept.
                p[k] = std::isfinite(v) ? std::copysign(v, p[k]) : std::copysign(FLT_MAX, p[k]);
            }
    });
}

Image vibrance(const Image& image, double amount) {
    if (amount == 0 || !std::isfinite(amount) || image.isEmpty()) return image;
    FilterTrace::record("vibrance", {{"amount", {amount}}});
    const float a = float(std::clamp(amount, -1.0, 1.0));
    return applyColorFunction(image, [a](float* p, int n, std::int64_t, std::int64_t) {
        for (int i = 0; i < n; ++i, p += 4) {
            const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
            // The test on mx prevents a division by zero for black and treats pixels without a
            // positive component as unsaturated. The clamp is needed when mn is negative, where
            // the ratio exceeds 1.
            const float s = mx > 0 ? std::clamp((mx - mn) / mx, 0.f, 1.f) : 0.f;
            // For (0.8, 0.6, 0.6), s is 0.25, so amount 0.5 gives f = 1 + 0.5·0.5625 = 1.28. As a
            // is at least −1, f cannot fall below 0 and invert a colour.
            const float f = 1 + a * (1 - s) * (1 - s);
            const float y = kLumaR * p[0] + kLumaG * p[1] + kLumaB * p[2];
            for (int k = 0; k < 3; ++k) p[k] = y + (p[k] - y) * f;
        }
    });
}

Image vignette(const Image& image, double intensity, double radius) {
    const Rect e = image.extent();
    if (intensity == 0 || image.isEmpty() || e.isInfinite() || !allFinite({intensity, radius})) return image;
    FilterTrace::record("vignette", {{"intensity", {intensity}}, {"radius", {radius}}});
    // The lower limits here and on the radius keep the scale finite; a zero or negative radius
    // acts as 0.001.
    const double halfShort = std::max(0.5, 0.5 * std::min(e.width, e.height));
    const double scale = 1 / (halfShort * std::max(radius, 1e-3));
    const double cx = e.midX(), cy = e.midY();
    const float k = float(intensity);
    return applyColorFunction(image, [=](float* p, int n, std::int64_t x0, std::int64_t y) {
        // Distances are measured from pixel centres, hence the 0.5, and in double precision so
        // that large coordinates keep their fraction.
        const double dy = (double(y) + 0.5 - cy) * scale;
        for (int i = 0; i < n; ++i, p += 4) {
            const double dx = (double(x0 + i) + 0.5 - cx) * scale;
            const float t = float(std::min(1.0, dx * dx + dy * dy));
            // A smooth step with no slope at either end. Halfway to the radius t is 0.25, so
            // intensity 0.5 gives f = 0.92; from the radius outwards f is 0.5.
            const float f = 1 - k * t * t * (3 - 2 * t);
            p[0] *= f, p[1] *= f, p[2] *= f;
        }
    });
}

}  // namespace quill::filters
