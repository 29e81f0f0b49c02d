/*
 * Evaluates a graph of image nodes over a pixel region and hands back a source of its rows. The
 * context first walks the graph with `planning_` set, so that each node's own prepare() records in
 * `entries_` and `edges_` what it asks of its inputs. Read counts and run marks are derived from
 * those, and a second walk through prepare() builds the real sources. Planes come from one
 * budgeted allocator and are filled in parallel. Between strips, StripCarry holds planes by node
 * address: nextStrip() comes before the next strip is planned, keepOnlyPlanned() after.
 */
#include "Platform/Imaging/ImageNode.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"
#include "Platform/Imaging/TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quill::imaging {

namespace {

// Maps each edge of `r` through `lo` or `hi`, then clamps it to `limit`. An empty `r` gives an
// empty rectangle at the limit's corner, an infinite one the whole limit.
PixelRect spans(const Rect& r, const PixelRect& limit, double (*lo)(double), double (*hi)(double)) {
    if (r.isEmpty()) return {limit.x, limit.y, 0, 0};
    if (r.isInfinite()) return limit;
    auto clampTo = [](double v, std::int64_t a, std::int64_t b) {
        // Clamped while still a double: converting a value outside the integer's range is
        // undefined, so the cast has to come last.
        return std::int64_t(std::clamp(v, double(a), double(b)));
    };
    const std::int64_t x0 = clampTo(lo(r.minX()), limit.x, limit.maxX());
    const std::int64_t x1 = clampTo(hi(r.maxX()), limit.x, limit.maxX());
    const std::int64_t y0 = clampTo(lo(r.minY()), limit.y, limit.maxY());
    const std::int64_t y1 = clampTo(hi(r.maxY()), limit.y, limit.maxY());
    return {x0, y0, std::max<std::int64_t>(0, x1 - x0), std::max<std::int64_t>(0, y1 - y0)};
}

}  // namespace

// Both edges round by the same rule, so rectangles that share an edge do not claim a pixel twice:
// [0.6, 2.5) runs from ceil(0.1) = 1 to ceil(2.0) = 2, pixel 1 alone, and a rectangle starting at
// 2.5 begins with pixel 2.
PixelRect pixelsInside(const Rect& r, const PixelRect& limit) {
    // Pixel i belongs when its centre i + 0.5 lies in [min, max).
    return spans(
        r, limit, [](double v) { return std::ceil(v - 0.5); }, [](double v) { return std::ceil(v - 0.5); });
}

PixelRect pixelsCovering(const Rect& r, const PixelRect& limit) {
    return spans(r.integral(), limit, [](double v) { return std::floor(v); }, [](double v) { return std::ceil(v); });
}

std::pair<std::int64_t, std::int64_t> clearOutside(const PixelRect& region, std::int64_t y, std::int64_t x0,
                                                   int width, float* out) {
    // With region columns [10, 20), x0 = 5 and width = 10, a is 10 and b is 15: five pixels are
    // cleared in front and none behind. Using `a` as the lower bound of b keeps the span from
    // going negative when the part misses the region.
    const std::int64_t a = std::clamp(x0, region.x, region.maxX());
    const std::int64_t b = std::clamp(x0 + width, a, region.maxX());
    if (y < region.y || y >= region.maxY() || b <= a) {
        std::memset(out, 0, std::size_t(width) * 4 * sizeof(float));
        return {a, a};
    }
    std::memset(out, 0, std::size_t(a - x0) * 4 * sizeof(float));
    std::memset(out + (b - x0) * 4, 0, std::size_t(x0 + width - b) * 4 * sizeof(float));
    return {a, b};
}

