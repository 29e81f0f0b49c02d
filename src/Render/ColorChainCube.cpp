#include "Render/ColorChainCube.h"

#include "Platform/Imaging/BytePlanes.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/PerceptualValues.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace quill {

namespace {

typedef float Vec4 __attribute__((vector_size(16)));

// Floats per lattice point: its three perceptual channels. A point is read as four
// floats (the fourth, the next point's red or a pad at the end, is not used), so the
// lattices touch three quarters of the memory four floats a point would.
constexpr int kStride = 3;

inline Vec4 load(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Tetrahedral interpolation inside the cell whose lower corner is c: the tetrahedron
// that holds (fx, fy, fz) is walked from the lower corner along the axes in
// decreasing order of the fractions.
inline Vec4 interpolate(const float* c, std::ptrdiff_t dx, std::ptrdiff_t dy, std::ptrdiff_t dz, float fx, float fy,
                        float fz) {
    // The six tetrahedra, chosen without branches (neighbouring pixels of a gradient
    // fall in different ones, which a branch would mispredict): each walks from c000
    // to the corner A, then B, then c111, weighted by the fractions in the walk's order.
    // Ties go where the comparisons below send them; every tetrahedron computes
    // c000 + w1·(A − c000) + w2·(B − A) + w3·(c111 − B).
    const int c1 = fx >= fy, c2 = fy >= fz, c3 = fx >= fz, c4 = fz >= fy, c5 = fz >= fx;
    const int k = c1 ? (1 - c2) * (2 - c3) : 3 + (1 - c4) * (2 - c5);
    // x, y, z first, then ... (0: x y z, 1: x z y, 2: z x y, 3: z y x, 4: y z x, 5: y x z)
    static constexpr unsigned char kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}};
    const std::ptrdiff_t step[3] = {dx, dy, dz};
    const float f[3] = {fx, fy, fz};
    const unsigned char* order = kOrder[k];
    const std::ptrdiff_t a = step[order[0]], b = a + step[order[1]];
    const Vec4 c000 = load(c), c111 = load(c + dx + dy + dz), ca = load(c + a), cb = load(c + b);
    return c000 + f[order[0]] * (ca - c000) + f[order[1]] * (cb - ca) + f[order[2]] * (c111 - cb);
}

// The slope of the sRGB curve at white (1.055 / 2.4), against straight linear values.
constexpr float kSlopeAtWhite = 0.44f;

// A straight linear value in sRGB form, clipped to 0…1 as 8-bit output clips it; with
// `beyondWhite`, a value above white continues along the curve's slope at white.
inline float encodedLevel(const SRGBCurve& curve, float linear, bool beyondWhite) {
    if (beyondWhite && linear > 1) return 1 + kSlopeAtWhite * (linear - 1);
    return curve.encode(std::clamp(linear, 0.f, 1.f));
}

// The largest difference of the three channels in 8-bit sRGB levels, measured as
// encodedLevel() does; 255 for a non-number.
inline float levelsApart(const float* exact, const float* near, bool beyondWhite) {
    const SRGBCurve& curve = SRGBCurve::shared();
    float worst = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const float d = std::abs(encodedLevel(curve, exact[k], beyondWhite) - encodedLevel(curve, near[k], beyondWhite));
        worst = std::isnan(d) ? 1.f : std::max(worst, d);
    }
    return worst * 255;
}

// An upper bound of the slope of encodedLevel() at and above a straight linear value
// `low` (the slope never grows with the value: 12.92 up to the curve's joint near black,
// 1.055 / 2.4 · x^(1/2.4 − 1) above it, nothing above white when clipped, 0.44 beyond it
// when not), by quarter octaves, 2 % over the curve's own slope at a quarter octave's lower
// end so that the tables encode() interpolates (within 2e-7 of the curve) stay under it.
class EncodedSlopeBound {
public:
    EncodedSlopeBound() {
        for (int i = 0; i < kBins; ++i) {
            const double low = std::ldexp(1.0 + 0.25 * (i % 4), i / 4 + kLowestOctave);
            const double slope = low <= 0.0031308 ? 12.92 : 1.055 / 2.4 * std::pow(low, 1 / 2.4 - 1);
            bound_[std::size_t(i)] = float(std::max(std::min(slope, 12.92), double(kSlopeAtWhite)) * 1.02);
        }
    }
    float operator()(float low) const {
        if (!(low > 0.0031308f)) return 12.92f * 1.02f;  // at or below the joint, and NaN
        if (!(low < 1)) return kSlopeAtWhite * 1.02f;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(low);
        // The exponent and the two highest bits of the mantissa: the quarter octave.
        const int bin = int(bits >> 21) - ((127 + kLowestOctave) << 2);
        return bound_[std::size_t(std::clamp(bin, 0, kBins - 1))];
    }

private:
    static constexpr int kLowestOctave = -9;              // 2⁻⁹, below the joint at 0.0031308
    static constexpr int kBins = 4 * (0 - kLowestOctave);  // quarter octaves up to white
    std::array<float, kBins> bound_{};
};

// True when the three channels of `near` are surely within `tolerance` 8-bit levels
// of `exact` as levelsApart() measures them (with or without `beyondWhite`): each
// difference times the bound of the curve's slope at the lower of the two values. A
// false answer decides nothing (levelsApart() then does); NaN and infinities are never
// within.
inline bool surelyWithin(const float* exact, const float* near, float tolerance) {
    static const EncodedSlopeBound slopeAbove;
    for (std::size_t k = 0; k < 3; ++k) {
        const float d = std::abs(exact[k] - near[k]);
        if (!(d * slopeAbove(std::min(exact[k], near[k])) * 255 <= tolerance)) return false;
    }
    return true;
}

