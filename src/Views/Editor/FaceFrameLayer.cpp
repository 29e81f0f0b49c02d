/*
 * Shows the face boxes in the zoomable preview and turns a press and release in the same box into
 * a toggle. Setters store a value and ask for a repaint; hit testing uses the same faces, image
 * size and content size that place the boxes.
 */
#include "Views/Editor/FaceFrameLayer.h"

#include "Views/Editor/FaceFrameOverlay.h"
#include "Views/Editor/OverlayGeometry.h"

namespace quill {

FaceFrameLayer::FaceFrameLayer()
    : active_(FaceFrameOverlay::defaultActiveColor()), inactive_(FaceFrameOverlay::defaultInactiveColor()) {}

void FaceFrameLayer::setImagePixelSize(QSizeF size) {
    if (size == imagePixelSize_) return;
    imagePixelSize_ = size;
    repaint();
}

void FaceFrameLayer::setFaces(std::vector<SelectableFace> faces) {
    if (faces == faces_) return;
    faces_ = std::move(faces);
    repaint();
}

void FaceFrameLayer::setBaseStrokeWidth(double width) {
    baseStrokeWidth_ = width;
    repaint();
}

void FaceFrameLayer::setColors(const QColor& active, const QColor& inactive) {
    active_ = active;
    inactive_ = inactive;
    repaint();
}

QSizeF FaceFrameLayer::contentSize() const {
    const PreviewLayerHost* h = host();
    // Without a host there is no content rectangle, so the size is an invalid QSizeF.
    return h ? h->contentPointSize() : QSizeF();
}

std::optional<QUuid> FaceFrameLayer::faceAt(QPointF contentPoint) const {
    return FaceGeometry::faceAt(faces_, contentPoint, imagePixelSize_, contentSize());
}

void FaceFrameLayer::paint(QPainter& painter, const PreviewPaintContext& context) {
    FaceFrameOverlay::paint(painter, faces_,
                            {context.pointSize, imagePixelSize_,
                             FaceGeometry::strokeWidth(baseStrokeWidth_, context.scale), active_, inactive_});
}

bool FaceFrameLayer::hitTest(QPointF point) const { return faceAt(point).has_value(); }

void FaceFrameLayer::press(QPointF point) { pressed_ = faceAt(point); }

void FaceFrameLayer::release(QPointF point) {
    // Takes and clears the press in one step, so it is used up wherever the release lands, and
    // before the callback runs.
    const std::optional<QUuid> pressed = std::exchange(pressed_, std::nullopt);
    // Looks the face up again in the present list, so a face removed since the press cannot be
    // toggled.
    if (pressed && faceAt(point) == pressed && onToggle) onToggle(*pressed);
}

}  // namespace quill
