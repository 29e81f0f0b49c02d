#pragma once
#include <immintrin.h>

// Eight RGBA pixels of four floats each (32 floats, interleaved) as four channel
// vectors and back, for pixel loops built for AVX2 (functions declared with
// __attribute__((target("avx2")))) that work on eight pixels at once. The transposes
// run in registers and only move data: every value arrives bit for bit. Vectors
// pass by reference, so no calling convention depends on the processor features.
// Callers run such a loop only where hasAvx2() says the processor has it.
namespace quill::imaging {

#define QUILL_AVX2 __attribute__((target("avx2")))
#define QUILL_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

// Whether this processor runs the AVX2 pixel loops (checked once).
inline bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Whether this processor runs the sixteen-pixel AVX-512 loops (checked once).
inline bool hasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

// Channel vectors of the pixels at rgba[0 … 31], pixel k in lane k.
QUILL_AVX2_INLINE void loadEightPixels(const float* rgba, __m256& r, __m256& g, __m256& b, __m256& a) {
    const __m256 m01 = _mm256_loadu_ps(rgba), m23 = _mm256_loadu_ps(rgba + 8), m45 = _mm256_loadu_ps(rgba + 16),
                 m67 = _mm256_loadu_ps(rgba + 24);
    // Pixels 0 and 4, 1 and 5, 2 and 6, 3 and 7 side by side, then pairs of channels.
    const __m256 p04 = _mm256_permute2f128_ps(m01, m45, 0x20), p15 = _mm256_permute2f128_ps(m01, m45, 0x31),
                 p26 = _mm256_permute2f128_ps(m23, m67, 0x20), p37 = _mm256_permute2f128_ps(m23, m67, 0x31);
    const __m256 rg01 = _mm256_unpacklo_ps(p04, p15), ba01 = _mm256_unpackhi_ps(p04, p15),
                 rg23 = _mm256_unpacklo_ps(p26, p37), ba23 = _mm256_unpackhi_ps(p26, p37);
    r = _mm256_shuffle_ps(rg01, rg23, 0x44), g = _mm256_shuffle_ps(rg01, rg23, 0xee);
    b = _mm256_shuffle_ps(ba01, ba23, 0x44), a = _mm256_shuffle_ps(ba01, ba23, 0xee);
}

// The pixels back to rgba[0 … 31] from their channel vectors.
QUILL_AVX2_INLINE void storeEightPixels(float* rgba, const __m256& r, const __m256& g, const __m256& b, const __m256& a) {
    const __m256 rg0145 = _mm256_unpacklo_ps(r, g), ba0145 = _mm256_unpacklo_ps(b, a), rg2367 = _mm256_unpackhi_ps(r, g),
                 ba2367 = _mm256_unpackhi_ps(b, a);
    const __m256 q04 = _mm256_shuffle_ps(rg0145, ba0145, 0x44), q15 = _mm256_shuffle_ps(rg0145, ba0145, 0xee),
                 q26 = _mm256_shuffle_ps(rg2367, ba2367, 0x44), q37 = _mm256_shuffle_ps(rg2367, ba2367, 0xee);
    _mm256_storeu_ps(rgba, _mm256_permute2f128_ps(q04, q15, 0x20));
    _mm256_storeu_ps(rgba + 8, _mm256_permute2f128_ps(q26, q37, 0x20));
    _mm256_storeu_ps(rgba + 16, _mm256_permute2f128_ps(q04, q15, 0x31));
    _mm256_storeu_ps(rgba + 24, _mm256_permute2f128_ps(q26, q37, 0x31));
}

}  // namespace quill::imaging
