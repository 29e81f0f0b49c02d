#pragma once
#include "Platform/ImageIO/ImageProperties.h"

#include <QString>

#include <cstdint>
#include <optional>

// The one rule by which a source photo's metadata is written into every exported
// file: the pixels are already upright and resized, so orientation and pixel
// sizes are reset; embedded thumbnails and maker data are dropped; the TIFF
// software tag names the brand word. GPS, dates, camera and everything else pass
// through unchanged.
namespace quill {

inline constexpr double kDefaultJPEGQuality = 0.92;
inline constexpr double kDefaultHEICQuality = 0.9;
inline const QString kSoftwareBrandWord = QStringLiteral("ORVENA");
inline const QString kSoftwareBrandSeparator = QStringLiteral("; ");
inline const QString kProductDisplayName = QStringLiteral("Quill Marrow");
// Key of the lossy compression quality among the destination properties.
inline const QString kLossyCompressionQualityKey = QStringLiteral("LossyCompressionQuality");

ImageProperties cleanExportMetadata(const std::optional<ImageProperties>& properties, std::int64_t pixelWidth,
                                    std::int64_t pixelHeight);

// The cleaned metadata for an image of the given size (rounded, at least 1), with
// the quality unless it is omitted.
ImageProperties destinationProperties(const std::optional<ImageProperties>& properties, double quality, bool omitQuality,
                                      double pixelWidth, double pixelHeight);

// The software tag after export: the brand word alone for an empty tag, the tag
// unchanged when it already names the brand or the product, else the trimmed tag
// with "; ORVENA" appended.
QString softwareTagForExport(const QVariant& existingTag);

}  // namespace quill
