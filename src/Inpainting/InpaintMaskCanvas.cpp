/*
 * Keeps a byte mask that strokes are stamped into, carries it to other sizes and renders it as an
 * opaque grey bitmap or a tinted overlay. Stamping changes the bytes in place, while a real change
 * of size builds a second canvas through create(), which works the paint flag out again. Stamping
 * does not touch that flag, so whoever paints has to raise it, or resized() to another size
 * returns null and the strokes are not carried over. The image functions copy pixels out, so later
 * strokes leave finished images as they were.
 */
#include "Inpainting/InpaintMaskCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace quill {
namespace {

// Ruling out negative sides here matters for pixelCount(), whose casts would turn them into huge
// counts.
int atLeastOne(int side) { return side < 2 ? 1 : side; }

// Both sides are widened before the product: 50000 × 50000 is 2.5 billion, more than a 32-bit int
// holds.
std::size_t pixelCount(int width, int height) { return std::size_t(width) * std::size_t(height); }

// Dividing the available bytes avoids multiplying the pixel count, which could overflow. The
// division rounds down, so a partial pixel does not count: 15 bytes at 4 per pixel give 3, too few
// for 2 × 2.
bool enoughBytes(std::size_t available, int width, int height, std::size_t bytesPerPixel) {
    return width >= 1 && height >= 1 && available / bytesPerPixel >= pixelCount(width, height);
}

// Overlay colour of every mask value, premultiplied, in integer arithmetic.
constexpr std::array<std::array<std::uint8_t, 4>, 256> kOverlayColours = [] {
    std::array<std::array<std::uint8_t, 4>, 256> colours{};
    for (int v = 0; v < 256; ++v) {
        // Each division truncates: 255 gives alpha 140, then red 140 * 220 / 255 = 120 and green
        // and blue 140 * 60 / 255 = 32. No colour exceeds its alpha, as premultiplied pixels
        // require.
        const int a = v * 140 / 255;
        const int red = v > 1 ? a * 220 / 255 : 0;
        const int other = v > 1 ? a * 60 / 255 : 0;
        colours[v] = {std::uint8_t(red), std::uint8_t(other), std::uint8_t(other), std::uint8_t(a)};
    }
    return colours;
}();

}  // namespace

std::shared_ptr<InpaintMaskCanvas> InpaintMaskCanvas::create(int width, int height) {
    width = atLeastOne(width);
    height = atLeastOne(height);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<InpaintMaskCanvas>(
        new InpaintMaskCanvas(width, height, std::vector<std::uint8_t>(pixelCount(width, height), 0), false));
}

std::shared_ptr<InpaintMaskCanvas> InpaintMaskCanvas::create(int width, int height, std::vector<std::uint8_t> bytes) {
    width = atLeastOne(width);
    height = atLeastOne(height);
    // Compared after the sides are raised, so a 0 × 0 request accepts exactly one byte.
    if (bytes.size() != pixelCount(width, height)) return create(width, height);
    std::uint8_t any = 0;
    for (auto& b : bytes) {
        b = b ? 255 : 0;
        any |= b;
    }
    return std::shared_ptr<InpaintMaskCanvas>(new InpaintMaskCanvas(width, height, std::move(bytes), any != 0));
}

void InpaintMaskCanvas::stamp(bool erase, double cx, double cy, double r) {
    // std::max and std::min would turn a NaN centre into the full column range, and casting the
    // NaN span ends to int further down is undefined.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;
    // Clamp in floating point first: a centre far off the canvas must not overflow an int.
    const double colLo = std::max(0.0, std::floor(cx - r));
    const double colHi = std::min(double(width_ - 1), std::ceil(cx + r));
    const double rowLo = std::max(0.0, std::floor(cy - r));
    const double rowHi = std::min(double(height_ - 1), std::ceil(cy + r));
    // Past this test both ranges lie inside the canvas, so the casts to int fit, and x0 <= x1
    // holds as std::clamp requires.
    if (colLo > colHi || rowLo > rowHi) return;

    const std::uint8_t value = erase ? 0 : 255;
    const double r2 = r * r;
    const int x0 = int(colLo), x1 = int(colHi);
    for (int y = int(rowLo); y <= int(rowHi); ++y) {
        const double dy2 = (y - cy) * (y - cy);
        // The bounding box is rounded outward and may include rows the circle misses; for those
        // the square root below would be of a negative number.
        if (dy2 > r2) continue;
        auto inside = [&](int x) { return (x - cx) * (x - cx) + dy2 <= r2; };
        // Start from the analytic span, then settle its ends with the exact test so
        // that rounding in sqrt never moves the hard edge.
        const double half = std::sqrt(r2 - dy2);
        int lo = int(std::clamp(std::ceil(cx - half), double(x0), double(x1)));
        int hi = int(std::clamp(std::floor(cx + half), double(x0), double(x1)));
        while (lo > x0 && inside(lo - 1)) --lo;
        while (lo <= x1 && !inside(lo)) ++lo;
        while (hi < x1 && inside(hi + 1)) ++hi;
        while (hi >= lo && !inside(hi)) --hi;
        // The clamp moves a span wholly beside the canvas onto an edge column; the exact test then
        // empties it, and the row is left alone.
        if (lo > hi) continue;
        std::memset(bytes_.data() + std::size_t(y) * std::size_t(width_) + std::size_t(lo), value,
                    std::size_t(hi - lo + 1));
    }
}

