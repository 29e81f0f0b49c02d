#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/PixelRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Inside the image core: graph nodes and their evaluation. Filter code outside this
// folder uses Kernel.h and ColorKernel.h instead.
//
// Rendering a region runs in three phases:
//   1. plan: the root node is asked for the pixel region; every node asks its inputs
//      for the regions it needs, without computing anything (ctx.planning() is true:
//      a node asks for its inputs exactly as it would when preparing, then returns
//      transparentSource() before any pixel work). The context collects, per node, the
//      union of the regions all its readers need and how many reads will come.
//   2. prepare: the root is asked again. Each node is prepared once, for the union of
//      its readers' regions, and every reader gets that one source (a prepared source
//      serves any region inside the one it was prepared for). Pointwise nodes only
//      wrap their inputs' sources; neighbourhood nodes compute their output plane here
//      (in parallel), pulling input rows as they go. The context lets go of a source
//      when its last reader has it, so planes live only while something reads them.
//   3. rows: the renderer asks the root's RowSource for rows, band by band, on all
//      cores. row() is const and thread-safe. Where a source keeps rows over a run
//      (RowSource::runMargin), each thread goes down a long run of consecutive rows
//      instead, and a node read in runs only (PrepareContext::readInRuns) may compute
//      its rows here rather than a plane while preparing.
namespace quill::imaging {

class PlaneRecycler;

// The pixels whose centres lie inside `r` (clipped to `limit` when r is unbounded).
PixelRect pixelsInside(const Rect& r, const PixelRect& limit);
// The smallest pixel rectangle covering `r` (clipped to `limit`).
PixelRect pixelsCovering(const Rect& r, const PixelRect& limit);

// For a source that holds only `region`: the columns [first, second) of the row part
// (y, x0, width) that lie inside it, every pixel of `out` outside them cleared to
// transparent. An empty span (first == second) when the part misses the region (then
// the whole part is cleared).
std::pair<std::int64_t, std::int64_t> clearOutside(const PixelRect& region, std::int64_t y, std::int64_t x0,
                                                   int width, float* out);

class RowSource {
public:
    virtual ~RowSource() = default;
    // Writes `width` pixels of row y from column x0 (premultiplied linear RGBA) into
    // out. Only called inside the region the source was prepared for.
    virtual void row(std::int64_t y, std::int64_t x0, int width, float* out) const = 0;
    // The same pixels where the source already holds them in memory (a prepared plane),
    // for readers that only read them: null when the source computes its rows or the
    // row part reaches outside what it holds. The pixels stay valid and unchanged while
    // the source lives; nothing writes a prepared plane once its node has returned it.
    virtual const float* rowInPlace(std::int64_t, std::int64_t, int) const { return nullptr; }
    // Where the source is an 8-bit bitmap read as it is (Bitmap's straight-alpha sRGB
    // RGBA): the bytes of the row part, which row() turns into exactly what
    // decodeSRGB8Pixels makes of them; null for other sources or a part reaching
    // outside the bitmap. A reader whose result depends on each byte alone (a colour
    // run's table path, ColorKernel.cpp) can then skip the decode. The bytes stay valid
    // and unchanged while the source lives.
    virtual const std::uint8_t* bytesInPlace(std::int64_t, std::int64_t, int) const { return nullptr; }
    // For the renderer's 8-bit output: the first n pixels (returned) of the same row part
    // as 8-bit straight-alpha sRGB, bit for bit what RenderContext makes of the float
    // pixels, where the source can encode them in the pass that computes them (no
    // float row written and read back). 0 when it cannot; the caller asks row() for
    // the rest.
    virtual int encodedRow(std::int64_t, std::int64_t, int, std::uint8_t*) const { return 0; }
    // Where the source is an image clamped to its extent: the pixels it holds, whose
    // edge rows and columns it repeats outward (every pixel beyond equals the nearest
    // one inside). A reader that treats equal columns alike can then read the inside
    // in place and repeat its own result at the edges. Empty for other sources.
    virtual PixelRect repeatsEdgesOf() const { return {}; }
    // True when a row costs about what copying its floats from memory does, or less: a
    // prepared plane, an 8-bit bitmap, a colour run over one that its 8-bit tables
    // serve whole (ColorKernel.h), and what only crops, offsets or clamps those. A
    // reader that would keep the rows it reads to read them again later (a summary
    // kernel) reads them again instead, and writes no plane.
    virtual bool readsCheaply() const { return false; }
    // Runs: a reader about to ask, on one thread, for output rows from yTop down to
    // yBottom (yTop ≥ yBottom, each once and from the top, as the renderer reads its
    // chunks) may say so first. A source that makes a row from the rows about it (the
    // small-σ unsharp mask) then keeps the rows a run's rows share in a ring of the
    // thread's own instead of a plane, and computes only its margin again at a run's
    // start; a run that continues the thread's last one takes up its ring. Pointwise
    // sources forward runs to their inputs (their rows are read in the same order);
    // the others ignore them. Rows asked outside a run or out of order are still the
    // same, only slower; a run may end before yBottom (another thread taking over its
    // rest), so rows made ahead for it may go unread. Called from many threads at once,
    // like row().
    virtual void beginRun(std::int64_t /*yTop*/, std::int64_t /*yBottom*/) const {}
    // The rows a run recomputes above and below itself (the widest margin among the
    // sources it reaches), so that a reader can make its runs long against them; 0
    // when nothing it reaches keeps rows over a run.
    virtual int runMargin() const { return 0; }
};
using RowSourcePtr = std::shared_ptr<const RowSource>;

struct RenderFailure {
    enum class Kind { cancelled, overBudget, outOfMemory };
    Kind kind;
};

class ImageNode;

class PrepareContext;

// A reader that takes the rows of a shared plane (sharedPlane, Kernel.h) as the plane
// is made, while they are still in the making thread's caches, instead of reading the
// whole plane from memory once it is done (PrepareContext::offerFeed). What it makes
// of them must not depend on which thread or when.
class PlaneFeed {
public:
    virtual ~PlaneFeed() = default;
    // On the preparing thread, before any row is made: the plane, and `edge`, the
    // pixels of its image (what a clamp of that image to its extent repeats beyond).
    virtual void begin(const FloatPlane& plane, const PixelRect& edge, PrepareContext& ctx) = 0;
    // On the pool, by the thread that made them: the plane's rows [r0, r1) from the
    // top, final. Called from many threads at once; must not throw.
    virtual void rowsMade(std::int64_t r0, std::int64_t r1) const = 0;
};

// Planes that nodes hand from one strip of a large render to the next, so that the
// rows two strips both need are computed once. The renderer keeps one for the whole
// render and calls nextStrip() when a strip is done; nodes are told apart by address,
// so the image being rendered must outlive it. Used from the preparing thread only.
class StripCarry {
public:
    // The plane `node` kept during the previous strip; a null plane when none.
    FloatPlane previous(const ImageNode& node) const;
    // Keeps `plane` for the next strip (what the node kept before in this strip goes).
    void keep(const ImageNode& node, FloatPlane plane);
    // What this strip kept becomes what the next one finds; the older planes go.
    void nextStrip();
    // Cuts what the next strip finds down to what it uses: `next` has planned that
    // strip (with this carry, after nextStrip()), and each plane keeps only its full
    // rows inside the region the plan asks of its node, copied into a plane from
    // `next`'s allocator; a plane with no such rows goes. A strip's shared planes are
    // several times the height of the margins the next strip takes from them, so the
    // rest of their memory goes back (to the recycler) a strip earlier. The planned
    // regions do not change: what a node computes afresh depends only on the rows it
    // finds. Throws RenderFailure when out of memory.
    void keepOnlyPlanned(PrepareContext& next);

private:
    std::vector<std::pair<const ImageNode*, FloatPlane>> previous_, current_;
};

class PrepareContext {
public:
    PrepareContext(std::function<bool()> keepGoing, std::int64_t pixelBudget,
                   std::shared_ptr<PlaneRecycler> recycler = nullptr)
        : keepGoing_(std::move(keepGoing)), pixelBudget_(pixelBudget), recycler_(std::move(recycler)) {}

