/*
 * Follows the brush over the preview, paints its feedback and reports strokes through callbacks.
 * press() opens a stroke under a new epoch, move() extends it, and finishStroke(), reached from
 * release() or from switching drawing off, closes it and marks its epoch as awaited. The live line
 * then goes at the first of three events: a new revision in setMaskOverlay(), the timer of
 * startFallback(), or the next press(), which replaces it. Positions are kept in content points
 * and become image pixels just for the callbacks.
 */
#include "Views/Editor/InpaintMaskOverlay.h"

#include "Views/Editor/PreviewOverlayGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

constexpr double ringShadowDrop = 0.5;
constexpr double ringShadowRadius = 1;

QColor paintColor(double alpha) { return QColor::fromRgbF(1, 0, 0, static_cast<float>(alpha)); }
QColor eraseColor(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

// The area a segment of the live line covers, its antialiased edge included.
QRectF segmentRect(QPointF a, QPointF b, double lineWidth) {
    // For a width of 10 the margin is 6, so a segment from (0, 0) to (20, 0) covers (-6, -6) to
    // (26, 6).
    const double m = lineWidth / 2 + 1;
    return QRectF(QPointF(std::min(a.x(), b.x()) - m, std::min(a.y(), b.y()) - m),
                  QPointF(std::max(a.x(), b.x()) + m, std::max(a.y(), b.y()) + m));
}

QRectF boundsOf(const std::vector<QPointF>& points, double lineWidth) {
    if (points.empty()) return {};
    QRectF bounds = segmentRect(points.front(), points.front(), lineWidth);
    // Joining the points' squares covers the segments too, because a rectangle that holds both
    // ends of a segment holds all that lies between.
    for (const QPointF& p : points) bounds = bounds.united(segmentRect(p, p, lineWidth));
    return bounds;
}

}  // namespace

InpaintMaskOverlay::InpaintMaskOverlay(QObject* parent) : QObject(parent) {}

// ---- inputs ----

void InpaintMaskOverlay::setImagePixelSize(QSize pixelSize) {
    if (pixelSize == pixelSize_) return;
    pixelSize_ = pixelSize;
    repaint();
}

void InpaintMaskOverlay::setMaskOverlay(const QImage& image, int revision) {
    // Compared before revision_ is overwritten. revision_ starts empty, so the first call counts
    // as new whatever its number.
    const bool newRevision = revision_ != revision;
    revision_ = revision;
    if (image.isNull()) {
        maskPixmap_ = {};
    } else if (newRevision || maskPixmap_.isNull()) {
        maskPixmap_ = QPixmap::fromImage(image);
    }
    // Applies to a null image too, so an answer without a mask still removes the line. press()
    // empties awaitingEpoch_, which protects the points of a stroke in progress.
    if (newRevision && awaitingEpoch_ && *awaitingEpoch_ == strokeEpoch_) {
        livePoints_.clear();
        awaitingEpoch_.reset();
    }
    repaint();
}

void InpaintMaskOverlay::setBrushRadiusImagePx(double radius) {
    if (radius == radiusImagePx_) return;
    // ringRect() depends on the current radius, so the old ring's area is requested before the
    // change and the new one after it. Otherwise a shrinking brush would leave the old ring's rim
    // on screen.
    if (cursor_) repaint(ringRect(*cursor_));
    radiusImagePx_ = radius;
    if (cursor_) repaint(ringRect(*cursor_));
    if (!livePoints_.empty()) repaint();  // the line's width follows the brush
}

void InpaintMaskOverlay::setErasing(bool erasing) {
    if (erasing == erasing_) return;
    erasing_ = erasing;
    repaint();
}

void InpaintMaskOverlay::setDrawingEnabled(bool enabled) {
    if (enabled == drawingEnabled_) return;
    // Stored before finishStroke() runs, so its onStrokeEnd handler already finds drawing off, and
    // a repeated call from there returns at the check above.
    drawingEnabled_ = enabled;
    if (!enabled) {
        if (strokeActive_) finishStroke();
        moveCursor(std::nullopt);
    }
}

// ---- geometry ----

QSizeF InpaintMaskOverlay::pointSize() const {
    return host() ? host()->contentPointSize() : QSizeF(pixelSize_);
}

double InpaintMaskOverlay::brushRadius() const {
    return BrushGeometry::radiusInPoints(radiusImagePx_, pointSize(), QSizeF(pixelSize_));
}

