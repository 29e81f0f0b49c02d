#include "Inpainting/LaMaMaskRegionPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace quill;
namespace P = LaMaMaskRegionPlanner;

namespace {

// A mask of one byte per pixel, rows from the top.
struct Mask {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Mask(int w, int h, std::uint8_t fill = 0) : width(w), height(h), bytes(std::size_t(w) * h, fill) {}
    // Fills columns [x, x + w) of rows [top, top + h) (rows from the top).
    void fill(int x, int top, int w, int h, std::uint8_t value = 255) {
        for (int y = top; y < top + h; ++y)
            for (int c = x; c < x + w; ++c) bytes[std::size_t(y) * width + c] = value;
    }
    Rect extent() const { return {0, 0, double(width), double(height)}; }
};

std::optional<LaMaMaskRegionAnalysis> analyze(const Mask& m, int tile = 512, int groups = 12, double feather = 0) {
    return P::analyze(m.extent(), m.bytes, tile, groups, feather);
}

}  // namespace

TEST(LaMaMaskRegionPlanner, EmptyMasksAndTheThreshold) {
    Mask empty(64, 48, 8);
    EXPECT_FALSE(analyze(empty));
    EXPECT_FALSE(P::maskBoundingRect(empty.extent(), 64, empty.bytes));

    Mask nine = empty;
    nine.fill(10, 10, 1, 1, 9);
    const auto a = analyze(nine);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->components.size(), 1u);
    EXPECT_EQ(a->components[0].area, 1);
    EXPECT_TRUE(P::maskBoundingRect(nine.extent(), 64, nine.bytes));

    // Too small an extent, or bytes that do not match it, give nothing.
    Mask narrow(1, 48, 255);
    EXPECT_FALSE(analyze(narrow));
    EXPECT_FALSE(P::analyze(Rect{0, 0, 64, 48}, std::vector<std::uint8_t>(10, 255), 512, 12, 0));
}

TEST(LaMaMaskRegionPlanner, OneStrokeGivesOnePaddedComponentAndItsSquareWindow) {
    Mask m(600, 400);
    m.fill(290, 190, 21, 11);  // columns 290...310, rows 190...200 from the top
    const auto a = analyze(m);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->components.size(), 1u);
    const LaMaMaskComponent& c = a->components[0];
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.area, 21 * 11);
    // Pixel bounds (290, 400 − 1 − 200 = 199, 21, 11) grown by the margin 512 / 5 = 102.
    EXPECT_EQ(c.paddedRect, (Rect{188, 97, 225, 215}));
    ASSERT_EQ(a->groups.size(), 1u);
    EXPECT_EQ(a->groups[0].componentIDs, std::vector<int>{1});
    EXPECT_EQ(a->groups[0].cropRect, P::squareWindow(c.paddedRect, m.extent()));
    EXPECT_EQ(a->groups[0].cropRect, (Rect{188, 92, 225, 225}));

    const auto gm = a->groupMask(a->groups[0].cropRect, 0);
    ASSERT_TRUE(gm);
    EXPECT_EQ(std::count(gm->bytes.begin(), gm->bytes.end(), 255), 21 * 11);
}

TEST(LaMaMaskRegionPlanner, NearbyStrokesShareAGroupFarStrokesDoNot) {
    Mask near(800, 600);
    near.fill(300, 300, 10, 10);
    near.fill(360, 300, 10, 10);
    const auto a = analyze(near);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->components.size(), 2u);
    ASSERT_EQ(a->groups.size(), 1u);
    EXPECT_EQ(a->groups[0].componentIDs, (std::vector<int>{1, 2}));

    Mask far(3000, 2000);
    far.fill(10, 10, 20, 20);
    far.fill(2960, 1960, 20, 20);
    const auto b = analyze(far);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->groups.size(), 2u);
}

TEST(LaMaMaskRegionPlanner, ThirteenStrokesMergeTheCheapestPairLast) {
    // Tile 64: margin 64, core 64, so every stroke needs a window of its own.
    Mask m(2400, 1000);
    std::vector<std::pair<int, int>> spots;
    for (int i = 0; i < 12; ++i) spots.push_back({100 + (i % 6) * 400, 200 + (i / 6) * 500});
    spots.push_back({100 + 150, 200});  // close to the first spot: the cheapest pair
    for (auto [x, y] : spots) m.fill(x, y, 8, 8);
    const auto a = analyze(m, 64, 12);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->components.size(), 13u);
    ASSERT_EQ(a->groups.size(), 12u);
    for (std::size_t i = 0; i + 1 < a->groups.size(); ++i) EXPECT_EQ(a->groups[i].componentIDs.size(), 1u) << i;
    const LaMaMaskGroup& merged = a->groups.back();
    ASSERT_EQ(merged.componentIDs.size(), 2u);
    // Both close spots lie in the merged window (y from the bottom: 1000 − 200 − 8).
    for (int x : {100, 250}) {
        EXPECT_LE(merged.cropRect.minX(), x);
        EXPECT_GE(merged.cropRect.maxX(), x + 8);
        EXPECT_LE(merged.cropRect.minY(), 792);
        EXPECT_GE(merged.cropRect.maxY(), 800);
    }
}

TEST(LaMaMaskRegionPlanner, AssignmentPrefersTheSmallestGrowthNotTheNearestOrLargestGroup) {
    const Rect e{0, 0, 1000, 1000};
    const std::vector<LaMaMaskComponent> components{
        {1, {0, 0, 300, 300}, 900},  // large group
        {2, {380, 0, 40, 40}, 100},  // too far from the first to share: its own group
        {3, {320, 0, 20, 40}, 50},   // nearer the first group, but the second grows less
    };
    const auto groups = P::makeGroups(components, 12, e, 400);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].componentIDs, std::vector<int>{1});
    EXPECT_EQ(groups[1].componentIDs, (std::vector<int>{2, 3}));
}

