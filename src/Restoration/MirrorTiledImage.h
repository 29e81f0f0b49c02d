#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/PixelRect.h"

#include <expected>

namespace quill {

// Pads (or crops) an image to exactly width × height for a model of fixed input
// size, continuing it by reflection.
//
// Positions follow the image layer's convention, origin at the lower left: the
// input keeps its place in the lower-left corner (the bottom rows of the result),
// and mirrored copies continue it to the right and upwards. Copy i across is
// mirrored horizontally when i is odd, copy j up vertically when j is odd, so
// column w + m shows column w − 1 − m and column 2w + m column m again. An image
// at least as large as the target is cropped to its lower-left part; a null image
// gives a transparent result.
std::expected<Bitmap, BitmapError> mirrorTiledImage(const Bitmap& image, int width, int height);

// The same padding of the part `window` of `source` (a non-empty rectangle inside
// it), written into all of `destination`, whose size is the target size. Lets the
// tiler reuse one buffer for every tile instead of cropping and padding copies.
// False, with nothing written, when memory runs out (`destination` shares its pixels
// and cannot take a copy of its own).
[[nodiscard]] bool mirrorTiledWindow(const Bitmap& source, const PixelRect& window, Bitmap& destination);

}  // namespace quill
