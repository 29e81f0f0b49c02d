#pragma once
#include <cstdint>

namespace quill::imaging {

// A rectangle of whole pixels in the image layer's convention: origin at the lower
// left, y up. Used by the image core's regions and by the tiling of model passes.
struct PixelRect {
    std::int64_t x = 0, y = 0;
    std::int64_t width = 0, height = 0;
    std::int64_t maxX() const { return x + width; }
    std::int64_t maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The common part; empty (at the larger origin) when they do not overlap.
    PixelRect intersected(const PixelRect& o) const;
    // Grown by dx on the left and right and dy at the bottom and top (shrunk when negative).
    PixelRect outset(std::int64_t dx, std::int64_t dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }
    bool operator==(const PixelRect&) const = default;
};

}  // namespace quill::imaging

namespace quill {
using imaging::PixelRect;
}  // namespace quill
