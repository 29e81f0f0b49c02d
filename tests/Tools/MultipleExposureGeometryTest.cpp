/*
 * Checks the placement arithmetic for stacked photo layers: the rectangle a layer covers, the
 * canvas that holds them, the area the opaque ones share, and the shifts between these frames. An
 * unusable rectangle adds nothing to a union, yet its layer still moves with the rest, while a
 * single unusable opaque layer leaves no overlap at all. Canvases come out in whole pixels,
 * whereas offsets may keep a fraction. Most tests walk a table of named cases, so a failure prints
 * the case it belongs to.
 */
#include "Tools/MultipleExposureGeometry.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace quill;

namespace {

// Every call draws a new id, and equality includes the id, so two layers built from the same
// arguments still compare unequal. Copy a layer when a test needs an equal one.
MultipleExposureLayer layer(double w, double h, double x = 0, double y = 0, double scale = 1, bool transparent = false) {
    MultipleExposureLayer l;
    l.id = QUuid::createUuid();
    l.pixelSize = {w, h};
    l.offset = {x, y};
    l.scale = scale;
    l.hasTransparency = transparent;
    return l;
}

// Offsets rounded to 1e-9, so that −10.4 + 11 reads as 0.6.
std::vector<Point> offsets(const std::vector<MultipleExposureLayer>& layers) {
    std::vector<Point> out;
    // Adding 0.0 turns a negative zero left by the rounding into plain zero.
    const auto round9 = [](double v) { return std::round(v * 1e9) / 1e9 + 0.0; };
    for (const auto& l : layers) out.push_back({round9(l.offset.x), round9(l.offset.y)});
    return out;
}

using quill::test::kNaN;
using quill::test::kInf;

}  // namespace

// Width and height are pixel size times scale, each floored on its own: 333 by 101 at 0.5 gives
// 166.5 by 50.5, hence 166 by 50. A side that cannot be computed becomes 0 while the other keeps
// its value, and one side below a pixel is enough to make the rectangle unusable.
TEST(MultipleExposureGeometry, LayerRectFollowsTheClampedScale) {
    struct Case {
        const char* name;
        double w, h, scale;
        double rectW, rectH;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"scale 1", 1000, 800, 1, 1000, 800, true},
        {"scale 3 placed as 2", 1000, 800, 3, 2000, 1600, true},
        {"fractional sizes floor", 333, 101, 0.5, 166, 50, true},
        {"scale 0 is empty", 1000, 800, 0, 0, 0, false},
        {"negative scale is empty", 1000, 800, -1, 0, 0, false},
        {"NaN scale is empty", 1000, 800, kNaN, 0, 0, false},
        {"shrunk below a pixel", 3, 1000, 0.2, 0, 200, false},
        {"zero width", 0, 800, 1, 0, 800, false},
        {"NaN size", kNaN, 800, 1, 0, 800, false},
        {"infinite size", kInf, 800, 1, 0, 800, false},
    };
    for (const Case& c : cases) {
        // The fractional and negative origin must come back untouched, also for empty rectangles,
        // since only the size is floored.
        const Rect r = layerRect(layer(c.w, c.h, 7.5, -3, c.scale));
        EXPECT_EQ(r, (Rect{7.5, -3, c.rectW, c.rectH})) << c.name;
        EXPECT_EQ(isUsableLayerRect(r), c.usable) << c.name;
    }
    // Checked through usability alone, because NaN never equals itself and a comparison of
    // rectangles could not pass.
    EXPECT_FALSE(isUsableLayerRect(layerRect(layer(10, 10, kNaN, 0)))) << "an origin that is not a number";
}

// The width may come from one layer and the height from another, here 4000 from each. The second
// layer's scale of 0.25 and its offset play no part.
TEST(MultipleExposureGeometry, MaxLayerPixelSizeTakesEachSideOnItsOwn) {
    EXPECT_EQ(maxLayerPixelSize({}), (Size{0, 0}));
    EXPECT_EQ(maxLayerPixelSize({layer(4000, 3000), layer(3000, 4000, -50, 20, 0.25)}), (Size{4000, 4000}));
}

