// The unsharp mask of a wide radius with its blur made on a reduced copy: see
// makeReducedUnsharpMask (ImageNode.h) for what it computes and how close it stays.
//
// The 256- and 512-bit vectors below never cross this file's boundary, so the note that their
// calling convention differs with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Platform/Imaging/CascadeBlur.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/GaussianGrid.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/RowVectors.h"
#include "Platform/Imaging/TargetClones.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

constexpr int kMaxFactor = 4;
constexpr int kMaxTaps = 3 * kMaxFactor - 2;

std::int64_t floorDiv(std::int64_t a, int f) {
    return a >= 0 ? a / f : -((-a + f - 1) / f);
}

// Along one axis, for a reduction by f:
//
// - Block J of the reduced copy stands at the middle of pixels fJ … fJ + f − 1 and
//   holds the pixels about it weighted by three boxes of f in a row (3f − 2 taps, from
//   pixel fJ − f + 1). A single box (the plain mean) lets fine regular patterns near
//   the pixel grid's own period fold down into the wide blur's passband, a few 8-bit
//   levels in dark surroundings; three boxes put a triple zero there.
// - Pixel i (block J, phase k = i − fJ) lies s = (k + ½)/f − ½ blocks from its block's
//   middle: between blocks j0 = J − 1 and J when s < 0, J and J + 1 otherwise, a
//   fraction t past j0. The blur comes back as the cubic through blocks j0 − 1 … j0 + 2
//   (Keys, a = −½), which reproduces quadratics, so it adds no variance of its own and
//   errs only by the third derivative of an already wide blur.
struct Phase {
    int first = 0;                // j0 − 1 − J
    std::array<float, 4> w = {};  // weights of blocks j0 − 1 … j0 + 2
};

Phase phaseOf(int k, int f) {
    const double s = (k + 0.5) / f - 0.5;
    const int j0 = s < 0 ? -1 : 0;
    const double t = s - j0, t2 = t * t, t3 = t2 * t;
    return {j0 - 1,
            {float((-t3 + 2 * t2 - t) / 2), float((3 * t3 - 5 * t2 + 2) / 2), float((-3 * t3 + 4 * t2 + t) / 2),
             float((t3 - t2) / 2)}};
}

// The blocks that pixels [p0, p1) read: from the first one's j0 − 1 to the last one's j0 + 2.
std::pair<std::int64_t, std::int64_t> blocksFor(std::int64_t p0, std::int64_t p1, int f) {
    const std::int64_t j0 = floorDiv(p0, f), j1 = floorDiv(p1 - 1, f);
    return {j0 + phaseOf(int(p0 - f * j0), f).first, j1 + phaseOf(int(p1 - 1 - f * j1), f).first + 4};
}

// Across one row of pixels, into blocks: dst[x] = Σ w[k]·src[f·x + k], k < 3f − 2.
template <int F>
inline __attribute__((always_inline)) void reduceAcrossBy(const float* src, float* dst, int blocks, const float* w) {
    constexpr int taps = 3 * F - 2;
    for (int x = 0; x < blocks; ++x, src += 4 * F) {
        Lanes sum = w[0] * loadLanes(src);
        for (int k = 1; k < taps; ++k) sum += w[k] * loadLanes(src + 4 * k);
        storeLanes(dst + 4 * x, sum);
    }
}

__attribute__((QUILL_CLONES("avx512f", "avx2", "default"), optimize("fp-contract=off"))) void reduceAcross(const float* src, float* dst, int blocks,
                                                                               int f, const float* w) {
    if (f == 2)
        reduceAcrossBy<2>(src, dst, blocks, w);
    else
        reduceAcrossBy<4>(src, dst, blocks, w);
}

// dst[i] = Σ w[k]·rows[k][i] over k < taps, added in order of k. No build fuses a
// multiply-add, the floats past the last whole vector (which go one at a time)
// included: a column summed there in one call and in a vector in another (the reduced
// copy's sums of a part of a row, beside an edge repeated or not) gets the same bits.
template <class V>
QUILL_ROW_INLINE void weightedRowsWith(float* dst, const float* const* rows, const float* w, int taps, std::size_t n) {
    constexpr std::size_t kStep = kFloatsIn<V>;
    std::size_t i = 0;
    for (; i + 2 * kStep <= n; i += 2 * kStep) {
        V a = w[0] * loadFloats<V>(rows[0] + i), b = w[0] * loadFloats<V>(rows[0] + i + kStep);
        for (int k = 1; k < taps; ++k)
            a += w[k] * loadFloats<V>(rows[k] + i), b += w[k] * loadFloats<V>(rows[k] + i + kStep);
        storeFloats(dst + i, a), storeFloats(dst + i + kStep, b);
    }
    for (; i + kStep <= n; i += kStep) {
        V a = w[0] * loadFloats<V>(rows[0] + i);
        for (int k = 1; k < taps; ++k) a += w[k] * loadFloats<V>(rows[k] + i);
        storeFloats(dst + i, a);
    }
    for (; i < n; ++i) {
        float a = w[0] * rows[0][i];
        for (int k = 1; k < taps; ++k) a += w[k] * rows[k][i];
        dst[i] = a;
    }
}

