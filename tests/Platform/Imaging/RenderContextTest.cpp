/*
 * Renders synthetic images through RenderContext and checks pixels, sizes and error kinds against
 * expected values. Images are described first and produce pixels when a render asks for a
 * rectangle of them, as a bitmap, as a float plane or into a bitmap the caller supplies. Failure
 * and cancellation come back as an ImagingError inside the result, so the tests look at has_value
 * before they read pixels. Rectangles have y up while bitmap rows count from the top, which the
 * expected coordinates allow for.
 */
#include "ImagingTestSupport.h"

#include "Platform/Cancellation.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/RenderContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

using namespace quill;
using namespace quill::test;

TEST(RenderContext, EightBitRoundTripThroughFloatIsExact) {
    // Every code in every channel, with every non-zero alpha.
    const Bitmap source = makeBitmap(256, 255, [](int x, int y) {
        // Red and green run through all 256 codes along a row, and so does blue, because 7 is odd
        // and x * 7 + y therefore hits each value modulo 256 once. Alpha is constant along a row
        // and goes from 1 to 255; alpha 0 is left out because blank pixels keep no colour to
        // compare.
        return Rgba8{std::uint8_t(x), std::uint8_t(255 - x), std::uint8_t((x * 7 + y) & 255), std::uint8_t(y + 1)};
    });
    const Image image = Image::fromBitmap(source);
    RenderContext context;
    EXPECT_EQ(*context.renderBitmap(image, image.extent()), source);

    // The second trip stops at a float plane and starts again from it, so the floats in between
    // must carry enough precision to give back the same bytes.
    auto plane = context.renderPlane(image, image.extent());
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(*context.renderBitmap(Image::fromPlane(*plane), image.extent()), source);
}

TEST(RenderContext, EightBitEncodingIsExactAtEveryThresholdAndOddValue) {
    // Linear values on both sides of every rounding threshold, under several alphas,
    // and values the encoding must clamp or blank; a width that is not a multiple of 8.
    const imaging::SRGB8Encoder& encoder = imaging::srgb8Encoder();
    std::vector<std::array<float, 4>> pixels;
    for (float alpha : {1.f, 0.5f, 0.3f, 0.999f, 1.75f})
        for (int k = 0; k < 255; ++k)
            for (float v : {std::nextafter(encoder.thresholds[k], 0.f), encoder.thresholds[k],
                            std::nextafter(encoder.thresholds[k], 2.f), encoder.decoded[k]})
                pixels.push_back({v * alpha, encoder.decoded[k + 1] * alpha, v, alpha});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float alpha : {0.f, -0.f, -1.f, nan, inf, 1e-30f, 1e-3f, 0.998f, 1.f, 1.002f, 3.f})
        for (float c : {0.f, -0.2f, 0.25f, 1.f, 1.5f, nan, inf, -inf, 1e-30f, 0x1p-14f, 0x1.fffffep-15f})
            pixels.push_back({c, c * 0.999f, 0.5f, alpha});
    const int width = 37;  // eight-pixel groups and a remainder
    // Rounds up to whole rows: the lists above make 5100 + 121 = 5221 pixels, which need 142 rows
    // of 37. The last row holds 4 of them, and the loop below fills its other 33 with a fixed
    // colour so that no float is left unset.
    const int height = int((pixels.size() + width - 1) / width);
    FloatPlane plane = FloatPlane::allocate(width, height);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        const std::array<float, 4> px = i < pixels.size() ? pixels[i] : std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
        std::copy(px.begin(), px.end(), plane.storage.get() + 4 * i);
    }
    auto bitmap = RenderContext().renderBitmap(Image::fromPlane(plane), plane.rect());
    ASSERT_TRUE(bitmap.has_value());
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        const float* p = plane.storage.get() + 4 * i;
        // Works out the expected bytes one pixel at a time. Zero and negative alpha clamp to 0 and
        // leave the pixel at four zero bytes, whatever its colour.
        const float a = std::clamp(p[3], 0.f, 1.f);
        Rgba8 expected{0, 0, 0, 0};
        if (a > 0) {
            // The colour is divided by the stored alpha, not the clamped one. Under alpha 1.75 a
            // stored 1.75 * v comes back to about v, while the alpha byte stops at 255.
            const float inv = 1 / p[3];
            expected = {linearToSRGB8(p[0] * inv), linearToSRGB8(p[1] * inv), linearToSRGB8(p[2] * inv),
                        std::uint8_t(int(a * 255.f + 0.5f))};
        }
        ASSERT_EQ(pixelAt(*bitmap, int(i % width), int(i / width)), expected)
            << "pixel " << i << ": " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    }
}

