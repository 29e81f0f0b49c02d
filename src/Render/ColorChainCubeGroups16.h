#pragma once
#include "Platform/Imaging/BytePlanes.h"
#include "Render/ColorChainCubeGroups.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sixteen-pixel lookup of ColorChainCube::apply() and byteRows() on processors with
// AVX-512, and the fronts that give it its coordinates: from float pixels, from 8-bit
// ones through per-channel tables, or from coordinates found beforehand through the
// shared table's byte planes (AVX-512 VBMI). Internal to ColorChainCubeLookup.cpp;
// threads as in ColorChainCubeGroups.h.
namespace quill::chaincube {

// The AVX-512 form of the eight-pixel lookup above. (g++ 12 takes the undefined
// lanes that its AVX-512 intrinsics start from for uninitialised values.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define LATTICE_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma,bmi2")))

// The pixel of each lane of the transposed vectors: lane 4j + k holds pixel j + 4k.
LATTICE_AVX512 inline int pixelOfLane(int lane) { return (lane >> 2) + 4 * (lane & 3); }

// The pixels of one group of sixteen that go to the chain, as two groups of eight of
// lookupGroups append them: per eight, all of them when none lies inside the domain,
// else those outside and then those in marked parts, each in the lane order of the
// eight-pixel lookup.
LATTICE_AVX512 inline void appendUnserved(int group, unsigned insideLanes, unsigned failedLanes, std::vector<int>& exact) {
    unsigned inside = 0, failed = 0;  // one bit a pixel
    for (int lane = 0; lane < 16; ++lane) {
        inside |= ((insideLanes >> lane) & 1u) << pixelOfLane(lane);
        failed |= ((failedLanes >> lane) & 1u) << pixelOfLane(lane);
    }
    static constexpr int kPixel[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (int half = 0; half < 2; ++half) {
        const int first = group * 16 + half * 8;
        const unsigned in = (inside >> (half * 8)) & 0xFF, bad = (failed >> (half * 8)) & 0xFF;
        if (in == 0) {
            for (int pixel = 0; pixel < 8; ++pixel) exact.push_back(first + pixel);
            continue;
        }
        for (int pixel : kPixel)
            if (!((in >> pixel) & 1)) exact.push_back(first + pixel);
        for (int pixel : kPixel)
            if ((bad >> pixel) & 1) exact.push_back(first + pixel);
    }
}

// The fraction along `axis` (0, 1 or 2) of each lane.
LATTICE_AVX512 inline __m512 pick16(__m512i axis, __m512 fx, __m512 fy, __m512 fz) {
    const __mmask16 isY = _mm512_cmpeq_epi32_mask(axis, _mm512_set1_epi32(1));
    const __mmask16 isZ = _mm512_cmpeq_epi32_mask(axis, _mm512_set1_epi32(2));
    return _mm512_mask_blend_ps(isZ, _mm512_mask_blend_ps(isY, fx, fy), fz);
}

LATTICE_AVX512 inline __m512i tetrahedronTable(int e0, int e1, int e2, int e3, int e4, int e5) {
    return _mm512_setr_epi32(e0, e1, e2, e3, e4, e5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Four pixels' corners, one pixel per 128-bit lane, at `offset` floats past each
// pixel's lower corner.
LATTICE_AVX512 inline __m512 corners(const float* const* base, const int* offset, int l0, int l1, int l2, int l3) {
    const __m512 lo = _mm512_castps256_ps512(
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base[l0] + offset[l0])), _mm_loadu_ps(base[l1] + offset[l1]), 1));
    const __m256 hi =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base[l2] + offset[l2])), _mm_loadu_ps(base[l3] + offset[l3]), 1);
    return _mm512_insertf32x8(lo, hi, 1);
}

// The lattice coordinates of sixteen pixels, lane 4j + k holding pixel j + 4k, and
// which of them lie inside the domain (0 in every coordinate of the others).
struct GroupCoordinates {
    __m512 ux, uy, uz;
    __mmask16 inside;
};