QUILL_ROW_AVX512 void weightedRowsAvx512(float* dst, const float* const* rows, const float* w, int taps, std::size_t n) {
    weightedRowsWith<Sixteen>(dst, rows, w, taps, n);
}
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void weightedRowsEight(
    float* dst, const float* const* rows, const float* w, int taps, std::size_t n) {
    weightedRowsWith<Eight>(dst, rows, w, taps, n);
}
void weightedRows(float* dst, const float* const* rows, const float* w, int taps, std::size_t n) {
    if (hasAvx512())
        weightedRowsAvx512(dst, rows, w, taps, n);
    else
        weightedRowsEight(dst, rows, w, taps, n);
}

// The mask along one row: blur = the cubic across the blocks of `v` (the blurred row of
// blocks at this row's height), out = in + amount·(in − blur), for `count` pixels from
// phase k of block J of v.
template <int F>
QUILL_ROW_INLINE void unsharpAcrossBy(const float* v, std::int64_t J, int k, const Phase* phases,
                                                           const float* in, float* out, int count, float amount) {
    const float* b = v + 4 * J;
    for (int i = 0; i < count; ++i) {
        const Phase& p = phases[k];
        const float* t = b + 4 * p.first;
        const Lanes blur =
            p.w[0] * loadLanes(t) + p.w[1] * loadLanes(t + 4) + p.w[2] * loadLanes(t + 8) + p.w[3] * loadLanes(t + 12);
        const Lanes s = loadLanes(in + 4 * i);
        storeLanes(out + 4 * i, s + amount * (s - blur));
        if (++k == F) k = 0, b += 4;
    }
}

// The taps of the pixels by 2 that a vector holds, two to each eight floats, from `b`:
// pixels 2J and 2J + 1 read blocks J − 2 … J + 1 and J − 1 … J + 2, so a tap of
// theirs is one load of two neighbouring blocks, and pixels 2J + 2 and 2J + 3 take
// the two blocks after.
template <class V>
QUILL_ROW_INLINE V pairTaps(const float* b) {
    if constexpr (kFloatsIn<V> == 8)
        return loadFloats<V>(b);
    else
        return __builtin_shufflevector(loadFloats<Eight>(b), loadFloats<Eight>(b + 4), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                       11, 12, 13, 14, 15);
}

// The same by 2, a vector of pixels at a time (then two, then one): each pixel gets
// the same operations in the same order as one at a time.
template <class V>
QUILL_ROW_INLINE void unsharpAcrossBy2(const float* v, std::int64_t J, int k, const Phase* phases, const float* in,
                                       float* out, int count, float amount) {
    if (k == 1 && count > 0) {
        unsharpAcrossBy<2>(v, J, 1, phases, in, out, 1, amount);
        ++J, in += 4, out += 4, --count;
    }
    constexpr int kPixels = kFloatsIn<V> / 4;
    V w[4];
    Eight w2[4];
    for (int t = 0; t < 4; ++t) {
        for (int c = 0; c < kFloatsIn<V>; ++c) w[t][c] = phases[c / 4 % 2].w[std::size_t(t)];
        for (int c = 0; c < 8; ++c) w2[t][c] = phases[c / 4].w[std::size_t(t)];
    }
    const float* b = v + 4 * (J - 2);
    int i = 0;
    for (; i + kPixels <= count; i += kPixels, b += 2 * kPixels) {
        const V blur = w[0] * pairTaps<V>(b) + w[1] * pairTaps<V>(b + 4) + w[2] * pairTaps<V>(b + 8) +
                       w[3] * pairTaps<V>(b + 12);
        const V s = loadFloats<V>(in + 4 * i);
        storeFloats(out + 4 * i, V(s + amount * (s - blur)));
    }
    for (; i + 2 <= count; i += 2, b += 4) {
        const Eight blur = w2[0] * loadFloats<Eight>(b) + w2[1] * loadFloats<Eight>(b + 4) +
                           w2[2] * loadFloats<Eight>(b + 8) + w2[3] * loadFloats<Eight>(b + 12);
        const Eight s = loadFloats<Eight>(in + 4 * i);
        storeFloats(out + 4 * i, Eight(s + amount * (s - blur)));
    }
    if (i < count) unsharpAcrossBy<2>(v, J + i / 2, 0, phases, in + 4 * i, out + 4 * i, 1, amount);
}

