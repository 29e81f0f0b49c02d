#include "Render/ImageOpenPreviewPayload.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/EmbeddedPreview.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/RawImageExtensions.h"
#include "Render/ThumbnailDiskCaching.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace quill {
namespace {

std::optional<std::int64_t> fileSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return info.size();
}

// The decoders here do not read the file; a carried preview may.
bool hasNoReaderHere(const ImageIOError& error) {
    return error.kind == ImageIOError::Kind::unsupportedFormat || error.kind == ImageIOError::Kind::notAnImage;
}

ImageIOError cancelled() { return {ImageIOError::Kind::cancelled, QStringLiteral("The request was cancelled")}; }

bool hasCameraRawExtension(const QString& path) {
    return rawImageExtensions().contains(QFileInfo(path).suffix().toLower());
}

// A camera RAW file's thumbnail: its embedded preview when that reaches the size and
// has the picture's shape (read without the sensor data), else the sensor data
// decoded (at half size where that reaches the size). A file LibRaw does not read,
// or whose data is damaged, still shows the largest preview it carries.
std::expected<Bitmap, ImageIOError> thumbnailOfCameraRaw(const QString& path, int size) {
    if (auto preview = cameraRawPreviewThumbnail(path, size)) return std::move(*preview);
    if (auto source = ImageSource::open(path); source && source->format() == ImageFileFormat::cameraRaw) {
        auto decoded = source->thumbnail({.maxPixelSize = size, .useEmbedded = true, .applyOrientation = true});
        if (decoded) return decoded;
        if (auto preview = embeddedPreviewThumbnail(path, size)) return preview;
        return decoded;
    }
    return embeddedPreviewThumbnail(path, size);
}

// A thumbnail of at most `size` pixels on its long side, upright, from whichever
// reader the file needs: the decoders here (reduced decodes); for camera RAW files
// (known by their extension: a NEF's first image is a tiny thumbnail a TIFF reader
// would show) and files under another name that only exiv2 knows, the previews they
// carry.
std::expected<Bitmap, ImageIOError> thumbnailOfFile(const QString& path, int size) {
    if (hasCameraRawExtension(path)) return thumbnailOfCameraRaw(path, size);
    auto source = ImageSource::open(path);
    if (source) return source->thumbnail({.maxPixelSize = size, .useEmbedded = true, .applyOrientation = true});
    if (!hasNoReaderHere(source.error())) return std::unexpected(source.error());
    if (auto preview = embeddedPreviewThumbnail(path, size)) return preview;
    return std::unexpected(source.error());
}

}  // namespace

int orientationValue(const std::optional<ImageProperties>& properties) {
    if (!properties) return 1;
    const QVariant value = properties->value(ImageProperty::orientation);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > 8) return 8;
        return int(std::clamp<qint64>(value.toLongLong(), 1, 8));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (!std::isfinite(v)) return 1;
        return int(std::clamp(std::trunc(v), 1.0, 8.0));
    }
    default: return 1;
    }
}

Bitmap orientImage(const Bitmap& image, const std::optional<ImageProperties>& properties) {
    const int orientation = orientationValue(properties);
    if (orientation == 1) return image;
    Bitmap upright = applyExifOrientation(image, orientation);
    return upright.width() > 1 || upright.height() > 1 || image.isNull() ? upright : image;
}

std::expected<ImageOpenPreviewPayload, ImageIOError> openPreviewPayload(const QString& path) {
    auto source = ImageSource::open(path);
    if (!source) return std::unexpected(source.error());
    // A photo whose full decode would be refused is refused now, with its reason,
    // rather than shown as a preview that can never become the photo.
    if (auto fits = source->checkFullDecode(); !fits) return std::unexpected(fits.error());
    ImageOpenPreviewPayload payload;
    payload.properties = source->properties();
    const std::optional<std::int64_t> byteCount = fileSize(path);
    payload.info = makePhotoFileInfo(QFileInfo(path).fileName(), payload.properties, byteCount, std::nullopt);
    const std::int64_t longSide = std::max(payload.info.pixelWidth, payload.info.pixelHeight);
    if (!byteCount || *byteCount > kPreviewByteThreshold || longSide > kPreviewLongSideThreshold) {
        auto thumbnail = source->thumbnail({.maxPixelSize = kPreviewThumbnailSize, .useEmbedded = false, .applyOrientation = true});
        if (thumbnail) {
            payload.image = std::move(*thumbnail);
            payload.isFullResolution = false;
            return payload;
        }
    }
    auto image = source->decode();
    if (!image) return std::unexpected(image.error());
    payload.image = orientImage(*image, payload.properties);
    payload.isFullResolution = true;
    return payload;
}

std::expected<Bitmap, ImageIOError> decodeOrientedImage(const QByteArray& data) {
    auto source = ImageSource::fromData(data);
    if (!source) return std::unexpected(source.error());
    auto image = source->decode();
    if (!image) return std::unexpected(image.error());
    return orientImage(*image, source->properties());
}

std::expected<Bitmap, ImageIOError> loadOrientedImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be opened: %2").arg(path, file.errorString())});
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be read: %2").arg(path, file.errorString())});
    return decodeOrientedImage(data);
}

std::expected<Bitmap, ImageIOError> loadThumbnail(const QString& path, double maxPixelSize,
                                                  const CancellationToken& cancellation, ThumbnailDiskCaching* cache) {
    if (cancellation.isCancelled()) return std::unexpected(cancelled());
    const bool usesCache = cache && maxPixelSize == kCachedGridThumbnailSize;
    if (usesCache) {
        if (auto cached = cache->load(path)) return std::move(*cached);
    }
    const int size = std::isfinite(maxPixelSize) ? int(std::clamp(std::round(maxPixelSize), 1.0, 1e6)) : 1;
    auto thumbnail = thumbnailOfFile(path, size);
    if (!thumbnail) return std::unexpected(thumbnail.error());
    if (cancellation.isCancelled()) return std::unexpected(cancelled());
    if (usesCache) cache->store(*thumbnail, path);
    return std::move(*thumbnail);
}

PhotoFileInfo readPhotoFileInfo(const QString& path, std::optional<PixelSize> fallbackPixelSize) {
    return makePhotoFileInfo(QFileInfo(path).fileName(), readImageProperties(path), fileSize(path), fallbackPixelSize);
}

std::optional<ImageProperties> readImageProperties(const QString& path) {
    auto properties = ImageSource::readProperties(path);
    if (!properties) return std::nullopt;
    return std::move(*properties);
}

Bitmap downscaledImage(const Bitmap& image, double maxPixel) {
    if (image.isNull()) return image;
    const int longSide = std::max(image.width(), image.height());
    if (longSide <= 1 || !(longSide > maxPixel)) return image;
    const double scale = maxPixel / double(longSide);
    const int width = std::max(1, int(std::floor(image.width() * scale + 1e-9)));
    const int height = std::max(1, int(std::floor(image.height() * scale + 1e-9)));
    return resizedBitmap(image, width, height);
}

}  // namespace quill
