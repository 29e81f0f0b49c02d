#include "Restoration/MirrorTiledImage.h"

#include <cstring>
#include <new>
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

bool mirrorTiledWindow(const Bitmap& source, const PixelRect& window, Bitmap& destination) {
    const int width = destination.width();
    const int height = destination.height();
    const int w = window.width;
    const int h = window.height;
    // Rows are stored top down; the window's bottom row is this far from the top.
    const int windowBottomRow = source.height() - 1 - window.y;
    std::vector<int> columns;
    std::uint8_t* out = nullptr;
    try {
        columns.resize(static_cast<std::size_t>(width));
        out = destination.mutableBits();
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < width; ++x) columns[std::size_t(x)] = window.x + reflected(x, w);
    const bool plainColumns = width <= w;
    for (int row = 0; row < height; ++row) {
        // Reflection runs upwards from the bottom row.
        const int up = height - 1 - row;
        const std::uint8_t* src = source.row(windowBottomRow - reflected(up, h));
        std::uint8_t* dst = out + std::size_t(row) * std::size_t(width) * 4;
        if (plainColumns) {
            std::memcpy(dst, src + 4 * std::size_t(window.x), std::size_t(width) * 4);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(dst + 4 * x, src + 4 * columns[std::size_t(x)], 4);
        }
    }
    return true;
}

std::expected<Bitmap, BitmapError> mirrorTiledImage(const Bitmap& image, int width, int height) {
    auto result = Bitmap::allocate(width, height);
    if (!result || image.isNull()) return result;
    if (!mirrorTiledWindow(image, {0, 0, image.width(), image.height()}, *result))
        return std::unexpected(BitmapError{BitmapError::Kind::outOfMemory,
                                           QStringLiteral("Not enough memory for a %1×%2 image").arg(width).arg(height)});
    return result;
}

}  // namespace quill