template <class V>
QUILL_ROW_INLINE void unsharpAcrossWith(const float* v, std::int64_t J, int k, int f, const Phase* phases,
                                        const float* in, float* out, int count, float amount) {
    if (f == 2)
        unsharpAcrossBy2<V>(v, J, k, phases, in, out, count, amount);
    else
        unsharpAcrossBy<4>(v, J, k, phases, in, out, count, amount);
}

QUILL_ROW_AVX512 void unsharpAcrossAvx512(const float* v, std::int64_t J, int k, int f, const Phase* phases,
                                          const float* in, float* out, int count, float amount) {
    unsharpAcrossWith<Sixteen>(v, J, k, f, phases, in, out, count, amount);
}
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void unsharpAcrossEight(
    const float* v, std::int64_t J, int k, int f, const Phase* phases, const float* in, float* out, int count,
    float amount) {
    unsharpAcrossWith<Eight>(v, J, k, f, phases, in, out, count, amount);
}
void unsharpAcross(const float* v, std::int64_t J, int k, int f, const Phase* phases, const float* in, float* out,
                   int count, float amount) {
    if (hasAvx512())
        unsharpAcrossAvx512(v, J, k, f, phases, in, out, count, amount);
    else
        unsharpAcrossEight(v, J, k, f, phases, in, out, count, amount);
}

// Which pixels of its input the reduced copy over `reduced` reads, from the input over
// `inRegion`: columns [lo, hi), those beyond repeating the edge ones. Where the input
// repeats its edges (`edge`, an image clamped to its extent), only its columns inside
// are read, and `inside` holds the blocks that take inside pixels: those whose taps
// reach inside the input's repeated edges, with the first block on each side that
// takes only copies of an edge (all of `reduced` when the input repeats none). Every
// block beyond takes the same values through the same sums, so it equals that one.
struct ReducedLayout {
    PixelRect inside;
    std::int64_t lo = 0, hi = 0;
};
ReducedLayout reducedLayout(const PixelRect& edge, const PixelRect& inRegion, const PixelRect& reduced, int f) {
    ReducedLayout l{reduced, inRegion.x, inRegion.maxX()};
    if (edge.isEmpty()) return l;
    const std::int64_t a = std::max(l.lo, edge.x), b = std::min(l.hi, edge.maxX());
    if (a < b) l.lo = a, l.hi = b;
    // Block b (along an axis) takes pixels f·b − f + 1 … f·b + 2f − 2: it lies beyond
    // the edge when all of them are at or before the first pixel inside, or at or after
    // the last. The innermost such block on each side stays in.
    const auto within = [f](std::int64_t b0, std::int64_t b1, std::int64_t e0, std::int64_t e1) {
        std::int64_t first = b0, last = b1 - 1;
        while (first < last && f * (first + 1) + 2 * f - 2 <= e0) ++first;
        while (last > first && f * (last - 1) - f + 1 >= e1 - 1) --last;
        return std::pair{first, last + 1};
    };
    const auto [x0, x1] = within(reduced.x, reduced.maxX(), edge.x, edge.maxX());
    const auto [y0, y1] = within(reduced.y, reduced.maxY(), edge.y, edge.maxY());
    l.inside = {x0, y0, x1 - x0, y1 - y0};
    return l;
}