TEST(RenderContext, MaterialisingMovesToTheOriginAndRendersTheIntegralRectangle) {
    RenderContext context;
    const Image source = Image::constantSRGBColor(0.2, 0.4, 0.6).cropped({-3.5, 10.2, 100.4, 50});
    const Image fixed = context.materialised(source);
    // The size is rounded up after the move to the origin: 100.4 becomes 101 and 50 stays 50.
    // Rounding outwards in place would give 51 rows, since 10.2 to 60.2 touches rows 10 to 60.
    EXPECT_EQ(fixed.extent(), Rect({0, 0, 101, 50}));
    ASSERT_NE(fixed.backingBitmap(), nullptr);
    EXPECT_EQ(fixed.backingBitmap()->width(), 101);
    EXPECT_EQ(fixed.backingBitmap()->height(), 50);
    // The sRGB components times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    EXPECT_EQ(pixelAt(*fixed.backingBitmap(), 50, 25), (Rgba8{51, 102, 153, 255}));

    struct Case {
        Rect extent;
    };
    // With a side of 1 or less the image is only moved: no bitmap backs it, and the size keeps its
    // fraction, as the height 0.75 shows.
    for (const Case& c : {Case{{5, 5, 1, 40}}, Case{{-2.5, 3, 40, 0.75}}, Case{{0, 0, 1, 1}}}) {
        const Image thin = Image::constantColor({1, 1, 1, 1}).cropped(c.extent);
        const Image moved = context.materialised(thin);
        EXPECT_EQ(moved.backingBitmap(), nullptr);
        EXPECT_EQ(moved.extent().origin(), (Point{0, 0}));
        EXPECT_EQ(moved.extent().size(), c.extent.size());
    }
}

TEST(RenderContext, StopsBetweenBandsWhenTold) {
    const Image image = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 64, 4096});
    CancellationToken token;
    token.cancel();
    auto cancelled = RenderContext().renderBitmap(image, image.extent(), token.keepGoing());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, ImagingError::Kind::cancelled);

    // A check that turns false part-way stops the render early.
    std::atomic<int> calls{0};
    // The check answers true four times and false from the fifth call on. The counter is atomic,
    // so the count stays right if the check is called from several threads.
    auto stopped = RenderContext().renderPlane(image, image.extent(), [&] { return ++calls < 5; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, ImagingError::Kind::cancelled);
    // The limit is 256 calls for 4096 rows. A render that ignored the answer and went on asking
    // every 16 rows would reach it.
    EXPECT_LT(calls.load(), 4096 / 16);

    // The image itself is untouched and renders afterwards.
    EXPECT_TRUE(RenderContext().renderBitmap(image, image.extent()).has_value());
}

