#pragma once
#include "Render/PreparedLUT.h"

#include <cstddef>

namespace quill {

class Bitmap;

// The colour-cube lookup of the LUT stage: each pixel's colour, taken as
// sRGB-encoded values, is looked up in the cube with trilinear interpolation
// between the eight surrounding entries. Inputs outside 0…1 (and NaN) are clamped
// to the cube's domain first: the cube is never extrapolated. Alpha is left as it
// is; colours are straight (not premultiplied).
//
// A cube that is not valid (see PreparedLUT::isValid) leaves the pixels unchanged.

// In place over `pixelCount` RGBA float pixels. Runs on the calling thread, so
// callers that band an image over threads call it once per band.
void applyColorCube(const PreparedLUT& cube, float* rgba, std::size_t pixelCount);

// In place over an 8-bit sRGB bitmap (straight alpha), in parallel bands on the pixel
// pool (Platform/Imaging/Parallel.h).
void applyColorCube(const PreparedLUT& cube, Bitmap& bitmap);

}  // namespace quill
