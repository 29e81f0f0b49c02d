/*
 * Checks the curves drawn for an image histogram: when there are none, how tall they get, and how
 * many each display mode has. The static functions are tested directly with hand-filled bins,
 * where a display scale computed from the histogram feeds the path and height calculations. The
 * widget tests grab the view first, because painting is what brings the cached paths up to date.
 */
#include "Views/Editor/HistogramView.h"

#include "Platform/L10n.h"

#include <gtest/gtest.h>

#include <QImage>

#include <tuple>

using namespace quill;

// Channels are fixed arrays of 256 bins: a shorter channel cannot reach the view.
static_assert(std::tuple_size_v<ImageHistogram::Bins> == 256);

namespace {

// The smallest y is the highest point of the curve, so a top at y = 58 on a canvas 100 high gives
// 0.42.
double topFraction(const QPainterPath& path, double h) { return (h - path.boundingRect().top()) / h; }

}  // namespace

TEST(HistogramView, EmptyOrTinyCanvasesDrawNoCurves) {
    ImageHistogram empty;
    EXPECT_TRUE(HistogramView::channelPaths(empty, HistogramDisplayMode::rgb, {}, {300, 120}).empty());

    ImageHistogram someLuma;
    someLuma.luma[128] = 1;
    someLuma.red[128] = 1;
    const auto scale = someLuma.displayScale(HistogramDisplayMode::rgb);
    EXPECT_TRUE(HistogramView::channelPaths(someLuma, HistogramDisplayMode::rgb, scale, {1, 100}).empty());
    EXPECT_TRUE(HistogramView::channelPaths(someLuma, HistogramDisplayMode::rgb, scale, {100, 1}).empty());
    // Two pixels each way is enough for curves. Green and blue have no content here, yet each
    // channel gets its path.
    EXPECT_EQ(HistogramView::channelPaths(someLuma, HistogramDisplayMode::rgb, scale, {2, 2}).size(), 3u);

    // Only the background and the outline: one colour inside the frame.
    HistogramView view;
    view.resize(300, 120);
    const QImage image = view.grab().toImage();
    // The reference colour comes from the middle; the loop keeps 10 pixels away from the borders
    // so the outline is not counted.
    const QRgb inside = image.pixel(150, 60);
    int others = 0;
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 290; ++x) others += image.pixel(x, y) != inside;
    EXPECT_EQ(others, 0);
    EXPECT_TRUE(view.cachedPaths().empty());

    view.setHistogram(someLuma);  // the same view with a curve does differ
    const QImage drawn = view.grab().toImage();
    // Bin 128 lies near the middle of the 300 pixel width, so its curve covers this point close to
    // the bottom.
    EXPECT_NE(drawn.pixel(150, 110), inside);
}

TEST(HistogramView, HeightsAreCappedAtTheEndsAndKneedInTheMiddle) {
    ImageHistogram black;  // a black frame: content only in bins 0–3
    black.luma[0] = 0.6f;
    black.luma[2] = 0.4f;
    auto scale = black.displayScale(HistogramDisplayMode::mono);
    auto paths = HistogramView::channelPaths(black, HistogramDisplayMode::mono, scale, {256, 100});
    ASSERT_EQ(paths.size(), 1u);
    // Bin 0 holds 0.6 of the content but is still held at 0.42 of the height.
    EXPECT_NEAR(topFraction(paths[0], 100), 0.42, 1e-6);

    ImageHistogram middle;  // tallest middle bin reaches 96 %, never the top
    // Fills bins 4 to 251 and leaves the four at each end empty, so the end cap plays no part.
    for (int i = 4; i < 252; ++i) middle.luma[std::size_t(i)] = 0.003f;
    middle.luma[120] = 0.01f;
    scale = middle.displayScale(HistogramDisplayMode::mono);
    paths = HistogramView::channelPaths(middle, HistogramDisplayMode::mono, scale, {256, 100});
    EXPECT_NEAR(topFraction(paths[0], 100), 0.96, 1e-5);

    ImageHistogram spike;  // peak ≥ 8 × p98: the p98 bin drawn at 0.96 × 0.7
    // Only one of the 248 middle bins differs, so p98 stays at 0.001 and the peak of 0.5 is 500
    // times as high, well past the factor of 8.
    for (int i = 4; i < 252; ++i) spike.luma[std::size_t(i)] = 0.001f;
    spike.luma[128] = 0.5f;
    scale = spike.displayScale(HistogramDisplayMode::mono);
    ASSERT_TRUE(scale.knee.has_value());
    EXPECT_NEAR(HistogramView::heightFraction(60, 0.001f, scale), 0.96 * 0.7, 1e-5);
    EXPECT_NEAR(HistogramView::heightFraction(128, 0.5f, scale), 0.96, 1e-5);
    // The same 0.5 that reaches 0.96 in bin 128 is capped at 0.42 here, because bin 253 belongs to
    // the end zone.
    EXPECT_NEAR(HistogramView::heightFraction(253, 0.5f, scale), 0.42, 1e-6);
    // NaN and negative bins give height 0, which keeps them out of the path coordinates.
    EXPECT_EQ(HistogramView::heightFraction(60, std::numeric_limits<float>::quiet_NaN(), scale), 0);
    EXPECT_EQ(HistogramView::heightFraction(60, -1, scale), 0);
}

TEST(HistogramView, PathsFollowTheModeAndTheAccessibleName) {
    // This switch is global to the process, so the reset at the end is needed to give later tests
    // real texts again.
    L10n::setKeysAsTextsForTesting(true);
    ImageHistogram h;
    for (int i = 0; i < 256; ++i) h.red[std::size_t(i)] = h.green[std::size_t(i)] = h.blue[std::size_t(i)] = h.luma[std::size_t(i)] = 1.0f / 256;
    HistogramView view;
    EXPECT_EQ(view.accessibleName(), "histogram.rgbAccessibility");
    view.setHistogram(h);
    view.resize(300, 120);
    (void)view.grab();
    EXPECT_EQ(view.cachedPaths().size(), 3u);
    view.setMode(HistogramDisplayMode::mono);
    EXPECT_EQ(view.accessibleName(), "histogram.lumaAccessibility");
    (void)view.grab();
    EXPECT_EQ(view.cachedPaths().size(), 1u);
    // An empty histogram must also discard the paths cached for the previous one.
    view.setHistogram(ImageHistogram{});
    (void)view.grab();
    EXPECT_TRUE(view.cachedPaths().empty());
    L10n::resetForTesting();
}
