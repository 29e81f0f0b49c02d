// The 256- and 512-bit vectors below never cross this file's boundary (everything taking or
// returning them is internal and inlined), so the note that their calling convention
// differs with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Platform/Imaging/CascadeBlur.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/GaussianGrid.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/RowVectors.h"
#include "Platform/Imaging/TargetClones.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

// Two ways to blur, both separable, both writing the same extent (input grown by ⌈3σ⌉
// on every side) from the input's own rows, and both linear and shift-invariant,
// so a pixel never depends on which tile asked for it:
//
// - Small σ: the Gaussian itself, truncated at 3σ and normalised: band by band, a
//   horizontal pass over each input row under the band into a ring of the last 2r + 1
//   filtered rows kept in cache, and a vertical pass that adds whole weighted rows of
//   the ring (contiguous memory, vectorised) as soon as an output row's rows are in
//   (directBlurPlane; clarity's reduced copy when reduced by 2).
// - σ ≥ kCascadeSigma (highlights and shadows; clarity's reduced copy by 4): per
//   axis, 2·B₈ − B₄, where Bₙ is a cascade of n extended box filters (a box of 2r+1
//   ones plus a fractional weight α on one more tap each side) whose widths give each
//   box exactly σ²/n of variance.
//   Both cascades have the Gaussian's variance exactly, and the combination cancels the
//   box cascades' flat-topped fourth cumulant, which alone would leave a 2-D impulse
//   ~7 % low at its peak. Running sums make the cost independent of σ. The support,
//   about 4.9σ, is wider than the truncated kernel's, so it reads more input; the
//   weights sum to one. Against the exact kernel truncated at 3σ (makeExactGaussianBlur,
//   which the tests hold it to), a 2-D impulse response differs by at most about 1 % of
//   its peak, and a hard-edged noisy scene by about 0.0012 of full scale. Beyond 3σ
//   the extent cuts off the rest of the tail, as the exact kernel does.
constexpr int kCascadePasses = 4;  // the wider cascade has twice as many

BoxCascade boxCascade(double sigma, int count) {
    const double v = sigma * sigma / count;
    // The widest plain box 2r+1 whose variance r(r+1)/3 does not exceed v; the
    // fractional end taps make up the rest.
    int r = int(std::floor((std::sqrt(12 * v + 1) - 1) / 2));
    while (double(r + 1) * (r + 2) / 3 <= v) ++r;
    while (r > 0 && double(r) * (r + 1) / 3 > v) --r;
    const double alpha = (v * (2 * r + 1) - double(r) * (r + 1) * (2 * r + 1) / 3) / (2 * ((r + 1.0) * (r + 1.0) - v));
    const double norm = 2 * r + 1 + 2 * alpha;
    return {std::vector<BoxPass>(std::size_t(count), BoxPass{r, float(1 / norm), float(alpha / norm)}), count * (r + 1)};
}

// The cascade runs along lines of elements of kLane floats: eight interleaved pixels of
// eight rows, or eight pixels of one row. Enough independent sums to keep the vector
// units busy, few enough to stay in registers.
constexpr int kLane = 32;

// Elements fed to a cascade at a time: each box keeps its span of history plus one
// piece, so the whole cascade of a line works in a few hundred kilobytes of cache
// instead of passing the whole line through memory once per box.
constexpr int kPiece = 96;

// Applies one extended box along elements of kLane floats each: `src` holds outLen + span
// elements (span = 2r + 2), `dst` receives outLen, and `acc` carries the running sum
// from the previous piece of the line (start it with startBox). Per element:
// out[i] = inner·acc + edge·(src[i] + src[i + span]), then acc += src[i + span] − src[i + 1].
// The running sum is float: over a few thousand elements its drift stays orders of
// magnitude below 8-bit and half-float steps. Every build computes each element with
// the same operations in the same order (no fused multiply-adds, RowVectors.h), so all
// processors give the same bits, however the line is cut into pieces.
template <class V>
QUILL_ROW_INLINE void boxPassWith(const float* src, float* dst, int outLen, const BoxPass& p, float* acc) {
    constexpr int kParts = kLane / kFloatsIn<V>, kStep = kFloatsIn<V>;
    const std::size_t span = std::size_t(2 * p.r + 2) * kLane;
    const float inner = p.inner, edge = p.edge;
    V a[kParts], l[kParts];
    for (int j = 0; j < kParts; ++j) a[j] = loadFloats<V>(acc + j * kStep), l[j] = loadFloats<V>(src + j * kStep);
    for (int i = 0; i < outLen; ++i, src += kLane, dst += kLane) {
        V h[kParts];
        for (int j = 0; j < kParts; ++j) h[j] = loadFloats<V>(src + span + j * kStep);
        for (int j = 0; j < kParts; ++j) storeFloats(dst + j * kStep, V(inner * a[j] + edge * (l[j] + h[j])));
        for (int j = 0; j < kParts; ++j) l[j] = loadFloats<V>(src + kLane + j * kStep);
        for (int j = 0; j < kParts; ++j) a[j] += h[j] - l[j];
    }
    for (int j = 0; j < kParts; ++j) storeFloats(acc + j * kStep, a[j]);
}

QUILL_ROW_AVX512 void boxPassAvx512(const float* src, float* dst, int outLen, const BoxPass& p, float* acc) {
    boxPassWith<Sixteen>(src, dst, outLen, p, acc);
}
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void boxPassEight(
    const float* src, float* dst, int outLen, const BoxPass& p, float* acc) {
    boxPassWith<Eight>(src, dst, outLen, p, acc);
}
void boxPass(const float* src, float* dst, int outLen, const BoxPass& p, float* acc) {
    if (hasAvx512())
        boxPassAvx512(src, dst, outLen, p, acc);
    else
        boxPassEight(src, dst, outLen, p, acc);
}

