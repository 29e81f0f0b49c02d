#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

// Small image operations shared across the render chain, the restoration services
// and export sizing. All build graphs without rendering and return their input (or
// the input moved to the origin) when there is nothing to do; none fails. The shared
// sRGB colour space is sharedSRGBColorSpace() (ColorSpace.h).
namespace quill {

// The image scaled by `factor` in both directions with Lanczos resampling, cropped to
// the input extent's origin and size times the factor (no rounding). A factor that is
// not finite and positive gives the input back.
Image lanczosScaled(const Image& image, double factor);

// The image reduced so that its longer side is at most `maxSide`: with extent
// (X0, Y0, W, H) and L = max(W, H), lanczosScaled by maxSide / L (so cropped to
// (X0 s, Y0 s, W s, H s)). The input itself when L is not above maxSide or not above 1.
Image downscaled(const Image& image, double maxSide);

// The smoothing behind the live denoise: a blur of radius 2.8·x + 0.6 mixed in at
// 0.58·x + 0.22, then (when sharpenAfterwards) an unsharp mask of radius 8·x + 4 and
// intensity 0.18·x + 0.08, with x = min(amount, 1). Worked at the origin on the
// integral extent and moved back by its whole-pixel origin. The input when amount is
// 0.01 or less or the image is 2 pixels or less on a side.
// `radiusScale` (above 0, else 1) multiplies both radii, for a reduced copy of the
// image the amount was chosen on.
Image softenImage(const Image& image, bool sharpenAfterwards, double amount, double radiusScale = 1);

// An image of exactly width × height pixels at the origin: the whole photo fitted over
// opaque black (letterbox) or the box filled and the overflow cut (centred). Sizes
// below 2 count as 1. An image 1 pixel or less on a side comes back moved to the origin.
Image fitImageToBox(const Image& image, int width, int height, bool letterbox);

// An image of exactly width × height pixels at the origin, resampled with Lanczos (one
// uniform factor when the aspect is kept). Sizes below 2 count as 1.
Image resizeImageToPixelSize(const Image& image, int width, int height);

// One byte per pixel, rows from the top: 1 where the bitmap's grey value (luma of the
// colour over black, weighted by alpha) is 128 or more, else 0. None for a null bitmap.
std::optional<std::vector<std::uint8_t>> maskBytes(const Bitmap& bitmap);

}  // namespace quill
