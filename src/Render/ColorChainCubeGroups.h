#pragma once
#include "Render/ColorChainCubeLattice.h"

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The eight-pixel lookup of ColorChainCube::apply() on processors with AVX2 and FMA,
// with the view of the lattice that it and the sixteen-pixel form
// (ColorChainCubeGroups16.h) read. Internal to ColorChainCubeLookup.cpp; runs on the
// thread of the call that gives it its pixels (refining a marked cell and checking a
// part through the callbacks it is given, as ColorChainCubeCellSharing.cpp says).
namespace quill::chaincube {

// Eight pixels at a time on processors with AVX2 and FMA: the lattice cell, the
// tetrahedron and its weights are found for eight pixels at once, and the four
// corners of each are blended as one 4-lane vector, as interpolate() does. A pixel
// in a marked cell takes the same steps on the cell's finer lattice (refined through
// `refine` on first use) unless the part holding it is marked (`partsServed` gives the
// verdict, checking the part on first use). Serves the pixels of
// `groups` groups of eight; appends the index of every pixel they cannot serve
// (outside the domain, in a marked part, in a marked cell left unrefined) to `exact`,
// untouched.
struct LatticeView {
    const float* entries;          // perceptual RGB per point, red fastest
    const unsigned char* inexact;  // per cell
    int n;                         // points per axis
    float scale;                   // cells over 0…1
    float top;                     // the largest linear channel served
    // Per cell its slot among the marked ones (−1 for an exact cell), and per slot its
    // refined cell once made and the parts not known to be served: read by the
    // sixteen-pixel lookup.
    const std::int32_t* cellSlots = nullptr;
    const std::atomic<const ColorChainCube::Refined*>* refined = nullptr;
    const std::atomic<std::uint64_t>* partMarks = nullptr;
};

// The fraction along `axis` (0, 1 or 2) of each lane.
__attribute__((target("avx2,fma"))) inline __m256 pick(__m256i axis, __m256 fx, __m256 fy, __m256 fz) {
    const __m256 isY = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(1)));
    const __m256 isZ = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(2)));
    return _mm256_blendv_ps(_mm256_blendv_ps(fx, fy, isY), fz, isZ);
}

// Per tetrahedron k (the order of interpolate()): the offsets of its second and
// third corners, for steps dx, dy, dz along the axes.
__attribute__((target("avx2,fma"))) inline void cornerOffsets(int dx, int dy, int dz, __m256i& offA, __m256i& offB) {
    offA = _mm256_setr_epi32(dx, dx, dz, dz, dy, dy, 0, 0);
    offB = _mm256_setr_epi32(dx + dy, dx + dz, dz + dx, dz + dy, dy + dz, dy + dx, 0, 0);
}