// The running sum a box starts a line with: src[1] + … + src[span − 1], added in order.
void startBox(const float* src, const BoxPass& p, float* acc) {
    std::fill(acc, acc + kLane, 0.0f);
    for (int k = 1; k < 2 * p.r + 2; ++k)
        for (int j = 0; j < kLane; ++j) acc[j] += src[std::size_t(k) * kLane + j];
}

// The blur of lines, 2·wide − narrow (whose fourth cumulant is zero like the
// Gaussian's), fed a piece at a time: every box holds its span of history and the
// piece in a window of its own, and hands its results straight into the next box's
// window. A line of len elements yields len − 2·wide.reach, in order, the same
// values as whole-line passes would give. Used by one thread; start() before each line.
class CascadeStream {
public:
    CascadeStream(const BoxCascade& wide, const BoxCascade& narrow)
        : wideCount_(wide.passes.size()), offset_(wide.reach - narrow.reach) {
        for (const BoxCascade* c : {&wide, &narrow})
            for (const BoxPass& p : c->passes) boxes_.push_back(Box{p, 2 * p.r + 2, 0, 0, 0, false});
        std::size_t floats = 0;
        for (const Box& b : boxes_) floats += std::size_t(b.span + kPiece) * kLane + kLane;
        narrowCapacity_ = 2 * offset_ + 2 * kPiece;
        floats += std::size_t(narrowCapacity_ + kPiece) * kLane;
        memory_.emplace(floats);
        float* at = memory_->data();
        for (Box& b : boxes_) {
            b.window = std::size_t(at - memory_->data()), at += std::size_t(b.span + kPiece) * kLane;
            b.acc = std::size_t(at - memory_->data()), at += kLane;
        }
        narrow_ = at, at += std::size_t(narrowCapacity_) * kLane;
        wideOut_ = at;
    }

    void start() {
        for (Box& b : boxes_) b.count = 0, b.warm = false;
        narrowCount_ = 0, narrowFirst_ = 0, wideDone_ = 0;
    }

    // Where the caller writes the next piece (at most kPiece elements) before feed().
    float* piece() { return window(boxes_[0]) + std::size_t(boxes_[0].count) * kLane; }

    // Takes `count` elements written at piece(); writes the line's next outputs to `out`
    // (room for kPiece) and returns how many.
    int feed(int count, float* out) {
        Box& firstNarrow = boxes_[wideCount_];
        std::memcpy(window(firstNarrow) + std::size_t(firstNarrow.count) * kLane, piece(), std::size_t(count) * kLane * sizeof(float));
        boxes_[0].count += count, firstNarrow.count += count;
        // The narrow cascade's results queue until their wide partners come.
        const int narrowMade = run(wideCount_, boxes_.size(), narrow_ + std::size_t(narrowCount_) * kLane);
        narrowCount_ += narrowMade;
        const int made = run(0, wideCount_, wideOut_);
        // Wide output i pairs with narrow output i + offset.
        const float* n = narrow_ + std::size_t(wideDone_ + offset_ - narrowFirst_) * kLane;
        for (std::size_t i = 0; i < std::size_t(made) * kLane; ++i) out[i] = 2 * wideOut_[i] - n[i];
        wideDone_ += made;
        const std::int64_t drop = std::min<std::int64_t>(narrowCount_, wideDone_ + offset_ - narrowFirst_);
        if (drop > 0) {
            std::memmove(narrow_, narrow_ + std::size_t(drop) * kLane, std::size_t(narrowCount_ - drop) * kLane * sizeof(float));
            narrowCount_ -= int(drop), narrowFirst_ += drop;
        }
        return made;
    }

private:
    struct Box {
        BoxPass pass;
        int span;
        std::size_t window, acc;  // offsets into memory_
        int count;                // elements in the window
        bool warm;                // acc holds the running sum
    };
    float* window(const Box& b) { return memory_->data() + b.window; }

    // Runs boxes [first, last) over what their windows hold; the last one writes to `out`.
    int run(std::size_t first, std::size_t last, float* out) {
        int made = 0;
        for (std::size_t k = first; k < last; ++k) {
            Box& b = boxes_[k];
            made = 0;
            if (!b.warm && b.count >= b.span) startBox(window(b), b.pass, memory_->data() + b.acc), b.warm = true;
            if (b.warm) {
                made = b.count - b.span;
                float* dst = k + 1 < last ? window(boxes_[k + 1]) + std::size_t(boxes_[k + 1].count) * kLane : out;
                boxPass(window(b), dst, made, b.pass, memory_->data() + b.acc);
                if (k + 1 < last) boxes_[k + 1].count += made;
                std::memmove(window(b), window(b) + std::size_t(made) * kLane, std::size_t(b.span) * kLane * sizeof(float));
                b.count = b.span;
            }
            if (made == 0) return 0;
        }
        return made;
    }

    std::size_t wideCount_;
    std::int64_t offset_;
    std::vector<Box> boxes_;
    std::optional<ScratchRow> memory_;
    float* narrow_ = nullptr;
    float* wideOut_ = nullptr;
    int narrowCapacity_ = 0, narrowCount_ = 0;
    std::int64_t narrowFirst_ = 0, wideDone_ = 0;
};

