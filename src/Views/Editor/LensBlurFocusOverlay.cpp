/*
 * Draws the focus and hotspot reticles and turns a release of the pointer into a photo pixel.
 * Three coordinate spaces meet here: the stored points are fractions of the photo, drawing and
 * pointer input use content points, and onTap receives pixels. The setters store and repaint,
 * paint() converts fractions to content points, and release() goes from content points to pixels.
 * A release moves no reticle by itself; the owner has to pass the new point back through a setter.
 */
#include "Views/Editor/LensBlurFocusOverlay.h"

#include "Views/Editor/PreviewOverlayGeometry.h"
#include "Views/Shell/AppTheme.h"

#include <QPainter>

#include <algorithm>

namespace quill {

void LensBlurFocusOverlay::setImagePixelSize(QSize pixelSize) {
    if (pixelSize == pixelSize_) return;
    pixelSize_ = pixelSize;
    repaint();
}

void LensBlurFocusOverlay::setFocusNormalized(QPointF focus) {
    if (focus == focus_) return;
    focus_ = focus;
    repaint();
}

void LensBlurFocusOverlay::setHotspotNormalized(std::optional<QPointF> hotspot) {
    if (hotspot == hotspot_) return;
    hotspot_ = hotspot;
    repaint();
}

void LensBlurFocusOverlay::setReticleSizes(double outer, double dot) {
    outer_ = outer;
    dot_ = dot;
    repaint();
}

// Without a host, one content point counts as one image pixel.
QSizeF LensBlurFocusOverlay::pointSize() const {
    return host() ? host()->contentPointSize() : QSizeF(pixelSize_);
}

bool LensBlurFocusOverlay::hitTest(QPointF point) const {
    const QSizeF p = pointSize();
    return point.x() >= 0 && point.y() >= 0 && point.x() <= p.width() && point.y() <= p.height();
}

void LensBlurFocusOverlay::release(QPointF point) {
    const QSizeF p = pointSize();
    // The inner max keeps the upper bound at 0 or more: an unset QSize is −1 × −1, and std::clamp
    // is undefined when its upper bound lies below the lower one.
    const QPointF limited(std::clamp(point.x(), 0.0, std::max(0.0, p.width())),
                          std::clamp(point.y(), 0.0, std::max(0.0, p.height())));
    if (onTap) onTap(imagePixelPoint(limited, QSizeF(pixelSize_), p));
}

void LensBlurFocusOverlay::paintReticle(QPainter& painter, const Reticle& reticle, double contentScale, double outer,
                                        double dot) {
    const auto m = ReticleGeometry::metrics(contentScale, outer, dot);
    const auto circle = [&](double diameter) {
        return QRectF(reticle.center.x() - diameter / 2, reticle.center.y() - diameter / 2, diameter, diameter);
    };
    // Stroked inside the edge: the circle inset by half the line.
    const auto strokeInside = [&](const QColor& color, double width) {
        QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so with an outer diameter of 44 and a width of 2 the path has
        // diameter 42 and the line's outer edge lands on 44.
        painter.drawEllipse(circle(m.outer).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Halo and ring share the same outer edge, so the order matters: drawn second, the ring covers
    // the halo, which shows only where it reaches further inwards.
    strokeInside(QColor::fromRgbF(1, 1, 1, 0.9f), m.haloWidth);
    strokeInside(reticle.color, m.ringWidth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.95f));
    painter.drawEllipse(circle(m.dot));
    if (m.core > 0) {
        painter.setBrush(reticle.color);
        painter.drawEllipse(circle(m.core));
    }
    painter.restore();
}

void LensBlurFocusOverlay::paint(QPainter& painter, const PreviewPaintContext& context) {
    const QSizeF p = context.pointSize;
    const QSizeF s(pixelSize_);
    paintReticle(painter, {ReticleGeometry::position(focus_, p, s), AppTheme::accent().resolve(context.palette)},
                 context.scale, outer_, dot_);
    // Painted second, the hotspot's reticle lies on top where the two overlap.
    if (hotspot_) {
        paintReticle(painter,
                     {ReticleGeometry::position(*hotspot_, p, s), AppTheme::flashAmber().resolve(context.palette)},
                     context.scale, outer_, dot_);
    }
}

}  // namespace quill