// True when the three perceptual channels of `near` (lanes 0 to 2) are surely within
// `tolerance` 8-bit levels of the straight linear `exact` as levelsApart() measures them:
// against the perceptual form the steepest slope of the sRGB curve is 1.446 (at the
// joint near black, 1.44 as the bend check has it), 0.88 · u beyond white, below that
// up to u = 1.6, where the test gives up. A false answer decides nothing.
inline bool surelyWithinPerceptual(const float* exact, Vec4 near, float tolerance) {
    const __m128 root = _mm_sqrt_ps(_mm_loadu_ps(exact));  // NaN below 0: not within
    Vec4 u;
    std::memcpy(&u, &root, sizeof u);
    const Vec4 d = u - near;
    for (int k = 0; k < 3; ++k)
        if (!(std::abs(d[k]) * (1.446f * 1.02f * 255) <= tolerance && u[k] <= 1.6f && near[k] <= 1.6f)) return false;
    return true;
}

// A perceptual value as the bend check measures it: clipped to 0…1 as 8-bit output
// clips, and scaled by the steepest slope of the sRGB curve against that form (1.44,
// at the joint near black), in 8-bit levels. With `beyondWhite`, a value above white
// continues along the curve's slope at white against that form (0.88).
inline float bendMeasure(float perceptual, bool beyondWhite) {
    if (beyondWhite && perceptual > 1) return 255 * (1.44f + 0.88f * (perceptual - 1));
    return 255 * 1.44f * std::clamp(perceptual, 0.f, 1.f);
}

// Where the parts of a refined cell are checked: inside, in each octant, and on
// their lower faces and edges, where the pixels with a channel at 0 or 1 lie. The
// cells refined are those where the chain creases or turns sharply (near grey under
// a colour mixer band, where hue and chroma change fastest), so their parts are
// looked at closely.
constexpr std::array<std::array<float, 3>, ColorChainCube::kPartChecks> kCheckPoints{
    {{0.5f, 0.5f, 0.5f}, {0.75f, 0.25f, 0.5f}, {0.f, 0.5f, 0.25f}, {0.5f, 0.f, 0.f},
     {0.25f, 0.25f, 0.25f}, {0.75f, 0.25f, 0.25f}, {0.25f, 0.75f, 0.25f}, {0.75f, 0.75f, 0.25f},
     {0.25f, 0.25f, 0.75f}, {0.75f, 0.25f, 0.75f}, {0.25f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f}}};
static_assert(
    [] {
        for (const auto& at : kCheckPoints)
            for (const float t : at)
                if (!(t >= 0 && t < 1 && t * 4 == float(int(t * 4)))) return false;
        return true;
    }(),
    "the check points lie on quarters of a part");

}  // namespace

struct ColorChainCube::Refined {
    static constexpr int kParts = kFine - 1;
    std::array<float, std::size_t(kFine) * kFine * kFine * kStride + 1> entries;  // perceptual, red fastest, a pad
    // The parts whose verdict is known, a bit each (part (z·P + y)·P + x, P = kParts):
    // those the finer lattice bends at from the start, each other one once checked.
    // Whether a known part is served is its slot's part mark (partMarks_).
    mutable std::atomic<std::uint64_t> known{0};
    int corner[3] = {};     // the cell's lower corner on the lattice
    std::int32_t slot = 0;  // its slot among the marked cells
    static_assert(kParts * kParts * kParts <= 64, "a cell's part marks fit one word");
};

