#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/PhotoFileInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

// The image input layer: the fast preview shown the moment a photo opens, the
// full upright decode, grid thumbnails through the thumbnail disk cache, file
// facts and properties without decoding pixels, and a plain downscale.
//
// All functions are stateless and may run on any thread at the same time.
// Images are 8-bit sRGB bitmaps, upright unless a function says otherwise.
namespace quill {

class ThumbnailDiskCaching;

struct ImageOpenPreviewPayload {
    Bitmap image;                               // upright
    PhotoFileInfo info;                         // no fallback pixel size
    std::optional<ImageProperties> properties;  // as read from the file, not cleaned
    bool isFullResolution = false;              // false: a thumbnail of at most 2048 px on its long side
};

inline constexpr std::int64_t kPreviewByteThreshold = 2'097'152;  // larger files get a thumbnail preview
inline constexpr std::int64_t kPreviewLongSideThreshold = 2048;   // so do longer images
inline constexpr int kPreviewThumbnailSize = 2048;
inline constexpr double kCachedGridThumbnailSize = 320;  // the only size that uses the disk cache

std::expected<ImageOpenPreviewPayload, ImageIOError> openPreviewPayload(const QString& path);

std::expected<Bitmap, ImageIOError> loadOrientedImage(const QString& path);
std::expected<Bitmap, ImageIOError> decodeOrientedImage(const QByteArray& data);

// A thumbnail whose long side is at most maxPixelSize, made from the image data
// (reduced decodes; GIF and BMP through Qt's readers); an embedded preview serves
// only when the image itself cannot be decoded and the preview has its shape.
// Camera RAW files (an extension of rawImageExtensions()) show their embedded
// preview when it reaches the size and has the picture's shape, else their sensor
// data decoded (at half size where that is enough); a RAW file LibRaw does not
// read, and a file no reader here knows, show the largest preview embedded in
// them, turned by the file's orientation; one without a readable preview fails
// (unsupportedFormat). A request of exactly 320
// pixels is served from `cache` when it holds one and stored there when made. A
// cancelled token stops the request before the file is opened and again before
// the result is returned or cached.
std::expected<Bitmap, ImageIOError> loadThumbnail(const QString& path, double maxPixelSize,
                                                  const CancellationToken& cancellation = {},
                                                  ThumbnailDiskCaching* cache = nullptr);

// Always returns facts: without a readable image they hold the file name, the byte
// count and the fallback size.
PhotoFileInfo readPhotoFileInfo(const QString& path, std::optional<PixelSize> fallbackPixelSize = std::nullopt);
std::optional<ImageProperties> readImageProperties(const QString& path);

// The image shrunk so its long side is at most maxPixel (never enlarged).
Bitmap downscaledImage(const Bitmap& image, double maxPixel);

// The Exif orientation 1 … 8 of the properties' top-level orientation (1 without one).
int orientationValue(const std::optional<ImageProperties>& properties);
// The image turned upright for the properties' orientation.
Bitmap orientImage(const Bitmap& image, const std::optional<ImageProperties>& properties);

}  // namespace quill
