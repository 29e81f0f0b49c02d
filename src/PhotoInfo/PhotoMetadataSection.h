#pragma once
#include "Render/PhotoFileInfo.h"

#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>
#include <vector>

// The facts the photo information panel shows, as titled sections of label/value
// rows, built from the image properties of a file (the top-level facts and its
// "{Exif}", "{GPS}" and "{TIFF}" maps, as ImageSource::readProperties gives them)
// and the file facts of the photo.
//
// Sections come in the order general, Exif, GPS, TIFF; a section is kept when it
// has a row, or when it carries a valid coordinate (latitude −90 … 90, longitude
// −180 … 180, bounds included, neither NaN). An empty list means nothing to show.
// Labels and numbers follow the localisation and QLocale current at the call;
// nothing is cached but the key tables, built once. Pure; any thread. Never fails:
// a missing key or a value of an unexpected type gives no row.
namespace quill {

enum class PhotoMetadataSectionKind { general, exif, gps, tiff };

inline constexpr std::array allPhotoMetadataSectionKinds = {PhotoMetadataSectionKind::general,
                                                            PhotoMetadataSectionKind::exif,
                                                            PhotoMetadataSectionKind::gps,
                                                            PhotoMetadataSectionKind::tiff};

QString rawValue(PhotoMetadataSectionKind kind);  // "general", "exif", "gps", "tiff"
// Exactly the four raw values; anything else gives none.
std::optional<PhotoMetadataSectionKind> photoMetadataSectionKindFromRawValue(const QString& raw);
// The localized title ("photoInfo.sectionGeneral", …).
QString titleKey(PhotoMetadataSectionKind kind);

struct PhotoMetadataRow {
    QString id;  // the property key shown, or the fixed id of a general or GPS row
    QString label;
    QString value;
    bool operator==(const PhotoMetadataRow&) const = default;
};

struct PhotoMetadataSection {
    PhotoMetadataSectionKind kind = PhotoMetadataSectionKind::general;
    std::vector<PhotoMetadataRow> rows;
    std::optional<double> latitude;   // signed degrees, north positive; GPS only
    std::optional<double> longitude;  // signed degrees, east positive; GPS only
    QString id() const { return rawValue(kind); }
    bool operator==(const PhotoMetadataSection&) const = default;
};

std::vector<PhotoMetadataSection> buildMetadataSections(const std::optional<QVariantMap>& properties,
                                                        const std::optional<PhotoFileInfo>& fileInfo);

// The parts, for the panel and for tests.
PhotoMetadataSection generalMetadataSection(const QVariantMap& properties,
                                            const std::optional<PhotoFileInfo>& fileInfo);
// Rows of the keys in `orderedKeys` first, in that order, then every other key in
// ascending order; labels from the label table, else fallbackLabel(key).
PhotoMetadataSection metadataRows(PhotoMetadataSectionKind kind, const std::optional<QVariantMap>& dictionary,
                                  const QStringList& orderedKeys);
PhotoMetadataSection gpsMetadataSection(const std::optional<QVariantMap>& dictionary);
std::optional<QVariantMap> metadataSubdictionary(const QVariantMap& properties, const QString& key);

// The keys shown first in the Exif (37) and TIFF (8) sections, and the label key of
// each of those 45 keys.
const QStringList& exifKeyOrder();
const QStringList& tiffKeyOrder();
std::optional<QString> metadataLabelKey(const QString& propertyKey);
// The key without "Exif", "{" and "}": "{ExifAux}Foo" → "AuxFoo".
QString fallbackLabel(const QString& key);

}  // namespace quill
