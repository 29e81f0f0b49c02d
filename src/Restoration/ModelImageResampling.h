#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageHelpers.h"

// Resampling around model runs: the reduced copy a detector searches, and the
// square a fixed-size network is fed with and the way back. Graphs only, nothing
// rendered; none fails. Resampling is bilinear (Image::transformed).
namespace quill {

// The reduced copy for detection is downscaled() of ImageHelpers.h.

// The image stretched to side × side at the origin (aspect not kept), cropped to
// (0, 0, side, side); an image 1 pixel or less wide or high comes back unchanged.
Image fitToSquare(const Image& image, double side);

// `output` stretched onto `target`: scaled by (target.w / max(1, O.w),
// target.h / max(1, O.h)) for output extent O, moved so that O's origin lands on
// target's, cropped to target.
Image mapBack(const Image& output, const Rect& target);

}  // namespace quill
