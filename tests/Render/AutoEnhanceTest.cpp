#include "Platform/Imaging/ImagingTestSupport.h"

#include "Render/AutoEnhance.h"
#include "Render/WhiteBalanceEstimate.h"

#include <random>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

ImageStats scene(double median, double low, double high) {
    ImageStats s;
    s.medianLuma = median;
    s.lowLuma = low;
    s.highLuma = high;
    s.sampleCount = 1000;
    return s;
}

Image solid(int w, int h, Rgba8 colour) { return Image::fromBitmap(solidBitmap(w, h, colour)); }

void expectWithinRanges(const AutoEnhanceSuggestion& a) {
    EXPECT_TRUE(a.exposure >= -0.45 && a.exposure <= 1.2) << a.exposure;
    EXPECT_TRUE(a.warmth >= -1 && a.warmth <= 1);
    EXPECT_TRUE(a.tint >= -1 && a.tint <= 1);
    EXPECT_TRUE(a.shadows >= 0 && a.shadows <= 0.55);
    EXPECT_TRUE(a.blacks >= -0.28 && a.blacks <= 0.18);
    EXPECT_TRUE(a.whites >= -0.18 && a.whites <= 0.28);
    EXPECT_TRUE(a.gamma >= -0.22 && a.gamma <= 0.28);
    EXPECT_TRUE(a.vibrance >= -0.08 && a.vibrance <= 0.22);
    EXPECT_TRUE(a.clarity >= 0 && a.clarity <= 0.22);
    EXPECT_TRUE(a.sharpen >= 0 && a.sharpen <= 0.18);
}

}  // namespace

TEST(AutoEnhance, MidGreyImage) {
    const ImageStats grey = scene(128.0 / 255, 128.0 / 255, 128.0 / 255);
    EXPECT_EQ(backlightScore(grey, 0), 0);
    EXPECT_NEAR(underexposureScore(grey, 0, 0), 0.7268, 1e-4);

    // Measured on a real image: the whole path from pixels to the ten values.
    const AutoEnhanceSuggestion a = analyzeAutoEnhance(solid(900, 700, {128, 128, 128, 255}), 0);
    EXPECT_NEAR(a.exposure, 0.8467, 1e-4);
    EXPECT_EQ(a.warmth, 0);
    EXPECT_EQ(a.tint, 0);
    EXPECT_EQ(a.shadows, 0);
    EXPECT_DOUBLE_EQ(a.blacks, -0.28);
    EXPECT_DOUBLE_EQ(a.whites, 0.28);
    EXPECT_DOUBLE_EQ(a.gamma, 0.22);
    EXPECT_DOUBLE_EQ(a.vibrance, 0.22);
    EXPECT_DOUBLE_EQ(a.clarity, 0.22);
    EXPECT_DOUBLE_EQ(a.sharpen, 0.18);
}

TEST(AutoEnhance, SceneScores) {
    struct Case {
        const char* name;
        ImageStats stats;
        double T, U;
    };
    const std::vector<Case> cases = {
        {"well exposed", scene(0.55, 0.03, 0.97), 0, 0},
        {"backlit", scene(0.2, 0.01, 0.95), 0.6038, 0},
        // T 0; U = c01(0.3 / 0.32) × max(c01(0.12 / 0.3), 0.85 × c01(0.17 / 0.28))
        {"dim, no highlights", scene(0.25, 0.05, 0.6), 0, 0.9375 * 0.85 * 0.17 / 0.28},
    };
    for (const Case& c : cases) {
        const double T = backlightScore(c.stats, 0);
        EXPECT_NEAR(T, c.T, 1e-4) << c.name;
        EXPECT_NEAR(underexposureScore(c.stats, 0, T), c.U, 1e-4) << c.name;
    }

    // Well exposed: no shadows, and the exposure is the whites and middle stops alone.
    const AutoEnhanceSuggestion bright = suggestAutoEnhance(scene(0.55, 0.03, 0.97), 0, {});
    EXPECT_EQ(bright.shadows, 0);
    const double F = 0.12;  // range 0.94: flatness at its floor
    EXPECT_NEAR(bright.exposure, (0.55 * std::log2(0.94 / 0.97) + 0.2 * std::log2(0.48 / 0.55)) * (0.35 + 0.65 * F), 1e-12);

    // Backlit: shadows 0.55 T and the exposure under its backlight cap.
    const AutoEnhanceSuggestion backlit = suggestAutoEnhance(scene(0.2, 0.01, 0.95), 0, {});
    const double T = backlightScore(scene(0.2, 0.01, 0.95), 0);
    EXPECT_NEAR(backlit.shadows, 0.55 * T, 1e-12);
    EXPECT_LE(backlit.exposure, 0.22 * (1 - T) + 0.1 * T);
    expectWithinRanges(backlit);
}