QRectF InpaintMaskOverlay::ringRect(QPointF center) const {
    // A diameter of 20 around (50, 50) has a margin of 2 and gives a rectangle at (38, 38), 24
    // wide and 24.5 high; the extra half point holds the dropped shadow.
    const double d = BrushGeometry::ringDiameter(brushRadius());
    const double m = ringShadowRadius + 1;
    return QRectF(center.x() - d / 2 - m, center.y() - d / 2 - m, d + 2 * m, d + 2 * m + ringShadowDrop);
}

QPointF InpaintMaskOverlay::limited(QPointF point) const {
    const QSizeF p = pointSize();
    // std::clamp needs an upper bound no lower than its lower one. A default QSize is -1 by -1, so
    // without a host or an image size the bounds become 0 to 0.
    return {std::clamp(point.x(), 0.0, std::max(0.0, p.width())), std::clamp(point.y(), 0.0, std::max(0.0, p.height()))};
}

QPointF InpaintMaskOverlay::pixelPoint(QPointF contentPoint) const {
    return imagePixelPoint(contentPoint, QSizeF(pixelSize_), pointSize());
}

// ---- pointer ----

bool InpaintMaskOverlay::hitTest(QPointF point) const {
    const QSizeF p = pointSize();
    return drawingEnabled_ && point.x() >= 0 && point.y() >= 0 && point.x() <= p.width() && point.y() <= p.height();
}

void InpaintMaskOverlay::moveCursor(std::optional<QPointF> point, const QRectF& alsoRepaint) {
    // The old ring's rectangle must be taken before cursor_ changes. Both rings and the caller's
    // area are joined so that one repaint covers them.
    QRectF dirty = alsoRepaint;
    if (cursor_) dirty = dirty.united(ringRect(*cursor_));
    cursor_ = point;
    if (cursor_) dirty = dirty.united(ringRect(*cursor_));
    if (!dirty.isEmpty()) repaint(dirty);
}

void InpaintMaskOverlay::press(QPointF point) {
    if (!drawingEnabled_) return;
    const QPointF l = limited(point);
    const double width = BrushGeometry::lineWidth(brushRadius());
    // A line still waiting for its mask image gives way to the new stroke.
    const QRectF dirty = boundsOf(livePoints_, width).united(segmentRect(l, l, width));
    strokeActive_ = true;
    // With a new number, a timer still running for an earlier stroke finds no match and cannot
    // clear this one.
    ++strokeEpoch_;
    awaitingEpoch_.reset();
    livePoints_.assign(1, l);
    moveCursor(l, dirty);
    if (onStrokeBegin) onStrokeBegin(pixelPoint(l));
}

void InpaintMaskOverlay::move(QPointF point) {
    if (!strokeActive_) return;  // drawing was switched off during this drag
    const QPointF l = limited(point);
    const double r = brushRadius();
    QRectF dirty;
    if (livePoints_.empty()) {
        livePoints_.push_back(l);
        dirty = segmentRect(l, l, BrushGeometry::lineWidth(r));
    } else if (const QPointF last = livePoints_.back();
               std::hypot(l.x() - last.x(), l.y() - last.y()) >= BrushGeometry::minimumStep(r)) {
        // The distance counts from the last kept point, so slow movement adds up: with a step of
        // 7, three moves of 3 along a line keep just the third, 9 away.
        livePoints_.push_back(l);
        dirty = segmentRect(last, l, BrushGeometry::lineWidth(r));
    }
    moveCursor(l, dirty);
    if (onStrokeMove) onStrokeMove(pixelPoint(l));
}

void InpaintMaskOverlay::release(QPointF) {
    if (!strokeActive_) return;  // already ended when drawing was switched off
    finishStroke();
}

void InpaintMaskOverlay::hover(QPointF point) {
    if (!drawingEnabled_) return;
    const QSizeF p = pointSize();
    const bool inside = point.x() >= 0 && point.y() >= 0 && point.x() <= p.width() && point.y() <= p.height();
    moveCursor(inside ? std::optional<QPointF>(point) : std::nullopt);
}

void InpaintMaskOverlay::leave() { moveCursor(std::nullopt); }

void InpaintMaskOverlay::finishStroke() {
    // Inactive before the owner hears of it, so an owner that switches drawing off
    // in its handler does not end the stroke a second time.
    strokeActive_ = false;
    const int epoch = strokeEpoch_;
    // Set before onStrokeEnd, because the owner may hand back the new mask within that call and
    // setMaskOverlay() drops the line only while its epoch is awaited.
    awaitingEpoch_ = epoch;
    moveCursor(std::nullopt);
    startFallback(epoch);
    if (onStrokeEnd) onStrokeEnd();
}

