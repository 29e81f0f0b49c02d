#pragma once
#include "Platform/Imaging/Image.h"

// The "regions" exposure of the lens blur: near and far parts of the scene get
// their own exposure change, mixed by a far weight.
//
// applyDepthRegionExposure(image, far weight, near EV, far EV): with n and f the
// EVs clamped to ±2 (NaN as 0), per pixel of the image's integral extent E:
//   farW = clamp(weight red, 0, 1), ev = n (1 − farW) + f farW, colour × 2^ev
//   (alpha unchanged). Outside the weight's extent farW is 0.
// The image itself when |n| and |f| are both 0.001 or less, or when E is 1 pixel or
// less on a side (or unbounded). The result is cropped to E.
namespace quill {

// "depthRegionExposure" (nearEV, farEV), with the clamped values.
Image applyDepthRegionExposure(const Image& image, const Image& farWeight, double nearEV, double farEV);

}  // namespace quill
