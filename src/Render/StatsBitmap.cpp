/*
 * Chooses a bounded size and produces a copy of a picture at that size, from a bitmap or from an
 * image still to be rendered. Both routes take their size from boundedSize, so they agree on the
 * dimensions for the same input size. The image route first rejects extents that cannot be
 * converted to int, then leaves the resampling and the rendering to renderScaledBitmap.
 */
#include "Render/StatsBitmap.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/Imaging/ImageHelpers.h"

#include <algorithm>
#include <cmath>

namespace quill {

BoundedSize boundedSize(int width, int height, double maxDimension) {
    const int longSide = std::max(width, height);
    if (longSide <= 0) return {std::max(1, width), std::max(1, height)};
    double scale = maxDimension / longSide;
    if (!(scale < 1)) scale = 1;  // also NaN: nothing to bound by
    if (scale < 0) scale = 0;
    // The floor of 1 keeps very thin pictures alive: 1024 × 3 bounded by 256 has scale 0.25 and
    // gives 256 × 1, as 0.75 would floor to 0.
    auto side = [scale](int v) { return std::max(1, int(std::floor(double(v) * scale))); };
    return {side(width), side(height)};
}

Bitmap boundedBitmap(const Bitmap& bitmap, double maxDimension) {
    if (bitmap.isNull()) return {};
    const BoundedSize target = boundedSize(bitmap.width(), bitmap.height(), maxDimension);
    if (target.width == bitmap.width() && target.height == bitmap.height()) return bitmap;
    return resizedBitmap(bitmap, target.width, target.height);
}

std::optional<Bitmap> renderScaledBitmap(const Image& image, int width, int height, const RenderContext& context) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || width < 1 || height < 1) return std::nullopt;
    const Rect r = e.integral();
    // Moved to the origin first, because the rectangle rendered below starts at 0, 0.
    const Image scaled = resizeImageToPixelSize(image.translated(-r.x, -r.y), width, height);
    auto bitmap = context.renderBitmap(scaled, {0, 0, double(width), double(height)});
    if (!bitmap) return std::nullopt;
    return std::move(*bitmap);
}

std::optional<Bitmap> renderStatsBitmap(const Image& image, const RenderContext& context, double maxDimension) {
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || !(e.width > 2 && e.height > 2)) return std::nullopt;
    if (!std::isfinite(e.width) || !std::isfinite(e.height)) return std::nullopt;
    const Rect r = e.integral();
    // Tested again because the integral sides are the ones used from here on; the 1e9 limit keeps
    // both conversions to int in range.
    if (!(r.width > 2 && r.height > 2) || r.width > 1e9 || r.height > 1e9) return std::nullopt;
    const BoundedSize target = boundedSize(int(r.width), int(r.height), maxDimension);
    return renderScaledBitmap(image, target.width, target.height, context);
}

}  // namespace quill
