/*
 * Checks film grain from two sides: the parameters and filter names that a trace records, and the
 * pixels that a render produces. Synthetic ramps and flat cards go through the effect, and the
 * result is compared with a plain rewriting of the formula, with a second render, or with the same
 * work done in separate steps. Comparisons with the formula allow one 8-bit level, while those
 * between two routes through the renderer are exact. A trace is declared just before the call it
 * observes, so that earlier work stays out of its records.
 */
#include "Platform/Imaging/ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/RenderContext.h"
#include "Platform/L10n.h"
#include "Render/FilmGrain.h"
#include "Render/Vignette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

using P = FilmGrainPreset;

// Red runs from 0 to 255 across the width and green down the rows, with blue fixed, so one card
// covers many tones. Both sides must be at least 2, since the divisors are w - 1 and h - 1. At 512
// × 300 neighbouring columns or rows differ by at most one level, so every code of red and green
// occurs.
Image ramp(int w, int h) {
    return Image::fromBitmap(makeBitmap(w, h, [&](int x, int y) {
        return Rgba8{std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)), 128, 255};
    }));
}

// The grain of one pixel written out plainly from the formula, in double precision
// except where the formula asks for single precision (the hash, whose fractional
// part of 43758 × sine changes completely with the last bit of the sine).
double referenceGrain(double r, double g, double b, double x, double y, double grainSize, double coarseMix,
                      double strength) {
    // The argument is summed in float and the sine is rounded to float before the multiplication.
    // Doing either in double would give unrelated noise, not a slightly different value.
    auto hash = [](float ix, float iy, float seed) {
        const float v = float(std::sin(double(ix * 127.1f + iy * 311.7f + seed))) * 43758.5453123f;
        return double(v - std::floor(v));
    };
    // Blends the hashes of the four lattice corners around the point. The weights 3f² - 2f³ have
    // zero slope at both ends, so no crease shows where cells meet: f = 0.5 gives 0.5, f = 0.25
    // gives 0.15625.
    auto valueNoise = [&](float px, float py, float seed) {
        const float ix = std::floor(px), iy = std::floor(py);
        const double fx = px - ix, fy = py - iy;
        const double a = hash(ix, iy, seed), bb = hash(ix + 1, iy, seed), c = hash(ix, iy + 1, seed),
                     d = hash(ix + 1, iy + 1, seed);
        const double ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
        return a + (bb - a) * ux + (c - a) * uy * (1 - ux) + (d - bb) * ux * uy;
    };
    // Strength counts as 1 from there on. At 0.2 the three amounts are 0.35 + 0.13 = 0.48, 0.08 +
    // 0.044 = 0.124 and 0.08 + 0.034 = 0.114, the numbers the parameter test expects.
    const double s = std::min(strength, 1.0);
    const double overall = 0.35 + 0.65 * s, highs = 0.08 + 0.22 * s, shadows = 0.08 + 0.17 * s;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    // The lower bound keeps the divisions below away from zero and tiny cells.
    const float cell = std::max(float(grainSize), 0.35f);
    // Noise is sampled at pixel centres, hence the half.
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const double nf = valueNoise(px / cell, py / cell, 1);
    // The second layer has cells 2.4 times as wide, 1.92 pixels for a grain size of 0.8, and
    // another seed so that its pattern is not an enlargement of the first.
    const double nc = valueNoise(px / (cell * 2.4f), py / (cell * 2.4f), 18);
    const double n = nf + (nc - nf) * coarseMix;
    // Brightness bends the noise: black gives gamma 0.5 and so squares it, white gives 2 and takes
    // the root.
    const double gamma = std::max(1.5 * luma + 0.5, 0.01);
    // Subtracting the curve's value at 0.5 makes middling noise leave the tone alone. On black q
    // runs from -0.25 to 0.75.
    const double q = std::pow(std::clamp(n, 0.0, 1.0), 1 / gamma) - std::pow(0.5, 1 / gamma);
    const double tone = std::clamp(luma, 0.0, 1.0) * 255;
    // The amplitude is 0.5 for tones from 160 to 200 and falls linearly on both sides, reaching
    // exactly shadows at tone 0 and highs at 255, so there is no jump at the joins.
    const double dev = tone < 160   ? 0.5 - (160 - tone) * (0.5 - shadows) / 160
                       : tone < 200 ? 0.5
                                    : 0.5 - (tone - 200) * (0.5 - highs) / 55;
    // The tone range shrinks slightly to make room for grain at both ends. At strength 1 these are
    // 0.025 and 0.0125, so before noise white lands at 0.975 and black at 0.0125.
    const double cropTop = overall * highs / 12, cropLow = overall * shadows / 20;
    return luma * (1 - cropTop - cropLow) + cropLow + dev * overall * q - luma;  // the offset
}

}  // namespace