// The shift is the overhang on the left and top rounded up to whole pixels, so fractions in the
// offsets survive. For x = -10.4 the shift is 11: the layer lands at 0.6, its right edge at
// 1000.6, and the old canvas edge at 1000 + 11 = 1011, which sets the width.
TEST(MultipleExposureGeometry, UnionGrowsTheCanvasAndShiftsByWholePixels) {
    struct Case {
        const char* name;
        std::vector<MultipleExposureLayer> layers;
        Size canvas;
        std::vector<Point> offsets;
        Size expected;
    };
    // With three layers the first one sets the shift of (20, 31), and the one of scale 0 goes from
    // (0, 0) to (20, 31) with it. If no layer is usable nothing moves, not even one lying at -500.
    const std::vector<Case> cases = {
        {"sticks out left and down", {layer(1000, 800, -10.4, 5)}, {1000, 800}, {{0.6, 5}}, {1011, 805}},
        {"larger canvas kept", {layer(100, 100, 10, 10)}, {500, 400}, {{10, 10}}, {500, 400}},
        {"right and bottom only grow", {layer(100, 100, 450.2, 390)}, {500, 400}, {{450.2, 390}}, {551, 490}},
        {"every layer moves, unusable ones too",
         {layer(100, 100, -20, -30.5), layer(50, 50, 0, 0, 0), layer(10, 10, 5, 5)},
         {100, 100},
         {{0, 0.5}, {20, 31}, {25, 36}},
         {120, 131}},
        {"scale 3 counts as 2", {layer(100, 100, 0, 0, 3)}, {100, 100}, {{0, 0}}, {200, 200}},
        {"canvas below a pixel floors at 1", {layer(1, 1, 0, 0)}, {0, 0}, {{0, 0}}, {1, 1}},
        {"nothing usable: unchanged", {layer(100, 100, -500, -500, 0)}, {30, 20}, {{-500, -500}}, {30, 20}},
        {"no layers: unchanged", {}, {30, 20}, {}, {30, 20}},
    };
    for (const Case& c : cases) {
        const MultipleExposureLayout out = unionOfLayerRects(c.layers, c.canvas);
        EXPECT_EQ(offsets(out.layers), c.offsets) << c.name;
        EXPECT_EQ(out.canvasSize, c.expected) << c.name;
        // The sizes must match before the loop below indexes both lists; the ids then show that
        // the layers kept their order.
        ASSERT_EQ(out.layers.size(), c.layers.size()) << c.name;
        for (std::size_t i = 0; i < c.layers.size(); ++i) EXPECT_EQ(out.layers[i].id, c.layers[i].id) << c.name;
    }
}

TEST(MultipleExposureGeometry, FitMovesTheUnionToTheOriginWhicheverSideItLies) {
    struct Case {
        const char* name;
        std::vector<MultipleExposureLayer> layers;
        std::vector<Point> offsets;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"left of the origin", {layer(1000, 800, -10.4, 5)}, {{0.6, 0}}, {1001, 800}},
        {"right of the origin", {layer(100, 50, 300, 200), layer(100, 50, 350, 240)}, {{0, 0}, {50, 40}}, {150, 90}},
        {"already tight", {layer(100, 50, 0, 0)}, {{0, 0}}, {100, 50}},
        {"unusable layers still move", {layer(100, 50, 10, 10), layer(100, 50, 0, 0, -1)}, {{0, 0}, {-10, -10}}, {100, 50}},
        {"nothing usable", {layer(100, 50, 10, 10, 0)}, {{10, 10}}, {0, 0}},
    };
    for (const Case& c : cases) {
        const MultipleExposureLayout out = fitUnionOfLayerRects(c.layers);
        EXPECT_EQ(offsets(out.layers), c.offsets) << c.name;
        EXPECT_EQ(out.canvasSize, c.expected) << c.name;
    }
    // The canvas that union keeps, fit shrinks.
    const std::vector<MultipleExposureLayer> small = {layer(100, 100, 10, 10)};
    EXPECT_EQ(unionOfLayerRects(small, {500, 500}).canvasSize, (Size{500, 500}));
    EXPECT_EQ(fitUnionOfLayerRects(small).canvasSize, (Size{100, 100}));
}