namespace {

// A pixel inside the domain whose lattice cell (`points` per axis, `scale` cells over
// 0…1) is the refined cell `fine`: the tetrahedral interpolation of the finer lattice
// into px (linear, alpha untouched), or false when the part holding it is marked
// (`partsServed(fine, bit)`: the bit of the part when the finer lattice serves it). The
// one-pixel path of processors without AVX2.
template <class Served>
bool fineValue(const ColorChainCube::Refined& fine, int points, float scale, float* px, const Served& partsServed) {
    const __m128 root = _mm_sqrt_ps(_mm_setr_ps(px[0], px[1], px[2], 0));
    Vec4 u;
    std::memcpy(&u, &root, sizeof u);
    u *= scale;
    constexpr int parts = ColorChainCube::Refined::kParts, m = ColorChainCube::kFine;
    float f[3];
    for (int k = 0; k < 3; ++k) f[k] = (u[k] - float(std::min(int(u[k]), points - 2))) * parts;
    const int jx = std::min(int(f[0]), parts - 1), jy = std::min(int(f[1]), parts - 1),
              jz = std::min(int(f[2]), parts - 1);
    if (!partsServed(fine, std::uint64_t(1) << ((jz * parts + jy) * parts + jx))) return false;
    constexpr std::ptrdiff_t dx = kStride, dy = m * kStride, dz = m * m * kStride;
    const Vec4 out = interpolate(fine.entries.data() + jz * dz + jy * dy + jx * dx, dx, dy, dz, f[0] - float(jx),
                                 f[1] - float(jy), f[2] - float(jz));
    px[0] = fromPerceptual(out[0]), px[1] = fromPerceptual(out[1]), px[2] = fromPerceptual(out[2]);
    return true;
}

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

bool hasGroupLookup() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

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
LATTICE_AVX512 void appendUnserved(int group, unsigned insideLanes, unsigned failedLanes, std::vector<int>& exact) {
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
LATTICE_VBMI void sharedCoordinates(const std::uint8_t (*plane)[256], const std::uint8_t* rgba8, int groups,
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

bool hasWideGroupLookup() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    return has;
}

// Where a cell flagged only by a bend is checked again: through its inside and on
// its lower faces (where pixels with a channel at 0 lie).
constexpr std::array<std::array<float, 3>, 11> kSecondLook{{{0.25f, 0.25f, 0.25f},
                                                            {0.75f, 0.25f, 0.25f},
                                                            {0.25f, 0.75f, 0.25f},
                                                            {0.75f, 0.75f, 0.25f},
                                                            {0.25f, 0.25f, 0.75f},
                                                            {0.75f, 0.25f, 0.75f},
                                                            {0.25f, 0.75f, 0.75f},
                                                            {0.75f, 0.75f, 0.75f},
                                                            {0.f, 0.5f, 0.5f},
                                                            {0.5f, 0.f, 0.5f},
                                                            {0.5f, 0.5f, 0.f}}};
constexpr unsigned char kBent = 2;  // a cell's mark while only a bend flags it

// A hash of a colour's four floats, in its upper bits.
inline std::uint64_t colourHash(const std::uint64_t* word) {
    return ((word[0] * 0x9E3779B97F4A7C15ull) ^ (word[1] * 0xC2B2AE3D27D4EB4Full)) * 0xD6E8FEB86659FD93ull;
}

// The chain's result for a colour the lattice does not serve, kept on a thread in a table
// of kKeptResults by a hash of the colour: the lattice it belongs to (ColorChainCube::id_,
// never reused; 0 for none, as a thread's table starts), the colour's four floats and
// the result's.
struct KeptResult {
    std::uint64_t lattice;
    std::uint64_t colour[2];
    float result[4];
};
constexpr int kKeptResultBits = 10;
constexpr std::size_t kKeptResults = std::size_t(1) << kKeptResultBits;

// The distinct colours (four floats compared bit for bit) of the pixels `which` of
// `rgba`, in the order they first appear, into `colours` (four floats each); `colourOf`
// gets each pixel's index there. Returns how many there are.
int distinctColours(const float* rgba, const std::vector<int>& which, std::vector<float>& colours,
                    std::vector<int>& colourOf) {
    // Open addressing over a table at least twice the pixels: a colour's index, −1 for none.
    thread_local std::vector<int> table;
    std::size_t size = 64;
    while (size < 2 * which.size()) size *= 2;
    const int shift = 64 - std::countr_zero(size);
    table.assign(size, -1);
    colours.resize(which.size() * 4);
    colourOf.resize(which.size());
    int* const entry = table.data();
    float* const kept = colours.data();
    int* const of = colourOf.data();
    auto sameAs = [kept](int colour, const std::uint64_t* word) {
        std::uint64_t other[2];
        std::memcpy(other, kept + 4 * std::size_t(colour), sizeof other);
        return ((other[0] ^ word[0]) | (other[1] ^ word[1])) == 0;
    };
    int distinct = 0;
    for (std::size_t k = 0; k < which.size(); ++k) {
        std::uint64_t word[2];
        std::memcpy(word, rgba + 4 * std::size_t(which[k]), sizeof word);
        // Runs of one colour are common: the one before first.
        if (k > 0 && sameAs(of[k - 1], word)) {
            of[k] = of[k - 1];
            continue;
        }
        std::size_t at = std::size_t(colourHash(word) >> shift);
        while (entry[at] >= 0 && !sameAs(entry[at], word)) at = (at + 1) & (size - 1);
        if (entry[at] < 0) {
            entry[at] = distinct;
            std::memcpy(kept + 4 * std::size_t(distinct++), word, sizeof word);
        }
        of[k] = entry[at];
    }
    return distinct;
}

// After a padded group's lookup appended its unserved lanes to `unserved` from `before`
// on: keeps those of the `tail` real pixels, as indices of the row's pixels from `first`.
void keepTailPixels(std::vector<int>& unserved, std::size_t before, int tail, int first) {
    std::size_t kept = before;
    for (std::size_t k = before; k < unserved.size(); ++k)
        if (unserved[k] < tail) unserved[kept++] = first + unserved[k];
    unserved.resize(kept);
}

}  // namespace

ColorChainCube::~ColorChainCube() {
    if (!refined_) return;
    for (std::size_t i = 0; i < std::size_t(inexactCells_); ++i) delete refined_[i].load();
}

namespace {

// Along one axis of the refined cell whose lower corner on the lattice is `corner`
// (`scale` cells over 0…1): the linear value (u², as the lattice's points) at quarter
// `j` of a part, (j / 4 + (j % 4) / 4) / kParts of the cell, j = 0…4·kParts.
inline float quarterPoint(int corner, int j, float scale) {
    constexpr int parts = ColorChainCube::Refined::kParts;
    const float u = (float(corner) + (float(j / 4) + 0.25f * float(j % 4)) / parts) / scale;
    return u * u;
}

}  // namespace

const ColorChainCube::Refined* ColorChainCube::make(int ix, int iy, int iz, std::int32_t slot) const {
    constexpr int m = kFine, parts = Refined::kParts;
    constexpr std::ptrdiff_t dx = kStride, dy = m * kStride, dz = m * m * kStride;
    const bool beyond = beyondWhite(ix, iy, iz);
    auto made = std::make_unique<Refined>();
    made->corner[0] = ix, made->corner[1] = iy, made->corner[2] = iz;
    made->slot = slot;
    const float scale = float(n_ - 1);
    // The chain at the finer points, which lie on the parts' corners.
    constexpr std::size_t finePoints = std::size_t(m) * m * m;
    std::array<float, finePoints * 4> sampled;
    {
        float* p = sampled.data();
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x, p += 4)
                    p[0] = quarterPoint(ix, 4 * x, scale), p[1] = quarterPoint(iy, 4 * y, scale),
                    p[2] = quarterPoint(iz, 4 * z, scale), p[3] = 1;
    }
    chain_(sampled.data(), int(finePoints), 0, 0);
    for (std::size_t i = 0; i < finePoints; ++i)
        for (std::size_t k = 0; k < 3; ++k) made->entries[kStride * i + k] = toPerceptual(sampled[4 * i + k]);
    made->entries.back() = 0;
    // Every part with a corner inside the cell where the finer lattice bends sharply
    // along an axis is marked from the start; the others are checked against the chain
    // when a pixel first falls in them (servedParts).
    std::uint64_t bentParts = 0;
    for (int z = 1; z < parts; ++z)
        for (int y = 1; y < parts; ++y)
            for (int x = 1; x < parts; ++x) {
                const std::ptrdiff_t at = z * dz + y * dy + x * dx;
                bool bent = false;
                for (std::ptrdiff_t step : {dx, dy, dz})
                    for (int k = 0; k < 3; ++k) {
                        const float bend = std::abs(bendMeasure(made->entries[std::size_t(at - step + k)], beyond) -
                                                    2 * bendMeasure(made->entries[std::size_t(at + k)], beyond) +
                                                    bendMeasure(made->entries[std::size_t(at + step + k)], beyond));
                        if (!(bend <= kBendLimit)) bent = true;
                    }
                if (!bent) continue;
                for (int c = 0; c < 8; ++c) {  // the eight parts sharing this corner
                    const int px = x - (c & 1), py = y - ((c >> 1) & 1), pz = z - (c >> 2);
                    bentParts |= std::uint64_t(1) << ((pz * parts + py) * parts + px);
                }
            }
    made->known.store(bentParts, std::memory_order_relaxed);
    const Refined* kept = keep(slot, made.get());
    if (kept == made.get()) made.release();
    return kept;
}