TEST(RenderContext, HostileSizesFailWithClearErrors) {
    const Image unbounded = Image::constantColor({0, 0, 0, 1});
    // The budget counts pixels and is inclusive: 100 x 100 = 10000 renders, 101 x 100 = 10100 does
    // not.
    RenderContext small(10000);
    struct Case {
        const char* name;
        Rect rect;
        ImagingError::Kind kind;
    };
    const Case cases[] = {
        {"unbounded", Rect::infinite(), ImagingError::Kind::invalidSize},
        {"null", Rect::null(), ImagingError::Kind::invalidSize},
        {"zero", {0, 0, 0, 10}, ImagingError::Kind::invalidSize},
        {"negative", {0, 0, 10, -10}, ImagingError::Kind::invalidSize},
        {"not finite", {0, 0, NAN, 10}, ImagingError::Kind::invalidSize},
        {"over budget", {0, 0, 101, 100}, ImagingError::Kind::overBudget},
    };
    for (const Case& c : cases) {
        auto r = small.renderBitmap(unbounded, c.rect);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_FALSE(r.error().message.isEmpty());
    }
    EXPECT_TRUE(small.renderBitmap(unbounded, {0, 0, 100, 100}).has_value());

    // Rendering into pixels of the wrong size is refused, not written past.
    Bitmap wrong = *Bitmap::allocate(5, 5);
    auto into = small.renderInto(unbounded, {0, 0, 10, 10}, wrong);
    ASSERT_FALSE(into.has_value());
    EXPECT_EQ(into.error().kind, ImagingError::Kind::invalidSize);
    // The refusal leaves the bitmap usable: the same one takes a render of its own size, filled as
    // far as its last pixel.
    EXPECT_TRUE(small.renderInto(unbounded, {0, 0, 5, 5}, wrong).has_value());
    EXPECT_EQ(pixelAt(wrong, 4, 4), (Rgba8{0, 0, 0, 255}));

    // An intermediate plane above the budget fails the render instead of allocating.
    const Image huge = Image::constantColor({1, 1, 1, 1}).cropped({0, 0, 1000, 1000});
    // The output needs only 50 x 50 = 2500 pixels and fits the budget. The million pixels of the
    // source behind the scaling do not, so the error has to come up from inside the render.
    auto r = small.renderBitmap(huge.transformed(AffineTransform::scale(0.05, 0.05)), {0, 0, 50, 50});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImagingError::Kind::overBudget);
}

TEST(RenderContext, OffsetRenderRectanglesReadTheRightPixels) {
    const Bitmap source = makeBitmap(8, 8, [](int x, int y) { return Rgba8{std::uint8_t(x * 30), std::uint8_t(y * 30), 0, 255}; });
    // The rectangle spans y 5 to 7 in an image 8 high, so its top row is source row 8 - 7 = 1 and
    // its left column is 2. Its last pixel (2, 1) is then source pixel (4, 2).
    auto part = RenderContext().renderBitmap(Image::fromBitmap(source), {2, 5, 3, 2});  // y up: rows 1 and 2 from the top
    ASSERT_TRUE(part.has_value());
    ASSERT_EQ(part->width(), 3);
    EXPECT_EQ(pixelAt(*part, 0, 0), pixelAt(source, 2, 1));
    EXPECT_EQ(pixelAt(*part, 2, 1), pixelAt(source, 4, 2));
}

TEST(RenderContext, TiledRendersMatchSmallOnes) {
    // 4096 wide: big renders go in strips of 1024 rows, each with its own blur halo.
    const Bitmap noise = makeBitmap(4096, 2100, [](int x, int y) {
        // The noise depends on the coordinates alone, so it is the same on each run, and
        // neighbouring rows differ enough for a shifted row to show after the blur.
        const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
        return Rgba8{std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16), 255};
    });
    const Image blurred = filters::gaussianBlur(Image::fromBitmap(noise).clampedToExtent(), 2).cropped({0, 0, 4096, 2100});
    RenderContext context;
    auto whole = context.renderPlane(blurred, blurred.extent());
    ASSERT_TRUE(whole.has_value());
    // Each part is 16 rows high and starts 8 below a multiple of 1024, so it covers rows 1016 to
    // 1031 or 2040 to 2055, half of them on either side of the boundary.
    for (double y : {1024.0 - 8, 2048.0 - 8}) {  // around the strip boundaries (y up)
        auto part = context.renderPlane(blurred, {100, y, 50, 16});
        ASSERT_TRUE(part.has_value());
        // row() takes the image's y in both planes, so py needs no offset. Columns count from each
        // plane's own left edge, hence the 100 * 4 floats added for the whole plane.
        for (std::int64_t py = part->y; py < part->y + part->height; ++py)
            for (int x = 0; x < 50 * 4; ++x) ASSERT_NEAR(part->row(py)[x], whole->row(py)[100 * 4 + x], 1e-6) << py;
    }
}
