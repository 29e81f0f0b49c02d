/*
 * Checks the geometry behind the overlays drawn on the preview: the photo pixel under a point, the
 * brush ring and stroke, the reticle and the loupe. Each group feeds plain numbers to stateless
 * calculations and compares the results with worked values, including zero, negative and NaN
 * input. The loupe cases combine the most: a cursor position is mapped to a photo pixel, a crop is
 * cut around it and a target rectangle is found that fills the circle.
 */
#include "Views/Editor/PreviewOverlayGeometry.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

using quill::test::kNaN;

// Compares each axis on its own; the default tolerance is tight enough to tell 1999.999 from 2000.
void expectPoint(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

}  // namespace

// Each axis is multiplied by pixels over display size, here 2, then held between 0 and the size
// less 0.001, so that truncating still gives a valid index such as 1999. A NaN coordinate becomes
// 0 on its axis alone, whereas an unusable size on either side sends the whole point to the
// origin.
TEST(ImagePixelPoint, ScalesAndStaysInsideThePhoto) {
    const QSizeF s(2000, 1500), d(1000, 750);
    const struct {
        QPointF point;
        QSizeF pixels, display;
        QPointF expected;
    } cases[] = {
        {{500, 375}, s, d, {1000, 750}},
        {{0, 0}, s, d, {0, 0}},
        {{1000, 750}, s, d, {1999.999, 1499.999}},  // the far edge is the last pixel, not the size
        {{-5, 2000}, s, d, {0, 1499.999}},
        {{kNaN, 10}, s, d, {0, 20}},
        {{500, 375}, {0, 1500}, d, {0, 0}},
        {{500, 375}, s, {1000, -1}, {0, 0}},
        {{500, 375}, s, {kNaN, 750}, {0, 0}},
    };
    for (const auto& c : cases) expectPoint(imagePixelPoint(c.point, c.pixels, c.display), c.expected);
}

TEST(BrushGeometry, RingLineAndStepFollowTheRadiusInPoints) {
    const struct {
        double radiusPx;
        QSizeF points, pixels;
        double radius, ring, line, step;
    } cases[] = {
        {28, {1000, 750}, {2000, 1500}, 14, 28, 28, 4.9},  // 2000 px shown at 1000 pt
        {2, {2000, 1500}, {2000, 1500}, 2, 4, 4, 1.5},
        {1, {2000, 1500}, {2000, 1500}, 1, 4, 2, 1.5},     // the ring and the line have a least size
        {12, {1000, 750}, {0, 0}, 12, 24, 24, 4.2},         // no pixel width: the radius as given
    };
    for (const auto& c : cases) {
        // The conversion to points comes first because ring, line and step all work from the
        // radius in points: 28 × 1000/2000 = 14.
        const double r = BrushGeometry::radiusInPoints(c.radiusPx, c.points, c.pixels);
        EXPECT_DOUBLE_EQ(r, c.radius);
        EXPECT_DOUBLE_EQ(BrushGeometry::ringDiameter(r), c.ring);
        EXPECT_DOUBLE_EQ(BrushGeometry::lineWidth(r), c.line);
        // The step is 0.35 of the radius but at least 1.5: 14 gives 4.9, while 2 would give 0.7
        // and is raised. 0.35 has no exact binary form, hence a tolerance.
        EXPECT_NEAR(BrushGeometry::minimumStep(r), c.step, 1e-12);
    }
}

// Lengths are divided by the scale, so zooming the content cancels out. Scales below 0.01, and
// NaN, count as 0.01, which keeps the division finite. The core is the dot less 3, never below 0,
// over the scale: (10 − 3) / 4 = 1.75.
TEST(ReticleGeometry, KeepsItsScreenSizeAtAnyZoom) {
    const struct {
        double scale, dot;
        ReticleGeometry::Metrics expected;
    } cases[] = {
        {1, 10, {1, 44, 3, 2.25, 10, 7}},
        {4, 10, {4, 11, 0.75, 0.5625, 2.5, 1.75}},          // 11 content points, 44 on screen
        {0.005, 10, {0.01, 4400, 300, 225, 1000, 700}},     // computed as at 0.01
        {0.01, 10, {0.01, 4400, 300, 225, 1000, 700}},
        {kNaN, 10, {0.01, 4400, 300, 225, 1000, 700}},
        {1, 2, {1, 44, 3, 2.25, 2, 0}},                     // a dot smaller than 3: no core
    };
    for (const auto& c : cases) {
        const auto m = ReticleGeometry::metrics(c.scale, 44, c.dot);
        EXPECT_DOUBLE_EQ(m.scale, c.expected.scale) << c.scale;
        EXPECT_DOUBLE_EQ(m.outer, c.expected.outer) << c.scale;
        EXPECT_DOUBLE_EQ(m.haloWidth, c.expected.haloWidth) << c.scale;
        EXPECT_DOUBLE_EQ(m.ringWidth, c.expected.ringWidth) << c.scale;
        EXPECT_DOUBLE_EQ(m.dot, c.expected.dot) << c.scale;
        EXPECT_DOUBLE_EQ(m.core, c.expected.core) << c.scale;
    }
    const QSizeF p(1000, 750);
    expectPoint(ReticleGeometry::position({0.25, 0.5}, p, {2000, 1500}), {250, 375});
    expectPoint(ReticleGeometry::position({0.25, 0.5}, p, {1, 1}), {500, 375});  // too small a photo: the centre
    // One side of 1 pixel is enough for the centre; the fractions would otherwise give (900, 75).
    expectPoint(ReticleGeometry::position({0.9, 0.1}, p, {2000, 1}), {500, 375});
}

