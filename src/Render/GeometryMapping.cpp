/*
 * Carries points and rectangles between a source picture and the picture that quarter turn, flip,
 * straightening, crop and frame make of it, and rewrites crop settings when the geometry under
 * them changes. The mappings that take a whole set of adjustments first build a path of transforms
 * and bounds in that fixed order, then walk it forwards or backwards. Going from one geometry to
 * another means walking back to the source on the old path and forward on the new one. A position
 * that falls outside an area the path keeps has no image, so those mappings return an empty
 * optional. No state outlives a call.
 */
#include "Render/GeometryMapping.h"

#include "Render/CropRectangle.h"
#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quill {

namespace {

// The edges count as inside, and `margin` widens the rectangle on all four sides, so rounding in
// the transforms doesn't reject a point that lies on an edge.
bool within(const Rect& r, Point p, double margin) {
    return p.x >= r.minX() - margin && p.x <= r.maxX() + margin && p.y >= r.minY() - margin &&
           p.y <= r.maxY() + margin;
}

Point offset(Point p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

// Tests the angle after `straighteningDegrees`, not the raw setting. At 0.01 degrees or less the
// rotation and its inscribed rectangle are both skipped; `straightenRect` uses the same limit.
bool isStraightened(const EditAdjustments& a) { return std::abs(straighteningDegrees(a.straightenDegrees)) > 0.01; }

// The intermediate bounds of the geometry stage for one source, as the stage
// computes them for the pixels.
struct GeometryPath {
    PlacedTransform turn;  // source (B0) → turned (B1)
    PlacedTransform flip;  // B1 → flipped (B2)
    // While this is false, `straighten` isn't applied and `straightVisible` is simply B2.
    bool straightened = false;
    AffineTransform straighten;  // rotation about the centre of B2
    Rect straightVisible;        // S: the inscribed rectangle, or B2
    // Set only when the snapped crop is large enough to be used; `crop` has no meaning otherwise.
    bool cropped = false;
    Rect crop;     // snapped crop rectangle on S
    // The part that reaches the output, still in the coordinates of B2: the crop if there is one,
    // else S. Its origin is subtracted on the way out and added on the way back.
    Rect visible;  // V
    // Only these two borders are kept because they alone shift the picture's origin in the output.
    // Both stay 0 without a frame.
    double borderLeft = 0, borderBottom = 0;
};

// Each step works on the bounds left by the one before, so the order can't be changed: the flip
// needs the turned bounds, the straightening the centre of B2, the crop S, and the frame the size
// of what the crop leaves.
GeometryPath geometryPath(const EditAdjustments& a, bool includeFrame, const Rect& source) {
    GeometryPath path;
    path.turn = quarterTurnTransform(quarterTurnCount(a.rotationDegrees), source);
    path.flip = flipTransform(a.flipHorizontal, a.flipVertical, path.turn.bounds);
    const Rect b2 = path.flip.bounds;
    path.straightVisible = b2;
    if (isStraightened(a)) {
        const double theta = straighteningDegrees(a.straightenDegrees) * std::numbers::pi / 180;
        path.straightened = true;
        path.straighten = rotationAbout({b2.midX(), b2.midY()}, theta);
        path.straightVisible = inscribedRect(b2, theta);
    }
    path.visible = path.straightVisible;
    if (a.isCropActive()) {
        // The stage leaves the picture uncropped when the snapped crop is 16 pixels or
        // less on a side; the mapping follows the picture.
        const Rect s = path.straightVisible;
        // A picture of one pixel or less on a side doesn't go through `cropRectangle`; it stands
        // for its own crop, which the 16-pixel test below then drops.
        const Rect rect = (s.width <= 1 || s.height <= 1) ? s : cropRectangle(s, a);
        const Rect snapped = pixelAlignedIntersection(rect, s);
        if (!snapped.isNull() && snapped.width > 16 && snapped.height > 16) {
            path.cropped = true;
            path.crop = snapped;
            path.visible = snapped;
        }
    }
    const Rect v = path.visible;
    // The frame is placed around a picture moved to the origin, so only the size of V matters
    // here. If no placement comes back, the borders stay 0 and the mapping goes on as if unframed.
    if (includeFrame && a.frameStyle != PhotoFrameStyle::none && v.width > 1 && v.height > 1) {
        if (const auto placement = framePlacement({0, 0, v.width, v.height}, a.frameStyle, a.frameThickness)) {
            path.borderLeft = placement->left;
            path.borderBottom = placement->bottom;
        }
    }
    return path;
}

// Takes a source point to the output. The bounds are tested after the rotation because S and the
// crop lie in rotated coordinates. With V starting at (50, 20) and borders of 10 left and 12
// below, (60, 30) in B2 becomes (20, 22).
std::optional<Point> forward(const GeometryPath& path, Point p) {
    p = path.flip.transform.apply(path.turn.transform.apply(p));
    if (path.straightened) {
        p = path.straighten.apply(p);
        if (!within(path.straightVisible, p, 0.5)) return std::nullopt;
    }
    if (path.cropped && !within(path.crop, p, 0.5)) return std::nullopt;
    return offset(p, path.borderLeft - path.visible.x, path.borderBottom - path.visible.y);
}

// Undoes `forward` in reverse order: with the same V and borders, (20, 22) loses the borders to
// become (10, 10) and returns to (60, 30) in B2. A point on the frame itself, more than half a
// pixel off the picture, has no source.
std::optional<Point> backward(const GeometryPath& path, Point p, const Rect& source) {
    const Rect& v = path.visible;
    if (path.borderLeft > 0 || path.borderBottom > 0) {
        p = offset(p, -path.borderLeft, -path.borderBottom);
        if (!within({0, 0, v.width, v.height}, p, 0.5)) return std::nullopt;
    }
    p = offset(p, v.x, v.y);
    if (path.cropped && !within(path.crop, p, 0.5)) return std::nullopt;
    if (path.straightened) {
        // S must be tested before the rotation is undone, while the point is still in the
        // coordinates S is given in.
        if (!within(path.straightVisible, p, 0.5)) return std::nullopt;
        p = path.straighten.inverted().apply(p);
    }
    // The exact inverses of the placed transforms: unlike turning back by −k, they
    // also return to a source whose bounds do not start at the origin.
    p = path.turn.transform.inverted().apply(path.flip.transform.inverted().apply(p));
    // The point is returned unclamped, so it may lie up to one pixel outside the source.
    if (!within(source, p, 1)) return std::nullopt;
    return p;
}

// Leaves turn, flip and straightening as they are, so the output of the result is the area on
// which a crop is laid out.
EditAdjustments withoutCropAndFrame(EditAdjustments a) {
    a.cropAspect = CropAspectRatio::original;
    a.cropZoom = 1;
    a.cropOffsetX = 0;
    a.cropOffsetY = 0;
    a.cropFreeAspect.reset();
    a.frameStyle = PhotoFrameStyle::none;
    return a;
}

}  // namespace

MappedRect quarterTurnRect(int turns, const Rect& rect, const Rect& bounds) {
    const PlacedTransform t = quarterTurnTransform(turns, bounds);
    return {t.transform.apply(rect), t.bounds};
}

// The result stays in the coordinates of `bounds`; it isn't moved to the origin of the inscribed
// rectangle.
Rect straightenRect(const Rect& rect, const Rect& bounds, double degrees) {
    const double a = straighteningDegrees(degrees);
    if (std::abs(a) <= 0.01) return rect;
    const double theta = a * std::numbers::pi / 180;
    const Rect turned = rotationAbout({bounds.midX(), bounds.midY()}, theta).apply(rect);
    return turned.intersected(inscribedRect(bounds, theta));
}

std::optional<Point> mapPointFromSource(const EditAdjustments& adjustments, bool includeFrame, Point point,
                                        const Rect& sourceBounds) {
    return forward(geometryPath(adjustments, includeFrame, sourceBounds), point);
}

// Reverses `mapPointFromSource` only when given the same adjustments, `includeFrame` and source
// bounds.
std::optional<Point> mapPointToSource(const EditAdjustments& adjustments, bool includeFrame, Point point,
                                      const Rect& sourceBounds) {
    return backward(geometryPath(adjustments, includeFrame, sourceBounds), point, sourceBounds);
}

// Unlike a point, a rectangle partly outside is clipped rather than rejected. It is given up when
// 1 pixel or less on a side is left after straightening, or 2 or less after the crop. The
// comparisons are negated so that NaN sizes fail too.
std::optional<Rect> mapRectThroughGeometry(const EditAdjustments& adjustments, bool includeFrame, const Rect& rect,
                                           const Rect& sourceBounds) {
    const GeometryPath path = geometryPath(adjustments, includeFrame, sourceBounds);
    Rect r = path.flip.transform.apply(path.turn.transform.apply(rect));
    if (path.straightened) {
        r = path.straighten.apply(r).intersected(path.straightVisible);
        if (r.isNull() || !(r.width > 1) || !(r.height > 1)) return std::nullopt;
    }
    if (path.cropped) {
        r = r.intersected(path.crop);
        if (r.isNull() || !(r.width > 2) || !(r.height > 2)) return std::nullopt;
    }
    return r.translated(path.borderLeft - path.visible.x, path.borderBottom - path.visible.y);
}

std::optional<MappedRect> mapRectAcrossGeometries(const EditAdjustments& oldAdjustments,
                                                  const EditAdjustments& newAdjustments, const Rect& rect,
                                                  Size sourceSize) {
    const Rect source{0, 0, sourceSize.width, sourceSize.height};
    const GeometryPath from = geometryPath(oldAdjustments, false, source);
    const GeometryPath to = geometryPath(newAdjustments, false, source);
    auto carry = [&](Point p) -> std::optional<Point> {
        const auto s = backward(from, p, source);
        return s ? forward(to, *s) : std::nullopt;
    };

    // Pulling the corners inwards keeps those on the very edge from being lost to the bounds
    // tests. A small rectangle is used whole: 5 pixels wide would leave 2, which isn't more than
    // 2.
    const Rect inset = rect.insetBy(1.5, 1.5);
    const Rect r = (!inset.isNull() && inset.width > 2 && inset.height > 2) ? inset : rect;
    std::vector<Point> corners;
    for (Point c : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                    Point{r.maxX(), r.maxY()}})
        if (const auto p = carry(c)) corners.push_back(*p);

