/*
 * Checks how wide a picture frame is, where it lies and what it paints. The widths follow from the
 * style, a thickness and the shorter side of the picture; placement rounds them up to whole
 * pixels, and renderFrame draws the border around the picture or hands the input back when there
 * is nothing to draw. Coordinates have y pointing up, so the deeper bottom border of the instant
 * styles lies at negative y.
 */
#include "Render/PhotoFrame.h"

#include "GeometryTestSupport.h"
#include "Platform/Imaging/FilterTrace.h"

#include <gtest/gtest.h>

#include <limits>

namespace quill {
namespace {

using test::expectRectNear;

TEST(PhotoFrameTest, BorderWidths) {
    using F = PhotoFrameStyle;
    struct Case {
        F style;
        double thickness, shorterSide, side, bottom;
    };
    // Thickness is limited to 0 to 1, with NaN taken as 0, and moves the width between two ends.
    // For a shorter side of 1000 the plain styles run from 20 to 100, so 0.08 gives 20 + 0.08 * 80
    // = 26.4. The instant ones run from 43.5 to 72.5 at the sides, giving 45.82, and from 249.75
    // to 416.25 at the bottom, giving 263.07.
    const Case cases[] = {
        {F::white, 0.08, 1000, 26.4, 26.4},
        {F::black, 0.08, 1000, 26.4, 26.4},
        {F::instantWhite, 0.08, 1000, 45.82, 263.07},
        {F::white, 0, 1000, 20, 20},
        {F::white, 0, 10, 1.2, 1.2},  // the 2-pixel floor is capped at 12 %
        {F::white, 3, 1000, 100, 100},
        {F::instantBlack, 3, 1000, 72.5, 416.25},
        {F::instantWhite, -1, 1000, 43.5, 249.75},
        {F::white, std::numeric_limits<double>::quiet_NaN(), 1000, 20, 20},
        {F::none, 0.5, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " t " << c.thickness << " m " << c.shorterSide);
        const FrameBorderWidths w = frameBorderWidths(c.style, c.thickness, c.shorterSide);
        EXPECT_NEAR(w.side, c.side, 1e-9);
        EXPECT_NEAR(w.bottom, c.bottom, 1e-9);
    }
}

TEST(PhotoFrameTest, OuterRectangleRoundsOutwards) {
    const Image picture = Image::constantSRGBColor(1, 0, 0).cropped({0, 0, 1000, 1000});
    FilterTrace trace;
    // The width of 26.4 becomes 27 on each side, and 1000 + 2 * 27 is 1054. In the instant case
    // below, the height is 1000 + 46 + 264 = 1310.
    expectRectNear(renderFrame(picture, PhotoFrameStyle::white, 0.08).extent(), {-27, -27, 1054, 1054});
    // Read before the next renderFrame call, which would add a record of its own.
    EXPECT_EQ(trace.count("renderFrame"), 1);
    // Instant: sides and top 45.82, bottom 263.07.
    expectRectNear(renderFrame(picture, PhotoFrameStyle::instantWhite, 0.08).extent(), {-46, -264, 1092, 1310});
    // A fractional picture is framed around its whole-pixel rectangle.
    const auto placement = framePlacement({0.5, 0.5, 999, 999.2}, PhotoFrameStyle::white, 0.08);
    ASSERT_TRUE(placement);
    // The right edge at 999.5 and the top at 999.7 both move out to 1000, while the left and lower
    // edges move down to 0.
    expectRectNear(placement->picture, {0, 0, 1000, 1000});
    EXPECT_EQ(placement->left, 27);
    EXPECT_EQ(placement->bottom, 27);
}

TEST(PhotoFrameTest, UnframedCasesReturnTheInput) {
    const Image picture = Image::constantSRGBColor(1, 0, 0).cropped({0, 0, 100, 100});
    // The shorter side is 1, so the cap of 12 % leaves a border of at most 0.12 pixel, too thin to
    // draw however long the other side is.
    const Image thin = Image::constantSRGBColor(1, 0, 0).cropped({0, 0, 1, 500});
    const Image tiny = Image::constantSRGBColor(1, 0, 0).cropped({0, 0, 3, 3});
    FilterTrace trace;
    EXPECT_TRUE(renderFrame(picture, PhotoFrameStyle::none, 0.08).isSameAs(picture));
    EXPECT_TRUE(renderFrame(thin, PhotoFrameStyle::white, 0.08).isSameAs(thin));
    EXPECT_TRUE(renderFrame(Image(), PhotoFrameStyle::white, 0.08).isEmpty());
    // 3 × 3: widths of 0.36 pixel are not drawn.
    EXPECT_TRUE(renderFrame(tiny, PhotoFrameStyle::white, 0.08).isSameAs(tiny));
    // The trace has been open across all four calls, so this shows that a picture left unframed is
    // not recorded either.
    EXPECT_TRUE(trace.records().empty());
}

TEST(PhotoFrameTest, PaintsTheBorderAroundThePicture) {
    // 50 × 40 picture with a transparent hole: the frame never shows through it.
    Bitmap b = *Bitmap::allocate(50, 40);
    for (int row = 0; row < 40; ++row)
        for (int x = 0; x < 50; ++x) {
            std::uint8_t* p = b.mutableRow(row) + x * 4;
            // Rows of the bitmap count from the top. With y up, row 10 of 40 is y 29, and the
            // frame moves it by 2 across and 11 up, to x 12 and y 40 in the output.
            const bool hole = x == 10 && row == 10;
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = hole ? 0 : 255;
        }
    const Image framed = renderFrame(Image::fromBitmap(b), PhotoFrameStyle::instantBlack, 0.08);
    // m = 40: side 1.8328 → 2 pixels, bottom 10.5228 → 11 pixels.
    expectRectNear(framed.extent(), {-2, -11, 54, 53});
    // Rendered with a margin: nothing outside the outer rectangle.
    auto wide = RenderContext().renderBitmap(framed, {-4, -13, 58, 57});
    ASSERT_TRUE(wide);
    for (int y = 0; y < 57; ++y)
        for (int x = 0; x < 58; ++x) {
            // The region starts 2 pixels outside the frame on every side, so the frame fills 2 to
            // 55 across and 2 to 54 upwards. All other pixels must be fully transparent.
            if (x < 2 || x >= 56 || y < 2 || y >= 55) {
                ASSERT_EQ(test::pixelYUp(*wide, x, y)[3], 0) << x << ", " << y;
            }
        }
    const Bitmap out = test::renderIntegralExtent(framed);
    using Px = std::array<std::uint8_t, 4>;
    const Px black{0, 0, 0, 255}, red{255, 0, 0, 255};
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Position 0, 0 is the lower left corner of the frame here, so the picture starts
            // after the 2-pixel side and the 11-pixel bottom and covers 50 by 40 pixels.
            const bool inside = x >= 2 && x < 52 && y >= 11 && y < 51;
            const Px px = test::pixelYUp(out, x, y);
            if (!inside) {
                ASSERT_EQ(px, black) << x << ", " << y;
            } else if (x == 12 && y == 11 + 29) {
                // Only alpha is tested at the hole. A frame painted as a full black rectangle
                // behind the picture would make it opaque.
                EXPECT_EQ(px[3], 0);
            } else {
                ASSERT_EQ(px, red) << x << ", " << y;
            }
        }
}

TEST(PhotoFrameTest, EffectiveStyleAndProperties) {
    using F = PhotoFrameStyle;
    // The instant styles are kept for square pictures only; otherwise they fall back to the plain
    // style of the same colour. Plain styles and none are unaffected.
    struct Case {
        F requested;
        bool square;
        F expected;
    };
    const Case cases[] = {{F::instantBlack, false, F::black}, {F::instantWhite, false, F::white},
                          {F::black, false, F::black},        {F::white, false, F::white},
                          {F::none, false, F::none},          {F::instantWhite, true, F::instantWhite},
                          {F::instantBlack, true, F::instantBlack}};
    for (const auto& c : cases) EXPECT_EQ(effective(c.requested, c.square), c.expected);

    EXPECT_TRUE(isInstant(F::instantWhite));
    EXPECT_FALSE(isInstant(F::white));
    EXPECT_TRUE(isDark(F::black));
    EXPECT_TRUE(isDark(F::instantBlack));
    EXPECT_FALSE(isDark(F::instantWhite));
    EXPECT_EQ(title(F::instantBlack), "Instant Black");
}

}  // namespace
}  // namespace quill
