/*
 * Adds each incoming row into alpha-weighted sums per output column, and turns the sums into an
 * output row whenever a band of `factor_` rows, or the image, is complete. `create` allocates the
 * output, `addRow` then takes the rows, and `finish` moves the bitmap out, which ends the
 * reducer's use.
 */
#include "Platform/ImageIO/RowReducer.h"

#include <algorithm>

namespace quill::imageio {

int RowReducer::factorFor(std::int64_t width, std::int64_t height, int minLongSide) {
    const std::int64_t longSide = std::max(width, height);
    if (minLongSide <= 0 || longSide <= minLongSide) return 1;
    // Rounding down keeps the output long enough: 4000 over 256 gives 15, whose output is 267
    // long, while 16 would give 250.
    return int(std::clamp<std::int64_t>(longSide / minLongSide, 1, kMaxFactor));
}

std::expected<RowReducer, ImageIOError> RowReducer::create(int width, int height, int factor) {
    factor = std::clamp(factor, 1, kMaxFactor);
    auto output = Bitmap::allocateForOverwrite((width + factor - 1) / factor, (height + factor - 1) / factor);
    if (!output) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, output.error().message});
    return RowReducer(width, height, factor, std::move(*output));
}

// `sums_` is sized from the member `output_`, so it must stay declared after it.
RowReducer::RowReducer(int width, int height, int factor, Bitmap output)
    : width_(width), height_(height), factor_(factor), output_(std::move(output)),
      sums_(std::size_t(output_.width()) * 4, 0) {}

void RowReducer::addRow(const std::uint8_t* rgba) {
    if (nextRow_ >= height_) return;
    std::uint32_t* sum = sums_.data();
    for (int x0 = 0; x0 < width_; x0 += factor_, sum += 4) {
        const int x1 = std::min(width_, x0 + factor_);
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        for (const std::uint8_t* p = rgba + std::size_t(x0) * 4; p < rgba + std::size_t(x1) * 4; p += 4) {
            r += std::uint32_t(p[0]) * p[3];
            g += std::uint32_t(p[1]) * p[3];
            b += std::uint32_t(p[2]) * p[3];
            a += p[3];
        }
        sum[0] += r, sum[1] += g, sum[2] += b, sum[3] += a;
    }
    ++nextRow_;
    if (nextRow_ % factor_ == 0 || nextRow_ == height_) flushRow();
}

void RowReducer::flushRow() {
    // With 10 rows and factor 4, flushes come after rows 4, 8 and 10; the last has outY 2 and
    // cellHeight 2.
    const int outY = (nextRow_ - 1) / factor_;
    const int cellHeight = nextRow_ - outY * factor_;
    std::uint8_t* out = output_.mutableRow(outY);
    std::uint32_t* sum = sums_.data();
    for (int outX = 0; outX < output_.width(); ++outX, sum += 4, out += 4) {
        const std::uint32_t cellWidth = std::uint32_t(std::min(width_ - outX * factor_, factor_));
        const std::uint32_t count = cellWidth * std::uint32_t(cellHeight);
        const std::uint32_t alpha = sum[3];
        // Adding half the divisor rounds to nearest. Red 200 at alpha 255 beside a fully
        // transparent pixel gives 51000 / 255 = 200, not darkened, with alpha 128.
        for (int c = 0; c < 3; ++c) out[c] = alpha == 0 ? 0 : std::uint8_t((sum[c] + alpha / 2) / alpha);
        out[3] = std::uint8_t((alpha + count / 2) / count);
        sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
}

std::expected<Bitmap, ImageIOError> RowReducer::finish() {
    if (nextRow_ < height_)
        return std::unexpected(ImageIOError{ImageIOError::Kind::truncated, QStringLiteral("The image data ends early")});
    return std::move(output_);
}

}  // namespace quill::imageio