    // Plans the graph under `root` for `region`, then prepares it (the renderer's entry).
    RowSourcePtr prepareRoot(const ImageNode& root, const PixelRect& region);
    // Plans only, for a look at what a render of `region` asks of each node.
    void planRoot(const ImageNode& root, const PixelRect& region);
    // The union of the regions the plan asks of `node`; empty when it asks nothing.
    PixelRect planned(const ImageNode& node) const;
    // Asks for an input: while planning, records the request and returns
    // transparentSource(); while preparing, returns the node's one source for this
    // render, prepared for the union of its readers' regions. A region outside what
    // was planned gets a source of its own.
    RowSourcePtr prepare(const ImageNode& node, const PixelRect& region);
    // The same for a pointwise reader that reads the input's rows only as its own are
    // read, forwarding its runs (RowSource::beginRun) to it.
    RowSourcePtr prepareForwardingRuns(const ImageNode& node, const PixelRect& region);
    // While preparing: true when every read of `node` reaches it from the root only
    // through readers forwarding runs, so that all its rows are read in the renderer's
    // runs and a source keeping rows per run (instead of a plane) serves them at the
    // cost of its margins. False for a region outside the plan.
    bool readInRuns(const ImageNode& node) const;
    // True during the planning pass: nodes ask for their inputs and compute nothing.
    bool planning() const { return planning_; }
    // Computes a plane of `region` from a source, in parallel; with a `feed`, handing it
    // the rows as they are made (begin() first, with `edge`).
    FloatPlane materialise(const RowSource& source, const PixelRect& region, PlaneFeed* feed = nullptr,
                           const PixelRect& edge = {});
    // While preparing: offers `feed` the rows of the next shared plane whose node is
    // prepared (the first one entered: a reader offers it just before it prepares its
    // input). takeFeed() hands it to that node, or back to the reader afterwards, when
    // no plane took it. One offer at a time.
    void offerFeed(std::shared_ptr<PlaneFeed> feed) { feed_ = std::move(feed); }
    std::shared_ptr<PlaneFeed> takeFeed() { return std::move(feed_); }
    // A plane whose pixels the caller overwrites entirely (not initialised); throws
    // RenderFailure when over the budget or out of memory.
    FloatPlane allocate(const PixelRect& region);
    // The same, cleared to transparent (in parallel, so that the first touch of fresh
    // memory is spread over the cores).
    FloatPlane allocateZeroed(const PixelRect& region);
    // Throws RenderFailure{cancelled} when the render is no longer wanted.
    void checkCancelled() const;
    bool keepGoing() const { return !keepGoing_ || keepGoing_(); }
    // The carry between the strips of a render that goes in strips; null otherwise.
    StripCarry* stripCarry() const { return carry_; }
    void setStripCarry(StripCarry* carry) { carry_ = carry; }
    // For the short last strip of a render: its planes take free recycled blocks of
    // any larger size (PlaneRecycler::take) — those of the strips before it.
    void setTakesLargerBlocks(bool takes) { takesLargerBlocks_ = takes; }

private:
    struct Entry {
        const ImageNode* node = nullptr;
        PixelRect planned;  // union of the regions asked for while planning
        int reads = 0;      // reads expected while preparing
        bool inRuns = false;  // readInRuns
        int served = 0;     // reads answered so far
        RowSourcePtr held;  // kept until the last expected read
        std::weak_ptr<const RowSource> source;
    };
    // Reads of `child` made by one preparation of `parent` (its latest, while planning).
    struct Edge {
        const ImageNode* parent;
        const ImageNode* child;
        int count;
        int generation;
        bool forwardsRuns;  // every read of the edge forwards the parent's runs
    };
    RowSourcePtr prepare(const ImageNode& node, const PixelRect& region, bool forwardsRuns);
    // Which nodes are read in runs only, from the edges of the plan.
    void markReadInRuns(const ImageNode& root);
    Entry* find(const ImageNode& node);
    void plan(const ImageNode& node, const PixelRect& region);
    RowSourcePtr prepareNode(const ImageNode& node, const PixelRect& region);