// The small-σ kernel along a row: dst[x] = Σ k[t]·src[x + t] over t = 0 … taps − 1
// (pixels of four floats), summed from zero in order of t; two vectors of pixels at a time.
template <class V>
QUILL_ROW_INLINE void convolveRowWith(const float* src, float* dst, int width, const float* k, int taps) {
    constexpr int kPixels = kFloatsIn<V> / 4;
    int x = 0;
    for (; x + 2 * kPixels <= width; x += 2 * kPixels) {
        V a0 = {}, a1 = {};
        const float* s = src + std::size_t(x) * 4;
        for (int t = 0; t < taps; ++t, s += 4) {
            a0 += k[t] * loadFloats<V>(s);
            a1 += k[t] * loadFloats<V>(s + 4 * kPixels);
        }
        storeFloats(dst + std::size_t(x) * 4, a0);
        storeFloats(dst + std::size_t(x) * 4 + 4 * kPixels, a1);
    }
    for (; x < width; ++x) {
        Lanes acc = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t) acc += k[t] * loadLanes(src + std::size_t(x + t) * 4);
        storeLanes(dst + std::size_t(x) * 4, acc);
    }
}

QUILL_ROW_AVX512 void convolveRowAvx512(const float* src, float* dst, int width, const float* k, int taps) {
    convolveRowWith<Sixteen>(src, dst, width, k, taps);
}
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void convolveRowEight(
    const float* src, float* dst, int width, const float* k, int taps) {
    convolveRowWith<Eight>(src, dst, width, k, taps);
}
void convolveRow(const float* src, float* dst, int width, const float* k, int taps) {
    if (hasAvx512())
        convolveRowAvx512(src, dst, width, k, taps);
    else
        convolveRowEight(src, dst, width, k, taps);
}

// The vertical sums of a symmetric kernel for M output rows over n floats, from the
// rows rows[0 … M + 2r − 1] (from the top), output j about its centre row c = j + r:
// b = k[0]·rows[c] + Σ k[t]·(rows[c − t] + rows[c + t]) for t = 1 … r, added in order of
// t, in registers. dst[j] receives b, or with `image` (the unblurred rows) image[j] +
// amount·(image[j] − b), the unsharp mask, so the blur itself never goes through memory.
// The outputs share their loads: each step of t brings in the two rows it adds to
// all M outputs (their other rows came in the steps before), so M output rows read
// M + 2r rows instead of M·(2r + 1) (18 instead of 88 for eight rows at the edit's
// sharpen, r = 5) from the ring of filtered rows, which outgrows the first-level cache.
template <class V, int M>
QUILL_ROW_INLINE void symmetricRowsWith(float* const* dst, const float* const* rows, const float* k, int r,
                                        std::size_t n, const float* const* image, float amount) {
    constexpr std::size_t kStep = kFloatsIn<V>;
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        // Before step t: u[j] = rows[j + r − t + 1], d[j] = rows[j + r + t − 1].
        V a[M], u[M], d[M];
        for (int j = 0; j < M; ++j) u[j] = d[j] = loadFloats<V>(rows[j + r] + i), a[j] = k[0] * u[j];
        for (int t = 1; t <= r; ++t) {
            for (int j = M - 1; j > 0; --j) u[j] = u[j - 1];
            for (int j = 0; j + 1 < M; ++j) d[j] = d[j + 1];
            u[0] = loadFloats<V>(rows[r - t] + i);
            d[M - 1] = loadFloats<V>(rows[M - 1 + r + t] + i);
            for (int j = 0; j < M; ++j) a[j] += k[t] * (u[j] + d[j]);
        }
        for (int j = 0; j < M; ++j) {
            if (image) {
                const V s = loadFloats<V>(image[j] + i);
                a[j] = s + amount * (s - a[j]);
            }
            storeFloats(dst[j] + i, a[j]);
        }
    }
    for (; i < n; ++i)
        for (int j = 0; j < M; ++j) {
            const int c = j + r;
            float a = k[0] * rows[c][i];
            for (int t = 1; t <= r; ++t) a += k[t] * (rows[c - t][i] + rows[c + t][i]);
            dst[j][i] = image ? image[j][i] + amount * (image[j][i] - a) : a;
        }
}

// m output rows, at most kMost at a time: the sixteen-float build keeps the sums and
// rows of eight in its 32 registers, the others those of four in their 16.
template <class V, int kMost>
QUILL_ROW_INLINE void symmetricRowsBy(int m, float* const* dst, const float* const* rows, const float* k, int r,
                                      std::size_t n, const float* const* image, float amount) {
    for (int j = 0; j < m; j += kMost) {
        const float* const* centres = image ? image + j : nullptr;
        switch (std::min(kMost, m - j)) {
            case 1: symmetricRowsWith<V, 1>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 2: symmetricRowsWith<V, 2>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 3: symmetricRowsWith<V, 3>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 4: symmetricRowsWith<V, 4>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 5: symmetricRowsWith<V, 5>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 6: symmetricRowsWith<V, 6>(dst + j, rows + j, k, r, n, centres, amount); break;
            case 7: symmetricRowsWith<V, 7>(dst + j, rows + j, k, r, n, centres, amount); break;
            default: symmetricRowsWith<V, 8>(dst + j, rows + j, k, r, n, centres, amount);
        }
    }
}

// Output rows summed together (at most), as the band loop hands them to symmetricRows.
constexpr int kSumRows = 8;

// The most a thread's rows of an unsharp mask read in runs may take (UnsharpRunRows):
// about what the second-level cache holds beside its reader's rows.
constexpr std::size_t kRunRingBytes = std::size_t(1) << 20;

