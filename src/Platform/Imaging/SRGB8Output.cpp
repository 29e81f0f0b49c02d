#include "Platform/Imaging/SRGB8Output.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/SixteenPixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace quill::imaging {

void encodeSRGB8Pixels(const float* p, std::uint8_t* dst, int count) {
    const SRGB8Encoder& e = srgb8Encoder();
    for (int i = 0; i < count; ++i, p += 4, dst += 4) {
        const float a = std::clamp(p[3], 0.f, 1.f);
        if (!(a > 0)) {  // also NaN
            std::memset(dst, 0, 4);
            continue;
        }
        const float inv = 1 / p[3];  // p[3] > 0 here
        dst[0] = e.encode(p[0] * inv);
        dst[1] = e.encode(p[1] * inv);
        dst[2] = e.encode(p[2] * inv);
        dst[3] = std::uint8_t(int(a * 255.f + 0.5f));
    }
}

// Two pixels per vector, the sRGB code of a value by one gather from the encoder's
// steps table (alpha lanes gathered too, then replaced). The same single-precision
// operations in the same order as encodeSRGB8Pixels (no fused multiply-add).
__attribute__((target("avx2"))) int encodeSRGB8EightPixelGroups(const float* p, std::uint8_t* dst, int count) {
    const SRGB8Encoder& e = srgb8Encoder();
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
    const __m256 lowest = _mm256_castsi256_ps(_mm256_set1_epi32(SRGB8Encoder::kStepBase << 16));
    const __m256i stepBase = _mm256_set1_epi32(SRGB8Encoder::kStepBase);
    const __m256i lowBits = _mm256_set1_epi32(0xffff), thresholdBits = _mm256_set1_epi32(0x1ffff);
    const __m256 scale = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f);
    const __m256i top = _mm256_set1_epi32(255), oneCode = _mm256_set1_epi32(1);
    const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
    const __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int groups = count / 8;
    for (int g = 0; g < groups; ++g, p += 32, dst += 32) {
        __m256i codes[4];
        for (int h = 0; h < 4; ++h) {
            const __m256 x = _mm256_loadu_ps(p + 8 * h);
            const __m256 a = _mm256_permute_ps(x, 0xFF);  // each pixel's alpha in its four lanes
            const __m256 live = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
            // Opaque pixels skip the division: x × (1 / 1) is x, bit for bit.
            const bool opaque = _mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xFF;
            const __m256 v = opaque ? x : _mm256_mul_ps(x, _mm256_div_ps(one, a));
            // Values in [2^-14, 1) look their step up; the others (NaN too) encode to 0,
            // or 255 from 1 up.
            const __m256i inside =
                _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(v, lowest, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LT_OQ)));
            const __m256i bits = _mm256_and_si256(_mm256_castps_si256(v), inside);
            const __m256i step = _mm256_and_si256(_mm256_sub_epi32(_mm256_srli_epi32(bits, 16), stepBase), inside);
            const __m256i entry = _mm256_i32gather_epi32(e.steps, step, 4);
            const __m256i below = _mm256_cmpgt_epi32(_mm256_and_si256(entry, thresholdBits), _mm256_and_si256(bits, lowBits));
            __m256i k = _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(entry, 17), oneCode), below);
            k = _mm256_and_si256(k, inside);
            k = _mm256_or_si256(k, _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(v, one, _CMP_GE_OQ)), top));
            const __m256i alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(a, one), scale), half));
            codes[h] = _mm256_and_si256(_mm256_blendv_epi8(k, alpha, alphaLanes), _mm256_castps_si256(live));
        }
        // The packs interleave the 128-bit halves: pixels come out as 0 2 4 6 1 3 5 7.
        const __m256i words01 = _mm256_packus_epi32(codes[0], codes[1]);
        const __m256i words23 = _mm256_packus_epi32(codes[2], codes[3]);
        const __m256i bytes = _mm256_packus_epi16(words01, words23);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permutevar8x32_epi32(bytes, pixelOrder));
    }
    return groups * 8;
}

// One pixel per lane: the colour codes mostly computed (srgb8Codes, SixteenPixels.h),
// alpha with no table at all.
QUILL_AVX512 int encodeSRGB8SixteenPixelGroups(const float* p, std::uint8_t* dst, int count) {
    const SRGB8Encoder& e = srgb8Encoder();
    const int groups = count / 16;
    for (int g = 0; g < groups; ++g, p += 64, dst += 64) {
        __m512 r, gr, b, a;
        loadSixteenPixels(p, r, gr, b, a);
        storeSRGB8Pixels(e, r, gr, b, a, dst);
    }
    return groups * 16;
}

void encodeSRGB8Row(const float* p, std::uint8_t* dst, int count) {
    const int done = hasAvx512() ? encodeSRGB8SixteenPixelGroups(p, dst, count)
                     : hasAvx2() ? encodeSRGB8EightPixelGroups(p, dst, count)
                                 : 0;
    encodeSRGB8Pixels(p + 4 * std::size_t(done), dst + 4 * std::size_t(done), count - done);
}

}  // namespace quill::imaging
