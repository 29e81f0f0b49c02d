/*
 * Applies photo looks through ImagePipeline::applyLook and judges them by the rendered pixels, by
 * the filters a FilterTrace recorded, and by whether the input image itself came back. The fixture
 * builds fresh EditAdjustments for each call, so no look or intensity carries over between calls.
 * A trace has to exist before the look it observes is applied.
 */
#include "RenderTestSupport.h"

#include "Platform/Imaging/Dither.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <cmath>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

class LooksTest : public ::testing::Test {
protected:
    Image look(const Image& image, PhotoLook which, double intensity = 1, double dotSize = 2) const {
        EditAdjustments a;
        a.look = which;
        a.lookIntensity = intensity;
        a.ditherDotSize = dotSize;
        // The dither test hands the same 1600 to applyDither and compares bitmaps exactly, so
        // change both together.
        return pipeline.applyLook(image, a, 1600);
    }
    // Must stay declared before pipeline: members are initialised in declaration order, and
    // pipeline's initialiser uses luts.
    LUTCubeCache luts;
    ImagePipeline pipeline{luts};
};

// PhotoLook::none is left out, as it returns its input and would fail the test that every look
// changes the photo. A new look is covered by the loops only once it is added here.
constexpr PhotoLook kAllLooks[] = {PhotoLook::mono,     PhotoLook::yellow,   PhotoLook::red,       PhotoLook::green,
                                   PhotoLook::sepia,    PhotoLook::selenium, PhotoLook::gold,      PhotoLook::dramatic,
                                   PhotoLook::dither,   PhotoLook::intense,  PhotoLook::dokument,  PhotoLook::gentleClean};

std::string name(PhotoLook look) { return rawValue(look).toStdString(); }

}  // namespace

TEST_F(LooksTest, EveryLookKeepsTheExtentAndChangesThePhoto) {
    // Origin and size are fractional, so a look that rounds its extent to whole pixels fails the
    // exact comparison below.
    const Image card = testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25});
    for (PhotoLook which : kAllLooks) {
        for (double intensity : {1.0, 0.5}) {
            const Image out = look(card, which, intensity);
            EXPECT_EQ(out.extent(), card.extent()) << name(which) << " " << intensity;
            EXPECT_FALSE(out.isSameAs(card)) << name(which);
            EXPECT_TRUE(allPixelsFinite(out)) << name(which);
        }
    }
}

