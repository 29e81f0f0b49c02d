#pragma once
#include "Platform/Imaging/Geometry.h"

#include <vector>

// Where the brush stamps its discs along one segment of a stroke, in mask pixels.
//
//   D = to − from, dist = |D|, spacing = max(1, 0.55 × radius),
//   n = ⌈dist / spacing⌉ (at least 1 when dist > 0.5);
//   dist ≤ 0.5 (a click, or a move too short to count): one stamp at `to`;
//   otherwise n + 1 stamps: `from`, then from + D × i / n for i = 1 … n (the last at `to`).
//
// So a 100 px segment at radius 28 makes 8 stamps, and neighbouring discs overlap by
// about half a radius, leaving no gaps however fast the pointer moves. A radius that
// is not a number counts as 1; a point that is not finite gives one stamp at `to`.
namespace quill {

inline constexpr double kInpaintStampSpacingFactor = 0.55;
inline constexpr double kInpaintSegmentMinimumLength = 0.5;

std::vector<Point> inpaintStampCentres(Point from, Point to, double radius);

}  // namespace quill