namespace {

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

// Only `a` is tested for being empty, as a new entry's region is; an empty `b` would still stretch
// the box to its corner. prepare() turns empty requests away while planning.
PixelRect united(const PixelRect& a, const PixelRect& b) {
    if (a.isEmpty()) return b;
    const std::int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

}  // namespace

FloatPlane StripCarry::previous(const ImageNode& node) const {
    for (const auto& [kept, plane] : previous_)
        if (kept == &node) return plane;
    return {};
}

// Replaces an entry already made in this strip, so a node has at most one plane for previous() to
// find.
void StripCarry::keep(const ImageNode& node, FloatPlane plane) {
    for (auto& [kept, held] : current_)
        if (kept == &node) {
            held = std::move(plane);
            return;
        }
    current_.emplace_back(&node, std::move(plane));
}

// A plane survives one change of strip only: a node that needs rows for longer has to call keep()
// again in each strip.
void StripCarry::nextStrip() {
    previous_ = std::move(current_);
    current_.clear();
}

void StripCarry::keepOnlyPlanned(PrepareContext& next) {
    std::vector<std::pair<const ImageNode*, FloatPlane>> kept;
    for (auto& [node, plane] : previous_) {
        // Within the node's extent, as the node itself clips what it is asked for.
        PixelRect asked = next.planned(*node);
        asked = asked.intersected(pixelsCovering(node->extent(), asked));
        // The rows both hold: a plane of rows [80, 120) asked for [110, 150) gives lo = 110 and hi
        // = 120, a band of ten rows.
        const std::int64_t lo = std::max(asked.y, plane.y), hi = std::min(asked.maxY(), plane.y + plane.height);
        // Rows that do not span the asked columns are not taken (SharedPlaneNode).
        if (plane.isNull() || asked.isEmpty() || hi <= lo || plane.x > asked.x || plane.x + plane.width < asked.maxX())
            continue;
        // Every row is wanted, so the plane moves over without a copy.
        if (hi - lo == plane.height) {
            kept.emplace_back(node, std::move(plane));
            continue;
        }
        // The band keeps the plane's own x and width, not the asked columns, so each row is copied
        // whole with one memcpy.
        FloatPlane band = next.allocate({plane.x, lo, plane.width, hi - lo});
        const std::size_t bytes = std::size_t(band.floatsPerRow()) * sizeof(float);
        parallelFor(band.height, rowGrain(band.width), [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                const std::int64_t y = band.y + band.height - 1 - r;
                std::memcpy(band.rowFromTop(int(r)), plane.row(y), bytes);
            }
        });
        kept.emplace_back(node, std::move(band));
    }
    // The planes that were cut or dropped are let go here, with the old list; until then they
    // exist beside their bands.
    previous_ = std::move(kept);
}

// The pointer is into `entries_`, so it is good only until plan() appends another entry.
PrepareContext::Entry* PrepareContext::find(const ImageNode& node) {
    for (Entry& e : entries_)
        if (e.node == &node) return &e;
    return nullptr;
}

RowSourcePtr PrepareContext::prepareRoot(const ImageNode& root, const PixelRect& region) {
    planRoot(root, region);
    // Expected reads: each reader, prepared once, asks as often as its last planned
    // preparation did; the renderer reads the root once.
    for (Entry& e : entries_) e.reads = &root == e.node ? 1 : 0;
    // A node read once by each of two readers ends with reads = 2, which tells prepare() how long
    // to hold its source.
    for (const Edge& edge : edges_)
        if (Entry* e = find(*edge.child)) e->reads += edge.count;
    // Needs the edges, so it runs before they are cleared; the real preparation below records
    // none.
    markReadInRuns(root);
    edges_.clear();
    return prepare(root, region);
}

void PrepareContext::planRoot(const ImageNode& root, const PixelRect& region) {
    planning_ = true;
    plan(root, region);
    planning_ = false;
}

PixelRect PrepareContext::planned(const ImageNode& node) const {
    for (const Entry& e : entries_)
        if (e.node == &node) return e.planned;
    return {};
}

// Grows the node's region to take in the new request and, if it grew, asks the node again for the
// whole union, which passes the growth on to its inputs. Rows [0, 100) and then [50, 150) replan
// the node for [0, 150).
void PrepareContext::plan(const ImageNode& node, const PixelRect& region) {
    Entry* e = find(node);
    if (!e) {
        entries_.push_back({&node, {}, 0, false, 0, {}, {}});
        e = &entries_.back();
    }
    if (!e->planned.isEmpty() && contains(e->planned, region)) return;
    const PixelRect grown = united(e->planned, region);
    e->planned = grown;  // `e` may move while the inputs are planned
    const ImageNode* parent = current_;
    const int parentGeneration = currentGeneration_;
    current_ = &node;
    // A fresh number for each planning of a node lets prepare() tell this pass's reads from those
    // of an earlier one. Both values are restored below because plan() recurses through
    // node.prepare().
    currentGeneration_ = ++generation_;
    node.prepare(grown, *this);
    current_ = parent;
    currentGeneration_ = parentGeneration;
}

