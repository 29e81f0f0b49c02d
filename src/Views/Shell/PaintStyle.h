#pragma once

#include <QColor>

class QPainter;
class QRectF;

// Small painting steps the views share. Main thread (or a thread that owns the
// painter).
namespace quill {

// `color` with its alpha multiplied by `factor` (an opaque colour gets alpha = factor).
QColor withAlpha(QColor color, double factor);

// Fills the rectangle with corners of `radius` in `fill`, with no outline; the
// painter's render hints (antialiasing) apply. The painter's pen and brush are kept.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);

}  // namespace quill
