#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QImage>

// The editor keeps the images it shows (original, preview, compare-before) as
// QImages and works on 8-bit Bitmaps; these convert between the two.
namespace quill {

// A QImage (Format_RGBA8888, straight alpha, read-only) over the bitmap's own pixels,
// which it keeps alive; a null QImage for a null bitmap. Any thread.
QImage qImageSharingPixels(const Bitmap& bitmap);

// The pixels of `image` as an 8-bit RGBA bitmap (straight alpha, sRGB as stored); a
// null bitmap for a null image or one over the pixel budget. Any thread.
Bitmap bitmapFromQImage(const QImage& image);

}  // namespace quill
