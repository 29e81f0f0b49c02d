#include "ImagingTestSupport.h"

#include "Platform/Cancellation.h"
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/RenderContext.h"

#include <atomic>

using namespace quill;
using namespace quill::test;

TEST(RenderContext, EightBitRoundTripThroughFloatIsExact) {
    // Every code in every channel, with every non-zero alpha.
    const Bitmap source = makeBitmap(256, 255, [](int x, int y) {
        return Rgba8{std::uint8_t(x), std::uint8_t(255 - x), std::uint8_t((x * 7 + y) & 255), std::uint8_t(y + 1)};
    });
    const Image image = Image::fromBitmap(source);
    RenderContext context;
    EXPECT_EQ(*context.renderBitmap(image, image.extent()), source);

    auto plane = context.renderPlane(image, image.extent());
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(*context.renderBitmap(Image::fromPlane(*plane), image.extent()), source);
}

TEST(RenderContext, MaterialisingMovesToTheOriginAndRendersTheIntegralRectangle) {
    RenderContext context;
    const Image source = Image::constantSRGBColor(0.2, 0.4, 0.6).cropped({-3.5, 10.2, 100.4, 50});
    const Image fixed = context.materialised(source);
    EXPECT_EQ(fixed.extent(), Rect({0, 0, 101, 50}));
    ASSERT_NE(fixed.backingBitmap(), nullptr);
    EXPECT_EQ(fixed.backingBitmap()->width(), 101);
    EXPECT_EQ(fixed.backingBitmap()->height(), 50);
    EXPECT_EQ(pixelAt(*fixed.backingBitmap(), 50, 25), (Rgba8{51, 102, 153, 255}));

    struct Case {
        Rect extent;
    };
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
    auto stopped = RenderContext().renderPlane(image, image.extent(), [&] { return ++calls < 5; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, ImagingError::Kind::cancelled);
    EXPECT_LT(calls.load(), 4096 / 16);

    // The image itself is untouched and renders afterwards.
    EXPECT_TRUE(RenderContext().renderBitmap(image, image.extent()).has_value());
}

TEST(RenderContext, HostileSizesFailWithClearErrors) {
    const Image unbounded = Image::constantColor({0, 0, 0, 1});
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
    EXPECT_TRUE(small.renderInto(unbounded, {0, 0, 5, 5}, wrong).has_value());
    EXPECT_EQ(pixelAt(wrong, 4, 4), (Rgba8{0, 0, 0, 255}));

    // An intermediate plane above the budget fails the render instead of allocating.
    const Image huge = Image::constantColor({1, 1, 1, 1}).cropped({0, 0, 1000, 1000});
    auto r = small.renderBitmap(huge.transformed(AffineTransform::scale(0.05, 0.05)), {0, 0, 50, 50});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImagingError::Kind::overBudget);
}

TEST(RenderContext, OffsetRenderRectanglesReadTheRightPixels) {
    const Bitmap source = makeBitmap(8, 8, [](int x, int y) { return Rgba8{std::uint8_t(x * 30), std::uint8_t(y * 30), 0, 255}; });
    auto part = RenderContext().renderBitmap(Image::fromBitmap(source), {2, 5, 3, 2});  // y up: rows 1 and 2 from the top
    ASSERT_TRUE(part.has_value());
    ASSERT_EQ(part->width(), 3);
    EXPECT_EQ(pixelAt(*part, 0, 0), pixelAt(source, 2, 1));
    EXPECT_EQ(pixelAt(*part, 2, 1), pixelAt(source, 4, 2));
}

TEST(RenderContext, TiledRendersMatchSmallOnes) {
    // 4096 wide: big renders go in strips of 1024 rows, each with its own blur halo.
    const Bitmap noise = makeBitmap(4096, 2100, [](int x, int y) {
        const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
        return Rgba8{std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16), 255};
    });
    const Image blurred = filters::gaussianBlur(Image::fromBitmap(noise).clampedToExtent(), 2).cropped({0, 0, 4096, 2100});
    RenderContext context;
    auto whole = context.renderPlane(blurred, blurred.extent());
    ASSERT_TRUE(whole.has_value());
    for (double y : {1024.0 - 8, 2048.0 - 8}) {  // around the strip boundaries (y up)
        auto part = context.renderPlane(blurred, {100, y, 50, 16});
        ASSERT_TRUE(part.has_value());
        for (std::int64_t py = part->y; py < part->y + part->height; ++py)
            for (int x = 0; x < 50 * 4; ++x) ASSERT_NEAR(part->row(py)[x], whole->row(py)[100 * 4 + x], 1e-6) << py;
    }
}
