/*
 * Turns, mirrors and resamples bitmaps of four 8-bit channels. Orientation changes move whole
 * pixels through a linear source index, while resizing goes through OpenCV, directly for images
 * without transparency and in premultiplied floats for the rest. Fitting to a long side only works
 * out a target size and passes it on to the resize. Results are written straight into a newly
 * allocated Bitmap. When there is nothing to do or the allocation fails, the input comes back, so
 * the result's size need not be the one asked for.
 */
#include "Platform/ImageIO/BitmapTransforms.h"

#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/Imaging/Parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace quill {
namespace {

// The Mat borrows the pixels and is given no row step, so rows must lie without gaps and the
// bitmap must outlive it. The cast only satisfies Mat's constructor: nothing may be written
// through this one.
cv::Mat wrap(const Bitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()));
}

cv::Mat wrapMutable(Bitmap& image) { return cv::Mat(image.height(), image.width(), CV_8UC4, image.mutableBits()); }

}  // namespace

Bitmap applyExifOrientation(const Bitmap& image, int orientation) {
    if (image.isNull() || orientation <= 1 || orientation > 8) return image;
    const int w = image.width(), h = image.height();
    const bool swaps = orientation >= 5;
    const int outW = swaps ? h : w, outH = swaps ? w : h;
    auto out = Bitmap::allocate(outW, outH);
    if (!out) return image;
    // Where output pixel (x, y) comes from, as source = origin + x * stepX + y * stepY
    // in pixels of the stored image.
    std::int64_t origin = 0, stepX = 1, stepY = w;
    // Widened before multiplying, since the index of the last row can exceed an int: 50000 × 50000
    // pixels gives about 2.5 billion.
    const std::int64_t right = w - 1, bottom = std::int64_t(h - 1) * w;
    // For orientation 6 with w = 3 and h = 2, origin is 3, stepX -3 and stepY 1: output row 0
    // reads pixels 3 and 0, the left column from the bottom up, and row 1 reads 4 and 1.
    switch (orientation) {
    case 2: origin = right, stepX = -1, stepY = w; break;                      // mirrored left-right
    case 3: origin = bottom + right, stepX = -1, stepY = -w; break;            // turned 180°
    case 4: origin = bottom, stepX = 1, stepY = -w; break;                     // mirrored top-bottom
    case 5: origin = 0, stepX = w, stepY = 1; break;                           // transposed
    case 6: origin = bottom, stepX = -w, stepY = 1; break;                     // turned 90° clockwise
    case 7: origin = bottom + right, stepX = -w, stepY = -1; break;            // transverse
    case 8: origin = right, stepX = w, stepY = -1; break;                      // turned 90° counter-clockwise
    }
    const auto* src = reinterpret_cast<const std::uint32_t*>(image.bits());
    auto* dst = reinterpret_cast<std::uint32_t*>(out->mutableBits());
    // Tiles keep both the rows read and the rows written in cache when the
    // picture turns; tiles run in parallel.
    constexpr int kTile = 64;
    const int tilesX = (outW + kTile - 1) / kTile, tilesY = (outH + kTile - 1) / kTile;
    // Tiles are numbered row by row and cover disjoint output pixels, so the threads need no
    // locking.
    imaging::parallelFor(std::int64_t(tilesX) * tilesY, 1, [&](std::int64_t begin, std::int64_t end) {
        for (int t = int(begin); t < int(end); ++t) {
            const int x0 = (t % tilesX) * kTile, y0 = (t / tilesX) * kTile;
            const int x1 = std::min(outW, x0 + kTile), y1 = std::min(outH, y0 + kTile);
            for (int y = y0; y < y1; ++y) {
                std::uint32_t* row = dst + std::int64_t(y) * outW;
                std::int64_t from = origin + std::int64_t(x0) * stepX + std::int64_t(y) * stepY;
                for (int x = x0; x < x1; ++x, from += stepX) row[x] = src[from];
            }
        }
    });
    return std::move(*out);
}

