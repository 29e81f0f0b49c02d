/*
 * Computes where the crop frame, face boxes and compare handle lie, and turns a dragged crop frame
 * back into crop settings. For the crop, `displayRect()` places the image in the view,
 * `frameInView()` maps the stored crop there, `hitTest()` picks the part under the pointer,
 * `draggedFrame()` gives the raw result of a drag, and `cropSettingsFromViewRect()` fits that and
 * converts it back. The faces and the compare view reuse the crop mappings. No state is kept, so
 * the caller has to pass the same display rectangle to each step of a drag.
 */
#include "Views/Editor/OverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// max(scale, minimum), with a scale that is not finite counting as 1.
double flooredScale(double scale, double minimum) { return std::isfinite(scale) ? std::max(scale, minimum) : 1.0; }

// The right and bottom edges are x + width and y + height, with no pixel taken off as `QRect`
// does. `body` has no corner and gives the centre.
QPointF corner(const QRectF& r, CropGeometry::Handle handle) {
    using H = CropGeometry::Handle;
    switch (handle) {
    case H::topLeft: return r.topLeft();
    case H::topRight: return {r.right(), r.top()};
    case H::bottomLeft: return {r.left(), r.bottom()};
    case H::bottomRight: return {r.right(), r.bottom()};
    case H::body: break;
    }
    return r.center();
}

// Gives the anchor that stays fixed while its counterpart is dragged.
CropGeometry::Handle opposite(CropGeometry::Handle handle) {
    using H = CropGeometry::Handle;
    switch (handle) {
    case H::topLeft: return H::bottomRight;
    case H::topRight: return H::bottomLeft;
    case H::bottomLeft: return H::topRight;
    case H::bottomRight: return H::topLeft;
    case H::body: break;
    }
    return H::body;
}

}  // namespace