// A 2000 × 1500 photo, 2000 × 1500 pt, in an 800 × 600 preview.
class LoupeGeometryTest : public ::testing::Test {
protected:
    // Points and full-size pixels are equal here, so one pixel covers scale preview points. The
    // image argument is the size of the bitmap actually sampled, which may be smaller than the
    // photo.
    LoupeGeometry::Input input(QPointF cursor, double scale, double screen, QSize image = {2000, 1500}) const {
        LoupeGeometry::Input in;
        in.cursor = cursor;
        in.pointSize = {2000, 1500};
        in.pixelSize = {2000, 1500};
        in.scale = scale;
        in.offset = {0, 0};
        in.containerSize = {800, 600};
        in.imageSize = image;
        in.screenFactor = screen;
        return in;
    }
};

TEST_F(LoupeGeometryTest, The75ScreenPointsAroundThePointerFillTheLoupe) {
    for (const double b : {1.0, 2.0}) {
        const auto l = LoupeGeometry::loupe(input({400, 300}, 0.4, b));
        ASSERT_TRUE(l);
        expectPoint(l->pixelPoint, {1000, 750});
        EXPECT_DOUBLE_EQ(l->cropSide, 187.5);  // 187.5 px = 187.5 pt × 0.4 = 75 screen points
        // The crop runs from 906.25 to 1093.75 across and is widened outwards to whole pixels, 906
        // to 1094, hence 188 rather than 187.5.
        EXPECT_EQ(l->crop, QRect(906, 656, 188, 188));
        EXPECT_NEAR(l->target.width(), 150, 1e-9) << b;
        EXPECT_NEAR(l->target.height(), 150, 1e-9) << b;
        EXPECT_EQ(l->target.center(), QPointF(400, 300));
        EXPECT_EQ(l->circle, QRectF(325, 225, 150, 150));
        // On a 2× screen 188 pixels need only 94 points at one to one, so the same 150 points
        // enlarge them there and reduce them at 1×.
        EXPECT_DOUBLE_EQ(l->magnification, 150 / (188 / b));
        EXPECT_EQ(l->smooth, b == 2);  // reduced on a 1× screen: nearest pixel
    }
    // A preview proxy of half the size: the same place, in its own pixels.
    const auto proxy = LoupeGeometry::loupe(input({400, 300}, 0.4, 2, {1000, 750}));
    ASSERT_TRUE(proxy);
    expectPoint(proxy->center, {500, 375});
    // The side shrinks with the bitmap, 187.5 × 0.5 = 93.75, and 453.125 to 546.875 again widens
    // to 94 pixels.
    EXPECT_EQ(proxy->crop, QRect(453, 328, 94, 94));
}

TEST_F(LoupeGeometryTest, OutsideThePhotoTheEdgeShowsAndACornerEnlargesAClippedCrop) {
    // At 0.2 the photo covers 200 … 600 × 150 … 450 of the preview.
    const auto inside = LoupeGeometry::loupe(input({400, 300}, 0.2, 1));
    const auto margin = LoupeGeometry::loupe(input({50, 300}, 0.2, 1));
    const auto corner = LoupeGeometry::loupe(input({20, 20}, 0.2, 1));
    ASSERT_TRUE(inside && margin && corner);
    expectPoint(margin->pixelPoint, {0, 750});
    // The full side is 75 / 0.2 = 375 pixels; centred on x = 0, only the right half remains, 187.5
    // widened to 188. Its shorter side fills the 150 of the circle, so the target is 300 high.
    EXPECT_EQ(margin->crop, QRect(0, 562, 188, 376));  // the left edge's pixels
    EXPECT_NEAR(margin->target.width(), 150, 1e-9);
    EXPECT_NEAR(margin->target.height(), 300, 1e-9);
    expectPoint(corner->pixelPoint, {0, 0});
    EXPECT_EQ(corner->crop, QRect(0, 0, 188, 188));
    // The corner's crop is clipped on both axes to 188 pixels where the inside one has 376, yet it
    // must fill the same circle.
    EXPECT_GT(corner->magnification, inside->magnification);

    // Degenerate inputs: one pixel, or nothing at all.
    const auto broken = LoupeGeometry::loupe(input({400, 300}, kNaN, 1));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->crop, QRect(0, 0, 1, 1));
    EXPECT_FALSE(LoupeGeometry::loupe(input({400, 300}, 0.2, 1, {0, 0})));
}
