/*
 * Checks the crop arithmetic in both directions: settings (aspect, zoom, offsets, free ratio) to a
 * rectangle inside some bounds, and a rectangle back to settings. Tables with worked numbers pin
 * down each direction, and the last test feeds one into the other to show that they agree. Aspect
 * values, titles and the inward rounding to whole pixels are checked on their own.
 */
#include "Render/CropRectangle.h"

#include "GeometryTestSupport.h"
#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quill {
namespace {

using test::expectRectNear;
using quill::test::kNaN;

struct ForwardCase {
    const char* name;
    Rect bounds;
    CropAspectRatio aspect;
    double zoom, offsetX, offsetY;
    std::optional<double> freeAspect;
    Rect expected;
};

// The largest rectangle of the aspect that fits the bounds is divided by the zoom, then placed by
// the offsets, from -1 at one end of the spare room to 1 at the other. Square at zoom 2 in 4000 ×
// 3000: side 3000 / 2 = 1500, spare width 2500, so offset 1 gives x = 2500 and offset 0 gives y =
// 1500 / 2 = 750.
TEST(CropRectangleTest, ForwardRule) {
    using C = CropAspectRatio;
    // The floor of 16 pixels yields to the bounds: zoom 1e300 leaves 16 × 16 at x = (4000 - 16) /
    // 2 = 1992, but a 10 × 10 image stays whole.
    const ForwardCase cases[] = {
        {"square", {0, 0, 4000, 3000}, C::square, 1, 0, 0, {}, {500, 0, 3000, 3000}},
        {"square zoom 2 right edge", {0, 0, 4000, 3000}, C::square, 2, 1, 0, {}, {2500, 750, 1500, 1500}},
        {"offset 5 acts like 1", {0, 0, 4000, 3000}, C::square, 2, 0, 5, {}, {1250, 1500, 1500, 1500}},
        {"16:9 on portrait", {0, 0, 3000, 4000}, C::ratio16x9, 1, 0, 0, {}, {0, 1156.25, 3000, 1687.5}},
        {"free without ratio", {0, 0, 4000, 3000}, C::free, 1, 0, 0, {}, {0, 0, 4000, 3000}},
        {"free ratio 2", {0, 0, 4000, 3000}, C::free, 1, 0, 0, 2.0, {0, 500, 4000, 2000}},
        {"tiny image", {0, 0, 10, 10}, C::ratio16x9, 3, 1, 1, {}, {0, 0, 10, 10}},
        {"bounds off the origin", {100, 200, 400, 300}, C::square, 1, -1, 0, {}, {100, 200, 300, 300}},
        {"zoom below 1 is 1", {0, 0, 4000, 3000}, C::ratio4x3, 0.2, 0, 0, {}, {0, 0, 4000, 3000}},
        {"huge zoom stops at 16 pixels", {0, 0, 4000, 3000}, C::square, 1e300, 0, 0, {}, {1992, 1492, 16, 16}},
        {"non-finite settings count as defaults", {0, 0, 4000, 3000}, C::square, kNaN, kNaN, -kNaN, kNaN,
         {500, 0, 3000, 3000}},
        {"1-pixel bounds", {0, 0, 1, 300}, C::square, 2, 0, 0, {}, {0, 0, 1, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(cropRectangle(c.bounds, c.aspect, c.zoom, c.offsetX, c.offsetY, c.freeAspect), c.expected);
    }
}

TEST(CropRectangleTest, RatiosAndTitles) {
    const Size image{4000, 3000};
    EXPECT_DOUBLE_EQ(cropAspectValue(CropAspectRatio::original, image), 4.0 / 3.0);
    EXPECT_EQ(cropAspectValue(CropAspectRatio::ratio2x3, image), 0.6666666666666666);
    EXPECT_EQ(cropAspectValue(CropAspectRatio::ratio16x9, image), 1.7777777777777777);
    EXPECT_DOUBLE_EQ(cropAspectValue(CropAspectRatio::free, image, -2.0), 4.0 / 3.0);  // unusable ratio
    EXPECT_EQ(title(CropAspectRatio::ratio9x16), "9:16");
    EXPECT_EQ(title(CropAspectRatio::original), "Original");
    EXPECT_EQ(title(CropAspectRatio::free), "Free");
    EXPECT_FALSE(enumFromRawValue<CropAspectRatio>(u"Square"));

    EXPECT_TRUE(isSquare(CropAspectRatio::square));
    // 2000 / 1990 is near enough to 1 and 2000 / 1900 is not. A 1 × 1 image and the free aspect
    // give false although their sides are equal.
    EXPECT_TRUE(isSquare(CropAspectRatio::original, Size{2000, 1990}));
    EXPECT_FALSE(isSquare(CropAspectRatio::original, Size{2000, 1900}));
    EXPECT_FALSE(isSquare(CropAspectRatio::original, Size{1, 1}));
    EXPECT_FALSE(isSquare(CropAspectRatio::original));
    EXPECT_FALSE(isSquare(CropAspectRatio::free, Size{100, 100}));
}

TEST(CropRectangleTest, PixelAlignedIntersection) {
    expectRectNear(pixelAlignedIntersection({10.2, 20.7, 100.5, 50.1}, {0, 0, 200, 200}), {11, 21, 99, 49});
    expectRectNear(pixelAlignedIntersection({-5.5, 190.5, 50, 50}, {0, 0, 200, 200}), {0, 191, 44, 9});
    EXPECT_TRUE(pixelAlignedIntersection({300, 300, 10, 10}, {0, 0, 200, 200}).isNull());
    EXPECT_TRUE(pixelAlignedIntersection({10.2, 0, 0.7, 50}, {0, 0, 200, 200}).isNull());  // no whole pixel
}

TEST(CropRectangleTest, InverseRule) {
    using C = CropAspectRatio;
    const Rect image{0, 0, 4000, 3000};
    EXPECT_EQ(cropSettingsFromRect(C::square, {500, 0, 3000, 3000}, image), (CropSettings{1, 0, 0, {}}));
    // The largest 2:1 rectangle in the image is 4000 × 2000, so a width of 2000 means zoom 2, and
    // touching the left and top edges means offsets of -1.
    EXPECT_EQ(cropSettingsFromRect(C::free, {0, 0, 2000, 1000}, image), (CropSettings{2, -1, -1, 2.0}));
    // Within 1.5 pixels of the whole image counts as the whole image.
    EXPECT_FALSE(cropSettingsFromRect(C::free, {0, 0, 3999, 2999}, image).freeAspect);
    EXPECT_EQ(cropSettingsFromRect(C::square, {0, 0, 1, 100}, image), CropSettings{});
    EXPECT_EQ(cropSettingsFromRect(C::square, {0, 0, 100, 100}, {0, 0, 1, 1}), CropSettings{});
    EXPECT_EQ(cropSettingsFromRect(C::free, {kNaN, 0, 100, 100}, image), CropSettings{});
    // Zoom is kept within 1…3.
    EXPECT_EQ(cropSettingsFromRect(C::square, {0, 0, 100, 100}, image).zoom, 3);
}

// Settings → rectangle → settings → rectangle gives the same rectangle while the
// settings stay within the editor's ranges.
TEST(CropRectangleTest, InverseRuleRoundTrips) {
    using C = CropAspectRatio;
    struct Case {
        C aspect;
        double zoom, offsetX, offsetY;
        std::optional<double> freeAspect;
    };
    const Case cases[] = {{C::square, 1, 0, 0, {}},         {C::square, 2, 1, -0.5, {}},  {C::ratio3x2, 2.5, -1, 1, {}},
                          {C::ratio9x16, 1.4, 0.3, 0.7, {}}, {C::free, 1.7, 0.2, -0.9, 0.4}, {C::original, 3, 0.5, 0.5, {}},
                          {C::free, 1, 0, 0, 3.0}};
    for (const Rect bounds : {Rect{0, 0, 4000, 3000}, Rect{50, -20, 1200, 1900}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rawValue(c.aspect).toStdString() << " zoom " << c.zoom);
            const Rect r = cropRectangle(bounds, c.aspect, c.zoom, c.offsetX, c.offsetY, c.freeAspect);
            const CropSettings s = cropSettingsFromRect(c.aspect, r, bounds);
            // Rectangles are compared, not settings, because different settings can give the same
            // rectangle: an axis without spare room ignores its offset.
            expectRectNear(cropRectangle(bounds, c.aspect, s.zoom, s.offsetX, s.offsetY, s.freeAspect), r, 1e-6);
        }
    }
}

}  // namespace
}  // namespace quill
