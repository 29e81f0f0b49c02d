#include "Platform/ImageIO/EmbeddedPreview.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <tuple>

namespace quill {
namespace {

int fileOrientation(const Exiv2::ExifData& exif) {
    const auto datum = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (datum == exif.end() || datum->count() < 1) return 1;
    const long value = datum->toLong(0);
    return value >= 1 && value <= 8 ? int(value) : 1;
}

ImageIOError noPreview(const QString& path) {
    return {ImageIOError::Kind::unsupportedFormat,
            QStringLiteral("%1 has no embedded preview this program can read").arg(QFileInfo(path).fileName())};
}

}  // namespace

std::expected<Bitmap, ImageIOError> embeddedPreviewThumbnail(const QString& path, int maxPixelSize, bool applyOrientation) {
    maxPixelSize = std::max(1, maxPixelSize);
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be opened: %2").arg(path, file.errorString())});
    imageio::initialiseExiv2();
    try {
        // exiv2 maps the file and reads only the parts its parsers and the chosen preview need.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return std::unexpected(noPreview(path));
        image->readMetadata();
        const int orientation = applyOrientation ? fileOrientation(image->exifData()) : 1;
        Exiv2::PreviewManager previews(*image);
        Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        std::sort(list.begin(), list.end(), [](const Exiv2::PreviewProperties& a, const Exiv2::PreviewProperties& b) {
            return std::tuple(std::uint64_t(a.width_) * a.height_, a.size_) >
                   std::tuple(std::uint64_t(b.width_) * b.height_, b.size_);
        });
        for (const Exiv2::PreviewProperties& properties : list) {
            const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
            if (preview.size() == 0) continue;
            auto source = ImageSource::fromData(
                QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size())));
            if (!source) continue;
            // The preview's own orientation tag, if any, is not the photo's word.
            auto thumbnail = source->thumbnail({.maxPixelSize = maxPixelSize, .useEmbedded = false, .applyOrientation = false});
            if (!thumbnail || thumbnail->isNull()) continue;
            return applyExifOrientation(*thumbnail, orientation);
        }
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "No embedded preview read from" << path << ":" << e.what();
    }
    return std::unexpected(noPreview(path));
}

}  // namespace quill