// The blocks of the reduced copy, a part of a block row at a time as the blur asks for
// them (no plane of them is written and read back): down the 3f − 2 input rows under
// the block row first, then across. Where the input repeats its edge columns (an
// image clamped to its extent), only the columns [lo, hi) inside are read, in place,
// and summed down; every column beyond takes the nearest one's sum, which equal
// columns make the same bits. The sums down go in the runs of four pixels counted
// from `lo` that the arithmetic takes, so a block has the same bits whatever part of
// its row is asked for. Block rows beyond `inside` equal its nearest row (see
// ReducedUnsharpMaskNode::prepare), which the source says to its reader.
class ReducedRows final : public RowSource {
public:
    ReducedRows(RowSourcePtr input, const PixelRect& inRegion, const PixelRect& reduced, const PixelRect& inside,
                std::int64_t lo, std::int64_t hi, int factor, const std::array<float, kMaxTaps>& weights)
        : input_(std::move(input)), inRegion_(inRegion), reduced_(reduced), inside_(inside), lo_(lo), hi_(hi),
          factor_(factor), weights_(weights) {}

    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        const int f = factor_, taps = 3 * f - 2;
        y = std::clamp(y, inside_.y, inside_.maxY() - 1);
        // The pixels the blocks take, [p0, p1), and those summed down, [a, b): inside
        // [lo, hi), widened to whole runs of four from lo.
        const std::int64_t p0 = f * x0 - f + 1, p1 = f * (x0 + width - 1) + 2 * f - 1;
        const std::int64_t a0 = std::clamp(p0, lo_, hi_ - 1), b0 = std::clamp(p1 - 1, lo_, hi_ - 1) + 1;
        const std::int64_t a = lo_ + (a0 - lo_) / 4 * 4, b = std::min(hi_, lo_ + (b0 - lo_ + 3) / 4 * 4);
        const std::int64_t s0 = std::min(p0, a), s1 = std::max(p1, b);
        ScratchRow sums(std::size_t(s1 - s0) * 4), fetched(std::size_t(b - a) * 4 * std::size_t(taps));
        std::array<const float*, kMaxTaps> rows{};
        // Block row r from the top takes input rows f·r … f·r + taps − 1 from the top.
        const std::int64_t r = reduced_.maxY() - 1 - y;
        for (int k = 0; k < taps; ++k) {
            const std::int64_t yIn = inRegion_.maxY() - 1 - (f * r + k);
            const float* src = input_->rowInPlace(yIn, a, int(b - a));
            if (!src) {
                float* copy = fetched.data() + std::size_t(k) * std::size_t(b - a) * 4;
                input_->row(yIn, a, int(b - a), copy), src = copy;
            }
            rows[std::size_t(k)] = src;
        }
        float* s = sums.data();
        weightedRows(s + (a - s0) * 4, rows.data(), weights_.data(), taps, std::size_t(b - a) * 4);
        for (std::int64_t i = s0; i < lo_; ++i) std::copy_n(s + (lo_ - s0) * 4, 4, s + (i - s0) * 4);
        for (std::int64_t i = hi_; i < s1; ++i) std::copy_n(s + (hi_ - 1 - s0) * 4, 4, s + (i - s0) * 4);
        reduceAcross(s + (p0 - s0) * 4, out, width, f, weights_.data());
    }
    PixelRect repeatsEdgesOf() const override { return inside_; }

private:
    RowSourcePtr input_;
    PixelRect inRegion_, reduced_, inside_;
    std::int64_t lo_, hi_;
    int factor_;
    std::array<float, kMaxTaps> weights_;
};

// A plane as a clamp of its image to the image's extent reads it: rows beyond `edge`
// repeat its edge rows, in place where the plane holds them (null elsewhere, and for
// columns beyond the edge, as the clamp gives them).
class ClampedPlaneView final : public RowSource {
public:
    ClampedPlaneView(FloatPlane plane, const PixelRect& edge) : plane_(std::move(plane)), edge_(edge) {}
    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        if (const float* p = rowInPlace(y, x0, width))
            std::memcpy(out, p, std::size_t(width) * 4 * sizeof(float));
        else
            std::fill(out, out + std::size_t(width) * 4, 0.0f);
    }
    const float* rowInPlace(std::int64_t y, std::int64_t x0, int width) const override {
        if (x0 < edge_.x || x0 + width > edge_.maxX() || x0 < plane_.x || x0 + width > plane_.x + plane_.width)
            return nullptr;
        const std::int64_t yy = std::clamp(y, edge_.y, edge_.maxY() - 1);
        if (yy < plane_.y || yy >= plane_.y + plane_.height) return nullptr;
        return plane_.row(yy) + (x0 - plane_.x) * 4;
    }
    PixelRect repeatsEdgesOf() const override { return edge_; }

private:
    FloatPlane plane_;
    PixelRect edge_;
};

// The reduced blur's first steps, run while the shared plane under the mask's clamp is
// being made (PlaneFeed): each group of kGroupRows rows of the reduced copy as soon as
// the last plane row its blocks read is made, by the thread that made that row, while
// the rows are in its caches, instead of reading the whole plane back from memory
// afterwards. For the cascade a group is its pass across; for the direct kernel, the
// group's rows of the reduced copy blurred across (made in a scratch row each), kept
// in a plane that the pass down reads.
// A group is made with the reduced copy's own code over the same pixels (the plane as
// the clamp reads it), so it has the bits the blur would otherwise make; the groups are
// used only when the mask's input turns out to read exactly those pixels of that plane
// (usable()), and a group not made here is made in finish(), as without a feed.
class ReducedFeed final : public PlaneFeed {
public:
    static constexpr int kGroupRows = CascadeBlurPasses::kGroupRows;