// Sixteen straight linear pixels read from the row: each channel tested against
// 0…top (a NaN fails every comparison), its square root times the scale.
struct FloatFront {
    LATTICE_AVX512 GroupCoordinates operator()(const LatticeView& v, const float* p, int) const {
        const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(v.top), scale = _mm512_set1_ps(v.scale);
        const __m512 q0 = _mm512_loadu_ps(p), q1 = _mm512_loadu_ps(p + 16), q2 = _mm512_loadu_ps(p + 32),
                     q3 = _mm512_loadu_ps(p + 48);
        const __m512 t0 = _mm512_unpacklo_ps(q0, q1), t1 = _mm512_unpackhi_ps(q0, q1);
        const __m512 t2 = _mm512_unpacklo_ps(q2, q3), t3 = _mm512_unpackhi_ps(q2, q3);
        const __m512 r = _mm512_shuffle_ps(t0, t2, 0x44), g = _mm512_shuffle_ps(t0, t2, 0xEE),
                     bl = _mm512_shuffle_ps(t1, t3, 0x44);
        __mmask16 inside = _mm512_cmp_ps_mask(r, zero, _CMP_GE_OQ);
        inside = _mm512_mask_cmp_ps_mask(inside, r, top, _CMP_LE_OQ);
        inside = _mm512_mask_cmp_ps_mask(inside, g, zero, _CMP_GE_OQ);
        inside = _mm512_mask_cmp_ps_mask(inside, g, top, _CMP_LE_OQ);
        inside = _mm512_mask_cmp_ps_mask(inside, bl, zero, _CMP_GE_OQ);
        inside = _mm512_mask_cmp_ps_mask(inside, bl, top, _CMP_LE_OQ);
        return {_mm512_mul_ps(_mm512_maskz_sqrt_ps(inside, r), scale),
                _mm512_mul_ps(_mm512_maskz_sqrt_ps(inside, g), scale),
                _mm512_mul_ps(_mm512_maskz_sqrt_ps(inside, bl), scale), inside};
    }
};

// The entry of a 256-entry table for each lane's code (0…255): vpermt2ps picks from
// a 32-entry slice by the code's low five bits, and bits 5 to 7 choose the slice.
LATTICE_AVX512 inline __m512 codeEntries(const float* table, __m512i code) {
    __m512 slice[8];
    for (int k = 0; k < 8; ++k)
        slice[k] = _mm512_permutex2var_ps(_mm512_loadu_ps(table + 32 * k), code, _mm512_loadu_ps(table + 32 * k + 16));
    const __mmask16 bit5 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(32));
    const __mmask16 bit6 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(64));
    const __mmask16 bit7 = _mm512_test_epi32_mask(code, _mm512_set1_epi32(128));
    const __m512 s01 = _mm512_mask_blend_ps(bit5, slice[0], slice[1]),
                 s23 = _mm512_mask_blend_ps(bit5, slice[2], slice[3]);
    const __m512 s45 = _mm512_mask_blend_ps(bit5, slice[4], slice[5]),
                 s67 = _mm512_mask_blend_ps(bit5, slice[6], slice[7]);
    return _mm512_mask_blend_ps(bit7, _mm512_mask_blend_ps(bit6, s01, s23), _mm512_mask_blend_ps(bit6, s45, s67));
}

// The coordinates of sixteen opaque 8-bit pixels, NaN for a value outside the domain,
// as a front gives them: 0 in every coordinate of a lane outside. Gives each pixel of
// the row alpha 1 and zero colour; the lookup stores the colour of those it serves,
// and the caller the head's values of the others.
LATTICE_AVX512 inline GroupCoordinates opaqueGroup(__m512 ux, __m512 uy, __m512 uz, float* p) {
    const __mmask16 inside = _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(ux, uy, _CMP_ORD_Q), uz, uz, _CMP_ORD_Q);
    const __m512 alphaOne = _mm512_setr_ps(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    for (int q = 0; q < 4; ++q) _mm512_storeu_ps(p + 16 * q, alphaOne);
    return {_mm512_maskz_mov_ps(inside, ux), _mm512_maskz_mov_ps(inside, uy), _mm512_maskz_mov_ps(inside, uz), inside};
}

// Sixteen opaque 8-bit pixels (ColorChainCube::byteRows): each channel's coordinate
// from its table of codes.
struct ByteFront {
    const float (*coordinate)[256];  // per channel
    const std::uint8_t* bytes;
    LATTICE_AVX512 GroupCoordinates operator()(const LatticeView&, float* p, int group) const {
        const __m512i laneOrder = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m512i pixels = _mm512_permutexvar_epi32(laneOrder, _mm512_loadu_si512(bytes + std::size_t(group) * 64));
        const __m512i lowByte = _mm512_set1_epi32(255);
        return opaqueGroup(codeEntries(coordinate[0], _mm512_and_si512(pixels, lowByte)),
                           codeEntries(coordinate[1], _mm512_and_si512(_mm512_srli_epi32(pixels, 8), lowByte)),
                           codeEntries(coordinate[2], _mm512_and_si512(_mm512_srli_epi32(pixels, 16), lowByte)), p);
    }
};