    const Size outSize = geometryOutputSize(sourceSize, newAdjustments, false);
    const Rect bounds{0, 0, outSize.width, outSize.height};
    // Corners that don't survive are left out, and the result is the box around the rest. Two are
    // the least that can span one.
    if (corners.size() >= 2) {
        double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (Point p : corners) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        return MappedRect{{x0, y0, x1 - x0, y1 - y0}, bounds};
    }
    // With too few corners, the centre alone is carried and the size is kept, so the result can
    // reach beyond `bounds`.
    const auto centre = carry({rect.midX(), rect.midY()});
    if (!centre) return std::nullopt;
    const int turnDifference = quarterTurnCount(newAdjustments.rotationDegrees) -
                               quarterTurnCount(oldAdjustments.rotationDegrees);
    // Comparing with 0 also covers negative differences, where the remainder is -1. An odd turn
    // makes 300 × 200 into 200 × 300.
    const bool swap = turnDifference % 2 != 0;
    const double w = swap ? rect.height : rect.width, h = swap ? rect.width : rect.height;
    return MappedRect{{centre->x - w / 2, centre->y - h / 2, w, h}, bounds};
}

// Changes only the crop fields of `updated`, which must already hold the new turn, flip and
// straightening. Without an active old crop, or with an unusable source size, it changes nothing.
void remapBetweenGeometries(const EditAdjustments& oldAdjustments, EditAdjustments& updated, double sourceWidth,
                            double sourceHeight) {
    if (!oldAdjustments.isCropActive() || !(sourceWidth > 1) || !(sourceHeight > 1)) return;
    if (!std::isfinite(sourceWidth) || !std::isfinite(sourceHeight)) return;

    const EditAdjustments oldPlain = withoutCropAndFrame(oldAdjustments);
    const EditAdjustments newPlain = withoutCropAndFrame(updated);
    const int oldTurns = quarterTurnCount(oldAdjustments.rotationDegrees);
    const int newTurns = quarterTurnCount(updated.rotationDegrees);
    const bool oddTurn = (newTurns - oldTurns) % 2 != 0;
    const CropAspectRatio aspect = oddTurn ? transposedCropAspect(oldAdjustments.cropAspect)
                                           : oldAdjustments.cropAspect;
    const bool isFree = aspect == CropAspectRatio::free;

    // Used when the crop area can't be carried over: shape and zoom survive, but the crop is
    // centred again. On an odd turn a free ratio is inverted, 1.5 becoming about 0.667; one of
    // 0.0001 or less is kept as it is, which avoids dividing by zero.
    auto fallBack = [&] {
        updated.cropAspect = aspect;
        updated.cropZoom = oldAdjustments.cropZoom;
        updated.cropOffsetX = 0;
        updated.cropOffsetY = 0;
        std::optional<double> ratio;
        if (isFree && oldAdjustments.cropFreeAspect) {
            ratio = *oldAdjustments.cropFreeAspect;
            if (oddTurn && *ratio > 0.0001) ratio = 1 / *ratio;
        }
        updated.cropFreeAspect = ratio;
    };

    const Size source{sourceWidth, sourceHeight};
    const Size oldSize = geometryOutputSize(source, oldPlain, false);
    const Size newSize = geometryOutputSize(source, newPlain, false);
    if (!(oldSize.width > 1) || !(oldSize.height > 1) || !(newSize.width > 1) || !(newSize.height > 1))
        return fallBack();
    const Rect oldBounds{0, 0, oldSize.width, oldSize.height};
    const Rect newBounds{0, 0, newSize.width, newSize.height};
    const Rect oldCrop = cropRectangle(oldBounds, oldAdjustments);
    if (!(oldCrop.width > 1) || !(oldCrop.height > 1)) return fallBack();

    Rect carried;
    if (isStraightened(oldAdjustments) || isStraightened(updated)) {
        const auto mapped = mapRectAcrossGeometries(oldPlain, newPlain, oldCrop, source);
        if (!mapped) return fallBack();
        carried = mapped->rect;
    } else {
        // Exactly: the placed transforms of both geometries are pixel permutations.
        const Rect sourceBounds{0, 0, sourceWidth, sourceHeight};
        const PlacedTransform oldTurn = quarterTurnTransform(oldTurns, sourceBounds);
        const PlacedTransform oldFlip =
            flipTransform(oldAdjustments.flipHorizontal, oldAdjustments.flipVertical, oldTurn.bounds);
        const PlacedTransform newTurn = quarterTurnTransform(newTurns, sourceBounds);
        const PlacedTransform newFlip = flipTransform(updated.flipHorizontal, updated.flipVertical, newTurn.bounds);
        // Back to the source through the old turn and flip, then out through the new ones, in one
        // combined transform. No corners are inset or dropped here, unlike on the straightened
        // branch.
        const AffineTransform toSource = oldTurn.transform.then(oldFlip.transform).inverted();
        carried = toSource.then(newTurn.transform).then(newFlip.transform).apply(oldCrop);
    }
    const Rect inside = carried.intersected(newBounds);
    if (inside.isNull() || !(inside.width > 1) || !(inside.height > 1)) return fallBack();

    const CropSettings settings = cropSettingsFromRect(aspect, inside, newBounds);
    updated.cropAspect = aspect;
    updated.cropZoom = settings.zoom;
    updated.cropOffsetX = settings.offsetX;
    updated.cropOffsetY = settings.offsetY;
    // Cleared first so that no earlier ratio stays behind with a fixed aspect or a crop of the
    // whole output.
    updated.cropFreeAspect.reset();
    if (isFree) {
        // In a 400 × 300 output, 399 × 299 counts as the whole and stores no ratio, while 200 ×
        // 100 stores 2.
        const bool wholeOutput = std::abs(inside.width - newBounds.width) < 1.5 &&
                                 std::abs(inside.height - newBounds.height) < 1.5;
        if (inside.height > 1 && !wholeOutput) updated.cropFreeAspect = inside.width / inside.height;
    }
}

}  // namespace quill