TEST(FilmGrain, PresetsAndStrengthGiveTheKernelParameters) {
    struct Case {
        FilmGrainPreset preset;
        double strength;
        float grainSize, coarseMix, overall, highs, shadows;
    };
    // The strength of 1.5 must give the same numbers as 1, and 0.0011 lies just above the 0.001 at
    // which the effect still does nothing.
    const std::vector<Case> cases = {
        {P::fine, 0.2, 0.8f, 0.25f, 0.48f, 0.124f, 0.114f},
        {P::medium, 0.2, 1.35f, 0.40f, 0.48f, 0.124f, 0.114f},
        {P::coarse, 1, 1.67f, 0.55f, 1, 0.30f, 0.25f},
        {P::coarse, 1.5, 1.67f, 0.55f, 1, 0.30f, 0.25f},
        {P::fine, 0.0011, 0.8f, 0.25f, 0.35f + 0.65f * 0.0011f, 0.08f + 0.22f * 0.0011f, 0.08f + 0.17f * 0.0011f},
    };
    for (const Case& c : cases) {
        FilterTrace trace;
        // The result is dropped, because the filter is recorded when it is applied and needs no
        // render.
        applyFilmGrain(ramp(20, 20), c.preset, c.strength);
        const FilterRecord* grain = trace.find("filmGrain");
        ASSERT_TRUE(grain) << rawValue(c.preset).toStdString() << " " << c.strength;
        // Size and mix come straight from the preset and must match exactly. The three amounts
        // below are computed from the strength, so they may differ in the last bits.
        EXPECT_EQ(grain->value("grainSize"), double(c.grainSize));
        EXPECT_EQ(grain->value("coarseMix"), double(c.coarseMix));
        EXPECT_FLOAT_EQ(float(grain->value("overall")), c.overall);
        EXPECT_FLOAT_EQ(float(grain->value("highs")), c.highs);
        EXPECT_FLOAT_EQ(float(grain->value("shadows")), c.shadows);
        EXPECT_EQ(grain->value("seed"), 1);
    }
    EXPECT_FALSE(filmGrainParameters(P::off).has_value());
}

// Identity is tested, not equal pixels: the same image must come back and no filter may be
// recorded. One side of 8 pixels is enough to skip the grain, however long the other is.
TEST(FilmGrain, ReturnsTheInputItselfWhenThereIsNothingToDo) {
    struct Case {
        const char* name;
        FilmGrainPreset preset;
        double strength;
        double width, height;
    };
    const std::vector<Case> cases = {
        {"off", P::off, 0.8, 50, 50},          {"strength 0", P::fine, 0, 50, 50},
        {"strength 0.001", P::fine, 0.001, 50, 50}, {"strength NaN", P::fine, NAN, 50, 50},
        {"8 × 100", P::coarse, 1, 8, 100},     {"100 × 8", P::coarse, 1, 100, 8},
    };
    for (const Case& c : cases) {
        const Image input = Image::fromBitmap(solidBitmap(int(c.width), int(c.height), {50, 60, 70, 255}));
        FilterTrace trace;
        EXPECT_TRUE(applyFilmGrain(input, c.preset, c.strength).isSameAs(input)) << c.name;
        EXPECT_TRUE(trace.records().empty()) << c.name;
    }
    // One pixel more on each side than the limit, so the grain must appear.
    const Image small = Image::fromBitmap(solidBitmap(9, 9, {128, 128, 128, 255}));
    const Image grained = applyFilmGrain(small, P::coarse, 1);
    EXPECT_FALSE(grained.isSameAs(small));
    EXPECT_NE(renderExtent(grained), renderExtent(small));
    EXPECT_EQ(grained.extent(), small.extent());
}

