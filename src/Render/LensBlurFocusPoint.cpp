/*
 * Converts a click on the framed output into picture coordinates by scaling it to output pixels,
 * subtracting the border and dividing by the unframed size.
 */
#include "Render/LensBlurFocusPoint.h"

#include "Render/GeometryStage.h"
#include "Render/PhotoFrame.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

double unit(double v) { return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0); }

}  // namespace

Point normalizedPointExcludingFrame(const EditAdjustments& adjustments, Point point, Size sourceSize) {
    // Replaced up front because one return below passes the point on unclamped.
    if (std::isnan(point.x)) point.x = 0.5;
    if (std::isnan(point.y)) point.y = 0.5;
    if (adjustments.frameStyle == PhotoFrameStyle::none || !(sourceSize.width > 1 && sourceSize.height > 1))
        return {unit(point.x), unit(point.y)};
    const Size inner = geometryOutputSize(sourceSize, adjustments, false);
    const Size outer = geometryOutputSize(sourceSize, adjustments, true);
    if (!(inner.width > 1 && inner.height > 1 && outer.width > 1 && outer.height > 1)) return point;
    const double s =
        frameBorderWidths(adjustments.frameStyle, adjustments.frameThickness, std::min(inner.width, inner.height)).side;
    // With outer 1100, inner 1000 and s = 50, 0.5 stays 0.5, while 0.02 lies on the border (22 −
    // 50 < 0) and becomes 0.
    return {std::clamp((point.x * outer.width - s) / inner.width, 0.0, 1.0),
            std::clamp((point.y * outer.height - s) / inner.height, 0.0, 1.0)};
}

}  // namespace quill
