#pragma once
#include "Platform/Imaging/ColorSpace.h"

#include <cstdint>
#include <immintrin.h>

// Sixteen RGBA pixels of four floats each at once, for pixel loops built for AVX-512
// (functions declared QUILL_AVX512): the channel transpose, and the renderer's 8-bit
// output of premultiplied pixels (colour code srgb8Encoder().encode(c × (1 / a)),
// alpha code ⌊min(a, 1) × 255 + 0.5⌋, all four 0 where a is not above 0 or is NaN),
// the same bytes as the scalar encode for every input. Callers run such a loop only where hasAvx512() (EightPixels.h) says the
// processor has it. Vectors pass by reference, as in EightPixels.h. Generic vector
// operations and masked intrinsics stand where the plain intrinsics start from an
// undefined register, which GCC 12 reports as uninitialised.
namespace quill::imaging {

#define QUILL_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#define QUILL_AVX512_INLINE inline __attribute__((target("avx512f"), optimize("fp-contract=off"), always_inline))

typedef std::uint32_t SixteenBits __attribute__((vector_size(64)));

// Channel vectors of the pixels at rgba[0 … 63], pixel k in lane k.
QUILL_AVX512_INLINE void loadSixteenPixels(const float* rgba, __m512& r, __m512& g, __m512& b, __m512& a) {
    const __m512 m0 = _mm512_loadu_ps(rgba), m1 = _mm512_loadu_ps(rgba + 16), m2 = _mm512_loadu_ps(rgba + 32),
                 m3 = _mm512_loadu_ps(rgba + 48);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    // Red and blue, green and alpha, of pixels 0 … 7 and 8 … 15, then split.
    const __m512 rb0 = _mm512_permutex2var_ps(m0, even, m1), ga0 = _mm512_permutex2var_ps(m0, odd, m1);
    const __m512 rb1 = _mm512_permutex2var_ps(m2, even, m3), ga1 = _mm512_permutex2var_ps(m2, odd, m3);
    r = _mm512_permutex2var_ps(rb0, even, rb1), b = _mm512_permutex2var_ps(rb0, odd, rb1);
    g = _mm512_permutex2var_ps(ga0, even, ga1), a = _mm512_permutex2var_ps(ga0, odd, ga1);
}

// The pixels back to rgba[0 … 63] from their channel vectors.
QUILL_AVX512_INLINE void storeSixteenPixels(float* rgba, const __m512& r, const __m512& g, const __m512& b,
                                            const __m512& a) {
    // Red beside green and blue beside alpha, pixels 0 … 7 and 8 … 15, then the pairs of
    // four pixels side by side.
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512 rg0 = _mm512_permutex2var_ps(r, low, g), rg1 = _mm512_permutex2var_ps(r, high, g);
    const __m512 ba0 = _mm512_permutex2var_ps(b, low, a), ba1 = _mm512_permutex2var_ps(b, high, a);
    const __m512i first = _mm512_setr_epi32(0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
    const __m512i second = _mm512_setr_epi32(8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    _mm512_storeu_ps(rgba, _mm512_permutex2var_ps(rg0, first, ba0));
    _mm512_storeu_ps(rgba + 16, _mm512_permutex2var_ps(rg0, second, ba0));
    _mm512_storeu_ps(rgba + 32, _mm512_permutex2var_ps(rg1, first, ba1));
    _mm512_storeu_ps(rgba + 48, _mm512_permutex2var_ps(rg1, second, ba1));
}

// srgb8Encoder().encode(v) of sixteen values by one gather from the encoder's steps
// table: values in [2^-14, 1) look their step up; the others (NaN too) encode to 0,
// or 255 from 1 up.
QUILL_AVX512_INLINE __m512i srgb8CodesFromSteps(const SRGB8Encoder& e, const __m512& v) {
    typedef SRGB8Encoder E;
    const __m512 one = _mm512_set1_ps(1.f);
    const __m512 lowest = _mm512_castsi512_ps(_mm512_set1_epi32(E::kStepBase << 16));
    const __mmask16 inside = _mm512_cmp_ps_mask(v, lowest, _CMP_GE_OQ) & _mm512_cmp_ps_mask(v, one, _CMP_LT_OQ);
    const __m512i bits = _mm512_maskz_mov_epi32(inside, _mm512_castps_si512(v));
    const __m512i step = _mm512_maskz_sub_epi32(inside, __m512i(SixteenBits(bits) >> 16), _mm512_set1_epi32(E::kStepBase));
    const __m512i entry = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, step, e.steps, 4);
    const __mmask16 below = _mm512_cmpgt_epi32_mask(_mm512_and_si512(entry, _mm512_set1_epi32(0x1ffff)),
                                                    _mm512_and_si512(bits, _mm512_set1_epi32(0xffff)));
    const __m512i start = _mm512_add_epi32(__m512i(SixteenBits(entry) >> 17), _mm512_set1_epi32(1));
    const __m512i k = _mm512_maskz_mov_epi32(inside, _mm512_mask_sub_epi32(start, below, start, _mm512_set1_epi32(1)));
    return _mm512_mask_mov_epi32(k, _mm512_cmp_ps_mask(v, one, _CMP_GE_OQ), _mm512_set1_epi32(255));
}

// srgb8Encoder().encode(v) of sixteen values, mostly without reading memory: ⌊X⌋ by the
// encoder's cubics (their coefficients picked from registers), the steps table for
// the lanes whose X lies within the margin of a whole number (a few in a hundred). The
// value is first clamped to [2^-14, 1 − 2^-24], which keeps every code (NaN goes to
// 2^-14, code 0).
QUILL_AVX512_INLINE __m512i srgb8Codes(const SRGB8Encoder& e, const __m512& v) {
    typedef SRGB8Encoder E;
    const __m512 lowest = _mm512_castsi512_ps(_mm512_set1_epi32(E::kStepBase << 16));
    const __m512 x = _mm512_maskz_min_ps(0xffff, _mm512_maskz_max_ps(0xffff, v, lowest),
                                         _mm512_castsi512_ps(_mm512_set1_epi32(0x3f7fffff)));
    const __m512i bits = _mm512_castps_si512(x);
    const __m512i quarter = __m512i(SixteenBits(bits) >> 21);  // the permutes read its low five bits
    const __m512 u = _mm512_maskz_cvtepi32_ps(0xffff, _mm512_and_si512(bits, _mm512_set1_epi32(0x1fffff)));
    __m512 c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = _mm512_permutex2var_ps(_mm512_loadu_ps(e.cubic[k]), quarter, _mm512_loadu_ps(e.cubic[k] + 16));
    __m512 measure = _mm512_fmadd_ps(_mm512_fmadd_ps(_mm512_fmadd_ps(c[3], u, c[2]), u, c[1]), u, c[0]);
    const __mmask16 dark = _mm512_cmplt_epu32_mask(bits, _mm512_set1_epi32(0x3b800000));  // below 2^-8
    if (dark) {
        const __m512 line = _mm512_fmadd_ps(x, _mm512_set1_ps(float(255 * 12.92)), _mm512_set1_ps(0.5f));
        const __m512 s = _mm512_sub_ps(_mm512_mul_ps(x, _mm512_set1_ps(256.f)), _mm512_set1_ps(1.f));  // exact
        const __m512 knee = _mm512_fmadd_ps(
            _mm512_fmadd_ps(_mm512_fmadd_ps(_mm512_set1_ps(e.knee[3]), s, _mm512_set1_ps(e.knee[2])), s,
                            _mm512_set1_ps(e.knee[1])),
            s, _mm512_set1_ps(e.knee[0]));
        const __mmask16 onLine = dark & _mm512_cmp_ps_mask(x, _mm512_set1_ps(0.0031308f), _CMP_LE_OQ);
        measure = _mm512_mask_mov_ps(_mm512_mask_mov_ps(measure, dark, knee), onLine, line);
    }
    const __m512i whole = _mm512_maskz_cvttps_epi32(0xffff, measure);
    const __m512 fraction = _mm512_sub_ps(measure, _mm512_maskz_cvtepi32_ps(0xffff, whole));  // exact
    const __mmask16 sure = _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(E::kCubicMargin), _CMP_GT_OQ) &
                           _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(1 - E::kCubicMargin), _CMP_LT_OQ);
    if (sure == 0xffff) return whole;
    return _mm512_mask_mov_epi32(whole, __mmask16(~sure), srgb8CodesFromSteps(e, x));
}

