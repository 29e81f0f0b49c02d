#pragma once
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Image.h"

// The built-in filters the render work is written against, each from the documented
// behaviour of the filter it stands in for. Every function:
//   - returns its input (the same image) when its parameters are neutral, without
//     allocating and without recording;
//   - returns its input when it cannot produce output (non-finite or out-of-range
//     parameters), as a filter without output is skipped;
//   - otherwise records itself in the FilterTrace under the name given below, with
//     its parameters, and returns the new image.
// All work in the linear working space on premultiplied values unless stated.
namespace quill::filters {

// "colorMatrix" (r, g, b, a, bias): see ColorMatrix; on straight colour, fused with
// neighbouring colour operations.
Image colorMatrix(const Image& image, const ColorMatrix& matrix);

// "gaussianBlur" (radius): a Gaussian of standard deviation `radius` pixels. The
// extent grows by 3 × radius on every side; outside the input is transparent, so
// clamp to the extent first to keep edges opaque. Neutral at radius ≤ 0.
Image gaussianBlur(const Image& image, double radius);

// "unsharpMask" (radius, intensity): image + intensity × (image − blur(radius)), on
// the input's extent. Neutral when radius ≤ 0 or intensity is 0.
Image unsharpMask(const Image& image, double radius, double intensity);

// "unsharpMask" as above, recorded the same way, with a wide blur made on a reduced copy
// (makeReducedUnsharpMask, ImageNode.h): a fraction of the work for masks whose wide
// blur enters the picture weakly, within one 8-bit level of unsharpMask there.
Image reducedUnsharpMask(const Image& image, double radius, double intensity);

// "dissolve" (time): input × (1 − t) + target × t with t clamped to 0...1; the union
// of both extents. Time 0 gives the input and 1 the target (the same images).
Image dissolve(const Image& input, const Image& target, double time);

// "multiplyCompositing": input × background plus each one's part outside the other's
// alpha (the usual multiply blend); extent: the union.
Image multiplyCompositing(const Image& input, const Image& background);

// "maximumCompositing": the larger of each premultiplied component; extent: the union.
Image maximumCompositing(const Image& input, const Image& background);

// "blendWithMask": background where the mask is 0, input where it is 1, mixed in
// between. The mask value is the luminance (Rec. 709 weights) of the mask's
// premultiplied working-space values: a grey mask made from 8-bit values v must hold
// v / 255 in the working space (Image::fromMaskBytes) rather than decoded sRGB.
// Outside the mask's extent the mask is 0. Extent: union of input and background.
Image blendWithMask(const Image& input, const Image& background, const Image& mask);

// "radialGradient" (center, radius0, radius1): colour0 inside radius0, colour1 beyond
// radius1, mixed linearly (in the working space) by distance in between. Unbounded.
// Colours are straight linear RGBA (see colorFromSRGB).
Image radialGradient(Point center, double radius0, double radius1, const Color& color0, const Color& color1);

// "lanczosScale" (scale, aspectRatio): Lanczos-3 resampling by scale × aspectRatio
// horizontally and scale vertically, widened when shrinking so that it does not
// alias. The extent's origin and size are multiplied by the factors (no rounding);
// the edges repeat the outermost pixels instead of fading to transparent. Neutral at
// (1, 1); no output for a factor that is not finite and positive, nor for shrinking
// an unbounded image below 1 %.
Image lanczosScale(const Image& image, double scale, double aspectRatio);

}  // namespace quill::filters
