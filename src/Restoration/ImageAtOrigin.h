#pragma once
#include "Platform/Imaging/Image.h"

namespace quill {

// An image moved to the origin the way the denoise and deblur services keep their
// images: the extent rounded outward to whole pixels, the image shifted by minus
// that rectangle's minimum corner (a whole-pixel shift, nothing resampled) and
// cropped to (0, 0, W, H) of the rectangle. Empty and unbounded images come back
// unchanged. Builds a graph only; never fails.
Image imageAtOrigin(const Image& image);

}  // namespace quill
