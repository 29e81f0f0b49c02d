#pragma once
#include <QColor>
#include <QPixmap>

// The pixmaps a thumbnail cell is drawn from, made once per size, colour and
// device pixel ratio by the grid or strip that shares them among its cells, so
// painting a cell is a few blits.
//
//   cellOutline      a square `side` points wide holding a stroke of `width` in
//                    `color` just inside a rounded rectangle of `radius` (the
//                    stroke's outer edge on the square's edge).
//   cellFill         a square `side` wide filled with `color` under a rounded
//                    clip of `radius` (the placeholder of a thumbnail).
//   cellShadow       the shadow of a rounded square `side` wide with `radius`:
//                    its shape blurred by `blur` (three box passes, close to a
//                    Gaussian of that radius) and tinted `color` (its alpha is
//                    the shadow's opacity). The pixmap is 2·blur larger on every
//                    side: draw it at the square's origin − (2·blur, 2·blur − dy)
//                    for a shadow dy points down.
//
// Every pixmap carries `ratio` as its device pixel ratio. Main thread (QPixmap).
namespace quill {

inline constexpr double kCellShadowBlur = 4;
inline constexpr double kCellShadowOffset = 1;

QPixmap cellOutline(double side, double radius, const QColor& color, double width, qreal ratio);
QPixmap cellFill(double side, double radius, const QColor& color, qreal ratio);
QPixmap cellShadow(double side, double radius, double blur, const QColor& color, qreal ratio);

}  // namespace quill
