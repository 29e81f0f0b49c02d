#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/Imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quill::test {

// Every pixel different (up to 256 × 256): red is the column, green the row (y up).
inline Bitmap indexedBitmap(int width, int height) {
    Bitmap b = *Bitmap::allocate(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = b.mutableRow(row) + x * 4;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(height - 1 - row);
            p[2] = std::uint8_t(7 * x + 13 * row);
            p[3] = 255;
        }
    return b;
}

// Pixel (x, y) with y counted upwards from the bottom row.
inline std::array<std::uint8_t, 4> pixelYUp(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(b.height() - 1 - y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline Bitmap renderIntegralExtent(const Image& image) {
    auto r = RenderContext().renderBitmap(image, image.extent().integral());
    EXPECT_TRUE(r.has_value());
    return r ? *r : Bitmap();
}

}  // namespace quill::test
