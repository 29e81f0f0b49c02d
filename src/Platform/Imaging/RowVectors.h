#pragma once
#include "Platform/Imaging/EightPixels.h"

#include <cstddef>

// Inside the image core: float vectors for the row kernels of the blurs, each written
// once as a template over its vector and built twice. With Sixteen (sixteen floats,
// four RGBA pixels) inside a function built for AVX-512, so that a processor with
// full-width 512-bit units does a row in half the instructions; with Eight (eight
// floats) inside the AVX2 and baseline clones, which run one 256-bit register or two
// halves. Every float gets the same operations in the same order in
// both builds, and no fused multiply-adds, so all processors give the same bits.
// Kernels pick the build with hasAvx512() (EightPixels.h). Vectors pass by
// reference, so no calling convention depends on the processor features; files using
// them disable -Wpsabi's note about vectors returned by value inside them.
namespace quill::imaging {

typedef float Eight __attribute__((vector_size(8 * sizeof(float))));
typedef float Sixteen __attribute__((vector_size(16 * sizeof(float))));

// A kernel body: inlined into the build it is instantiated for.
#define QUILL_ROW_INLINE inline __attribute__((always_inline, optimize("fp-contract=off")))
// The AVX-512 build of a kernel.
#define QUILL_ROW_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))

template <class V>
QUILL_ROW_INLINE V loadFloats(const float* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
QUILL_ROW_INLINE void storeFloats(float* p, const V& v) {
    __builtin_memcpy(p, &v, sizeof v);
}
// Floats in a vector.
template <class V>
inline constexpr int kFloatsIn = int(sizeof(V) / sizeof(float));

}  // namespace quill::imaging