QUILL_ROW_AVX512 void symmetricRowsAvx512(int m, float* const* dst, const float* const* rows, const float* k, int r,
                                          std::size_t n, const float* const* image, float amount) {
    symmetricRowsBy<Sixteen, 8>(m, dst, rows, k, r, n, image, amount);
}
__attribute__((QUILL_CLONES("avx2", "default"), optimize("fp-contract=off"))) void symmetricRowsEight(
    int m, float* const* dst, const float* const* rows, const float* k, int r, std::size_t n,
    const float* const* image, float amount) {
    symmetricRowsBy<Eight, 4>(m, dst, rows, k, r, n, image, amount);
}
// symmetricRowsWith for m = 1 … kSumRows output rows.
void symmetricRows(int m, float* const* dst, const float* const* rows, const float* k, int r, std::size_t n,
                   const float* const* image, float amount) {
    if (hasAvx512())
        symmetricRowsAvx512(m, dst, rows, k, r, n, image, amount);
    else
        symmetricRowsEight(m, dst, rows, k, r, n, image, amount);
}

// The small-σ unsharp mask of `region` computed where its rows are read, for a node read
// in runs only (PrepareContext::readInRuns): each thread keeps, per run, a ring of the
// last rows its horizontal pass made (and the input rows they came from, whose middles
// the mask adds back) and sums up to kSumRows output rows at a time into rows of its
// own, from which a reader's row is copied. A run that continues the thread's last one
// continues its ring; any other row starts afresh, recomputing the 2r rows above it.
// Input rows a plane holds are read in place. The same operations as the band loop of
// GaussianBlurNode, so the same bits.
class UnsharpRunRows final : public RowSource {
public:
    UnsharpRunRows(RowSourcePtr input, const PixelRect& region, int r, const float* weights, float amount)
        : input_(std::move(input)), region_(region), r_(r), weights_(weights), amount_(amount),
          id_(nextId_.fetch_add(1, std::memory_order_relaxed)) {}

    // The widest radius kept in rings (wider masks make a plane).
    static constexpr int kMaxRunRadius = 16;
    // The bytes of one thread's ring for a mask of `width` pixels and radius r.
    static std::size_t ringBytes(std::int64_t width, int r) {
        const std::size_t ring = std::size_t(2 * r + kSumRows);
        return (ring * std::size_t(width + 2 * r) + ring * std::size_t(width) + kSumRows * std::size_t(width)) * 16;
    }

    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        const auto [a, b] = clearOutside(region_, y, x0, width, out);
        if (b <= a) return;
        const float* made = madeRow(int(region_.maxY() - 1 - y));
        std::memcpy(out + (a - x0) * 4, made + (a - region_.x) * 4, std::size_t(b - a) * 4 * sizeof(float));
    }
    void beginRun(std::int64_t, std::int64_t yBottom) const override {
        Ring& ring = ringOf();
        ring.runEnd = int(std::clamp<std::int64_t>(region_.maxY() - yBottom, 0, region_.height));
    }
    int runMargin() const override { return 2 * r_ + input_->runMargin(); }

private:
    // One thread's rows of one source. Rows count from the top: output row o (of the
    // region) has input rows o … o + 2r (of the region grown by r), centre o + r.
    struct Ring {
        std::uint64_t owner = 0;  // the source's id; 0: none
        std::uint64_t used = 0;   // for taking the least recently used
        int fetchedFrom = 0, fetchedTo = 0;  // input rows in the ring: [max(from, to − ring), to)
        int madeFrom = 0, madeTo = 0;        // output rows in `made`
        int runEnd = 0;                      // the current run's end (output rows)
        std::vector<float> image, across, made;
        std::vector<const float*> imageRows;  // per slot: the input row, in `image` or in place
    };
    // Sources a thread keeps rows of at once (a mask reading another); the memory stays
    // with the thread for the next render, at most kRunRingBytes a ring.
    static constexpr int kRings = 2;

    Ring& ringOf() const {
        thread_local Ring rings[kRings];
        thread_local std::uint64_t clock = 0;
        Ring* oldest = &rings[0];
        for (Ring& ring : rings) {
            if (ring.owner == id_) return ring.used = ++clock, ring;
            if (ring.used < oldest->used) oldest = &ring;
        }
        Ring& ring = *oldest;
        ring.owner = id_, ring.used = ++clock;
        ring.fetchedFrom = ring.fetchedTo = ring.madeFrom = ring.madeTo = ring.runEnd = 0;
        const std::size_t rows = std::size_t(2 * r_ + kSumRows), w = std::size_t(region_.width);
        ring.image.resize(rows * (w + 2 * std::size_t(r_)) * 4);
        ring.across.resize(rows * w * 4);
        ring.made.resize(std::size_t(kSumRows) * w * 4);
        ring.imageRows.resize(rows);
        return ring;
    }

    // Output row o (from the top), made now unless the thread's ring holds it.
    const float* madeRow(int o) const {
        Ring& ring = ringOf();
        const std::size_t w = std::size_t(region_.width), inW = w + 2 * std::size_t(r_);
        if (o >= ring.madeFrom && o < ring.madeTo) return ring.made.data() + std::size_t(o - ring.madeFrom) * w * 4;
        const int r = r_, ringRows = 2 * r + kSumRows;
        // Up to kSumRows rows at a time, within the run.
        const int end = o < ring.runEnd ? ring.runEnd : o + 1;
        const int m = int(std::min<std::int64_t>({kSumRows, end - o, region_.height - o}));
        // The input rows o … o + m + 2r − 1, continuing the ring where it reaches them.
        if (o < ring.fetchedFrom || o < ring.fetchedTo - ringRows || o > ring.fetchedTo) ring.fetchedFrom = ring.fetchedTo = o;
        const std::int64_t inTop = region_.maxY() - 1 + r, inX = region_.x - r;
        for (int i = ring.fetchedTo; i < o + m + 2 * r; ++i) {
            const std::size_t slot = std::size_t(i % ringRows);
            const float* image = input_->rowInPlace(inTop - i, inX, int(inW));
            if (!image) {
                float* copy = ring.image.data() + slot * inW * 4;
                input_->row(inTop - i, inX, int(inW), copy);
                image = copy;
            }
            ring.imageRows[slot] = image;
            convolveRow(image, ring.across.data() + slot * w * 4, int(w), weights_, 2 * r + 1);
        }
        ring.fetchedTo = o + m + 2 * r;
        const float* rows[kSumRows + 2 * kMaxRunRadius];
        float* dst[kSumRows];
        const float* centres[kSumRows];
        for (int q = 0; q < m + 2 * r; ++q) rows[q] = ring.across.data() + std::size_t((o + q) % ringRows) * w * 4;
        for (int q = 0; q < m; ++q) {
            dst[q] = ring.made.data() + std::size_t(q) * w * 4;
            centres[q] = ring.imageRows[std::size_t((o + q + r) % ringRows)] + std::size_t(r) * 4;
        }
        symmetricRows(m, dst, rows, weights_ + r, r, w * 4, centres, amount_);
        ring.madeFrom = o, ring.madeTo = o + m;
        return ring.made.data();
    }

    RowSourcePtr input_;
    PixelRect region_;
    int r_;
    const float* weights_;  // 2r + 1, owned by the node
    float amount_;
    std::uint64_t id_;
    static inline std::atomic<std::uint64_t> nextId_{1};
};