std::uint64_t ColorChainCube::servedParts(const Refined& fine, std::uint64_t wanted) const {
    const std::uint64_t unknown = wanted & ~fine.known.load(std::memory_order_acquire);
    if (unknown) keepVerdicts(fine.slot, fine.known, unknown, checkParts(fine, unknown));
    return wanted & ~partMarks_[std::size_t(fine.slot)].load(std::memory_order_acquire);
}

std::uint64_t ColorChainCube::checkParts(const Refined& fine, std::uint64_t which) const {
    constexpr int m = kFine, parts = Refined::kParts;
    constexpr std::ptrdiff_t dx = kStride, dy = m * kStride, dz = m * m * kStride;
    constexpr std::size_t partCount = std::size_t(parts) * parts * parts;
    const bool beyond = beyondWhite(fine.corner[0], fine.corner[1], fine.corner[2]);
    const float scale = float(n_ - 1);
    // The chain at the kCheckPoints of each part, in one run.
    std::array<float, partCount * kCheckPoints.size() * 4> exact;
    float* p = exact.data();
    for (std::uint64_t left = which; left; left &= left - 1) {
        const int i = std::countr_zero(left);
        const int x = i % parts, y = i / parts % parts, z = i / (parts * parts);
        for (const auto& at : kCheckPoints) {
            const int qx = int(at[0] * 4), qy = int(at[1] * 4), qz = int(at[2] * 4);
            p[0] = quarterPoint(fine.corner[0], 4 * x + qx, scale), p[1] = quarterPoint(fine.corner[1], 4 * y + qy, scale),
            p[2] = quarterPoint(fine.corner[2], 4 * z + qz, scale), p[3] = 1;
            p += 4;
        }
    }
    chain_(exact.data(), int((p - exact.data()) / 4), 0, 0);
    // A part passes when the finer lattice is within kTolerance at each point.
    std::uint64_t passed = 0;
    const float* want = exact.data();
    for (std::uint64_t left = which; left; left &= left - 1) {
        const int i = std::countr_zero(left);
        const int x = i % parts, y = i / parts % parts, z = i / (parts * parts);
        bool within = true;
        for (const auto& at : kCheckPoints) {
            const float* point = want;
            want += 4;
            if (!within) continue;
            const Vec4 v = interpolate(fine.entries.data() + z * dz + y * dy + x * dx, dx, dy, dz, at[0], at[1], at[2]);
            if (surelyWithinPerceptual(point, v, kTolerance)) continue;
            const float near[3] = {fromPerceptual(v[0]), fromPerceptual(v[1]), fromPerceptual(v[2])};
            if (levelsApart(point, near, beyond) > kTolerance) within = false;
        }
        if (within) passed |= std::uint64_t(1) << i;
    }
    return passed;
}

