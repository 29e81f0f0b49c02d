/*
 * Follows another widget from outside: an event filter on the preview turns its moves, visibility
 * changes and pointer events into one optional point, and the paint step turns that point into a
 * magnified circle. The point changes only through setCursorPoint, which also schedules the
 * repaints, while hideCursor and showCursor share a flag that keeps the blank cursor balanced. The
 * point is in the preview's coordinates and is used unconverted for drawing, which holds only
 * while both widgets cover the same rectangle, so followPreviewGeometry runs at construction and
 * when the preview moves, resizes or is shown.
 */
#include "Views/Editor/ScreenMagnifierOverlay.h"

#include "Views/Editor/PreviewGeometry.h"
#include "Views/Editor/ZoomablePreview.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace quill {
namespace {

constexpr double lensRingWidth = 1.5;
constexpr double shadowRadius = 4;
constexpr double shadowDrop = 2;

}  // namespace

ScreenMagnifierOverlay::ScreenMagnifierOverlay(ZoomablePreview* preview, QWidget* parent)
    : QWidget(parent ? parent : preview->parentWidget()), preview_(preview) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    preview->installEventFilter(this);
    followPreviewGeometry();
}

ScreenMagnifierOverlay::~ScreenMagnifierOverlay() {
    // Needs preview_ if it is still alive, so that the preview is not left with a blank cursor.
    showCursor();
    if (preview_) preview_->removeEventFilter(this);
}

void ScreenMagnifierOverlay::setPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    // Without a point nothing is drawn, so a new pixmap needs no repaint.
    if (cursor_) update(LoupeGeometry::paintedRect(*cursor_).toAlignedRect());
}

void ScreenMagnifierOverlay::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active) {
        // A pointer at rest sends no move event, so its position is asked for here.
        synchronize();
    } else {
        pointerGone();
    }
}

double ScreenMagnifierOverlay::screenFactor() const {
    const QScreen* s = screen();
    return s ? s->devicePixelRatio() : previewFallbackScreenFactor;
}

// ---- tracking ----

void ScreenMagnifierOverlay::followPreviewGeometry() {
    if (!preview_) return;
    // Goes through global coordinates because the overlay's parent need not be the preview's.
    const QPoint topLeft = parentWidget()->mapFromGlobal(preview_->mapToGlobal(QPoint(0, 0)));
    setGeometry(QRect(topLeft, preview_->size()));
    // isHidden() does not count a preview that is merely waiting for its window to be shown, so
    // the overlay can appear along with it.
    setVisible(!preview_->isHidden());
    raise();
}

bool ScreenMagnifierOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != preview_) return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        followPreviewGeometry();
        break;
    case QEvent::Hide:
        pointerGone();
        hide();
        break;
    case QEvent::MouseMove:
        if (active_) pointerAt(static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::Enter:
        if (active_) pointerAt(static_cast<QEnterEvent*>(event)->position());
        break;
    case QEvent::Leave:
        pointerGone();
        break;
    case QEvent::WindowDeactivate:
        showCursor();  // the loupe stays at its last point
        break;
    case QEvent::WindowActivate:
        if (active_) synchronize();
        break;
    // The filter runs ahead of the preview's own painting. The values compared were stored by the
    // overlay's last paintEvent, so once it has redrawn they match and the requests stop.
    case QEvent::Paint:
        // A new zoom moves the photo under a still pointer.
        if (cursor_ && (preview_->displayedScale() != drawnScale_ || preview_->displayedOffset() != drawnOffset_))
            update(LoupeGeometry::paintedRect(*cursor_).toAlignedRect());
        break;
    default:
        break;
    }
    // Nothing is consumed: the preview still handles the event afterwards.
    return false;
}

void ScreenMagnifierOverlay::pointerAt(QPointF point) {
    // With a button held the preview keeps receiving moves beyond its edges, so the position has
    // to be checked here.
    if (!preview_ || !QRectF(preview_->rect()).contains(point)) {
        showCursor();
        setCursorPoint(std::nullopt);
        return;
    }
    hideCursor();
    setCursorPoint(point);
}

