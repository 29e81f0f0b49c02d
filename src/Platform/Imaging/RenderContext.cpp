#include "Platform/Imaging/RenderContext.h"

#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"
#include "Platform/Imaging/SRGB8Output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace quill {

using namespace imaging;

namespace {

ImagingError failure(RenderFailure::Kind kind) {
    switch (kind) {
    case RenderFailure::Kind::cancelled:
        return {ImagingError::Kind::cancelled, QStringLiteral("The render was cancelled")};
    case RenderFailure::Kind::overBudget:
        return {ImagingError::Kind::overBudget, QStringLiteral("An intermediate image is larger than the pixel limit")};
    case RenderFailure::Kind::outOfMemory:
        return {ImagingError::Kind::outOfMemory, QStringLiteral("Not enough memory to render the image")};
    }
    return {ImagingError::Kind::outOfMemory, {}};
}

// Checks the rectangle and turns it into whole pixels.
std::expected<PixelRect, ImagingError> pixelRegion(const Rect& rect, std::int64_t budget) {
    if (rect.isNull() || rect.isInfinite() || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
        !std::isfinite(rect.width) || !std::isfinite(rect.height) || std::abs(rect.x) > 1e12 || std::abs(rect.y) > 1e12)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize,
                                            QStringLiteral("Cannot render an unbounded or invalid rectangle")});
    const Rect r = rect.integral();
    if (auto ok = Bitmap::checkSize(std::int64_t(r.width), std::int64_t(r.height), budget); !ok) {
        const auto kind = ok.error().kind == BitmapError::Kind::overBudget ? ImagingError::Kind::overBudget
                                                                           : ImagingError::Kind::invalidSize;
        return std::unexpected(ImagingError{kind, ok.error().message});
    }
    return PixelRect{std::int64_t(r.x), std::int64_t(r.y), std::int64_t(r.width), std::int64_t(r.height)};
}

std::int64_t tileRowsFor(const PixelRect& region, std::int64_t stripPixels) {
    return std::max<std::int64_t>(64, stripPixels / std::max<std::int64_t>(1, region.width));
}

// Renders (or strips) of fewer pixels than this whose sources keep no rows over a run go
// in chunks handed out in turn rather than in runs: a tile of the wavelet denoise
// (0.3 MP), and the loops that follow it on the same rows, took 20 % longer after a
// render in runs, while a megapixel and more gain from each thread's tables staying in
// its caches (the 24 MP colour steps 14 %, the film grain 8 %).
constexpr std::int64_t kRunsFromPixels = std::int64_t(1) << 20;

// Runs `prepare`, turning the failures of preparing a strip into the render's error.
template <typename F>
std::optional<ImagingError> preparing(F&& prepare) {
    try {
        prepare();
    } catch (const RenderFailure& f) {
        return failure(f.kind);
    } catch (const std::bad_alloc&) {
        return failure(RenderFailure::Kind::outOfMemory);
    }
    return std::nullopt;
}