ColorChainCube::ColorChainCube(ColorRowFunction chain, int lattice, int cellsBeyondWhite)
    : chain_(std::move(chain)),
      id_(nextLatticeId()),
      n_(std::clamp(lattice, 2, 129)),
      points_(n_ + std::clamp(cellsBeyondWhite, 0, 64)),
      top_(linearAt(float(points_ - 1) / float(n_ - 1))) {
    // n points and n − 1 cells per axis, those beyond white included; `scale` cells
    // over 0…1.
    const int n = points_, cells = n - 1;
    const float scale = float(n_ - 1);
    const std::size_t slice = std::size_t(n) * std::size_t(n);
    entries_.assign(slice * std::size_t(n) * kStride + 1, 0.f);
    // The marks end in a pad of three bytes: the eight-pixel lookup reads a cell's mark
    // as four bytes.
    const std::size_t cellCount = std::size_t(cells) * std::size_t(cells) * std::size_t(cells);
    inexact_.assign(cellCount + 3, 0);
    // The chain at the lattice points, kept in the perceptual form.
    imaging::parallelFor(n, 1, [&](std::int64_t z0, std::int64_t z1) {
        std::vector<float> pixels(slice * 4);
        for (std::int64_t z = z0; z < z1; ++z) {
            float* p = pixels.data();
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x, p += 4) {
                    p[0] = linearAt(float(x) / scale);
                    p[1] = linearAt(float(y) / scale);
                    p[2] = linearAt(float(z) / scale);
                    p[3] = 1;
                }
            chain_(pixels.data(), int(slice), 0, 0);
            float* out = entries_.data() + std::size_t(z) * slice * kStride;
            for (std::size_t i = 0; i < slice; ++i)
                for (std::size_t k = 0; k < 3; ++k) out[kStride * i + k] = toPerceptual(pixels[4 * i + k]);
        }
    });
    // Each cell checked at points inside it, on the main diagonal and off it, and one
    // on each of its lower faces (a cell's upper faces are its neighbours' lower ones):
    // where the lattice strays from the chain by more than kTolerance of an 8-bit sRGB
    // level (a kink, a clip or a steep turn inside the cell, or a crease that runs
    // close along a face, as the mixer's band lobes and HSL sectors do near grey),
    // the cell is marked and its pixels take the chain itself.
    static constexpr std::array<std::array<float, 3>, kChecks> checks{{{0.5f, 0.5f, 0.5f},
                                                                       {0.75f, 0.25f, 0.5f},
                                                                       {0.75f, 0.5f, 0.f},
                                                                       {0.f, 0.75f, 0.5f},
                                                                       {0.5f, 0.f, 0.75f}}};
    imaging::parallelFor(cells, 1, [&](std::int64_t z0, std::int64_t z1) {
        const std::size_t cellSlice = std::size_t(cells) * std::size_t(cells);
        std::vector<float> pixels(cellSlice * 4 * kChecks);
        const SRGBCurve& curve = SRGBCurve::shared();
        for (std::int64_t z = z0; z < z1; ++z) {
            float* p = pixels.data();
            for (const auto& at : checks)
                for (int y = 0; y < cells; ++y)
                    for (int x = 0; x < cells; ++x, p += 4) {
                        p[0] = linearAt((float(x) + at[0]) / scale);
                        p[1] = linearAt((float(y) + at[1]) / scale);
                        p[2] = linearAt((float(z) + at[2]) / scale);
                        p[3] = 1;
                    }
            std::vector<float> looked = pixels;
            lookup(looked.data(), int(cellSlice * kChecks));
            chain_(pixels.data(), int(cellSlice * kChecks), 0, 0);
            for (std::size_t i = 0; i < cellSlice * kChecks; ++i) {
                const std::size_t at = i % cellSlice;
                if (surelyWithin(&pixels[4 * i], &looked[4 * i], kTolerance)) continue;
                const bool beyond = beyondWhite(int(at % std::size_t(cells)), int(at / std::size_t(cells)), int(z));
                float worst = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    const float exact = encodedLevel(curve, pixels[4 * i + k], beyond);
                    const float near = encodedLevel(curve, looked[4 * i + k], beyond);
                    const float d = std::abs(exact - near);
                    worst = std::isnan(d) ? 1.f : std::max(worst, d);
                }
                if (worst * 255 > kTolerance) inexact_[std::size_t(z) * cellSlice + i % cellSlice] = 1;
            }
        }
    });
    // And every cell with a corner where the lattice bends sharply along an axis or
    // the diagonal: a kink or a step between lattice points, which the points inside
    // may miss.
    // Measured in the perceptual form the lattice interpolates in, clipped to 0…1 as
    // 8-bit output clips, and scaled by the steepest slope of the sRGB curve against
    // that form (1.44, at the joint near black).
    // A cell beyond white measures its bends along the curve's slope at white above it,
    // up to the last points; a cell within 0…1 only up to white, as without them.
    // Each point is a corner of up to eight cells: whether the lattice bends sharply
    // there is found once a point, as the cells within 0…1 measure it (bit 0) and as
    // those beyond white do (bit 1).
    const std::ptrdiff_t steps[4] = {kStride, std::ptrdiff_t(n) * kStride, std::ptrdiff_t(slice) * kStride,
                                     kStride + std::ptrdiff_t(n) * kStride + std::ptrdiff_t(slice) * kStride};
    std::vector<unsigned char> bendsAt(slice * std::size_t(n));
    imaging::parallelFor(n, 1, [&](std::int64_t z0, std::int64_t z1) {
        for (std::int64_t z = z0; z < z1; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const std::ptrdiff_t at = ((std::ptrdiff_t(z) * n + y) * n + x) * kStride;
                    unsigned char bends = 0;
                    // A point on white's planes is a corner of cells of either kind;
                    // one below them of cells within 0…1 alone, one above of cells
                    // beyond white alone.
                    const int highest = std::max({x, y, int(z)});
                    for (const bool beyond : {false, true}) {
                        if (beyond ? highest < n_ - 1 : highest > n_ - 1) continue;
                        const int last = beyond ? cells : n_ - 1;
                        const bool inside[3] = {x > 0 && x < last, y > 0 && y < last, z > 0 && z < last};
                        auto measured = [&](std::ptrdiff_t i) { return bendMeasure(entries_[std::size_t(i)], beyond); };
                        bool bent = false;
                        for (int axis = 0; axis < 4 && !bent; ++axis) {
                            if (axis < 3 ? !inside[axis] : !(inside[0] && inside[1] && inside[2])) continue;
                            for (int k = 0; k < 3; ++k) {
                                const float bend = std::abs(measured(at - steps[axis] + k) - 2 * measured(at + k) +
                                                            measured(at + steps[axis] + k));
                                if (!(bend <= kBendLimit)) bent = true;
                            }
                        }
                        if (bent) bends |= beyond ? 2 : 1;
                    }
                    bendsAt[std::size_t(at / kStride)] = bends;
                }
    });
    imaging::parallelFor(cells, 1, [&](std::int64_t z0, std::int64_t z1) {
        for (std::int64_t z = z0; z < z1; ++z)
            for (int y = 0; y < cells; ++y)
                for (int x = 0; x < cells; ++x) {
                    unsigned char& marked = inexact_[(std::size_t(z) * std::size_t(cells) + std::size_t(y)) *
                                                         std::size_t(cells) +
                                                     std::size_t(x)];
                    const unsigned char measuredAs = beyondWhite(x, y, int(z)) ? 2 : 1;
                    for (int corner = 0; corner < 8 && !marked; ++corner) {
                        const int px = x + (corner & 1), py = y + ((corner >> 1) & 1), pz = int(z) + (corner >> 2);
                        if (bendsAt[(std::size_t(pz) * std::size_t(n) + std::size_t(py)) * std::size_t(n) + std::size_t(px)] &
                            measuredAs)
                            marked = kBent;
                    }
                }
    });
    // A bend flags a cell for a closer look rather than condemning it: most bends
    // are too gentle to matter between the points. A cell flagged by a bend alone is
    // checked again at kSecondLook points spread through it and over its lower faces,
    // and stays marked only when one of them strays by more than kSecondLookTolerance.
    std::vector<std::size_t> bent;
    for (std::size_t i = 0; i < cellCount; ++i)
        if (inexact_[i] == kBent) bent.push_back(i);
    imaging::parallelFor(std::int64_t(bent.size()), 512, [&](std::int64_t b0, std::int64_t b1) {
        const std::size_t count = std::size_t(b1 - b0) * kSecondLook.size();
        std::vector<float> pixels(count * 4);
        float* p = pixels.data();
        for (std::int64_t b = b0; b < b1; ++b) {
            const std::size_t cell = bent[std::size_t(b)];
            const int x = int(cell % std::size_t(cells)), y = int(cell / std::size_t(cells) % std::size_t(cells)),
                      z = int(cell / (std::size_t(cells) * std::size_t(cells)));
            for (const auto& at : kSecondLook) {
                p[0] = linearAt((float(x) + at[0]) / scale);
                p[1] = linearAt((float(y) + at[1]) / scale);
                p[2] = linearAt((float(z) + at[2]) / scale);
                p[3] = 1;
                p += 4;
            }
        }
        std::vector<float> looked = pixels;
        lookup(looked.data(), int(count));
        chain_(pixels.data(), int(count), 0, 0);
        for (std::int64_t b = b0; b < b1; ++b) {
            const std::size_t cell = bent[std::size_t(b)];
            const bool beyond = beyondWhite(int(cell % std::size_t(cells)), int(cell / std::size_t(cells) % std::size_t(cells)),
                                            int(cell / (std::size_t(cells) * std::size_t(cells))));
            float worst = 0;
            for (std::size_t k = 0; k < kSecondLook.size(); ++k) {
                const std::size_t i = (std::size_t(b - b0) * kSecondLook.size() + k) * 4;
                if (surelyWithin(&pixels[i], &looked[i], kSecondLookTolerance)) continue;
                worst = std::max(worst, levelsApart(&pixels[i], &looked[i], beyond));
            }
            inexact_[bent[std::size_t(b)]] = worst > kSecondLookTolerance ? 1 : 0;
        }
    });
    // Slots for the marked cells within 0…1 first, then for those beyond white.
    slot_.assign(cellCount, -1);
    for (const bool beyond : {false, true})
        for (std::size_t i = 0; i < cellCount; ++i) {
            const int x = int(i % std::size_t(cells)), y = int(i / std::size_t(cells) % std::size_t(cells)),
                      z = int(i / (std::size_t(cells) * std::size_t(cells)));
            if (inexact_[i] && beyondWhite(x, y, z) == beyond) slot_[i] = std::int32_t(inexactCells_++);
        }
    refined_ = std::make_unique<std::atomic<const Refined*>[]>(std::size_t(inexactCells_));
    partMarks_ = std::make_unique<std::atomic<std::uint64_t>[]>(std::size_t(inexactCells_));
    building_ = std::make_unique<std::atomic<int>[]>(std::size_t(inexactCells_));
    for (std::size_t i = 0; i < std::size_t(inexactCells_); ++i)
        refined_[i].store(nullptr), partMarks_[i].store(~std::uint64_t(0)), building_[i].store(0);
}

