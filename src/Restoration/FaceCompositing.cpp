/*
 * Blends face pixels into a photo through soft masks, in two ways. pasteRestoredFaces fits each
 * restored crop to its place and blends crop after crop, each over the result of the one before.
 * blendInsideFaceRegions instead merges all its face regions into one mask and blends a whole
 * processed photo once. Both clip to the base's whole-pixel extent, and both rely on masks whose
 * colour, not alpha, carries the weight. The only shared state is the render context behind the
 * grey test.
 */
#include "Restoration/FaceCompositing.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/PhotoFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quill {

namespace {

// Created on first use; the language guarantees that simultaneous first calls initialise a local
// static just once.
const RenderContext& compositingContext() {
    static const RenderContext context;
    return context;
}

Image black(const Rect& r) { return Image::constantColor({0, 0, 0, 1}).cropped(r); }
Image white(const Rect& r) { return Image::constantColor({1, 1, 1, 1}).cropped(r); }

// Strictly greater, so a side of exactly `side` fails, as does an empty rectangle.
bool widerAndTaller(const Rect& r, double side) { return !r.isEmpty() && r.width > side && r.height > side; }

// Sets only the three colour rows, so a mask is dimmed without its alpha being scaled.
ColorMatrix scaledColor(double s) {
    const float f = float(s);
    ColorMatrix m;
    m.r = {f, 0, 0, 0};
    m.g = {0, f, 0, 0};
    m.b = {0, 0, f, 0};
    return m;
}

}  // namespace

bool isGrayscalePhoto(const Image& base) {
    const Rect e = base.extent();
    if (base.isEmpty() || e.isInfinite()) return false;
    // Each axis shrinks on its own: 4000 × 3000 becomes about 32 × 32. The lost proportions don't
    // matter for an average of colour spread. Sides of 32 or less are never enlarged.
    const double sx = e.width > 1 ? std::min(1.0, 32 / e.width) : 1;
    const double sy = e.height > 1 ? std::min(1.0, 32 / e.height) : 1;
    const Image thumbnail = base.transformed(AffineTransform::scale(sx, sy));
    const Rect r = thumbnail.extent().integral();
    if (!widerAndTaller(r, 1)) return false;
    const auto pixels = compositingContext().renderBitmap(thumbnail, r);
    if (!pixels) return false;
    long sum = 0, count = 0;
    for (int y = 0; y < pixels->height(); y += 2) {
        const std::uint8_t* row = pixels->row(y);
        for (int x = 0; x < pixels->width(); x += 2) {
            const int a = row[4 * x], b = row[4 * x + 1], c = row[4 * x + 2];
            // The sum is twice the gap between the largest and smallest channel, whatever the
            // channel order. (104, 100, 98) gives 4 + 2 + 6 = 12 and counts towards grey; (120,
            // 110, 100) gives 40. The limit of 18 thus means an average gap under 9.
            sum += std::abs(a - b) + std::abs(b - c) + std::abs(a - c);
            ++count;
        }
    }
    return count > 0 && double(sum) / double(count) < 18;
}

Image fitPatch(const Image& patch, const Rect& target) {
    const Rect p = patch.extent();
    const auto t = AffineTransform::scale(target.width / std::max(1.0, p.width), target.height / std::max(1.0, p.height))
                       .then(AffineTransform::translation(target.x, target.y));
    // Moving to the origin first keeps the scale from shifting the patch. Clamping before the crop
    // fills the target's border with repeated edge pixels instead of half-transparent ones.
    return patch.movedToOrigin().transformed(t).clampedToExtent().cropped(target);
}

Image desaturated(const Image& image) { return filters::colorControls(image, 0, 0, 1).cropped(image.extent()); }

Image featheredRectMask(const Rect& inner, const Rect& outer, double radius) {
    // The black margin extends well past `outer`, so the blur near its border mixes in black
    // rather than transparency.
    const double grow = std::max(8.0, 4 * radius);
    const Image ground = black(outer.insetBy(-grow, -grow));
    return filters::gaussianBlur(white(inner).composited(ground), radius).cropped(outer);
}