TEST(FilmGrain, FollowsTheFormulaPixelByPixel) {
    const Image input = ramp(97, 61);
    const Bitmap source = renderExtent(input);
    for (auto [preset, strength] : {std::pair{P::fine, 0.2}, {P::medium, 0.7}, {P::coarse, 1.0}}) {
        // Dereferenced unchecked, which holds because off, the preset without parameters, is not
        // in the list.
        const FilmGrainParameters params = *filmGrainParameters(preset);
        const Bitmap out = renderExtent(applyFilmGrain(input, preset, strength));
        int worst = 0;
        for (int row = 0; row < 61; ++row)
            for (int x = 0; x < 97; ++x) {
                const Rgba8 s = pixelAt(source, x, row);
                // Bitmap rows count from the top but the formula's y counts from the bottom: row 0
                // of 61 is y = 60. Without the flip the noise would be read from the wrong cells.
                const double y = 60 - row;  // y up
                const double offset = referenceGrain(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, x, y, params.grainSize,
                                                     params.coarseMix, strength);
                for (int c = 0; c < 3; ++c) {
                    // The offset is added first, then clamped and rounded, as in an 8-bit render.
                    const long expected = std::lround(std::clamp(s[c] / 255.0 + offset, 0.0, 1.0) * 255);
                    worst = std::max(worst, int(std::abs(expected - long(pixelAt(out, x, row)[c]))));
                }
                ASSERT_EQ(pixelAt(out, x, row)[3], 255);
            }
        EXPECT_LE(worst, 1) << rawValue(preset).toStdString();
    }
}

TEST(FilmGrain, IsTheSameOnEveryRenderAndFixedToThePixelGrid) {
    const Image input = ramp(200, 150);
    const Bitmap first = renderExtent(applyFilmGrain(input, P::medium, 0.5));
    EXPECT_EQ(renderExtent(applyFilmGrain(input, P::medium, 0.5)), first);
    // Any part rendered on its own has the grain of the whole.
    auto part = RenderContext().renderBitmap(applyFilmGrain(input, P::medium, 0.5), {37, 41, 50, 30});
    ASSERT_TRUE(part.has_value());
    // The rectangle's y counts upwards, so the part's top row is y = 70, which is row 150 - 41 -
    // 30 = 79 of the whole.
    for (int row = 0; row < 30; ++row)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(pixelAt(*part, x, row), pixelAt(first, 37 + x, 150 - 41 - 30 + row));
}

TEST(FilmGrain, KeepsAlphaAndKeepsBlackNearBlack) {
    const Image black = Image::fromBitmap(solidBitmap(64, 64, {0, 0, 0, 255}));
    const Bitmap out = renderExtent(applyFilmGrain(black, P::coarse, 0.2));
    int brightest = 0;
    long sum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba8 p = pixelAt(out, x, y);
            brightest = std::max<int>(brightest, p[0]);
            sum += p[0];
            ASSERT_EQ(p[0], p[1]);  // the same offset on every channel
            ASSERT_EQ(p[3], 255);
        }
    // At strength 0.2 black rises by 0.48 × 0.114 / 20 = 0.0027, and the noise adds at most 0.114
    // × 0.48 × 0.75 = 0.0410. Together that is 11.2 levels, which rounds to 11.
    EXPECT_LE(brightest, 11);  // 0.044 of full scale
    // Guards against black passing through with no grain at all.
    EXPECT_GT(sum, 0);

    const Image translucent = Image::fromBitmap(solidBitmap(20, 20, {120, 90, 60, 100}));
    const Bitmap t = renderExtent(applyFilmGrain(translucent, P::fine, 1));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(pixelAt(t, x, y)[3], 100);
}