void InpaintMaskOverlay::startFallback(int epoch) {
    QTimer::singleShot(fallbackDelayMs_, this, [this, epoch] {
        // An empty optional differs from every number, so an answered stroke ends here. If strokes
        // 4 and 5 both end before the first timer fires, 5 is awaited: the timer for 4 returns and
        // the one for 5 clears the line.
        if (awaitingEpoch_ != epoch) return;
        const QRectF dirty = boundsOf(livePoints_, BrushGeometry::lineWidth(brushRadius()));
        livePoints_.clear();
        awaitingEpoch_.reset();
        if (!dirty.isEmpty()) repaint(dirty);
    });
}

// ---- drawing ----

void InpaintMaskOverlay::paintRing(QPainter& painter, const Ring& ring) {
    const double d = ring.diameter;
    const QRectF circle(ring.center.x() - d / 2, ring.center.y() - d / 2, d, d);
    const double width = ring.erasing ? 1.5 : 1.25;
    // A pen is centred on its path, so the inset puts the line's outer edge on the circle:
    // diameter 20 and width 1.5 give an ellipse 18.5 across.
    const QRectF inner = circle.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPen line(ring.erasing ? eraseColor(0.95) : paintColor(0.95), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths, so the division turns them into points: 4 / 1.5 times 1.5 is
    // 4. The shadow's pen is 2.5 wide and needs its own division, or its dashes would grow to
    // about 6.7 and drift from the line's.
    if (ring.erasing) line.setDashPattern({4 / width, 3 / width});
    QPen shadow = line;
    shadow.setColor(QColor::fromRgbF(0, 0, 0, 0.35f));
    shadow.setWidthF(width + ringShadowRadius);
    if (ring.erasing) shadow.setDashPattern({4 / shadow.widthF(), 3 / shadow.widthF()});

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(shadow);
    painter.drawEllipse(inner.translated(0, ringShadowDrop));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring.erasing ? eraseColor(0.12) : paintColor(0.18));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(line);
    painter.drawEllipse(inner);
    painter.restore();
}

void InpaintMaskOverlay::paintLiveStroke(QPainter& painter, const std::vector<QPointF>& points, double lineWidth,
                                         bool erasing, const QRectF& exposed) {
    if (points.empty()) return;
    const QColor color = erasing ? eraseColor(0.45) : paintColor(0.40);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A single point has no segment for the loop below, so a click is drawn as a dot as wide as
    // the line.
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(points.front(), lineWidth / 2, lineWidth / 2);
        painter.restore();
        return;
    }
    // One path of the runs that meet the exposed area: stroked as a whole, the
    // translucent line stays even where runs cross.
    const double m = lineWidth / 2 + 1;
    // Widened so that a segment beside the exposed area counts when its thickness reaches in: at a
    // line width of 10 and a left edge at 100, segments reaching x = 94 are kept. A null area
    // means no limit.
    const QRectF area = exposed.isEmpty() ? QRectF() : exposed.adjusted(-m, -m, m, m);
    QPainterPath path;
    bool inRun = false;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1], b = points[i];
        const bool meets = area.isNull() || (std::max(a.x(), b.x()) >= area.left() &&
                                             std::min(a.x(), b.x()) <= area.right() &&
                                             std::max(a.y(), b.y()) >= area.top() &&
                                             std::min(a.y(), b.y()) <= area.bottom());
        if (!meets) {
            inRun = false;
            continue;
        }
        if (!inRun) path.moveTo(a);
        path.lineTo(b);
        inRun = true;
    }
    painter.setBrush(Qt::NoBrush);
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
    painter.restore();
}

void InpaintMaskOverlay::paint(QPainter& painter, const PreviewPaintContext& context) {
    const QSizeF p = context.pointSize;
    if (p.isEmpty()) return;
    if (!maskPixmap_.isNull()) {
        const QRectF target = QRectF(QPointF(0, 0), p).intersected(context.exposedContent);
        if (!target.isEmpty()) {
            // The source rectangle is in mask pixels. With a mask 1600 wide on 400 points the
            // scale is 4, so a strip at x = 100, 50 wide, reads 200 pixels from 400.
            const double sx = maskPixmap_.width() / p.width(), sy = maskPixmap_.height() / p.height();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, maskPixmap_,
                               QRectF(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy));
        }
    }
    const double r = BrushGeometry::radiusInPoints(radiusImagePx_, p, QSizeF(pixelSize_));
    paintLiveStroke(painter, livePoints_, BrushGeometry::lineWidth(r), erasing_, context.exposedContent);
    if (drawingEnabled_ && cursor_) paintRing(painter, {*cursor_, BrushGeometry::ringDiameter(r), erasing_});
}

}  // namespace quill
