/*
 * Checks the stage that turns, flips, straightens and crops a picture, both through its single
 * steps and through applyGeometry, which combines them. Inputs come in two forms: bitmaps, which
 * are sampled directly in one pass, and planes made by planeBacked, which go step by step through
 * the image core; both must give the same picture to within one level. FilterTrace records which
 * steps ran, so a neutral edit can be shown to do no work. geometryOutputSize has to state the
 * resulting size from numbers alone.
 */
#include "Render/GeometryStage.h"

#include "GeometryTestSupport.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/RenderContext.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quill {
namespace {

using test::expectRectNear;
using quill::test::kInf;

TEST(GeometryStageTest, QuarterTurnCount) {
    struct Case {
        double degrees;
        int turns;
    };
    // The angle is rounded to the nearest quarter, with halves going away from zero, and then
    // wrapped into 0 to 3: 450 is 5 turns, so 1; -45 rounds to -1, so 3; -135 rounds to -2, so 2.
    // Infinities and NaN count as no turn.
    const Case cases[] = {{0, 0},    {44, 0},   {45, 1},     {90, 1},     {-90, 3},   {180, 2},
                          {270, 3},  {450, 1},  {-135, 2},   {-45, 3},    {360, 0},   {-44.9, 0},
                          {kInf, 0}, {-kInf, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(quarterTurnCount(c.degrees), c.turns) << c.degrees;
    // Values far beyond a 64-bit quotient stay in range without an integer conversion.
    for (const double huge : {1e308, -1e308, 1.7976931348623157e308, 4.5e20 + 90})
        EXPECT_TRUE(quarterTurnCount(huge) >= 0 && quarterTurnCount(huge) <= 3) << huge;
}

// The same picture not backed by a bitmap, which takes the image core's resampling
// instead of sampling the bitmap directly.
Image planeBacked(const Bitmap& bitmap) {
    auto plane = RenderContext().renderPlane(Image::fromBitmap(bitmap), {0, 0, double(bitmap.width()),
                                                                          double(bitmap.height())});
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed render is
    // reported here and an empty image is returned instead of dereferencing the missing plane.
    EXPECT_TRUE(plane);
    return plane ? Image::fromPlane(*plane) : Image();
}

// The rendered pixels of every turn and flip are the source's pixels, moved. Turns are
// counter-clockwise: after one turn the source's top-left pixel is at the bottom left.
TEST(GeometryStageTest, TurnsAndFlipsPermutePixelsExactly) {
    const int W = 5, H = 3;  // odd × odd and, below, odd × even sizes
    for (const int height : {H, 4})
      for (const bool fromBitmap : {true, false}) {
        const Bitmap source = test::indexedBitmap(W, height);
        const Image input = fromBitmap ? Image::fromBitmap(source) : planeBacked(source);
        for (int turns = 0; turns < 4; ++turns)
            for (int flips = 0; flips < 4; ++flips) {
                const bool fh = flips & 1, fv = flips & 2;
                SCOPED_TRACE(testing::Message() << "height " << height << " turns " << turns << " flips " << flips
                                                << (fromBitmap ? " bitmap" : " plane"));
                EditAdjustments a;
                a.rotationDegrees = 90.0 * turns;
                a.flipHorizontal = fh;
                a.flipVertical = fv;
                const Image out = applyGeometry(input, a, false);
                const int ow = turns % 2 ? height : W, oh = turns % 2 ? W : height;
                expectRectNear(out.extent(), {0, 0, double(ow), double(oh)});
                const Bitmap rendered = test::renderIntegralExtent(out);
                ASSERT_EQ(rendered.width(), ow);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < W; ++x) {
                        // Where source pixel (x, y) (y up) must land.
                        int px = x, py = y, w = W, h = height;
                        // The expected place is worked out on integer indices, apart from the code
                        // under test. With y up, one left turn takes (x, y) to (h - 1 - y, x), and
                        // the sides swap before the next turn. For height 3, the top left pixel
                        // (0, 2) goes to (0, 0).
                        for (int t = 0; t < turns; ++t) {
                            const int nx = h - 1 - py, ny = px;  // counter-clockwise
                            px = nx, py = ny;
                            std::swap(w, h);
                        }
                        // Flips come after the turns, so they mirror within the turned width and
                        // height, which w and h hold by now.
                        if (fh) px = w - 1 - px;
                        if (fv) py = h - 1 - py;
                        ASSERT_EQ(test::pixelYUp(rendered, px, py), test::pixelYUp(source, x, y))
                            << "source " << x << ", " << y;
                    }
            }
      }
    // The sign convention spelled out on a 2 × 1 picture: left pixel red, right blue.
    Bitmap pair = *Bitmap::allocate(2, 1);
    const std::uint8_t bytes[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(bytes, bytes + 8, pair.mutableBits());
    const Bitmap left = test::renderIntegralExtent(quarterTurn(Image::fromBitmap(pair), 1));
    EXPECT_EQ(test::pixelYUp(left, 0, 0)[0], 255);  // red at the bottom after rotating left
    EXPECT_EQ(test::pixelYUp(left, 0, 1)[2], 255);
}

TEST(GeometryStageTest, ExtentsOfTurnsAndFlips) {
    const Image photo = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({0, 0, 3000, 2000});
    FilterTrace trace;
    expectRectNear(quarterTurn(photo, 1).extent(), {0, 0, 2000, 3000});
    // The trace is read before the next turn is recorded, so the value found belongs to this call.
    EXPECT_EQ(trace.find("quarterTurn")->value("turns"), 1);
    expectRectNear(quarterTurn(photo, -1).extent(), {0, 0, 2000, 3000});
    const Image offOrigin = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({10, 20, 300, 200});
    // Turning or flipping moves the result to the origin, although this input starts at (10, 20).
    expectRectNear(flipImage(offOrigin, true, false).extent(), {0, 0, 300, 200});
    expectRectNear(quarterTurn(offOrigin, 3).extent(), {0, 0, 200, 300});
    EXPECT_TRUE(quarterTurn(photo, 4).isSameAs(photo));
    EXPECT_TRUE(flipImage(photo, false, false).isSameAs(photo));
}

TEST(GeometryStageTest, StraightenCropsToTheInscribedRectangle) {
    const Image photo = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({0, 0, 3000, 2000});
    {
        FilterTrace trace;
        // Angles up to 0.01° either way, NaN and whole turns are treated as level: the input comes
        // back and no step is recorded. The 0.011° below is just over the limit.
        EXPECT_TRUE(straightenStep(photo, 0.01).isSameAs(photo));
        EXPECT_TRUE(straightenStep(photo, -0.01).isSameAs(photo));
        EXPECT_TRUE(straightenStep(photo, std::nan("")).isSameAs(photo));
        EXPECT_TRUE(straightenStep(photo, 720).isSameAs(photo));
        EXPECT_TRUE(trace.records().empty());
    }
    FilterTrace trace;
    EXPECT_FALSE(straightenStep(photo, 0.011).isSameAs(photo));
    EXPECT_EQ(trace.find("straightenStep")->value("degrees"), 0.011);

    const Rect r = straightenImage(photo, 5).extent();
    EXPECT_NEAR(r.width, 2662.1, 0.05);
    EXPECT_NEAR(r.height, 1774.7, 0.05);
    // The centre stays where it was, so the image keeps (1500, 1000) as its middle instead of
    // moving to the origin. The size does not depend on the sign of the angle, and 365° counts as
    // 5°.
    EXPECT_NEAR(r.midX(), 1500, 1e-9);
    EXPECT_NEAR(r.midY(), 1000, 1e-9);
    expectRectNear(straightenImage(photo, -5).extent(), r);
    expectRectNear(straightenImage(photo, 365).extent(), r);
    expectRectNear(inscribedRect({0, 0, 3000, 2000}, 0), {0, 0, 3000, 2000});
}

TEST(GeometryStageTest, StraightenTurnsCounterClockwiseWithOpaqueEdges) {
    // One bright pixel right of the centre moves up when straightened by +20°.
    Bitmap b = *Bitmap::allocate(200, 200);
    for (int row = 0; row < 200; ++row)
        for (int x = 0; x < 200; ++x) {
            std::uint8_t* p = b.mutableRow(row) + x * 4;
            // Bitmap rows count from the top, so row 99 of 200 is y = 200 - 1 - 99 = 100, and the
            // marker's centre is (150.5, 100.5).
            const bool marker = x == 150 && row == 99;  // y-up row 100
            p[0] = p[1] = p[2] = marker ? 255 : 0;
            p[3] = 255;
        }
    const Image out = straightenImage(Image::fromBitmap(b), 20);
    const Rect e = out.extent();
    // Rounding the extent inwards leaves only pixels that lie wholly inside it; partly covered
    // ones at the edge could fail the opacity check.
    const Rect inside{std::ceil(e.minX()), std::ceil(e.minY()), std::floor(e.maxX()) - std::ceil(e.minX()),
                      std::floor(e.maxY()) - std::ceil(e.minY())};
    auto plane = RenderContext().renderPlane(out, inside);
    ASSERT_TRUE(plane);
    double best = -1, bx = 0, by = 0;
    for (int y = 0; y < plane->height; ++y)
        for (int x = 0; x < plane->width; ++x) {
            const float* p = plane->row(plane->y + y) + 4 * x;
            EXPECT_FLOAT_EQ(p[3], 1.f) << "transparency at " << x << ", " << y;
            if (p[0] > best) best = p[0], bx = double(plane->x + x) + 0.5, by = double(plane->y + y) + 0.5;
        }
    const double t = 20 * M_PI / 180;
    // The marker starts 50.5 right of and 0.5 above the centre (100, 100). Turned left by 20°, it
    // should be near (147.3, 117.7); one pixel of tolerance allows for resampling spreading it
    // over neighbours.
    EXPECT_NEAR(bx, 100 + 50.5 * std::cos(t) - 0.5 * std::sin(t), 1.0);
    EXPECT_NEAR(by, 100 + 50.5 * std::sin(t) + 0.5 * std::cos(t), 1.0);
}

// Sampling the bitmap directly (one pass for turn, flip and straighten) gives the
// picture that the steps one after another give through the image core.
TEST(GeometryStageTest, BitmapSamplingMatchesTheStepByStepPicture) {
    const Bitmap bitmap = test::indexedBitmap(90, 61);
    EditAdjustments a;
    a.rotationDegrees = 270;
    a.flipVertical = true;
    a.straightenDegrees = -3.5;
    a.cropAspect = CropAspectRatio::square;
    a.cropOffsetY = 0.4;
    const Image fused = applyGeometry(Image::fromBitmap(bitmap), a, false);
    const Image stepped = applyGeometry(planeBacked(bitmap), a, false);
    expectRectNear(fused.extent(), stepped.extent());
    const Bitmap f = test::renderIntegralExtent(fused), s = test::renderIntegralExtent(stepped);
    ASSERT_EQ(f.width(), s.width());
    ASSERT_EQ(f.height(), s.height());
    int worst = 0;
    // Both routes round to 8 bits separately, so a channel may differ by one level but no more.
    for (int i = 0; i < f.byteCount(); ++i) worst = std::max(worst, std::abs(int(f.bits()[i]) - int(s.bits()[i])));
    EXPECT_LE(worst, 1);
    for (int i = 3; i < f.byteCount(); i += 4) ASSERT_EQ(f.bits()[i], 255);  // edges stay opaque

    // The steps alone on a bitmap sample it directly too.
    const Image straight = straightenImage(Image::fromBitmap(bitmap), 7);
    expectRectNear(straight.extent(), straightenImage(planeBacked(bitmap), 7).extent());
}

TEST(GeometryStageTest, OutputSize) {
    struct Case {
        const char* name;
        Size source;
        EditAdjustments adjustments;
        bool includeFrame;
        Size expected;
    };
    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;
    EditAdjustments turned;
    turned.rotationDegrees = -90;
    EditAdjustments turned3x2 = turned;
    turned3x2.cropAspect = CropAspectRatio::ratio3x2;
    EditAdjustments framed;
    framed.frameStyle = PhotoFrameStyle::white;
    EditAdjustments unframed;
    unframed.frameStyle = PhotoFrameStyle::none;
    EditAdjustments straight;
    straight.straightenDegrees = 5;
    EditAdjustments tight = square;  // the crop of a 16-pixel-wide picture is exactly 16 wide
    EditAdjustments hugeZoom = square;
    // So large a zoom is limited to a crop of 16 pixels, which is then dropped like the one above,
    // and the full 4000 × 3000 remains.
    hugeZoom.cropZoom = 1e300;
    // Turned 3:2: a crop 2000 wide would be 1333.3 high, centred from 833.3 to 2166.7, and 1332
    // whole rows fit in between. Straightened: 2662.1 × 1774.7, centred in the photo, touches 2664
    // × 1776 whole pixels. The sources thinner than a pixel or not finite come back unchanged.
    const Case cases[] = {
        {"square crop", {4000, 3000}, square, false, {3000, 3000}},
        {"quarter turn", {3000, 2000}, turned, false, {2000, 3000}},
        {"turn then 3:2", {3000, 2000}, turned3x2, false, {2000, 1332}},
        {"frame", {1000, 1000}, framed, true, {1054, 1054}},
        {"frame not asked for", {1000, 1000}, framed, false, {1000, 1000}},
        {"frame none", {1000, 1000}, unframed, true, {1000, 1000}},
        {"straighten", {3000, 2000}, straight, false, {2664, 1776}},
        {"crop of 16 pixels is not applied", {16, 40}, tight, false, {16, 40}},
        {"crop at the 16-pixel floor is not applied", {4000, 3000}, hugeZoom, false, {4000, 3000}},
        {"thin source", {0.5, 100}, square, false, {0.5, 100}},
        {"non-finite source", {kInf, 100}, square, false, {kInf, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size s = geometryOutputSize(c.source, c.adjustments, c.includeFrame);
        EXPECT_EQ(s.width, c.expected.width);
        EXPECT_EQ(s.height, c.expected.height);
    }
}

TEST(GeometryStageTest, NeutralStageReturnsItsInput) {
    const Image photo = Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({0, 0, 300, 200});
    FilterTrace trace;
    EditAdjustments a;
    a.frameStyle = PhotoFrameStyle::white;  // drawn by the finish stage only
    EXPECT_TRUE(applyGeometry(photo, a, false).isSameAs(photo));
    EXPECT_TRUE(trace.records().empty());
    // A cropped picture keeps its position.
    a.cropAspect = CropAspectRatio::square;
    a.cropOffsetX = 1;
    // A 200-pixel square in a width of 300 has 100 to spare; offset 1 uses all of it, so the crop
    // starts at x = 100.
    expectRectNear(applyGeometry(photo, a, false).extent(), {100, 0, 200, 200});
}

}  // namespace
}  // namespace quill