TEST(FilmGrain, WithTheVignetteInOnePassGivesTheSameFloatsAsOneAfterTheOther) {
    const Image faded = Image::fromBitmap(makeBitmap(101, 67, [](int x, int y) {
        return Rgba8{std::uint8_t(2 * x), std::uint8_t(255 - 3 * y), std::uint8_t((x * y) & 255),
                     std::uint8_t(x < 50 ? 255 : 40 + y)};
    }));
    const Image graded = applyColorMatrix(faded, ColorMatrix{.r = {1.2f, 0, 0, 0}, .bias = {0.02f, 0, 0, 0}});
    struct Case {
        const char* name;
        Image input;
        double lengthScale;
    };
    const std::vector<Case> cases = {
        {"opaque and translucent", faded, 1},
        {"after a colour run", graded, 1},
        {"fractional extent", faded.cropped({0.5, 1.25, 99.5, 60}), 1},
        {"reduced copy", graded, 0.4},
    };
    for (const Case& c : cases) {
        // Only the grain takes the length scale; the vignette is called without it, and the
        // combined pass has to agree with that.
        const Image apart = applyVignette(applyFilmGrain(c.input, P::medium, 0.8, c.lengthScale), 0.7);
        FilterTrace trace;
        const Image together = applyFilmGrainAndVignette(c.input, P::medium, 0.8, 0.7, c.lengthScale);
        std::vector<std::string> names;
        for (const auto& r : trace.records()) names.push_back(r.name);
        EXPECT_EQ(names, (std::vector<std::string>{"filmGrain", "radialGradient", "multiplyCompositing", "crop"}))
            << c.name;
        // A negative inset widens the area by two pixels on each side, so what lies outside the
        // extent is compared as well.
        const Rect area = c.input.extent().integral().insetBy(-2, -2);
        auto want = RenderContext().renderPlane(apart, area);
        auto got = RenderContext().renderPlane(together, area);
        ASSERT_TRUE(want && got);
        // Four floats of 4 bytes make 16 per pixel. Comparing bytes is stricter than comparing
        // values: even 0 and -0 would differ.
        for (int row = 0; row < want->height; ++row)
            ASSERT_EQ(std::memcmp(want->rowFromTop(row), got->rowFromTop(row), std::size_t(want->width) * 16), 0)
                << c.name << " row " << row;
    }
    // Either effect alone is that effect's own filter.
    const Image grainOnly = applyFilmGrainAndVignette(faded, P::fine, 0.5, 0);
    EXPECT_EQ(renderExtent(grainOnly), renderExtent(applyFilmGrain(faded, P::fine, 0.5)));
    const Image vignetteOnly = applyFilmGrainAndVignette(faded, P::off, 0.5, 0.6);
    EXPECT_EQ(renderExtent(vignetteOnly), renderExtent(applyVignette(faded, 0.6)));
}

