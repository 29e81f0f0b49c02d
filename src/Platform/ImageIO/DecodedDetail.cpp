/*
 * Sums the bit widths of prediction differences over the first three channels, row by row, and
 * stops once the sum reaches the caller's limit.
 */
#include "Platform/ImageIO/DecodedDetail.h"

#include <bit>
#include <cstdlib>

namespace quill::imageio {

std::int64_t detailBytes(const Bitmap& picture, std::int64_t enough) {
    const int width = picture.width(), height = picture.height();
    const std::int64_t base = 32 + std::int64_t(width) * height / 2048;
    if (base >= enough) return enough;
    // Width of the magnitude, sign ignored: 0 gives 0, 1 gives 1, -5 gives 3, 255 gives 8.
    const auto bits = [](int difference) { return std::bit_width(unsigned(std::abs(difference))); };
    std::int64_t total = 0;  // bits
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.row(y);
        const std::uint8_t* up = y > 0 ? picture.row(y - 1) : nullptr;
        std::int64_t rowBits = 0;
        for (int c = 0; c < 3; ++c) rowBits += bits(up ? int(row[c]) - int(up[c]) : int(row[c]));
        // Starts at 1 because the first pixel, counted above, has no left neighbour and p[c - 4]
        // would leave the row.
        for (int x = 1; x < width; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            if (up) {
                const std::uint8_t* q = up + std::size_t(x) * 4;
                for (int c = 0; c < 3; ++c) rowBits += bits(int(p[c]) - (int(p[c - 4]) + int(q[c]) - int(q[c - 4])));
            } else {
                for (int c = 0; c < 3; ++c) rowBits += bits(int(p[c]) - int(p[c - 4]));
            }
        }
        total += rowBits;
        if (base + total / 8 >= enough) return enough;
    }
    return base + total / 8;
}

}  // namespace quill::imageio
