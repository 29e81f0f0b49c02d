/*
 * Checks the render chain one stage at a time, by the parameters handed to the filters and by the
 * pixels that come out. Typically a test sets a few adjustments, opens a FilterTrace, calls one
 * stage and reads the records made since; the trace has to exist before the call. Where the
 * numbers alone would not show the effect, a small solid image is run through the stage and one
 * pixel is read back. The LUT tests register cubes in the fixture's cache and pick them by id in
 * the adjustments, which is how the pipeline finds them.
 */
#include "RenderTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Render/ColorCube.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"
#include "Render/PreparedLUT.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

using namespace quill;
using namespace quill::test;

namespace {

class ImagePipelineTest : public ::testing::Test {
protected:
    LUTCubeCache luts;
    ImagePipeline pipeline{luts};
};

// Takes the pointer that find returns, which is null when the filter was not recorded. The empty
// vector then makes a comparison with a whole point fail instead of reading through null.
std::vector<double> row(const FilterRecord* record, const char* name) {
    return record ? record->values(name) : std::vector<double>{};
}

}  // namespace

TEST_F(ImagePipelineTest, DefaultAdjustmentsGiveTheSameImageFromEveryStage) {
    const Image card = testCard();
    const EditAdjustments a;
    FilterTrace trace;
    EXPECT_TRUE(ImagePipeline::applyGeometry(card, a, false).isSameAs(card));
    EXPECT_TRUE(ImagePipeline::applyTone(card, a).isSameAs(card));
    EXPECT_TRUE(ImagePipeline::applyColor(card, a).isSameAs(card));
    EXPECT_TRUE(pipeline.applyLUT(card, a).isSameAs(card));
    EXPECT_TRUE(pipeline.applyLook(card, a, 1600).isSameAs(card));
    EXPECT_TRUE(pipeline.applyDetail(card, a)->isSameAs(card));
    EXPECT_TRUE(pipeline.applyDetailCancellable(card, a, [] { return true; }).isSameAs(card));
    EXPECT_TRUE(ImagePipeline::applyFinish(card, a).isSameAs(card));
    EXPECT_TRUE(pipeline.render(card, a, 4096)->isSameAs(card));
    // One trace spans all the calls above, so a stage that adds a filter with neutral values fails
    // here.
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(ImagePipelineTest, IntegralCropKeepsAFractionalExtentAndCutsAnUnboundedOne) {
    // Cropping to a rectangle that holds the whole extent cuts nothing away.
    const Image card = testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25});
    EXPECT_TRUE(pipeline.render(card, EditAdjustments{}, 4096)->isSameAs(card));
    // A constant colour has no edges to round to whole pixels, so the crop must hand the image
    // back as it is.
    const Image unbounded = Image::constantColor({0.5f, 0.5f, 0.5f, 1});
    EXPECT_TRUE(ImagePipeline::cropToIntegralExtent(unbounded).isSameAs(unbounded));
}

TEST_F(ImagePipelineTest, ExposureIsClampedButItsThresholdUsesTheStoredValue) {
    struct Case {
        double exposure;
        double ev;  // NaN: no filter
    };
    // The range ends at 2.5 either way, so 4 becomes 2.5. The threshold lies on the magnitude and
    // 0.001 itself is still too small: -0.001 adds no filter, while 0.0011 adds one and reaches it
    // unrounded.
    for (const Case c : {Case{4, 2.5}, Case{-4, -2.5}, Case{1.25, 1.25}, Case{0.0005, NAN}, Case{-0.001, NAN},
                         Case{0.0011, 0.0011}}) {
        EditAdjustments a;
        a.exposure = c.exposure;
        FilterTrace trace;
        // The result can be dropped: the trace holds the filter as soon as the stage returns.
        ImagePipeline::applyTone(testCard(), a);
        if (std::isnan(c.ev))
            EXPECT_FALSE(trace.find("exposureAdjust")) << c.exposure;
        else
            EXPECT_DOUBLE_EQ(trace.find("exposureAdjust")->value("ev"), c.ev) << c.exposure;
    }
}

