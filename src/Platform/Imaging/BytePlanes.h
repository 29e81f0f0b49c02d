#pragma once
#include <cstdint>
#include <immintrin.h>

// A table of 256 four-byte entries (floats) looked up for 64 one-byte codes at once on
// processors with AVX-512 VBMI, the table kept as four byte planes: plane[k][v] is byte
// k of entry v. Each plane is looked up by vpermt2b on the codes' low seven bits, once
// for each half of the table, and a blend on the eighth; the four bytes are then
// interleaved back into entries. The interleaving works within 128-bit lanes: code
// 16L + 4q + j of the order lands in lane L of vector q, at place j, so the codes are
// first put in the order the caller wants the entries in: the code at place 16L + 4q + j
// is byte order[16L + 4q + j] of the 64 given (vpermb). Callers run this only where
// hasBytePlanes() says the processor has the instructions.
namespace quill::imaging {

inline bool hasBytePlanes() {
    static const bool has = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    return has;
}

#define QUILL_BYTE_PLANES_INLINE inline __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline))

// (g++ 12 takes the undefined lanes that its AVX-512 intrinsics start from for
// uninitialised values.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
QUILL_BYTE_PLANES_INLINE void planeEntries(const std::uint8_t (*plane)[256], __m512i order, const std::uint8_t* bytes64,
                                          __m512i entries[4]) {
    const __m512i codes = _mm512_permutexvar_epi8(order, _mm512_loadu_si512(bytes64));
    const __mmask64 high = _mm512_movepi8_mask(codes);
    __m512i bytes[4];
    for (int k = 0; k < 4; ++k) {
        const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(plane[k]), codes, _mm512_loadu_si512(plane[k] + 64));
        const __m512i up =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(plane[k] + 128), codes, _mm512_loadu_si512(plane[k] + 192));
        bytes[k] = _mm512_mask_blend_epi8(high, low, up);
    }
    const __m512i b01 = _mm512_unpacklo_epi8(bytes[0], bytes[1]), b23 = _mm512_unpacklo_epi8(bytes[2], bytes[3]);
    const __m512i c01 = _mm512_unpackhi_epi8(bytes[0], bytes[1]), c23 = _mm512_unpackhi_epi8(bytes[2], bytes[3]);
    entries[0] = _mm512_unpacklo_epi16(b01, b23), entries[1] = _mm512_unpackhi_epi16(b01, b23);
    entries[2] = _mm512_unpacklo_epi16(c01, c23), entries[3] = _mm512_unpackhi_epi16(c01, c23);
}
#pragma GCC diagnostic pop

}  // namespace quill::imaging
