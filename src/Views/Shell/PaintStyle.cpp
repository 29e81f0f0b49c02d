/*
 * Stateless helpers for translucent colours and rounded fills.
 */
#include "Views/Shell/PaintStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quill {

QColor withAlpha(QColor color, double factor) {
    // The factor scales the existing alpha: 0.5 with a factor of 0.4 becomes 0.2.
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
}

}  // namespace quill