// The blur, or with an `amount` the unsharp mask input + amount·(input − blur) on the
// input's extent, made in the blur's last pass. The mask's pixels are those of a
// pointwise kernel reading the input and the blur: the blur's whole extent is
// computed (outside the input's extent, where the input is transparent, too) and
// anything beyond is transparent, as there both are.
class GaussianBlurNode final : public ImageNode {
public:
    GaussianBlurNode(Image input, double sigma, int halo, bool exact, std::optional<float> amount)
        : ImageNode(amount ? input.extent() : input.extent().insetBy(-halo, -halo)),
          blurExtent_(input.extent().insetBy(-halo, -halo)), input_(std::move(input)), halo_(halo), amount_(amount) {
        if (!exact && sigma >= kCascadeSigma) {
            cascade_ = CascadeBlur::forSigma(std::min(sigma, 2000.0));  // the halo's cap
            return;
        }
        weights_ = gaussianWeights(sigma, halo);
    }

    RowSourcePtr prepare(const PixelRect& requested, PrepareContext& ctx) const override {
        const PixelRect region = requested.intersected(pixelsCovering(blurExtent_, requested));
        if (region.isEmpty()) return transparentSource();
        const int r = halo_;
        const PixelRect inRegion{region.x - r, region.y - r, region.width + 2 * r, region.height + 2 * r};
        if (!cascade_.wide.passes.empty()) {
            const RowSourcePtr input = ctx.prepare(*input_.node(), region.outset(cascade_.reach(), cascade_.reach()));
            if (ctx.planning()) return transparentSource();
            return planeSource(cascadeBlurPlane(*input, region, cascade_, ctx, amount_));
        }
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        if (ctx.planning()) return transparentSource();
        // Read in runs only: rows made where they are read, no plane, when a thread's
        // ring stays in its cache.
        if (amount_ && ctx.readInRuns(*this) && r <= UnsharpRunRows::kMaxRunRadius &&
            UnsharpRunRows::ringBytes(region.width, r) <= kRunRingBytes)
            return std::make_shared<UnsharpRunRows>(input, region, r, weights_.data(), *amount_);

        return planeSource(directBlurPlane(*input, region, weights_.data(), r, ctx, amount_));
    }

private:
    Rect blurExtent_;
    Image input_;
    int halo_;
    std::optional<float> amount_;
    std::vector<float> weights_;
    CascadeBlur cascade_;  // empty: exact convolution
};

}  // namespace

namespace {

Image gaussianBlurImage(const Image& image, double sigma, bool exact, std::optional<float> amount = {}) {
    if (image.isEmpty() || !(sigma > 0) || !std::isfinite(sigma)) return image;
    const int halo = int(std::ceil(std::min(sigma, 2000.0) * 3));
    if (halo < 1) return image;
    return Image(std::make_shared<GaussianBlurNode>(image, sigma, halo, exact, amount));
}

}  // namespace