// Runs the prepared graph over the region band by band; rowSink(y, rowFromTop, pixels).
// Large renders go tile by tile (full-width strips of about stripPixels); each tile's
// halo is recomputed, which costs a few per cent.
// Each finished tile goes to tileDone(firstRowFromTop, rowCount), which returns false
// to stop.
template <typename Sink, typename TileDone>
std::expected<void, ImagingError> run(const Image& image, const PixelRect& region, std::int64_t budget,
                                      std::int64_t stripPixels, const RenderContext::KeepGoing& keepGoing,
                                      Sink&& sink, TileDone&& tileDone) {
    const std::int64_t tileRows = tileRowsFor(region, stripPixels);
    const std::shared_ptr<PlaneRecycler>& recycler = PlaneRecycler::shared();
    const bool striped = tileRows < region.height && !image.isEmpty();
    const auto tileAt = [&](std::int64_t t0) {
        const std::int64_t t1 = std::min(region.height, t0 + tileRows);
        return PixelRect{region.x, region.maxY() - t1, region.width, t1 - t0};
    };
    // Shared planes hand the rows the next strip also needs (its blur margins) on, so
    // that nothing upstream of them is computed twice.
    StripCarry carry;
    // Helpers asleep are woken while the graph is planned, so that they are looking by
    // its first loop.
    if (region.height > rowGrain(region.width)) wakeHelpers();
    for (std::int64_t t0 = 0; t0 < region.height; t0 += tileRows) {
        const PixelRect tile = tileAt(t0);
        std::atomic<bool> stopped{false};
        const auto failed = preparing([&] {
            PrepareContext ctx(keepGoing, budget, recycler);
            if (striped) ctx.setStripCarry(&carry), ctx.setTakesLargerBlocks(t0 > 0 && tile.height < tileRows);
            const RowSourcePtr root = image.isEmpty() ? transparentSource() : ctx.prepareRoot(*image.node(), tile);
            // A piece's run reaches to the end of the thread's run as it stands: a source
            // keeping rows over a run may make its next rows ahead, together (another
            // thread taking over the run's rest wastes at most those).
            const auto rows = [&](std::int64_t r0, std::int64_t r1, std::int64_t runEnd) {
                if (stopped.load(std::memory_order_relaxed)) return;
                if (keepGoing && !keepGoing()) {
                    stopped = true;
                    return;
                }
                root->beginRun(region.maxY() - 1 - (t0 + r0), region.maxY() - (t0 + runEnd));
                for (std::int64_t r = t0 + r0; r < t0 + r1; ++r) sink(region.maxY() - 1 - r, int(r), *root);
            };
            // Each thread goes down a run of consecutive rows: the tables a colour run reads
            // (its lattice above all) serve neighbouring rows alike and stay in the thread's
            // caches, and sources that keep rows over a run pay their margin once. A run
            // taken over from another thread is at least half as many rows as the margin
            // its sources recompute at its start: a margin row costs a fraction of a whole
            // one (the mask's horizontal pass and its input, not what reads it), so taking
            // over half of what is left pays while that half is longer than the margin's
            // cost, and a thread that would otherwise wait takes over all but the last few
            // rows.
            const int margin = root->runMargin();
            if (margin > 0 || tile.width * tile.height >= kRunsFromPixels)
                parallelRuns(tile.height, runPieceRows(tile.width), std::max(1, margin / 2), rows);
            else
                parallelFor(tile.height, balancedGrain(tile.height, rowGrain(tile.width)),
                            [&](std::int64_t r0, std::int64_t r1) { rows(r0, r1, r1); });
        });
        if (failed) return std::unexpected(*failed);
        // The strip's planes are gone (with its root and context) but what the carry keeps.
        if (stopped || !tileDone(t0, tile.height)) return std::unexpected(failure(RenderFailure::Kind::cancelled));
        carry.nextStrip();
        if (!striped || t0 + tileRows >= region.height) continue;
        // The next strip planned ahead: the kept planes shrink to the rows it takes from
        // them before it allocates its own.
        if (const auto failedAhead = preparing([&] {
                PrepareContext next(keepGoing, budget, recycler);
                next.setStripCarry(&carry);
                next.planRoot(*image.node(), tileAt(t0 + tileRows));
                carry.keepOnlyPlanned(next);
            }))
            return std::unexpected(*failedAhead);
    }
    return {};
}

}  // namespace

namespace {

// Row y of the source from x0 as 8-bit pixels: what the source encodes itself, the rest
// rendered to floats and encoded here.
void encodeSourceRow(const RowSource& root, std::int64_t y, std::int64_t x0, int width, std::uint8_t* dst) {
    const int done = root.encodedRow(y, x0, width, dst);
    if (done >= width) return;
    ScratchRow scratch(std::size_t(width - done) * 4);
    root.row(y, x0 + done, width - done, scratch.data());
    encodeSRGB8Row(scratch.data(), dst + 4 * std::size_t(done), width - done);
}

}  // namespace