namespace {

// Shrinking by a whole factor first (OpenCV's fast box-average path), then the
// remaining factor below 2 by interpolation, keeps every source pixel counted
// at a fraction of the cost of a general area resample.
void resizeOpaque(const cv::Mat& src, cv::Mat& dst) {
    // Source pixels for each output pixel along each axis; below 1 means that axis grows.
    const double fx = double(src.cols) / dst.cols, fy = double(src.rows) / dst.rows;
    if (fx < 1 || fy < 1) {
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        return;
    }
    // Taken from the smaller factor, so neither side of the reduced image falls below dst. From
    // 4000 × 3000 to 1500 × 1125 both factors are 2.67, k is 2, and the 2000 × 1500 result is then
    // interpolated.
    const int k = int(std::floor(std::min(fx, fy)));
    if (k >= 2 && (src.cols / k >= dst.cols && src.rows / k >= dst.rows)) {
        cv::Mat reduced;
        cv::resize(src, reduced, cv::Size(src.cols / k, src.rows / k), 0, 0, cv::INTER_AREA);
        if (reduced.size() == dst.size()) {
            // dst already has this size and type, so the copy lands in the Bitmap's own memory; a
            // mismatch would make OpenCV allocate another buffer and leave the Bitmap unfilled.
            reduced.copyTo(dst);
        } else {
            cv::resize(reduced, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        }
        return;
    }
    // Here the smaller factor is below 2. If the other one is larger, interpolation would skip
    // source pixels along it, so area averaging takes over.
    cv::resize(src, dst, dst.size(), 0, 0, fx < 2 && fy < 2 ? cv::INTER_LINEAR : cv::INTER_AREA);
}

}  // namespace

Bitmap resizedBitmap(const Bitmap& image, int width, int height, AlphaHint alpha) {
    if (image.isNull() || width < 1 || height < 1) return image;
    if (width == image.width() && height == image.height()) return image;
    auto out = Bitmap::allocate(width, height);
    if (!out) return image;
    // Used by the premultiplied path only; resizeOpaque makes its own choice.
    const int interpolation = (width <= image.width() && height <= image.height()) ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::Mat dst = wrapMutable(*out);
    if (alpha == AlphaHint::opaque || !imageio::hasTransparency(image)) {
        resizeOpaque(wrap(image), dst);
        return std::move(*out);
    }
    // Colour under transparent pixels must not bleed into visible ones.
    cv::Mat premultiplied;
    wrap(image).convertTo(premultiplied, CV_32FC4, 1.0 / 255);
    // An opaque red pixel averaged with a transparent green one gives (0.5, 0, 0) at alpha 0.5,
    // which the division below turns back into pure red.
    premultiplied.forEach<cv::Vec4f>([](cv::Vec4f& p, const int*) { p[0] *= p[3], p[1] *= p[3], p[2] *= p[3]; });
    cv::Mat resized;
    cv::resize(premultiplied, resized, dst.size(), 0, 0, interpolation);
    resized.forEach<cv::Vec4f>([](cv::Vec4f& p, const int*) {
        // Pixels with practically no alpha keep their near-zero colour, which avoids dividing by
        // zero.
        if (p[3] > 1e-6f) p[0] /= p[3], p[1] /= p[3], p[2] /= p[3];
    });
    resized.convertTo(dst, CV_8UC4, 255.0);
    return std::move(*out);
}

Bitmap bitmapFittingLongSide(const Bitmap& image, int maxSide, AlphaHint alpha) {
    if (image.isNull() || maxSide < 1) return image;
    const int longSide = std::max(image.width(), image.height());
    if (longSide <= maxSide) return image;
    const double scale = double(maxSide) / double(longSide);
    // The small addend keeps a product that rounding left just under a whole number from losing a
    // pixel. A 5000 × 2 image fitted to 1000 has a height of 0.4, floored to 0 and raised to 1.
    const int width = std::max(1, int(std::floor(image.width() * scale + 1e-9)));
    const int height = std::max(1, int(std::floor(image.height() * scale + 1e-9)));
    return resizedBitmap(image, width, height, alpha);
}

}  // namespace quill
