/*
 * Checks that points and rectangles carried between a source picture and its edited form land
 * where the rendering puts them. Hand-worked cases come first; then geometryTable and
 * adjustmentsFor supply combinations of turn, flip, straighten, crop and frame, whose results are
 * compared with extents and pixels from applyGeometry. The last tests cover
 * remapBetweenGeometries, which rewrites the crop of its second edit in place, and use
 * visibleSourceRect to see that the same part of the source stays visible. Coordinates have y
 * pointing up.
 */
#include "Render/GeometryMapping.h"

#include "GeometryTestSupport.h"
#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quill {
namespace {

using test::expectRectNear;

// An empty optional ends this helper before the dereference, but ASSERT_TRUE only returns from the
// helper, so the calling test carries on after the failure.
void expectPointNear(std::optional<Point> actual, Point expected, double tolerance = 1e-9) {
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->x, expected.x, tolerance);
    EXPECT_NEAR(actual->y, expected.y, tolerance);
}

bool within(const Rect& outer, const Rect& inner) {
    constexpr double e = 1e-6;
    return inner.minX() >= outer.minX() - e && inner.minY() >= outer.minY() - e && inner.maxX() <= outer.maxX() + e &&
           inner.maxY() <= outer.maxY() + e;
}

EditAdjustments turnedBy(double degrees) {
    EditAdjustments a;
    a.rotationDegrees = degrees;
    return a;
}

TEST(GeometryMappingTest, PointsThroughTurnsFlipsAndCrops) {
    const Rect source{0, 0, 3000, 2000};
    // A left turn sends (x, y) to (2000 - y, x), so the source's lower left corner lands at the
    // lower right, (2000, 0). The right turn below sends it to (y, 3000 - x), which is (0, 3000).
    const EditAdjustments left = turnedBy(90);
    expectPointNear(mapPointFromSource(left, false, {0, 0}, source), {2000, 0});
    expectPointNear(mapPointToSource(left, false, {2000, 0}, source), {0, 0});
    expectPointNear(mapPointFromSource(turnedBy(-90), false, {0, 0}, source), {0, 3000});

    EditAdjustments flipped;
    flipped.flipHorizontal = true;
    expectPointNear(mapPointFromSource(flipped, false, {100, 50}, source), {2900, 50});

    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;  // (500, 0, 3000, 3000) on 4000 × 3000
    const Rect wide{0, 0, 4000, 3000};
    // The crop starts at x = 500, so 499.6 becomes -0.4. Up to half a pixel outside still maps;
    // 499.4 would be at -0.6 and is refused. The way back has the same margin: 3000.4 passes and
    // 3000.6 does not.
    expectPointNear(mapPointFromSource(square, false, {499.6, 100}, wide), {-0.4, 100});
    EXPECT_FALSE(mapPointFromSource(square, false, {499.4, 100}, wide));
    expectPointNear(mapPointToSource(square, false, {3000.4, 100}, wide), {3500.4, 100});
    EXPECT_FALSE(mapPointToSource(square, false, {3000.6, 100}, wide));

    const EditAdjustments none;
    // With no crop the margin is wider: a point 0.9 outside still maps, unclamped, and one 1.1
    // outside does not.
    expectPointNear(mapPointToSource(none, false, {-0.9, 10}, source), {-0.9, 10});
    EXPECT_FALSE(mapPointToSource(none, false, {-1.1, 10}, source));

    // A source that does not start at the origin comes back in its own coordinates.
    const Rect offOrigin{10, 20, 300, 200};
    const auto there = mapPointFromSource(left, false, {15, 25}, offOrigin);
    ASSERT_TRUE(there);
    expectPointNear(mapPointToSource(left, false, *there, offOrigin), {15, 25});
}

