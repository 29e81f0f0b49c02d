/*
 * Builds the geometry of an edit as image operations in a fixed order: quarter turns, flips,
 * straightening, crop, then the frame. The placement maths is kept apart from the image steps: the
 * turn and flip functions take bounds and return a transform with the bounds it produces, from
 * which the next step starts. A picture backed by a bitmap has its turn, flip and straightening
 * folded into one transform and is sampled once; other pictures go through the steps one by one.
 * The output size comes from running the same path on a blank picture.
 */
#include "Render/GeometryStage.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Render/BitmapWarp.h"
#include "Render/CropRectangle.h"
#include "Render/PhotoFrame.h"

#include <cmath>
#include <numbers>

namespace quill {

namespace {

// True for an infinity as well, so placedAtOrigin tests isPlaceable before relying on it.
bool isWhole(double v) { return std::floor(v) == v; }

bool isWholePixelRect(const Rect& r) { return isWhole(r.x) && isWhole(r.y) && isWhole(r.width) && isWhole(r.height); }

// Rules out bounds without a usable centre: an infinite or NaN corner would spread through the
// whole transform.
bool isPlaceable(const Rect& r) {
    return !r.isEmpty() && !r.isInfinite() && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

AffineTransform aboutCentre(const Rect& bounds, const AffineTransform& t) {
    return AffineTransform::translation(-bounds.midX(), -bounds.midY())
        .then(t)
        .then(AffineTransform::translation(bounds.midX(), bounds.midY()));
}

// Moves the transformed picture to the origin. A whole-pixel picture is moved by its
// own corner, which keeps every pixel on the grid; otherwise by the corner of the
// whole-pixel rectangle around it.
PlacedTransform placedAtOrigin(const AffineTransform& t, const Rect& bounds) {
    if (!isPlaceable(bounds)) return {AffineTransform::identity(), bounds};
    const Rect moved = t.apply(bounds);
    // A 3 × 2 picture turned once about its centre (1.5, 1) covers x 0.5…2.5 and y −0.5…2.5;
    // subtracting that corner puts it on 0…2 by 0…3. Rounding the corner outwards first would
    // leave the picture half a pixel off the grid.
    const Rect reference = isWholePixelRect(bounds) ? moved : moved.integral();
    const AffineTransform placed = t.then(AffineTransform::translation(-reference.x, -reference.y));
    return {placed, placed.apply(bounds).integral()};
}

// The picture under a transform, limited to `extent`: sampled straight from the
// bitmap when the picture is one, else through the image core (edges repeated
// outwards when asked, so that resampling draws no transparency in).
Image transformedPicture(const Image& image, const AffineTransform& t, const Rect& extent, bool repeatEdges) {
    if (const Bitmap* bitmap = image.backingBitmap()) return warpedBitmap(*bitmap, t, extent);
    return (repeatEdges ? image.clampedToExtent() : image).transformed(t).cropped(extent);
}

void recordTurn(int k) { FilterTrace::record("quarterTurn", {{"turns", {double(k)}}}); }
void recordFlip(bool horizontal, bool vertical) {
    FilterTrace::record("flipImage", {{"horizontal", {double(horizontal)}}, {"vertical", {double(vertical)}}});
}
void recordStraighten(double degrees) { FilterTrace::record("straightenStep", {{"degrees", {degrees}}}); }

// Turns, flips and straightening of a bitmap-backed picture as one resampling pass,
// with the same transforms and extents as the steps one after another.
Image fusedBitmapGeometry(const Image& image, int turns, bool horizontal, bool vertical, double degrees) {
    // Zero turns and no flip give identity transforms with unchanged bounds, so the chain needs no
    // special cases. The flip must be built from turn.bounds, because an odd turn swaps width and
    // height.
    const PlacedTransform turn = quarterTurnTransform(turns, image.extent());
    const PlacedTransform flip = flipTransform(horizontal, vertical, turn.bounds);
    AffineTransform t = turn.transform.then(flip.transform);
    Rect extent = flip.bounds;
    if (turns != 0) recordTurn(turns);
    if (horizontal || vertical) recordFlip(horizontal, vertical);
    if (std::abs(degrees) > 0.01) {
        recordStraighten(degrees);
        const double theta = degrees * std::numbers::pi / 180;
        t = t.then(rotationAbout({extent.midX(), extent.midY()}, theta));
        extent = inscribedRect(extent, theta);
    }
    // Dereferences the backing bitmap without a test, so a caller must have checked that there is
    // one, as applyGeometry does.
    return warpedBitmap(*image.backingBitmap(), t, extent);
}

}  // namespace

int quarterTurnCount(double rotationDegrees) {
    if (!std::isfinite(rotationDegrees)) return 0;
    // std::round rounds halves away from zero; fmod is exact, so no value is ever
    // converted to an integer before it is in 0…3.
    double k = std::fmod(std::round(rotationDegrees / 90), 4.0);
    // fmod keeps the sign: −90 gives −1, raised here to 3. A full turn such as −360 gives −0,
    // which is not below zero and converts to 0.
    if (k < 0) k += 4;
    return int(k);
}

double straighteningDegrees(double straightenDegrees) {
    if (!std::isfinite(straightenDegrees)) return 0;
    // The sign survives: −370 becomes −10. 360.005 becomes about 0.005, which the 0.01 threshold
    // of the callers then treats as no straightening.
    return std::fmod(straightenDegrees, 360.0);
}

PlacedTransform quarterTurnTransform(int turns, const Rect& bounds) {
    // The remainder of a negative count is negative or zero in C++, so −1 becomes −1 + 4 = 3.
    const int k = ((turns % 4) + 4) % 4;
    if (k == 0 || !isPlaceable(bounds)) return {AffineTransform::identity(), bounds};
    return placedAtOrigin(aboutCentre(bounds, AffineTransform::rotation(k * std::numbers::pi / 2)), bounds);
}

PlacedTransform flipTransform(bool horizontal, bool vertical, const Rect& bounds) {
    if ((!horizontal && !vertical) || !isPlaceable(bounds)) return {AffineTransform::identity(), bounds};
    return placedAtOrigin(aboutCentre(bounds, AffineTransform::scale(horizontal ? -1 : 1, vertical ? -1 : 1)), bounds);
}

AffineTransform rotationAbout(Point centre, double radians) {
    return AffineTransform::translation(-centre.x, -centre.y)
        .then(AffineTransform::rotation(radians))
        .then(AffineTransform::translation(centre.x, centre.y));
}

Rect inscribedRect(const Rect& rect, double radians) {
    const double w = rect.width, h = rect.height;
    if (!(w > 0) || !(h > 0) || rect.isInfinite() || !std::isfinite(radians)) return rect;
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // A w·k by h·k rectangle turned by the angle has a bounding box k(w·c + h·s) wide and k(w·s +
    // h·c) high; this k is the largest that keeps both within w and h. For 300 × 200 at 90° the
    // ratios are 1.5 and 0.667, so the result is 200 × 133.3.
    const double k = std::min(w / (w * c + h * s), h / (w * s + h * c));
    const double iw = w * k, ih = h * k;
    return {rect.midX() - iw / 2, rect.midY() - ih / 2, iw, ih};
}

Image quarterTurn(const Image& image, int turns) {
    const int k = ((turns % 4) + 4) % 4;
    if (k == 0 || !isPlaceable(image.extent())) return image;
    recordTurn(k);
    const PlacedTransform turn = quarterTurnTransform(k, image.extent());
    // Crops to the exactly moved extent rather than to turn.bounds, which is rounded to whole
    // pixels and could reach beyond a picture with fractional sides.
    return transformedPicture(image, turn.transform, turn.transform.apply(image.extent()), false);
}

Image flipImage(const Image& image, bool horizontal, bool vertical) {
    if ((!horizontal && !vertical) || !isPlaceable(image.extent())) return image;
    recordFlip(horizontal, vertical);
    const PlacedTransform flip = flipTransform(horizontal, vertical, image.extent());
    return transformedPicture(image, flip.transform, flip.transform.apply(image.extent()), false);
}

Image straightenStep(const Image& image, double degrees) {
    const double a = straighteningDegrees(degrees);
    const Rect e = image.extent();
    if (std::abs(a) <= 0.01 || !isPlaceable(e)) return image;
    recordStraighten(a);
    const double theta = a * std::numbers::pi / 180;
    return transformedPicture(image, rotationAbout({e.midX(), e.midY()}, theta), inscribedRect(e, theta), true);
}

Image straightenImage(const Image& image, double degrees) { return straightenStep(image, degrees); }

Image applyGeometry(const Image& image, const EditAdjustments& adjustments, bool includeFrame) {
    const int turns = quarterTurnCount(adjustments.rotationDegrees);
    const bool flipH = adjustments.flipHorizontal, flipV = adjustments.flipVertical;
    const double degrees = straighteningDegrees(adjustments.straightenDegrees);
    const bool reshapes = turns != 0 || flipH || flipV || std::abs(degrees) > 0.01;
    Image out = image;
    // With nothing to reshape, even a bitmap takes the other branch, where each step returns its
    // input without resampling or a trace record.
    if (reshapes && image.backingBitmap()) {
        out = fusedBitmapGeometry(image, turns, flipH, flipV, degrees);
    } else {
        out = quarterTurn(out, turns);
        out = flipImage(out, flipH, flipV);
        out = straightenStep(out, degrees);
    }
    if (adjustments.isCropActive()) {
        const Rect e = out.extent();
        // For a picture of one pixel or less on a side the full extent stands in for the crop, and
        // the size test below then leaves it uncropped.
        const Rect rect = (e.width <= 1 || e.height <= 1) ? e : cropRectangle(e, adjustments);
        const Rect snapped = pixelAlignedIntersection(rect, e);
        // A crop must exceed 16 pixels on both sides, or the picture stays whole: 16 × 400 is
        // ignored, 17 × 400 is applied.
        if (!snapped.isNull() && snapped.width > 16 && snapped.height > 16) out = out.cropped(snapped);
    }
    if (includeFrame && adjustments.frameStyle != PhotoFrameStyle::none)
        out = renderFrame(out, adjustments.frameStyle, adjustments.frameThickness);
    return out;
}

Size geometryOutputSize(Size sourceSize, const EditAdjustments& adjustments, bool includeFrame) {
    const double w = sourceSize.width, h = sourceSize.height;
    // The negated comparisons also catch NaN, which fails every ordering test.
    if (!(w > 1) || !(h > 1) || !std::isfinite(w) || !std::isfinite(h)) return sourceSize;
    const Image blank = Image::constantColor({0, 0, 0, 0}).cropped({0, 0, w, h});
    const Rect r = applyGeometry(blank, adjustments, includeFrame).extent().integral();
    if (r.isNull() || !(r.width > 1) || !(r.height > 1)) return sourceSize;
    return r.size();
}

}  // namespace quill
