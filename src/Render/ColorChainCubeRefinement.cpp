#include "Render/ColorChainCube.h"

#include "Render/ColorChainCubeLattice.h"

#include <array>
#include <bit>
#include <cmath>
#include <memory>

// Refining a marked cell of the lattice (ColorChainCube.h): the chain at the cell's finer
// points, the parts where that finer lattice bends, and the checks of the other parts
// against the chain when a pixel first falls in them. Which thread does this, and how
// the results are published, is ColorChainCubeCellSharing.cpp.
namespace quill {

using namespace chaincube;

namespace {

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

}  // namespace quill