Image edgeFalloffMask(const Rect& rect, double inset) {
    // The cap of a quarter leaves the inner rectangle at least half of each side, so black comes
    // back only when a side is 2 pixels or less. For 100 × 200 and inset 6, m = 6 and the blur
    // radius is 7.2.
    const double m = std::min(0.25 * std::min(rect.width, rect.height), inset);
    const Rect inner = rect.insetBy(m, m);
    if (widerAndTaller(inner, 1)) return featheredRectMask(inner, rect, std::max(2.0, 1.2 * m));
    return black(rect);
}

Image opaqueMask(const Image& mask) {
    ColorMatrix m;
    m.a = {0, 0, 0, 0};
    m.bias = {0, 0, 0, 1};
    return filters::colorMatrix(mask, m);
}

Image faceRectMask(const Rect& t) {
    const double w = t.width, h = t.height, s = std::min(w, h);
    const Rect core = t.insetBy(std::max(6.0, 0.14 * w), std::max(6.0, 0.14 * h));
    Image mask;
    // A side of 14 pixels or less fails this test, as 6 pixels come off each end.
    if (widerAndTaller(core, 2)) {
        const Image a = featheredRectMask(core, t, std::max(8.0, 0.1 * s));
        const Image b = edgeFalloffMask(t, std::max(2.0, 0.03 * s));
        // For a 200 × 200 target the core is 144 × 144 with feather 20, which may still be visibly
        // above black at the border 28 pixels away. Multiplying by the narrower falloff (inset 6)
        // darkens the rim further, hiding the rectangle's outline.
        mask = filters::multiplyCompositing(a, b).cropped(t);
    } else {
        mask = edgeFalloffMask(t, 2);
    }
    return opaqueMask(mask);
}

Image pasteRestoredFaces(const std::vector<RestoredFaceCrop>& crops, const Image& base, double strength, double scale) {
    // A NaN strength counts as 0, so the base comes back unchanged.
    const double s = std::clamp(std::isnan(strength) ? 0.0 : strength, 0.0, 1.0);
    if (s <= 0.001 || crops.empty()) return base;
    const double k = std::max(0.001, std::isfinite(scale) ? scale : 1.0);
    const Rect b = base.extent().integral();
    if (base.isEmpty() || b.isInfinite()) return base;
    Image result = base.cropped(b);
    // Judged once on the untouched base, so crops already pasted cannot sway the answer for later
    // ones.
    const bool grey = isGrayscalePhoto(base);
    for (const RestoredFaceCrop& crop : crops) {
        const Rect r = crop.rect;
        // Rounds outwards so the scaled face stays covered: x from 10.3 to 60.3 at scale 2 is 20.6
        // to 120.6, giving 20 to 121.
        const double x0 = std::floor(r.minX() * k), y0 = std::floor(r.minY() * k);
        const double x1 = std::ceil(r.maxX() * k), y1 = std::ceil(r.maxY() * k);
        const Rect t = Rect{x0, y0, x1 - x0, y1 - y0}.intersected(b);
        if (!widerAndTaller(t, 2) || crop.crop.isEmpty()) continue;
        Image patch = fitPatch(crop.crop, t);
        if (grey) patch = desaturated(patch);
        patch = patch.clampedToExtent().cropped(t);
        Image mask = faceRectMask(t);
        // Dimming the mask caps the patch's weight at s, so at 0.5 the face centre is an even mix
        // of patch and photo.
        if (s < 0.999) mask = filters::colorMatrix(mask, scaledColor(s));
        result = filters::blendWithMask(patch, result, mask).cropped(b);
    }
    return result;
}

