#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>

// Turns images into pixels.
//
// A render evaluates the image's graph for a rectangle of whole pixels: first the
// neighbourhood filters compute what they need (each on all cores), then the output
// is produced in bands of rows on all cores, each row running the whole fused chain
// of per-pixel operations while it is in cache (each thread down one long run of rows
// where a source keeps rows over a run, RowSource::beginRun). Between bands (and between the
// neighbourhood steps) the render asks its keep-going check and stops with
// `cancelled` when told to. Pass CancellationToken::keepGoing() for task cancellation
// or any thread-safe predicate (a render-generation check) for polling.
//
// A context holds no pixels between renders (intermediates are never cached), so one
// context may serve every thread at once.
namespace quill {

struct ImagingError {
    enum class Kind { invalidSize, overBudget, outOfMemory, cancelled };
    Kind kind;
    QString message;
};

class RenderContext {
public:
    // Large renders go in full-width strips of about this many pixels, so that the
    // planes of neighbourhood filters stay a few tens of megabytes whatever the photo's
    // size. A neighbourhood filter computes its strip's margin (what it needs around
    // the strip) again in the next strip; a shared plane (Kernel.h: sharedPlane) hands
    // the rows the next strip needs on, so what lies before it runs once per pixel.
    // Between strips only those rows are kept (the next strip is planned ahead), and the
    // short last strip reuses the planes of the ones before it (PlaneRecycler), so a
    // render holds a few strips' planes beside its output whatever the photo's height.
    static constexpr std::int64_t kDefaultStripPixels = std::int64_t(5) << 19;  // 2.5 MP

    explicit RenderContext(std::int64_t pixelBudget = Bitmap::kDefaultPixelBudget,
                           std::int64_t stripPixels = kDefaultStripPixels)
        : pixelBudget_(pixelBudget), stripPixels_(stripPixels) {}

    using KeepGoing = std::function<bool()>;

    // The pixels of `rect` (made integral) as 8-bit straight-alpha sRGB, rows from the
    // top of the rectangle.
    std::expected<Bitmap, ImagingError> renderBitmap(const Image& image, const Rect& rect,
                                                     const KeepGoing& keepGoing = {}) const;
    // The same as float RGBA in the working space (linear sRGB, premultiplied), placed
    // at the rectangle's position.
    std::expected<FloatPlane, ImagingError> renderPlane(const Image& image, const Rect& rect,
                                                        const KeepGoing& keepGoing = {}) const;

    // The pixels renderBitmap gives, handed over strip by strip from the top, so that
    // a large render never holds all of them at once: sink(rows, bytesPerRow, count)
    // gets the next `count` rows (the memory is reused for the next strip); a sink that
    // returns false stops the render (`cancelled`).
    using RowsSink = std::function<bool(const std::uint8_t* rows, std::int64_t bytesPerRow, int count)>;
    std::expected<void, ImagingError> renderRows(const Image& image, const Rect& rect, const RowsSink& sink,
                                                 const KeepGoing& keepGoing = {}) const;

    // Renders into existing pixels, so that repeated renders of one size reuse their
    // memory: the plane's own rectangle, or `rect` (made integral, the bitmap's size)
    // into a bitmap. A bitmap shared with other holders is copied first.
    std::expected<void, ImagingError> renderInto(const Image& image, const FloatPlane& target,
                                                 const KeepGoing& keepGoing = {}) const;
    std::expected<void, ImagingError> renderInto(const Image& image, const Rect& rect, Bitmap& target,
                                                 const KeepGoing& keepGoing = {}) const;

    // Fixes an image as pixels, the way results are kept before they are handed on:
    // the image is moved so that its extent starts at the origin; when the integral
    // rectangle of the moved extent is more than 1 pixel wide and high, it is rendered
    // to 8-bit sRGB and the result is an image of that bitmap with extent
    // (0, 0, width, height). Otherwise, or when the render fails, the moved image is
    // returned unrendered.
    Image materialised(const Image& image, const KeepGoing& keepGoing = {}) const;

    std::int64_t pixelBudget() const { return pixelBudget_; }

private:
    std::int64_t pixelBudget_;
    std::int64_t stripPixels_;
};

}  // namespace quill
