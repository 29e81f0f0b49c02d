/*
 * Adapts a photo's metadata to the image being exported. destinationProperties() turns the size
 * into whole pixels, has cleanExportMetadata() edit a copy of the properties, and adds the quality
 * unless told not to. The software tag is settled on the way by softwareTagForExport().
 */
#include "Render/ExportMetadata.h"

#include <cmath>

namespace quill {

QString softwareTagForExport(const QVariant& existingTag) {
    // A tag that is not a string counts as empty.
    const QString original = existingTag.typeId() == QMetaType::QString ? existingTag.toString() : QString();
    const QString trimmed = original.trimmed();
    if (trimmed.isEmpty()) return kSoftwareBrandWord;
    // Keeps a photo that is exported again from gaining the brand word twice.
    if (trimmed.contains(kProductDisplayName, Qt::CaseInsensitive) || trimmed.contains(kSoftwareBrandWord, Qt::CaseInsensitive))
        return original;
    return trimmed + kSoftwareBrandSeparator + kSoftwareBrandWord;
}

ImageProperties cleanExportMetadata(const std::optional<ImageProperties>& properties, std::int64_t pixelWidth,
                                    std::int64_t pixelHeight) {
    // Without source properties the work starts from an empty map, so the size, orientation and
    // software tag are still written.
    ImageProperties cleaned = properties.value_or(ImageProperties());
    cleaned[ImageProperty::orientation] = 1;
    cleaned[ImageProperty::pixelWidth] = qint64(pixelWidth);
    cleaned[ImageProperty::pixelHeight] = qint64(pixelHeight);
    cleaned.remove(ImageProperty::thumbnailDictionary);
    cleaned.remove(ImageProperty::makerAppleDictionary);

    const QVariant exifValue = cleaned.value(ImageProperty::exifDictionary);
    // EXIF sizes are corrected only where the dictionary exists, while the TIFF one below is
    // created if need be to hold the software tag. toMap() gives a copy, so each has to be stored
    // back.
    if (exifValue.typeId() == QMetaType::QVariantMap) {
        QVariantMap exif = exifValue.toMap();
        exif[ImageProperty::exifPixelXDimension] = qint64(pixelWidth);
        exif[ImageProperty::exifPixelYDimension] = qint64(pixelHeight);
        cleaned[ImageProperty::exifDictionary] = exif;
    }

    const QVariant tiffValue = cleaned.value(ImageProperty::tiffDictionary);
    QVariantMap tiff = tiffValue.typeId() == QMetaType::QVariantMap ? tiffValue.toMap() : QVariantMap();
    tiff[ImageProperty::tiffSoftware] = softwareTagForExport(tiff.value(ImageProperty::tiffSoftware));
    cleaned[ImageProperty::tiffDictionary] = tiff;
    return cleaned;
}

ImageProperties destinationProperties(const std::optional<ImageProperties>& properties, double quality, bool omitQuality,
                                      double pixelWidth, double pixelHeight) {
    const auto rounded = [](double v) {
        if (!std::isfinite(v)) return std::int64_t(1);
        // The clamp comes before the cast, because converting a double beyond the integer's range
        // is undefined. 1199.5 gives 1200, and 0.2 gives 1.
        return std::max<std::int64_t>(1, std::int64_t(std::clamp(std::round(v), -1e15, 1e15)));
    };
    ImageProperties destination = cleanExportMetadata(properties, rounded(pixelWidth), rounded(pixelHeight));
    if (!omitQuality) destination[kLossyCompressionQualityKey] = quality;
    return destination;
}

}  // namespace quill