// Sixteen opaque 8-bit pixels whose coordinates were found beforehand
// (sharedCoordinates): per group, sixteen of each channel in the lanes of the lookup.
struct FoundFront {
    const float* coordinates;
    LATTICE_AVX512 GroupCoordinates operator()(const LatticeView&, float* p, int group) const {
        const float* u = coordinates + std::size_t(group) * 48;
        return opaqueGroup(_mm512_loadu_ps(u), _mm512_loadu_ps(u + 16), _mm512_loadu_ps(u + 32), p);
    }
};

#define LATTICE_VBMI __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx512vbmi,avx2,fma,bmi2")))

// The coordinates of `groups` groups of sixteen 8-bit pixels whose three channels share
// one table, into `out` as FoundFront reads them, where the processor has AVX-512 VBMI:
// 64 codes at once from the table's byte planes (BytePlanes.h).
LATTICE_VBMI inline void sharedCoordinates(const std::uint8_t (*plane)[256], const std::uint8_t* rgba8, int groups,
                                    float* out) {
    // Byte 16L + 4m + t of a group's codes: channel m (m = 3: unused) of the pixel of
    // lane 4L + t, so that vector m of the interleaved planes holds channel m.
    static const auto kOrder = [] {
        std::array<std::uint8_t, 64> order{};
        for (int at = 0; at < 64; ++at) {
            const int lane = 4 * (at / 16) + at % 4, channel = std::min(at % 16 / 4, 2);
            order[std::size_t(at)] = std::uint8_t(4 * ((lane >> 2) + 4 * (lane & 3)) + channel);
        }
        return order;
    }();
    const __m512i order = _mm512_loadu_si512(kOrder.data());
    for (int group = 0; group < groups; ++group, out += 48) {
        __m512i coordinates[4];  // the fourth: the unused channel
        imaging::planeEntries(plane, order, rgba8 + std::size_t(group) * 64, coordinates);
        for (int m = 0; m < 3; ++m) _mm512_storeu_si512(out + 16 * m, coordinates[m]);
    }
}

// How many of the first `groups` groups of sixteen 8-bit pixels come before the first
// holding a pixel that is not opaque (alpha, the top byte, below 255).
LATTICE_AVX512 inline int opaqueGroups16(const std::uint8_t* rgba8, int groups) {
    const __m512i opaque = _mm512_set1_epi32(int(0xFF000000u));
    for (int g = 0; g < groups; ++g)
        if (_mm512_cmplt_epu32_mask(_mm512_loadu_si512(rgba8 + std::size_t(g) * 64), opaque)) return g;
    return groups;
}

// Sixteen pixels at a time on processors with AVX-512: the steps of lookupGroups
// lane by lane in the same order, so the same bits, with the corners of four pixels
// blended as one 16-lane vector and stored under a mask that keeps alpha and the
// pixels not served. Every lane reads its corners through its own pointer (the
// lattice's, or a refined cell's finer lattice, found by the cell's slot with its part
// marks), so neither the blend nor the refined cells take a branch per pixel; only a
// cell not made yet, a part not checked yet and a marked part go lane by lane. Appends
// the pixels it cannot serve to `exact` in the order two groups of eight of
// lookupGroups would (the chain gets the same pixels in the same order). `front` gives
// each group's coordinates: from the float pixels of the row, or from 8-bit ones
// (ByteFront).
static_assert(offsetof(ColorChainCube::Refined, entries) == 0);