TEST(GeometryMappingTest, RectanglesAreClippedToTheVisibleArea) {
    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;
    const Rect wide{0, 0, 4000, 3000};
    // The rectangle spans x 400 to 600 and the crop begins at 500, so the right half is left: 500
    // to 600, which becomes 0 to 100 in the output.
    const auto clipped = mapRectThroughGeometry(square, false, {400, 100, 200, 100}, wide);
    ASSERT_TRUE(clipped);
    expectRectNear(*clipped, {0, 100, 100, 100});
    EXPECT_FALSE(mapRectThroughGeometry(square, false, {0, 0, 400, 100}, wide));
    // A sliver is treated like no overlap: x 498 to 502 leaves 500 to 502, too narrow to be
    // returned.
    EXPECT_FALSE(mapRectThroughGeometry(square, false, {498, 0, 4, 100}, wide));  // 2 pixels visible

    EditAdjustments framed = square;
    framed.frameStyle = PhotoFrameStyle::instantWhite;
    framed.frameThickness = 0.08;
    // 3000-pixel square: sides 137.46 → 138, bottom 789.21 → 790.
    const auto inFrame = mapRectThroughGeometry(framed, true, {600, 100, 200, 100}, wide);
    ASSERT_TRUE(inFrame);
    // Taking off the crop's 500 gives (100, 100); the frame then adds 138 on the left and 790 at
    // the bottom, giving (238, 890). The point sent back below undoes both steps.
    expectRectNear(*inFrame, {238, 890, 200, 100});
    expectPointNear(mapPointToSource(framed, true, {238, 890}, wide), {600, 100});
    EXPECT_FALSE(mapPointToSource(framed, true, {100, 100}, wide));  // on the border

    EditAdjustments straight;
    straight.straightenDegrees = 5;
    const Rect photo{0, 0, 3000, 2000};
    const auto whole = mapRectThroughGeometry(straight, false, photo, photo);
    ASSERT_TRUE(whole);
    // The kept rectangle has the photo's 3:2 shape and shrinks by cos 5° + 1.5 sin 5° = 1.1269, so
    // 3000 × 2000 becomes 2662.1 × 1774.7, counted from its own corner.
    expectRectNear(*whole, {0, 0, 2662.1, 1774.7}, 0.05);
    expectRectNear(straightenRect(photo, photo, 5), inscribedRect(photo, 5 * M_PI / 180));
    const MappedRect turned = quarterTurnRect(1, {0, 0, 100, 50}, photo);
    expectRectNear(turned.rect, {1950, 0, 50, 100});
    expectRectNear(turned.bounds, {0, 0, 2000, 3000});
}

// One row of the table. turns counts left quarter turns, flips is a bit set (1 horizontal, 2
// vertical), straighten is in degrees, and crop picks one of the cases in adjustmentsFor, where 0
// leaves the picture uncropped.
struct Geometry {
    int turns;
    int flips;
    double straighten;
    int crop;
    PhotoFrameStyle frame;
};

EditAdjustments adjustmentsFor(const Geometry& g) {
    EditAdjustments a;
    a.rotationDegrees = 90.0 * g.turns;
    a.flipHorizontal = g.flips & 1;
    a.flipVertical = g.flips & 2;
    a.straightenDegrees = g.straighten;
    switch (g.crop) {
    case 1:
        a.cropAspect = CropAspectRatio::ratio3x2;
        a.cropZoom = 2;
        a.cropOffsetX = 0.6;
        a.cropOffsetY = -0.3;
        break;
    case 2:
        a.cropAspect = CropAspectRatio::free;
        a.cropFreeAspect = 0.7;
        a.cropZoom = 1.3;
        a.cropOffsetY = 1;
        break;
    default: break;
    }
    a.frameStyle = g.frame;
    return a;
}

std::vector<Geometry> geometryTable() {
    std::vector<Geometry> table;
    for (int turns = 0; turns < 4; ++turns)
        for (int flips = 0; flips < 4; ++flips)
            for (double straighten : {0.0, 3.5, -7.25})
                for (int crop = 0; crop < 3; ++crop)
                    for (PhotoFrameStyle frame : {PhotoFrameStyle::none, PhotoFrameStyle::instantBlack})
                        table.push_back({turns, flips, straighten, crop, frame});
    return table;
}