Image alignedToRect(const Image& image, const Rect& rect) {
    const Rect i = image.extent().integral();
    if (i == rect) return image.cropped(rect);
    // A one-pixel rounding difference is shifted rather than stretched, which avoids resampling
    // the whole photo.
    if (std::abs(i.width - rect.width) < 1.5 && std::abs(i.height - rect.height) < 1.5)
        return image.translated(rect.x - i.x, rect.y - i.y).cropped(rect);
    const auto t = AffineTransform::scale(rect.width / std::max(1.0, i.width), rect.height / std::max(1.0, i.height))
                       .then(AffineTransform::translation(rect.x, rect.y));
    return image.movedToOrigin().transformed(t).cropped(rect);
}

Image ellipseMask(const Rect& rect, double innerRadius, double outerRadius) {
    // Written as a negated comparison so that NaN sides are caught along with zero ones, which
    // would divide by zero below.
    if (!(rect.width / 2 > 0) || !(rect.height / 2 > 0)) return white(rect);
    // A radial gradient in units of the half-axes, evaluated at each pixel centre
    // (a gradient drawn at unit size and then stretched would be resampled from a
    // handful of pixels).
    const double cx = rect.midX(), cy = rect.midY(), ax = rect.width / 2, ay = rect.height / 2;
    // Keeps the fade at least 0.01 wide, so the division by r1 - r0 is defined even when the outer
    // radius is not beyond the inner.
    const double r0 = innerRadius, r1 = std::max(outerRadius, innerRadius + 0.01);
    // Captures by value, since the function may be evaluated after this call returns. With radii
    // 0.56 and 1.1, a pixel at d = 0.83 gets 1 - 0.27 / 0.54 = 0.5.
    return applyColorFunction(black(rect), [=](float* rgba, int count, std::int64_t x0, std::int64_t y) {
        const double dy = (double(y) + 0.5 - cy) / ay;
        for (int i = 0; i < count; ++i) {
            const double dx = (double(x0 + i) + 0.5 - cx) / ax;
            const double d = std::sqrt(dx * dx + dy * dy);
            const float v = float(std::clamp(1 - (d - r0) / (r1 - r0), 0.0, 1.0));
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
            rgba[4 * i + 3] = 1;
        }
    });
}

Image faceEllipseMask(const Rect& rect) {
    const double h = 0.5 * std::min(rect.width, rect.height);
    const double f = std::clamp(0.08 * h, 2.0, 4.0);
    // The fade is f pixels wide along the shorter half-axis: 200 × 100 gives h = 50, f = 4 and
    // inner radius 0.92. Small faces hit the 0.85 floor, as 10 × 10 would otherwise give 0.6.
    return ellipseMask(rect, std::max(0.85, 1 - f / std::max(1.0, h)), 1);
}

Image blendInsideFaceRegions(const Image& processed, const Image& base, const std::vector<Rect>& faces,
                             bool faceEllipse, double padding) {
    if (faces.empty()) return base;
    const Rect b = base.extent().integral();
    if (base.isEmpty() || b.isInfinite() || !widerAndTaller(b, 2)) return base;
    const Image aligned = alignedToRect(processed, b);
    const Image result = base.cropped(b);
    Image mask = black(b);
    bool contributed = false;
    for (const Rect& f : faces) {
        // With padding 0.25, a 100 × 80 face at (200, 100) grows to 150 × 120 at (175, 80) before
        // clipping.
        const Rect r = Rect{f.x - padding * f.width, f.y - padding * f.height, f.width * (1 + 2 * padding),
                            f.height * (1 + 2 * padding)}
                           .intersected(b);
        if (!widerAndTaller(r, 4)) continue;
        // Laid over black of the full frame, so the maximum below compares masks of the same
        // extent.
        const Image region = (faceEllipse ? faceEllipseMask(r) : ellipseMask(r, 0.56, 1.1)).composited(black(b)).cropped(b);
        mask = filters::maximumCompositing(region, mask).cropped(b);
        contributed = true;
    }
    if (!contributed) return result;
    return filters::blendWithMask(aligned, result, mask).cropped(b);
}

}  // namespace quill