void ScreenMagnifierOverlay::pointerGone() {
    showCursor();
    setCursorPoint(std::nullopt);
}

void ScreenMagnifierOverlay::synchronize() {
    if (!preview_ || !preview_->isVisible()) return;
    const QPointF point = preview_->mapFromGlobal(QCursor::pos());
    if (QRectF(preview_->rect()).contains(point)) {
        hideCursor();
        setCursorPoint(point);
    } else {
        // The point is left as it is. After a switch-on it is already empty, since switching off
        // cleared it.
        showCursor();
    }
}

void ScreenMagnifierOverlay::setCursorPoint(std::optional<QPointF> point) {
    if (point == cursor_) return;
    // The old area is marked before the point is overwritten; otherwise the previous loupe would
    // stay on screen.
    if (cursor_) update(LoupeGeometry::paintedRect(*cursor_).toAlignedRect());
    cursor_ = point;
    if (cursor_) update(LoupeGeometry::paintedRect(*cursor_).toAlignedRect());
}

void ScreenMagnifierOverlay::hideCursor() {
    if (cursorHidden_ || !preview_) return;
    cursorHidden_ = true;
    preview_->setCursor(Qt::BlankCursor);
}

void ScreenMagnifierOverlay::showCursor() {
    if (!cursorHidden_) return;
    cursorHidden_ = false;
    if (preview_) preview_->unsetCursor();
}

// ---- drawing ----

void ScreenMagnifierOverlay::paintEvent(QPaintEvent*) {
    if (!preview_) return;
    // Stored even when nothing is drawn: with a point but a null pixmap, stale values would make
    // the filter ask for a repaint at every paint of the preview.
    drawnScale_ = preview_->displayedScale();
    drawnOffset_ = preview_->displayedOffset();
    if (!active_ || !cursor_ || pixmap_.isNull()) return;
    LoupeGeometry::Input input;
    input.cursor = *cursor_;
    input.pointSize = preview_->pointSize();
    input.pixelSize = QSizeF(preview_->imagePixelSize());
    input.scale = drawnScale_;
    input.offset = drawnOffset_;
    input.containerSize = QSizeF(preview_->size());
    input.imageSize = pixmap_.size();
    input.screenFactor = screenFactor();
    const auto loupe = LoupeGeometry::loupe(input);
    if (!loupe) return;

    QPainter painter(this);
    paintLoupe(painter, *loupe, pixmap_);
}

void ScreenMagnifierOverlay::paintLoupe(QPainter& painter, const LoupeGeometry::Loupe& loupe, const QPixmap& image) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: discs widening to the radius, each faint.
    painter.setPen(Qt::NoPen);
    // Each disc has alpha 0.35 / 4 = 0.0875. The four are grown by 0 to 3 pt, so the shade builds
    // up to about 31 % where all overlap and fades to 8.75 % at the outermost rim.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(0.35 / shadowRadius)));
    for (int i = 0; i < static_cast<int>(shadowRadius); ++i)
        painter.drawEllipse(loupe.circle.translated(0, shadowDrop).adjusted(-i, -i, i, i));

    // The inner save confines the circular clip and the sampling hint to the photo; IntersectClip
    // also respects a clip the caller has set.
    painter.save();
    QPainterPath clip;
    clip.addEllipse(loupe.circle);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, loupe.smooth);
    painter.drawPixmap(loupe.target, image, QRectF(loupe.crop));
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    QPen ring(QColor::fromRgbF(1, 1, 1, 0.95f), lensRingWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    ring.setMiterLimit(10);
    painter.setPen(ring);
    // A pen is centred on its path, so the circle shrinks by half the width, 0.75, and the
    // stroke's outer edge meets the lens edge.
    painter.drawEllipse(loupe.circle.adjusted(lensRingWidth / 2, lensRingWidth / 2, -lensRingWidth / 2, -lensRingWidth / 2));
    painter.restore();
}

}  // namespace quill