// Visible points map back and forth to themselves; the whole source maps to the
// visible area, placed where the stage puts the picture inside its frame.
TEST(GeometryMappingTest, RoundTripsOverATableOfGeometries) {
    const Rect source{0, 0, 601, 400};
    const Image blank = Image::constantColor({0, 0, 0, 0}).cropped(source);
    for (const Geometry& g : geometryTable()) {
        SCOPED_TRACE(testing::Message() << "turns " << g.turns << " flips " << g.flips << " straighten "
                                        << g.straighten << " crop " << g.crop << " frame " << int(g.frame));
        const EditAdjustments a = adjustmentsFor(g);
        const auto visible = mapRectThroughGeometry(a, true, source, source);
        ASSERT_TRUE(visible);
        const Rect picture = applyGeometry(blank, a, false).extent();
        EXPECT_NEAR(visible->width, picture.width, 1e-9);
        EXPECT_NEAR(visible->height, picture.height, 1e-9);
        if (const auto placement = framePlacement(picture, a.frameStyle, a.frameThickness)) {
            EXPECT_EQ(visible->x, placement->left);
            EXPECT_EQ(visible->y, placement->bottom);
        } else {
            EXPECT_EQ(visible->origin(), (Point{0, 0}));
        }

        // The middle of the visible area, carried back to the source, maps forward onto
        // itself: exactly without straightening (turns and flips keep rectangles), and
        // as a bounding box that holds it with straightening.
        const Rect middle{visible->x + visible->width / 4, visible->y + visible->height / 4, visible->width / 2,
                          visible->height / 2};
        // The union starts from the null rectangle, since an empty one at the origin would pull
        // (0, 0) into the result.
        Rect inSource = Rect::null();
        for (const Point corner : {middle.origin(), Point{middle.maxX(), middle.minY()},
                                   Point{middle.minX(), middle.maxY()}, Point{middle.maxX(), middle.maxY()}}) {
            const auto back = mapPointToSource(a, true, corner, source);
            ASSERT_TRUE(back);
            inSource = inSource.united({back->x, back->y, 0, 0});
        }
        const auto mapped = mapRectThroughGeometry(a, true, inSource, source);
        ASSERT_TRUE(mapped);
        if (g.straighten == 0) {
            expectRectNear(*mapped, middle, 1e-6);
        } else {
            EXPECT_TRUE(within(*mapped, middle));
        }

        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                // Dividing by 6 puts the outer points of this 7 × 7 grid exactly on the border of
                // the visible area, so the border itself must map back.
                const Point p{visible->x + visible->width * i / 6, visible->y + visible->height * j / 6};
                const auto back = mapPointToSource(a, true, p, source);
                ASSERT_TRUE(back) << p.x << ", " << p.y;
                expectPointNear(mapPointFromSource(a, true, *back, source), p, 1e-6);
                // These points sit in the middle of 7 × 7 cells of the source. A crop or
                // straightening may remove some, so an empty result is accepted.
                const Point s{source.width * (i + 0.5) / 7, source.height * (j + 0.5) / 7};
                if (const auto there = mapPointFromSource(a, true, s, source))
                    expectPointNear(mapPointToSource(a, true, *there, source), s, 1e-6);
            }
    }
}

