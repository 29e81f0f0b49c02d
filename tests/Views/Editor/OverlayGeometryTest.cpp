#include "Views/Editor/OverlayGeometry.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quill;
using namespace quill::CropGeometry;

namespace {

using quill::test::kNaN;
using quill::test::kInf;

void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

CropSettings crop(double zoom, double offsetX = 0, double offsetY = 0, std::optional<double> free = std::nullopt) {
    return {zoom, offsetX, offsetY, free};
}

const QSizeF photo{4000, 3000};
const QSizeF view{800, 600};  // the photo fills it at 0.2

}  // namespace

TEST(CropGeometry, CropRectangleOfTheStoredValues) {
    const struct {
        CropAspectRatio aspect;
        CropSettings crop;
        QSizeF image;
        QRectF expected;  // image space, origin at the bottom left
    } cases[] = {
        {CropAspectRatio::original, crop(1), photo, {0, 0, 4000, 3000}},
        {CropAspectRatio::square, crop(1), photo, {500, 0, 3000, 3000}},
        {CropAspectRatio::square, crop(1, 1), photo, {1000, 0, 3000, 3000}},
        {CropAspectRatio::square, crop(1, 0, 1), photo, {500, 0, 3000, 3000}},  // no room up or down
        {CropAspectRatio::square, crop(2), photo, {1250, 750, 1500, 1500}},
        {CropAspectRatio::square, crop(0.5), photo, {500, 0, 3000, 3000}},  // drawn as zoom 1
        {CropAspectRatio::square, crop(2, 0, 1), photo, {1250, 1500, 1500, 1500}},  // positive y: towards the top
        {CropAspectRatio::square, crop(2), {1, 500}, {0, 0, 1, 500}},             // too small: the whole image
        {CropAspectRatio::free, crop(1, 0, 0, 2.0), photo, {0, 500, 4000, 2000}},
    };
    for (const auto& c : cases) expectRect(cropRectInImage(c.image, c.aspect, c.crop), c.expected);
}

TEST(CropGeometry, AnUnusableFreeRatioMeansTheImagesOwnRatio) {
    for (const double bad : {kNaN, 0.0, -1.0, kInf, -kInf}) {
        const QRectF r = cropRectInImage(photo, CropAspectRatio::free, crop(2, 0.5, 0.5, bad));
        ASSERT_TRUE(std::isfinite(r.x()) && std::isfinite(r.width())) << bad;
        expectRect(r, cropRectInImage(photo, CropAspectRatio::free, crop(2, 0.5, 0.5)));
        EXPECT_NEAR(r.width() / r.height(), 4.0 / 3.0, 1e-9) << bad;
        // The frame and the drag that follow stay finite too.
        const QRectF frame = frameInView(photo, view, CropAspectRatio::free, crop(2, 0.5, 0.5, bad));
        EXPECT_TRUE(std::isfinite(frame.left()) && std::isfinite(frame.height())) << bad;
    }
}

TEST(CropGeometry, DisplayRectangleAndMappings) {
    // Letterboxed: a 4:3 photo in a wide view is centred with bars left and right.
    const QRectF d = displayRect(photo, {1000, 600});
    expectRect(d, {100, 0, 800, 600});
    for (const QSizeF degenerate : {QSizeF(0, 3000), QSizeF(4000, -1), QSizeF(kNaN, 3000)})
        expectRect(displayRect(degenerate, {1000, 600}), {0, 0, 1000, 600});
    expectRect(displayRect(photo, {0, 600}), {0, 0, 0, 600});

    // The original crop covers the whole displayed photo: nothing is dimmed.
    expectRect(frameInView(photo, {1000, 600}, CropAspectRatio::original, crop(1)), d);
    // Image space is flipped: the top of the photo is the top of the view.
    expectRect(imageRectToViewRect({0, 2000, 1000, 1000}, photo, d), {100, 0, 200, 200});

    for (const QRectF v : {QRectF(130.5, 17.25, 300.3, 211.7), QRectF(100, 0, 800, 600), QRectF(500, 590, 7, 9)}) {
        const QRectF img = viewRectToImageRect(v, photo, d);
        expectRect(imageRectToViewRect(img, photo, d), v, 1.0);
    }
    expectRect(viewRectToImageRect({1, 2, 3, 4}, photo, {0, 0, 0, 0}), {0, 0, 4000, 3000});
    expectRect(imageRectToViewRect({1, 2, 3, 4}, {0, 0}, d), d);
}

