/*
 * Keeps the two images, the split and the drag state of a comparison, and leaves drawing to
 * CompareSliderView and measuring to CompareGeometry. The fit rectangle and handle position are
 * computed on demand from the host's size and scale, so painting and hit testing follow the zoom
 * without cached geometry. A pointer sequence runs press, move, release, and only a move turns it
 * into a drag.
 */
#include "Views/Editor/CompareLayer.h"

#include "Views/Editor/CompareSliderView.h"
#include "Views/Editor/OverlayGeometry.h"

#include <cmath>

namespace quill {

namespace {
constexpr double handleHitSideScreen = 56;
}

void CompareLayer::setImages(const QImage& before, const QImage& after) {
    // Compares cache keys, which identify the image data without reading pixels; the same pair
    // again costs no repaint.
    if (before.cacheKey() == before_.cacheKey() && after.cacheKey() == after_.cacheKey()) return;
    before_ = before;
    after_ = after;
    repaint();
}

void CompareLayer::setContentOffset(QSizeF offset) {
    if (offset == offset_) return;
    offset_ = offset;
    repaint();
}

QSizeF CompareLayer::contentSize() const {
    // Without a host the size is empty and the scale is 1, so the geometry can still be asked for.
    const PreviewLayerHost* h = host();
    return h ? h->contentPointSize() : QSizeF();
}

double CompareLayer::scale() const {
    const PreviewLayerHost* h = host();
    return h ? h->contentScale() : 1.0;
}

QRectF CompareLayer::fitRect() const {
    return CompareGeometry::fitRect(CompareGeometry::imageSize(before_.size(), after_.size()), contentSize());
}

QPointF CompareLayer::handleCenter() const {
    return CompareGeometry::handleCenter(fitRect(), split_, contentSize().height(), offset_.height(), scale());
}

void CompareLayer::paint(QPainter& painter, const PreviewPaintContext& context) {
    CompareSliderView::paint(painter, {context.pointSize, before_, after_, split_, context.scale, offset_,
                                       context.palette});
}

bool CompareLayer::hitTest(QPointF point) const {
    const QPointF h = handleCenter();
    const double half = CompareGeometry::metrics(scale(), handleHitSideScreen).hitSide / 2;
    return std::abs(point.x() - h.x()) <= half && std::abs(point.y() - h.y()) <= half;
}

void CompareLayer::press(QPointF point) {
    pressed_ = true;
    pressPoint_ = point;
}

void CompareLayer::move(QPointF point) {
    if (!pressed_) return;
    if (!isDragging_) {
        isDragging_ = true;
        dragStartSplit_ = split_;
        if (onDraggingChanged) onDraggingChanged(true);
    }
    // Measured from the split at the drag's start, so limiting does not build up. From 0.5 on a
    // 400-pt fit width, 100 pt gives 0.75; 300 pt stops at 0.98, and coming back to 100 pt gives
    // 0.75 again.
    split_ = CompareGeometry::splitFromDrag(dragStartSplit_, point.x() - pressPoint_.x(), fitRect().width());
    repaint();
}

void CompareLayer::release(QPointF) { endDrag(); }

// Also clears a press that never moved, which reports nothing. isDragging_ is reset before the
// callback, so calling this again from there does not report the end twice.
void CompareLayer::endDrag() {
    pressed_ = false;
    if (!isDragging_) return;
    isDragging_ = false;
    if (onDraggingChanged) onDraggingChanged(false);
}

}  // namespace quill