std::vector<float> imaging::gaussianWeights(double sigma, int halo) {
    std::vector<float> weights(std::size_t(2 * halo + 1));
    double sum = 0;
    for (int k = -halo; k <= halo; ++k) sum += weights[std::size_t(k + halo)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (float& w : weights) w = float(w / sum);
    return weights;
}

void imaging::gaussianGridRowAcross(const float* in, int width, const std::vector<float>& weights, float* out) {
    const int halo = int(weights.size() / 2);
    const float* k = weights.data() + halo;  // k[−halo … halo]
    const float* src = in + halo;
    for (int x = 0; x < width - 2 * halo; ++x) {
        float acc = k[0] * src[x];
        for (int t = 1; t <= halo; ++t) acc += k[t] * (src[x + t] + src[x - t]);
        out[x] = acc;
    }
}

void imaging::gaussianGridRowDown(const float* centre, std::ptrdiff_t stride, int width,
                                  const std::vector<float>& weights, float* out) {
    const int halo = int(weights.size() / 2);
    const float* k = weights.data() + halo;
    rowScale(out, centre, k[0], std::size_t(width));
    for (int t = 1; t <= halo; ++t)
        rowAddScaledPair(out, centre + t * stride, centre - t * stride, k[t], std::size_t(width));
}

CascadeBlur CascadeBlur::forSigma(double sigma) {
    return {boxCascade(sigma, 2 * kCascadePasses), boxCascade(sigma, kCascadePasses)};
}

std::vector<const float*> imaging::rowsOver(const RowSource& input, const PixelRect& region, PrepareContext& ctx,
                                            FloatPlane& copy) {
    std::vector<const float*> rows(std::size_t(region.height));
    for (int r = 0; r < region.height; ++r) {
        rows[std::size_t(r)] = input.rowInPlace(region.y + region.height - 1 - r, region.x, int(region.width));
        if (rows[std::size_t(r)]) continue;
        copy = ctx.materialise(input, region);
        for (int c = 0; c < region.height; ++c) rows[std::size_t(c)] = copy.rowFromTop(c);
        break;
    }
    return rows;
}

CascadeBlurPasses::CascadeBlurPasses(const RowSource& input, const PixelRect& region, const CascadeBlur& cascade,
                                     PrepareContext& ctx)
    : input_(input), region_(region), cascade_(cascade), inRegion_(region.outset(cascade.wide.reach, cascade.wide.reach)) {
    const int inH = int(inRegion_.height);
    const std::size_t n = std::size_t(region.width) * 4;
    blocks_ = std::int64_t((n + kLane - 1) / kLane);
    columns_ = ctx.allocate({0, 0, std::int64_t(kLane / 4), blocks_ * inH});
    // Rows from the top [top, bottom) are filtered; where the input repeats its edge
    // rows, those beyond are equal to the nearest one inside, and so are their results,
    // which the vertical pass copies block by block before it reads them.
    top_ = 0, bottom_ = inH;
    if (const PixelRect edge = input.repeatsEdgesOf(); !edge.isEmpty()) {
        top_ = int(std::clamp<std::int64_t>(inRegion_.maxY() - edge.maxY(), 0, inH - 1));
        bottom_ = int(std::clamp<std::int64_t>(inRegion_.maxY() - edge.y, top_ + 1, inH));
    }
}

std::int64_t CascadeBlurPasses::groups() const { return (bottom_ - top_ + kGroupRows - 1) / kGroupRows; }

std::pair<std::int64_t, std::int64_t> CascadeBlurPasses::rowsOf(std::int64_t g) const {
    const int first = top_ + int(g * kGroupRows), count = int(std::min<std::int64_t>(kGroupRows, bottom_ - first));
    const std::int64_t highest = inRegion_.maxY() - 1 - first;
    return {highest - count + 1, highest + 1};
}

void CascadeBlurPasses::across(std::int64_t g) const {
    static_assert(kGroupRows == kLane / 4);
    const int inW = int(inRegion_.width), inH = int(inRegion_.height);
    // A piece of each of the group's rows at a time: read where a plane holds it,
    // else copied, so the rows never pass through memory whole.
    ScratchRow fetched(std::size_t(kPiece) * 4 * kGroupRows), result(std::size_t(kPiece) * kLane);
    CascadeStream stream(cascade_.wide, cascade_.narrow);
    const int first = top_ + int(g * kGroupRows), count = int(std::min<std::int64_t>(kGroupRows, bottom_ - first));
    stream.start();
    for (int x0 = 0, outX = 0; x0 < inW; x0 += kPiece) {
        const int pieceWidth = std::min(kPiece, inW - x0);
        float* piece = stream.piece();
        for (int k = 0; k < kGroupRows; ++k) {
            const float* src = nullptr;
            if (k < count) {
                const std::int64_t y = inRegion_.y + inH - 1 - (first + k);
                src = input_.rowInPlace(y, inRegion_.x + x0, pieceWidth);
                if (!src) {
                    float* copy = fetched.data() + std::size_t(k) * kPiece * 4;
                    input_.row(y, inRegion_.x + x0, pieceWidth, copy);
                    src = copy;
                }
            }
            for (int x = 0; x < pieceWidth; ++x) {
                float* dst = piece + std::size_t(x) * kLane + 4 * k;
                if (src)
                    std::memcpy(dst, src + std::size_t(x) * 4, 4 * sizeof(float));
                else
                    std::fill(dst, dst + 4, 0.0f);
            }
        }
        const int made = stream.feed(pieceWidth, result.data());
        for (int x = 0; x < made; ++x) {
            const std::int64_t column = outX + x;
            float* dst = blockRow(column / 8, first) + (column % 8) * 4;
            for (int k = 0; k < count; ++k)
                std::memcpy(dst + std::size_t(k) * kLane, result.data() + std::size_t(x) * kLane + 4 * k, 4 * sizeof(float));
        }
        outX += made;
    }
}

FloatPlane CascadeBlurPasses::finish(PrepareContext& ctx, const std::function<bool(std::int64_t)>& done,
                                     std::optional<float> unsharpAmount) {
    std::vector<std::int64_t> left;
    for (std::int64_t g = 0; g < groups(); ++g)
        if (!done || !done(g)) left.push_back(g);
    parallelFor(std::int64_t(left.size()), 1, [&](std::int64_t i0, std::int64_t i1) {
        for (std::int64_t i = i0; i < i1; ++i) across(left[std::size_t(i)]);
    });
    ctx.checkCancelled();

    FloatPlane copy;
    const std::vector<const float*> image =
        unsharpAmount ? rowsOver(input_, region_, ctx, copy) : std::vector<const float*>();
    const float amount = unsharpAmount.value_or(0.0f);

    // Vertical: a block of columns at a time, a piece of rows at a time, so the cascade
    // streams through cache.
    const int inH = int(inRegion_.height);
    const std::size_t n = std::size_t(region_.width) * 4;
    constexpr std::size_t kBlock = kLane;
    FloatPlane out = ctx.allocate(region_);
    constexpr int kAhead = 12;
    parallelFor(blocks_, 1, [&](std::int64_t j0, std::int64_t j1) {
        ScratchRow result(std::size_t(kPiece) * kBlock);
        CascadeStream stream(cascade_.wide, cascade_.narrow);
        for (std::int64_t j = j0; j < j1; ++j) {
            const std::size_t b0 = std::size_t(j) * kBlock, cols = std::min(kBlock, n - b0);
            // The block's rows beyond the filtered ones, and its columns beyond the
            // region (zero), completed here by the thread that reads them.
            for (int r = 0; r < top_; ++r) std::copy_n(blockRow(j, top_), kBlock, blockRow(j, r));
            for (int r = bottom_; r < inH; ++r) std::copy_n(blockRow(j, bottom_ - 1), kBlock, blockRow(j, r));
            if (cols < kBlock)
                for (int r = 0; r < inH; ++r) std::fill(blockRow(j, r) + cols, blockRow(j, r) + kBlock, 0.0f);
            // Whole blocks copy by a fixed size, which the compiler turns into a few moves.
            const bool whole = cols == kBlock;
            stream.start();
            for (int r0 = 0, outRow = 0; r0 < inH; r0 += kPiece) {
                const int rows = std::min(kPiece, inH - r0);
                std::memcpy(stream.piece(), blockRow(j, r0), std::size_t(rows) * kBlock * sizeof(float));
                const int made = stream.feed(rows, result.data());
                for (int row = 0; row < made; ++row, ++outRow) {
                    float* dst = out.rowFromTop(outRow) + b0;
                    const float* src = result.data() + std::size_t(row) * kBlock;
                    if (!image.empty()) {
                        // The image's rows lie a whole row apart: fetched ahead, as
                        // the processor does not guess such a stride.
                        if (outRow + kAhead < region_.height) {
                            __builtin_prefetch(image[std::size_t(outRow + kAhead)] + b0);
                            __builtin_prefetch(image[std::size_t(outRow + kAhead)] + b0 + kBlock - 1);
                        }
                        const float* in = image[std::size_t(outRow)] + b0;
                        for (std::size_t c = 0; c < cols; ++c) dst[c] = in[c] + amount * (in[c] - src[c]);
                    } else if (whole)
                        std::memcpy(dst, src, kBlock * sizeof(float));
                    else
                        std::memcpy(dst, src, cols * sizeof(float));
                }
            }
        }
    });
    return out;
}

FloatPlane imaging::directBlurPlane(const RowSource& input, const PixelRect& region, const float* weights, int r,
                                    PrepareContext& ctx, std::optional<float> unsharpAmount) {
    const PixelRect inRegion{region.x - r, region.y - r, region.width + 2 * r, region.height + 2 * r};
    // Bands of output rows by tiles of columns, each on one thread. Down
    // a band, each input row under it (its rows and r more on each side) is filtered
    // across once into a ring of the last 2r + kSumRows such rows, and every
    // kSumRows output rows are summed together from the ring as soon as their lowest
    // row is in: the horizontal results stay in cache and never pass through memory,
    // and only the 2r rows shared by neighbouring bands are filtered twice. The
    // kernel is symmetric, so each pair of rows at ±t shares one multiply. The mask's
    // unblurred pixels are the middle of the same input rows: rows the input does
    // not hold in memory (a computed input, never made into a plane) are fetched
    // into a ring of their own, which the vertical pass reads again in cache.
    const int w = int(region.width), taps = 2 * r + 1, ring = taps + kSumRows - 1;
    const float* k = weights;
    const bool mask = unsharpAmount.has_value();
    const float amount = unsharpAmount.value_or(0.0f);
    FloatPlane out = ctx.allocate(region);
    // Tiles of at most kTilePixels columns and bands of at most kBandRows rows, all of
    // about the same size, and bands enough for the tiles to fill whole rounds of the
    // pool's threads (so that the last round keeps every thread busy).
    constexpr int kBandRows = 128, kTilePixels = 256;
    const std::int64_t columnTiles = (w + kTilePixels - 1) / kTilePixels;
    const int threads = pixelThreadBudget();
    std::int64_t rowBands = (region.height + kBandRows - 1) / kBandRows;
    const std::int64_t rounds = (columnTiles * rowBands + threads - 1) / threads;
    rowBands = std::clamp<std::int64_t>((rounds * threads + columnTiles - 1) / columnTiles, rowBands,
                                        std::max<std::int64_t>(1, region.height));
    const int tilePixels = int((w + columnTiles - 1) / columnTiles);
    const int bandRows = std::max(1, int((region.height + rowBands - 1) / rowBands));
    rowBands = (region.height + bandRows - 1) / bandRows;
    const std::size_t fetchedStride = std::size_t(tilePixels + 2 * r) * 4, acrossStride = std::size_t(tilePixels) * 4;
    parallelFor(columnTiles * rowBands, 1, [&](std::int64_t j0, std::int64_t j1) {
        ScratchRow across(acrossStride * std::size_t(ring));
        // The mask keeps the fetched rows until their output rows; the blur only the one it filters.
        ScratchRow fetched(fetchedStride * std::size_t(mask ? ring : 1));
        std::vector<const float*> rows(static_cast<std::size_t>(ring)), image(static_cast<std::size_t>(ring));
        float* dst[kSumRows];
        const float* centres[kSumRows];
        for (std::int64_t j = j0; j < j1; ++j) {
            const int c0 = int(j % columnTiles) * tilePixels, cw = std::min(tilePixels, w - c0);
            const int t0 = int(j / columnTiles) * bandRows, th = int(std::min<std::int64_t>(bandRows, region.height - t0));
            const std::size_t stride = std::size_t(cw) * 4;
            // Rows from the top of the input region: output row t0 + i has its centre
            // at t0 + r + i. Each row's part lies a whole row from the last, which the
            // processor does not fetch ahead by itself: the next one is asked for early.
            const int inRows = th + 2 * r, inFloats = (cw + 2 * r) * 4;
            const auto rowY = [&](int i) { return inRegion.maxY() - 1 - (t0 + i); };
            const float* next = input.rowInPlace(rowY(0), inRegion.x + c0, cw + 2 * r);
            for (int i = 0; i < inRows; ++i) {
                const float* src = next;
                if (i + 1 < inRows) {
                    next = input.rowInPlace(rowY(i + 1), inRegion.x + c0, cw + 2 * r);
                    if (next)
                        for (int f = 0; f < inFloats; f += 16) __builtin_prefetch(next + f);
                }
                const std::size_t slot = std::size_t(i % ring);
                if (!src) {
                    float* copy = fetched.data() + (mask ? slot * fetchedStride : 0);
                    input.row(rowY(i), inRegion.x + c0, cw + 2 * r, copy), src = copy;
                }
                image[slot] = src;
                convolveRow(src, across.data() + slot * acrossStride, cw, k, taps);
                // The output rows [g, o]: o's lowest input row is this one.
                const int o = i - 2 * r;
                if (o < 0 || ((o + 1) % kSumRows != 0 && o != th - 1)) continue;
                const int g = o / kSumRows * kSumRows, m = o - g + 1;
                for (int q = 0; q < m + 2 * r; ++q)
                    rows[std::size_t(q)] = across.data() + std::size_t((g + q) % ring) * acrossStride;
                const std::size_t at = std::size_t(c0) * 4;
                for (int q = 0; q < m; ++q) {
                    dst[q] = out.rowFromTop(t0 + g + q) + at;
                    centres[q] = image[std::size_t((g + q + r) % ring)] + std::size_t(r) * 4;
                }
                symmetricRows(m, dst, rows.data(), k + r, r, stride, mask ? centres : nullptr, amount);
            }
        }
    });
    ctx.checkCancelled();
    return out;
}

void imaging::blurRowAcross(const float* src, float* dst, int width, const float* weights, int r) {
    convolveRow(src, dst, width, weights, 2 * r + 1);
}

FloatPlane imaging::blurPlaneDown(const RowSource& input, const PixelRect& region, const float* weights, int r,
                                  PrepareContext& ctx) {
    // Column blocks, each from the top down: every kSumRows output rows are summed from
    // the 2r + kSumRows input rows about them, read in place, which the next rows of the
    // block read again while they are in the caches.
    // Blocks of at most kBlockPixels, whole vectors of four pixels, as many as fill whole
    // rounds of the pool's threads.
    constexpr int kBlockPixels = 32;
    const int w = int(region.width), threads = pixelThreadBudget();
    const std::int64_t rounds = ((w + kBlockPixels - 1) / kBlockPixels + threads - 1) / threads;
    const int blockPixels = std::max(4, int((w + rounds * threads - 1) / (rounds * threads) + 3) / 4 * 4);
    const std::int64_t blocks = (w + blockPixels - 1) / blockPixels;
    FloatPlane out = ctx.allocate(region);
    FloatPlane copy;
    const std::vector<const float*> in =
        rowsOver(input, {region.x, region.y - r, region.width, region.height + 2 * r}, ctx, copy);
    ctx.checkCancelled();
    parallelFor(blocks, 1, [&](std::int64_t b0, std::int64_t b1) {
        std::vector<const float*> rows(std::size_t(kSumRows + 2 * r));
        float* dst[kSumRows];
        for (std::int64_t b = b0; b < b1; ++b) {
            const std::size_t at = std::size_t(b) * std::size_t(blockPixels) * 4;
            const std::size_t n = std::size_t(std::min<std::int64_t>(blockPixels, w - b * blockPixels)) * 4;
            for (int o = 0; o < region.height; o += kSumRows) {
                const int m = int(std::min<std::int64_t>(kSumRows, region.height - o));
                for (int q = 0; q < m + 2 * r; ++q) rows[q] = in[std::size_t(o + q)] + at;
                for (int q = 0; q < m; ++q) dst[q] = out.rowFromTop(o + q) + at;
                symmetricRows(m, dst, rows.data(), weights + r, r, n, nullptr, 0.f);
            }
        }
    });
    ctx.checkCancelled();
    return out;
}

FloatPlane imaging::cascadeBlurPlane(const RowSource& input, const PixelRect& region, const CascadeBlur& cascade,
                                     PrepareContext& ctx, std::optional<float> unsharpAmount) {
    CascadeBlurPasses passes(input, region, cascade, ctx);
    return passes.finish(ctx, {}, unsharpAmount);
}

Image imaging::makeGaussianBlur(const Image& image, double sigma) { return gaussianBlurImage(image, sigma, false); }

Image imaging::makeExactGaussianBlur(const Image& image, double sigma) { return gaussianBlurImage(image, sigma, true); }

Image imaging::makeUnsharpMask(const Image& image, double sigma, float amount) {
    return gaussianBlurImage(image, sigma, false, amount);
}

Image filters::gaussianBlur(const Image& image, double radius) {
    if (image.isEmpty() || !(radius > 0) || !std::isfinite(radius)) return image;
    FilterTrace::record("gaussianBlur", {{"radius", {radius}}});
    return makeGaussianBlur(image, radius);
}

}  // namespace quill
