/*
 * Checks the arithmetic that places and zooms a photo in the preview, calling free functions with
 * tables of inputs and worked results, without a widget. A photo's pixel size becomes a size in
 * points, from which the fit scale, the allowed offset and the mapping between container and
 * content points follow. Zoom changes go through a PreviewZoomState of scale, fit mode and offset,
 * which the pinch and preset functions alter in place. The label tests also need L10n switched to
 * returning keys, which their fixture does.
 */
#include "Platform/L10n.h"
#include "Views/Editor/PreviewGeometry.h"
#include "Views/Editor/PreviewZoomPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quill {
namespace {

// On a 2× screen 126, 144 and 150 dpi halve the size, while 72 and 170 dpi keep one point per
// pixel. On a 1× screen even 144 dpi changes nothing, and neither does a zero or negative
// resolution.
TEST(PreviewGeometryTest, PointSizeFollowsTheResolutionAndTheScreen) {
    struct Case {
        double dpi, screen, width;
    } cases[] = {{72, 2, 1000},  {144, 2, 500}, {150, 2, 500},  {170, 2, 1000}, {0, 2, 1000},
                 {126, 2, 500},  {72, 1, 1000}, {144, 1, 1000}, {150, 1, 1000}, {170, 1, 1000},
                 {144, 0.5, 1000}, {-3, 2, 1000}};
    for (const Case& c : cases) {
        const QSizeF p = previewPointSize(QSizeF(1000, 800), c.dpi, c.screen);
        EXPECT_DOUBLE_EQ(p.width(), c.width) << c.dpi << " dpi on " << c.screen;
        EXPECT_DOUBLE_EQ(p.height(), c.width * 0.8) << c.dpi << " dpi on " << c.screen;
    }
}

// The smaller of the two side ratios wins: 800/4000 = 0.2 against 900/3000 = 0.3. A photo side of
// 1 already counts as degenerate, so 1 × 3000 gives 1 rather than 600/3000 = 0.2.
TEST(PreviewGeometryTest, FitEnlargesSmallPhotosAndFallsBackToOneForDegenerateSizes) {
    EXPECT_DOUBLE_EQ(previewFitScale({40, 30}, {800, 600}), 20);
    EXPECT_DOUBLE_EQ(previewFitScale({4000, 3000}, {800, 900}), 0.2);
    EXPECT_DOUBLE_EQ(previewFitScale({4000, 3000}, {0, 600}), 1);
    EXPECT_DOUBLE_EQ(previewFitScale({1, 3000}, {800, 600}), 1);
}

TEST(PreviewGeometryTest, OffsetStaysWithinThePartOfThePhotoOutsideTheContainer) {
    // 1000×500 at 2 in 800×600: ±600 across, ±200 down.
    EXPECT_EQ(clampPreviewOffset({900, -900}, {1000, 500}, 2, {800, 600}), QSizeF(600, -200));
    // At 0.5 the photo is 500 × 250 and lies wholly inside the container, so there is no room to
    // move on either axis.
    EXPECT_EQ(clampPreviewOffset({10, 10}, {1000, 500}, 0.5, {800, 600}), QSizeF(0, 0));
    // The axes are handled apart: a NaN across must leave the 5 down, well within ±200, as it was.
    const QSizeF nan = clampPreviewOffset({std::nan(""), 5}, {1000, 500}, 2, {800, 600});
    EXPECT_EQ(nan.height(), 5);
}

TEST(PreviewGeometryTest, ContainerAndContentPointsMapBothWays) {
    const QSizeF p(1000, 500), c(800, 600), offset(30, -20);
    const QPointF content(250, 100);
    const QPointF container = previewContainerPoint(content, p, 2, offset, c);
    // Container centre plus offset plus the scaled distance from the photo's centre: (250 − 500) ×
    // 2 = −500 across and (100 − 250) × 2 = −300 down.
    EXPECT_EQ(container, QPointF(400 + 30 - 500, 300 - 20 - 300));
    EXPECT_EQ(previewContentPoint(container, p, 2, offset, c), content);
    // A zero scale is never divided by.
    EXPECT_TRUE(std::isfinite(previewContentPoint(container, p, 0, offset, c).x()));
}

TEST(PreviewGeometryTest, PinchEndSnapsToFitFirstThenToActualSize) {
    struct Case {
        double scale, fit;
        bool snapped, fitMode;
        double resultScale;
        QSizeF resultOffset;
    } cases[] = {
        {0.515, 0.5, true, true, 0.5, {0, 0}},     // within 4 % of the fit
        {1.02, 0.5, true, false, 1.0, {40, 10}},   // near 100 %: offset kept
        {1.02, 1.0, true, true, 1.0, {0, 0}},      // both: the fit wins
        {1.5, 0.5, false, false, 1.5, {40, 10}},
    };
    for (const Case& c : cases) {
        // Starting outside fit mode with a non-zero offset makes it visible whether a snap set the
        // mode and cleared the offset.
        PreviewZoomState state{c.scale, false, {40, 10}};
        EXPECT_EQ(endPreviewPinch(state, c.fit), c.snapped) << c.scale;
        EXPECT_EQ(state.fitMode, c.fitMode) << c.scale;
        EXPECT_DOUBLE_EQ(state.scale, c.resultScale) << c.scale;
        EXPECT_EQ(state.offset, c.resultOffset) << c.scale;
    }
}

// Makes L10n return keys, so labels compare with "zoom.fit" whatever the language. The setting
// outlives a single test, hence the reset in TearDown.
class PreviewZoomPresetTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setKeysAsTextsForTesting(true); }
    void TearDown() override { L10n::resetForTesting(); }
};

