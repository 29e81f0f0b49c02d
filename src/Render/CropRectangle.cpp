/*
 * Converts crop settings to a rectangle and back. Going forward, the aspect becomes a number, the
 * largest rectangle of that ratio is fitted into the bounds, the zoom shrinks it and the offsets
 * slide it within the slack left over. The inverse uses the same two size helpers, so both
 * directions agree on the slack that an offset of 1 stands for. No state is kept between calls,
 * and a change to either helper shifts both directions together.
 */
#include "Render/CropRectangle.h"

#include "Platform/L10n.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

constexpr double kMinimumCropSide = 16;

bool isUsableRatio(double r) { return std::isfinite(r) && r > 0; }

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The largest rectangle of ratio t inside width × height.
Size largestOfRatio(double t, double width, double height) {
    // The box is wider than the ratio, so the height is the limit: 4000 × 3000 at ratio 1 gives
    // 3000 × 3000, while 16:9 takes the other branch and gives 4000 × 2250.
    if (width / height > t) return {t * height, height};
    return {width, width / t};
}

// Step 4 of the forward rule: divided by the zoom, then at least the minimum side and
// at most the image's side.
Size zoomedSize(Size base, double zoom, Size image) {
    // A zoom below 1 counts as 1, so the result cannot outgrow the base. No upper limit is applied
    // here.
    const double z = std::max(1.0, finiteOr(zoom, 1));
    // The image's side is applied last and wins over the minimum: an image 10 wide gives a crop 10
    // wide, not 16.
    return {std::min(image.width, std::max(kMinimumCropSide, base.width / z)),
            std::min(image.height, std::max(kMinimumCropSide, base.height / z))};
}

}  // namespace

double cropAspectValue(CropAspectRatio aspect, Size imageSize, std::optional<double> freeAspect) {
    // A zero height makes this infinite or NaN, which the next line turns into 1.
    const double own = imageSize.width / imageSize.height;
    const double imageRatio = isUsableRatio(own) ? own : 1;
    switch (aspect) {
    case CropAspectRatio::original: return imageRatio;
    case CropAspectRatio::free: return freeAspect && isUsableRatio(*freeAspect) ? *freeAspect : imageRatio;
    case CropAspectRatio::square: return 1;
    case CropAspectRatio::ratio3x4: return 0.75;
    case CropAspectRatio::ratio2x3: return 2.0 / 3.0;
    case CropAspectRatio::ratio4x3: return 4.0 / 3.0;
    case CropAspectRatio::ratio3x2: return 1.5;
    case CropAspectRatio::ratio16x9: return 16.0 / 9.0;
    case CropAspectRatio::ratio9x16: return 0.5625;
    }
    return imageRatio;
}

bool isSquare(CropAspectRatio aspect, std::optional<Size> imageSize) {
    if (aspect == CropAspectRatio::square) return true;
    if (aspect != CropAspectRatio::original || !imageSize) return false;
    // The negated comparisons also reject NaN sides, which a plain <= test would let through.
    if (!(imageSize->width > 1) || !(imageSize->height > 1)) return false;
    return std::abs(imageSize->width / imageSize->height - 1) < 0.02;
}

CropAspectRatio transposedCropAspect(CropAspectRatio aspect) {
    using C = CropAspectRatio;
    switch (aspect) {
    case C::ratio3x4: return C::ratio4x3;
    case C::ratio4x3: return C::ratio3x4;
    case C::ratio2x3: return C::ratio3x2;
    case C::ratio3x2: return C::ratio2x3;
    case C::ratio16x9: return C::ratio9x16;
    case C::ratio9x16: return C::ratio16x9;
    default: return aspect;
    }
}

Rect cropRectangle(const Rect& bounds, const EditAdjustments& a) {
    return cropRectangle(bounds, a.cropAspect, a.cropZoom, a.cropOffsetX, a.cropOffsetY, a.cropFreeAspect);
}

