#pragma once
#include "Platform/Imaging/Image.h"

// A Gaussian blur whose strength follows a mask: the Gaussian bokeh of the lens blur.
//
// maskedVariableBlur(image, mask, radius): at each pixel of the image's extent the
// blur's standard deviation is σ = clamp(mask red, 0, 1) × radius (NaN as 0). It is
// made from a stack of whole-image Gaussian blurs ("gaussianBlur", which runs in
// time independent of its radius) at σ = radius / 8, / 4, / 2 and radius, with the
// unblurred image as σ = 0; each pixel mixes the two levels around its σ linearly.
// A mask of 0 gives the input pixel exactly. Clamp the image to its extent first to
// keep edges opaque; the result covers the image's extent (or the mask's when the
// image is unbounded) and should be cropped.
//
// The image itself when it is empty or the radius is not above 0 or not finite; a
// radius beyond twice the result's longer side acts as that.
namespace quill {

// "maskedVariableBlur" (radius).
Image maskedVariableBlur(const Image& image, const Image& mask, double radius);

}  // namespace quill
