#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

#include <array>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

namespace quill::test {

using Rgba8 = std::array<std::uint8_t, 4>;

// A bitmap whose pixel (x, row from top) is fn(x, row).
inline Bitmap makeBitmap(int width, int height, const std::function<Rgba8(int, int)>& fn) {
    Bitmap b = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba8 p = fn(x, y);
            std::copy(p.begin(), p.end(), b.mutableRow(y) + x * 4);
        }
    return b;
}

inline Bitmap solidBitmap(int width, int height, Rgba8 colour) {
    return makeBitmap(width, height, [&](int, int) { return colour; });
}

inline Rgba8 pixelAt(const Bitmap& b, int x, int rowFromTop) {
    const std::uint8_t* p = b.row(rowFromTop) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Renders the integral extent of an image (which must be bounded).
inline Bitmap renderExtent(const Image& image) {
    auto r = RenderContext().renderBitmap(image, image.extent().integral());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message.toStdString());
    return r ? *r : Bitmap();
}

inline void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

}  // namespace quill::test
