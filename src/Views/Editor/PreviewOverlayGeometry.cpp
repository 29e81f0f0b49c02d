/*
 * Works out where brush, reticles and loupe lie and how large they are, without painting anything.
 * The loupe chains the mappings: cursor to content point, to photo pixel, to a pixel of the source
 * image, then a crop around that pixel and the rectangle it fills on screen.
 */
#include "Views/Editor/PreviewOverlayGeometry.h"

#include "Views/Editor/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// Keeps a limited coordinate below the size, so its floor is a valid index: for 100 pixels at most
// 99.999, hence pixel 99.
constexpr double pixelEdgeInset = 0.001;
// Shadow of the loupe: radius 4, 2 pt down.
constexpr double loupeShadowRadius = 4;
constexpr double loupeShadowDrop = 2;

bool positive(double value) { return std::isfinite(value) && value > 0; }

// NaN is caught first because std::clamp would pass it through. The inner max keeps the upper
// bound from falling below 0, which std::clamp requires.
double limitAxis(double value, double size) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, std::max(0.0, size - pixelEdgeInset));
}

}  // namespace

QPointF imagePixelPoint(QPointF point, QSizeF s, QSizeF d) {
    if (!positive(s.width()) || !positive(s.height()) || !positive(d.width()) || !positive(d.height())) return {0, 0};
    return {limitAxis(point.x() * s.width() / d.width(), s.width()),
            limitAxis(point.y() * s.height() / d.height(), s.height())};
}

namespace BrushGeometry {

double radiusInPoints(double radiusImagePx, QSizeF pointSize, QSizeF pixelSize) {
    if (!(pixelSize.width() > 0)) return radiusImagePx;
    return radiusImagePx * pointSize.width() / pixelSize.width();
}

double ringDiameter(double radius) { return std::max(4.0, 2 * radius); }
double lineWidth(double radius) { return std::max(2.0, 2 * radius); }
// Radius 10 needs 3.5 points of movement; radius 2 would need 0.7 and gets the floor of 1.5.
double minimumStep(double radius) { return std::max(1.5, 0.35 * radius); }

}  // namespace BrushGeometry

namespace ReticleGeometry {

// Dividing by the zoom cancels the scale applied when painting: at zoom 2 an outer diameter of 44
// becomes 22 content points, again 44 on screen.
Metrics metrics(double contentScale, double outer, double dot) {
    const double s = contentScale > 0.01 ? contentScale : 0.01;  // NaN too
    return {s, outer / s, 3 / s, 2.25 / s, dot / s, std::max(0.0, dot - 3) / s};
}

QPointF position(QPointF normalized, QSizeF pointSize, QSizeF pixelSize) {
    if (!(pixelSize.width() > 1 && pixelSize.height() > 1))
        return {pointSize.width() / 2, pointSize.height() / 2};
    return {pointSize.width() * normalized.x(), pointSize.height() * normalized.y()};
}

}  // namespace ReticleGeometry

namespace LoupeGeometry {

std::optional<Loupe> loupe(const Input& in) {
    if (in.imageSize.isEmpty()) return std::nullopt;
    Loupe out;
    const double s = std::max(in.scale, 0.001);
    out.contentPoint = previewContentPoint(in.cursor, in.pointSize, s, in.offset, in.containerSize);
    out.pixelPoint = imagePixelPoint(out.contentPoint, in.pixelSize, in.pointSize);
    const double ux = in.imageSize.width() / std::max(in.pixelSize.width(), 1.0);
    const double uy = in.imageSize.height() / std::max(in.pixelSize.height(), 1.0);
    out.center = {out.pixelPoint.x() * ux, out.pixelPoint.y() * uy};
    // At scale 1 the crop spans 75 content points. A photo with 4000 px over 2000 pt makes that
    // 150 photo pixels, and a source image of half its size (ux 0.5) 75 image pixels.
    out.cropSide = (in.pointSize.width() > 0 && in.pixelSize.width() > 0)
                       ? diameter / (2 * s) * (in.pixelSize.width() / in.pointSize.width()) * ux
                       : ux;

    const QRectF bounds(QPointF(0, 0), QSizeF(in.imageSize));
    const double w = out.cropSide;
    // Near an edge the square is cut to the image, so the crop can be narrower or lower than w.
    const QRectF square = QRectF(out.center.x() - w / 2, out.center.y() - w / 2, w, w).intersected(bounds);
    if (square.width() > 0 && square.height() > 0) {
        out.crop = square.toAlignedRect().intersected(bounds.toRect());
    } else {
        // A square without area still yields one pixel inside the image, so the crop is never
        // empty and drawnWidth stays above 0.
        const int x = std::clamp(static_cast<int>(std::floor(out.center.x())), 0, in.imageSize.width() - 1);
        const int y = std::clamp(static_cast<int>(std::floor(out.center.y())), 0, in.imageSize.height() - 1);
        out.crop = QRect(x, y, 1, 1);
    }

    const double b = positive(in.screenFactor) ? in.screenFactor : 2.0;
    const double drawnWidth = out.crop.width() / b;
    // A crop 150 pixels wide at screen factor 2 covers 75 points and is magnified 2×, filling the
    // diameter. The height takes the same factor, so pixels keep their proportions.
    out.magnification = drawnWidth > 0 ? diameter / drawnWidth : 1;
    out.smooth = out.magnification > 1.05;
    const QSizeF target(drawnWidth * out.magnification, out.crop.height() / b * out.magnification);
    out.target = QRectF(in.cursor.x() - target.width() / 2, in.cursor.y() - target.height() / 2, target.width(),
                        target.height());
    out.circle = QRectF(in.cursor.x() - diameter / 2, in.cursor.y() - diameter / 2, diameter, diameter);
    return out;
}

QRectF paintedRect(QPointF cursor) {
    // The radius is 75 + 4 + 1 = 80, giving an area 160 wide and 162 high; the extra 2 lie at the
    // bottom, where the shadow drops.
    const double r = diameter / 2 + loupeShadowRadius + 1;
    return QRectF(cursor.x() - r, cursor.y() - r, 2 * r, 2 * r + loupeShadowDrop);
}

}  // namespace LoupeGeometry

}  // namespace quill
