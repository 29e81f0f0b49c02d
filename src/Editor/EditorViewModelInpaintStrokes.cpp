// EditorViewModel: painting the inpainting mask — display points carried into mask
// pixels, stamping strokes, and saving the mask file when a stroke ends.
#include "Editor/EditorViewModel.h"

#include "Editor/InpaintMaskWriter.h"
#include "Editor/InpaintStrokeStamps.h"
#include "Platform/Log.h"
#include "Render/GeometryMapping.h"
#include "Render/GeometryStage.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// Scale differences below this are rounding, not a reduced display.
constexpr double kSizeTolerance = 0.001;
// Clamped coordinates stop this far short of the canvas side, so a point on the far edge still
// falls in the last pixel: on a canvas 100 wide the largest x is 99.999.
constexpr double kClampMargin = 0.001;
// The shortest move that stamps, as a share of the brush size.
constexpr double kMinimumMoveFactor = 0.35;

// The comparisons are false for NaN as well, so a NaN side is turned away together with empty and
// one-pixel sizes before it is used as a divisor or an extent.
bool largerThanOne(Size s) { return s.width > 1 && s.height > 1; }

Size outputSize(const EditAdjustments& display, const Rect& extent) {
    return geometryOutputSize(extent.size(), display, display.frameStyle != PhotoFrameStyle::none);
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- display points to mask pixels ----

Point EditorViewModel::fullResolutionPoint(const EditAdjustments& display, Point point) const {
    const Size shown = displayPixelSize();
    const auto extent = shownImageExtent();
    if (!largerThanOne(shown) || !extent || !largerThanOne(extent->size())) return point;
    const Size output = outputSize(display, *extent);
    if (!largerThanOne(output)) return point;
    // An output 4000 wide shown 1000 wide gives rx = 4, so display x 250 becomes 1000. Each axis
    // has its own ratio.
    const double rx = output.width / shown.width, ry = output.height / shown.height;
    if (std::abs(rx - 1) <= kSizeTolerance && std::abs(ry - 1) <= kSizeTolerance) return point;
    return {point.x * rx, point.y * ry};
}

// Scales the display point up to the full-size output, takes it back through the geometry edits to
// the source, then clamps it to the canvas. Without geometry edits the scaled point is used
// directly.
std::optional<Point> EditorViewModel::maskPixelPoint(Point displayPoint, const InpaintMaskCanvas& canvas) const {
    const EditAdjustments display = displayAdjustments();
    const Point q = fullResolutionPoint(display, displayPoint);
    Point p = q;
    const auto extent = shownImageExtent();
    if (display.hasGeometryEdits() && extent) {
        const Size output = outputSize(display, *extent);
        if (largerThanOne(output)) {
            // Core Image coordinates (origin bottom left) on the way through the geometry.
            const auto source = mapPointToSource(display, true, {q.x, output.height - q.y}, *extent);
            // The geometry has no source position for this point. The stroke methods then skip the
            // event instead of painting at a made-up place.
            if (!source) return std::nullopt;
            // The flip back uses the source height, not the output height, because the point has
            // left the output's space: with an extent 3000 high, source y 1000 becomes mask y
            // 2000.
            p = {source->x, extent->height - source->y};
        }
    }
    // Written as v > 0 ? v : 0 so that NaN ends at 0 like a negative value does; std::clamp would
    // let NaN through.
    const auto clamp = [](double v, int side) { return std::min(v > 0 ? v : 0.0, side - kClampMargin); };
    return Point{clamp(p.x, canvas.width()), clamp(p.y, canvas.height())};
}

double EditorViewModel::brushRadiusInImagePixels(Point point) const {
    const double r0 = std::max(1.0, inpaintBrushSize_);
    const EditAdjustments display = displayAdjustments();
    const auto extent = shownImageExtent();
    if (display.hasGeometryEdits() && extent) {
        const Size output = outputSize(display, *extent);
        if (!(output.height > 1)) return r0;
        const Point q = fullResolutionPoint(display, point);
        const auto s1 = mapPointToSource(display, true, {q.x, output.height - q.y}, *extent);
        const auto s2 = mapPointToSource(display, true, {q.x + r0, output.height - q.y}, *extent);
        // A probe that misses the source leaves nothing to measure, so the brush size itself
        // serves as the radius.
        if (!s1 || !s2) return r0;
        return std::max(1.0, distance(*s1, *s2));
    }
    if (!(displayPixelSize().width > 1)) return r0;
    // Without geometry edits only the display scale matters. The offset is added before the
    // scaling, so a brush of 20 on an output shown at a quarter of its width measures 80.
    const Point p1 = fullResolutionPoint(display, {point.x + r0, point.y});
    const Point p2 = fullResolutionPoint(display, point);
    return std::max(1.0, distance(p1, p2));
}

// ---- the canvas and its strokes ----

std::shared_ptr<InpaintMaskCanvas> EditorViewModel::ensureInpaintMaskCanvas() {
    const auto size = workingImagePixelSize();
    if (!size) return nullptr;
    if (inpaintMaskCanvas_ && inpaintMaskCanvas_->width() == size->width() &&
        inpaintMaskCanvas_->height() == size->height()) {
        return inpaintMaskCanvas_;
    }
    // A painted mask of another size is not thrown away by a stray brush event.
    if (inpaintMaskCanvas_ && inpaintMaskCanvas_->hasPaint()) return nullptr;
    // Reached only when there is no canvas or when an unpainted one has another size, so replacing
    // it loses no strokes.
    setInpaintMaskCanvas(InpaintMaskCanvas::create(std::max(1, size->width()), std::max(1, size->height())));
    return inpaintMaskCanvas_;
}

// Painting raises the has-paint flag at once. Erasing leaves it alone, since one stamp cannot tell
// whether paint remains elsewhere; endInpaintStroke settles that by scanning the bytes.
void EditorViewModel::stampInpaintSegment(InpaintMaskCanvas& canvas, Point from, Point to, double radius) {
    const bool erase = inpaintBrushMode_ == InpaintBrushMode::eraser;
    for (const Point& centre : inpaintStampCentres(from, to, radius)) canvas.stamp(erase, centre.x, centre.y, radius);
    if (!erase) canvas.setHasPaint(true);
}

void EditorViewModel::beginInpaintStroke(Point displayPoint) {
    if (!paints(inpaintBrushMode_)) return;
    if (inpaintBrushMode_ == InpaintBrushMode::eraser && !hasInpaintMask_) return;
    const auto canvas = ensureInpaintMaskCanvas();
    if (!canvas) return;
    const auto p = maskPixelPoint(displayPoint, *canvas);
    if (!p) return;
    setInpaintMaskVisible(true);
    // endInpaintStroke saves the mask file only under this policy, so a stroke begun while the
    // policy was unknown would otherwise not be written.
    setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    setInpaintStrokeLastPoint(*p);
    // The segment starts and ends at the same point, so a click without any drag still leaves a
    // mark.
    stampInpaintSegment(*canvas, *p, *p, std::max(1.0, brushRadiusInImagePixels(displayPoint)));
}

void EditorViewModel::continueInpaintStroke(Point displayPoint) {
    if (!paints(inpaintBrushMode_)) return;
    if (inpaintBrushMode_ == InpaintBrushMode::eraser && !hasInpaintMask_) return;
    // The canvas can be dropped while the pointer is down; the move then counts as the start of a
    // stroke, which creates a canvas and sets the last point.
    if (!inpaintMaskCanvas_) {
        beginInpaintStroke(displayPoint);
        return;
    }
    const auto canvas = inpaintMaskCanvas_;
    const auto p = maskPixelPoint(displayPoint, *canvas);
    if (!p) return;
    const auto last = inpaintStrokeLastPoint_;
    // With a brush size of 40 a move below 14 stamps nothing. The last point is not advanced
    // either, so slow small moves add up until they reach the threshold.
    if (last && distance(*p, *last) < std::max(1.0, kMinimumMoveFactor * inpaintBrushSize_)) return;
    // With no last point the segment shrinks to a single dot at the current position.
    stampInpaintSegment(*canvas, last.value_or(*p), *p, std::max(1.0, brushRadiusInImagePixels(displayPoint)));
    setInpaintStrokeLastPoint(*p);
}

void EditorViewModel::endInpaintStroke() {
    setInpaintStrokeLastPoint(std::nullopt);
    // Only erasing can empty the mask, so only the eraser pays for a scan of the bytes. It has to
    // run before the has-mask state is updated below.
    if (inpaintBrushMode_ == InpaintBrushMode::eraser && inpaintMaskCanvas_) {
        const auto& bytes = inpaintMaskCanvas_->bytes();
        inpaintMaskCanvas_->setHasPaint(std::ranges::any_of(bytes, [](std::uint8_t b) { return b != 0; }));
    }
    updateHasInpaintMask();
    refreshInpaintMaskOverlay(false);
    if (inpaintMaskDiskPolicy_ == InpaintMaskDiskPolicy::mirrorCanvas && sourceImageURL_) saveInpaintMaskAfterStroke();
}

// ---- the mask file after a stroke ----

void EditorViewModel::saveInpaintMaskAfterStroke() {
    // Before the open has read the photo's own state, the canvas is not the photo's.
    if (!documentReady_) return;
    // The number marks this save as the newest. A save still waiting for the stored mask compares
    // it afterwards and gives up if it has moved on.
    const std::uint64_t generation = ++inpaintMaskSaveGeneration_;
    // The task holds the model weakly and copies the path and session, so a waiting save neither
    // keeps the editor alive nor follows it to another photo.
    TaskHandle::start([weak = weak_from_this(), path = *sourceImageURL_, session = loadSession_, generation,
                       loading = inpaintMaskLoadTask_](CancellationToken) {
        return runInpaintMaskSave(weak, path, session, generation, loading);
    });
}

// The parameters are taken by value because the coroutine frame must own them across its
// suspensions. The model is locked anew after each wait.
QCoro::Task<> EditorViewModel::runInpaintMaskSave(std::weak_ptr<EditorViewModel> weak, QString photoPath,
                                                  QUuid session, std::uint64_t generation, TaskHandle pendingLoad) {
    InpaintMaskChange change;
    if (pendingLoad.isValid() && !pendingLoad.isFinished()) {
        // The stored mask may still replace the canvas: the file follows what the
        // canvas holds once it has, unless another photo, a clear or a later save
        // came meanwhile.
        co_await pendingLoad.wait();
        const auto model = weak.lock();
        if (!model || model->loadSession_ != session || model->sourceImageURL_ != photoPath ||
            model->inpaintMaskSaveGeneration_ != generation) {
            co_return;
        }
        // The policy and canvas are read only now, because the finished load may have changed
        // them.
        change = InpaintMaskChange::mirroring(model->inpaintMaskDiskPolicy_, model->inpaintMaskCanvas_);
    } else {
        // Runs at once within the stroke's end: this is the canvas the stroke left.
        const auto model = weak.lock();
        if (!model) co_return;
        change = InpaintMaskChange::mirroring(model->inpaintMaskDiskPolicy_, model->inpaintMaskCanvas_);
    }
    if (change.kind == InpaintMaskChange::Kind::none) co_return;
    // The job carries its own path and change and does not touch the model, so it can finish after
    // the editor is gone.
    auto writing = inpaintMaskWriter().submit(
        [photoPath, change = std::move(change)] { return applyInpaintMaskChange(photoPath, change); });
    const auto written = co_await writing;
    if (written) co_return;
    qCWarning(logCategory("Inpaint")) << "Saving the mask failed:" << written.error().message;
    const auto model = weak.lock();
    // The log gets every failed write, but the status message appears only while the same load
    // session is current, so it is not shown over another photo.
    if (model && model->loadSession_ == session) model->setStatusMessage(StatusMessage("status.saveFailed"));
}

}  // namespace quill