TEST_F(ImagePipelineTest, ContrastGoesThroughColourControls) {
    EditAdjustments a;
    a.contrast = 0.2;
    FilterTrace trace;
    ImagePipeline::applyTone(testCard(), a);
    const FilterRecord* controls = trace.find("colorControls");
    ASSERT_TRUE(controls);
    // A contrast of 0.2 gives 1 + 0.55 × 0.2 = 1.11. The same filter also carries saturation and
    // brightness, which must stay at their neutral 1 and 0.
    EXPECT_DOUBLE_EQ(controls->value("contrast"), 1.11);
    EXPECT_DOUBLE_EQ(controls->value("saturation"), 1);
    EXPECT_DOUBLE_EQ(controls->value("brightness"), 0);
}

TEST_F(ImagePipelineTest, PositiveHighlightsBrightenThroughTheCurveNegativeThroughTheAmount) {
    {
        FilterTrace trace;
        ImagePipeline::applyHighlightsShadows(testCard(), 0.5, 0);
        EXPECT_FALSE(trace.find("highlightShadowAdjust"));  // neutral amounts add no filter
        const FilterRecord* curve = trace.find("toneCurve");
        ASSERT_TRUE(curve);
        EXPECT_EQ(row(curve, "point2"), (std::vector<double>{0.5, 0.51}));
        // The third point rises from 0.75 by 0.16 × highlights: 0.5 gives 0.83 here, and 1 gives
        // the 0.91 expected at the end of the test.
        EXPECT_NEAR(row(curve, "point3")[1], 0.83, 1e-12);
        EXPECT_EQ(row(curve, "point3")[0], 0.75);
    }
    {
        FilterTrace trace;
        ImagePipeline::applyHighlightsShadows(testCard(), -1, 0.5);
        const FilterRecord* adjust = trace.find("highlightShadowAdjust");
        ASSERT_TRUE(adjust);
        // Highlights at -1 lower the amount from its neutral 1 to 0.08, and shadows at 0.5 give
        // 0.36. One filter carries both, and no curve is added for negative highlights.
        EXPECT_NEAR(adjust->value("highlightAmount"), 0.08, 1e-12);
        EXPECT_DOUBLE_EQ(adjust->value("shadowAmount"), 0.36);
        EXPECT_DOUBLE_EQ(adjust->value("radius"), 30);
        EXPECT_FALSE(trace.find("toneCurve"));
    }
    {
        // With shadows set, positive highlights leave the adjustment's own amount neutral.
        FilterTrace trace;
        ImagePipeline::applyHighlightsShadows(testCard(), 0.5, 0.5);
        const FilterRecord* adjust = trace.find("highlightShadowAdjust");
        ASSERT_TRUE(adjust);
        EXPECT_DOUBLE_EQ(adjust->value("highlightAmount"), 1);
        EXPECT_DOUBLE_EQ(adjust->value("shadowAmount"), 0.36);
        // Both filters run in this case, the curve for the highlights and the adjustment for the
        // shadows.
        EXPECT_TRUE(trace.find("toneCurve"));
    }
    // Out-of-range values clamp: highlights 3 acts as 1 (curve top point 0.91).
    FilterTrace trace;
    ImagePipeline::applyHighlightsShadows(testCard(), 3, 0);
    EXPECT_NEAR(row(trace.find("toneCurve"), "point3")[1], 0.91, 1e-12);
}

