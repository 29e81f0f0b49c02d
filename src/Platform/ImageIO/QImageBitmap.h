#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QImage>

// Between QImages (what views show and Qt draws) and 8-bit Bitmaps (what the
// pipelines and encoders work on).
namespace quill {

// A QImage (Format_RGBA8888, straight alpha, read-only) over the bitmap's own pixels,
// which it keeps alive; a null QImage for a null bitmap. Any thread.
QImage qImageSharingPixels(const Bitmap& bitmap);

// The pixels of `image` as an 8-bit RGBA bitmap (straight alpha, sRGB as stored); a
// null bitmap for a null image or one over the pixel budget. Any thread.
Bitmap bitmapFromQImage(const QImage& image);

}  // namespace quill
