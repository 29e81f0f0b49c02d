#include "Render/ColorChainCube.h"

#include "Render/ColorChainCubeLattice.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// How the threads that render through one ColorChainCube share the refinement of
// its marked cells (ColorChainCube.h): which thread builds a cell, what one that
// meets a cell being built does, and how a cell and the verdicts on its parts are
// published to the lookups.
//
// GUARANTEES.
// - One refined form per marked cell, for the cube's life: the first made is kept
//   (a compare-exchange on its slot) and every thread reads that one; a second one
//   made meanwhile is dropped. Whoever makes it, its values are the same (the chain
//   at fixed points of the cell), so a pixel's result depends on its colour alone.
// - The same holds for the verdict on each part of a refined cell (served by the
//   finer lattice, or marked): whichever thread checks it first, or several at once,
//   it comes out the same, and once published it never changes.
// - Only slots below kMaxRefinedCells are ever refined; the others stay null and
//   their pixels take the chain.
// - Publication order: a cell (acquire-release) before any verdict on its parts; a
//   part's served bit in its slot's part marks cleared (release) before the part is
//   known (release). A lookup that reads a part mark of 0 reads the cell it belongs to
//   (the sixteen-pixel lookup gathers the marks before the cells); one that reads a 1
//   goes the one-at-a-time way, whose acquiring loads see the cell and the verdict
//   once made, or make them.
// - No thread waits long for another: the first to come to an unbegun cell marks it
//   begun and builds it. A thread that meets a cell another has begun first builds,
//   once per call, the marked cells the rest of its pixels need that no thread has
//   begun (threads on neighbouring rows of a photo need the same cells at about the
//   same time), then spins up to kBuildingWait for the cell and, should it still not
//   be made (its builder paused by the system), builds it too. A part's verdict is
//   never waited for: a thread that needs it checks the part itself. No lock is taken.
namespace quill {

using namespace chaincube;

const ColorChainCube::Refined* ColorChainCube::refined(int ix, int iy, int iz, std::int32_t slot, Ahead* ahead) const {
    std::atomic<const Refined*>& kept = refined_[std::size_t(slot)];
    if (const Refined* r = kept.load(std::memory_order_acquire)) return r;
    if (slot >= kMaxRefinedCells) return nullptr;
    // A thread that comes to a cell another is refining first refines the other marked
    // cells its pixels need that no one has begun (threads working through neighbouring
    // rows of a photo need the same cells at about the same time), then waits a little
    // for the cell's values (the same as it would make; a cell takes a few tens of
    // microseconds) before making them too, so that a builder the system has paused
    // holds no one up for long; the first values made are kept.
    if (building_[std::size_t(slot)].exchange(1, std::memory_order_acq_rel) != 0) {
        if (ahead && !ahead->taken) {
            ahead->taken = true;
            refineAhead(*ahead);
        }
        const auto until = std::chrono::steady_clock::now() + kBuildingWait;
        for (int spin = 1;; ++spin) {
            if (const Refined* r = kept.load(std::memory_order_acquire)) return r;
            _mm_pause();
            if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
        }
    }
    return make(ix, iy, iz, slot);
}

void ColorChainCube::refineAhead(const Ahead& ahead) const {
    const int n = points_, cells = n - 1;
    const float scale = float(n_ - 1), top = top_;
    int lastCell = -1;
    const float* p = ahead.rgba + std::size_t(ahead.from) * 4;
    for (int i = ahead.from; i < ahead.count; ++i, p += 4) {
        const float r = p[0], g = p[1], b = p[2];
        if (!(r >= 0 && r <= top && g >= 0 && g <= top && b >= 0 && b <= top)) continue;
        const __m128 root = _mm_sqrt_ps(_mm_setr_ps(r, g, b, 0));
        Vec4 u;
        std::memcpy(&u, &root, sizeof u);
        u *= scale;
        const int ix = std::min(int(u[0]), n - 2), iy = std::min(int(u[1]), n - 2), iz = std::min(int(u[2]), n - 2);
        const int cell = (iz * cells + iy) * cells + ix;
        if (cell == lastCell) continue;
        lastCell = cell;
        if (!inexact_[std::size_t(cell)]) continue;
        const std::int32_t slot = slot_[std::size_t(cell)];
        if (slot >= kMaxRefinedCells || refined_[std::size_t(slot)].load(std::memory_order_acquire) ||
            building_[std::size_t(slot)].load(std::memory_order_relaxed) != 0 ||
            building_[std::size_t(slot)].exchange(1, std::memory_order_acq_rel) != 0)
            continue;
        make(ix, iy, iz, slot);
    }
}

const ColorChainCube::Refined* ColorChainCube::keep(std::int32_t slot, const Refined* made) const {
    std::atomic<const Refined*>& kept = refined_[std::size_t(slot)];
    const Refined* expected = nullptr;
    if (!kept.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return expected;  // another thread made it first
    refinedCount_.fetch_add(1, std::memory_order_relaxed);
    return made;
}

void ColorChainCube::keepVerdicts(std::int32_t slot, std::atomic<std::uint64_t>& known, std::uint64_t checked,
                                  std::uint64_t passed) const {
    // The part marks first: a thread that finds a part known reads its mark after.
    if (passed) partMarks_[std::size_t(slot)].fetch_and(~passed, std::memory_order_release);
    known.fetch_or(checked, std::memory_order_release);
}

}  // namespace quill
