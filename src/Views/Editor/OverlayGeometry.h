#pragma once
#include "Model/CropAspectRatio.h"
#include "Model/SelectableFace.h"
#include "Render/CropRectangle.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// The geometry of the preview's overlays: the crop frame with its corner handles,
// the face boxes and the before-and-after split. Pure functions of Qt Core values;
// any thread.
//
// Spaces: view space has its origin at the top left, y down, in points; image space
// (crop rectangles, face boxes) is in pixels with the origin at the bottom left,
// y up, as the render chain has it.
//
// Crop frame
//   Display rectangle D of image (w, h) in view (W, H): when all four exceed 0,
//     s = min(W / w, H / h), size (w·s, h·s), centred; otherwise the whole view.
//     The compare view's fit rectangle is the same rectangle.
//   Crop rectangle: cropRectangle() on (0, 0, w, h): the whole image when a side is
//     1 px or less; a free ratio that is NaN, infinite, zero or negative counts as
//     absent (the image's own ratio), zoom below 1 (or NaN) as 1.
//   Image → view: (D.x + D.w/w·x, D.y + D.h/h·(h − (y + ch)), D.w/w·cw, D.h/h·ch),
//     or D itself when w or h is not positive. View → image is its inverse, or the
//     whole image when D has no area.
//   Hit test at p, for frame F: the first corner of topLeft, topRight, bottomLeft,
//     bottomRight whose square of side `handleHit` centred on it holds p; else
//     `body` when F grown by 4 on every side holds p; else none. Edges count.
//   Drag ratio R: fixed ratios as cropAspectValue(); `original` w / max(h, 1); `free`
//     none. A ratio that is not finite and positive is none.
//   Corner drag from frame S by translation t: the opposite corner a stays; the moved
//     corner m = dragged corner + t; w = |m.x − a.x|, h = |m.y − a.y|,
//     k = min(D.w, D.h) / 3. Without R: w, h at least k. With R: q = w / h (w / 0.1
//     when h ≤ 0.1); h0 = h when q ≤ R else w / R; h = max(h0, k), w = R·h. The
//     frame lies on m's side of a, so dragging past the anchor flips it.
//   Fit into D: without R, each side within k … D's side; with R, w = min(w, D.w),
//     h = w / R, when h > D.h then h = D.h, w = h·R; k' = min(D.w / R, D.h) / 3,
//     h at least k', w at least R·k'. The centre is kept and the frame slid inside D.
//   Crop values of a dragged frame: fitted, turned into image space and passed to
//     cropSettingsFromRect() with the bounds (0, 0, w, h).
//
// Faces: a box maps like the crop rectangle with the whole view as D; its line
//   width is base / max(scale, 0.05); a point picks the last box that holds it.
//
// Compare split: s = max(scale, 0.01); every size that must look the same on screen
//   is divided by s. Image size = the larger width and the larger height of the two
//   images. Edge inset = min(24, 0.08 × fit height). Handle height (from the fit
//   rectangle's top) = the visible centre H / 2 − offset.height / s − fit.top clamped
//   to inset … fit height − inset (inset wins when the range is empty). A drag sets
//   the split to its start + translation.x / fit width (0 movement for a fit width
//   ≤ 0), clamped to 0.02 … 0.98.
//
// A scale that is not finite counts as 1; non-finite coordinates give non-finite
// results, never undefined behaviour.
namespace quill {

namespace CropGeometry {

enum class Handle { body, topLeft, topRight, bottomLeft, bottomRight };

inline constexpr double bodyHitMargin = 4;

QRectF displayRect(QSizeF imageSize, QSizeF viewSize);
QRectF cropRectInImage(QSizeF imageSize, CropAspectRatio aspect, const CropSettings& crop);
QRectF imageRectToViewRect(const QRectF& imageRect, QSizeF imageSize, const QRectF& display);
QRectF viewRectToImageRect(const QRectF& viewRect, QSizeF imageSize, const QRectF& display);
// The frame drawn for the crop values: cropRectInImage mapped into displayRect.
QRectF frameInView(QSizeF imageSize, QSizeF viewSize, CropAspectRatio aspect, const CropSettings& crop);

std::optional<Handle> hitTest(QPointF point, const QRectF& frame, double handleHit);
std::optional<double> dragRatio(CropAspectRatio aspect, QSizeF imageSize);
QRectF resizeFromCorner(Handle corner, const QRectF& start, QPointF translation, const QRectF& display,
                        std::optional<double> ratio);
QRectF fitIntoImage(const QRectF& frame, const QRectF& display, std::optional<double> ratio);
// The frame a drag of `part` by `translation` gives before fitting: the start frame
// moved (body) or resized from the corner.
QRectF draggedFrame(Handle part, const QRectF& start, QPointF translation, const QRectF& display,
                    std::optional<double> ratio);
CropSettings cropSettingsFromViewRect(const QRectF& frame, QSizeF imageSize, const QRectF& display,
                                      CropAspectRatio aspect);

}  // namespace CropGeometry

namespace FaceGeometry {

QRectF faceRectInView(const QRectF& boundingBox, QSizeF imageSize, QSizeF viewSize);
double strokeWidth(double baseStrokeWidth, double contentScale);
// The face whose box holds `point` (edges count), the last of the list where boxes
// overlap, as it is drawn on top.
std::optional<QUuid> faceAt(const std::vector<SelectableFace>& faces, QPointF point, QSizeF imageSize,
                            QSizeF viewSize);

}  // namespace FaceGeometry

namespace CompareGeometry {

inline constexpr double minimumSplit = 0.02;
inline constexpr double maximumSplit = 0.98;

// Sizes in view points for a zoom scale: each is its on-screen size ÷ s.
struct Metrics {
    double scale = 1;            // s
    double lineWidth = 2;        // 2 / s
    double handleDiameter = 28;  // 28 / s
    double iconSize = 11;        // 11 / s
    double labelFontSize = 12;   // 12 / s
    double labelPaddingX = 8;    // 8 / s
    double labelPaddingY = 4;    // 4 / s
    double edgePadding = 12;     // 12 / s
    double hitSide = 56;         // hitSideScreen / s
};

double effectiveScale(double contentScale);
Metrics metrics(double contentScale, double hitSideScreen);
QSizeF imageSize(QSizeF before, QSizeF after);
QRectF fitRect(QSizeF imageSize, QSizeF viewSize);
double edgeInset(double fitHeight);
double handleY(const QRectF& fit, double viewHeight, double offsetHeight, double contentScale);
// The handle's centre in view space.
QPointF handleCenter(const QRectF& fit, double split, double viewHeight, double offsetHeight, double contentScale);
double splitFromDrag(double startSplit, double translationX, double fitWidth);

}  // namespace CompareGeometry

}  // namespace quill