TEST(CropGeometry, HitTestPrefersCornersInOrderThenTheBody) {
    const QRectF big{100, 100, 400, 300};
    const QRectF small{100, 100, 10, 10};  // all four corner squares overlap
    const struct {
        QRectF frame;
        QPointF press;
        std::optional<Handle> expected;
    } cases[] = {
        {big, {86, 86}, Handle::topLeft},            // 14 pt away on each axis still grabs it
        {big, {85.9, 100}, std::nullopt},            // beyond the corner square and the 4 pt margin
        {big, {514, 114}, Handle::topRight},
        {big, {114, 386}, Handle::bottomLeft},
        {big, {500, 400}, Handle::bottomRight},
        {big, {300, 96}, Handle::body},              // 4 pt outside the top edge moves the frame
        {big, {300, 95.5}, std::nullopt},            // further out: nothing
        {big, {504, 250}, Handle::body},
        {big, {300, 250}, Handle::body},
        {small, {105, 105}, Handle::topLeft},        // inside every corner square: the first wins
        {small, {115, 95}, Handle::topRight},        // top right before bottom left and bottom right
        {small, {95, 115}, Handle::bottomLeft},      // bottom left before bottom right
        {small, {124, 124}, Handle::bottomRight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitTest(c.press, c.frame, 28), c.expected) << c.press.x() << "," << c.press.y();
}

TEST(CropGeometry, CornerDragKeepsTheRatioAndTheMinimumHeight) {
    const QRectF d = displayRect(photo, view);  // (0, 0, 800, 600)
    const QRectF start = frameInView(photo, view, CropAspectRatio::ratio16x9, crop(1));
    expectRect(start, {0, 75, 800, 450});
    const auto ratio = dragRatio(CropAspectRatio::ratio16x9, photo);
    ASSERT_TRUE(ratio);

    // Width leads (the box is wider than 16:9), then the height is raised to a third of 600.
    const QRectF g = resizeFromCorner(Handle::bottomRight, start, {-700, -400}, d, ratio);
    EXPECT_NEAR(g.height(), 200, 1e-9);
    EXPECT_NEAR(g.width() / g.height(), 16.0 / 9.0, 1e-9);
    EXPECT_EQ(g.topLeft(), start.topLeft());  // anchored at the top left

    // The values sent for it draw the same 16:9 frame, at least 200 high.
    const CropSettings sent = cropSettingsFromViewRect(g, photo, d, CropAspectRatio::ratio16x9);
    const QRectF shown = frameInView(photo, view, CropAspectRatio::ratio16x9, sent);
    EXPECT_NEAR(shown.width() / shown.height(), 16.0 / 9.0, 1e-6);
    EXPECT_GE(shown.height(), 200 - 1e-6);
    EXPECT_NEAR(shown.left(), 0, 1e-6);

    // Height leads when the box is taller than 16:9.
    const QRectF tall = resizeFromCorner(Handle::bottomRight, start, {-700, -10}, d, ratio);
    EXPECT_NEAR(tall.height(), 440, 1e-9);
    EXPECT_NEAR(tall.width(), 440 * 16.0 / 9.0, 1e-9);
}

TEST(CropGeometry, DragsStopAtTheEdgeAndFlipPastTheAnchor) {
    const QRectF d = displayRect(photo, view);
    const QRectF start = frameInView(photo, view, CropAspectRatio::square, crop(2));
    expectRect(start, {250, 150, 300, 300});

    // The body dragged far to the right stops at the right edge: offset 1.
    const QRectF moved = draggedFrame(Handle::body, start, {1000, 0}, d, dragRatio(CropAspectRatio::square, photo));
    expectRect(fitIntoImage(moved, d, 1.0), {500, 150, 300, 300});
    const CropSettings sent = cropSettingsFromViewRect(moved, photo, d, CropAspectRatio::square);
    EXPECT_NEAR(sent.zoom, 2, 1e-9);
    EXPECT_NEAR(sent.offsetX, 1, 1e-9);
    EXPECT_NEAR(sent.offsetY, 0, 1e-9);
    EXPECT_NEAR(frameInView(photo, view, CropAspectRatio::square, sent).right(), 800, 1e-6);

    // The top-left corner dragged past the bottom-right one: the frame flips to the
    // other side of the anchor (550, 450).
    const QRectF flipped = resizeFromCorner(Handle::topLeft, start, {400, 400}, d, 1.0);
    EXPECT_EQ(flipped.topLeft(), QPointF(550, 450));
    EXPECT_NEAR(flipped.width(), 200, 1e-9);  // 100 raised to a third of 600
    // A free drag past the anchor leftwards and upwards.
    const QRectF freeFlip = resizeFromCorner(Handle::bottomRight, start, {-500, -400}, d, std::nullopt);
    EXPECT_EQ(freeFlip.bottomRight(), QPointF(250, 150));
    EXPECT_NEAR(freeFlip.width(), 200, 1e-9);
    EXPECT_NEAR(freeFlip.height(), 200, 1e-9);
}

TEST(CropGeometry, FitIntoImage) {
    const QRectF d{100, 0, 800, 600};
    const struct {
        QRectF frame;
        std::optional<double> ratio;
        QRectF expected;
    } cases[] = {
        {{0, 0, 2000, 50}, std::nullopt, {100, 0, 800, 200}},      // free: within a third … the whole side
        {{300, 200, 1600, 900}, 16.0 / 9.0, {100, 150, 800, 450}}, // wider than D: the width limits
        {{400, 100, 500, 700}, 0.75, {425, 0, 450, 600}},          // too tall for D: the height limits
        {{450, 250, 10, 10}, 1.0, {355, 155, 200, 200}},           // grown about its centre
        {{850, 580, 300, 300}, 1.0, {600, 300, 300, 300}},         // slid back inside
    };
    for (const auto& c : cases) expectRect(fitIntoImage(c.frame, d, c.ratio), c.expected);
}

TEST(CropGeometry, DragRatios) {
    EXPECT_EQ(dragRatio(CropAspectRatio::free, photo), std::nullopt);
    EXPECT_DOUBLE_EQ(*dragRatio(CropAspectRatio::original, photo), 4000.0 / 3000.0);
    EXPECT_DOUBLE_EQ(*dragRatio(CropAspectRatio::original, {300, 0.5}), 300);  // height taken as at least 1
    EXPECT_EQ(dragRatio(CropAspectRatio::original, {0, 0}), std::nullopt);
    EXPECT_DOUBLE_EQ(*dragRatio(CropAspectRatio::ratio9x16, photo), 9.0 / 16.0);
}

TEST(FaceGeometry, BoxesMapOntoTheWholeViewAndKeepTheirLineOnScreen) {
    expectRect(FaceGeometry::faceRectInView({100, 200, 50, 100}, {400, 300}, {800, 600}), {200, 0, 100, 200});
    const struct {
        double scale, width;
    } cases[] = {{1, 3}, {2, 1.5}, {0.01, 60}, {0.05, 60}, {0, 60}, {-3, 60}, {kNaN, 3}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(FaceGeometry::strokeWidth(3, c.scale), c.width) << c.scale;
}

TEST(CompareGeometry, SizesAreDividedByTheScale) {
    const auto at2 = CompareGeometry::metrics(2, 56);
    EXPECT_DOUBLE_EQ(at2.lineWidth, 1);
    EXPECT_DOUBLE_EQ(at2.handleDiameter, 14);
    EXPECT_DOUBLE_EQ(at2.hitSide, 28);
    EXPECT_DOUBLE_EQ(at2.labelFontSize, 6);
    for (const double s : {0.0, -1.0}) {
        const auto m = CompareGeometry::metrics(s, 56);
        EXPECT_DOUBLE_EQ(m.scale, 0.01);
        EXPECT_DOUBLE_EQ(m.lineWidth, 200);
    }
}

TEST(CompareGeometry, FitRectangleUsesTheLargerOfEachSide) {
    using namespace CompareGeometry;
    // A before image narrower and an after image shorter: 400 × 300 together.
    EXPECT_EQ(imageSize({200, 300}, {400, 100}), QSizeF(400, 300));
    expectRect(fitRect(imageSize({200, 300}, {400, 100}), {800, 800}), {0, 100, 800, 600});
    for (const auto& [image, viewSize] : {std::pair{QSizeF(0, 300), QSizeF(800, 600)},
                                          std::pair{QSizeF(400, 300), QSizeF(800, 0)},
                                          std::pair{QSizeF(400, -2), QSizeF(800, 600)}})
        expectRect(fitRect(image, viewSize), {0, 0, viewSize.width(), viewSize.height()});
}

TEST(CompareGeometry, HandleStaysAtTheVisibleCentreWithinTheInset) {
    using namespace CompareGeometry;
    EXPECT_DOUBLE_EQ(edgeInset(100), 8);
    EXPECT_DOUBLE_EQ(edgeInset(1000), 24);
    const QRectF fit100{0, 250, 400, 100};  // a 400 × 100 image in a 400 × 600 view
    const struct {
        double offsetHeight, scale, expected;
    } cases[] = {
        {0, 1, 50},       // centred
        {-200, 1, 92},    // panned up far: clamped to 100 − 8
        {200, 1, 8},      // panned down far: clamped to 8
        {20, 2, 40},      // 300 − 20/2 − 250
        {0, 0, 50},       // scale 0: s = 0.01, no offset to divide
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(handleY(fit100, 600, c.offsetHeight, c.scale), c.expected) << c.offsetHeight << " " << c.scale;
    // A fit 10 high has an inset of 0.8 on both sides: the handle stays inside.
    EXPECT_DOUBLE_EQ(handleY({0, 0, 40, 10}, 10, 500, 1), 0.8);
    EXPECT_EQ(handleCenter(fit100, 0.25, 600, 0, 1), QPointF(100, 300));
}

TEST(CompareGeometry, SplitFollowsTheDragWithinItsLimits) {
    using namespace CompareGeometry;
    const struct {
        double start, translation, fitWidth, expected;
    } cases[] = {
        {0.5, 100, 400, 0.75}, {0.5, -10000, 400, 0.02}, {0.5, 10000, 400, 0.98},
        {0.3, 50, 0, 0.3},     {0.3, 50, -5, 0.3},       {0.3, kNaN, 400, 0.3},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(splitFromDrag(c.start, c.translation, c.fitWidth), c.expected);
}