    std::function<bool()> keepGoing_;
    std::int64_t pixelBudget_;
    std::shared_ptr<PlaneRecycler> recycler_;
    StripCarry* carry_ = nullptr;
    bool takesLargerBlocks_ = false;
    std::shared_ptr<PlaneFeed> feed_;  // offerFeed()
    bool planning_ = false;
    const ImageNode* current_ = nullptr;  // the node being planned
    bool preparingExtra_ = false;          // a node is prepared for a region outside the plan
    int generation_ = 0;
    int currentGeneration_ = 0;
    std::vector<Entry> entries_;
    std::vector<Edge> edges_;
    struct Extra {
        const ImageNode* node;
        PixelRect region;
        std::weak_ptr<const RowSource> source;
    };
    std::vector<Extra> extras_;  // sources for regions outside the plan
};

class ImageNode {
public:
    explicit ImageNode(Rect extent) : extent_(extent) {}
    virtual ~ImageNode() = default;
    Rect extent() const { return extent_; }
    // A source of the node's pixels for `region`. Regions outside the extent render
    // transparent (or the node's unbounded content).
    virtual RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const = 0;

private:
    Rect extent_;
};

// Sources shared by nodes.
RowSourcePtr transparentSource();
RowSourcePtr planeSource(FloatPlane plane);

// The working-space pixels of `count` 8-bit straight-alpha sRGB pixels, as a bitmap's
// source gives them: alpha α = code / 255 (single precision), each colour
// srgb8ToLinearTable()[code] × α. The one decode of bitmap bytes, so that a reader of
// bytesInPlace gets the same bits.
void decodeSRGB8Pixels(const std::uint8_t* src, float* dst, std::int64_t count);

// One RGBA pixel as a 4-lane vector (GCC vector extension): pixel loops written with
// it compile to one SIMD operation per pixel and channel-set.
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes loadLanes(const float* p) {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }

// Row arithmetic of the separable filters' vertical passes, built for the widest
// vector unit the processor has: dst = w·src; dst += w·src; dst += w·(a + b).
void rowScale(float* dst, const float* src, float w, std::size_t n);
void rowAddScaled(float* dst, const float* src, float w, std::size_t n);
void rowAddScaledPair(float* dst, const float* a, const float* b, float w, std::size_t n);

// Filter nodes without trace records, for filters built from other filters.
Image makeGaussianBlur(const Image& image, double sigma);
// The truncated Gaussian convolved directly at every σ: the reference for the fast
// large-σ path of makeGaussianBlur, too slow for wide radii in real use.
Image makeExactGaussianBlur(const Image& image, double sigma);
// image + amount·(image − makeGaussianBlur(image, sigma)) on the image's extent, the
// same pixels as a pointwise kernel reading both, made in the blur's last pass; the
// image itself when sigma gives no blur. A small-σ mask read in runs only (the
// renderer's, through pointwise steps) writes no plane: each thread makes the rows of
// its run in a ring in cache as they are read, recomputing 2⌈3σ⌉ rows per run.
Image makeUnsharpMask(const Image& image, double sigma, float amount);
// The same mask with the blur made on a copy reduced f = blurReduction(sigma) times on
// each axis (each block the pixels about it weighted by three boxes of f), blurred at
// the σ that brings the whole to σ² (by the kernel itself when f is 2, by the cascade
// when 4), brought back by cubic interpolation in the mask's pass; makeUnsharpMask
// itself when f is 1. Only the reduced blur is a plane (and for the kernel, its pass
// across): the reduced copy's rows are made as the blur reads them
// (where the image is a shared plane made for the render, clamped to its extent, the
// blur's pass across runs as the plane's rows are made, group by group of its rows),
// and the mask's rows when a reader asks for them, with the same
// bits whatever part of a row it asks for (a reader that asks for a row twice pays for
// it twice).
// Against the full-size blur the shape differs by under 1e-3 of full scale on
// hard-edged scenes: for masks whose blur enters weakly (clarity, amount ≤ 0.44), an
// 8-bit level moves by at most one. Blocks lie on a fixed grid, so a pixel does not
// depend on the region asked for (but for the running sums' rounding). Computed on
// the pixel pool.
Image makeReducedUnsharpMask(const Image& image, double sigma, float amount);
// The reduction for a blur of σ: 4 from σ = 16, 2 from σ = 8, else 1 (none).
int blurReduction(double sigma);
Image makeLanczosScale(const Image& image, double scaleX, double scaleY);

// Thread-local scratch rows, reused across calls, so row code never allocates per row.
class ScratchRow {
public:
    explicit ScratchRow(std::size_t floats);
    ~ScratchRow();
    ScratchRow(const ScratchRow&) = delete;
    ScratchRow& operator=(const ScratchRow&) = delete;
    float* data() { return buffer_->data(); }

private:
    std::vector<float>* buffer_;
};

}  // namespace quill::imaging