// Sixteen pixels of codes (each in 0 … 255) as 64 bytes of RGBA.
QUILL_AVX512_INLINE __m512i packedCodes(const __m512i& r, const __m512i& g, const __m512i& b, const __m512i& a) {
    return _mm512_or_si512(_mm512_or_si512(r, __m512i(SixteenBits(g) << 8)),
                           _mm512_or_si512(__m512i(SixteenBits(b) << 16), __m512i(SixteenBits(a) << 24)));
}

// Sixteen premultiplied pixels as the renderer's 8-bit output, to out[0 … 63]. When all
// sixteen are opaque the division is skipped: c × (1 / 1) is c, bit for bit.
QUILL_AVX512_INLINE void storeSRGB8Pixels(const SRGB8Encoder& e, const __m512& r, const __m512& g, const __m512& b, const __m512& a,
                                          std::uint8_t* out) {
    const __m512 one = _mm512_set1_ps(1.f);
    __m512i cr, cg, cb, ca;
    if (_mm512_cmp_ps_mask(a, one, _CMP_EQ_OQ) == 0xffff) {
        cr = srgb8Codes(e, r), cg = srgb8Codes(e, g), cb = srgb8Codes(e, b);
        ca = _mm512_set1_epi32(255);
    } else {
        const __m512 inverse = _mm512_div_ps(one, a);
        cr = srgb8Codes(e, _mm512_mul_ps(r, inverse)), cg = srgb8Codes(e, _mm512_mul_ps(g, inverse));
        cb = srgb8Codes(e, _mm512_mul_ps(b, inverse));
        const __m512 scaled = _mm512_mul_ps(_mm512_maskz_min_ps(0xffff, a, one), _mm512_set1_ps(255.f));
        ca = _mm512_maskz_cvttps_epi32(0xffff, _mm512_add_ps(scaled, _mm512_set1_ps(0.5f)));
    }
    const __mmask16 live = _mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ);
    _mm512_storeu_si512(out, _mm512_maskz_mov_epi32(live, packedCodes(cr, cg, cb, ca)));
}

}  // namespace quill::imaging