Rect cropRectangle(const Rect& bounds, CropAspectRatio aspect, double zoom, double offsetX, double offsetY,
                   std::optional<double> freeAspect) {
    const double W = bounds.width, H = bounds.height;
    if (!(W > 1) || !(H > 1) || bounds.isInfinite()) return bounds;
    const double t = cropAspectValue(aspect, {W, H}, freeAspect);
    const Size size = zoomedSize(largestOfRatio(t, W, H), zoom, {W, H});
    // Half the unused length on each axis, the farthest the centre may move. For 4000 × 3000,
    // square at zoom 2, the size is 1500 × 1500 and the slack 1250 and 750; offsetX 1 puts the
    // centre at 3250 and the right edge at 4000.
    const double sx = std::max(0.0, (W - size.width) / 2), sy = std::max(0.0, (H - size.height) / 2);
    const double ox = std::clamp(finiteOr(offsetX, 0), -1.0, 1.0);
    const double oy = std::clamp(finiteOr(offsetY, 0), -1.0, 1.0);
    return {bounds.midX() - size.width / 2 + ox * sx, bounds.midY() - size.height / 2 + oy * sy, size.width,
            size.height};
}

Rect pixelAlignedIntersection(const Rect& rect, const Rect& bounds) {
    const Rect r = rect.intersected(bounds);
    if (r.isNull() || r.isInfinite()) return r.isNull() ? Rect::null() : r;
    // Rounding inwards keeps partly covered pixels out: 10.2 to 20.7 becomes 11 to 20, a width of
    // 9.
    const double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY());
    const double x1 = std::floor(r.maxX()), y1 = std::floor(r.maxY());
    if (!(x0 < x1) || !(y0 < y1)) return Rect::null();
    return {x0, y0, x1 - x0, y1 - y0};
}

CropSettings cropSettingsFromRect(CropAspectRatio aspect, const Rect& rect, const Rect& bounds) {
    CropSettings result;
    const double W = bounds.width, H = bounds.height;
    // Unusable input returns the default settings: zoom 1, centred, no free ratio.
    if (!(W > 1) || !(H > 1) || !(rect.width > 1) || !(rect.height > 1)) return result;
    if (bounds.isInfinite() || rect.isInfinite() || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
        !std::isfinite(bounds.x) || !std::isfinite(bounds.y))
        return result;

    const bool isFree = aspect == CropAspectRatio::free;
    const double f = rect.width / std::max(1.0, rect.height);
    const bool coversImage = std::abs(rect.width - W) < 1.5 && std::abs(rect.height - H) < 1.5;

    const Size largest = largestOfRatio(cropAspectValue(aspect, {W, H}, isFree ? std::optional(f) : std::nullopt), W, H);
    const Size base{std::min(W, std::max(kMinimumCropSide, largest.width)),
                    std::min(H, std::max(kMinimumCropSide, largest.height))};
    const double zoomX = base.width / std::max(1.0, rect.width);
    const double zoomY = rect.height > 1 ? base.height / rect.height : base.height;
    // The larger zoom wins so that the crop fits the drawn rectangle on both axes: a square crop
    // drawn as 1500 × 1000 on 4000 × 3000 has base 3000 and zooms 2 and 3, so 3 gives 1000 × 1000.
    // The clamp can break that fit for very small rectangles.
    result.zoom = std::clamp(std::max(zoomX, zoomY), 1.0, 3.0);

    // Sized from the clamped zoom, as the forward rule will do, so the offsets below are fractions
    // of the same slack.
    const Size zoomed = zoomedSize(largest, result.zoom, {W, H});
    const double sx = std::max(0.0, (W - zoomed.width) / 2), sy = std::max(0.0, (H - zoomed.height) / 2);
    // Without slack the offset stays 0, which avoids dividing by zero.
    if (sx > 1e-6) result.offsetX = std::clamp((rect.midX() - bounds.midX()) / sx, -1.0, 1.0);
    if (sy > 1e-6) result.offsetY = std::clamp((rect.midY() - bounds.midY()) / sy, -1.0, 1.0);
    if (isFree && !coversImage) result.freeAspect = f;
    return result;
}

}  // namespace quill
