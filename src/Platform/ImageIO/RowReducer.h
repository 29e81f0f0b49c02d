#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Imaging/Bitmap.h"

#include <cstdint>
#include <expected>
#include <vector>

// Shrinks an image by a whole factor while its rows arrive from a decoder, so a
// thumbnail never needs the full-size pixels: only the output and one row of
// sums are held.
//
// Output size: ceil(width / factor) × ceil(height / factor). Each output pixel is
// the mean of its factor × factor cell (cut at the right and bottom edges), colour
// weighted by alpha (the mean of premultiplied values, made straight again):
//   c = round(Σ c·a / Σ a), a = round(Σ a / n); a cell with Σ a = 0 is transparent black.
// An opaque image therefore gets the plain cell mean. Rows must arrive in order,
// top to bottom, each once; `finish` fails when rows are missing.
// Not thread-safe: one decoder feeds one reducer.
namespace quill::imageio {

class RowReducer {
public:
    // The largest factor (at most kMaxFactor) whose output long side still reaches
    // `minLongSide`; 1 when no reduction is possible.
    static int factorFor(std::int64_t width, std::int64_t height, int minLongSide);
    static constexpr int kMaxFactor = 64;  // keeps the cell sums within 32 bits

    static std::expected<RowReducer, ImageIOError> create(int width, int height, int factor);

    // The next row of the full image: `width` RGBA8 pixels with straight alpha.
    void addRow(const std::uint8_t* rgba);
    std::expected<Bitmap, ImageIOError> finish();

    int factor() const { return factor_; }

private:
    RowReducer(int width, int height, int factor, Bitmap output);
    void flushRow();

    int width_ = 0, height_ = 0, factor_ = 1;
    int nextRow_ = 0;
    Bitmap output_;
    std::vector<std::uint32_t> sums_;  // Σ r·a, Σ g·a, Σ b·a, Σ a per output column
};

}  // namespace quill::imageio
