#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"

// The geometry stage's resampling when its input is the decoded photo itself (a
// bitmap-backed image, the usual case): each output row is sampled straight from the
// 8-bit pixels while the row is rendered, so turning or straightening a full-size
// photo needs no float copy of the whole photo. Bilinear, with the edge pixels
// repeated outwards (as an image clamped to its extent); at whole-pixel positions
// (quarter turns, flips) the samples are the source pixels exactly.
namespace quill {

// `bitmap` (extent (0, 0, width, height)) under `transform`, limited to `extent`:
// pixels whose centres lie outside it are transparent.
Image warpedBitmap(const Bitmap& bitmap, const AffineTransform& transform, const Rect& extent);

}  // namespace quill
