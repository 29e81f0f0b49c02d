#include "Platform/Imaging/ImagingTestSupport.h"

#include "Render/ImageStats.h"

#include <random>
#include <vector>

using namespace quill;
using namespace quill::test;

TEST(ImageStats, PixelLumaUsesRec709Weights) {
    const std::uint8_t pixels[] = {255, 255, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_DOUBLE_EQ(pixelLuma(0, 0, 2, pixels), 1.0);
    EXPECT_DOUBLE_EQ(pixelLuma(1, 0, 2, pixels), 0.7152);
    EXPECT_DOUBLE_EQ(pixelLuma(0, 1, 2, pixels), 0.2126);
    EXPECT_EQ(pixelLuma(1, 1, 2, pixels), 0.0);
}

TEST(ImageStats, TinyBitmapsAndTheCentrePixel) {
    EXPECT_EQ(computePixelStats(solidBitmap(2, 2, {128, 128, 128, 255})), ImageStats{});
    EXPECT_EQ(computePixelStats(solidBitmap(2, 40, {128, 128, 128, 255})), ImageStats{});
    EXPECT_EQ(computePixelStats(Bitmap()), ImageStats{});

    // 3 × 3: only the centre is visited; its neighbours are black (left), white
    // (right), 64 (up) and 192 (down). Neighbours count by their colour even when
    // transparent; the corners are never read.
    auto card = [](std::uint8_t centreAlpha) {
        return makeBitmap(3, 3, [=](int x, int y) -> Rgba8 {
            if (x == 1 && y == 1) return {128, 128, 128, centreAlpha};
            if (y == 1) return x == 0 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255};
            if (x == 1) return y == 0 ? Rgba8{64, 64, 64, 0} : Rgba8{192, 192, 192, 0};
            return {255, 0, 0, 0};
        });
    };
    const ImageStats s = computePixelStats(card(255));
    EXPECT_EQ(s.sampleCount, 1);
    EXPECT_NEAR(s.detailScore, 0.5623973027639846, 1e-12);       // hypot(0.5, 0.25098) + 0.75 × 0.0039216
    EXPECT_NEAR(s.localContrastScore, 0.0007843137254901489, 1e-12);
    EXPECT_EQ(s.noiseScore, 0);                                    // Laplacian well below 0.75 × gradient
    EXPECT_EQ(s.meanSaturation, 0);
    EXPECT_EQ(s.skinFraction, 0);
    ASSERT_EQ(s.neutralSamples.size(), 1u);
    EXPECT_DOUBLE_EQ(s.neutralSamples[0].luma, 128.0 / 255);

    // A centre that is not fully opaque is not visited at all.
    EXPECT_EQ(computePixelStats(card(254)), ImageStats{});
}

TEST(ImageStats, ClassifiesSkinNeutralAndSaturatedPixels) {
    struct Case {
        Rgba8 colour;
        double saturation;
        double skin;
        std::size_t neutralSamples;
    };
    const std::vector<Case> cases = {
        {{200, 150, 120, 255}, 0.4, 1, 0},          // skin tone, too saturated to be neutral
        {{180, 150, 130, 255}, 50.0 / 180, 1, 9},   // pale skin: both
        {{128, 128, 128, 255}, 0, 0, 9},
        {{10, 10, 10, 255}, 0, 0, 0},               // too dark to be neutral
        {{250, 250, 250, 255}, 0, 0, 0},            // too bright
        {{255, 0, 0, 255}, 1, 0, 0},
        {{130, 150, 120, 255}, 0.2, 0, 9},          // green cast: R < G, not skin
    };
    for (const Case& c : cases) {
        const ImageStats s = computePixelStats(solidBitmap(5, 5, c.colour));
        EXPECT_EQ(s.sampleCount, 9);
        EXPECT_NEAR(s.meanSaturation, c.saturation, 1e-12) << int(c.colour[0]);
        EXPECT_EQ(s.skinFraction, c.skin) << int(c.colour[0]);
        EXPECT_EQ(s.neutralSamples.size(), c.neutralSamples) << int(c.colour[0]);
        EXPECT_NEAR(s.neutralMeanSaturation, c.neutralSamples ? c.saturation : 0, 1e-12) << int(c.colour[0]);
        EXPECT_EQ(s.detailScore, 0);
        EXPECT_EQ(s.noiseScore, 0);
    }
}

TEST(ImageStats, KeepsTheFirstNeutralSamplesInScanOrder) {
    // Wide enough that the rows are measured in many parallel stretches. Each row has
    // three neutral pixels whose grey encodes the row; everything else is saturated.
    const int width = 2048, height = 400;
    const Bitmap b = makeBitmap(width, height, [](int x, int y) -> Rgba8 {
        if (x == 5 || x == 700 || x == 2000) {
            const auto v = std::uint8_t(60 + y % 128);
            return {v, v, v, 255};
        }
        return {200, 20, 20, 255};
    });
    const ImageStats s = computePixelStats(b);
    EXPECT_EQ(s.sampleCount, std::int64_t(width - 2) * (height - 2));
    ASSERT_EQ(s.neutralSamples.size(), kMaxNeutralSamples);
    for (std::size_t i = 0; i < kMaxNeutralSamples; ++i) {
        const int row = 1 + int(i / 3);
        const double v = 60 + row % 128;
        ASSERT_DOUBLE_EQ(s.neutralSamples[i].luma, 0.2126 * v / 255 + 0.7152 * v / 255 + 0.0722 * v / 255) << i;
    }
    // All 3 × 398 neutral pixels count towards the neutral mean, not just the kept ones.
    EXPECT_EQ(s.neutralMeanSaturation, 0);
    EXPECT_EQ(computePixelStats(b), s);  // the same figures whatever thread ran which rows
}

TEST(ImageStats, NoiseAndDetailRespondToTheirCauses) {
    std::minstd_rand rng(7);
    const Bitmap noisy = makeBitmap(64, 64, [&](int, int) {
        const auto v = std::uint8_t(128 + int(rng() % 41) - 20);
        return Rgba8{v, v, v, 255};
    });
    const Bitmap edges = makeBitmap(64, 64, [](int x, int) {
        const std::uint8_t v = (x / 8) % 2 ? 200 : 60;
        return Rgba8{v, v, v, 255};
    });
    const ImageStats n = computePixelStats(noisy), e = computePixelStats(edges);
    EXPECT_GT(n.noiseScore, 0.03);   // enough to veto sharpening
    EXPECT_GT(e.detailScore, n.detailScore * 0.2);
    EXPECT_LT(e.noiseScore, n.noiseScore);
    EXPECT_GT(e.localContrastScore, 0);
}

TEST(ImageStats, MeasuresABoundedCopyOfAnImage) {
    const Image grey = Image::fromBitmap(solidBitmap(1000, 700, {128, 128, 128, 255}));
    const auto s = measureImageStats(grey, RenderContext());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->sampleCount, 638 * 446);  // 640 × 448 copy
    EXPECT_DOUBLE_EQ(s->medianLuma, 128.0 / 255);
    EXPECT_DOUBLE_EQ(s->lowLuma, 128.0 / 255);
    EXPECT_DOUBLE_EQ(s->highLuma, 128.0 / 255);
    EXPECT_EQ(s->histogram.luma[128], 1.0f);

    EXPECT_FALSE(measureImageStats(Image::fromBitmap(solidBitmap(2, 2, {1, 1, 1, 255})), RenderContext()));
    EXPECT_FALSE(measureImageStats(Image::constantSRGBColor(1, 0, 0), RenderContext()));
}