    // The blur of the reduced copy over `blurred`: the cascade, or with `direct` (its
    // 2·halo + 1 weights) the direct kernel.
    ReducedFeed(const PixelRect& inRegion, const PixelRect& reduced, const PixelRect& blurred, const CascadeBlur& cascade,
                const std::vector<float>& direct, int halo, int factor, const std::array<float, kMaxTaps>& weights)
        : inRegion_(inRegion), reduced_(reduced), blurred_(blurred), cascade_(cascade), direct_(direct), halo_(halo),
          factor_(factor), weights_(weights) {}

    void begin(const FloatPlane& plane, const PixelRect& edge, PrepareContext& ctx) override {
        edge_ = edge;
        view_ = std::make_shared<ClampedPlaneView>(plane, edge);
        layout_ = reducedLayout(edge, inRegion_, reduced_, factor_);
        if (layout_.inside.isEmpty() || layout_.hi <= layout_.lo) return;
        rows_ = std::make_shared<ReducedRows>(view_, inRegion_, reduced_, layout_.inside, layout_.lo, layout_.hi,
                                              factor_, weights_);
        std::int64_t groups = 0;
        try {
            if (direct_.empty()) {
                passes_.emplace(*rows_, blurred_, cascade_, ctx);
                groups = passes_->groups();
            } else {
                across_ = ctx.allocate(acrossRegion(blurred_, layout_.inside));
                groups = (across_.height + kGroupRows - 1) / kGroupRows;
            }
        } catch (const RenderFailure&) {
            return;  // no room now: the blur makes its groups afterwards
        }
        // Per group, the plane rows (from the top) its blocks read: one range each, the
        // ranges going down the plane with the groups.
        first_.assign(std::size_t(groups), 0), last_.assign(std::size_t(groups), -1);
        remaining_ = std::make_unique<std::atomic<int>[]>(std::size_t(groups));
        done_ = std::make_unique<std::atomic<bool>[]>(std::size_t(groups));
        // A block row's input rows go up with it and down with its taps, and so do
        // their clamps to the edge: a group reads the rows between its lowest block
        // row's last tap and its highest one's first.
        const int width = int(layout_.hi - layout_.lo), taps = 3 * factor_ - 2;
        for (std::int64_t g = 0; g < groups; ++g) {
            const auto [y0, y1] = rowsOf(g);
            const std::int64_t low = std::clamp(inputRow(y0, taps - 1), edge.y, edge.maxY() - 1);
            const std::int64_t high = std::clamp(inputRow(y1 - 1, 0), edge.y, edge.maxY() - 1);
            if (!view_->rowInPlace(low, layout_.lo, width) || !view_->rowInPlace(high, layout_.lo, width))
                return;  // not all in the plane
            const std::int64_t lo = plane.y + plane.height - 1 - high, hi = plane.y + plane.height - 1 - low;
            if (g > 0 && (lo < first_[std::size_t(g - 1)] || hi < last_[std::size_t(g - 1)])) return;
            first_[std::size_t(g)] = lo, last_[std::size_t(g)] = hi;
            remaining_[std::size_t(g)].store(int(hi - lo + 1), std::memory_order_relaxed);
            done_[std::size_t(g)].store(false, std::memory_order_relaxed);
        }
        active_ = true;
    }

    void rowsMade(std::int64_t r0, std::int64_t r1) const override {
        if (!active_) return;
        // The groups whose ranges hold the rows: from the first whose range ends at or
        // after r0 to the last that starts before r1.
        const auto from = std::lower_bound(last_.begin(), last_.end(), r0) - last_.begin();
        const auto to = std::lower_bound(first_.begin(), first_.end(), r1) - first_.begin();
        for (auto g = from; g < to; ++g) {
            const std::int64_t a = std::max(r0, first_[std::size_t(g)]), b = std::min(r1, last_[std::size_t(g)] + 1);
            if (b <= a) continue;
            // The thread that makes the last of a group's rows makes the group: the
            // count's release and acquire order every row's writes before it.
            if (remaining_[std::size_t(g)].fetch_sub(int(b - a), std::memory_order_acq_rel) != b - a) continue;
            makeGroup(g);
            done_[std::size_t(g)].store(true, std::memory_order_release);
        }
    }

    // Whether the groups made here are the mask's: its input reads the plane's pixels as
    // the feed did.
    bool usable(const RowSource& input) const {
        if (!active_ || input.repeatsEdgesOf() != edge_) return false;
        // Every row a block reads, once.
        const int width = int(layout_.hi - layout_.lo);
        for (std::int64_t yIn = inputRow(layout_.inside.y, 3 * factor_ - 2 - 1),
                          top = inputRow(layout_.inside.maxY() - 1, 0);
             yIn <= top; ++yIn) {
            const float* p = view_->rowInPlace(yIn, layout_.lo, width);
            if (!p || input.rowInPlace(yIn, layout_.lo, width) != p) return false;
        }
        return true;
    }

