#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Imaging/Bitmap.h"

#include <QString>

#include <expected>

// The thumbnail of a file the decoders here cannot read, above all a camera RAW
// file, from the preview pictures embedded in it as exiv2 finds them (a RAW file
// usually carries a large JPEG for display beside one or two small thumbnails).
//
// The largest preview is taken: most pixels as exiv2 reports them, then most bytes;
// one that cannot be decoded gives way to the next smaller. It is decoded at a
// reduced scale, fitted to `maxPixelSize` on its long side (never enlarged) and,
// with `applyOrientation`, turned upright by the file's own Exif orientation (1 … 8;
// anything else counts as 1): previews are stored the way the sensor data is.
//
// Failures: the file cannot be opened (unreadable); exiv2 does not recognise it or
// finds no preview that decodes (unsupportedFormat, the message naming the file).
// Previews go through ImageSource, so the pixel budget holds for them as for any
// image. No exiv2 exception leaves. Any thread; nothing is shared.
namespace quill {

std::expected<Bitmap, ImageIOError> embeddedPreviewThumbnail(const QString& path, int maxPixelSize,
                                                             bool applyOrientation = true);

}  // namespace quill