std::uint64_t ColorChainCube::nextLatticeId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void ColorChainCube::lookup(float* rgba, int count) const {
    const int n = points_;
    const float scale = float(n_ - 1);
    const std::ptrdiff_t dx = kStride, dy = std::ptrdiff_t(n) * kStride, dz = std::ptrdiff_t(n) * n * kStride;
    const float* base = entries_.data();
    float* p = rgba;
    for (int i = 0; i < count; ++i, p += 4) {
        const __m128 root = _mm_sqrt_ps(_mm_setr_ps(p[0], p[1], p[2], 0));
        Vec4 u;
        std::memcpy(&u, &root, sizeof u);
        u *= scale;
        const int ix = std::min(int(u[0]), n - 2), iy = std::min(int(u[1]), n - 2), iz = std::min(int(u[2]), n - 2);
        const float fx = u[0] - float(ix), fy = u[1] - float(iy), fz = u[2] - float(iz);
        const float* c = base + iz * dz + iy * dy + ix * dx;
        const Vec4 out = interpolate(c, dx, dy, dz, fx, fy, fz);
        p[0] = fromPerceptual(out[0]), p[1] = fromPerceptual(out[1]), p[2] = fromPerceptual(out[2]);
    }
}

inline const ColorChainCube::Refined* ColorChainCube::refinedCell(int cell, Ahead* ahead) const {
    const std::int32_t slot = slot_[std::size_t(cell)];
    if (const Refined* r = refined_[std::size_t(slot)].load(std::memory_order_acquire)) return r;
    if (slot >= kMaxRefinedCells) return nullptr;
    const int cells = points_ - 1;
    return refined(cell % cells, cell / cells % cells, cell / (cells * cells), slot, ahead);
}