TEST_F(ImagePipelineTest, BlacksAndWhitesStretchTheInputAndKeepTheTop) {
    EditAdjustments a;
    a.blacks = -1;
    a.whites = 1;
    FilterTrace trace;
    // One channel for each part of the stretch: 0.1 lies below the new black point, 0.5 in the
    // middle, and 1.0 above the new white point.
    const Image ramp = solidLinear(4, 4, 0.1f, 0.5f, 1.0f);
    const Image out = ImagePipeline::applyTone(ramp, a);
    const FilterRecord* stretch = trace.find("colorMatrix");
    ASSERT_TRUE(stretch);
    // Blacks at -1 put the low end at 0.18 and whites at 1 put the high end at 0.82, a span of
    // 0.64. The matrix computes (x - 0.18) / 0.64, so the slope is 1.5625 and the bias -0.28125.
    EXPECT_NEAR(stretch->values("r")[0], 1 / 0.64, 1e-6);
    EXPECT_NEAR(stretch->values("bias")[0], -0.18 / 0.64, 1e-6);
    EXPECT_EQ(trace.count("colorMatrix"), 1);  // the fade is the identity
    EXPECT_TRUE(trace.find("colorClamp"));
    EXPECT_FALSE(trace.find("gammaAdjust"));
    const Color c = straightPixel(out, 1, 1);
    // The stretch takes 0.1 to -0.125, which has to be raised to 0. The 1.0 becomes about 1.28 and
    // must survive, so the clamp may act on the bottom only.
    EXPECT_EQ(c[0], 0);                              // below lo: black
    EXPECT_NEAR(c[1], (0.5 - 0.18) / 0.64, 1e-5);    // stretched
    EXPECT_NEAR(c[2], (1.0 - 0.18) / 0.64, 1e-5);    // above 1, not clipped
    EXPECT_NEAR(c[3], 1, 1e-6);
}

TEST_F(ImagePipelineTest, PositiveBlacksAndNegativeWhitesFadeTheOutput) {
    EditAdjustments a;
    a.blacks = 0.5;
    a.whites = -0.5;
    FilterTrace trace;
    const Image out = ImagePipeline::applyTone(solidLinear(4, 4, 0, 1, 0.5f), a);
    EXPECT_EQ(trace.count("colorMatrix"), 1);  // the input stretch is the identity
    const Color c = straightPixel(out, 1, 1);
    // The fade computes 0.06 + 0.88 × x: 0 rises to 0.06, 1 drops to 0.94, and 0.5 stays where it
    // is.
    EXPECT_NEAR(c[0], 0.06, 1e-6);
    EXPECT_NEAR(c[1], 0.94, 1e-6);
    EXPECT_NEAR(c[2], 0.06 + 0.5 * 0.88, 1e-6);
}

TEST_F(ImagePipelineTest, MidtonesSetTheGammaPower) {
    // The power is 2 to the -0.85 × gamma, and 0.5548 is 2 to the -0.85. A gamma of 5 must give
    // the same power as 1, which shows the clamp. Positive gamma brightens, since a power below 1
    // raises values between 0 and 1.
    for (auto [gamma, power] : {std::pair{1.0, 0.55478473603392}, {-1.0, std::exp2(0.85)}, {5.0, 0.55478473603392}}) {
        FilterTrace trace;
        ImagePipeline::applyBlacksWhitesGamma(testCard(), 0, 0, gamma);
        ASSERT_TRUE(trace.find("gammaAdjust"));
        EXPECT_NEAR(trace.find("gammaAdjust")->value("power"), power, 1e-6) << gamma;
    }
}

TEST_F(ImagePipelineTest, ToneStepsNeverChangeTheExtent) {
    // The extent is fractional on purpose: a step that rounded it outwards or let a radius widen
    // it would show in the comparison.
    const Image card = testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25});
    EditAdjustments a;
    a.exposure = 0.3, a.contrast = 0.1, a.highlights = 0.4, a.shadows = 0.6, a.blacks = -0.3, a.whites = 0.2;
    a.gamma = 0.3;
    EXPECT_EQ(ImagePipeline::applyTone(card, a).extent(), card.extent());
    // Run again with the other sign, because positive highlights go through the curve and negative
    // ones through the highlight amount.
    a.highlights = -0.6;
    EXPECT_EQ(ImagePipeline::applyTone(card, a).extent(), card.extent());
}