std::expected<void, ImagingError> RenderContext::renderInto(const Image& image, const Rect& rect, Bitmap& target,
                                                            const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    if (target.width() != region->width || target.height() != region->height)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize,
                                            QStringLiteral("The bitmap does not have the size of the rectangle")});
    std::uint8_t* bits = target.mutableBits();
    const std::int64_t stride = target.bytesPerRow();
    const int width = int(region->width);
    return run(image, *region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        encodeSourceRow(root, y, region->x, width, bits + stride * r);
    }, [](std::int64_t, std::int64_t) { return true; });
}

std::expected<void, ImagingError> RenderContext::renderRows(const Image& image, const Rect& rect, const RowsSink& sink,
                                                            const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    const std::int64_t stripRows = std::min(region->height, tileRowsFor(*region, stripPixels_));
    auto strip = Bitmap::allocateRecycled(int(region->width), int(stripRows), pixelBudget_);
    if (!strip) return std::unexpected(ImagingError{ImagingError::Kind::outOfMemory, strip.error().message});
    std::uint8_t* bits = strip->mutableBits();
    const std::int64_t stride = strip->bytesPerRow();
    const int width = int(region->width);
    std::int64_t stripTop = 0;  // the strip's first row from the top of the rectangle
    return run(image, *region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        encodeSourceRow(root, y, region->x, width, bits + stride * (r - stripTop));
    }, [&](std::int64_t first, std::int64_t count) {
        stripTop = first + count;
        return sink(bits, stride, int(count));
    });
}

std::expected<void, ImagingError> RenderContext::renderInto(const Image& image, const FloatPlane& plane,
                                                            const KeepGoing& keepGoing) const {
    if (plane.isNull() || plane.width <= 0 || plane.height <= 0)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize, QStringLiteral("No pixels to render into")});
    const PixelRect region{plane.x, plane.y, plane.width, plane.height};
    return run(image, region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        root.row(y, plane.x, plane.width, plane.rowFromTop(r));
    }, [](std::int64_t, std::int64_t) { return true; });
}

std::expected<Bitmap, ImagingError> RenderContext::renderBitmap(const Image& image, const Rect& rect,
                                                                const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    // An image that is exactly a bitmap, asked for whole, is already rendered.
    if (const Bitmap* backing = image.backingBitmap(); backing && image.extent() == rect) return *backing;
    auto bitmap = Bitmap::allocateRecycled(int(region->width), int(region->height), pixelBudget_);
    if (!bitmap) {
        const auto kind = bitmap.error().kind == BitmapError::Kind::outOfMemory ? ImagingError::Kind::outOfMemory
                                                                                : ImagingError::Kind::overBudget;
        return std::unexpected(ImagingError{kind, bitmap.error().message});
    }
    if (auto ok = renderInto(image, rect, *bitmap, keepGoing); !ok) return std::unexpected(ok.error());
    return std::move(*bitmap);
}

std::expected<FloatPlane, ImagingError> RenderContext::renderPlane(const Image& image, const Rect& rect,
                                                                   const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    FloatPlane plane;
    try {
        PrepareContext allocator({}, pixelBudget_);
        plane = allocator.allocate(*region);
    } catch (const RenderFailure& f) {
        return std::unexpected(failure(f.kind));
    }
    if (auto ok = renderInto(image, plane, keepGoing); !ok) return std::unexpected(ok.error());
    return plane;
}

Image RenderContext::materialised(const Image& image, const KeepGoing& keepGoing) const {
    const Image moved = image.movedToOrigin();
    const Rect r = moved.extent().integral();
    if (moved.isEmpty() || r.isInfinite() || r.width <= 1 || r.height <= 1) return moved;
    if (const Bitmap* bitmap = moved.backingBitmap(); bitmap && moved.extent() == r) return moved;
    auto bitmap = renderBitmap(moved, r, keepGoing);
    if (!bitmap) return moved;
    return Image::fromBitmap(*bitmap);
}

}  // namespace quill