TEST_F(LooksTest, NoLookOrAVanishingIntensityGivesTheSameImage) {
    const Image card = testCard();
    FilterTrace trace;
    EXPECT_TRUE(look(card, PhotoLook::none).isSameAs(card));
    for (PhotoLook which : kAllLooks) {
        EXPECT_TRUE(look(card, which, 0.001).isSameAs(card)) << name(which);
        // NaN compares false with everything, so a check written only as "intensity below a limit"
        // would let it through.
        EXPECT_TRUE(look(card, which, std::numeric_limits<double>::quiet_NaN()).isSameAs(card)) << name(which);
    }
    // Returning the input is not enough: no filter may even be built on the way.
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(LooksTest, BlackAndWhiteLooksGiveEqualChannels) {
    for (PhotoLook which : {PhotoLook::mono, PhotoLook::yellow, PhotoLook::red, PhotoLook::green, PhotoLook::dramatic}) {
        const Bitmap out = renderExtent(look(testCard(), which));
        for (int y = 0; y < out.height(); y += 5)
            for (int x = 0; x < out.width(); x += 5) {
                const Rgba8 p = pixelAt(out, x, y);
                ASSERT_EQ(p[0], p[1]) << name(which);
                ASSERT_EQ(p[1], p[2]) << name(which);
            }
    }
}

TEST_F(LooksTest, IntensityBlendsByDissolveBelowTheTop) {
    const Image card = testCard();
    {
        // The inner block ends this trace before the next one starts, keeping the two sets of
        // records apart.
        FilterTrace trace;
        const Image full = look(card, PhotoLook::sepia, 0.999);
        EXPECT_FALSE(trace.find("dissolve"));
        EXPECT_EQ(renderExtent(full), renderExtent(look(card, PhotoLook::sepia, 1)));
    }
    FilterTrace trace;
    const Image half = look(card, PhotoLook::sepia, 0.5);
    ASSERT_TRUE(trace.find("dissolve"));
    EXPECT_DOUBLE_EQ(trace.find("dissolve")->value("time"), 0.5);
    const Color in = straightPixel(card, 20, 10), sepia = straightPixel(look(card, PhotoLook::sepia), 20, 10);
    const Color mixed = straightPixel(half, 20, 10);
    // At 0.5 the result is the plain mean of input and full sepia: channels of 0.2 and 0.6 would
    // give 0.4.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mixed[k], (in[k] + sepia[k]) / 2, 1e-5);
}

TEST_F(LooksTest, DitherIsNeverBlendedAndRoundsItsDotSize) {
    const Image card = testCard(64, 48);
    FilterTrace trace;
    // An intensity of 0.3 must have no effect here, since a blend with the photo would leave greys
    // between 0 and 255.
    const Bitmap dithered = renderExtent(look(card, PhotoLook::dither, 0.3));
    EXPECT_FALSE(trace.find("dissolve"));
    for (int y = 0; y < dithered.height(); ++y)
        for (int x = 0; x < dithered.width(); ++x) {
            const std::uint8_t v = pixelAt(dithered, x, y)[0];
            ASSERT_TRUE(v == 0 || v == 255);
        }
    const RenderContext context;
    // 2.5 rounds up to 3 dots, while 2.49 goes down to 2.
    EXPECT_EQ(renderExtent(look(card, PhotoLook::dither, 1, 2.5)), renderExtent(applyDither(card, context, 3, 1600)));
    EXPECT_EQ(renderExtent(look(card, PhotoLook::dither, 1, 2.49)), renderExtent(applyDither(card, context, 2, 1600)));
    // Dot sizes no integer holds are clamped before the conversion.
    for (double dot : {1e308, -1e308, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(look(card, PhotoLook::dither, 1, dot).extent(), card.extent());
}

TEST_F(LooksTest, ToningTintsGreyByItsGains) {
    const Image grey = solidGrey(8, 8, 0.3f);
    const Color gold = straightPixel(look(grey, PhotoLook::gold), 4, 4);
    // Dividing channels cancels the grey level they share, leaving only the gains: 1.12 / 0.94 is
    // about 1.191.
    EXPECT_NEAR(gold[0] / gold[1], 1.12 / 0.94, 1e-4);
    EXPECT_NEAR(gold[2] / gold[1], 0.58 / 0.94, 1e-4);
    const Color selenium = straightPixel(look(grey, PhotoLook::selenium), 4, 4);
    EXPECT_NEAR(selenium[2] / selenium[0], 1.08 / 0.92, 1e-4);
}

TEST_F(LooksTest, RecipesUseTheirFilters) {
    struct Case {
        PhotoLook look;
        std::vector<std::string> filters;
    };
    const std::vector<Case> cases{
        {PhotoLook::dramatic, {"colorMatrix", "colorControls", "colorControls", "highlightShadowAdjust", "vignette"}},
        {PhotoLook::intense, {"colorControls", "vibrance", "highlightShadowAdjust", "vignette"}},
        {PhotoLook::dokument, {"temperatureAndTint", "colorControls", "highlightShadowAdjust", "vibrance"}},
        {PhotoLook::gentleClean, {"exposureAdjust", "colorControls", "highlightShadowAdjust", "temperatureAndTint"}},
    };
    for (const Case& c : cases) {
        FilterTrace trace;
        // The result is dropped because the filters are recorded while the look is being built;
        // nothing needs rendering.
        look(testCard(), c.look);
        std::vector<std::string> names;
        for (const std::string& name : trace.names())
            if (name != "crop" && name != "clampToExtent") names.push_back(name);
        // Only the leading filters are compared: with four expected and six recorded, the last two
        // are ignored. The min keeps a shorter list short, so a missing filter still fails without
        // empty names padding the message.
        names.resize(std::min(names.size(), c.filters.size()));
        EXPECT_EQ(names, c.filters) << name(c.look);
    }
    FilterTrace trace;
    look(testCard(), PhotoLook::gentleClean);
    // The list of names would not notice a changed amount, so two of this recipe's settings are
    // pinned as numbers.
    EXPECT_NEAR(trace.find("highlightShadowAdjust")->value("highlightAmount"), 0.928, 1e-12);
    EXPECT_NEAR(trace.find("temperatureAndTint")->values("neutral")[0], 6640, 1e-9);
}