// Without straightening, a source pixel's mapped centre lies in the rendered pixel
// that holds it.
TEST(GeometryMappingTest, MappedPointsFindTheirPixels) {
    const int W = 121, H = 82;
    const Bitmap bitmap = test::indexedBitmap(W, H);
    const Rect source{0, 0, double(W), double(H)};
    for (const Geometry& g : geometryTable()) {
        // Straightening blends pixels, and the frame makes no difference here because the calls
        // below leave it out; 4 × 4 × 3 = 48 rows remain.
        if (g.straighten != 0 || g.frame != PhotoFrameStyle::none) continue;
        const EditAdjustments a = adjustmentsFor(g);
        SCOPED_TRACE(testing::Message() << "turns " << g.turns << " flips " << g.flips << " crop " << g.crop);
        const Bitmap rendered = test::renderIntegralExtent(applyGeometry(Image::fromBitmap(bitmap), a, false));
        const Rect out = applyGeometry(Image::fromBitmap(bitmap), a, false).extent();
        // Without this, a crop that was silently skipped would pass the pixel comparison
        // unnoticed.
        EXPECT_EQ(out.width * out.height < W * H, g.crop != 0);  // the crops are applied
        int found = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const auto p = mapPointFromSource(a, false, {x + 0.5, y + 0.5}, source);
                if (!p) continue;
                // Centres up to half a pixel outside the crop still map, onto its edge.
                const int px = int(std::floor(p->x)), py = int(std::floor(p->y));
                if (px < 0 || py < 0 || px >= rendered.width() || py >= rendered.height()) continue;
                ASSERT_EQ(test::pixelYUp(rendered, px, py), test::pixelYUp(bitmap, x, y));
                ++found;
            }
        // Source pixels are all different, so two of them cannot match the same rendered pixel.
        // Reaching the full count therefore shows that each rendered pixel was found exactly once.
        EXPECT_EQ(found, rendered.width() * rendered.height());
    }
}

TEST(GeometryMappingTest, RectanglesAcrossGeometries) {
    const Size size{3000, 2000};
    // The turn alone would give (1800, 100, 100, 200). The result lies 1.5 pixels inside that on
    // every side: it starts at 1801.5 and 101.5, with 3 taken off the width and the height.
    const auto turned = mapRectAcrossGeometries({}, turnedBy(90), {100, 100, 200, 100}, size);
    ASSERT_TRUE(turned);
    expectRectNear(turned->rect, {1801.5, 101.5, 97, 197});
    expectRectNear(turned->bounds, {0, 0, 2000, 3000});

    // No corner survives, the centre does: a rectangle of the same size around it.
    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;
    const auto around = mapRectAcrossGeometries({}, square, {0, 0, 4000, 3000}, {4000, 3000});
    ASSERT_TRUE(around);
    // The centre (2000, 1500) moves to (1500, 1500) in the crop, and half the width of 4000 to its
    // left gives x = -500; this result is not clipped to the bounds.
    expectRectNear(around->rect, {-500, 0, 4000, 3000});
    expectRectNear(around->bounds, {0, 0, 3000, 3000});
    EXPECT_FALSE(mapRectAcrossGeometries({}, square, {0, 0, 300, 300}, {4000, 3000}));
}

// The visible part of the source for a geometry: its corners carried back.
Rect visibleSourceRect(const EditAdjustments& a, const Rect& source) {
    const Size out = geometryOutputSize(source.size(), a, false);
    const auto p = mapPointToSource(a, false, {0, 0}, source);
    const auto q = mapPointToSource(a, false, {out.width, out.height}, source);
    if (!p || !q) return Rect::null();
    // Turns and flips can swap which corner is the lower left one, so min and abs put the
    // rectangle in order. Two opposite corners describe it only while its sides stay parallel to
    // the axes, so straightened edits do not fit here.
    return {std::min(p->x, q->x), std::min(p->y, q->y), std::abs(q->x - p->x), std::abs(q->y - p->y)};
}