template <class Refine, class Served, class Front = FloatFront>
LATTICE_AVX512 void lookupGroups16(const LatticeView& v, float* rgba, int groups, std::vector<int>& exact,
                                   const Refine& refine, const Served& partsServed, const Front& front = {}) {
    const int n = v.n, cells = n - 1;
    constexpr int parts = ColorChainCube::Refined::kParts, m = ColorChainCube::kFine;
    const __m512 partScale = _mm512_set1_ps(float(parts));
    const __m512i lastCellOnAxis = _mm512_set1_epi32(n - 2), cellsV = _mm512_set1_epi32(cells), nV = _mm512_set1_epi32(n);
    const __m512i lastPart = _mm512_set1_epi32(parts - 1), partsV = _mm512_set1_epi32(parts);
    const __m512i fineY = _mm512_set1_epi32(m), fineZ = _mm512_set1_epi32(m * m);
    const int dx = kStride, dy = n * kStride, dz = n * n * kStride;
    constexpr int fdx = kStride, fdy = m * kStride, fdz = m * m * kStride;
    const __m512i stride = _mm512_set1_epi32(kStride);
    // Per tetrahedron k (the order of interpolate()): the axes of the walk, and the
    // offsets of its corners on the lattice and on a finer one.
    const __m512i axis0 = tetrahedronTable(0, 0, 2, 2, 1, 1), axis1 = tetrahedronTable(1, 2, 0, 1, 2, 0),
                  axis2 = tetrahedronTable(2, 1, 1, 0, 0, 2);
    const __m512i offA = tetrahedronTable(dx, dx, dz, dz, dy, dy),
                  offB = tetrahedronTable(dx + dy, dx + dz, dz + dx, dz + dy, dy + dz, dy + dx);
    const __m512i fineOffA = tetrahedronTable(fdx, fdx, fdz, fdz, fdy, fdy),
                  fineOffB = tetrahedronTable(fdx + fdy, fdx + fdz, fdz + fdx, fdz + fdy, fdy + fdz, fdy + fdx);
    const __m512i d111 = _mm512_set1_epi32(dx + dy + dz), fineD111 = _mm512_set1_epi32(fdx + fdy + fdz);
    const __m512i k1 = _mm512_set1_epi32(1), k2 = _mm512_set1_epi32(2), k3 = _mm512_set1_epi32(3);
    const __m512i k4 = _mm512_set1_epi32(4), k5 = _mm512_set1_epi32(5);
    const __m512 sign = _mm512_set1_ps(-0.f);
    const __m512i entries = _mm512_set1_epi64(std::int64_t(reinterpret_cast<std::uintptr_t>(v.entries)));
    // Pixels 4q … 4q + 3 (lanes q, q + 4, q + 8, q + 12): each lane's weight spread over
    // its pixel's 128-bit lane.
    const __m512i spread[4] = {_mm512_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12),
                               _mm512_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13),
                               _mm512_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14),
                               _mm512_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15)};
    alignas(64) int a[16], b[16], d[16], cell[16], part[16], fineCorner[16];
    alignas(64) const float* base[16];
    static constexpr int kNone[16] = {};
    // The marked cell the last pixel fell in and its finer lattice (neighbouring
    // pixels mostly share a cell).
    int lastCell = -1;
    const ColorChainCube::Refined* lastRefined = nullptr;
    // Of its parts, those whose verdict this call has asked for, and those served.
    std::uint64_t lastKnown = 0, lastServed = 0;
    for (int group = 0; group < groups; ++group) {
        float* p = rgba + std::size_t(group) * 64;
        // Lanes outside are looked up at black and left as they are.
        const auto [ux, uy, uz, inside] = front(v, p, group);
        if (inside == 0) {
            for (int pixel = 0; pixel < 16; ++pixel) exact.push_back(group * 16 + pixel);
            continue;
        }
        const __m512i ix = _mm512_min_epi32(_mm512_cvttps_epi32(ux), lastCellOnAxis),
                      iy = _mm512_min_epi32(_mm512_cvttps_epi32(uy), lastCellOnAxis),
                      iz = _mm512_min_epi32(_mm512_cvttps_epi32(uz), lastCellOnAxis);
        const __m512i cellIndex =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(iz, cellsV), iy), cellsV), ix);
        __m512 fx = _mm512_sub_ps(ux, _mm512_cvtepi32_ps(ix)), fy = _mm512_sub_ps(uy, _mm512_cvtepi32_ps(iy)),
               fz = _mm512_sub_ps(uz, _mm512_cvtepi32_ps(iz));
        // Each lane's lower corner on the lattice; a lane served by a refined cell has
        // its pointer replaced below.
        const __m512i corner =
            _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(iz, nV), iy), nV), ix),
                               stride);
        _mm512_store_si512(base, _mm512_add_epi64(entries, _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(corner)), 2)));
        _mm512_store_si512(base + 8, _mm512_add_epi64(entries, _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(corner, 1)), 2)));
        // Each lane's cell slot: a marked cell has one.
        const __m512i slotOf = _mm512_mask_i32gather_epi32(_mm512_set1_epi32(-1), inside, cellIndex, v.cellSlots, 4);
        const __mmask16 marked = _mm512_mask_cmpge_epi32_mask(inside, slotOf, _mm512_setzero_si512());
        __mmask16 served = inside & ~marked;
        unsigned failed = 0;
        __mmask16 fine = 0;
        if (marked) {
            // The part of the finer lattice holding each pixel, and its fractions there.
            const __m512 gx = _mm512_mul_ps(fx, partScale), gy = _mm512_mul_ps(fy, partScale), gz = _mm512_mul_ps(fz, partScale);
            const __m512i jx = _mm512_min_epi32(_mm512_cvttps_epi32(gx), lastPart),
                          jy = _mm512_min_epi32(_mm512_cvttps_epi32(gy), lastPart),
                          jz = _mm512_min_epi32(_mm512_cvttps_epi32(gz), lastPart);
            const __m512i partOf = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(jz, partsV), jy), partsV), jx);
            const __m512i fineAt = _mm512_mullo_epi32(
                _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(jz, fineZ), _mm512_mullo_epi32(jy, fineY)), jx), stride);
            // Per half of the lanes: their cells' part marks (all ones until a part is
            // found served), then their refined cells, gathered by slot; a lane in a made
            // cell whose part is served reads its corners from the cell's finer lattice,
            // with no branch of its own.
            unsigned pending = 0;
            for (int half = 0; half < 2; ++half) {
                const __mmask8 lanes = __mmask8(marked >> (8 * half));
                if (!lanes) continue;
                const __m256i slotHalf = half ? _mm512_extracti64x4_epi64(slotOf, 1) : _mm512_castsi512_si256(slotOf);
                const __m512i marks = _mm512_mask_i32gather_epi64(_mm512_set1_epi64(-1), lanes, slotHalf, v.partMarks, 8);
                std::atomic_signal_fence(std::memory_order_acquire);  // the marks before the cell they describe
                const __m512i cells = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), lanes, slotHalf, v.refined, 8);
                const __mmask8 made = _mm512_mask_test_epi64_mask(lanes, cells, cells);
                const __m512i parts = _mm512_cvtepu32_epi64(half ? _mm512_extracti64x4_epi64(partOf, 1) : _mm512_castsi512_si256(partOf));
                const __mmask8 usable = _mm512_mask_testn_epi64_mask(made, _mm512_srlv_epi64(marks, parts), _mm512_set1_epi64(1));
                const __m512i corners = _mm512_cvtepi32_epi64(half ? _mm512_extracti64x4_epi64(fineAt, 1) : _mm512_castsi512_si256(fineAt));
                _mm512_mask_store_epi64(base + 8 * half, usable, _mm512_add_epi64(cells, _mm512_slli_epi64(corners, 2)));
                fine |= __mmask16(unsigned(usable) << (8 * half));
                pending |= unsigned(__mmask8(lanes & ~usable)) << (8 * half);
