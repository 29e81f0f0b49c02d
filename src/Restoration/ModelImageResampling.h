#pragma once
#include "Platform/Imaging/Image.h"

// Resampling around model runs: the reduced copy a detector searches, and the
// square a fixed-size network is fed with and the way back. Graphs only, nothing
// rendered; none fails. Resampling is bilinear (Image::transformed).
namespace quill {

// Longer side at most `maxSide`: with extent (X0, Y0, W, H) and L = max(W, H),
// the image unchanged when L ≤ maxSide or L ≤ 1, else scaled by s = maxSide / L
// and cropped to (X0·s, Y0·s, W·s, H·s).
Image downscaled(const Image& image, double maxSide);

// The image stretched to side × side at the origin (aspect not kept), cropped to
// (0, 0, side, side); an image 1 pixel or less wide or high comes back unchanged.
Image fitToSquare(const Image& image, double side);

// `output` stretched onto `target`: scaled by (target.w / max(1, O.w),
// target.h / max(1, O.h)) for output extent O, moved so that O's origin lands on
// target's, cropped to target.
Image mapBack(const Image& output, const Rect& target);

}  // namespace quill