TEST(GeometryMappingTest, CropFollowsTurnsAndFlips) {
    const Rect source{0, 0, 3000, 2000};
    {
        EditAdjustments old;
        old.cropAspect = CropAspectRatio::ratio3x2;
        old.cropZoom = 2;
        EditAdjustments turned = old;
        turned.rotationDegrees = 90;
        // The size passed is the unturned source's. The 3:2 crop at zoom 2 covers 1500 × 1000
        // pixels; after the turn they are 1000 × 1500, a 2:3 crop of 2000 × 3000 at the same zoom.
        remapBetweenGeometries(old, turned, 3000, 2000);
        EXPECT_EQ(turned.cropAspect, CropAspectRatio::ratio2x3);
        EXPECT_NEAR(turned.cropZoom, 2, 1e-12);
        EXPECT_NEAR(turned.cropOffsetX, 0, 1e-12);
        EXPECT_NEAR(turned.cropOffsetY, 0, 1e-12);
        expectRectNear(visibleSourceRect(turned, source), visibleSourceRect(old, source));
    }
    {
        EditAdjustments old;
        old.cropAspect = CropAspectRatio::square;
        old.cropZoom = 1.5;
        old.cropOffsetX = 0.5;
        EditAdjustments flipped = old;
        flipped.flipHorizontal = true;
        remapBetweenGeometries(old, flipped, 3000, 2000);
        EXPECT_NEAR(flipped.cropOffsetX, -0.5, 1e-12);
        EXPECT_NEAR(flipped.cropOffsetY, 0, 1e-12);
    }

    struct Change {
        const char* name;
        double rotate;
        bool flipH, flipV;
    };
    const Change changes[] = {{"left", 90, false, false}, {"right", -90, false, false}, {"flip h", 0, true, false},
                              {"flip v", 0, false, true}};
    for (const int crop : {1, 2}) {
        for (const int startTurns : {0, 1}) {
            for (const auto& change : changes) {
                SCOPED_TRACE(testing::Message() << change.name << " crop " << crop << " from " << startTurns);
                EditAdjustments old = adjustmentsFor({startTurns, 0, 0, crop, PhotoFrameStyle::none});
                old.cropZoom = 1.6;
                EditAdjustments updated = old;
                updated.rotationDegrees += change.rotate;
                updated.flipHorizontal ^= change.flipH;
                updated.flipVertical ^= change.flipV;
                remapBetweenGeometries(old, updated, 3000, 2000);
                // A quarter turn swaps the fixed 3:2 for another preset; the free crop keeps its
                // kind and has its ratio inverted instead, 0.7 becoming about 1.43.
                EXPECT_EQ(updated.cropAspect == old.cropAspect, change.rotate == 0 || crop == 2);
                expectRectNear(visibleSourceRect(updated, source), visibleSourceRect(old, source), 1.0);
                if (crop == 2) {
                    ASSERT_TRUE(updated.cropFreeAspect);
                    const double expected = change.rotate != 0 ? 1 / 0.7 : 0.7;
                    EXPECT_NEAR(*updated.cropFreeAspect, expected, 0.01);
                }
            }
        }
    }
}

// With straightening, the crop after the turn is only close to the old one, so its numbers are
// checked directly and with wider tolerances.
TEST(GeometryMappingTest, CropAcrossAStraightenedTurn) {
    EditAdjustments old;
    old.cropAspect = CropAspectRatio::ratio3x2;
    old.cropZoom = 2;
    old.straightenDegrees = 3;
    EditAdjustments turned = old;
    turned.rotationDegrees = -90;
    remapBetweenGeometries(old, turned, 3000, 2000);
    EXPECT_EQ(turned.cropAspect, CropAspectRatio::ratio2x3);
    EXPECT_NEAR(turned.cropZoom, 2, 0.05);
    EXPECT_NEAR(turned.cropOffsetX, 0, 0.02);
    EXPECT_NEAR(turned.cropOffsetY, 0, 0.02);
}

TEST(GeometryMappingTest, RemapLeavesUncroppedAndDegenerateEditsAlone) {
    const EditAdjustments old;
    EditAdjustments turned = turnedBy(90);
    const EditAdjustments before = turned;
    remapBetweenGeometries(old, turned, 3000, 2000);
    EXPECT_EQ(turned, before);

    EditAdjustments cropped;
    cropped.cropAspect = CropAspectRatio::ratio16x9;
    EditAdjustments cropTurned = cropped;
    cropTurned.rotationDegrees = 90;
    const EditAdjustments cropBefore = cropTurned;
    // A source one pixel wide, and below one whose width is not a number, must leave the edit as
    // it is, still 16:9 and not half rewritten.
    remapBetweenGeometries(cropped, cropTurned, 1, 2000);
    EXPECT_EQ(cropTurned, cropBefore);
    remapBetweenGeometries(cropped, cropTurned, std::nan(""), 2000);
    EXPECT_EQ(cropTurned, cropBefore);
}

}  // namespace
}  // namespace quill
