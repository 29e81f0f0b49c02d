/*
 * Builds scaled, softened and box-fitted images as filter graphs, and thresholds a bitmap into a
 * 0/1 mask. Sizing code picks a factor from the extent and passes it to lanczosScaled, which crops
 * the result to the exact scaled rectangle; only a change of aspect calls the Lanczos filter
 * directly. Filters that reach past an edge are followed by a crop, so extents stay predictable.
 * Only maskBytes reads pixels.
 */
#include "Platform/Imaging/ImageHelpers.h"

#include "Platform/Imaging/Filters.h"

#include <algorithm>
#include <cmath>

namespace quill {

Image lanczosScaled(const Image& image, double factor) {
    // Written as !(factor > 0) so that NaN, which fails every comparison, also returns the input.
    if (!(factor > 0) || !std::isfinite(factor) || image.isEmpty()) return image;
    const Image scaled = filters::lanczosScale(image, double(float(factor)), 1.0);
    const Rect e = image.extent();
    if (e.isInfinite()) return scaled;
    return scaled.cropped({e.x * factor, e.y * factor, e.width * factor, e.height * factor});
}

Image downscaled(const Image& image, double maxSide) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return image;
    const double longer = std::max(e.width, e.height);
    if (!(longer > maxSide) || !(longer > 1) || !(maxSide > 0)) return image;
    // For example, 4000 × 3000 with maxSide 1000 gives 0.25, hence 1000 × 750.
    return lanczosScaled(image, maxSide / longer);
}

Image softenImage(const Image& image, bool sharpenAfterwards, double amount, double radiusScale) {
    const double k = radiusScale > 0 && std::isfinite(radiusScale) ? radiusScale : 1.0;
    if (!(amount > 0)) return image;
    const double x = std::min(amount, 1.0);
    if (x <= 0.01) return image;
    const Rect r = image.extent().integral();
    if (image.isEmpty() || r.isInfinite() || r.width <= 2 || r.height <= 2) return image;

    const Rect box{0, 0, r.width, r.height};
    const Image p = image.translated(-r.x, -r.y).cropped(box);
    // Without the clamp, transparent pixels from outside would bleed into the borders; the clamp
    // makes the image unbounded, so the crop must follow. Amount 0.5 gives radius 2.0 and a mix of
    // 0.51.
    const Image blur = filters::gaussianBlur(p.clampedToExtent(), (2.8 * x + 0.6) * k).cropped(box);
    Image result = filters::dissolve(p, blur, std::clamp(0.58 * x + 0.22, 0.0, 1.0)).cropped(box);
    if (sharpenAfterwards)
        result = filters::unsharpMask(result.clampedToExtent(), (8 * x + 4) * k, 0.18 * x + 0.08).cropped(box);
    if (r.x != 0 || r.y != 0) result = result.translated(r.x, r.y);
    return result;
}

namespace {
int boxSide(int v) { return v < 2 ? 1 : v; }
}  // namespace

Image fitImageToBox(const Image& image, int width, int height, bool letterbox) {
    const double W = boxSide(width), H = boxSide(height);
    const Image moved = image.movedToOrigin();
    const Rect e = moved.extent();
    if (moved.isEmpty() || e.isInfinite() || e.width <= 1 || e.height <= 1) return moved;

    const double fx = W / e.width, fy = H / e.height;
    // The smaller factor fits everything, the larger covers the box: 4000 × 3000 into 1000 × 1000
    // gives 0.25 (1000 × 750) or 1/3 (about 1333 × 1000).
    const double s = letterbox ? std::min(fx, fy) : std::max(fx, fy);
    const Image scaled = lanczosScaled(moved, s);
    const Rect se = scaled.extent();
    const Rect box{0, 0, W, H};
    if (letterbox) {
        const Image black = Image::constantColor({0, 0, 0, 1}).cropped(box);
        // Equal bars on both sides: height 750 in a box of 1000 moves up by 125. An odd difference
        // gives a half-pixel offset, which resamples bilinearly.
        const Image placed = scaled.translated((W - se.width) / 2 - se.x, (H - se.height) / 2 - se.y);
        return placed.composited(black).cropped(box);
    }
    const Rect centre{se.midX() - W / 2, se.midY() - H / 2, W, H};
    return scaled.cropped(centre).translated(-centre.x, -centre.y);
}

Image resizeImageToPixelSize(const Image& image, int width, int height) {
    const double W = boxSide(width), H = boxSide(height);
    const Image moved = image.movedToOrigin();
    const Rect e = moved.extent();
    if (moved.isEmpty() || e.isInfinite() || e.width <= 1 || e.height <= 1) return moved;

    const double sx = W / e.width, sy = H / e.height;
    if (std::abs(sx - 1) < 0.0001 && std::abs(sy - 1) < 0.0001) return moved;
    Image scaled;
    if (std::abs(sx - sy) < 0.000001)
        scaled = lanczosScaled(moved, sx);
    else
        scaled = filters::lanczosScale(moved, double(float(sy)), double(float(sx / std::max(0.000001, sy))));
    return scaled.movedToOrigin().cropped({0, 0, W, H});
}

std::optional<std::vector<std::uint8_t>> maskBytes(const Bitmap& bitmap) {
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) return std::nullopt;
    std::vector<std::uint8_t> out(std::size_t(bitmap.width()) * std::size_t(bitmap.height()));
    std::uint8_t* dst = out.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* p = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 4) {
            // Drawn over an opaque black grey context: grey = luma × alpha, in 8 bits.
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            // White at alpha 128 gives 128 and counts as set; at alpha 127 it does not.
            const long grey = std::lround(luma * p[3] / 255.0);
            *dst++ = grey >= 128 ? 1 : 0;
        }
    }
    return out;
}

}  // namespace quill