TEST(AutoEnhance, PeopleDampTheCorrections) {
    std::vector<ImageStats> scenes = {scene(128.0 / 255, 128.0 / 255, 128.0 / 255), scene(0.2, 0.01, 0.95),
                                      scene(0.1, 0.02, 0.3), scene(0.55, 0.03, 0.97)};
    ImageStats skinny = scene(0.1, 0.02, 0.3);
    skinny.skinFraction = 0.3;  // P = 1 from skin tones alone
    for (ImageStats s : scenes) {
        s.meanSaturation = 0.02;
        s.localContrastScore = 0.001;
        s.detailScore = 0.001;
        for (int faces : {1, 3}) {
            const AutoEnhanceSuggestion a = suggestAutoEnhance(s, faces, {0.5, -0.5});
            const double T = backlightScore(s, 1);
            EXPECT_LE(a.vibrance, 0.06 + 1e-12);
            EXPECT_LE(a.clarity, 0.05 + 1e-12);
            EXPECT_LE(a.sharpen, 0.05 + 1e-12);
            EXPECT_LE(a.exposure, 0.22 + 1e-12);
            EXPECT_LE(a.shadows, 0.22 * T + 1e-12);
            EXPECT_NEAR(a.warmth, 0.5 * 0.92, 1e-12);
            EXPECT_NEAR(a.tint, -0.5 * 0.92, 1e-12);
            expectWithinRanges(a);
        }
        // Without people the same flat, dull scene gets more colour.
        EXPECT_GT(suggestAutoEnhance(s, 0, {}).vibrance, 0.06);
    }
    EXPECT_EQ(peopleWeight(skinny, 0), 1);
    EXPECT_EQ(suggestAutoEnhance(skinny, 0, {}), suggestAutoEnhance(skinny, 1, {}));
}

TEST(AutoEnhance, NoisyImagesAreNotSharpened) {
    ImageStats s = scene(0.5, 0.3, 0.7);
    s.detailScore = 0;
    s.noiseScore = 0.1;  // penalty 0.7 exceeds 6.8 × 0.085
    EXPECT_EQ(suggestAutoEnhance(s, 0, {}).sharpen, 0);
    s.noiseScore = 0;
    EXPECT_EQ(suggestAutoEnhance(s, 0, {}).sharpen, 0.18);

    // The same through real pixels: fine grain too faint to count as detail vetoes
    // sharpening, while the same gradient without grain is sharpened.
    std::minstd_rand rng(3);
    const Bitmap grainy = makeBitmap(320, 240, [&](int x, int) {
        const int v = std::clamp(40 + x * 170 / 320 + int(rng() % 17) - 8, 0, 255);
        return Rgba8{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255};
    });
    const Bitmap soft = makeBitmap(320, 240, [](int x, int) {
        const auto v = std::uint8_t(40 + x * 170 / 320);
        return Rgba8{v, v, v, 255};
    });
    const auto grain = measureImageStats(Image::fromBitmap(grainy), RenderContext());
    ASSERT_TRUE(grain.has_value());
    EXPECT_LT(grain->detailScore, 0.085) << "grain must not read as detail for this test";
    EXPECT_GT(grain->noiseScore, 0.03);
    EXPECT_EQ(analyzeAutoEnhance(Image::fromBitmap(grainy), 0).sharpen, 0);
    EXPECT_GT(analyzeAutoEnhance(Image::fromBitmap(soft), 0).sharpen, 0.1);
}

TEST(AutoEnhance, UnmeasurableImagesGetNoSuggestion) {
    const AutoEnhanceSuggestion none;
    EXPECT_EQ(analyzeAutoEnhance(Image(), 0), none);
    EXPECT_EQ(analyzeAutoEnhance(solid(2, 2, {10, 20, 30, 255}), 0), none);
    EXPECT_EQ(analyzeAutoEnhance(Image::constantSRGBColor(0.2, 0.3, 0.4), 2), none);
    EXPECT_EQ(analyzeAutoEnhance(solid(50, 50, {200, 100, 50, 0}), 0), none);  // nothing opaque
}

