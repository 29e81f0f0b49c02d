/*
 * Walks the previews exiv2 finds in a file and hands each, opened as an ImageSource, to a callback
 * that decodes it and accepts it or passes it over. One entry point takes the first preview that
 * decodes; the other two also ask for a minimum size and the picture's shape. A preview is scaled
 * as stored and turned afterwards, if at all, by the photo's orientation. The exiv2 image must
 * have its metadata read before the walk, and the entry points catch what exiv2 throws.
 */
#include "Platform/ImageIO/EmbeddedPreview.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace quill {
namespace {

int fileOrientation(const Exiv2::ExifData& exif) {
    const auto datum = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // The tag may be absent, or present without a value, so both are ruled out before element 0 is
    // read.
    if (datum == exif.end() || datum->count() < 1) return 1;
    const long value = datum->toLong(0);
    return value >= 1 && value <= 8 ? int(value) : 1;
}

ImageIOError noPreview(const QString& path) {
    return {ImageIOError::Kind::unsupportedFormat,
            QStringLiteral("%1 has no embedded preview this program can read").arg(QFileInfo(path).fileName())};
}

// Each preview of an image whose metadata has been read, largest first, opened for
// decoding, until `take` accepts one (returns true). exiv2 may throw.
void forEachPreview(Exiv2::Image& image, const std::function<bool(const ImageSource&)>& take) {
    Exiv2::PreviewManager previews(image);
    Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    std::sort(list.begin(), list.end(), [](const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
        // Widened to 64 bits before multiplying: a stated 70000 × 70000 is 4.9 billion and would
        // wrap in 32 bits. The > puts the largest first.
        return std::tuple(std::uint64_t(a.width_) * a.height_, a.size_) >
               std::tuple(std::uint64_t(b.width_) * b.height_, b.size_);
    });
    for (const Exiv2::PreviewProperties& properties : list) {
        const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
        if (preview.size() == 0) continue;
        // This QByteArray constructor copies the bytes, so the source does not depend on
        // `preview`, which dies with this turn of the loop.
        auto source = ImageSource::fromData(QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size())));
        // A preview is a picture, never sensor data (whose thumbnail would look for previews again).
        if (source && source->format() != ImageFileFormat::cameraRaw && take(*source)) return;
    }
}

// The preview fitted to `maxPixelSize` in its stored orientation (the preview's
// own orientation tag, if any, is not the photo's word).
std::optional<Bitmap> fitted(const ImageSource& preview, int maxPixelSize) {
    // Orientation stays off here because two of the callers turn the result themselves; applying
    // it twice would leave the picture wrong.
    auto thumbnail = preview.thumbnail({.maxPixelSize = maxPixelSize, .useEmbedded = false, .applyOrientation = false});
    if (!thumbnail || thumbnail->isNull()) return std::nullopt;
    return std::move(*thumbnail);
}

// The largest preview of the image (metadata not yet read) that reaches
// `maxPixelSize` and has the shape of a `width` × `height` picture. exiv2 may throw.
std::optional<Bitmap> previewOfPicture(Exiv2::Image& image, int maxPixelSize, std::int64_t width, std::int64_t height) {
    maxPixelSize = std::max(1, maxPixelSize);
    // Keeps the shape below a positive, finite number that can be divided by.
    if (width < 1 || height < 1) return std::nullopt;
    image.readMetadata();
    const double shape = double(width) / double(height);
    std::optional<Bitmap> taken;
    forEachPreview(image, [&](const ImageSource& preview) {
        // Passed over rather than ending the walk: the order is by pixel count, so a narrower
        // preview further on may still have a longer side.
        if (std::max(preview.pixelWidth(), preview.pixelHeight()) < maxPixelSize) return false;
        const double previewShape = double(preview.pixelWidth()) / double(preview.pixelHeight());
        // Compared as a ratio: 6000 × 4000 against 6032 × 4032 is off by 0.3 % and passes, 1920 ×
        // 1080 is off by 19 % and does not.
        if (std::abs(previewShape / shape - 1) > kPreviewShapeTolerance) return false;
        taken = fitted(preview, maxPixelSize);
        return taken.has_value();
    });
    return taken;
}

}  // namespace

std::expected<Bitmap, ImageIOError> embeddedPreviewThumbnail(const QString& path, int maxPixelSize, bool applyOrientation) {
    maxPixelSize = std::max(1, maxPixelSize);
    // Opened through Qt first only to tell an unreadable file from one exiv2 cannot use. The QFile
    // is closed again when this statement ends, before exiv2 opens the path.
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be opened: %2").arg(path, file.errorString())});
    imageio::initialiseExiv2();
    try {
        // exiv2 maps the file and reads only the parts its parsers and the chosen preview need.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return std::unexpected(noPreview(path));
        // Must come before both the orientation lookup and the walk, which work on the metadata
        // read here.
        image->readMetadata();
        const int orientation = applyOrientation ? fileOrientation(image->exifData()) : 1;
        std::optional<Bitmap> taken;
        forEachPreview(*image, [&](const ImageSource& preview) {
            taken = fitted(preview, maxPixelSize);
            return taken.has_value();
        });
        if (taken) return applyExifOrientation(*taken, orientation);
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "No embedded preview read from" << path << ":" << e.what();
    }
    return std::unexpected(noPreview(path));
}

std::optional<Bitmap> embeddedPreviewOfPicture(QByteArrayView file, int maxPixelSize, std::int64_t width,
                                               std::int64_t height) {
    if (file.isEmpty()) return std::nullopt;
    imageio::initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()), long(file.size()));
        if (!image.get()) return std::nullopt;
        return previewOfPicture(*image, maxPixelSize, width, height);
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "No embedded preview read:" << e.what();
    }
    return std::nullopt;
}

std::optional<Bitmap> cameraRawPreviewThumbnail(const QString& path, int maxPixelSize) {
    const auto header = imageio::readCameraRawHeader(path);
    if (!header || !header->cameraRaw) return std::nullopt;
    imageio::initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return std::nullopt;
        // Size and shape are matched in the stored orientation; only the accepted preview is
        // turned, by the orientation from the RAW header.
        auto preview = previewOfPicture(*image, maxPixelSize, header->width, header->height);
        if (preview) return applyExifOrientation(*preview, header->cameraRaw->orientation);
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "No embedded preview read from" << path << ":" << e.what();
    }
    return std::nullopt;
}

}  // namespace quill