// As the last step of a render the pass writes the 8-bit output itself: the bytes must
// be those of its floats encoded by the renderer.
TEST(FilmGrain, WithTheVignetteRendersTheBytesItsFloatsEncodeTo) {
    // Colours are capped at alpha, so the top five rows of the right half are zero in all four
    // channels.
    const Image faded = Image::fromBitmap(makeBitmap(101, 67, [](int x, int y) {
        const std::uint8_t alpha = x < 50 ? 255 : (y < 5 ? 0 : std::uint8_t(40 + y));
        return Rgba8{std::min(std::uint8_t(2 * x), alpha), std::min(std::uint8_t(255 - 3 * y), alpha),
                     std::min(std::uint8_t((x * y) & 255), alpha), alpha};
    }));
    // Bright enough that some values leave 0...1 after the grain's gain.
    const Image bright = applyColorMatrix(faded, ColorMatrix{.r = {1.6f, 0, 0, 0}, .bias = {0.02f, 0, 0, 0}});
    struct Case {
        const char* name;
        Image input;
        double lengthScale;
        Rect area;  // made integral by the render
        double vignette = 0.8;
    };
    const Rect whole{0, 0, 101, 67};
    // Opaque pixels whose alpha is not exactly 1, as the detail stage leaves it.
    const auto lifted = [](const Image& image, float alpha) {
        // Scales alpha alone, then renders to floats and wraps those as a new image. The odd alpha
        // is thus stored in the pixels, not left as a colour matrix still to be applied, which the
        // last case covers instead.
        const Image run = applyColorMatrix(image, ColorMatrix{.a = {0, 0, 0, alpha}});
        return Image::fromPlane(*RenderContext().renderPlane(run, run.extent()));
    };
    const std::vector<Case> cases = {
        {"opaque, translucent and transparent", faded, 1, whole},
        {"after a colour run", bright, 1, whole},
        {"rendered bright", RenderContext().materialised(bright), 1, whole},
        {"a part, not whole sixteens", faded, 1, {7, 3, 37, 50}},
        {"beyond the extent", faded, 1, {-3, -2, 107, 71}},
        {"reduced copy", faded, 0.4, whole},
        // Every tone at the vignette's white centre and under its grey (codes found
        // without the decode where they are sure).
        {"opaque ramp", ramp(512, 300), 1, {0, 0, 512, 300}},
        // The same at the strongest vignette.
        {"opaque ramp, strongest vignette", ramp(512, 300), 1, {0, 0, 512, 300}, 1},
        {"alpha one step above 1", lifted(ramp(512, 300), 1.0000001f), 1, {0, 0, 512, 300}},
        {"alpha a little above 1", lifted(ramp(512, 300), 1.00002f), 1, {0, 0, 512, 300}},
        {"alpha well above 1", lifted(ramp(512, 300), 1.16f), 1, {0, 0, 512, 300}},
        {"alpha one step below 1, after a colour run",
         applyColorMatrix(ramp(512, 300), ColorMatrix{.a = {0, 0, 0, 0.99999994f}}), 1, {0, 0, 512, 300}},
    };
    for (const Case& c : cases) {
        const Image together = applyFilmGrainAndVignette(c.input, P::coarse, 0.9, c.vignette, c.lengthScale);
        // The reference takes the long way: floats first, then a separate render of those floats
        // to 8 bits. The bitmap below comes from the pass directly.
        auto floats = RenderContext().renderPlane(together, c.area);
        auto got = RenderContext().renderBitmap(together, c.area);
        ASSERT_TRUE(floats && got) << c.name;
        auto want = RenderContext().renderBitmap(Image::fromPlane(*floats), c.area);
        ASSERT_TRUE(want) << c.name;
        // Equal widths have to be established first, since the row comparison reads the
        // reference's width from both bitmaps.
        ASSERT_EQ(got->width(), want->width());
        for (int row = 0; row < want->height(); ++row)
            ASSERT_EQ(std::memcmp(want->row(row), got->row(row), std::size_t(want->width()) * 4), 0)
                << c.name << " row " << row;
    }
}

TEST(FilmGrain, TitlesAreLocalised) {
    // Localisation is shared by the whole process, so it is reset before the English titles are
    // expected.
    L10n::resetForTesting();
    EXPECT_EQ(title(P::off), QStringLiteral("Off"));
    EXPECT_EQ(title(P::fine), QStringLiteral("Fine"));
    EXPECT_EQ(title(P::medium), QStringLiteral("Medium"));
    EXPECT_EQ(title(P::coarse), QStringLiteral("Coarse"));
}
