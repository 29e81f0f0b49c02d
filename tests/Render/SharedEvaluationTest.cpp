#include "RenderTestSupport.h"

#include "Render/PhotoFilters.h"
#include "Render/SharedEvaluation.h"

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
