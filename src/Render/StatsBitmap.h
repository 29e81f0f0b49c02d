#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

#include <optional>

// Small copies of a picture for measuring it: the histogram and the image statistics
// look at 8-bit sRGB pixels (straight alpha, rows from the top) of a copy whose long
// side is bounded, so that they stay cheap enough to run after every preview render.
//
// Bounded size of a width × height picture for a maximum dimension D:
//   scale = min(D / max(width, height), 1)
//   target = (max(1, floor(width × scale)), max(1, floor(height × scale)))
// A D that is not a number or is infinite bounds nothing; D ≤ 0 gives 1 × 1.
//
// All functions are pure and may run on any thread at the same time; none fails
// loudly (a picture that cannot be measured gives no bitmap).
namespace quill {

struct BoundedSize {
    int width = 0;
    int height = 0;
    bool operator==(const BoundedSize&) const = default;
};
BoundedSize boundedSize(int width, int height, double maxDimension);

// The bitmap at its bounded size: the same bitmap (sharing its pixels) when it fits,
// else shrunk by area averaging of premultiplied values, the way a bitmap is drawn
// into a smaller context. A null bitmap comes back null.
Bitmap boundedBitmap(const Bitmap& bitmap, double maxDimension);

// The image rendered at its bounded size. Its extent must be bounded and, made
// integral, more than 2 pixels on each side; the integral extent is moved to the
// origin and scaled by (target width / width, target height / height) with Lanczos
// resampling (antialiased, so fine detail and noise are measured rather than aliased
// into the copy), then cropped to the target rectangle. None when the extent does not
// qualify or the render fails.
std::optional<Bitmap> renderStatsBitmap(const Image& image, const RenderContext& context, double maxDimension);

// The image's integral extent moved to the origin and resampled to exactly
// width × height, rendered with `context`; none when the extent is empty or unbounded
// or the render fails. The building block of renderStatsBitmap, also used for the
// white-balance sample.
std::optional<Bitmap> renderScaledBitmap(const Image& image, int width, int height, const RenderContext& context);

}  // namespace quill
