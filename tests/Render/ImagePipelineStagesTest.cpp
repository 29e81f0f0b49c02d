// The stages of the chain that other parts of the render work provide (geometry,
// detail, grain, vignette, frame): that the chain calls them, with its own values,
// in its order.
#include "RenderTestSupport.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <algorithm>

using namespace quill;
using namespace quill::test;

namespace {

class ImagePipelineStagesTest : public ::testing::Test {
protected:
    // Declared before pipeline, which is built from it: members are initialised in the order of
    // their declaration and destroyed in reverse.
    LUTCubeCache luts;
    ImagePipeline pipeline{luts};
};

// Gives the position of the first match, or -1 when the name is absent. As -1 is less than every
// real position, an order check alone would pass with the earlier filter missing, so the tests
// first assert that each index is at least 0.
std::ptrdiff_t indexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : it - names.begin();
}

}  // namespace

TEST_F(ImagePipelineStagesTest, GeometryComesFirstAndLeavesTheFrameToTheFinish) {
    EditAdjustments a;
    a.rotationDegrees = 90;
    a.frameStyle = PhotoFrameStyle::white;
    a.exposure = 0.5;
    const Image card = testCard(30, 20);
    // A quarter turn swaps the sides, 30 × 20 to 20 × 30. The size is exactly that although a
    // frame style is set, so geometry adds no frame.
    EXPECT_EQ(ImagePipeline::applyGeometry(card, a, false).extent(), Rect({0, 0, 20, 30}));
    FilterTrace trace;
    const Image out = *pipeline.render(card, a, 1600);
    const std::vector<std::string> names = trace.names();
    ASSERT_GE(indexOf(names, "quarterTurn"), 0);
    ASSERT_GE(indexOf(names, "exposureAdjust"), 0);
    ASSERT_GE(indexOf(names, "renderFrame"), 0);
    EXPECT_LT(indexOf(names, "quarterTurn"), indexOf(names, "exposureAdjust"));
    EXPECT_EQ(trace.count("renderFrame"), 1);
    EXPECT_EQ(names.back(), "renderFrame");  // nothing after the frame but an integral crop, if any
    // The frame enlarges the turned picture, and the result is whole pixels.
    EXPECT_GT(out.extent().width, 20);
    EXPECT_GT(out.extent().height, 30);
    EXPECT_EQ(out.extent(), out.extent().integral());
}

TEST_F(ImagePipelineStagesTest, DetailStageRunsInBothFormsAndInTheGentleCleanLook) {
    EditAdjustments a;
    a.clarity = 1;
    a.sharpen = 1;
    const Image card = testCard();
    // Form 0 is the call that returns an optional, form 1 the one that takes a callback. The
    // callback answers true throughout, and both masks must still run.
    for (int form = 0; form < 2; ++form) {
        FilterTrace trace;
        if (form == 0)
            ASSERT_TRUE(pipeline.applyDetail(card, a).has_value());
        else
            pipeline.applyDetailCancellable(card, a, [] { return true; });
        // An assertion, not an expectation, because the next line reads the second record by
        // index.
        ASSERT_EQ(trace.count("unsharpMask"), 2) << form;
        EXPECT_NEAR(trace.records()[1].value("radius"), 20, 1e-5);
    }
    FilterTrace trace;
    EditAdjustments gentle;
    gentle.look = PhotoLook::gentleClean;
    pipeline.applyLook(card, gentle, 1600);
    // The smoothing denoise then the sharpen step at 0.22 (radius 1.6 × 0.22 + 0.8).
    ASSERT_GE(trace.count("unsharpMask"), 1);
    // Any unsharpMask record may match: the radius is fixed here, not the place of the step.
    bool sharpenFound = false;
    for (const FilterRecord& r : trace.records())
        sharpenFound = sharpenFound || (r.name == "unsharpMask" && std::abs(r.value("radius") - 1.152) < 1e-5);
    EXPECT_TRUE(sharpenFound);
}

TEST_F(ImagePipelineStagesTest, FinishAddsGrainThenVignetteThenFrame) {
    EditAdjustments a;
    a.filmGrain = FilmGrainPreset::medium;
    a.filmGrainStrength = 0.4;
    a.vignette = 0.5;
    a.frameStyle = PhotoFrameStyle::black;
    FilterTrace trace;
    const Image out = ImagePipeline::applyFinish(testCard(40, 30), a);
    const std::vector<std::string> names = trace.names();
    ASSERT_GE(indexOf(names, "filmGrain"), 0);
    // The vignette shows in the trace as multiplyCompositing.
    ASSERT_GE(indexOf(names, "multiplyCompositing"), 0);
    ASSERT_GE(indexOf(names, "renderFrame"), 0);
    EXPECT_LT(indexOf(names, "filmGrain"), indexOf(names, "multiplyCompositing"));
    EXPECT_LT(indexOf(names, "multiplyCompositing"), indexOf(names, "renderFrame"));
    EXPECT_EQ(out.extent(), out.extent().integral());
    EXPECT_TRUE(allPixelsFinite(out));
}
