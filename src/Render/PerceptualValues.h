#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstddef>

// The perceptual ("gamma 2") form of linear values used by the tone filters
// (PhotoFilters.h): the square root, keeping the sign, and back.
//
// toPerceptualRgb and fromPerceptualRgb convert the colour channels of `count`
// interleaved RGBA pixels in place, one pixel per vector instruction, and leave
// alpha as it is; each channel gets exactly what the one-value forms give it.
namespace quill {

inline float toPerceptual(float linear) { return std::copysign(std::sqrt(std::abs(linear)), linear); }
inline float fromPerceptual(float perceptual) { return perceptual * std::abs(perceptual); }

namespace perceptual_detail {
// The sign bit of the three colour lanes; the alpha lane's mask keeps alpha.
inline __m128 signBits() { return _mm_setr_ps(-0.f, -0.f, -0.f, -0.f); }
inline __m128 colourLanes() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)); }
}  // namespace perceptual_detail

inline void toPerceptualRgb(float* rgba, std::size_t count) {
    const __m128 sign = perceptual_detail::signBits(), colour = perceptual_detail::colourLanes();
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
        const __m128 v = _mm_loadu_ps(rgba);
        const __m128 root = _mm_or_ps(_mm_sqrt_ps(_mm_andnot_ps(sign, v)), _mm_and_ps(sign, v));
        _mm_storeu_ps(rgba, _mm_or_ps(_mm_and_ps(colour, root), _mm_andnot_ps(colour, v)));
    }
}

inline void fromPerceptualRgb(float* rgba, std::size_t count) {
    const __m128 sign = perceptual_detail::signBits(), colour = perceptual_detail::colourLanes();
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
        const __m128 v = _mm_loadu_ps(rgba);
        const __m128 squared = _mm_mul_ps(v, _mm_andnot_ps(sign, v));
        _mm_storeu_ps(rgba, _mm_or_ps(_mm_and_ps(colour, squared), _mm_andnot_ps(colour, v)));
    }
}

}  // namespace quill