std::shared_ptr<InpaintMaskCanvas> InpaintMaskCanvas::resized(int width, int height) {
    width = atLeastOne(width);
    height = atLeastOne(height);
    // Tested before the paint flag, so an unpainted canvas of the right size is still returned.
    // The caller shares this object, and strokes made through either pointer show in both.
    if (width == width_ && height == height_) return shared_from_this();
    if (!hasPaint_) return nullptr;
    if (!Bitmap::checkSize(width, height)) return nullptr;

    std::vector<std::uint8_t> out;
    std::vector<std::size_t> sourceColumn;
    try {
        out.resize(pixelCount(width, height));
        sourceColumn.resize(std::size_t(width));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Nearest neighbour without interpolation: each new pixel takes the old pixel
    // under its centre.
    for (int x = 0; x < width; ++x)
        sourceColumn[std::size_t(x)] = std::size_t(((2 * std::int64_t(x) + 1) * width_) / (2 * std::int64_t(width)));
    for (int y = 0; y < height; ++y) {
        // Doubled coordinates keep the pixel centre in integers. Going from 4 rows to 2, rows 0
        // and 1 take old rows 4 / 4 = 1 and 12 / 4 = 3. As 2y + 1 is below twice the new height,
        // the result stays below the old height.
        const auto sy = std::size_t(((2 * std::int64_t(y) + 1) * height_) / (2 * std::int64_t(height)));
        const std::uint8_t* src = bytes_.data() + sy * std::size_t(width_);
        std::uint8_t* dst = out.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) dst[x] = src[sourceColumn[std::size_t(x)]] >= 128 ? 255 : 0;
    }
    // The flag follows the new bytes, so it becomes false when shrinking skips every painted pixel
    // of a thin stroke.
    return create(width, height, std::move(out));
}

std::optional<Bitmap> grayMaskImage(const InpaintMaskCanvas& canvas) {
    auto image = Bitmap::allocate(canvas.width(), canvas.height());
    if (!image) return std::nullopt;
    std::uint8_t* dst = image->mutableBits();
    const std::uint8_t* src = canvas.bytes().data();
    const std::size_t count = canvas.bytes().size();
    // One index serves both buffers because the bitmap is filled as a single run of 4-byte pixels,
    // with no gap between rows.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t v = src[i];
        dst[4 * i + 0] = v;
        dst[4 * i + 1] = v;
        dst[4 * i + 2] = v;
        dst[4 * i + 3] = 255;
    }
    return std::move(*image);
}

namespace {

// A premultiplied RGBA image of the given size, or none over the budget or when
// the memory cannot be had.
std::optional<QImage> premultipliedImage(int width, int height) {
    if (!Bitmap::checkSize(width, height)) return std::nullopt;
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace

std::optional<QImage> maskOverlayImage(int width, int height, std::span<const std::uint8_t> bytes, int largestSide) {
    if (!enoughBytes(bytes.size(), width, height, 1)) return std::nullopt;
    // For 4000 × 3000 and a largestSide of 1000, scale is 0.25, the output is 1000 × 750 and step
    // is 4, so column j reads source column 4j.
    const double scale = std::min(1.0, double(std::max(64, largestSide)) / double(std::max(width, height)));
    // A very thin mask could round to nothing: 5000 × 1 at scale 0.2 would have height 0 without
    // the lower bound.
    const int outWidth = std::max(1, int(std::round(width * scale)));
    const int outHeight = std::max(1, int(std::round(height * scale)));
    const double step = scale > 0 ? 1.0 / scale : 1.0;

    // Written straight into the image rather than through maskOverlayRGBAImage:
    // the result is the same without a second copy of the pixels.
    auto image = premultipliedImage(outWidth, outHeight);
    if (!image) return std::nullopt;
    std::vector<int> sourceColumn(std::size_t(outWidth), 0);
    // Worked out once and reused for each row; the bound keeps rounding in j * step from reading
    // past the row.
    for (int j = 0; j < outWidth; ++j) sourceColumn[std::size_t(j)] = std::min(width - 1, int(j * step));
    for (int i = 0; i < outHeight; ++i) {
        const int y = std::min(height - 1, int(i * step));
        const std::uint8_t* src = bytes.data() + std::size_t(y) * std::size_t(width);
        std::uint8_t* dst = image->scanLine(i);
        for (int j = 0; j < outWidth; ++j)
            std::memcpy(dst + 4 * j, kOverlayColours[src[sourceColumn[std::size_t(j)]]].data(), 4);
    }
    return image;
}

std::optional<QImage> maskOverlayRGBAImage(std::span<const std::uint8_t> rgba, int width, int height) {
    if (!enoughBytes(rgba.size(), width, height, 4)) return std::nullopt;
    auto image = premultipliedImage(width, height);
    if (!image) return std::nullopt;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Going through scanLine() leaves the row layout to QImage. The image owns its pixels, so the
    // span need not outlive this call.
    for (int y = 0; y < height; ++y) std::memcpy(image->scanLine(y), rgba.data() + std::size_t(y) * rowBytes, rowBytes);
    return image;
}

}  // namespace quill