// Closeness to the fit is relative: 0.51 is 2 % off 0.5, but 0.005 is ten times its fit of 0.0005.
// Halves round up, so 12.5 becomes 13 and 0.5 becomes 1.
TEST_F(PreviewZoomPresetTest, LabelReadsFitNearTheFitAndAWholePercentOtherwise) {
    struct Case {
        double scale;
        bool fitMode;
        double fit;
        const char* label;
    } cases[] = {{1.0, false, 0.5, "100 %"}, {0.51, false, 0.5, "zoom.fit"}, {0.125, false, 0.3, "13 %"},
                 {0.333, false, 0.9, "33 %"},  {1.5, false, 0.0, "150 %"},   {3.0, true, 0.5, "zoom.fit"},
                 {0.005, false, 0.0005, "1 %"}};
    for (const Case& c : cases) EXPECT_EQ(previewZoomLabel(c.scale, c.fitMode, c.fit), c.label) << c.scale;
    // Not a number, infinite or far beyond any integer: a placeholder, never a conversion.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(previewZoomLabel(bad, false, 0.5), QStringLiteral("– %"));
    }
}

TEST_F(PreviewZoomPresetTest, APresetComesOnlyFromAnExactValueAndZeroesTheOffsetWhenNoLargerThanFit) {
    EXPECT_EQ(previewZoomPresetFromValue(0.75), PreviewZoomPreset::p75);
    EXPECT_EQ(previewZoomPresetFromValue(0.7500001), std::nullopt);
    EXPECT_EQ(previewZoomPresetFromValue(std::nan("")), std::nullopt);
    ASSERT_EQ(allPreviewZoomPresets.size(), 6u);
    EXPECT_STREQ(previewZoomPresetTitleKey(PreviewZoomPreset::p400), "zoom.p400");

    PreviewZoomState kept{1, true, {50, 20}};
    // 4 is larger than the fit of 0.3, so the offset survives; 0.25 below is not, so it is zeroed.
    // Both leave fit mode.
    applyPreviewZoomPreset(kept, PreviewZoomPreset::p400, 0.3);
    EXPECT_EQ(kept, (PreviewZoomState{4, false, {50, 20}}));
    PreviewZoomState zeroed{1, true, {50, 20}};
    applyPreviewZoomPreset(zeroed, PreviewZoomPreset::p25, 0.3);
    EXPECT_EQ(zeroed, (PreviewZoomState{0.25, false, {0, 0}}));
}

}  // namespace
}  // namespace quill
