#pragma once
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <array>

// The tone and colour filters of the render chain and its looks, on the image core
// (Platform/Imaging). They follow the rules of the core's own filters (Filters.h):
//   - neutral parameters give the very same image back, recording nothing;
//   - parameters that are not finite (in single precision, as the pixel loops use
//     them) give the input back: a filter without output is skipped;
//   - otherwise the filter records itself in the FilterTrace under the name given
//     below, with its parameters, and returns the new image;
//   - none changes the extent, none creates NaN from finite pixels.
// Per-pixel filters are colour operations of the core, so a run of them costs one
// pass over memory.
//
// Values are straight linear sRGB unless a filter says it works on the PERCEPTUAL
// form: each colour component replaced by its square root (negative values keep
// their sign), the "gamma 2" form. It stays close to the sRGB encoding in the mid
// tones, so 0.5 is a middle grey, and it converts exactly with a square root and a
// square, which keeps these filters vectorised.
namespace quill::filters {

// "exposureAdjust" (ev): every colour component × 2^ev in linear light. Neutral at 0.
Image exposureAdjust(const Image& image, double ev);

// "colorControls" (saturation, brightness, contrast), in this order:
//   saturation: mix between the luminance (Rec. 709 weights, linear) and the colour,
//     0 grey, 1 unchanged, above 1 more colourful;
//   brightness: added to the perceptual components;
//   contrast: perceptual components spread about 0.5, (v − 0.5) × contrast + 0.5.
// Neutral at (1, 0, 1). Results are only kept within ±1000 perceptual, so that an
// extreme contrast cannot overflow later filters.
Image colorControls(const Image& image, double saturation, double brightness, double contrast);

// "highlightShadowAdjust" (highlightAmount, shadowAmount, radius): tones moved by how
// bright their neighbourhood is. The neighbourhood brightness m (0…1) is the
// perceptual luminance blurred with a Gaussian of `radius` pixels (edges repeated),
// or the pixel's own perceptual luminance at radius 0. It is judged on cells of
// ⌊radius / 4⌋ pixels fixed to the pixel grid and interpolated back (see the .cpp),
// so a pixel's result depends only on where it is, whatever region is rendered.
// With p the pixel's perceptual luminance:
//   shadows: p + a·p·(1 − p)² with a = shadowAmount·(1 − m)², for p < 1: black and
//     white stay, dark tones in dark surroundings rise most; monotonic for |a| ≤ 1;
//   highlights: p − 0.35·d·p² with d = (1 − highlightAmount)·m² (continued along its
//     tangent above p = 1): bright tones in bright surroundings come down, white by
//     up to 35 % at amount 0.
// The colour is scaled by the change of luminance, so hue and saturation stay.
// highlightAmount is clamped to 0…1 (1 = unchanged), shadowAmount to −1…1
// (0 = unchanged). Neutral at (1, 0), whatever the radius. Extent unchanged.
Image highlightShadowAdjust(const Image& image, double highlightAmount, double shadowAmount, double radius);

// "toneCurve" (points as x, y pairs): a monotone cubic (Fritsch–Carlson) through the
// five points, applied to each perceptual colour component; outside the points'
// range the curve continues along its end slopes. Points are sorted by x; points
// with equal x keep the first. Neutral when every point lies on y = x.
Image toneCurve(const Image& image, const std::array<Point, 5>& points);

// "colorClamp" (minComponents, maxComponents): each straight component r, g, b, a
// clamped to its range (linear). Neutral when no finite value could change.
Image colorClamp(const Image& image, const std::array<double, 4>& minimum, const std::array<double, 4>& maximum);

// "gammaAdjust" (power): each colour component v becomes sign(v)·|v|^power. The same
// on linear and perceptual values. Neutral at 1; no output for a power that is not
// positive.
Image gammaAdjust(const Image& image, double power);

// "temperatureAndTint" (neutral, targetNeutral as (kelvin, tint)): the photo taken
// as lit by the `neutral` white is shown as lit by `targetNeutral`: a Bradford
// chromatic adaptation from one white to the other, one colour matrix in linear
// light. A white is the point of the Planckian locus at that temperature (Krystek's
// approximation; temperatures are clamped to 1000…15000 K, so zero, negative or
// infinite values stay usable), moved off the locus by tint / 6000 in CIE 1960
// (u, v), positive tints towards green (tints clamped to ±10000). NaN gives no output. A neutral warmer than the target makes the
// photo bluer; cooler, redder (neutral 10000 K → 6500 K warms the photo). Neutral
// when both whites are equal.
Image temperatureAndTint(const Image& image, Point neutral, Point targetNeutral);

// "vibrance" (amount): saturation changed most where colour is weakest: the chroma
// about the luminance (Rec. 709, linear) is scaled by 1 + amount·(1 − s)², s being
// the HSV saturation (max − min) / max clamped to 0…1; greys stay grey and vivid
// colours barely move. amount is clamped to −1…1; neutral at 0.
Image vibrance(const Image& image, double amount);

// "vignette" (intensity, radius): the edges darkened (brightened for a negative
// intensity) about the centre of the extent. With ρ the distance from the centre in
// half short sides, t = min(1, (ρ / radius)²), the colour (linear) is multiplied by
// 1 − intensity·t²(3 − 2t). Neutral at intensity 0 or on an unbounded image.
Image vignette(const Image& image, double intensity, double radius);

}  // namespace quill::filters
