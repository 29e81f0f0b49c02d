#include "Views/Editor/PreviewImageLayer.h"

#include <QPainter>

namespace quill {

void PreviewImageLayer::setImage(const QImage& image) {
    pixmap_ = QPixmap::fromImage(image);
    // A new picture of the same size changes nothing else the preview watches:
    // without this it would stay on screen until something else repaints.
    repaint();
}

void PreviewImageLayer::paint(QPainter& painter, const PreviewPaintContext& context) {
    if (pixmap_.isNull() || context.pointSize.isEmpty()) return;
    const QRectF content(QPointF(0, 0), context.pointSize);
    const QRectF target = content.intersected(context.exposedContent);
    if (target.isEmpty()) return;
    // The matching part of the pixmap: content points → pixmap pixels.
    const double sx = pixmap_.width() / context.pointSize.width();
    const double sy = pixmap_.height() / context.pointSize.height();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !context.moving);
    painter.drawPixmap(target, pixmap_, source);
}

}  // namespace quill
