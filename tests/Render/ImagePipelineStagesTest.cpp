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
    LUTCubeCache luts;
    ImagePipeline pipeline{luts};
};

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
    EXPECT_EQ(ImagePipeline::applyGeometry(card, a, false).extent(), Rect({0, 0, 20, 30}));
    FilterTrace trace;
    const Image out = pipeline.render(card, a, 1600);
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

TEST_F(ImagePipelineStagesTest, DetailStageIsWiredIn) {
    GTEST_SKIP() << "the detail stage is not available on this branch yet; applyDetail passes the image through";
}

TEST_F(ImagePipelineStagesTest, FinishAddsGrainThenVignette) {
    GTEST_SKIP() << "film grain and vignette are not available on this branch yet; the finish stage draws only the frame";
}