void PrepareContext::markReadInRuns(const ImageNode& root) {
    // From all read in runs down: a node is not when a read of it does not forward
    // runs or comes from a node that is not, until nothing changes (the graph is small
    // and has no cycles).
    for (Entry& e : entries_) e.inRuns = true;
    // Marks only ever go from true to false, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (Entry& e : entries_) {
            // The root has no reader in the graph to judge it by; the renderer reads it, so its
            // mark stays true.
            if (!e.inRuns || e.node == &root) continue;
            bool read = false, inRuns = true;
            for (const Edge& edge : edges_) {
                if (edge.child != e.node || edge.count == 0) continue;
                read = true;
                const Entry* parent = find(*edge.parent);
                if (!edge.forwardsRuns || !parent || !parent->inRuns) inRuns = false;
            }
            if (!read || !inRuns) e.inRuns = false, changed = true;
        }
    }
}

bool PrepareContext::readInRuns(const ImageNode& node) const {
    // The marks are set only once planning is over, and they describe the planned reads, not those
    // of a source made for a region outside the plan.
    if (planning_ || preparingExtra_) return false;
    for (const Entry& e : entries_)
        if (e.node == &node) return e.inRuns;
    return false;
}

RowSourcePtr PrepareContext::prepare(const ImageNode& node, const PixelRect& region) {
    return prepare(node, region, false);
}

RowSourcePtr PrepareContext::prepareForwardingRuns(const ImageNode& node, const PixelRect& region) {
    return prepare(node, region, true);
}

RowSourcePtr PrepareContext::prepare(const ImageNode& node, const PixelRect& region, bool forwardsRuns) {
    checkCancelled();
    if (planning_) {
        if (region.isEmpty()) return transparentSource();
        if (current_) {
            auto edge = std::find_if(edges_.begin(), edges_.end(),
                                     [&](const Edge& x) { return x.parent == current_ && x.child == &node; });
            if (edge == edges_.end()) {
                edges_.push_back({current_, &node, 0, currentGeneration_, true});
                edge = edges_.end() - 1;
            }
            // The first read in a new planning of the parent starts the count afresh. Without
            // this, a parent planned twice with one read each would count 2, and the source would
            // be held for a read that never comes.
            if (edge->generation != currentGeneration_)
                edge->count = 0, edge->generation = currentGeneration_, edge->forwardsRuns = true;
            ++edge->count;
            // One read that does not forward runs settles it for the whole edge.
            edge->forwardsRuns = edge->forwardsRuns && forwardsRuns;
        }
        plan(node, region);
        return transparentSource();
    }
    // Served from the plan: the source is made for the whole planned union, not for this reader's
    // region, so that later readers can share it.
    if (Entry* e = find(node); e && !region.isEmpty() && contains(e->planned, region)) {
        RowSourcePtr source = e->source.lock();
        if (!source) {
            const PixelRect planned = e->planned;
            source = prepareNode(node, planned);
            e = find(node);  // entries do not move after planning; looked up again for clarity
            e->source = source;
        }
        // With reads = 2, the first read leaves served = 1 and the context holds the source; the
        // second makes it 2 and lets go, leaving the readers as owners. The weak pointer still
        // finds the source while one of them lives.
        e->held = ++e->served < e->reads ? source : nullptr;
        return source;
    }
    // Sources outside the plan have no read count, so they are remembered weakly and reused only
    // while a reader keeps them alive.
    for (const Extra& x : extras_)
        if (x.node == &node && contains(x.region, region))
            if (RowSourcePtr source = x.source.lock()) return source;
    // The old value is put back, also on a throw, because preparing this node may itself prepare
    // another region outside the plan.
    const bool wasExtra = preparingExtra_;
    preparingExtra_ = true;
    RowSourcePtr source;
    try {
        source = prepareNode(node, region);
    } catch (...) {
        preparingExtra_ = wasExtra;
        throw;
    }
    preparingExtra_ = wasExtra;
    extras_.push_back({&node, region, source});
    return source;
}