    // The blur: the groups not made here, then the rest of it.
    FloatPlane finish(PrepareContext& ctx) {
        const auto done = [this](std::int64_t g) { return done_[std::size_t(g)].load(std::memory_order_acquire); };
        if (passes_) return passes_->finish(ctx, done);
        return directBlur(*rows_, across_, reduced_, direct_, halo_, ctx, done);
    }

    // The reduced copy's rows blurred across, which the kernel's pass down reads: over
    // the blurred blocks' columns, for the rows of the blocks whose rows differ
    // (ReducedRows; those beyond repeat the edge ones).
    static PixelRect acrossRegion(const PixelRect& blurred, const PixelRect& inside) {
        return {blurred.x, inside.y, blurred.width, inside.height};
    }

    // The direct kernel over the region of `across` (acrossRegion()) from the reduced copy
    // over `reduced`: its rows across that `done` names made already, the others made
    // here from `rows`, on the pool; then down.
    static FloatPlane directBlur(const RowSource& rows, const FloatPlane& across, const PixelRect& reduced,
                                 const std::vector<float>& direct, int halo, PrepareContext& ctx,
                                 const std::function<bool(std::int64_t)>& done) {
        std::vector<std::int64_t> left;
        const std::int64_t groups = (across.height + kGroupRows - 1) / kGroupRows;
        for (std::int64_t g = 0; g < groups; ++g)
            if (!done || !done(g)) left.push_back(g);
        parallelFor(std::int64_t(left.size()), 1, [&](std::int64_t i0, std::int64_t i1) {
            for (std::int64_t i = i0; i < i1; ++i) makeAcrossRows(rows, across, reduced, direct, halo, left[std::size_t(i)]);
        });
        ctx.checkCancelled();
        const PixelRect blurred{reduced.x + halo, reduced.y + halo, reduced.width - 2 * halo, reduced.height - 2 * halo};
        return blurPlaneDown(ClampedPlaneView(across, {across.x, across.y, across.width, across.height}), blurred,
                             direct.data(), halo, ctx);
    }

private:
    // Group g's rows of the reduced copy, from the top: [y0, y1), y up.
    std::pair<std::int64_t, std::int64_t> rowsOf(std::int64_t g) const {
        if (passes_) return passes_->rowsOf(g);
        const std::int64_t top = across_.y + across_.height;
        return {std::max(across_.y, top - kGroupRows * (g + 1)), top - kGroupRows * g};
    }

    // Makes group g of the rows across: each row of the reduced copy made into a
    // scratch row and blurred across.
    static void makeAcrossRows(const RowSource& rows, const FloatPlane& across, const PixelRect& reduced,
                               const std::vector<float>& direct, int halo, std::int64_t g) {
        const std::int64_t top = across.y + across.height;
        ScratchRow copy(std::size_t(reduced.width) * 4);
        for (std::int64_t y = std::max(across.y, top - kGroupRows * (g + 1)); y < top - kGroupRows * g; ++y) {
            rows.row(y, reduced.x, int(reduced.width), copy.data());
            blurRowAcross(copy.data(), across.row(y), int(across.width), direct.data(), halo);
        }
    }

    void makeGroup(std::int64_t g) const {
        if (passes_)
            passes_->across(g);
        else
            makeAcrossRows(*rows_, across_, reduced_, direct_, halo_, g);
    }

    // Input row k of block row y, as ReducedRows reads it (block rows beyond `inside`
    // read its nearest one's).
    std::int64_t inputRow(std::int64_t y, int k) const {
        y = std::clamp(y, layout_.inside.y, layout_.inside.maxY() - 1);
        return inRegion_.maxY() - 1 - (factor_ * (reduced_.maxY() - 1 - y) + k);
    }

    PixelRect inRegion_, reduced_, blurred_;
    const CascadeBlur& cascade_;
    const std::vector<float>& direct_;
    int halo_;
    int factor_;
    std::array<float, kMaxTaps> weights_;
    PixelRect edge_;
    std::shared_ptr<ClampedPlaneView> view_;
    RowSourcePtr rows_;
    ReducedLayout layout_;
    std::optional<CascadeBlurPasses> passes_;  // the cascade's passes
    FloatPlane across_;                        // the direct kernel's rows across
    std::vector<std::int64_t> first_, last_;      // per group: its plane rows from the top
    std::unique_ptr<std::atomic<int>[]> remaining_;  // per group: its rows not yet made
    std::unique_ptr<std::atomic<bool>[]> done_;      // per group: made here
    bool active_ = false;
};