void ColorChainCube::apply(float* rgba, int count) const {
    thread_local std::vector<int> outside;
    outside.clear();
    const int n = points_, cells = n - 1;
    const float scale = float(n_ - 1), top = top_;
    const std::ptrdiff_t dx = kStride, dy = std::ptrdiff_t(n) * kStride, dz = std::ptrdiff_t(n) * n * kStride;
    const float* base = entries_.data();
    const unsigned char* inexact = inexact_.data();
    // The marked cell the last pixels fell in and its finer lattice (neighbouring
    // pixels mostly share a cell).
    std::size_t lastCell = SIZE_MAX;
    const Refined* lastFine = nullptr;
    Ahead ahead{rgba, count};
    auto partsServed = [this](const Refined& fine, std::uint64_t wanted) { return servedParts(fine, wanted); };
    // Pixels [i0, i1) one at a time: the lattice, a refined cell or the chain.
    auto serve = [&](int i0, int i1) {
        float* p = rgba + std::size_t(i0) * 4;
        for (int i = i0; i < i1; ++i, p += 4) {
            const float r = p[0], g = p[1], b = p[2];
            if (!(r >= 0 && r <= top && g >= 0 && g <= top && b >= 0 && b <= top)) {
                outside.push_back(i);
                continue;
            }
            const __m128 root = _mm_sqrt_ps(_mm_setr_ps(r, g, b, 0));
            Vec4 u;
            std::memcpy(&u, &root, sizeof u);
            u *= scale;
            const int ix = std::min(int(u[0]), n - 2), iy = std::min(int(u[1]), n - 2), iz = std::min(int(u[2]), n - 2);
            const float fx = u[0] - float(ix), fy = u[1] - float(iy), fz = u[2] - float(iz);
            const std::size_t cell =
                (std::size_t(iz) * std::size_t(cells) + std::size_t(iy)) * std::size_t(cells) + std::size_t(ix);
            if (inexact[cell]) {
                // The cell's finer lattice, when the part holding the pixel passed.
                if (cell != lastCell) ahead.from = i, lastFine = refined(ix, iy, iz, slot_[cell], &ahead), lastCell = cell;
                const Refined* fine = lastFine;
                if (!fine) {
                    outside.push_back(i);
                    continue;
                }
                if (!fineValue(*fine, n, scale, p, partsServed)) {
                    outside.push_back(i);
                    continue;
                }
                continue;
            }
            const Vec4 out = interpolate(base + iz * dz + iy * dy + ix * dx, dx, dy, dz, fx, fy, fz);
            p[0] = fromPerceptual(out[0]), p[1] = fromPerceptual(out[1]), p[2] = fromPerceptual(out[2]);
        }
    };
    if (hasGroupLookup()) {
        // Sixteen or eight at a time; the last few pixels padded to a whole group with
        // copies of the last one, so that every pixel takes the same steps wherever it
        // lies in the row.
        auto refine = [this, &ahead](int cell, int at) {
            ahead.from = at;
            return refinedCell(cell, &ahead);
        };
        const LatticeView view{base, inexact, n, scale, top, slot_.data(), refined_.get(), partMarks_.get()};
        auto grouped = [&](int width, auto lookupGroupsOf) {
            const int groups = count / width, tail = count - groups * width;
            lookupGroupsOf(view, rgba, groups, outside, refine, partsServed);
            if (tail == 0) return;
            float* rest = rgba + std::size_t(groups) * std::size_t(width) * 4;
            alignas(64) float padded[64];
            for (int i = 0; i < width; ++i) std::memcpy(padded + 4 * i, rest + 4 * std::min(i, tail - 1), 4 * sizeof(float));
            const std::size_t before = outside.size();
            ahead.taken = true;  // the padded copy's positions are not the row's
            lookupGroupsOf(view, padded, 1, outside, refine, partsServed);
            keepTailPixels(outside, before, tail, groups * width);
            std::memcpy(rest, padded, std::size_t(tail) * 4 * sizeof(float));
        };
        if (hasWideGroupLookup())
            grouped(16, [](auto&&... args) { lookupGroups16(args...); });
        else
            grouped(8, [](auto&&... args) { lookupGroups(args...); });
    } else {
        serve(0, count);
    }
    runChain(rgba, outside);
}

void ColorChainCube::runChain(float* rgba, std::vector<int>& pixels) const {
    if (pixels.empty()) return;
    thread_local std::vector<int> colourOf;
    thread_local std::vector<float> exact;
    // The pixels the lattice does not serve take the chain's result for their colour (its
    // four floats, bit for bit) where this thread kept it lately; the others are gathered
    // and run through the chain itself, each colour once. The chain gives a colour the
    // same values wherever it lies in a run, and a photo's unserved pixels repeat few
    // colours, within a row and row after row.
    thread_local std::array<KeptResult, kKeptResults> kept;
    int* const listed = pixels.data();
    std::size_t unknown = 0;
    for (std::size_t k = 0, all = pixels.size(); k < all; ++k) {
        float* px = rgba + 4 * std::size_t(listed[k]);
        std::uint64_t word[2];
        std::memcpy(word, px, sizeof word);
        const KeptResult& known = kept[colourHash(word) >> (64 - kKeptResultBits)];
        if (known.lattice == id_ && known.colour[0] == word[0] && known.colour[1] == word[1]) {
            std::memcpy(px, known.result, sizeof known.result);
            continue;
        }
        listed[unknown++] = listed[k];
    }
    pixels.resize(unknown);
    if (pixels.empty()) return;
    const int distinct = distinctColours(rgba, pixels, exact, colourOf);
    thread_local std::vector<float> asked;
    asked.assign(exact.begin(), exact.begin() + 4 * std::ptrdiff_t(distinct));
    chain_(exact.data(), distinct, 0, 0);
    for (int c = 0; c < distinct; ++c) {
        KeptResult entry{id_, {}, {}};
        std::memcpy(entry.colour, asked.data() + 4 * std::size_t(c), sizeof entry.colour);
        std::memcpy(entry.result, exact.data() + 4 * std::size_t(c), sizeof entry.result);
        kept[colourHash(entry.colour) >> (64 - kKeptResultBits)] = entry;
    }
    const int* const pixel = pixels.data();
    const int* const colour = colourOf.data();
    const float* const done = exact.data();
    for (std::size_t k = 0, unserved = pixels.size(); k < unserved; ++k)
        std::memcpy(rgba + 4 * std::size_t(pixel[k]), done + 4 * std::size_t(colour[k]), 4 * sizeof(float));
}

