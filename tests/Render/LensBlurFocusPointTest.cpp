// Clicks in the framed output re-expressed in the unframed picture.
#include "Render/LensBlurFocusPoint.h"

#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;

TEST(LensBlurFocusPoint, PointsMoveOffTheFrame) {
    EditAdjustments plain;
    EXPECT_EQ(normalizedPointExcludingFrame(plain, {1.4, -0.2}, {400, 400}), (Point{1, 0}));
    EXPECT_EQ(normalizedPointExcludingFrame(plain, {NAN, 0.3}, {400, 400}), (Point{0.5, 0.3}));

    EditAdjustments framed;
    framed.frameStyle = PhotoFrameStyle::instantWhite;
    framed.cropAspect = CropAspectRatio::square;
    const Size source{400, 400};
    const Size inner = geometryOutputSize(source, framed, false);
    const Size outer = geometryOutputSize(source, framed, true);
    const FrameBorderWidths w = frameBorderWidths(framed.frameStyle, framed.frameThickness, inner.width);
    ASSERT_GT(w.bottom, w.side);
    // The centre of the framed output: x stays 0.5, y moves down by half the extra
    // bottom border, since only the side border is taken off.
    const Point centre = normalizedPointExcludingFrame(framed, {0.5, 0.5}, source);
    EXPECT_NEAR(centre.x, 0.5, 0.003);
    EXPECT_NEAR(centre.y, (0.5 * outer.height - w.side) / inner.height, 1e-12);
    // (the drawn frame is whole pixels, so this is the formula up to that rounding)
    EXPECT_NEAR(centre.y, 0.5 + (w.bottom - w.side) / (2 * inner.height), 0.003);
    EXPECT_NEAR(centre.x, (0.5 * outer.width - w.side) / inner.width, 1e-12);
    // A click on the frame lands on the picture's edge.
    EXPECT_EQ(normalizedPointExcludingFrame(framed, {0, 1}, source), (Point{0, 1}));
    // A source of 1 pixel: clamped only.
    EXPECT_EQ(normalizedPointExcludingFrame(framed, {0.25, 2}, {1, 400}), (Point{0.25, 1}));
}