class ReducedUnsharpMaskNode final : public ImageNode {
public:
    ReducedUnsharpMaskNode(Image input, double sigma, int factor, float amount)
        : ImageNode(input.extent()),
          blurExtent_(input.extent().insetBy(-std::ceil(3 * sigma), -std::ceil(3 * sigma))),
          input_(std::move(input)),
          factor_(factor),
          amount_(amount) {
        // Three boxes of f add 3·(f² − 1)/12 of variance; the reduced blur, f² times
        // its own, brings the whole to σ². Reduced by 2 (σ below 16, so the reduced σ
        // below 8) it is the kernel itself, which costs less there than the cascade
        // (about a third of the operations); by 4 it stays the cascade, as the
        // full-size mask's blur is, whose shape the direct kernel's differs from by up
        // to two 8-bit levels on fine periodic detail at the widest clarity.
        const double f2 = double(factor) * factor, reducedSigma = std::sqrt((sigma * sigma - (f2 - 1) / 4) / f2);
        if (factor == 2 && reducedSigma < kCascadeSigma) {
            halo_ = int(std::ceil(3 * reducedSigma));
            direct_ = gaussianWeights(reducedSigma, halo_);
        } else {
            cascade_ = CascadeBlur::forSigma(reducedSigma);
            halo_ = cascade_.reach();
        }
        std::vector<double> w(1, 1.0);
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<double> next(w.size() + std::size_t(factor) - 1, 0.0);
            for (std::size_t i = 0; i < w.size(); ++i)
                for (int k = 0; k < factor; ++k) next[i + std::size_t(k)] += w[i] / factor;
            w = next;
        }
        for (std::size_t k = 0; k < w.size(); ++k) weights_[k] = float(w[k]);
        for (int k = 0; k < factor; ++k) phases_[std::size_t(k)] = phaseOf(k, factor);
    }

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        // Like the full-size mask, over the blur's extent (beyond the input, where it is
        // transparent, the mask is −amount·blur).
        const PixelRect region = requested.intersected(pixelsCovering(blurExtent_, requested));
        if (region.isEmpty()) return transparentSource();
        const int f = factor_;
        // The blurred blocks the region reads, the blocks their blur reads, the pixels
        // those take.
        const auto [bx0, bx1] = blocksFor(region.x, region.maxX(), f);
        const auto [by0, by1] = blocksFor(region.y, region.maxY(), f);
        const PixelRect blurred{bx0, by0, bx1 - bx0, by1 - by0};
        const PixelRect reduced = blurred.outset(halo_, halo_);
        const PixelRect inRegion{reduced.x * f - (f - 1), reduced.y * f - (f - 1), reduced.width * f + 2 * (f - 1),
                                 reduced.height * f + 2 * (f - 1)};
        // Where the input is a shared plane made for this render (not handed on from the
        // strip before), the blur's first steps run as the plane's rows are made.
        std::shared_ptr<ReducedFeed> feed;
        if (!ctx.planning() && !ctx.stripCarry()) {
            feed = std::make_shared<ReducedFeed>(inRegion, reduced, blurred, cascade_, direct_, halo_, f, weights_);
            ctx.offerFeed(feed);
        }
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        if (ctx.planning()) return transparentSource();
        if (feed) ctx.takeFeed();  // not taken: no plane was made

        // The blur of the reduced copy, whose rows are made as the blur's first pass
        // reads them (or were, with the input's plane); the mask's rows are made as its
        // readers ask.
        FloatPlane blur;
        if (feed && feed->usable(*input)) {
            blur = feed->finish(ctx);
        } else {
            const ReducedLayout l = reducedLayout(input->repeatsEdgesOf(), inRegion, reduced, f);
            const ReducedRows rows(input, inRegion, reduced, l.inside, l.lo, l.hi, f, weights_);
            blur = direct_.empty() ? cascadeBlurPlane(rows, blurred, cascade_, ctx)
                                   : ReducedFeed::directBlur(rows, ctx.allocate(ReducedFeed::acrossRegion(blurred, l.inside)),
                                                             reduced, direct_, halo_, ctx, {});
        }
        ctx.checkCancelled();
        return std::make_shared<MaskRows>(*this, input, region, blur);
    }