struct ColorChainCube::ByteCodes {
    alignas(64) float coordinate[3][256];  // per channel: √linear · (N − 1), NaN outside 0…domainTop()
    float linear[3][256];                  // per channel: the head's value
    // Where the three channels' coordinates are the same (no channel has a gain of its
    // own) and the processor has AVX-512 VBMI: byte k of each coordinate in plane k.
    bool shared = false;
    alignas(64) std::uint8_t plane[4][256];
};

ColorByteRows ColorChainCube::byteRows(const ColorByteHead& head) const {
    if (!hasWideGroupLookup()) return {};
    auto codes = std::make_shared<ByteCodes>();
    const float scale = float(n_ - 1);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const float linear = head.linear[c][v];
            codes->linear[c][v] = linear;
            // As the sixteen-pixel lookup computes them from the float (a NaN outside).
            codes->coordinate[c][v] = linear >= 0 && linear <= top_ ? std::sqrt(linear) * scale : NAN;
        }
    codes->shared = imaging::hasBytePlanes() &&
                    std::memcmp(codes->coordinate[0], codes->coordinate[1], sizeof codes->coordinate[0]) == 0 &&
                    std::memcmp(codes->coordinate[0], codes->coordinate[2], sizeof codes->coordinate[0]) == 0;
    for (int v = 0; codes->shared && v < 256; ++v) {
        const auto bits = std::bit_cast<std::uint32_t>(codes->coordinate[0][v]);
        for (int k = 0; k < 4; ++k) codes->plane[k][v] = std::uint8_t(bits >> (8 * k));
    }
    return [this, codes](const std::uint8_t* rgba8, int count, float* rgba) {
        return applyBytes(*codes, rgba8, count, rgba);
    };
}

int ColorChainCube::applyBytes(const ByteCodes& codes, const std::uint8_t* rgba8, int count, float* rgba) const {
    thread_local std::vector<int> outside;
    outside.clear();
    const int n = points_;
    const LatticeView view{entries_.data(), inexact_.data(), n, float(n_ - 1), top_, slot_.data(), refined_.get(),
                           partMarks_.get()};
    auto refine = [this](int cell, int) { return refinedCell(cell); };
    auto partsServed = [this](const Refined& fine, std::uint64_t wanted) { return servedParts(fine, wanted); };
    // Sixteen at a time, in chunks whose alpha is checked just before their lookup,
    // while the next chunk's bytes are fetched; up to the first group holding a pixel
    // that is not opaque.
    constexpr int kChunk = 16;  // groups: 1 KB of bytes
    // Each channel from its own table, or all three from the shared one's byte planes.
    auto lookupBytes = [&](float* out, const std::uint8_t* bytes, int groups) {
        if (!codes.shared)
            return lookupGroups16(view, out, groups, outside, refine, partsServed, ByteFront{codes.coordinate, bytes});
        alignas(64) float coordinates[kChunk * 48];
        sharedCoordinates(codes.plane, bytes, groups, coordinates);
        lookupGroups16(view, out, groups, outside, refine, partsServed, FoundFront{coordinates});
    };
    const int groups = count / 16;
    int done = 0;  // groups served
    while (done < groups) {
        const int wanted = std::min(kChunk, groups - done);
        const std::uint8_t* bytes = rgba8 + std::size_t(done) * 64;
        for (int line = 0; line < kChunk; ++line)
            _mm_prefetch(reinterpret_cast<const char*>(bytes) + 64 * (kChunk + line), _MM_HINT_T0);
        const int opaque = opaqueGroups16(bytes, wanted);
        const std::size_t before = outside.size();
        lookupBytes(rgba + std::size_t(done) * 64, bytes, opaque);
        for (std::size_t k = before; k < outside.size(); ++k) outside[k] += done * 16;
        done += opaque;
        if (opaque < wanted) break;
    }
    int served = done * 16;
    // The last few pixels, when all of them are opaque, padded with copies of the last
    // one as apply() pads them.
    const int tail = count - groups * 16;
    const std::uint8_t* rest = rgba8 + std::size_t(groups) * 64;
    bool opaqueTail = done == groups && tail > 0;
    for (int i = 0; i < tail && opaqueTail; ++i) opaqueTail = rest[4 * i + 3] == 255;
    if (opaqueTail) {
        alignas(64) std::uint8_t paddedBytes[64];
        alignas(64) float padded[64];
        for (int i = 0; i < 16; ++i) std::memcpy(paddedBytes + 4 * i, rest + 4 * std::min(i, tail - 1), 4);
        const std::size_t before = outside.size();
        lookupBytes(padded, paddedBytes, 1);
        keepTailPixels(outside, before, tail, groups * 16);
        std::memcpy(rgba + std::size_t(groups) * 64, padded, std::size_t(tail) * 4 * sizeof(float));
        served = count;
    }
    // The pixels not served: the head's values, then the chain.
    for (const int i : outside) {
        const std::uint8_t* code = rgba8 + 4 * std::size_t(i);
        float* px = rgba + 4 * std::size_t(i);
        px[0] = codes.linear[0][code[0]], px[1] = codes.linear[1][code[1]], px[2] = codes.linear[2][code[2]], px[3] = 1;
    }
    runChain(rgba, outside);
    return served;
}

}  // namespace quill
