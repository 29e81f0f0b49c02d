#pragma once
#include "Model/LensBlurAdjustments.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/LensBlurFocusPoint.h"
#include "Restoration/LensBlurCache.h"

#include <cstdint>
#include <limits>
#include <optional>

// The lens blur: a sharp photo made to look as if taken with a shallow depth of
// field, and relit by depth (a simulated flash, or separate near and far
// exposures). The editor's preview and export renders call renderLensBlur between
// the integral crop and the finish stage of the render chain (ImagePipeline.h), only
// when isLensBlurActive; they map the focus point and the flash hotspot with
// normalizedPointExcludingFrame (LensBlurFocusPoint.h) and key the depth cache with
// lensBlurDepthCacheKey (LensBlurCache.h).
//
// renderLensBlur(image, settings, context, depth override, source key, bypass,
// working long side), in order:
//   1. E = the image's extent rounded outwards; 1 pixel or less on a side (or
//      unbounded): the input.
//   2. Working image W = lensBlurWorkingImage(image, long side) over N; cache key
//      (N.width, N.height, source key).
//   3. Falloff f = falloff when > 0.001, else 0.2. Radius r = lensBlurRadius(N,
//      amount). The blur runs when amount > 0.001 and r > 0.25.
//   4. Nothing to do (no blur, no flash with intensity > 0.001, no region EV beyond
//      0.001): the input.
//   5. Depth D on N: the override stretched (resampleImage); else the cached map
//      for the key; else estimateLensBlurDepth(W) stretched onto N and stored (no
//      map: the input comes back, flash and regions included). With `bypass` the
//      cache is neither read nor written.
//   6. Blurring works on W over N; exposure effects alone work on the input over E.
//   7. Focus depth z = sampleFocusDepth(settings, D).
//   8. Blur: M = depthBlurMask(D, z, f, N); circular: OpticalDiscKernel with 48
//      samples and r capped at 40 for a finite long side, else 96 and r;
//      hexagonal: renderHexBokeh(r, boost 0, rotation 0); gaussian:
//      maskedVariableBlur(r). With protectSubject the person mask
//      (cachedSubjectMask) keeps W's sharp pixels where people are.
//   9. Flash: the 8-bit normalised depth (DepthEstimationService::depthMap8Bit)
//      as the flash's near weight. Regions: depthBlurMask(D, z, max(0.18, 1.75 f))
//      softened by a Gaussian of radius 4, as the far weight.
//  10. Flattened to 8-bit sRGB pixels, then, when the work ran on a
//      reduced W, stretched back onto E.
// The result covers E. It never fails: a failure returns the input unchanged or
// skips the failed pass.
//
// Working sizes: kPreviewWorkingLongSide for previews, kExportWorkingLongSide
// (unlimited) for exports; a value that is not 2 or more counts as unlimited. The
// working image is rendered to pixels once per call (the upstream chain runs once)
// when the blur, the depth model or the person model needs it.
//
// Cancellation: `keepGoing` is asked between passes and between the bands of every
// render inside; when it says stop the call returns the input unchanged at once. A
// caller that passes one must test it again after the call and drop the result
// (the preview render's "no longer current" check does exactly that).
//
// Threads: runs on the calling thread, its pixel work on the one pixel pool; it
// shares state only through the locked LensBlurCache and the depth-model holder.
// Several renders may run at once.
namespace quill {

inline constexpr double kPreviewWorkingLongSide = 1280;
inline constexpr double kExportWorkingLongSide = std::numeric_limits<double>::infinity();

// amount > 0.001, or flash with flashIntensity > 0.001, or regions with |nearEV| or
// |farEV| > 0.001. NaN values count as off.
bool isLensBlurActive(const LensBlurAdjustments& settings);

Image renderLensBlur(const Image& image, const LensBlurAdjustments& settings, const RenderContext& context,
                     const std::optional<Image>& depthOverride, std::uint64_t sourceKey, bool bypassCache,
                     double workingLongSide, const RenderContext::KeepGoing& keepGoing = {});

// The image reduced to a longer side of `longSide`: with I its integral extent and
// L = max(I.width, I.height), when the long side is finite and L exceeds it, the
// image stretched (resampleImage) onto (0, 0, w, h) with w = max(1, round(I.width ×
// s)), h likewise, s = longSide / L; otherwise the image cropped to I.
Image lensBlurWorkingImage(const Image& image, double longSide);

// r = N.height / 1920 × 45 × amount (45 px per 1920 px of working height at amount
// 1), bounded by a sixteenth of N's longer side so that an amount from a file
// cannot make a render run for hours; 0 for an amount that is not a positive number.
double lensBlurRadius(const Rect& working, double amount);

// 0.55 unless hasManualFocus and the depth map is more than 1 pixel wide and high;
// then the depth's red channel (as a byte / 255) at x = minX + focusX × width, y =
// maxY − focusY × height, or 0.55 when that point is not inside the extent (the
// right and top edges are outside).
double sampleFocusDepth(const LensBlurAdjustments& settings, const Image& depth, const RenderContext& context);

// The blur strength from depth: each channel clamp((c − depth) / w, 0, 1) with w =
// max(width, 0.05), c = clamp(focus, 0, 1), alpha 1, cropped to `rect`: 0 at the
// focus plane and nearer, 1 at depth w farther. Recorded as "depthBlurMask"
// (focus, width).
Image depthBlurMask(const Image& depth, double focusDepth, double width, const Rect& rect);

}  // namespace quill
