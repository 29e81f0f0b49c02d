/*
 * Turns a file's property map and file facts into ordered sections of label and value rows.
 * buildMetadataSections() builds one candidate per kind and keeps those with something to show.
 * The general and GPS sections pick their keys by hand, while Exif and TIFF share metadataRows(),
 * driven by the key tables below. Values travel as optionals from the readers and formatters to
 * the rows, so an absent value drops its row instead of showing a blank. The tables supply both
 * the display order and the label keys, and are turned into Qt containers once, on first use.
 */
#include "PhotoInfo/PhotoMetadataSection.h"

#include "PhotoInfo/PhotoMetadataValues.h"
#include "Platform/ByteCountFormat.h"
#include "Platform/L10n.h"
#include "Platform/NumberFormat.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace quill {
namespace {

using KeyAndLabel = std::pair<const char*, const char*>;

// The order of the entries is the order of the rows on the panel, through exifKeyOrder(). The
// first text must equal the property key exactly, since lookups are case-sensitive. A key that is
// not listed still gets a row, after these and with its own name as the label.
constexpr KeyAndLabel exifKeys[] = {
    {"ApertureValue", "photoInfo.apertureValue"},
    {"BrightnessValue", "photoInfo.brightnessValue"},
    {"ExposureBiasValue", "photoInfo.exposureBias"},
    {"FNumber", "photoInfo.fNumber"},
    {"MaxApertureValue", "photoInfo.maxAperture"},
    {"ColorSpace", "photoInfo.colorSpace"},
    {"Contrast", "photoInfo.contrast"},
    {"CustomRendered", "photoInfo.customRendered"},
    {"DateTimeDigitized", "photoInfo.dateDigitized"},
    {"DateTimeOriginal", "photoInfo.dateOriginal"},
    {"OffsetTimeDigitized", "photoInfo.offsetDigitized"},
    {"OffsetTimeOriginal", "photoInfo.offsetOriginal"},
    {"ExposureMode", "photoInfo.exposureMode"},
    {"ExposureProgram", "photoInfo.exposureProgram"},
    {"ExposureTime", "photoInfo.exposureTime"},
    {"Flash", "photoInfo.flash"},
    {"FocalLenIn35mmFilm", "photoInfo.focalLength35mm"},
    {"FocalLength", "photoInfo.focalLength"},
    {"ISOSpeedRatings", "photoInfo.iso"},
    {"LensMake", "photoInfo.lensMake"},
    {"LensModel", "photoInfo.lensModel"},
    {"LensSpecification", "photoInfo.lensSpecification"},
    {"MeteringMode", "photoInfo.meteringMode"},
    {"PixelXDimension", "photoInfo.pixelXDimension"},
    {"PixelYDimension", "photoInfo.pixelYDimension"},
    {"Saturation", "photoInfo.saturation"},
    {"SceneCaptureType", "photoInfo.sceneCaptureType"},
    {"SceneType", "photoInfo.sceneType"},
    {"SensingMethod", "photoInfo.sensingMethod"},
    {"Sharpness", "photoInfo.sharpness"},
    {"ShutterSpeedValue", "photoInfo.shutterSpeedValue"},
    {"SubjectArea", "photoInfo.subjectArea"},
    {"SubsecTimeDigitized", "photoInfo.subsecDigitized"},
    {"SubsecTimeOriginal", "photoInfo.subsecOriginal"},
    {"WhiteBalance", "photoInfo.whiteBalance"},
    {"ExifVersion", "photoInfo.exifVersion"},
    {"FlashPixVersion", "photoInfo.flashPixVersion"},
};

// Works like exifKeys, for the TIFF section. Both tables end up in one label lookup, so a key
// added here must not need a different label there.
constexpr KeyAndLabel tiffKeys[] = {
    {"DateTime", "photoInfo.dateTime"},
    {"Make", "photoInfo.make"},
    {"Model", "photoInfo.model"},
    {"Orientation", "photoInfo.orientation"},
    {"ResolutionUnit", "photoInfo.resolutionUnit"},
    {"Software", "photoInfo.software"},
    {"XResolution", "photoInfo.xResolution"},
    {"YResolution", "photoInfo.yResolution"},
};

// Taking the array by reference keeps its length, which the range loop needs; a plain pointer
// would lose it.
template <std::size_t N>
QStringList keysOf(const KeyAndLabel (&table)[N]) {
    QStringList keys;
    for (const auto& [key, label] : table) keys << QString::fromLatin1(key);
    return keys;
}

// Holds label keys, not translated text, so labels still follow a language change after the table
// is built. No key is in both tables now; if one were, insert() would let the TIFF label replace
// the Exif one. The static local is initialized once even when several threads arrive together.
const QHash<QString, QString>& labelTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const auto& [key, label] : exifKeys) t.insert(QString::fromLatin1(key), QString::fromLatin1(label));
        for (const auto& [key, label] : tiffKeys) t.insert(QString::fromLatin1(key), QString::fromLatin1(label));
        return t;
    }();
    return table;
}