RowSourcePtr PrepareContext::prepareNode(const ImageNode& node, const PixelRect& region) {
    return node.prepare(region, *this);
}

void PrepareContext::checkCancelled() const {
    if (!keepGoing()) throw RenderFailure{RenderFailure::Kind::cancelled};
}

FloatPlane PrepareContext::allocate(const PixelRect& region) {
    FloatPlane plane;
    plane.x = region.x;
    plane.y = region.y;
    if (region.isEmpty()) return plane;
    // Dividing the budget avoids overflow in width × height: with a budget of 100 pixels and 30
    // rows, 100 / 30 = 3, so a width of 4 is refused. The INT32_MAX tests guard the casts to int
    // below.
    if (region.width > INT32_MAX || region.height > INT32_MAX || region.width > pixelBudget_ / region.height)
        throw RenderFailure{RenderFailure::Kind::overBudget};
    plane.width = int(region.width);
    plane.height = int(region.height);
    const std::size_t floats = std::size_t(region.width) * std::size_t(region.height) * 4;
    // In a render that goes in strips, the next strip's planes are often a little taller
    // (its margins above and below): fresh blocks leave room for an eighth more.
    const std::size_t reserve = carry_ ? floats + floats / 8 : floats;
    plane.storage = recycler_ ? recycler_->take(floats, takesLargerBlocks_, reserve) : allocatePixelFloats(floats);
    if (!plane.storage) throw RenderFailure{RenderFailure::Kind::outOfMemory};
    return plane;
}

FloatPlane PrepareContext::allocateZeroed(const PixelRect& region) {
    FloatPlane plane = allocate(region);
    if (plane.isNull()) return plane;
    // One memset clears a whole group of rows, which relies on rows lying one after another in
    // memory from the top down.
    parallelFor(plane.height, 16, [&](std::int64_t r0, std::int64_t r1) {
        std::memset(plane.rowFromTop(int(r0)), 0, std::size_t(r1 - r0) * std::size_t(plane.floatsPerRow()) * sizeof(float));
    });
    return plane;
}

// Row r counts from the top while y grows upward: a plane at y = 10 with 4 rows has r = 0 at y =
// 13 and r = 3 at y = 10. An empty region returns before the feed is begun.
FloatPlane PrepareContext::materialise(const RowSource& source, const PixelRect& region, PlaneFeed* feed,
                                       const PixelRect& edge) {
    FloatPlane plane = allocate(region);
    if (plane.isNull()) return plane;
    checkCancelled();
    if (feed) feed->begin(plane, edge, *this);
    // A run of consecutive rows per thread: a plane is often the whole colour chain, the
    // longest loop of a render, whose lattice neighbouring rows mostly share (a thread
    // that jumped from chunk to chunk across the picture would find little of it in its
    // caches).
    const std::int64_t step = runPieceRows(plane.width);
    parallelRuns(plane.height, step, step, [&](std::int64_t r0, std::int64_t r1, std::int64_t) {
        for (std::int64_t r = r0; r < r1; ++r) {
            const std::int64_t y = plane.y + plane.height - 1 - r;
            source.row(y, plane.x, plane.width, plane.rowFromTop(int(r)));
        }
        // Called only after the whole piece is written, as the feed may read these rows at once.
        if (feed) feed->rowsMade(r0, r1);
    });
    return plane;
}