// The left and top edges round up and the right and bottom edges round down, so the result holds
// only pixels that lie wholly inside each opaque layer. Between 600.5 and 1000 that leaves 601 to
// 1000, a width of 399.
TEST(MultipleExposureGeometry, OverlapOfTheOpaqueLayersSnapsInwards) {
    struct Case {
        const char* name;
        std::vector<MultipleExposureLayer> layers;
        std::optional<Rect> expected;
    };
    // Width alone does not decide whether a pixel fits. From 98.5 to 100 the pixel at 99 is whole,
    // but from 99.4 to 100.6 both edges snap to 100 and nothing remains, which must give no value
    // instead of an empty rectangle.
    const std::vector<Case> cases = {
        {"two opaque", {layer(1000, 1000, 0, 0), layer(1000, 1000, 600.5, 0.2)}, Rect{601, 1, 399, 999}},
        {"order does not matter", {layer(1000, 1000, 600.5, 0.2), layer(1000, 1000, 0, 0)}, Rect{601, 1, 399, 999}},
        {"transparent layers never limit it",
         {layer(1000, 1000, 0, 0), layer(10, 10, 5000, 5000, 1, true), layer(1000, 1000, 600.5, 0.2)},
         Rect{601, 1, 399, 999}},
        {"only transparent layers", {layer(100, 100, 0, 0, 1, true), layer(100, 100, 5, 5, 1, true)}, std::nullopt},
        {"no layers", {}, std::nullopt},
        {"an opaque layer of scale 0", {layer(100, 100), layer(100, 100, 0, 0, 0)}, std::nullopt},
        {"first opaque layer unusable", {layer(100, 100, 0, 0, -1), layer(100, 100)}, std::nullopt},
        {"disjoint", {layer(100, 100, 0, 0), layer(100, 100, 200, 0)}, std::nullopt},
        {"touching edges", {layer(100, 100, 0, 0), layer(100, 100, 100, 0)}, std::nullopt},
        {"thinner than a pixel", {layer(100, 100, 0, 0), layer(100, 100, 99.5, 0)}, std::nullopt},
        {"1.5 wide snaps to 1", {layer(100, 100, 0, 0), layer(100, 100, 98.5, 0)}, Rect{99, 0, 1, 100}},
        {"1.2 wide straddling two pixels", {layer(100, 100, 0.6, 0), layer(100, 100, 99.4, 0)}, std::nullopt},
        {"exactly one whole pixel", {layer(100, 100, 0, 0), layer(100, 100, 99, 99)}, Rect{99, 99, 1, 1}},
        {"one opaque layer alone", {layer(10.5, 10, 0.25, 0)}, Rect{1, 0, 9, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(intersectionOfLayerRects(c.layers), c.expected) << c.name;
}

// The snapped origin is subtracted from each offset and the snapped size becomes the canvas. Each
// call starts again from the same unshifted layers, so the three results do not build on one
// another.
TEST(MultipleExposureGeometry, ShiftCropsToTheSnappedRectangle) {
    const std::vector<MultipleExposureLayer> layers = {layer(1000, 1000, 0, 0), layer(1000, 1000, 600.5, 0.2)};
    MultipleExposureLayout out = shiftLayerOffsets(layers, Rect{601, 1, 399, 999});
    EXPECT_EQ(offsets(out.layers), (std::vector<Point>{{-601, -1}, {-0.5, -0.8}}));
    EXPECT_EQ(out.canvasSize, (Size{399, 999}));

    out = shiftLayerOffsets(layers, Rect{10.5, 0.5, 20, 10});  // snapped to (11, 1, 19, 9)
    EXPECT_EQ(offsets(out.layers), (std::vector<Point>{{-11, -1}, {589.5, -0.8}}));
    EXPECT_EQ(out.canvasSize, (Size{19, 9}));

    // From 10.5 to 11.25 both edges snap to 11, leaving no width, so the origin (10.5, 0.5) is
    // subtracted unsnapped. The canvas still comes out as 1 by 1, not 0.75 by 0.2.
    out = shiftLayerOffsets(layers, Rect{10.5, 0.5, 0.75, 0.2});  // too thin to snap: used as given
    EXPECT_EQ(offsets(out.layers), (std::vector<Point>{{-10.5, -0.5}, {590, -0.3}}));
    EXPECT_EQ(out.canvasSize, (Size{1, 1}));
}

// One side that is off by 0.5 is enough, and the limit itself counts as different. Without an
// overlap there is nothing to compare, so the answer is false whatever the canvas. The values
// 1000.5 and 799.5 are exact in binary, which keeps the limit cases free of rounding error.
TEST(MultipleExposureGeometry, CanvasDiffersFromOverlapByHalfAPixelOrMore) {
    const std::vector<MultipleExposureLayer> twoOpaque = {layer(1000, 1000, 0, 0), layer(1000, 1000, 600.5, 0.2)};
    const std::vector<MultipleExposureLayer> aligned = {layer(1000, 800), layer(1000, 800, 0, 0)};
    struct Case {
        const char* name;
        std::vector<MultipleExposureLayer> layers;
        Size canvas;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"overlap smaller than the canvas", twoOpaque, {1601, 1001}, true},
        {"overlap is the canvas", aligned, {1000, 800}, false},
        {"within 0.4 on each side", aligned, {1000.4, 799.6}, false},
        {"exactly 0.5 in width", aligned, {1000.5, 800}, true},
        {"exactly 0.5 in height", aligned, {1000, 799.5}, true},
        {"only transparent layers", {layer(100, 100, 0, 0, 1, true)}, {500, 500}, false},
        {"no overlap", {layer(100, 100, 0, 0), layer(100, 100, 500, 0)}, {600, 100}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(canvasDiffersFromOverlap(c.layers, c.canvas), c.expected) << c.name;
}

TEST(MultipleExposureGeometry, LayersCompareByTheirFirstElevenFields) {
    MultipleExposureLayer a = layer(400, 300, 1, 2);
    a.fileURL = QStringLiteral("/photos/a.jpg");
    a.fileName = QStringLiteral("a.jpg");
    a.exposureSeconds = 0.01;
    a.iso = 100;
    a.aperture = 4;
    // A copy carries the same id, so only the labels and images set below tell the two apart.
    MultipleExposureLayer b = a;
    b.exposureLabel = QStringLiteral("1/100 s");
    b.isoLabel = QStringLiteral("ISO 100");
    b.apertureLabel = QStringLiteral("ƒ/4");
    b.cgImage = QImage(4, 3, QImage::Format_RGBA8888);
    b.previewCGImage = QImage(2, 1, QImage::Format_RGBA8888);
    EXPECT_EQ(a, b) << "labels and images take no part";

    // Each entry must leave a value that differs from the one in the base layer. The two resets
    // work because exposure and aperture were filled in above.
    const std::vector<std::function<void(MultipleExposureLayer&)>> changes = {
        [](auto& l) { l.id = QUuid::createUuid(); },
        [](auto& l) { l.fileURL = QStringLiteral("/photos/b.jpg"); },
        [](auto& l) { l.fileName = QStringLiteral("b.jpg"); },
        [](auto& l) { l.pixelSize.height = 301; },
        [](auto& l) { l.hasTransparency = true; },
        [](auto& l) { l.opacity = 0.5; },
        [](auto& l) { l.scale = 1.5; },
        [](auto& l) { l.offset.y = 2.5; },
        [](auto& l) { l.exposureSeconds.reset(); },
        [](auto& l) { l.iso = 200; },
        [](auto& l) { l.aperture.reset(); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy each round keeps the changes from adding up, so a failure points to the one
        // field whose number is printed.
        MultipleExposureLayer changed = a;
        changes[i](changed);
        EXPECT_NE(a, changed) << "field " << i + 1;
    }
}
