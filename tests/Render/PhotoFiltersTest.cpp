/*
 * Checks the photo filters by applying them to small synthetic images and reading pixels back from
 * the render. A shared table first holds the filters to common rules: parameters that change
 * nothing, or that are not finite, hand back the input and leave no trace record, while active
 * ones are recorded and keep the extent. The later tests check the arithmetic or the direction of
 * single filters, in linear light or on its square root, called perceptual here. Some compare
 * floats exactly, so that neither the region rendered nor the path taken through the kernels can
 * alter a pixel.
 */
#include "RenderTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/PhotoFilters.h"
#include "Support/TestSupport.h"

#include <cfloat>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

// One filter with three parameter sets: one that changes nothing, one with a visible effect and
// one containing a NaN. The name is also looked up in the trace, so it must match the name the
// filter records.
struct FilterCase {
    std::string name;
    std::function<Image(const Image&)> neutral;
    std::function<Image(const Image&)> active;
    std::function<Image(const Image&)> nonFinite;
};

using quill::test::kNaN;

// A filter added to this table is covered by both table tests below. Neutral does not mean zero
// for each of them: a gamma of 1 is neutral, and temperatureAndTint is neutral when its two whites
// are equal, whatever they are.
std::vector<FilterCase> filterCases() {
    using namespace filters;
    const std::array<Point, 5> identityCurve{Point{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    // The ends stay fixed and the three inner points leave the diagonal: 0.25 goes to 0.2, 0.5 to
    // 0.55 and 0.75 to 0.8.
    const std::array<Point, 5> curve{Point{0, 0}, {0.25, 0.2}, {0.5, 0.55}, {0.75, 0.8}, {1, 1}};
    // The toneCurve lambdas capture the point arrays by value, because they run after this
    // function has returned and its locals are gone.
    return {
        {"exposureAdjust", [](auto& i) { return exposureAdjust(i, 0); }, [](auto& i) { return exposureAdjust(i, 1); },
         [](auto& i) { return exposureAdjust(i, kNaN); }},
        {"colorControls", [](auto& i) { return colorControls(i, 1, 0, 1); },
         [](auto& i) { return colorControls(i, 1.3, 0.05, 1.2); },
         [](auto& i) { return colorControls(i, 1, kNaN, 1); }},
        {"highlightShadowAdjust", [](auto& i) { return highlightShadowAdjust(i, 1, 0, 30); },
         [](auto& i) { return highlightShadowAdjust(i, 0.5, 0.5, 4); },
         [](auto& i) { return highlightShadowAdjust(i, 0.5, kNaN, 4); }},
        {"toneCurve", [=](auto& i) { return toneCurve(i, identityCurve); },
         [=](auto& i) { return toneCurve(i, curve); },
         [=](auto& i) {
             // Only the middle point is damaged, in a copy. One NaN coordinate must turn off the
             // whole curve, not just bend it near that point.
             auto c = curve;
             c[2].y = kNaN;
             return toneCurve(i, c);
         }},
        {"colorClamp",
         [](auto& i) { return colorClamp(i, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}); },
         [](auto& i) { return colorClamp(i, {0.1, 0.1, 0.1, 0}, {0.5, 0.5, 0.5, 1}); },
         [](auto& i) { return colorClamp(i, {kNaN, 0, 0, 0}, {1, 1, 1, 1}); }},
        {"gammaAdjust", [](auto& i) { return gammaAdjust(i, 1); }, [](auto& i) { return gammaAdjust(i, 0.6); },
         [](auto& i) { return gammaAdjust(i, kNaN); }},
        {"temperatureAndTint", [](auto& i) { return temperatureAndTint(i, {5000, 10}, {5000, 10}); },
         [](auto& i) { return temperatureAndTint(i, {9000, 20}, {6500, 0}); },
         [](auto& i) { return temperatureAndTint(i, {kNaN, 0}, {6500, 0}); }},
        {"vibrance", [](auto& i) { return vibrance(i, 0); }, [](auto& i) { return vibrance(i, 0.8); },
         [](auto& i) { return vibrance(i, kNaN); }},
        {"vignette", [](auto& i) { return vignette(i, 0, 1); }, [](auto& i) { return vignette(i, 0.5, 1); },
         [](auto& i) { return vignette(i, kNaN, 1); }},
    };
}

}  // namespace