#if defined(__SANITIZE_THREAD__)
                // The gathers are plain loads, kept in order by the processor and the fence,
                // which the thread sanitiser does not see: each lane that reads a refined
                // cell acquires its marks as an atomic load would (they are stored with
                // release after the cell is made).
                alignas(32) std::int32_t laneSlots[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(laneSlots), slotHalf);
                for (unsigned l = usable; l; l &= l - 1)
                    __tsan_acquire(const_cast<std::atomic<std::uint64_t>*>(v.partMarks + laneSlots[__builtin_ctz(l)]));
#endif
            }
            // The others: a cell not made yet is made now (or found not to be refined), a
            // part whose verdict is not known yet is checked now (with the parts of the
            // group's other lanes in the same cell, in one run of the chain), and a
            // lane in a marked part goes to the chain.
            if (pending) {
                _mm512_store_si512(cell, cellIndex);
                _mm512_store_si512(part, partOf);
                _mm512_store_si512(fineCorner, fineAt);
                for (unsigned lanes = pending; lanes; lanes &= lanes - 1) {
                    const int lane = __builtin_ctz(lanes);
                    if (cell[lane] != lastCell)
                        lastCell = cell[lane], lastRefined = refine(lastCell, group * 16), lastKnown = 0, lastServed = 0;
                    if (!lastRefined) continue;
                    const std::uint64_t bit = std::uint64_t(1) << part[lane];
                    if (!(lastKnown & bit)) {
                        std::uint64_t wanted = 0;
                        for (unsigned others = lanes; others; others &= others - 1) {
                            const int other = __builtin_ctz(others);
                            if (cell[other] == lastCell) wanted |= std::uint64_t(1) << part[other];
                        }
                        wanted &= ~lastKnown;
                        lastServed |= partsServed(*lastRefined, wanted);
                        lastKnown |= wanted;
                    }
                    if (!(lastServed & bit)) continue;
                    base[lane] = lastRefined->entries.data() + fineCorner[lane];
                    fine |= __mmask16(1u << lane);
                }
            }
            failed = marked & ~fine;
            fx = _mm512_mask_blend_ps(fine, fx, _mm512_sub_ps(gx, _mm512_cvtepi32_ps(jx)));
            fy = _mm512_mask_blend_ps(fine, fy, _mm512_sub_ps(gy, _mm512_cvtepi32_ps(jy)));
            fz = _mm512_mask_blend_ps(fine, fz, _mm512_sub_ps(gz, _mm512_cvtepi32_ps(jz)));
            served |= fine;
        }
        if (inside != 0xFFFF || failed) appendUnserved(group, inside, failed, exact);
        if (served == 0) continue;
        // The tetrahedron, as interpolate() picks it.
        const __mmask16 c1 = _mm512_cmp_ps_mask(fx, fy, _CMP_GE_OQ), c2 = _mm512_cmp_ps_mask(fy, fz, _CMP_GE_OQ),
                        c3 = _mm512_cmp_ps_mask(fx, fz, _CMP_GE_OQ), c4 = _mm512_cmp_ps_mask(fz, fy, _CMP_GE_OQ),
                        c5 = _mm512_cmp_ps_mask(fz, fx, _CMP_GE_OQ);
        const __m512i kx = _mm512_mask_blend_epi32(c2, _mm512_mask_blend_epi32(c3, k2, k1), _mm512_setzero_si512());
        const __m512i ky = _mm512_mask_blend_epi32(c4, _mm512_mask_blend_epi32(c5, k5, k4), k3);
        const __m512i k = _mm512_mask_blend_epi32(c1, ky, kx);
        const __m512 w0 = pick16(_mm512_permutexvar_epi32(k, axis0), fx, fy, fz);
        const __m512 w1 = pick16(_mm512_permutexvar_epi32(k, axis1), fx, fy, fz);
        const __m512 w2 = pick16(_mm512_permutexvar_epi32(k, axis2), fx, fy, fz);
        _mm512_store_si512(a, _mm512_mask_blend_epi32(fine, _mm512_permutexvar_epi32(k, offA), _mm512_permutexvar_epi32(k, fineOffA)));
        _mm512_store_si512(b, _mm512_mask_blend_epi32(fine, _mm512_permutexvar_epi32(k, offB), _mm512_permutexvar_epi32(k, fineOffB)));
        _mm512_store_si512(d, _mm512_mask_blend_epi32(fine, d111, fineD111));
        for (int q = 0; q < 4; ++q) {
            // Pixels 4q … 4q + 3, in lanes q, q + 4, q + 8, q + 12.
            const int l0 = q, l1 = q + 4, l2 = q + 8, l3 = q + 12;
            const __m512 c000 = corners(base, kNone, l0, l1, l2, l3), ca = corners(base, a, l0, l1, l2, l3),
                         cb = corners(base, b, l0, l1, l2, l3), c111 = corners(base, d, l0, l1, l2, l3);
            __m512 out = _mm512_fmadd_ps(_mm512_permutexvar_ps(spread[q], w0), _mm512_sub_ps(ca, c000), c000);
            out = _mm512_fmadd_ps(_mm512_permutexvar_ps(spread[q], w1), _mm512_sub_ps(cb, ca), out);
            out = _mm512_fmadd_ps(_mm512_permutexvar_ps(spread[q], w2), _mm512_sub_ps(c111, cb), out);
            out = _mm512_mul_ps(out, _mm512_andnot_ps(sign, out));  // fromPerceptual
            // Red, green and blue of the served pixels; alpha kept.
            const unsigned pixels = _pext_u32(served, 0x1111u << q);
            _mm512_mask_storeu_ps(p + 16 * q, __mmask16(_pdep_u32(pixels, 0x1111u) * 7u), out);
        }
    }
}

#pragma GCC diagnostic pop

inline bool hasWideGroupLookup() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    return has;
}

#undef LATTICE_AVX512
#undef LATTICE_VBMI

}  // namespace quill::chaincube
