#include "Restoration/MirrorTiledImage.h"

#include <cstring>
#include <vector>

namespace quill {
namespace {

// Source index of output index `i` along an axis of length `n`, reflecting every
// other copy.
inline int reflected(int i, int n) {
    const int copy = i / n;
    const int local = i % n;
    return (copy & 1) ? n - 1 - local : local;
}

}  // namespace

std::expected<Bitmap, BitmapError> mirrorTiledImage(const Bitmap& image, int width, int height) {
    auto result = Bitmap::allocate(width, height);
    if (!result || image.isNull()) return result;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) columns[std::size_t(x)] = reflected(x, w);
    const bool plainColumns = width <= w;
    std::uint8_t* out = result->mutableBits();
    for (int row = 0; row < height; ++row) {
        // Rows are stored top down; reflection runs upwards from the bottom row.
        const int up = height - 1 - row;
        const std::uint8_t* src = image.row(h - 1 - reflected(up, h));
        std::uint8_t* dst = out + std::size_t(row) * std::size_t(width) * 4;
        if (plainColumns) {
            std::memcpy(dst, src, std::size_t(width) * 4);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(dst + 4 * x, src + 4 * columns[std::size_t(x)], 4);
        }
    }
    return result;
}

}  // namespace quill