TEST_F(ImagePipelineTest, ColourStageParameters) {
    struct Case {
        const char* filter;
        const char* parameter;
        std::function<void(EditAdjustments&)> set;
        std::vector<double> expected;
    };
    // Warmth moves the neutral by 3500 K from 6500 while the target stays put, and tint moves it
    // by 90 per unit, so -0.5 gives -45. Saturation is 1 + 0.85 × the value clamped to -1…1: -3
    // acts as -1 and gives 0.15.
    const std::vector<Case> cases{
        {"temperatureAndTint", "neutral", [](auto& a) { a.warmth = 1; }, {10000, 0}},
        {"temperatureAndTint", "targetNeutral", [](auto& a) { a.warmth = 1; }, {6500, 0}},
        {"temperatureAndTint", "neutral", [](auto& a) { a.tint = -0.5; }, {6500, -45}},
        {"colorControls", "saturation", [](auto& a) { a.saturation = -3; }, {0.15}},
        {"colorControls", "saturation", [](auto& a) { a.saturation = 1; }, {1.85}},
        {"vibrance", "amount", [](auto& a) { a.vibrance = 2; }, {0.22}},
    };
    for (const Case& c : cases) {
        EditAdjustments a;
        c.set(a);
        FilterTrace trace;
        ImagePipeline::applyColor(testCard(), a);
        ASSERT_TRUE(trace.find(c.filter)) << c.filter;
        const std::vector<double> values = trace.find(c.filter)->values(c.parameter);
        // The sizes must agree before the loop, which indexes both lists by the length of the
        // first.
        ASSERT_EQ(values.size(), c.expected.size()) << c.filter;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.expected[i], 1e-9) << c.filter;
    }
}

TEST_F(ImagePipelineTest, WarmthRaisesRedAndLowersBlueOnGrey) {
    EditAdjustments a;
    a.warmth = 0.5;
    // Grey starts with equal channels, so a difference between red and blue can come only from the
    // warmth.
    const Color c = straightPixel(ImagePipeline::applyColor(solidGrey(4, 4, 0.3f), a), 1, 1);
    EXPECT_GT(c[0], 0.3f);
    EXPECT_LT(c[2], 0.3f);
}

TEST_F(ImagePipelineTest, ColourMixerRunsOnlyWithAnActiveBand) {
    EditAdjustments a;
    // Too small a value to make the band active: the stage must return the input and record
    // nothing. The same trace stays open for the second half, where the mixer has to appear.
    a.colorMixer.red.saturation = 0.0005;
    FilterTrace trace;
    const Image card = testCard();
    EXPECT_TRUE(ImagePipeline::applyColor(card, a).isSameAs(card));
    EXPECT_TRUE(trace.records().empty());
    EXPECT_FALSE(trace.find("colorMixer"));
    a.colorMixer.red.saturation = -1;
    const Image red = solidLinear(4, 4, 0.6f, 0.05f, 0.05f);
    const Color out = straightPixel(ImagePipeline::applyColor(red, a), 1, 1);
    EXPECT_TRUE(trace.find("colorMixer"));
    // Red stands 0.55 above green in the input (0.6 - 0.05). With the band's saturation at -1,
    // less than half of that, 0.275, may remain.
    EXPECT_LT(out[0] - out[1], 0.55f * 0.5f);  // much less red
}

TEST_F(ImagePipelineTest, OutOfRangeValuesFromAFileReachNoPixelAsNaN) {
    // Every value a file may hold at the extremes; kelvins of 6500 + 3500 × warmth
    // far below zero included.
    for (double v : {1e308, -1e308, -5.0, 1e6}) {
        // At 1e308 even a plain multiplication such as 3500 × warmth overflows to infinity, and
        // infinities can turn into NaN in later arithmetic.
        EditAdjustments a;
        a.exposure = a.contrast = a.highlights = a.shadows = a.blacks = a.whites = a.gamma = v;
        a.warmth = a.tint = a.saturation = a.vibrance = v;
        // Colour works on the output of tone, so a bad value made in the first stage would carry
        // through to the check.
        const Image out = ImagePipeline::applyColor(ImagePipeline::applyTone(testCard(), a), a);
        EXPECT_TRUE(allPixelsFinite(out)) << v;
    }
    EditAdjustments cold;
    // Set alone, so that the negative temperature of -11000 K is tested without the other
    // extremes.
    cold.warmth = -5;  // 6500 − 17500 K
    EXPECT_TRUE(allPixelsFinite(ImagePipeline::applyColor(testCard(), cold)));
}