namespace {

class Transparent final : public RowSource {
public:
    void row(std::int64_t, std::int64_t, int width, float* out) const override {
        std::memset(out, 0, std::size_t(width) * 4 * sizeof(float));
    }
};

class PlaneRows final : public RowSource {
public:
    explicit PlaneRows(FloatPlane plane) : plane_(std::move(plane)) {}
    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        const std::int64_t a = std::clamp(x0, plane_.x, plane_.x + plane_.width);
        const std::int64_t b = std::clamp(x0 + width, a, plane_.x + plane_.width);
        if (plane_.isNull() || y < plane_.y || y >= plane_.y + plane_.height || b <= a) {
            std::memset(out, 0, std::size_t(width) * 4 * sizeof(float));
            return;
        }
        std::memset(out, 0, std::size_t(a - x0) * 4 * sizeof(float));
        std::memcpy(out + (a - x0) * 4, plane_.row(y) + (a - plane_.x) * 4, std::size_t(b - a) * 4 * sizeof(float));
        std::memset(out + (b - x0) * 4, 0, std::size_t(x0 + width - b) * 4 * sizeof(float));
    }
    // Refuses a part that reaches even one pixel outside the plane, since row() would have to fill
    // that pixel with zeros and there is no memory to point at.
    const float* rowInPlace(std::int64_t y, std::int64_t x0, int width) const override {
        if (plane_.isNull() || y < plane_.y || y >= plane_.y + plane_.height || x0 < plane_.x ||
            x0 + width > plane_.x + plane_.width)
            return nullptr;
        return plane_.row(y) + (x0 - plane_.x) * 4;
    }
    bool readsCheaply() const override { return true; }

private:
    FloatPlane plane_;
};

// Buffers of this thread that no live ScratchRow is using. The pointers do not own: `scratchOwner`
// does, through unique_ptr, so a buffer stays put when its list grows.
thread_local std::vector<std::vector<float>*> scratchPool;
thread_local struct ScratchOwner {
    std::vector<std::unique_ptr<std::vector<float>>> all;
} scratchOwner;

}  // namespace

__attribute__((QUILL_CLONES("avx2", "default"))) void rowScale(float* dst, const float* src, float w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = w * src[i];
}

__attribute__((QUILL_CLONES("avx2", "default"))) void rowAddScaled(float* dst, const float* src, float w,
                                                                     std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] += w * src[i];
}

// Adds the two rows before multiplying, so rows that share a weight cost one multiplication. As in
// the two functions above, `n` counts floats, not pixels.
__attribute__((QUILL_CLONES("avx2", "default"))) void rowAddScaledPair(float* dst, const float* a, const float* b,
                                                                         float w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] += w * (a[i] + b[i]);
}

RowSourcePtr transparentSource() {
    // The source has no state, so one instance serves all callers and threads.
    static const RowSourcePtr source = std::make_shared<Transparent>();
    return source;
}

RowSourcePtr planeSource(FloatPlane plane) { return std::make_shared<PlaneRows>(std::move(plane)); }

void decodeSRGB8Pixels(const std::uint8_t* src, float* dst, std::int64_t count) {
    const float* lut = srgb8ToLinearTable();
    for (std::int64_t i = 0; i < count; ++i, src += 4, dst += 4) {
        // Alpha is scaled directly and does not go through the table. Colours are made linear
        // first and multiplied after, as the sRGB curve is not linear: an alpha code of 51 gives
        // 0.2, which then scales the three table values.
        const float alpha = src[3] * (1.f / 255.f);
        dst[0] = lut[src[0]] * alpha;
        dst[1] = lut[src[1]] * alpha;
        dst[2] = lut[src[2]] * alpha;
        dst[3] = alpha;
    }
}

// Takes the buffer returned last, or makes one when all are in use, so nested scratch rows get
// separate buffers. Buffers only grow, and old contents remain: the caller has to write before it
// reads.
ScratchRow::ScratchRow(std::size_t floats) {
    if (scratchPool.empty()) {
        scratchOwner.all.push_back(std::make_unique<std::vector<float>>());
        buffer_ = scratchOwner.all.back().get();
    } else {
        buffer_ = scratchPool.back();
        scratchPool.pop_back();
    }
    if (buffer_->size() < floats) buffer_->resize(floats);
}

// Returns the buffer to the pool of the thread running this, so a ScratchRow has to end on the
// thread that made it.
ScratchRow::~ScratchRow() { scratchPool.push_back(buffer_); }

}  // namespace quill::imaging
