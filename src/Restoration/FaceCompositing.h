#pragma once
#include "Platform/Imaging/Image.h"
#include "Restoration/FaceRestoreService.h"

#include <vector>

// Blending restored faces into the photo through feathered masks, and the region
// blend that takes a processed photo only inside padded face regions.
//
// Everything builds image graphs and renders nothing, except isGrayscalePhoto(),
// which renders a thumbnail of at most 32 × 32 pixels with one process-wide render
// context. Masks carry their weight in red, green and blue (white: the top image,
// black: the background) and are cropped to their rectangles, so blurs and blends
// touch only the face regions. Nothing fails: a rectangle too small for a mask is
// skipped and the grey test answers "not grey" when it cannot render. Any thread.
namespace quill {

// Pastes the crops over `base` in list order (later over earlier). Strength is
// clamped to 0…1; at 0.001 or less, or with no crops, `base` comes back unchanged.
// Each crop's rectangle is multiplied by max(0.001, scale), floored/ceiled to whole
// pixels and clipped to base's rounded extent, giving T; T of 2 pixels or less on
// a side is skipped. The crop is stretched onto T (desaturated when the photo is
// grey) and blended through faceRectMask(T), scaled by the strength below 0.999.
// The result is cropped to base's rounded extent.
Image pasteRestoredFaces(const std::vector<RestoredFaceCrop>& crops, const Image& base, double strength, double scale);

// `processed` (aligned onto base's rounded extent B) inside the face rectangles
// grown by padding × width left and right and padding × height below and above,
// clipped to B; `base` elsewhere. Regions of 4 pixels or less on a side are
// skipped; overlapping regions combine by maximum, never by sum. No usable region:
// base cropped to B; no rectangles or B 2 pixels or less on a side: base itself.
Image blendInsideFaceRegions(const Image& processed, const Image& base, const std::vector<Rect>& faces,
                             bool faceEllipse, double padding);

// True when base's ≤ 32 × 32 thumbnail (each axis scaled by min(1, 32 / side)),
// sampled at every second row and column, has a mean channel spread
// |r − g| + |g − b| + |r − b| below 18 (8-bit values).
bool isGrayscalePhoto(const Image& base);

// The helpers, exposed for their tests.
Image fitPatch(const Image& patch, const Rect& target);
Image desaturated(const Image& image);
// Black over `outer` grown by max(8, 4r), white over `inner`, blurred by r, cropped to `outer`.
Image featheredRectMask(const Rect& inner, const Rect& outer, double radius);
// m = min(0.25 · min(w, h), inset): featheredRectMask(R shrunk by m, R, max(2, 1.2 m)),
// or black over R when the shrunk rectangle is 1 pixel or less on a side.
Image edgeFalloffMask(const Rect& rect, double inset);
// Colour kept, alpha 1.
Image opaqueMask(const Image& mask);
// The paste mask of T (w × h, s = min(w, h)): core shrunk by max(6, 0.14 w) and
// max(6, 0.14 h), feathered by max(8, 0.1 s), times edgeFalloffMask(T, max(2, 0.03 s));
// edgeFalloffMask(T, 2) when the core is 2 pixels or less on a side. Opaque.
Image faceRectMask(const Rect& target);
// `image` onto R: cropped when its rounded extent is R, shifted when both sides
// differ by less than 1.5 pixels, else stretched.
Image alignedToRect(const Image& image, const Rect& rect);
// White inside radius r0 of the ellipse inscribed in R, black beyond max(r1, r0 + 0.01)
// (radii in half-axes), cropped to R.
Image ellipseMask(const Rect& rect, double innerRadius, double outerRadius);
// ellipseMask(R, max(0.85, 1 − f / max(1, h)), 1) with h = min(w, h) / 2 and f = 0.08 h in 2…4.
Image faceEllipseMask(const Rect& rect);

}  // namespace quill
