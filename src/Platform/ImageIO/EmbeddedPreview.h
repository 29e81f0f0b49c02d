#pragma once
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

// The preview pictures embedded in a file, above all a camera RAW file, as exiv2
// finds them (a RAW file usually carries a large JPEG for display beside one or two
// small thumbnails).
//
// Previews are tried largest first: most pixels as exiv2 reports them, then most
// bytes; one that cannot be decoded gives way to the next smaller. The one taken is
// decoded at a reduced scale and fitted to `maxPixelSize` on its long side (never
// enlarged). Previews are stored the way the sensor data is.
//
// Previews go through ImageSource, so the pixel budget holds for them as for any
// image. No exiv2 exception leaves. Any thread; nothing is shared.
namespace quill {

// The thumbnail of a file the decoders here cannot read: the largest preview,
// turned upright with `applyOrientation` by the file's own Exif orientation (1 … 8;
// anything else counts as 1).
// Failures: the file cannot be opened (unreadable); exiv2 does not recognise it or
// finds no preview that decodes (unsupportedFormat, the message naming the file).
std::expected<Bitmap, ImageIOError> embeddedPreviewThumbnail(const QString& path, int maxPixelSize,
                                                             bool applyOrientation = true);

// How far a preview's shape (width / height) may lie from its picture's and still
// show it: the picture a RAW decoder makes keeps a few more pixels at the sensor's
// edges than the camera's own JPEG (6032 × 4032 against 6000 × 4000), while black
// bars or another crop change the shape by far more.
inline constexpr double kPreviewShapeTolerance = 0.01;

// The largest preview in a file's bytes whose long side reaches `maxPixelSize` and
// whose shape is that of a picture of `width` × `height` (both as stored), fitted to
// `maxPixelSize`, in the stored orientation. None when the file has no such preview.
std::optional<Bitmap> embeddedPreviewOfPicture(QByteArrayView file, int maxPixelSize, std::int64_t width,
                                               std::int64_t height);

// The same for a camera RAW file on disk, upright by the orientation its sensor
// data needs, reading only the file's headers (LibRaw) and the preview (exiv2 maps
// the file): a grid thumbnail of a RAW file costs no read of its sensor data. None
// for a file LibRaw does not read or without such a preview; the caller then
// decodes the sensor data (ImageSource).
std::optional<Bitmap> cameraRawPreviewThumbnail(const QString& path, int maxPixelSize);

}  // namespace quill
