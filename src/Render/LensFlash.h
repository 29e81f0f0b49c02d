#pragma once
#include "Model/LensBlurAdjustments.h"
#include "Platform/Imaging/Image.h"

// The "flash" exposure of the lens blur: a simulated on-camera flash that lights
// what is near (bright in the normalised depth) and falls off towards the frame's
// edges around a centre.
//
// applyLensFlash(image, normalised depth, settings), over the image's extent X:
//   I = min(flashIntensity, 3), strength = min(I, 1), boost = 1 + I;
//   gamma = 20 / clamp(flashFalloff, 1, 20); ambient = clamp(flashAmbient, 0, 1);
//   warmth = clamp(flashWarmth, −1, 1); vignette = clamp(flashVignette, 0, 2);
//   centre (cx, cy) = the hotspot when both coordinates are set, else the focus
//   point, each clamped to 0…1 (x from the left, y from the top).
// Per pixel centre (x, y): near = clamp(depth red, 0, 1);
//   u = (x − X.minX) / max(X.width, 1), v = (y − X.minY) / max(X.height, 1);
//   nx = u − cx, ny = v − (1 − cy); vig = max(0, 1 − (nx² + ny²) × 1.5 × vignette);
//   light = near^gamma × vig; exposure = 1 + strength (ambient + (boost − ambient)
//   light − 1); wAmt = light × strength × warmth × 0.25;
//   out = (r × exposure × (1 + wAmt), g × exposure, b × exposure × (1 − wAmt), a).
// Ambient below 1 darkens what the flash does not reach; positive warmth turns lit
// areas towards red. A setting that is not a number counts as its default value
// (LensBlurAdjustments::defaultValue), a coordinate as the centre (0.5).
//
// The image itself unless exposureControl is flash and flashIntensity > 0.001, and
// X is more than 1 pixel wide and high (and bounded). The result is cropped to X.
namespace quill {

// "lensFlash" (gamma, strength, boost, warmth, vignette, ambient, centre).
Image applyLensFlash(const Image& image, const Image& depth, const LensBlurAdjustments& settings);

}  // namespace quill
