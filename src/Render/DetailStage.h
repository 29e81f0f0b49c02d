#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/WaveletDenoise.h"

#include <expected>
#include <functional>

// The detail stage of the render chain: live noise reduction, then clarity, then
// sharpening. It runs after the look stage and before the integral crop.
//
//   1. Noise reduction. With liveDenoiseMethod `wavelet`: when waveletDenoiseStrength
//      is at least 1, the wavelet denoise (WaveletDenoise.h) in 512-pixel tiles with
//      strength min(35, waveletDenoiseStrength), run over the integral rectangle of
//      the extent moved to the origin and placed back there, cropped to the input's
//      extent (so a fractional extent keeps every pixel it had); below 1
//      nothing (`denoise` is then not looked at). Otherwise (smoothing, or no method)
//      the soften of softenImage with sharpening, when `denoise` > 0.01.
//   2. Clarity, when `clarity` > 0.01: "unsharpMask" on the image clamped to its
//      extent, radius 14·clarity + 6, intensity 0.34·clarity + 0.1, cropped back. Its
//      wide blur is made on a reduced copy (filters::reducedUnsharpMask: by 2 from a
//      radius of 8 pixels, by 4 from 16, the same rule at every scale), within one
//      8-bit level of the mask with the blur at full size.
//   3. Sharpen, when `sharpen` > 0.01: "unsharpMask" on the image as it is, radius
//      1.6·sharpen + 0.8, intensity 0.45·sharpen + 0.15.
// Clarity and sharpen are clamped to 0…1 first (NaN as 0), so no value from a file
// asks for an unbounded blur; radii and intensities go to the filters in single precision.
// The soften, clarity and sharpen radii are multiplied by `lengthScale`
// (lengthScaleValue, RenderValues.h) for a reduced copy of the full-size image; the
// wavelet denoise is not scaled.
// Neutral values return the input itself.
//
// The wavelet denoise renders pixels, so it is the one step that takes time and can
// be interrupted; the two forms differ in what happens then:
//   - applyDetail, for exports and the full chain: it stops when `cancellation` is
//     cancelled and returns the error, so that the render ends, and it returns any
//     other failure of the denoise too, so that an export never writes silently a
//     picture other than the one the user saw;
//   - applyDetailCancellable, for previews: it asks `keepGoing` between tiles and,
//     when the denoise is abandoned or fails, goes on with the image not denoised
//     (clarity and sharpen still apply). The caller learns of the abandonment only
//     through its own check, which must be safe to call from the calling thread.
// Both run on the caller's thread (the denoise itself uses all cores).
namespace quill {

std::expected<Image, WaveletDenoise::RenderError> applyDetail(const Image& image, const EditAdjustments& adjustments,
                                                              const RenderContext& context,
                                                              const CancellationToken& cancellation = {},
                                                              double lengthScale = 1);

Image applyDetailCancellable(const Image& image, const EditAdjustments& adjustments, const RenderContext& context,
                             const std::function<bool()>& keepGoing, double lengthScale = 1);

}  // namespace quill