namespace CropGeometry {

QRectF displayRect(QSizeF image, QSizeF view) {
    const double w = image.width(), h = image.height(), W = view.width(), H = view.height();
    // Written as a negated test so that NaN sizes also take this way out, before the divisions
    // below.
    if (!(w > 0 && h > 0 && W > 0 && H > 0)) return {0, 0, W, H};
    // The smaller factor lets the whole image fit: 4000 × 3000 in a view of 800 × 800 gives
    // min(0.2, 0.267) = 0.2, so 800 × 600 at (0, 100).
    const double s = std::min(W / w, H / h);
    return {(W - w * s) / 2, (H - h * s) / 2, w * s, h * s};
}

QRectF cropRectInImage(QSizeF image, CropAspectRatio aspect, const CropSettings& crop) {
    const Rect r = cropRectangle({0, 0, image.width(), image.height()}, aspect, crop.zoom, crop.offsetX, crop.offsetY,
                                 crop.freeAspect);
    return {r.x, r.y, r.width, r.height};
}

QRectF imageRectToViewRect(const QRectF& r, QSizeF image, const QRectF& d) {
    const double w = image.width(), h = image.height();
    if (!(w > 0 && h > 0)) return d;
    const double kx = d.width() / w, ky = d.height() / h;
    // The y axis turns over, so the view's top edge comes from the rectangle's upper edge, y +
    // height. For an image of 400 × 300 shown at (0, 100, 800, 600), the bottom strip (0, 0, 400,
    // 100) lands at y = 100 + 2 · 200 = 500 with height 200.
    return {d.x() + kx * r.x(), d.y() + ky * (h - (r.y() + r.height())), kx * r.width(), ky * r.height()};
}

QRectF viewRectToImageRect(const QRectF& v, QSizeF image, const QRectF& d) {
    const double w = image.width(), h = image.height();
    // Here the display rectangle is the divisor, so it is the one tested; the opposite mapping
    // tests the image.
    if (!(d.width() > 0 && d.height() > 0)) return {0, 0, w, h};
    const double kx = w / d.width(), ky = h / d.height();
    const double top = ky * (v.y() - d.y()), height = ky * v.height();
    return {kx * (v.x() - d.x()), h - (top + height), kx * v.width(), height};
}

QRectF frameInView(QSizeF image, QSizeF view, CropAspectRatio aspect, const CropSettings& crop) {
    return imageRectToViewRect(cropRectInImage(image, aspect, crop), image, displayRect(image, view));
}

std::optional<Handle> hitTest(QPointF p, const QRectF& frame, double handleHit) {
    const double half = handleHit / 2;
    // Corners go before the body, so they win where the areas overlap. With `handleHit` 40 and a
    // large frame cornered at (100, 100), the point (85, 110) is `topLeft`, while (97, 150) is
    // `body` through its margin of 4.
    for (const Handle h : {Handle::topLeft, Handle::topRight, Handle::bottomLeft, Handle::bottomRight}) {
        const QPointF c = corner(frame, h);
        if (std::abs(p.x() - c.x()) <= half && std::abs(p.y() - c.y()) <= half) return h;
    }
    const QRectF grown = frame.adjusted(-bodyHitMargin, -bodyHitMargin, bodyHitMargin, bodyHitMargin);
    if (p.x() >= grown.left() && p.x() <= grown.right() && p.y() >= grown.top() && p.y() <= grown.bottom())
        return Handle::body;
    return std::nullopt;
}

std::optional<double> dragRatio(CropAspectRatio aspect, QSizeF image) {
    double r = 0;
    switch (aspect) {
    case CropAspectRatio::free: return std::nullopt;
    case CropAspectRatio::original: r = image.width() / std::max(image.height(), 1.0); break;
    default: r = cropAspectValue(aspect, {image.width(), image.height()}); break;
    }
    // Callers take an empty result as free resizing, so an unusable ratio drops the constraint and
    // does not spread NaN into the frame.
    if (!(std::isfinite(r) && r > 0)) return std::nullopt;
    return r;
}

QRectF resizeFromCorner(Handle handle, const QRectF& start, QPointF t, const QRectF& d, std::optional<double> ratio) {
    const QPointF a = corner(start, opposite(handle));
    const QPointF m = corner(start, handle) + t;
    double w = std::abs(m.x() - a.x()), h = std::abs(m.y() - a.y());
    const double k = std::min(d.width(), d.height()) / 3;
    if (!ratio) {
        w = std::max(w, k);
        h = std::max(h, k);
    } else {
        const double R = *ratio;
        // The fixed divisor for very flat drags avoids dividing by zero when the pointer is level
        // with the anchor.
        const double q = h <= 0.1 ? w / 0.1 : w / h;
        // Picks the smallest frame of ratio R that covers both dragged lengths. With R = 1.5, a
        // drag to 300 × 250 gives 375 × 250, and one to 300 × 100 gives 300 × 200.
        const double h0 = q <= R ? h : w / R;
        h = std::max(h0, k);
        w = R * h;
    }
    // Nothing here keeps the frame inside the display rectangle; `fitIntoImage()` does that later.
    return {m.x() < a.x() ? a.x() - w : a.x(), m.y() < a.y() ? a.y() - h : a.y(), w, h};
}

QRectF fitIntoImage(const QRectF& g, const QRectF& d, std::optional<double> ratio) {
    double w = 0, h = 0;
    if (!ratio) {
        const double k = std::min(d.width(), d.height()) / 3;
        w = std::min(std::max(g.width(), k), d.width());
        h = std::min(std::max(g.height(), k), d.height());
    } else {
        const double R = *ratio;
        w = std::min(g.width(), d.width());
        h = w / R;
        if (h > d.height()) {
            h = d.height();
            w = h * R;
        }
        // A third of the largest frame of this ratio that fits. For 800 × 600 and R = 2 that frame
        // is 800 × 400, so the minimum is about 267 × 133. As w = R · h already holds, both
        // minimums take effect together and the ratio survives.
        const double k = std::min(d.width() / R, d.height()) / 3;
        w = std::max(w, R * k);
        h = std::max(h, k);
    }
    const QPointF c = g.center();
    // The size is already limited to the display rectangle, so sliding is enough: in 0 … 800, a
    // width of 400 centred on 700 would start at 500 and is moved to 400.
    const double x = std::min(d.right() - w, std::max(d.left(), c.x() - w / 2));
    const double y = std::min(d.bottom() - h, std::max(d.top(), c.y() - h / 2));
    return {x, y, w, h};
}

QRectF draggedFrame(Handle part, const QRectF& start, QPointF t, const QRectF& d, std::optional<double> ratio) {
    if (part == Handle::body) return start.translated(t);
    return resizeFromCorner(part, start, t, d, ratio);
}

// Fitting happens in view units with a ratio meant for pixels. This holds because `displayRect()`
// scales both axes alike; a display rectangle of other proportions would distort the ratio.
CropSettings cropSettingsFromViewRect(const QRectF& frame, QSizeF image, const QRectF& d, CropAspectRatio aspect) {
    const QRectF fitted = fitIntoImage(frame, d, dragRatio(aspect, image));
    const QRectF r = viewRectToImageRect(fitted, image, d);
    return cropSettingsFromRect(aspect, {r.x(), r.y(), r.width(), r.height()}, {0, 0, image.width(), image.height()});
}

}  // namespace CropGeometry

