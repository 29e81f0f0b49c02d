/*
 * Draws face boxes over a widget and emits a toggle when a left click starts and ends in the same
 * box. The boxes follow from the faces, the image size and the widget's size; when one of these
 * changes, refreshMask() must run again so that the area taking the pointer matches what is drawn.
 * The static paint() takes all it needs as arguments, so other views can draw the same boxes.
 */
#include "Views/Editor/FaceFrameOverlay.h"

#include "Views/Editor/OverlayGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace quill {

FaceFrameOverlay::FaceFrameOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    refreshMask();
}

QColor FaceFrameOverlay::defaultActiveColor() { return QColor::fromRgbF(0.98f, 0.55f, 0.12f); }
QColor FaceFrameOverlay::defaultInactiveColor() { return QColor::fromRgbF(0.55f, 0.55f, 0.55f); }

void FaceFrameOverlay::setImagePixelSize(QSizeF size) {
    if (size == imagePixelSize_) return;
    imagePixelSize_ = size;
    refreshMask();
    update();
}

void FaceFrameOverlay::setFaces(std::vector<SelectableFace> faces) {
    if (faces == faces_) return;
    faces_ = std::move(faces);
    // A press survives a new list as long as its face is still in it, for example when only the
    // enabled state changed.
    if (pressed_ && !std::any_of(faces_.begin(), faces_.end(), [&](const auto& f) { return f.id == *pressed_; }))
        pressed_.reset();
    refreshMask();
    update();
}

void FaceFrameOverlay::setContentScale(double scale) {
    if (scale == contentScale_) return;
    contentScale_ = scale;
    // The scale affects the line width alone, not the boxes, so the mask stays valid.
    update();
}

double FaceFrameOverlay::strokeWidth() const { return FaceGeometry::strokeWidth(baseStrokeWidth_, contentScale_); }

std::optional<QUuid> FaceFrameOverlay::faceAt(QPointF point) const {
    return FaceGeometry::faceAt(faces_, point, imagePixelSize_, size());
}

void FaceFrameOverlay::paint(QPainter& painter, const std::vector<SelectableFace>& faces, const Drawing& d) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const SelectableFace& face : faces) {
        const QRectF box = FaceGeometry::faceRectInView(face.boundingBox, d.imagePixelSize, d.viewSize);
        QPen pen(face.isEnabled ? d.active : d.inactive, d.lineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A pen is centred on its path, so the path moves in by half the width. With a 3 wide
        // line, a box from 10 to 110 is drawn from 11.5 to 108.5 and the stroke fills 10 to 110,
        // staying inside the mask.
        const double half = d.lineWidth / 2;
        painter.drawRect(box.adjusted(half, half, -half, -half));
    }
    painter.restore();
}

void FaceFrameOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, faces_, {size(), imagePixelSize_, strokeWidth(), active_, inactive_});
}

void FaceFrameOverlay::resizeEvent(QResizeEvent* event) {
    // The boxes scale with the widget, so the old mask would no longer lie over them.
    refreshMask();
    QWidget::resizeEvent(event);
}

// Only the boxes take the pointer. An empty mask would mean "no mask", so without
// boxes the whole widget lets events through instead.
void FaceFrameOverlay::refreshMask() {
    QRegion region;
    for (const SelectableFace& face : faces_)
        region += FaceGeometry::faceRectInView(face.boundingBox, imagePixelSize_, size()).toAlignedRect();
    // Clipped to the widget, so boxes wholly outside it count as none and lead to the empty case
    // below.
    region &= rect();
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void FaceFrameOverlay::mousePressEvent(QMouseEvent* event) {
    // Any other button pressed meanwhile clears the pending press and so cancels the click.
    pressed_ = event->button() == Qt::LeftButton ? faceAt(event->position()) : std::nullopt;
    // An ignored event goes on to the parent widget.
    if (!pressed_) return event->ignore();
    event->accept();
}

void FaceFrameOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return event->ignore();
    // The id is copied before the press is cleared; the signal comes last, when the overlay's own
    // state is already settled for slots that change the faces.
    const QUuid id = *pressed_;
    pressed_.reset();
    event->accept();
    if (faceAt(event->position()) == id) emit toggled(id);
}

}  // namespace quill