TEST(PhotoFilters, NeutralAndNonFiniteParametersGiveTheSameImageAndRecordNothing) {
    const Image card = testCard();
    for (const FilterCase& c : filterCases()) {
        // The filters are not handed the trace, which collects records while it exists. It has to
        // be created before the filters are called, and a new one per case keeps the records
        // apart.
        FilterTrace trace;
        EXPECT_TRUE(c.neutral(card).isSameAs(card)) << c.name;
        EXPECT_TRUE(c.nonFinite(card).isSameAs(card)) << c.name;
        EXPECT_TRUE(trace.records().empty()) << c.name;
    }
}

TEST(PhotoFilters, ActiveFiltersRecordThemselvesKeepTheExtentAndStayFinite) {
    // A fractional extent shows any filter that rounds or grows it.
    const Image card = testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25});
    for (const FilterCase& c : filterCases()) {
        FilterTrace trace;
        const Image out = c.active(card);
        // This gives the checks below their weight: a filter that handed back its input would keep
        // the extent and finite pixels without doing anything.
        EXPECT_FALSE(out.isSameAs(card)) << c.name;
        EXPECT_TRUE(trace.find(c.name)) << c.name;
        EXPECT_EQ(out.extent(), card.extent()) << c.name;
        EXPECT_TRUE(allPixelsFinite(out)) << c.name;
    }
}

TEST(PhotoFilters, ExposureDoublesLinearLightPerStop) {
    // One stop is a factor of two in linear light, so 0.2 becomes 0.4. Alpha is not part of the
    // exposure and stays 1.
    const Color out = straightPixel(filters::exposureAdjust(solidGrey(4, 4, 0.2f), 1), 1, 1);
    EXPECT_NEAR(out[0], 0.4, 1e-6);
    EXPECT_NEAR(out[3], 1, 1e-6);
}

TEST(PhotoFilters, ColorControlsPivotContrastOnPerceptualMiddleGreyAndDesaturateToLuminance) {
    // Perceptual 0.5 is linear 0.25: contrast leaves it and spreads the rest.
    EXPECT_NEAR(straightPixel(filters::colorControls(solidGrey(4, 4, 0.25f), 1, 0, 1.5), 1, 1)[0], 0.25, 1e-6);
    // Linear 0.1 is 0.316 perceptual; a contrast of 1.5 around 0.5 takes it to 0.224, about 0.05
    // linear. The 0.6 on the next line moves the other way, to about 0.83.
    EXPECT_LT(straightPixel(filters::colorControls(solidGrey(4, 4, 0.1f), 1, 0, 1.5), 1, 1)[0], 0.1f);
    EXPECT_GT(straightPixel(filters::colorControls(solidGrey(4, 4, 0.6f), 1, 0, 1.5), 1, 1)[0], 0.6f);
    const Color grey = straightPixel(filters::colorControls(solidLinear(4, 4, 0.8f, 0.2f, 0.1f), 0, 0, 1), 1, 1);
    // The Rec. 709 weights apply to linear values, which gives about 0.320 here. With saturation 0
    // all three channels must land on it.
    const float luminance = 0.2126f * 0.8f + 0.7152f * 0.2f + 0.0722f * 0.1f;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey[k], luminance, 1e-6);
    // Contrast is exactly the formula on each channel, below black and above white
    // too, clamped at ±1000 perceptual; a NaN channel stays NaN and alpha is kept.
    auto formula = [](float v, float c) {
        // The sign is kept apart from the root, so values below black are handled too: -0.04
        // becomes -0.2.
        const float p = std::copysign(std::sqrt(std::abs(v)), v);
        // The offset holds perceptual 0.5 in place for any contrast. At 1.5 it is -0.25, and 0.5 *
        // 1.5 - 0.25 is 0.5 again.
        const float t = std::clamp(p * c + (-0.5f * c + 0.5f), -1000.f, 1000.f);
        // Squares the value but keeps its sign, undoing the signed root above.
        return t * std::abs(t);
    };
    // The large inputs reach the clamp at different contrasts. At 0.3, 3e6 gives about 520 and is
    // left alone, while -2e7 gives about -1341, is held at -1000 and comes out as -1e6.
    for (float c : {1.5f, 0.3f, 5000.f})
        for (auto [r, g, b] : {std::array{0.1f, 0.6f, 0.25f}, {-0.04f, 1.7f, 0.f}, {3e6f, -2e7f, 1e-9f}}) {
            auto plane = RenderContext().renderPlane(filters::colorControls(solidLinear(2, 2, r, g, b), 1, 0, c), {0, 0, 2, 2});
            ASSERT_TRUE(plane.has_value());
            const float* p = plane->row(0);
            // The comparison is exact, so the formula above has to do the kernel's float
            // operations in the kernel's order; an algebraically equal rewrite could differ in the
            // last bit.
            EXPECT_EQ(p[0], formula(r, c)) << c << " " << r;
            EXPECT_EQ(p[1], formula(g, c)) << c << " " << g;
            EXPECT_EQ(p[2], formula(b, c)) << c << " " << b;
            EXPECT_EQ(p[3], 1.f);
        }
    // This NaN is in the pixel, not in a parameter. A NaN parameter turns the filter off, whereas
    // a NaN channel has to pass through a filter that is active.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(straightPixel(filters::colorControls(solidLinear(2, 2, nan, 0.5f, 0.5f), 1, 0, 1.5), 0, 0)[0]));
}

