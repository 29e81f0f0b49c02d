#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

// The dither look: the photo as a one-bit print of square dots. The image is worked
// at no more than the reference size on its long side, divided into cells of d × d
// pixels, each cell takes the mean luma of its pixels (un-premultiplied, sRGB-encoded
// 0...255 values, Rec. 601 weights; transparent pixels count as 0), Floyd–Steinberg
// error diffusion (row by row, left to right) turns the means into black or white,
// and every pixel of a cell gets its cell's value with its own alpha. A photo worked
// at a reduced size is scaled back by nearest neighbour so that the dots stay hard.
// Everything but the working-size reduction is done on 8-bit pixels on the CPU.
namespace quill {

// Cell size in working pixels: the dot size clamped to 1...8, shrunk with the photo
// when the long side exceeds the reference size (rounded, halves away from zero).
int ditherCellSize(int dotSize, double longSide, double referenceSize);

// The dithered image over the input's integral extent; the input itself when the
// image is 2 pixels or less on a side or a render fails.
Image applyDither(const Image& image, const RenderContext& context, int dotSize, double referenceSize);

// The image scaled by `factor` without interpolation: rendered over its integral
// extent, drawn into max(1, round(w·f)) × max(1, round(h·f)) pixels, and placed at
// (minX·f, minY·f). The input when the render fails.
Image scaleNearestNeighbor(const Image& image, const RenderContext& context, double factor);

}  // namespace quill
