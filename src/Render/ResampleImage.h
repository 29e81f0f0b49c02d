#pragma once
#include "Platform/Imaging/Image.h"

// The stretch the lens blur uses throughout: an image laid onto a rectangle.
//
// resampleImage(image, target): with S the image's integral extent, when S is more
// than 1 pixel wide and high, the image (clamped to its extent, so the border does
// not fade) is moved to the origin, scaled by (target.width / S.width,
// target.height / S.height) independently (bilinear) and moved to the target's
// origin, cropped to the target. An image already lying on the target comes back
// cropped to it, unresampled. An unbounded image is just cropped to the target.
// Otherwise (empty, 1 pixel or less on a side) an opaque black image over the
// target: depth 0, the farthest.
namespace quill {

Image resampleImage(const Image& image, const Rect& target);

}  // namespace quill