// On an 8-bit photo, exposure (or any gains) and the contrast of colorControls are
// tabulated per channel for opaque pixels (ColorKernel.h): the same bits as on floats.
TEST(PhotoFilters, ExposureAndContrastOn8BitPixelsGiveTheBitsOfTheFloatPath) {
    using namespace filters;
    ColorMatrix gains;
    // The three gains differ, so a table built for one channel and used for another would change
    // the result.
    gains.r[0] = 0.8f, gains.g[1] = 1.35f, gains.b[2] = 2.4f;
    // The cases vary the order and length of the run. The last puts a saturation change between
    // two contrasts; saturation mixes the channels, so tables per channel cannot stand for that
    // whole run. The lambdas that use the gains refer to the local matrix, which outlives them
    // here.
    const std::pair<const char*, std::function<Image(const Image&)>> cases[] = {
        {"gains and contrast", [&](const Image& i) { return colorControls(applyColorMatrix(i, gains), 1, 0.05, 1.3); }},
        {"exposure and contrast as the chain makes them",
         [](const Image& i) { return colorControls(exposureAdjust(i, 0.35), 1, 0, 1.066); }},
        {"gains, strong contrast, exposure", [&](const Image& i) {
             return exposureAdjust(colorControls(applyColorMatrix(i, gains), 1, -0.2, 4.5), -1.2);
         }},
        {"contrast, then saturation and contrast",
         [](const Image& i) { return colorControls(colorControls(i, 1, 0, 0.7), 1.4, 0.02, 1.2); }},
    };
    for (const auto& [name, filter] : cases) {
        SCOPED_TRACE(name);
        expectSameBitsFromBytesAndFloats(everyCodeBitmap(), filter);
    }
}

TEST(PhotoFilters, ShadowsLiftDarkTonesMoreThanBrightOnesAndHighlightsLowerBrightOnes) {
    // Output divided by input on an even grey, so 1 means unchanged and tones of different
    // brightness can be compared. The input must not be 0. A highlight of 1 and a shadow of 0 are
    // the settings that do nothing.
    auto gain = [](float v, double highlight, double shadow) {
        return straightPixel(filters::highlightShadowAdjust(solidGrey(8, 8, v), highlight, shadow, 0), 4, 4)[0] / v;
    };
    EXPECT_GT(gain(0.02f, 1, 0.7), gain(0.5f, 1, 0.7));
    EXPECT_GT(gain(0.5f, 1, 0.7), 1.0f);
    EXPECT_LT(gain(0.02f, 1, -0.7), 1.0f);
    EXPECT_LT(gain(0.9f, 0.1, 0), gain(0.1f, 0.1, 0));
    EXPECT_LT(gain(0.9f, 0.1, 0), 1.0f);
    // Black cannot go through the helper, which would divide by zero. It must stay black even with
    // the shadows fully raised.
    EXPECT_NEAR(straightPixel(filters::highlightShadowAdjust(solidGrey(8, 8, 0), 0, 1, 0), 4, 4)[0], 0, 1e-7);
    // Hue kept: every channel scaled alike.
    const Color c = straightPixel(filters::highlightShadowAdjust(solidLinear(8, 8, 0.04f, 0.02f, 0.01f), 1, 0.7, 0), 4, 4);
    // The input channels stand 2 to 1 to each other. Lifting each by its own brightness would
    // raise the darker ones more and shrink these ratios.
    EXPECT_NEAR(c[0] / c[1], 2, 1e-4);
    EXPECT_NEAR(c[1] / c[2], 2, 1e-4);
}

