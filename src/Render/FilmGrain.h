#pragma once
#include "Model/FilmGrainPreset.h"
#include "Platform/Imaging/Image.h"

#include <optional>

// Film grain: a luminance noise strongest in the mid-tones, with a slight compression
// of the tonal range, fixed to the image's pixel grid so that every render of the
// same picture gets the same grain.
//
// With s = min(strength, 1): overall = 0.35 + 0.65·s, highs = 0.08 + 0.22·s,
// shadows = 0.08 + 0.17·s. Per pixel at p = (x + 0.5, y + 0.5), on sRGB-encoded
// straight colour (the thresholds below are 8-bit tone values, so the formula is
// written for encoded values), with luma L = 0.299 r + 0.587 g + 0.114 b:
//   n    = mix(valueNoise(p / cell, 1), valueNoise(p / (2.4·cell), 18), coarse mix),
//          cell = max(grain size, 0.35)
//   q    = n^(1/g) − 0.5^(1/g), g = max(1.5 L + 0.5, 0.01), n clamped to 0...1
//   d    = development weight: from `shadows` at black rising to 0.5 at tone 160,
//          0.5 up to tone 200, falling to `highs` at 255 (tone = clamp(L)·255)
//   out  = L·(1 − cropTop − cropLow) + cropLow + d·overall·q,
//          cropTop = overall·highs / 12, cropLow = overall·shadows / 20
//   rgb' = clamp(rgb + (out − L), 0, 1); alpha unchanged.
// valueNoise is smoothstep-interpolated lattice noise over
// hash(i) = fract(sin(i.x·127.1 + i.y·311.7 + seed)·43758.5453), in single precision.
//
// Recorded as "filmGrain" (grainSize, coarseMix, overall, highs, shadows, seed). One
// fused per-pixel pass. The noise depends only on the position, the preset and the
// scale: for pictures up to 2560 × 2560 pixels it is computed once into a tile over the whole picture and kept
// (the last two tiles, process-wide, thread-safe) for the next renders of the same
// size, which read exactly the values they would compute.
namespace quill {

struct FilmGrainParameters {
    float grainSize;  // pixels per cell of the fine noise
    float coarseMix;  // share of the coarse noise, whose cells are 2.4 times larger
};

// The preset's grain; none for `off`.
std::optional<FilmGrainParameters> filmGrainParameters(FilmGrainPreset preset);

// The image with grain, or the image itself when the preset is `off`, the strength
// is 0.001 or less (NaN included) or the extent is 8 pixels or less on a side.
// For a reduced copy of the full-size image (`lengthScale` < 1, lengthScaleValue in
// RenderValues.h) both cells are multiplied by the scale and each pixel's noise n is
// the mean of k × k points spread over the pixel, k = ⌈1 / scale⌉ (at most 4): the
// grain of the full-size picture as its reduction shows it.
Image applyFilmGrain(const Image& image, FilmGrainPreset preset, double strength, double lengthScale = 1);

// applyVignette(applyFilmGrain(image, preset, strength, lengthScale), vignette)
// (Vignette.h) with the same pixels and filter records, in one pass: each row gets its
// grain, the conversions around it to and from premultiplied colour, and the multiply
// over the vignette's gradient while it is in cache (with AVX-512, the grain and the
// conversions in the same registers). A colour run the image carries runs first in
// that pass. As the last step of an 8-bit render (AVX-512), the pass encodes its
// registers to the output bytes itself, the very bytes its floats would encode to
// (under the vignette's grey, mostly straight from the grained sRGB values, without
// decoding them). The gradient's positions come from GradientPositions (Vignette.h),
// kept like the noise for the next renders of the same picture.
// Threads: as any image (renders on the pixel pool).
Image applyFilmGrainAndVignette(const Image& image, FilmGrainPreset preset, double strength, double vignette,
                                double lengthScale = 1);

}  // namespace quill