private:
    // input + amount·(input − blur brought back to full size) over `region`, a row at a
    // time as readers ask for it: no plane of the mask is written and read back. Each
    // row part is made from the blur's rows and the input's own row, with the blocks
    // and pixels it takes widened to the steps the arithmetic goes in (four blocks down
    // the blur, a whole block across), so that a pixel takes the same operations
    // whatever part of the row is asked for.
    class MaskRows final : public RowSource {
    public:
        MaskRows(const ReducedUnsharpMaskNode& node, RowSourcePtr input, const PixelRect& region, FloatPlane blur)
            : input_(std::move(input)),
              region_(region),
              blur_(std::move(blur)),
              factor_(node.factor_),
              amount_(node.amount_),
              phases_(node.phases_) {}

        void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
            const int f = factor_;
            // The pixels made: [x0, x0 + width) inside the region, widened to whole blocks.
            const std::int64_t a = std::max(x0, region_.x), b = std::min(x0 + width, region_.maxX());
            if (y < region_.y || y >= region_.maxY() || b <= a) {
                std::fill(out, out + std::size_t(width) * 4, 0.0f);
                return;
            }
            std::fill(out, out + std::size_t(a - x0) * 4, 0.0f);
            std::fill(out + std::size_t(b - x0) * 4, out + std::size_t(width) * 4, 0.0f);
            const std::int64_t p0 = std::max(region_.x, f * floorDiv(a, f));
            const std::int64_t p1 = std::min(region_.maxX(), f * (floorDiv(b - 1, f) + 1));
            const int count = int(p1 - p0);
            // Down the blocks: the row of blocks at this row's height, for the blocks
            // the pixels read, in the runs of four blocks counted from the blur's left.
            const auto [c0, c1] = blocksFor(p0, p1, f);
            const std::int64_t q0 = (c0 - blur_.x) / 4 * 4, q1 = std::min<std::int64_t>(blur_.width, (c1 - blur_.x + 3) / 4 * 4);
            ScratchRow across(std::size_t(q1 - q0) * 4), fetched(std::size_t(count) * 4), made(std::size_t(count) * 4);
            const std::int64_t by = floorDiv(y, f);
            const Phase& p = phases_[std::size_t(y - by * f)];
            const float* taps[4];
            for (int i = 0; i < 4; ++i) taps[i] = blur_.row(by + p.first + i) + q0 * 4;
            weightedRows(across.data(), taps, p.w.data(), 4, std::size_t(q1 - q0) * 4);
            const float* in = input_->rowInPlace(y, p0, count);
            if (!in) input_->row(y, p0, count, fetched.data()), in = fetched.data();
            // Readers go down the rows: the part of the next row is asked for early, as the
            // processor does not guess a stride of a whole row.
            if (y > region_.y)
                if (const float* next = input_->rowInPlace(y - 1, p0, count))
                    for (int i = 0; i < count * 4; i += 16) __builtin_prefetch(next + i);
            const std::int64_t J = floorDiv(p0, f);
            float* dst = p0 == a && p1 == b ? out + std::size_t(a - x0) * 4 : made.data();
            unsharpAcross(across.data(), J - blur_.x - q0, int(p0 - f * J), f, phases_.data(), in, dst, count,
                          amount_);
            if (dst == made.data())
                std::copy(made.data() + std::size_t(a - p0) * 4, made.data() + std::size_t(b - p0) * 4,
                          out + std::size_t(a - x0) * 4);
        }

    private:
        RowSourcePtr input_;
        PixelRect region_;
        FloatPlane blur_;
        int factor_;
        float amount_;
        std::array<Phase, kMaxFactor> phases_;
    };

    Rect blurExtent_;
    Image input_;
    int factor_;
    float amount_;
    std::vector<float> direct_;  // the reduced blur's 2·halo + 1 weights, or empty: the cascade
    CascadeBlur cascade_;
    int halo_ = 0;  // the reduced blur's reach, in blocks
    std::array<Phase, kMaxFactor> phases_;
    std::array<float, kMaxTaps> weights_ = {};  // the three boxes of f, 3f − 2 taps
};

}  // namespace

int imaging::blurReduction(double sigma) {
    return sigma >= 16 ? 4 : sigma >= 8 ? 2 : 1;
}

Image imaging::makeReducedUnsharpMask(const Image& image, double sigma, float amount) {
    const int factor = std::isfinite(sigma) ? blurReduction(sigma) : 1;
    if (factor == 1 || image.isEmpty() || amount == 0) return makeUnsharpMask(image, sigma, amount);
    return Image(std::make_shared<ReducedUnsharpMaskNode>(image, std::min(sigma, 2000.0), factor, amount));
}

Image filters::reducedUnsharpMask(const Image& image, double radius, double intensity) {
    if (image.isEmpty() || !(radius > 0) || intensity == 0 || !std::isfinite(radius) || !std::isfinite(intensity))
        return image;
    FilterTrace::record("unsharpMask", {{"radius", {radius}}, {"intensity", {intensity}}});
    return imaging::makeReducedUnsharpMask(image, radius, float(intensity));
}

}  // namespace quill
