#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

#include <array>
#include <bit>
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

// Every 8-bit code in each channel (in three different orders), opaque but for row 1,
// where pixels of alpha 0, 1, 128 and 254 lie alone and in runs, and row 3, whose alpha
// is its column (255 at the end): the fixture of a colour run's tables for 8-bit input.
inline Bitmap everyCodeBitmap() {
    return makeBitmap(256, 4, [](int x, int y) {
        const auto code = [](int v) { return std::uint8_t(v & 255); };
        std::uint8_t alpha = 255;
        if (y == 1) alpha = x % 7 == 3 ? 0 : x % 11 == 5 ? 128 : (x >= 40 && x < 48) ? 1 : x % 13 == 0 ? 254 : 255;
        if (y == 3) alpha = code(x);
        return Rgba8{code(x + 17 * y), code(255 - x + 5 * y), code(x * 97 + y), alpha};
    });
}

// Expects `a` and `b` to render to the same float pixels over `extent`, bit for bit.
inline void expectSameFloatBits(const Image& a, const Image& b, const Rect& extent) {
    const RenderContext ctx;
    const auto pa = ctx.renderPlane(a, extent), pb = ctx.renderPlane(b, extent);
    ASSERT_TRUE(pa && pb);
    for (int r = 0; r < pa->height; ++r)
        for (int i = 0; i < pa->width * 4; ++i) {
            const float x = pa->rowFromTop(r)[i], y = pb->rowFromTop(r)[i];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y))
                << "row " << r << " pixel " << i / 4 << " channel " << i % 4 << ": " << x << " against " << y;
        }
}

// Expects `filter` to give the same float pixels, bit for bit, on the bitmap read as
// bytes and on its decoded float plane (which a colour run reads the usual way).
inline void expectSameBitsFromBytesAndFloats(const Bitmap& bitmap, const std::function<Image(const Image&)>& filter) {
    const RenderContext ctx;
    const Image bytes = Image::fromBitmap(bitmap);
    const Image floats = Image::fromPlane(*ctx.renderPlane(bytes, bytes.extent()));
    const Image a = filter(bytes), b = filter(floats);
    ASSERT_EQ(a.extent().integral(), b.extent().integral());
    expectSameFloatBits(a, b, a.extent().integral());
}

}  // namespace quill::test