template <class Refine, class Served>
__attribute__((target("avx2,fma"))) void lookupGroups(const LatticeView& v, float* rgba, int groups, std::vector<int>& exact,
                                                      const Refine& refine, const Served& partsServed) {
    const int n = v.n, cells = n - 1;
    constexpr int parts = ColorChainCube::Refined::kParts, m = ColorChainCube::kFine;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(v.top), scale = _mm256_set1_ps(v.scale);
    const __m256 partScale = _mm256_set1_ps(float(parts));
    const __m256i top = _mm256_set1_epi32(n - 2), cellsV = _mm256_set1_epi32(cells), nV = _mm256_set1_epi32(n);
    const __m256i lastPart = _mm256_set1_epi32(parts - 1), partsV = _mm256_set1_epi32(parts);
    const __m256i fineY = _mm256_set1_epi32(m), fineZ = _mm256_set1_epi32(m * m);
    const int dx = kStride, dy = n * kStride, dz = n * n * kStride;
    constexpr int fdx = kStride, fdy = m * kStride, fdz = m * m * kStride;
    const __m256i stride = _mm256_set1_epi32(kStride);
    // Per tetrahedron k: the axes of the walk, and the offsets of its corners on the
    // lattice and on a finer one.
    const __m256i axis0 = _mm256_setr_epi32(0, 0, 2, 2, 1, 1, 0, 0), axis1 = _mm256_setr_epi32(1, 2, 0, 1, 2, 0, 0, 0);
    const __m256i axis2 = _mm256_setr_epi32(2, 1, 1, 0, 0, 2, 0, 0);
    __m256i offA, offB, fineOffA, fineOffB;
    cornerOffsets(dx, dy, dz, offA, offB);
    cornerOffsets(fdx, fdy, fdz, fineOffA, fineOffB);
    const __m256i d111 = _mm256_set1_epi32(dx + dy + dz), fineD111 = _mm256_set1_epi32(fdx + fdy + fdz);
    const __m256i k1 = _mm256_set1_epi32(1), k2 = _mm256_set1_epi32(2), k3 = _mm256_set1_epi32(3);
    const __m256i k4 = _mm256_set1_epi32(4), k5 = _mm256_set1_epi32(5);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128 sign = _mm_set1_ps(-0.f);
    // Lane k of the transposed vectors holds pixel kPixel[k].
    static constexpr int kPixel[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    alignas(32) float w0[8], w1[8], w2[8];
    alignas(32) int corner[8], a[8], b[8], d[8], cell[8], part[8], fineCorner[8];
    const float* base[8];
    // The marked cell the last pixel fell in and its finer lattice (neighbouring
    // pixels mostly share a cell).
    int lastCell = -1;
    const ColorChainCube::Refined* lastRefined = nullptr;
    for (int group = 0; group < groups; ++group) {
        float* p = rgba + std::size_t(group) * 32;
        const __m256 q0 = _mm256_loadu_ps(p), q1 = _mm256_loadu_ps(p + 8), q2 = _mm256_loadu_ps(p + 16),
                     q3 = _mm256_loadu_ps(p + 24);
        const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpackhi_ps(q0, q1);
        const __m256 t2 = _mm256_unpacklo_ps(q2, q3), t3 = _mm256_unpackhi_ps(q2, q3);
        const __m256 r = _mm256_shuffle_ps(t0, t2, 0x44), g = _mm256_shuffle_ps(t0, t2, 0xEE),
                     bl = _mm256_shuffle_ps(t1, t3, 0x44);
        // Inside the domain (a NaN fails every comparison).
        __m256 inside = _mm256_and_ps(_mm256_cmp_ps(r, zero, _CMP_GE_OQ), _mm256_cmp_ps(r, one, _CMP_LE_OQ));
        inside = _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(g, zero, _CMP_GE_OQ), _mm256_cmp_ps(g, one, _CMP_LE_OQ)));
        inside = _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(bl, zero, _CMP_GE_OQ), _mm256_cmp_ps(bl, one, _CMP_LE_OQ)));
        const int insideLanes = _mm256_movemask_ps(inside);
        if (insideLanes == 0) {
            for (int pixel = 0; pixel < 8; ++pixel) exact.push_back(group * 8 + pixel);
            continue;
        }
        // Lanes outside are looked up at black and left as they are.
        const __m256 ux = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_and_ps(r, inside)), scale),
                     uy = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_and_ps(g, inside)), scale),
                     uz = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_and_ps(bl, inside)), scale);
        const __m256i ix = _mm256_min_epi32(_mm256_cvttps_epi32(ux), top),
                      iy = _mm256_min_epi32(_mm256_cvttps_epi32(uy), top),
                      iz = _mm256_min_epi32(_mm256_cvttps_epi32(uz), top);
        const __m256i cellIndex =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(iz, cellsV), iy), cellsV), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cell), cellIndex);
        __m256 fx = _mm256_sub_ps(ux, _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(uy, _mm256_cvtepi32_ps(iy)),
               fz = _mm256_sub_ps(uz, _mm256_cvtepi32_ps(iz));
        // Each lane's cell mark, gathered as four bytes (the marks end in a pad of three)
        // with the mark in the lowest bit, moved to the sign.
        const __m256i marks = _mm256_i32gather_epi32(reinterpret_cast<const int*>(v.inexact), cellIndex, 1);
        const int markedLanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(marks, 31)));
        // Lanes inside the domain in exact and in marked cells, one bit each.
        int served = insideLanes & ~markedLanes, marked = insideLanes & markedLanes;
        if ((served | marked) != 0xFF)
            for (int lane = 0; lane < 8; ++lane)
                if (!(((served | marked) >> lane) & 1)) exact.push_back(group * 8 + kPixel[lane]);
        __m256i fineMask = _mm256_setzero_si256();
        if (marked) {
            // The part of the finer lattice holding each pixel, and its fractions there.
            const __m256 gx = _mm256_mul_ps(fx, partScale), gy = _mm256_mul_ps(fy, partScale),
                         gz = _mm256_mul_ps(fz, partScale);
            const __m256i jx = _mm256_min_epi32(_mm256_cvttps_epi32(gx), lastPart),
                          jy = _mm256_min_epi32(_mm256_cvttps_epi32(gy), lastPart),
                          jz = _mm256_min_epi32(_mm256_cvttps_epi32(gz), lastPart);
            _mm256_store_si256(reinterpret_cast<__m256i*>(part),
                               _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(jz, partsV), jy), partsV), jx));
            _mm256_store_si256(reinterpret_cast<__m256i*>(fineCorner),
                               _mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(jz, fineZ),
                                                                                    _mm256_mullo_epi32(jy, fineY)),
                                                                   jx),
                                                  stride));
            int fine = 0;
            for (int lanes = marked; lanes; lanes &= lanes - 1) {
                const int lane = __builtin_ctz(unsigned(lanes));
                if (cell[lane] != lastCell) lastCell = cell[lane], lastRefined = refine(lastCell, group * 8);
                const ColorChainCube::Refined* refined = lastRefined;
                if (!refined || !partsServed(*refined, std::uint64_t(1) << part[lane])) {
                    exact.push_back(group * 8 + kPixel[lane]);
                    continue;
                }
                base[lane] = refined->entries.data() + fineCorner[lane];
                fine |= 1 << lane;
            }
            if (fine) {
                fineMask = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(fine), laneBits), laneBits);
                const __m256 asFine = _mm256_castsi256_ps(fineMask);
                fx = _mm256_blendv_ps(fx, _mm256_sub_ps(gx, _mm256_cvtepi32_ps(jx)), asFine);
                fy = _mm256_blendv_ps(fy, _mm256_sub_ps(gy, _mm256_cvtepi32_ps(jy)), asFine);
                fz = _mm256_blendv_ps(fz, _mm256_sub_ps(gz, _mm256_cvtepi32_ps(jz)), asFine);
                served |= fine;
            }
        }
        if (served == 0) continue;
        // The tetrahedron, as interpolate() picks it.
        const __m256i c1 = _mm256_castps_si256(_mm256_cmp_ps(fx, fy, _CMP_GE_OQ)),
                      c2 = _mm256_castps_si256(_mm256_cmp_ps(fy, fz, _CMP_GE_OQ)),
                      c3 = _mm256_castps_si256(_mm256_cmp_ps(fx, fz, _CMP_GE_OQ)),
                      c4 = _mm256_castps_si256(_mm256_cmp_ps(fz, fy, _CMP_GE_OQ)),
                      c5 = _mm256_castps_si256(_mm256_cmp_ps(fz, fx, _CMP_GE_OQ));
        const __m256i kx = _mm256_blendv_epi8(_mm256_blendv_epi8(k2, k1, c3), _mm256_setzero_si256(), c2);
        const __m256i ky = _mm256_blendv_epi8(_mm256_blendv_epi8(k5, k4, c5), k3, c4);
        const __m256i k = _mm256_blendv_epi8(ky, kx, c1);
        _mm256_store_ps(w0, pick(_mm256_permutevar8x32_epi32(axis0, k), fx, fy, fz));
        _mm256_store_ps(w1, pick(_mm256_permutevar8x32_epi32(axis1, k), fx, fy, fz));
        _mm256_store_ps(w2, pick(_mm256_permutevar8x32_epi32(axis2, k), fx, fy, fz));
        _mm256_store_si256(reinterpret_cast<__m256i*>(a), _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(offA, k),
                                                                             _mm256_permutevar8x32_epi32(fineOffA, k), fineMask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(offB, k),
                                                                             _mm256_permutevar8x32_epi32(fineOffB, k), fineMask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(d111, fineD111, fineMask));
        _mm256_store_si256(reinterpret_cast<__m256i*>(corner),
                           _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(iz, nV), iy), nV), ix),
                                              stride));
        for (int lane = 0; lane < 8; ++lane) {
            if (!((served >> lane) & 1)) continue;
            const float* c = (marked >> lane) & 1 ? base[lane] : v.entries + corner[lane];
            const __m128 c000 = _mm_loadu_ps(c), ca = _mm_loadu_ps(c + a[lane]), cb = _mm_loadu_ps(c + b[lane]),
                         c111 = _mm_loadu_ps(c + d[lane]);
            __m128 out = _mm_fmadd_ps(_mm_set1_ps(w0[lane]), _mm_sub_ps(ca, c000), c000);
            out = _mm_fmadd_ps(_mm_set1_ps(w1[lane]), _mm_sub_ps(cb, ca), out);
            out = _mm_fmadd_ps(_mm_set1_ps(w2[lane]), _mm_sub_ps(c111, cb), out);
            out = _mm_mul_ps(out, _mm_andnot_ps(sign, out));  // fromPerceptual
            float* px = p + 4 * kPixel[lane];
            _mm_storeu_ps(px, _mm_blend_ps(out, _mm_loadu_ps(px), 0x8));  // alpha kept
        }
    }
}

inline bool hasGroupLookup() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// After a padded group's lookup appended its unserved lanes to `unserved` from `before`
// on: keeps those of the `tail` real pixels, as indices of the row's pixels from `first`.
inline void keepTailPixels(std::vector<int>& unserved, std::size_t before, int tail, int first) {
    std::size_t kept = before;
    for (std::size_t k = before; k < unserved.size(); ++k)
        if (unserved[k] < tail) unserved[kept++] = first + unserved[k];
    unserved.resize(kept);
}

}  // namespace quill::chaincube
