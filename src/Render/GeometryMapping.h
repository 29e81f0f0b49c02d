#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Geometry.h"

#include <optional>

// Points and rectangles carried through the geometry stage without rendering:
// between the working image before the geometry (the source) and the rendered image
// (origin at the lower-left corner of the visible area, the frame border included
// when asked). Every mapping repeats the stage's steps on coordinates with the very
// transforms the stage uses for pixels (GeometryStage.h), so a source pixel and its
// mapped position agree exactly for turns, flips and crops. A position outside the
// visible area (beyond half a pixel) gives no result.
namespace quill {

std::optional<Point> mapPointFromSource(const EditAdjustments& adjustments, bool includeFrame, Point point,
                                        const Rect& sourceBounds);
// The inverse; the result must lie within the source bounds enlarged by 1 pixel.
std::optional<Point> mapPointToSource(const EditAdjustments& adjustments, bool includeFrame, Point point,
                                      const Rect& sourceBounds);

// A source rectangle (a face box) in rendered coordinates: the bounding box of its
// turned, flipped and straightened corners, clipped to the visible area. None when
// less than 1 pixel (straightened) or 2 pixels (cropped) of it remains visible.
std::optional<Rect> mapRectThroughGeometry(const EditAdjustments& adjustments, bool includeFrame, const Rect& rect,
                                           const Rect& sourceBounds);

// A rectangle in the rendered coordinates of one geometry carried into those of
// another through the source (no frames), with the new output bounds at the origin.
struct MappedRect {
    Rect rect;
    Rect bounds;
};
std::optional<MappedRect> mapRectAcrossGeometries(const EditAdjustments& oldAdjustments,
                                                  const EditAdjustments& newAdjustments, const Rect& rect,
                                                  Size sourceSize);

// After a quarter turn or flip (old: before, updated: after the change), rewrites the
// crop settings of `updated` so that it shows the same part of the photo: the aspect
// turns with the photo (3:2 becomes 2:3 on an odd turn), and zoom and offsets follow
// the carried rectangle.
void remapBetweenGeometries(const EditAdjustments& oldAdjustments, EditAdjustments& updated, double sourceWidth,
                            double sourceHeight);

// Supporting operations.
// A rectangle (a point: one of size zero) of `bounds` after k quarter turns, and the
// turned bounds at the origin.
MappedRect quarterTurnRect(int turns, const Rect& rect, const Rect& bounds);
// A rectangle of a picture of `bounds` straightened by `degrees`: the bounding box
// of its turned corners within the inscribed rectangle, or Rect::null() when that
// leaves nothing; the rectangle itself at |degrees| ≤ 0.01.
Rect straightenRect(const Rect& rect, const Rect& bounds, double degrees);

}  // namespace quill