TEST(PhotoFilters, HighlightShadowRadiusJudgesTheSurroundingsAndKeepsEdgesLikeTheMiddle) {
    // A dark pixel in bright surroundings is lifted less than in dark ones.
    const Image darkPatch = Image::fromBitmap(makeBitmap(64, 64, [](int x, int y) {
        // The dark patch covers columns and rows 31 to 33. The pixel read below, 32 and 31, lies
        // in it whether rows are counted from the top or from the bottom, where row 31 of 64
        // becomes 32.
        return std::abs(x - 32) < 2 && std::abs(y - 32) < 2 ? Rgba8{30, 30, 30, 255} : Rgba8{240, 240, 240, 255};
    }));
    const Image darkAll = Image::fromBitmap(solidBitmap(64, 64, {30, 30, 30, 255}));
    const float before = straightPixel(darkAll, 32, 31)[0];
    const float inBright = straightPixel(filters::highlightShadowAdjust(darkPatch, 1, 0.7, 10), 32, 31)[0];
    const float inDark = straightPixel(filters::highlightShadowAdjust(darkAll, 1, 0.7, 10), 32, 31)[0];
    EXPECT_GT(inDark, inBright);
    // Bright surroundings may cancel the lift altogether, but they must not darken the pixel; the
    // factor leaves room for rounding only.
    EXPECT_GT(inBright, before * 0.999f);
    // Edges are judged by repeated edge pixels, not by transparency outside.
    const Image lifted = filters::highlightShadowAdjust(darkAll, 1, 0.7, 10);
    // The picture is even, so a corner has to match the middle. Counting the transparent outside
    // as dark surroundings would give the corner a different lift.
    EXPECT_NEAR(straightPixel(lifted, 0, 0)[0], inDark, 1e-4);
    EXPECT_NEAR(straightPixel(lifted, 0, 0)[3], 1, 1e-6);
}


TEST(PhotoFilters, HighlightShadowPixelsDependOnlyOnWhereTheyAreNotOnTheRegionRendered) {
    // Whole, in strips of 64 rows, and a sub-rectangle at an odd offset: the same
    // floats, with the coarse brightness grid (radius 30) and the full one (radius 3).
    const Image card = testCard(200, 150);
    const Rect whole{0, 0, 200, 150}, part{13, 21, 50, 40};
    for (double radius : {30.0, 3.0}) {
        const Image adjusted = filters::highlightShadowAdjust(card, 0.4, 0.6, radius);
        auto all = RenderContext().renderPlane(adjusted, whole);
        // The second argument limits a strip to 200 * 64 pixels, so the 150 rows are rendered as
        // 64, 64 and 22. The strip borders are where a result that depends on the region would
        // show.
        auto strips = RenderContext(Bitmap::kDefaultPixelBudget, 200 * 64).renderPlane(adjusted, whole);
        auto inside = RenderContext().renderPlane(adjusted, part);
        ASSERT_TRUE(all && strips && inside);
        for (int y = 0; y < 150; ++y)
            for (int i = 0; i < 200 * 4; ++i) ASSERT_EQ(all->row(y)[i], strips->row(y)[i]) << radius << " " << y;
        // Rows are addressed by picture coordinates in both planes, but a row starts at the left
        // edge of its own region. Column 13 of the whole plane, 13 * 4 floats in, is therefore
        // column 0 of the part.
        for (int y = 21; y < 61; ++y)
            for (int i = 0; i < 50 * 4; ++i) ASSERT_EQ(all->row(y)[13 * 4 + i], inside->row(y)[i]) << radius << " " << y;
    }
}
TEST(PhotoFilters, ToneCurvePassesThroughItsPointsOnPerceptualValues) {
    const std::array<Point, 5> points{Point{0, 0}, {0.25, 0.25}, {0.5, 0.51}, {0.75, 0.83}, {1, 1}};
    for (auto [x, y] : {std::pair{0.5, 0.51}, {0.75, 0.83}, {0.25, 0.25}, {1.0, 1.0}}) {
        // The points are perceptual and the image is linear, so the input is squared and the
        // output rooted: 0.75 goes in as 0.5625 and must come back as 0.83.
        const float linear = float(x * x);
        const float out = straightPixel(filters::toneCurve(solidGrey(4, 4, linear), points), 1, 1)[0];
        EXPECT_NEAR(std::sqrt(out), y, 2e-4) << x;
    }
    // Monotone between the points.
    float previous = -1;
    for (int i = 0; i <= 20; ++i) {
        // Steps evenly in perceptual values from 0 to 1. Equal neighbours are allowed, a fall is
        // not.
        const float v = float(i) / 20;
        const float out = straightPixel(filters::toneCurve(solidGrey(2, 2, v * v), points), 0, 0)[0];
        EXPECT_GE(out, previous);
        previous = out;
    }
}

