#include "Render/ColorChainCube.h"

#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/ColorChainCubeLattice.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// Building the lattice (ColorChainCube.h): the chain at its points, the checks that mark
// its cells, and the slots of the marked cells; and the plain lookup those checks use.
namespace quill {

using namespace chaincube;

namespace {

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

}  // namespace

ColorChainCube::~ColorChainCube() {
    if (!refined_) return;
    for (std::size_t i = 0; i < std::size_t(inexactCells_); ++i) delete refined_[i].load();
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

}  // namespace quill