TEST_F(ImagePipelineTest, RenderCGImageMovesToTheOriginAndRendersWholePixels) {
    const Image image = solidGrey(200, 100, 0.5f).cropped({0, 0, 100.4, 50}).translated(-3.5, 10.2);
    ASSERT_NEAR(image.extent().x, -3.5, 1e-9);
    const Image fixed = pipeline.renderCGImage(image);
    // The width of 100.4 rounds up to 101. The height shows that the move comes before the
    // rounding: rounded outwards in its old place, 10.2 to 60.2 would have become 51 rows instead
    // of 50.
    EXPECT_EQ(fixed.extent(), Rect({0, 0, 101, 50}));
    ASSERT_TRUE(fixed.backingBitmap());
    EXPECT_EQ(fixed.backingBitmap()->width(), 101);
    EXPECT_EQ(fixed.backingBitmap()->height(), 50);

    // An image one pixel wide is moved to the origin but not rendered, hence no backing bitmap.
    const Image thin = solidGrey(1, 30, 0.5f).translated(5, 5);
    const Image moved = pipeline.renderCGImage(thin);
    EXPECT_EQ(moved.extent(), Rect({0, 0, 1, 30}));
    EXPECT_FALSE(moved.backingBitmap());
}

namespace {

// A cube of side n whose entries are f(r, g, b) over the 0…1 grid.
PreparedLUT makeCube(std::int64_t n, const std::function<std::array<float, 3>(float, float, float)>& f) {
    auto entries = std::make_shared<std::vector<float>>();
    // A side of 1 would divide by zero; its single entry is then taken at 0.
    const float step = n > 1 ? 1.f / float(n - 1) : 0.f;
    // Red runs fastest, then green, then blue, so the entry for (r, g, b) is number r + n × (g + n
    // × b). Each entry has four floats, the last an alpha of 1.
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t g = 0; g < n; ++g)
            for (std::int64_t r = 0; r < n; ++r) {
                const auto c = f(float(r) * step, float(g) * step, float(b) * step);
                entries->insert(entries->end(), {c[0], c[1], c[2], 1.f});
            }
    return PreparedLUT{n, std::move(entries)};
}

}  // namespace

TEST_F(ImagePipelineTest, LUTStageLooksUpSRGBValuesAndKeepsTheExtent) {
    const QUuid invert = QUuid::createUuid();
    luts.registerLUT(invert, QStringLiteral("invert.cube"),
                     makeCube(17, [](float r, float g, float b) { return std::array{1 - r, 1 - g, 1 - b}; }));
    const Image card = testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25});
    EditAdjustments a;
    a.lutID = invert;
    FilterTrace trace;
    const Image out = pipeline.applyLUT(card, a);
    ASSERT_TRUE(trace.find("colorCube"));
    EXPECT_EQ(trace.find("colorCube")->value("dimension"), 17);
    EXPECT_EQ(out.extent(), card.extent());
    // Both bitmaps have the same size, because the extents were just found equal, so one pair of
    // loop bounds serves for the two.
    const Bitmap before = renderExtent(card), after = renderExtent(out);
    // Inverting the encoded value gives 255 - v in the bytes, 64 to 191 for example. A lookup on
    // linear values would give about 249 there. The tolerance of 1 covers rounding.
    for (int y = 0; y < before.height(); y += 7)
        for (int x = 0; x < before.width(); x += 7)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(after.row(y)[4 * x + k], 255 - before.row(y)[4 * x + k], 1);
}