namespace FaceGeometry {

// Allows for no empty bands around the image: a view with other proportions than the image
// stretches the boxes.
QRectF faceRectInView(const QRectF& box, QSizeF image, QSizeF view) {
    return CropGeometry::imageRectToViewRect(box, image, {0, 0, view.width(), view.height()});
}

// Dividing by the zoom keeps the line equally thick on screen: base 2 at scale 4 is 0.5. The floor
// limits the growth to 20 times the base.
double strokeWidth(double base, double contentScale) { return base / flooredScale(contentScale, 0.05); }

std::optional<QUuid> faceAt(const std::vector<SelectableFace>& faces, QPointF p, QSizeF image, QSizeF view) {
    for (auto it = faces.rbegin(); it != faces.rend(); ++it) {
        const QRectF box = faceRectInView(it->boundingBox, image, view);
        if (p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom())
            return it->id;
    }
    return std::nullopt;
}

}  // namespace FaceGeometry

namespace CompareGeometry {

double effectiveScale(double contentScale) { return flooredScale(contentScale, 0.01); }

Metrics metrics(double contentScale, double hitSideScreen) {
    const double s = effectiveScale(contentScale);
    // Filled by position, so the order must match the fields of `Metrics`; all are doubles, and a
    // swap would compile unnoticed.
    return {s, 2 / s, 28 / s, 11 / s, 12 / s, 8 / s, 4 / s, 12 / s, hitSideScreen / s};
}

// The sides are taken separately, so the result may match neither image: 400 × 300 and 300 × 400
// give 400 × 400.
QSizeF imageSize(QSizeF before, QSizeF after) {
    return {std::max(before.width(), after.width()), std::max(before.height(), after.height())};
}

QRectF fitRect(QSizeF image, QSizeF view) { return CropGeometry::displayRect(image, view); }

// The two limits meet at a height of 300; below that the inset shrinks, for example to 8 at a
// height of 100.
double edgeInset(double fitHeight) { return std::min(24.0, 0.08 * fitHeight); }

double handleY(const QRectF& fit, double viewHeight, double offsetHeight, double contentScale) {
    const double inset = edgeInset(fit.height());
    // Undoes the pan to find the middle of what is visible. View height 600, offset 100, scale 2
    // and a fit top of 100 give 300 − 50 − 100 = 150; an offset of 600 gives −100, which is raised
    // to the inset.
    const double visible = viewHeight / 2 - offsetHeight / effectiveScale(contentScale) - fit.top();
    return std::min(std::max(fit.height() - inset, inset), std::max(visible, inset));
}

QPointF handleCenter(const QRectF& fit, double split, double viewHeight, double offsetHeight, double contentScale) {
    return {fit.left() + fit.width() * split, fit.top() + handleY(fit, viewHeight, offsetHeight, contentScale)};
}

double splitFromDrag(double startSplit, double translationX, double fitWidth) {
    // The translation must be in the same units as `fitWidth`: from 0.5, moving 100 across a width
    // of 400 gives 0.75. An unusable value leaves the split at its start.
    const double movement = fitWidth > 0 && std::isfinite(translationX) ? translationX / fitWidth : 0;
    return std::clamp(startSplit + movement, minimumSplit, maximumSplit);
}

}  // namespace CompareGeometry

}  // namespace quill
