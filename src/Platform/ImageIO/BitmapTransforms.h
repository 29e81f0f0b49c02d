#pragma once
#include "Platform/Imaging/Bitmap.h"

// Geometry helpers the decoders and encoders share.
namespace quill {

// The upright image for an Exif orientation (1 to 8; anything else counts as 1).
// Orientation 1 returns the input itself, sharing its pixels.
Bitmap applyExifOrientation(const Bitmap& image, int orientation);

// Whether a caller already knows the image has no transparency (saves a scan).
enum class AlphaHint { unknown, opaque };

// Resamples to exactly width × height; area averaging when shrinking, so fine
// detail does not alias. Straight alpha is handled by resampling premultiplied.
Bitmap resizedBitmap(const Bitmap& image, int width, int height, AlphaHint alpha = AlphaHint::unknown);

// Shrinks so the long side is at most maxSide (target sizes floored, at least 1);
// returns the input itself when it already fits.
Bitmap bitmapFittingLongSide(const Bitmap& image, int maxSide, AlphaHint alpha = AlphaHint::unknown);

}  // namespace quill
