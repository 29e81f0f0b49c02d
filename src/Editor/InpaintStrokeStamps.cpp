/*
 * Spreads stamp centres evenly along a segment by rounding the number of steps up, so the actual
 * step never exceeds the chosen spacing.
 */
#include "Editor/InpaintStrokeStamps.h"

#include <algorithm>
#include <cmath>

namespace quill {

std::vector<Point> inpaintStampCentres(Point from, Point to, double radius) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double dist = std::hypot(dx, dy);
    // The negated comparison also catches a NaN distance, which would otherwise reach the integer
    // conversion below.
    if (!(dist > kInpaintSegmentMinimumLength) || !std::isfinite(dist)) return {to};
    const double spacing = std::max(1.0, kInpaintStampSpacingFactor * (std::isnan(radius) ? 1.0 : radius));
    const int n = std::max(1, int(std::ceil(dist / spacing)));
    std::vector<Point> centres;
    centres.reserve(std::size_t(n) + 1);
    centres.push_back(from);
    for (int i = 1; i <= n; ++i) centres.push_back({from.x + dx * i / n, from.y + dy * i / n});
    return centres;
}

}  // namespace quill