TEST(WhiteBalanceEstimate, ResponseCurve) {
    struct Case {
        AverageColor average;
        double warmth, tint;
    };
    const std::vector<Case> cases = {
        {{0.6, 0.5, 0.4}, -((0.4 - 0.1) * 1.65 + 0.115) * 1.3, 0},  // ≈ −0.793
        {{0.5, 0.5, 0.5}, 0, 0},
        // Raw warmth 0.04 and tint 0.55 × 0.03: the linear piece.
        {{0.49, 0.5, 0.51}, 1.15 * 0.04 * 1.3, 1.15 * 0.55 * 0.03 * 1.45},
        // Raw warmth ±0.1 from either side: the two pieces meet.
        {{0.475 + 1e-9, 0.5, 0.525 - 1e-9}, 0.115 * 1.3, 0.55 * 0.075 * 1.15 * 1.45},
        {{0.475 - 1e-9, 0.5, 0.525 + 1e-9}, 0.115 * 1.3, 0.55 * 0.075 * 1.15 * 1.45},
        // Green cast: positive raw tint (G above the mean of R and B).
        {{0.4, 0.6, 0.4}, 0, 1},
        {{0.9, 0.1, 0.1}, -1, -1},  // clamped
        {{0, 0, 0}, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const WhiteBalanceSuggestion wb = whiteBalanceFromAverage(cases[i].average);
        EXPECT_NEAR(wb.warmth, cases[i].warmth, 1e-7) << i;
        EXPECT_NEAR(wb.tint, cases[i].tint, 1e-7) << i;
    }
}

TEST(WhiteBalanceEstimate, SamplesNeutralPixelsThenTheAreaAverage) {
    // A warm cast on nearly neutral pixels: the neutral average is the colour itself.
    const WhiteBalanceSuggestion warm = estimateWhiteBalance(solid(400, 300, {153, 128, 102, 255}));
    EXPECT_NEAR(warm.warmth, -0.79, 0.01);
    EXPECT_NEAR(warm.tint, 0, 0.01);
    EXPECT_EQ(estimateWhiteBalance(solid(300, 200, {128, 128, 128, 255})), WhiteBalanceSuggestion{});

    // Nothing neutral: the area average of a saturated red says "much too red".
    const WhiteBalanceSuggestion red = estimateWhiteBalance(solid(9, 9, {255, 0, 0, 255}));
    EXPECT_EQ(red.warmth, -1);
    EXPECT_EQ(red.tint, -1);

    // 8 × 8 pixels or smaller: no estimate at all.
    EXPECT_EQ(estimateWhiteBalance(solid(8, 8, {255, 0, 0, 255})), WhiteBalanceSuggestion{});
    EXPECT_EQ(estimateWhiteBalance(solid(300, 8, {255, 0, 0, 255})), WhiteBalanceSuggestion{});
    EXPECT_EQ(estimateWhiteBalance(Image::constantSRGBColor(1, 0, 0)), WhiteBalanceSuggestion{});
}

TEST(WhiteBalanceEstimate, NeutralAverageNeedsTwentyFourPixels) {
    auto card = [](int neutralPixels) {
        return Image::fromBitmap(makeBitmap(20, 20, [=](int x, int y) -> Rgba8 {
            if (y * 20 + x < neutralPixels) return {140, 120, 110, 255};
            if (y == 19) return {128, 128, 128, 100};  // translucent grey still counts (alpha > 15)…
            return {0, 200, 0, 255};                   // …saturated green never does
        }));
    };
    EXPECT_FALSE(neutralAverageColor(card(0)).has_value());  // 20 translucent greys
    const auto some = neutralAverageColor(card(4));  // 4 warm + 20 translucent grey = 24
    ASSERT_TRUE(some.has_value());
    EXPECT_NEAR(some->red, (4 * 140.0 + 20 * 128.0) / 24 / 255, 1e-12);
    EXPECT_FALSE(neutralAverageColor(card(3)).has_value());  // 23
}

TEST(WhiteBalanceEstimate, AreaAverageIsTakenInLinearLight) {
    const Image redBlue = Image::fromBitmap(makeBitmap(20, 20, [](int x, int) -> Rgba8 {
        return x < 10 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 255, 255};
    }));
    const auto mixed = areaAverageColor(redBlue);
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(*mixed, (AverageColor{188 / 255.0, 0, 188 / 255.0}));  // linear 0.5 encodes to 188

    // Transparent pixels add no colour: half-covered red averages to red.
    const Image halfRed = Image::fromBitmap(makeBitmap(20, 20, [](int x, int) -> Rgba8 {
        return x < 10 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 255, 0};
    }));
    EXPECT_EQ(areaAverageColor(halfRed), (AverageColor{1, 0, 0}));
    EXPECT_FALSE(areaAverageColor(solid(8, 100, {1, 2, 3, 255})).has_value());
}