TEST_F(ImagePipelineTest, LUTStageEncodesLooksUpAndDecodesEachChannelAsTheCurveDoes) {
    // A grade that leaves 0…1 at both ends, so that decoding meets values outside it.
    const QUuid grade = QUuid::createUuid();
    luts.registerLUT(grade, QStringLiteral("grade.cube"), makeCube(9, [](float r, float g, float b) {
                         return std::array{1.2f * r - 0.1f, std::sqrt(g), 0.05f + 0.9f * b * b};
                     }));
    EditAdjustments a;
    a.lutID = grade;
    // The probe's pixels do not matter. It only gives the stage an image to attach its colour
    // function to, so that the test can call that function on floats of its own.
    const Image probe = Image::fromBitmap(*Bitmap::allocate(1, 1));
    auto run = pendingColorRun(pipeline.applyLUT(probe, a));
    ASSERT_TRUE(run);
    // Pixels are converted two at a time where the processor allows: every pixel, in
    // either place of a pair, must get what the table curve gives it channel by
    // channel around the cube, unclamped: near black and the curve's joints, at 0 and
    // 1, beyond them, NaN, and a row of odd length.
    const float values[] = {0.f, -0.f, 1e-6f, 0.0031308f, 0.0031309f, 0.04f, 0.04045f, 0.0405f, 0.2f,
                            0.5f, 0.73f, 0.999f, 1.f, 1.0001f, 3.f, -0.2f, NAN, INFINITY};
    std::vector<float> pixels;
    // A fixed seed makes the same pixels on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shift skips the low bits, which repeat soonest in
    // such a generator.
    std::uint32_t state = 7;
    auto pick = [&] {
        state = state * 1664525u + 1013904223u;
        return values[(state >> 8) % std::size(values)];
    };
    // With the 64 ramp pixels below this makes 465, an odd number, so the last pixel has no
    // partner. Every fifth pixel has an alpha of 0.5, to show that the channel is handled like the
    // rest.
    for (int i = 0; i < 401; ++i) pixels.insert(pixels.end(), {pick(), pick(), pick(), i % 5 == 0 ? 0.5f : 1.f});
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {i / 63.f, (63 - i) / 63.f, i % 8 / 7.f, 1.f});
    std::vector<float> want = pixels;
    const SRGBCurve& curve = SRGBCurve::shared();
    const PreparedLUT cube = *luts.preparedLUT(grade);
    // The reference result: encode each channel, look up a single pixel, decode each channel.
    // Passing one pixel at a time keeps any pairing out of the expected values.
    for (std::size_t i = 0; i < want.size(); i += 4) {
        for (int k = 0; k < 3; ++k) want[i + k] = curve.encode(want[i + k]);
        applyColorCube(cube, want.data() + i, 1);
        for (int k = 0; k < 3; ++k) want[i + k] = curve.decode(want[i + k]);
    }
    run->function(pixels.data(), int(pixels.size() / 4), 0, 0);
    // Bits are compared instead of values, because NaN never equals itself and -0 equals 0, so ==
    // would reject a right NaN and miss a wrong sign.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(pixels[i]), std::bit_cast<std::uint32_t>(want[i]))
            << "pixel " << i / 4 << " channel " << i % 4 << ": " << pixels[i] << " against " << want[i];
}

TEST_F(ImagePipelineTest, UnknownOrUnusableLUTsLeaveTheImage) {
    const QUuid tiny = QUuid::createUuid(), broken = QUuid::createUuid();
    // If this cube were applied, the whole card would turn black.
    luts.registerLUT(tiny, QStringLiteral("tiny.cube"), makeCube(1, [](float, float, float) {
                         return std::array{0.f, 0.f, 0.f};
                     }));
    luts.registerLUT(broken, QStringLiteral("/nonexistent/broken.cube"));
    const Image card = testCard();
    FilterTrace trace;
    // The first id was never registered, the second has a cube of side 1, and the third names a
    // path with no file to load. In each case the stage must return its input and add no filter.
    for (const QUuid& id : {QUuid::createUuid(), tiny, broken}) {
        EditAdjustments a;
        a.lutID = id;
        EXPECT_TRUE(pipeline.applyLUT(card, a).isSameAs(card));
    }
    EXPECT_TRUE(trace.records().empty());
}