TEST(PhotoFilters, ColorClampAndGammaWorkPerComponent) {
    const Image image = solidLinear(4, 4, -0.5f, 0.5f, 2.5f);
    // Only the lower limit acts on the colours. The upper one is FLT_MAX, so 2.5 must survive and
    // not be cut to 1.
    const Color clamped = straightPixel(filters::colorClamp(image, {0, 0, 0, 0}, {FLT_MAX, FLT_MAX, FLT_MAX, 1}), 1, 1);
    EXPECT_EQ(clamped[0], 0);
    EXPECT_NEAR(clamped[1], 0.5, 1e-6);
    EXPECT_NEAR(clamped[2], 2.5, 1e-6);
    // An exponent of 0.5 takes 0.25 to 0.5. The negative channel is raised by its magnitude and
    // gets its sign back, where a plain power would give NaN.
    const Color gamma = straightPixel(filters::gammaAdjust(solidLinear(4, 4, 0.25f, -0.25f, 0), 0.5), 1, 1);
    EXPECT_NEAR(gamma[0], 0.5, 1e-6);
    EXPECT_NEAR(gamma[1], -0.5, 1e-6);
    EXPECT_EQ(gamma[2], 0);
}

TEST(PhotoFilters, TemperatureAndTintShiftGreyTheWayTheWhitesSay) {
    const Image grey = solidGrey(4, 4, 0.3f);
    // The first white is the one corrected from and the second the one aimed at. A first white
    // bluer than the second is compensated by adding red and taking away blue, so a higher number
    // gives a warmer picture.
    const Color warmer = straightPixel(filters::temperatureAndTint(grey, {10000, 0}, {6500, 0}), 1, 1);
    EXPECT_GT(warmer[0], 0.3f);
    EXPECT_LT(warmer[2], 0.3f);
    const Color cooler = straightPixel(filters::temperatureAndTint(grey, {3000, 0}, {6500, 0}), 1, 1);
    EXPECT_LT(cooler[0], 0.3f);
    EXPECT_GT(cooler[2], 0.3f);
    const Color magenta = straightPixel(filters::temperatureAndTint(grey, {6500, 60}, {6500, 0}), 1, 1);
    EXPECT_LT(magenta[1], std::min(magenta[0], magenta[2]));
    // Temperatures a file can produce that no white has.
    for (double kelvin : {0.0, -11000.0, 1e9, std::numeric_limits<double>::infinity()}) {
        // The tint is extreme as well. The result is not prescribed, only that no NaN or infinity
        // reaches the pixels.
        const Image out = filters::temperatureAndTint(grey, {kelvin, 1e300}, {6500, 0});
        EXPECT_TRUE(allPixelsFinite(out)) << kelvin;
    }
}

TEST(PhotoFilters, VibranceRaisesWeakColourMoreThanStrongAndLeavesGrey) {
    // Measures how far the spread between red and blue grows; 1 means unchanged. The two input
    // channels must differ, or the division is by zero, which is why grey is checked on its own
    // below.
    auto chromaGain = [](Color in) {
        const Color out = straightPixel(filters::vibrance(solidLinear(2, 2, in[0], in[1], in[2]), 0.8), 0, 0);
        return (out[0] - out[2]) / (in[0] - in[2]);
    };
    EXPECT_GT(chromaGain({0.5f, 0.45f, 0.4f, 1}), chromaGain({0.8f, 0.2f, 0.05f, 1}));
    // The strong colour may stay as it is but must not lose chroma; the small margin is for
    // rounding.
    EXPECT_GT(chromaGain({0.8f, 0.2f, 0.05f, 1}), 1.0f - 1e-6f);
    const Color grey = straightPixel(filters::vibrance(solidGrey(2, 2, 0.4f), 1), 0, 0);
    EXPECT_NEAR(grey[0], 0.4, 1e-6);
    EXPECT_NEAR(grey[2], 0.4, 1e-6);
}

TEST(PhotoFilters, VignetteDarkensCornersAndLeavesTheCentre) {
    const Image out = filters::vignette(solidGrey(200, 100, 0.5f), 0.5, 1);
    EXPECT_NEAR(straightPixel(out, 100, 50)[0], 0.5, 1e-3);
    // An intensity of 0.5 takes away half the light: 0.5 becomes 0.25.
    EXPECT_NEAR(straightPixel(out, 0, 0)[0], 0.25, 1e-3);  // beyond the radius: full intensity
    // The middle of the long edge is 50 pixels from the centre and the corner about 112, so this
    // pixel must fall between the untouched and the fully darkened value.
    EXPECT_LT(straightPixel(out, 100, 0)[0], 0.5f);
    EXPECT_GT(straightPixel(out, 100, 0)[0], 0.25f);
}
