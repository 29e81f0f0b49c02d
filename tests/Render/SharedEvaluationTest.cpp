#include "RenderTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"
#include "Render/PhotoFilters.h"
#include "Render/SharedEvaluation.h"

#include <atomic>
#include <cstdlib>

using namespace quill;
using namespace quill::test;

TEST(SharedEvaluation, KeepsPixelsAndExtentAndLeavesUnboundedImages) {
    const Image card = filters::vibrance(testCard().translated(0.25, 0.5).cropped({0.25, 0.5, 40.5, 30.25}), 0.5);
    const Image shared = sharedEvaluation(card);
    EXPECT_FALSE(shared.isSameAs(card));
    EXPECT_EQ(shared.extent(), card.extent());
    EXPECT_EQ(renderExtent(shared), renderExtent(card));
    // Rendered in parts, as strips of a large render are.
    const Color a = straightPixel(shared, 13, 7), b = straightPixel(card, 13, 7);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(a[k], b[k]);
    const Image unbounded = Image::constantColor({0.2f, 0.3f, 0.4f, 1});
    EXPECT_TRUE(sharedEvaluation(unbounded).isSameAs(unbounded));
}

namespace {

// The typical chain of an edit whose look blend, clarity and sharpening all read a
// shared image, with a counting step at the start of the colour stage.
Image countedChain(const ImagePipeline& pipeline, const Image& photo, std::atomic<std::int64_t>& evaluated) {
    EditAdjustments a;
    a.exposure = 0.3;
    a.contrast = 0.1;
    a.saturation = 0.2;
    a.colorMixer.orange = {0.1, -0.2, 0.15};
    a.look = PhotoLook::sepia;
    a.lookIntensity = 0.5;
    a.clarity = 0.3;
    a.sharpen = 0.3;
    a.vignette = 0.4;
    a.filmGrain = FilmGrainPreset::medium;
    a.filmGrainStrength = 0.3;
    Image out = ImagePipeline::applyTone(photo, a);
    out = applyColorFunction(out, [&evaluated](float*, int n, std::int64_t, std::int64_t) { evaluated += n; });
    out = ImagePipeline::applyColor(out, a);
    out = pipeline.applyLook(out, a, 1600);
    out = pipeline.applyDetailCancellable(out, a, [] { return true; });
    return ImagePipeline::applyFinish(ImagePipeline::cropToIntegralExtent(out), a);
}

}  // namespace

TEST(SharedEvaluation, TheColourChainRunsOncePerPixelOfEachStripWhateverItsReaders) {
    LUTCubeCache luts;
    const ImagePipeline pipeline(luts);
    const int w = 320, h = 240;
    const Image photo = testCard(w, h);
    std::atomic<std::int64_t> evaluated{0};
    const Image edited = countedChain(pipeline, photo, evaluated);
    const Rect rect{0, 0, double(w), double(h)};

    auto whole = RenderContext().renderBitmap(edited, rect);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(evaluated.load(), std::int64_t(w) * h);

    // Two strips: the second takes the rows both need (the margin the blurs need
    // around each strip) from the first strip's shared planes, so every pixel is
    // still computed once, however many filters read the shared images.
    evaluated = 0;
    auto striped = RenderContext(Bitmap::kDefaultPixelBudget, std::int64_t(w) * 120).renderBitmap(edited, rect);
    ASSERT_TRUE(striped.has_value());
    EXPECT_EQ(evaluated.load(), std::int64_t(w) * h);
    // And in strips too narrow for the margins (each strip then reaches past the one
    // before): the carried rows still serve, nothing is computed three times.
    evaluated = 0;
    auto narrow = RenderContext(Bitmap::kDefaultPixelBudget, std::int64_t(w) * 64).renderBitmap(edited, rect);
    ASSERT_TRUE(narrow.has_value());
    constexpr int kMargin = 56;  // clarity's blur reach plus sharpening's
    EXPECT_LE(evaluated.load(), std::int64_t(w) * (h + 2 * kMargin));
    // The same picture (the wide blur's running sums round differently from another
    // starting row, by a level at most).
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 4; ++i) {
            ASSERT_LE(std::abs(whole->row(y)[i] - striped->row(y)[i]), 1) << y << " " << i;
            ASSERT_LE(std::abs(whole->row(y)[i] - narrow->row(y)[i]), 1) << y << " " << i;
        }
}