QString labelFor(const QString& key) {
    if (const auto labelKey = metadataLabelKey(key)) return L10n::text(*labelKey);
    return fallbackLabel(key);
}

// The one place where a missing value becomes a missing row. An empty string is still a value and
// does get a row, so callers that want to hide empty text must test for it themselves.
void appendRow(std::vector<PhotoMetadataRow>& rows, const char* id, const char* labelKey,
               const std::optional<QString>& value) {
    if (value) rows.push_back({QString::fromLatin1(id), L10n::text(labelKey), *value});
}

// Passes an absent number through, so that appendRow() leaves out the row.
std::optional<QString> decimalText(std::optional<double> value, int digits) {
    if (!value) return std::nullopt;
    return formatDecimal(*value, digits);
}

QStringList sortedKeys(const QVariantMap& dictionary) {
    QStringList keys = dictionary.keys();  // QMap keeps its keys in ascending order already
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

QString rawValue(PhotoMetadataSectionKind kind) {
    switch (kind) {
    case PhotoMetadataSectionKind::general: return QStringLiteral("general");
    case PhotoMetadataSectionKind::exif: return QStringLiteral("exif");
    case PhotoMetadataSectionKind::gps: return QStringLiteral("gps");
    case PhotoMetadataSectionKind::tiff: return QStringLiteral("tiff");
    }
    // Reached only by a value outside the four enumerators.
    return QStringLiteral("general");
}

std::optional<PhotoMetadataSectionKind> photoMetadataSectionKindFromRawValue(const QString& raw) {
    // Searches through rawValue() rather than a second list, so the two directions cannot drift
    // apart.
    for (const auto kind : allPhotoMetadataSectionKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

QString titleKey(PhotoMetadataSectionKind kind) {
    switch (kind) {
    case PhotoMetadataSectionKind::general: return L10n::text("photoInfo.sectionGeneral");
    case PhotoMetadataSectionKind::exif: return L10n::text("photoInfo.sectionExif");
    case PhotoMetadataSectionKind::gps: return L10n::text("photoInfo.sectionGPS");
    case PhotoMetadataSectionKind::tiff: return L10n::text("photoInfo.sectionTIFF");
    }
    return {};
}

// The list is a function static, so the returned reference stays valid for callers to keep.
const QStringList& exifKeyOrder() {
    static const QStringList keys = keysOf(exifKeys);
    return keys;
}

const QStringList& tiffKeyOrder() {
    static const QStringList keys = keysOf(tiffKeys);
    return keys;
}

std::optional<QString> metadataLabelKey(const QString& propertyKey) {
    const auto it = labelTable().constFind(propertyKey);
    if (it == labelTable().constEnd()) return std::nullopt;
    return *it;
}

QString fallbackLabel(const QString& key) {
    // remove() edits the string in place, hence the copy; it takes out every occurrence, not just
    // the first.
    return QString(key).remove(QStringLiteral("Exif")).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
}

std::optional<QVariantMap> metadataSubdictionary(const QVariantMap& properties, const QString& key) {
    const QVariant value = properties.value(key);
    // toMap() would turn a value of another type into an empty map. A missing key gives an invalid
    // QVariant, which fails this test as well, so both cases come back as none.
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

PhotoMetadataSection generalMetadataSection(const QVariantMap& properties,
                                            const std::optional<PhotoFileInfo>& fileInfo) {
    PhotoMetadataSection section;
    section.kind = PhotoMetadataSectionKind::general;
    auto& rows = section.rows;
    const auto property = [&](const char* key) { return properties.value(QString::fromLatin1(key)); };

    appendRow(rows, "ColorModel", "photoInfo.colorModel", colorModelText(properties));
    const auto depth = metadataInt(property("Depth"));
    appendRow(rows, "Depth", "photoInfo.colorDepth", depth ? std::optional(QString::number(*depth)) : std::nullopt);

    auto dpiHeight = metadataDouble(property("DPIHeight"));
    // The image properties win and the file facts only fill gaps. Height and width are decided
    // separately, so one can come from each source. The pixel sizes below follow the same rule.
    if (!dpiHeight && fileInfo) dpiHeight = fileInfo->dpiHeight;
    auto dpiWidth = metadataDouble(property("DPIWidth"));
    if (!dpiWidth && fileInfo) dpiWidth = fileInfo->dpiWidth;
    appendRow(rows, "DPIHeight", "photoInfo.dpiHeight", decimalText(dpiHeight, 2));
    appendRow(rows, "DPIWidth", "photoInfo.dpiWidth", decimalText(dpiWidth, 2));

    const auto orientation = metadataInt(property("Orientation"));
    appendRow(rows, "Orientation", "photoInfo.orientation",
              orientation ? std::optional(formatOrientation(*orientation)) : std::nullopt);

    auto pixelHeight = metadataInt(property("PixelHeight"));
    if (!pixelHeight && fileInfo) pixelHeight = fileInfo->pixelHeight;
    auto pixelWidth = metadataInt(property("PixelWidth"));
    if (!pixelWidth && fileInfo) pixelWidth = fileInfo->pixelWidth;
    appendRow(rows, "PixelHeight", "photoInfo.pixelHeight",
              pixelHeight ? std::optional(formatGroupedInteger(*pixelHeight)) : std::nullopt);
    appendRow(rows, "PixelWidth", "photoInfo.pixelWidth",
              pixelWidth ? std::optional(formatGroupedInteger(*pixelWidth)) : std::nullopt);

    appendRow(rows, "ProfileName", "photoInfo.profileName", metadataString(property("ProfileName")));
    if (fileInfo && !fileInfo->fileName.isEmpty())
        appendRow(rows, "FileName", "photoInfo.fileName", fileInfo->fileName);
    // A size of zero or less is treated like an unknown one and gets no row.
    if (fileInfo && fileInfo->byteCount && *fileInfo->byteCount > 0)
        appendRow(rows, "FileSize", "photoInfo.fileSize", formatByteCountFileStyle(*fileInfo->byteCount));
    return section;
}

PhotoMetadataSection metadataRows(PhotoMetadataSectionKind kind, const std::optional<QVariantMap>& dictionary,
                                  const QStringList& orderedKeys) {
    PhotoMetadataSection section;
    section.kind = kind;
    // The section is returned with its kind but no rows, and buildMetadataSections() then drops
    // it.
    if (!dictionary || dictionary->isEmpty()) return section;
    // Records each key that was tried, not just those that gave a row, so that a value that cannot
    // be formatted is not tried again in the second loop. The first loop does not consult it, so
    // orderedKeys must name each key once.
    QSet<QString> shown;
    const auto addRow = [&](const QString& key) {
        if (auto value = formatExifValue(key, dictionary->value(key)))
            section.rows.push_back({key, labelFor(key), *value});
        shown.insert(key);
    };
    // Listed keys come first, then the rest in ascending order. With exifKeyOrder(), a map holding
    // CameraOwnerName, ExposureTime and FNumber gives FNumber, ExposureTime, CameraOwnerName.
    for (const QString& key : orderedKeys)
        if (dictionary->contains(key)) addRow(key);
    for (const QString& key : sortedKeys(*dictionary))
        if (!shown.contains(key)) addRow(key);
    return section;
}

PhotoMetadataSection gpsMetadataSection(const std::optional<QVariantMap>& dictionary) {
    PhotoMetadataSection section;
    section.kind = PhotoMetadataSectionKind::gps;
    if (!dictionary || dictionary->isEmpty()) return section;
    const QVariantMap& gps = *dictionary;
    const auto value = [&](const char* key) { return gps.value(QString::fromLatin1(key)); };
    auto& rows = section.rows;
    // Worked out once from the whole map, then used for the latitude and longitude rows and for
    // the section's own coordinate, so that text and map position agree. Without it those two rows
    // are left out, while the reference rows can still appear.
    const auto coordinate = signedCoordinate(gps);

    std::optional<QString> altitude;
    // Metres with one decimal, then feet with two: 100 gives 100.0 m and 328.08 feet. The number
    // is shown as stored; the reference that says how to read it has its own row below.
    if (const auto a = metadataDouble(value("Altitude")))
        altitude = formatDecimal(*a, 1) + QStringLiteral(" m (") + formatDecimal(*a * 3.280839895, 2) +
                   QLatin1Char(' ') + L10n::text("photoInfo.feet") + QLatin1Char(')');
    appendRow(rows, "Altitude", "photoInfo.altitude", altitude);
    appendRow(rows, "AltitudeRef", "photoInfo.altitudeRef", formatAltitudeReference(value("AltitudeRef")));
    auto dateStamp = metadataString(value("DateStamp"));
    // Exif writes GPS dates with colons, so YYYY:MM:DD is shown as YYYY.MM.DD.
    if (dateStamp) dateStamp->replace(QLatin1Char(':'), QLatin1Char('.'));
    appendRow(rows, "DateStamp", "photoInfo.gpsDateStamp", dateStamp);
    if (gps.contains(QStringLiteral("GPSVersion")))
        appendRow(rows, "GPSVersion", "photoInfo.gpsVersion", formatGPSVersion(value("GPSVersion")));
    appendRow(rows, "ImgDirection", "photoInfo.imgDirection", decimalText(metadataDouble(value("ImgDirection")), 2));
    const auto directionRef = metadataString(value("ImgDirectionRef"));
    appendRow(rows, "ImgDirectionRef", "photoInfo.imgDirectionRef",
              directionRef ? std::optional(formatImageDirectionReference(*directionRef)) : std::nullopt);
    // The first argument is true for latitude and false for longitude.
    if (coordinate) appendRow(rows, "Latitude", "photoInfo.latitude", formatCoordinateDMS(true, coordinate->latitude));
    appendRow(rows, "LatitudeRef", "photoInfo.latitudeRef", metadataString(value("LatitudeRef")));
    if (coordinate)
        appendRow(rows, "Longitude", "photoInfo.longitude", formatCoordinateDMS(false, coordinate->longitude));
    auto longitudeRef = metadataString(value("LongitudeRef"));
    // An absent reference equals neither letter and stays absent; text other than "E" or "W" is
    // shown as stored.
    if (longitudeRef == QStringLiteral("E")) longitudeRef = L10n::text("photoInfo.east");
    else if (longitudeRef == QStringLiteral("W")) longitudeRef = L10n::text("photoInfo.west");
    appendRow(rows, "LongitudeRef", "photoInfo.longitudeRef", longitudeRef);
    auto timeStamp = metadataString(value("TimeStamp"));
    // Exif defines the GPS time as UTC, unlike the camera's local capture time, so the row says
    // so.
    if (timeStamp) *timeStamp += QStringLiteral(" UTC");
    appendRow(rows, "TimeStamp", "photoInfo.gpsTimeStamp", timeStamp);

    // Keys that already had their chance above, whether or not they gave a row. A key given its
    // own row above must be added here too, or the loop below would show it a second time under
    // the same id.
    static const QSet<QString> readAbove = {
        QStringLiteral("Altitude"),  QStringLiteral("AltitudeRef"),     QStringLiteral("DateStamp"),
        QStringLiteral("GPSVersion"), QStringLiteral("ImgDirection"),   QStringLiteral("ImgDirectionRef"),
        QStringLiteral("Latitude"),  QStringLiteral("LatitudeRef"),     QStringLiteral("Longitude"),
        QStringLiteral("LongitudeRef"), QStringLiteral("TimeStamp")};
    for (const QString& key : sortedKeys(gps)) {
        if (readAbove.contains(key)) continue;
        // Leftover keys take their label straight from the key, without the table lookup that
        // metadataRows() makes.
        if (auto text = formatMetadataValue(gps.value(key))) rows.push_back({key, fallbackLabel(key), *text});
    }
    // Both fields are set together, so a section has a full coordinate or none.
    if (coordinate) {
        section.latitude = coordinate->latitude;
        section.longitude = coordinate->longitude;
    }
    return section;
}

std::vector<PhotoMetadataSection> buildMetadataSections(const std::optional<QVariantMap>& properties,
                                                        const std::optional<PhotoFileInfo>& fileInfo) {
    // Absent properties become an empty map, so the general section can still show the file facts.
    const QVariantMap top = properties.value_or(QVariantMap());
    // The order here is the order on the panel. The braces in "{Exif}", "{GPS}" and "{TIFF}" are
    // part of the property keys.
    PhotoMetadataSection candidates[] = {
        generalMetadataSection(top, fileInfo),
        metadataRows(PhotoMetadataSectionKind::exif, metadataSubdictionary(top, QStringLiteral("{Exif}")),
                     exifKeyOrder()),
        gpsMetadataSection(metadataSubdictionary(top, QStringLiteral("{GPS}"))),
        metadataRows(PhotoMetadataSectionKind::tiff, metadataSubdictionary(top, QStringLiteral("{TIFF}")),
                     tiffKeyOrder()),
    };
    std::vector<PhotoMetadataSection> sections;
    for (auto& section : candidates) {
        // Only the GPS section sets a coordinate, so the other three depend on their rows alone.
        // The two presence tests come first because the dereferences need them.
        const bool hasCoordinate = section.latitude && section.longitude &&
                                   isValidCoordinate(*section.latitude, *section.longitude);
        // Moving is fine because the candidates are local and not read again.
        if (!section.rows.empty() || hasCoordinate) sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace quill
