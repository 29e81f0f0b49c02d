#pragma once
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

// The geometry of the overlays that lie in the zoomable preview's content (brush,
// focus reticles) and of the magnifier loupe over it. P is the content's 100 %
// point size (PreviewGeometry.h), S the photo's pixel size.
//
// Photo pixel of a content point (imagePixelPoint): (S / D) × p, each coordinate
//   limited to 0 … S − 0.001; (0, 0) when a side of S or of the display size D is
//   0 or less (or not finite). A NaN coordinate becomes 0.
//
// Brush: radius in content points r = radius px × P.w / S.w when S.w > 0, else the
//   radius unchanged; ring diameter max(4, 2r); live line width max(2, 2r); a point
//   lengthens the live line when it lies at least max(1.5, 0.35 r) from its last
//   point.
//
// Reticle, for the preview's zoom k: s = k, or 0.01 when k ≤ 0.01 (or NaN); outer
//   diameter outer / s, halo line 3 / s, ring line 2.25 / s, dot dot / s, core
//   (dot − 3) / s (none below 0). A normalised point (x, y) lies at P × (x, y) when
//   both sides of S exceed 1, else every reticle lies at the centre of P.
//
// Loupe (diameter 150 pt) for the container point c, zoom k, offset o, container C
//   and a source image of size G (maybe smaller than S, a preview proxy):
//   s = max(k, 0.001); content point q = P / 2 + (c − C / 2 − o) / s;
//   photo pixel p = imagePixelPoint(q, S, P); u = G / (S with each side ≥ 1);
//   centre m = p × u; crop side w = 150 / (2s) × (S.w / P.w) × u.w when P.w > 0 and
//   S.w > 0, else u.w (the crop spans 75 screen points); crop = the w-square about m
//   ∩ the image, made integral outward when it has area, else the 1 × 1 pixel at m
//   (none when G is empty). Screen factor b (2 without a screen): I = crop width / b,
//   K = 150 / I when I > 0 else 1; smooth when K > 1.05. The crop is drawn I × K
//   wide and crop height / b × K high, centred on c, clipped to the 150-pt circle.
//
// Pure functions; any thread.
namespace quill {

QPointF imagePixelPoint(QPointF contentPoint, QSizeF pixelSize, QSizeF displaySize);

namespace BrushGeometry {

double radiusInPoints(double radiusImagePx, QSizeF pointSize, QSizeF pixelSize);
double ringDiameter(double radius);
double lineWidth(double radius);
double minimumStep(double radius);

}  // namespace BrushGeometry

namespace ReticleGeometry {

struct Metrics {
    double scale = 1;        // s
    double outer = 44;       // outer / s
    double haloWidth = 3;    // 3 / s
    double ringWidth = 2.25; // 2.25 / s
    double dot = 10;         // dot / s
    double core = 7;         // (dot − 3) / s, at least 0
};

Metrics metrics(double contentScale, double outer, double dot);
QPointF position(QPointF normalized, QSizeF pointSize, QSizeF pixelSize);

}  // namespace ReticleGeometry

namespace LoupeGeometry {

inline constexpr double diameter = 150;

struct Input {
    QPointF cursor;       // c, container points
    QSizeF pointSize;     // P
    QSizeF pixelSize;     // S
    double scale = 1;     // k
    QSizeF offset;        // o
    QSizeF containerSize; // C
    QSize imageSize;      // G
    double screenFactor = 2;  // b
};

struct Loupe {
    QPointF contentPoint;  // q
    QPointF pixelPoint;    // p
    QPointF center;        // m, image pixels
    double cropSide = 0;   // w
    QRect crop;            // in image pixels
    double magnification = 1;  // K
    bool smooth = true;
    QRectF target;         // where the crop is drawn, container points
    QRectF circle;         // the 150-pt circle about c
};

// None when the image is empty.
std::optional<Loupe> loupe(const Input& input);
// The container area a loupe at `cursor` paints, its shadow included.
QRectF paintedRect(QPointF cursor);

}  // namespace LoupeGeometry

}  // namespace quill