TEST(LaMaMaskRegionPlanner, ThinStrokesSurviveTheReductionAndTheAspectIsKept) {
    const auto size = P::analysisSize(3000, 2000);
    EXPECT_EQ(size.width, 512);
    EXPECT_EQ(size.height, 341);

    Mask m(3000, 2000);
    m.fill(1500, 100, 1, 1800);  // one pixel wide: thinner than a pixel of the copy
    const auto a = analyze(m);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->components.size(), 1u);
    EXPECT_EQ(a->components[0].area, 1800);
    const auto bounds = P::maskBoundingRect(m.extent(), 0, m.bytes);
    ASSERT_TRUE(bounds);
    EXPECT_LE(bounds->minX(), 1500);
    EXPECT_GE(bounds->maxX(), 1501);
}

TEST(LaMaMaskRegionPlanner, DiagonalNeighboursJoinAndUnseededPiecesGetTheirOwnLabels) {
    const std::vector<std::uint8_t> diagonal{255, 0, 0,  //
                                             0, 255, 0,  //
                                             0, 0, 255};
    const auto cc = P::connectedComponents(diagonal.data(), 3, 3);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0].size(), 3u);

    // 2048 × 2048 reduces by 4: two dots 2 pixels apart are one component of the
    // copy, and the seeds reach only one of them; the other is found by the scan.
    Mask m(2048, 2048);
    m.fill(1001, 1001, 1, 1);
    m.fill(1003, 1003, 1, 1);
    const auto a = analyze(m);
    ASSERT_TRUE(a);
    std::vector<int> ids;
    for (const auto& c : a->components) ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    EXPECT_NE(a->labels[1001 * 2048 + 1001], 0);
    EXPECT_NE(a->labels[1003 * 2048 + 1003], 0);
    EXPECT_NE(a->labels[1001 * 2048 + 1001], a->labels[1003 * 2048 + 1003]);
}

TEST(LaMaMaskRegionPlanner, WindowsAreClippedToTheExtent) {
    const Rect e{0, 0, 100, 80};
    // Pixel bounds: rows counted from the top, limited to the map.
    EXPECT_EQ(P::pixelBounds({-10, -10, 30, 30}, e, 100, 80), (P::PixelBounds{0, 60, 19, 79}));
    EXPECT_EQ(P::pixelBounds({90, 70, 30, 30}, e, 100, 80), (P::PixelBounds{90, 0, 99, 9}));
    // A square window never leaves the extent and is no larger than it.
    EXPECT_EQ(P::squareWindow({90, 70, 5, 5}, e), (Rect{90, 70, 5, 5}));
    EXPECT_EQ(P::squareWindow({90, 70, 20, 5}, e), (Rect{80, 60, 20, 20}));
    EXPECT_EQ(P::squareWindow({0, 0, 100, 80}, e), e);
    EXPECT_EQ(P::windowSide({10, 10, 150, 5}, e), 100);

    Mask m(100, 80);
    m.fill(90, 0, 10, 10);  // top-right corner
    const auto a = analyze(m, 64);
    ASSERT_TRUE(a);
    const auto gm = a->groupMask({90, 70, 30, 30}, 0);
    ASSERT_TRUE(gm);
    EXPECT_EQ(gm->width, 10);
    EXPECT_EQ(gm->height, 10);
    EXPECT_TRUE(std::all_of(gm->bytes.begin(), gm->bytes.end(), [](auto v) { return v == 255; }));
    EXPECT_FALSE(a->groupMask({200, 200, 10, 10}, 0));
    EXPECT_FALSE(a->groupMask({0, 0, 10, 10}, 1));
}

TEST(LaMaMaskRegionPlanner, MoreStrokesThanSixteenBitLabelsNeverWrap) {
    // Isolated dots on every other pixel of a 512 × 512 mask: 65,536 strokes.
    Mask m(512, 512);
    for (int y = 0; y < 512; y += 2)
        for (int x = 0; x < 512; x += 2) m.bytes[std::size_t(y) * 512 + x] = 255;
    const auto a = analyze(m);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->components.size(), std::size_t(P::kLabelLimit));
    int unlabelled = 0;
    std::vector<std::uint8_t> seen(std::size_t(P::kLabelLimit) + 1, 0);
    for (std::size_t i = 0; i < m.bytes.size(); ++i) {
        if (!m.bytes[i]) continue;
        const std::uint16_t label = a->labels[i];
        if (label == 0) {
            ++unlabelled;
            continue;
        }
        EXPECT_EQ(seen[label], 0) << "label used twice: " << label;
        seen[label] = 1;
    }
    EXPECT_EQ(unlabelled, 1);
    ASSERT_EQ(a->groups.size(), 1u);
    EXPECT_EQ(a->groups[0].componentIDs.size(), std::size_t(P::kLabelLimit));
}

TEST(LaMaMaskRegionPlanner, MaxPoolKeepsBlockMaxima) {
    const std::vector<std::uint8_t> src{0, 0, 0, 9,  //
                                        0, 0, 0, 0,  //
                                        0, 7, 0, 0};
    EXPECT_EQ(P::maxPoolDownsample(src.data(), 4, 3, 2, 1), (std::vector<std::uint8_t>{7, 9}));
    EXPECT_EQ(P::maxPoolDownsample(src.data(), 4, 3, 4, 3), src);
    EXPECT_EQ(P::margin(324), 64);
    EXPECT_EQ(P::margin(325), 65);
    EXPECT_EQ(P::core(512, 1.2), 508);
    EXPECT_EQ(P::core(64, 8), 64);
}
