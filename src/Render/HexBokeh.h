#pragma once
#include "Platform/Imaging/Image.h"

#include <array>

// The hexagonal bokeh of the lens blur: three one-sided directional blurs at 120°
// to each other, combined so that a bright point spreads into a hexagon.
//
// renderHexBokeh(image, mask, radius R, highlight boost b, rotation φ), over the
// image's integral extent E (every intermediate result is clamped to E, so samples
// outside repeat its edge):
//   p = 10^clamp(b, −1, 1); directions d_j = (R sin θ_j, R cos θ_j) for θ_j = φ,
//   φ + 2π/3, φ + 4π/3 (with φ = 0 the first points straight up);
//   pre = min(max(colour, 0)^p, 1.5), alpha 1;
//   V = blur(pre, d0), D = blur(pre, d1), S = V + D (alpha 1),
//   H1 = blur(V, d1), H2 = blur(S, d2);
//   result = clamp(max((H1 + H2) / 3, 0)^(1/p), 0, 1), alpha 1.
// blur(img, d) at pixel centre q: coc = clamp(mask red at q, 0, 1); below 0.002 the
// pixel's own colour (alpha 1). Else Δ = d × coc, jitter o = fract(sin(q.x Δx +
// q.y Δy) × 43758.5453), and for t = 0 … 24 the bilinear sample s at q + Δ (t + o)
// / 24 weighted w = max(clamp(mask red there, 0, 1), 0.05) (the floor keeps sharp
// samples contributing at blur edges); Σ s w / Σ w, or the own colour when Σ w <
// 0.01. The gather runs one way, along +Δ.
//
// The image itself when it is empty, unbounded or 1 pixel or less on a side, or
// when R is not above 0.25 or not finite; R beyond twice E's longer side acts as
// that. A mask of 0 leaves a pixel's colour as it was, with alpha 1 (lens-blur
// images are opaque).
//
// Cost: 100 samples (and as many mask samples) per blurred pixel in four passes; a
// render reads its region grown by 2 ceil(R) (within E) and computes the first
// passes over the region grown by ceil(R). Threads: as OpticalDiscKernel (DiscBokeh.h).
namespace quill {

// "hexBokeh" (radius, boost, rotation).
Image renderHexBokeh(const Image& image, const Image& mask, double radius, double highlightBoost, double rotation);

// The three blur vectors of length `radius` at rotation φ, in image coordinates (y up).
std::array<std::array<double, 2>, 3> hexBokehDirections(double radius, double rotation);

}  // namespace quill
