// Pasting restored faces and the face-region blend: strength limits, skipped
// crops, the grey test at its threshold, mask shapes, alignment and overlapping
// regions.
#include "Restoration/FaceCompositing.h"

#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace quill;

namespace {

using RGB = std::array<int, 3>;

Image solid(double r, double g, double b, const Rect& rect) { return Image::constantSRGBColor(r, g, b).cropped(rect); }

// Pixels given per (column, row from the top).
Image bitmapImage(int w, int h, const std::function<RGB(int, int)>& colour) {
    Bitmap bitmap = *Bitmap::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bitmap.mutableRow(y);
        for (int x = 0; x < w; ++x) {
            const RGB c = colour(x, y);
            row[4 * x] = std::uint8_t(c[0]), row[4 * x + 1] = std::uint8_t(c[1]), row[4 * x + 2] = std::uint8_t(c[2]);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromBitmap(bitmap);
}

const Rect kBase{0, 0, 200, 160};

}  // namespace

TEST(FaceCompositing, StrengthLimitsAndSkippedCrops) {
    const Image base = solid(0.2, 0.3, 0.4, kBase);
    const std::vector<RestoredFaceCrop> crops{{solid(1, 0, 0, {50, 40, 60, 60}), {50, 40, 60, 60}}};
    EXPECT_TRUE(pasteRestoredFaces(crops, base, 0.0005, 1).isSameAs(base));
    EXPECT_TRUE(pasteRestoredFaces({}, base, 1, 1).isSameAs(base));

    const Image full = pasteRestoredFaces(crops, base, 1, 1);
    const Image over = pasteRestoredFaces(crops, base, 1.7, 1);
    EXPECT_EQ(full.extent(), kBase);
    const auto isRed = [](const RGB& c) { return c[0] >= 250 && c[1] <= 8 && c[2] <= 8; };
    EXPECT_TRUE(isRed(test::renderedPixel(full, 80, 70)));  // the core takes the crop (all but the blur's tail)
    EXPECT_EQ(test::renderedPixel(over, 80, 70), test::renderedPixel(full, 80, 70));
    EXPECT_EQ(test::renderedPixel(full, 10, 10), test::renderedPixel(base, 10, 10));
    const RGB half = test::renderedPixel(pasteRestoredFaces(crops, base, 0.5, 1), 80, 70);
    EXPECT_GT(half[0], test::renderedPixel(base, 80, 70)[0] + 50);
    EXPECT_LT(half[0], 240);

    // Rectangles scale into the base: a crop restored at half size lands at twice its place.
    const std::vector<RestoredFaceCrop> small{{solid(1, 0, 0, {25, 20, 30, 30}), {25, 20, 30, 30}}};
    EXPECT_EQ(test::renderedPixel(pasteRestoredFaces(small, base, 1, 2), 80, 70), test::renderedPixel(full, 80, 70));

    // A crop outside the base (or 2 pixels wide after clipping) is skipped.
    const std::vector<RestoredFaceCrop> outside{{solid(1, 0, 0, {300, 40, 60, 60}), {300, 40, 60, 60}},
                                                {solid(1, 0, 0, {198, 40, 60, 60}), {198, 40, 60, 60}}};
    const Image skipped = pasteRestoredFaces(outside, base, 1, 1);
    EXPECT_EQ(skipped.extent(), kBase);
    EXPECT_EQ(test::renderedPixel(skipped, 199, 70), test::renderedPixel(base, 199, 70));
}

TEST(FaceCompositing, GreyTestThresholdAndDesaturatedPaste) {
    // 32 × 32, so the thumbnail is the photo; visited pixels alternate spreads
    // 2·(max − min): 16 and 18 average 17 (grey), 18 and 18 average 18 (not grey).
    const auto photo = [](int odd) {
        return bitmapImage(32, 32, [odd](int x, int) {
            const int spread = (x / 2) % 2 == 0 ? 9 : 8 + odd;
            return RGB{100, 100, 100 + spread};
        });
    };
    EXPECT_TRUE(isGrayscalePhoto(photo(0)));   // 18 and 16
    EXPECT_FALSE(isGrayscalePhoto(photo(1)));  // 18 and 18
    EXPECT_FALSE(isGrayscalePhoto(solid(0.5, 0.5, 0.5, {0, 0, 1, 1})));

    const Image greyBase = bitmapImage(200, 160, [](int x, int) { return RGB{x / 2, x / 2, x / 2}; });
    const std::vector<RestoredFaceCrop> crops{{solid(1, 0, 0, {50, 40, 60, 60}), {50, 40, 60, 60}}};
    const RGB pasted = test::renderedPixel(pasteRestoredFaces(crops, greyBase, 1, 1), 80, 70);
    EXPECT_EQ(pasted[0], pasted[1]);
    EXPECT_EQ(pasted[1], pasted[2]);
}

TEST(FaceCompositing, FaceRectMaskOfFortyPixels) {
    // Core shrunk by 6 (0.14 × 40 = 5.6 is below the floor), blur radius 8, edge
    // falloff inset 2 (the quarter-size limit 10 does not bite).
    const Rect t{10, 20, 40, 40};
    const Image mask = faceRectMask(t);
    EXPECT_EQ(mask.extent(), t);
    const Image expected = opaqueMask(filters::multiplyCompositing(featheredRectMask(t.insetBy(6, 6), t, 8),
                                                                    featheredRectMask(t.insetBy(2, 2), t, 2.4))
                                          .cropped(t));
    for (const auto& [x, y] : {std::pair{30.0, 40.0}, {12.0, 22.0}, {16.0, 40.0}, {48.0, 58.0}})
        EXPECT_EQ(test::renderedPixel(mask, x, y), test::renderedPixel(expected, x, y)) << x << "," << y;
    EXPECT_GT(test::renderedPixel(mask, 30, 40)[0], 200);
    EXPECT_LT(test::renderedPixel(mask, 10, 20)[0], 40);
}

TEST(FaceCompositing, AlignedToRectShiftsNearSizesAndStretchesOthers) {
    const Image gradient = bitmapImage(41, 41, [](int x, int y) { return RGB{x * 6, y * 6, 0}; }).translated(3, 3);
    const Image shifted = alignedToRect(gradient, {0, 0, 40, 40});
    EXPECT_EQ(shifted.extent(), (Rect{0, 0, 40, 40}));
    // Shifted by (−3, −3) and cropped: the top row is the source's second row, unresampled.
    EXPECT_EQ(test::renderedPixel(shifted, 0, 39), (RGB{0, 6, 0}));
    EXPECT_EQ(test::renderedPixel(shifted, 5, 39), (RGB{30, 6, 0}));
    const Image stretched = alignedToRect(gradient, {0, 0, 82, 82});
    EXPECT_EQ(stretched.extent(), (Rect{0, 0, 82, 82}));
    EXPECT_EQ(test::renderedPixel(stretched, 0, 81)[1], 0);
}

TEST(FaceCompositing, RegionBlendTakesTheMaximumOfOverlappingRegions) {
    const Image base = solid(0, 0, 0, kBase);
    const Image processed = solid(1, 1, 1, kBase);
    const Rect face{60, 50, 40, 40};
    for (const bool ellipse : {false, true}) {
        SCOPED_TRACE(ellipse);
        const Image one = blendInsideFaceRegions(processed, base, {face}, ellipse, 0.42);
        const Image two = blendInsideFaceRegions(processed, base, {face, face}, ellipse, 0.42);
        // In the falloff of the ellipse a sum would be brighter than one region.
        for (const auto& [x, y] : {std::pair{80.0, 70.0}, {52.0, 70.0}, {44.0, 70.0}, {80.0, 36.0}})
            EXPECT_EQ(test::renderedPixel(two, x, y), test::renderedPixel(one, x, y)) << x << "," << y;
        const int partial = test::renderedPixel(one, 44, 70)[0];
        EXPECT_GT(partial, 0);
        EXPECT_LT(partial, 255);
        EXPECT_EQ(test::renderedPixel(one, 80, 70)[0], 255);
        EXPECT_EQ(test::renderedPixel(one, 5, 5)[0], 0);
    }
    // Two different overlapping faces: where both reach, the brighter one wins.
    const Image pair = blendInsideFaceRegions(processed, base, {face, {90, 50, 40, 40}}, false, 0.42);
    const Image right = blendInsideFaceRegions(processed, base, {{90, 50, 40, 40}}, false, 0.42);
    const Image left = blendInsideFaceRegions(processed, base, {face}, false, 0.42);
    const int x = 95;
    EXPECT_EQ(test::renderedPixel(pair, x, 70)[0], std::max(test::renderedPixel(left, x, 70)[0], test::renderedPixel(right, x, 70)[0]));
}

TEST(FaceCompositing, RegionBlendEdgeCases) {
    const Image base = solid(0.2, 0.2, 0.2, {0.5, 0, 100, 80});
    const Image processed = solid(1, 1, 1, {0, 0, 101, 80});
    EXPECT_TRUE(blendInsideFaceRegions(processed, base, {}, true, 0.42).isSameAs(base));
    // Padded and clipped to 4 pixels wide: nothing contributes, the base comes back
    // (cropped to its whole-pixel extent, which leaves its own extent).
    const Image none = blendInsideFaceRegions(processed, base, {{99, 20, 20, 20}}, false, 0.1);
    EXPECT_EQ(none.extent(), base.extent());
    EXPECT_EQ(test::renderedPixel(none, 99, 30), test::renderedPixel(base, 99, 30));
}
