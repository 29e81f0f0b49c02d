/*
 * Paints the crop frame and turns a left-button drag into crop values. A press only stores its
 * point; handleDrag picks the grabbed part at the first movement, and movements then emit
 * cropChanged without touching crop_. The drawn frame follows when setCrop brings a new crop.
 * activeHandle_ and dragIgnored_ hold the choice for the rest of the drag, and endDrag clears
 * both.
 */
#include "Views/Editor/CropFrameOverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quill {

using namespace CropGeometry;

CropFrameOverlay::CropFrameOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

void CropFrameOverlay::setImageSize(QSizeF imageSize) {
    if (imageSize == imageSize_) return;
    imageSize_ = imageSize;
    update();
}

void CropFrameOverlay::setCrop(CropAspectRatio aspect, const CropSettings& crop) {
    if (aspect == aspect_ && crop == crop_) return;
    aspect_ = aspect;
    crop_ = crop;
    update();
}

void CropFrameOverlay::setInteractive(bool interactive) {
    if (interactive == interactive_) return;
    // Ends a running drag first, so the owner gets the false that belongs to its true before mouse
    // events are turned off.
    if (!interactive) endDrag();
    interactive_ = interactive;
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    update();
}

void CropFrameOverlay::setHandleSizes(double handleVisual, double handleHit) {
    handleVisual_ = handleVisual;
    handleHit_ = handleHit;
    update();
}

QRectF CropFrameOverlay::displayRect() const { return CropGeometry::displayRect(imageSize_, size()); }

QRectF CropFrameOverlay::frame() const { return frameInView(imageSize_, size(), aspect_, crop_); }

void CropFrameOverlay::paint(QPainter& painter, const Drawing& d) {
    if (!(d.viewSize.width() > 0 && d.viewSize.height() > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath dimming;
    // With the odd-even rule a point inside both rectangles counts twice and stays clear, while
    // one inside the photo only is filled; this relies on the frame lying within the photo.
    dimming.setFillRule(Qt::OddEvenFill);
    dimming.addRect(d.display);
    dimming.addRect(d.frame);
    painter.fillPath(dimming, QColor::fromRgbF(0, 0, 0, 0.45f));

    const QRectF f = d.frame;
    QPen border(QColor::fromRgbF(1, 1, 1, 0.95f), 1.5);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path, so an inset of half its 1.5 width keeps the border inside: a
    // left edge at 10 is stroked from 10 to 11.5.
    painter.drawRect(f.adjusted(0.75, 0.75, -0.75, -0.75));

    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    for (const double t : {1.0 / 3.0, 2.0 / 3.0}) {
        const double x = f.left() + f.width() * t, y = f.top() + f.height() * t;
        painter.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        painter.drawLine(QPointF(f.left(), y), QPointF(f.right(), y));
    }

    if (d.handles) {
        painter.setPen(Qt::NoPen);
        const double side = d.handleVisual;
        for (const QPointF c : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()}) {
            const QRectF handle(c.x() - side / 2, c.y() - side / 2, side, side);
            // A soft shadow: two widening rings below the handle.
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.12f));
            // The radii grow with the rings, 2 + 1.5 and 2 + 0.5, so their corners stay concentric
            // with the handle's.
            painter.drawRoundedRect(handle.translated(0, 1).adjusted(-1.5, -1.5, 1.5, 1.5), 3.5, 3.5);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.23f));
            painter.drawRoundedRect(handle.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), 2.5, 2.5);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(handle, 2, 2);
        }
    }
    painter.restore();
}

void CropFrameOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, {size(), displayRect(), frame(), interactive_, handleVisual_});
}

void CropFrameOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_) return event->ignore();
    pressed_ = true;
    pressPoint_ = event->position();
    event->accept();
}

void CropFrameOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return event->ignore();
    handleDrag(pressPoint_, event->position() - pressPoint_);
    event->accept();
}

void CropFrameOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return event->ignore();
    endDrag();
    event->accept();
}

void CropFrameOverlay::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

void CropFrameOverlay::handleDrag(QPointF start, QPointF translation) {
    if (!activeHandle_ && !dragIgnored_) {
        const QRectF current = frame();
        const auto hit = hitTest(start, current, handleHit_);
        if (!hit) {
            dragIgnored_ = true;
            return;
        }
        activeHandle_ = hit;
        // frame() follows the crop set during the drag, so the start rectangle is kept and the
        // whole translation applied to it. Moving to 10 and then to 20 shifts it by 20; added to
        // the live frame it would be 30.
        dragStartRect_ = current;
        emit editingChanged(true);
    }
    // Checked again because a listener to editingChanged(true) may have ended the drag, for
    // example through setInteractive(false), leaving activeHandle_ empty.
    if (dragIgnored_ || !activeHandle_) return;
    const QRectF d = displayRect();
    const QRectF dragged = draggedFrame(*activeHandle_, dragStartRect_, translation, d, dragRatio(aspect_, imageSize_));
    const CropSettings values = cropSettingsFromViewRect(dragged, imageSize_, d, aspect_);
    emit cropChanged(values.zoom, values.offsetX, values.offsetY, values.freeAspect);
}

void CropFrameOverlay::endDrag() {
    // Read before the reset, so that only a drag that grabbed something emits false. The state is
    // already clear when the signal goes out, so a call back into endDrag emits nothing more.
    const bool wasActive = activeHandle_.has_value();
    pressed_ = false;
    activeHandle_.reset();
    dragIgnored_ = false;
    if (wasActive) emit editingChanged(false);
}

}  // namespace quill
