#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// How one metadata value is read and written for the photo information panel.
// Property values are QVariants as the image reader gives them: QString, integers
// (int, qint64, …), double, bool (a flag), QVariantList, QByteArray (raw bytes) and
// QVariantMap. Every formatter returns none when the value gives no text, and the
// row is then left out. Numbers follow the current QLocale (formatDecimal,
// formatGroupedInteger); the fixed formats ("%.0f", "%.1f", "%.3f", "%.4f") always
// write ".". Pure; any thread.
namespace quill {

// A string trimmed of white space and line ends; none when not a string or empty.
std::optional<QString> metadataString(const QVariant& value);
// An integer as it is; a flag as 0 or 1; a real number truncated toward zero. A real
// that is not finite or lies outside the 64-bit range gives none (crafted files hold
// such values, and converting them would be undefined).
std::optional<std::int64_t> metadataInt(const QVariant& value);
// A real as it is (also NaN); an integer or flag converted.
std::optional<double> metadataDouble(const QVariant& value);

// 1 → "1 (normal)" with the localized word; any other integer its plain digits.
QString formatOrientation(std::int64_t orientation);
// Seconds: "1/250" within 8 % of a reciprocal (n ≥ 2); "0.3000" for other times
// below 1 s; "1", "2.5" from 1 s; formatDecimal(t, 2) for 0, negatives and NaN.
QString formatExposureTime(double seconds);
// The colour model of the top-level properties: text as it is, or 1 RGB, 2 Gray,
// 3 CMYK, 4 Lab, other integers their digits.
std::optional<QString> colorModelText(const QVariantMap& properties);

// The generic rule: strings trimmed, flags yes/no, integral numbers grouped, other
// numbers formatDecimal(x, 2), lists joined with ", ", raw bytes as decimal numbers
// joined with "."; anything else its own text. Texts from strings, lists and bytes
// longer than 256 UTF-8 bytes are cut there (never inside a character) and end
// in "…", so a crafted file cannot fill the panel.
std::optional<QString> formatMetadataValue(const QVariant& value);
// The Exif and TIFF value rules by key (exposure time, apertures, focal lengths,
// ISO, pixel counts, dates, orientation), else the generic rule.
std::optional<QString> formatExifValue(const QString& key, const QVariant& value);

// GPS values.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoCoordinate&) const = default;
};
bool isValidCoordinate(double latitude, double longitude);
// Latitude and longitude signed by their references ("S" and "W", any case, make
// them negative; absent references count as "N" and "E"); none when either is
// missing or the pair is not a valid coordinate.
std::optional<GeoCoordinate> signedCoordinate(const QVariantMap& gps);
// `48° 51' 30.132" N`; the seconds are rounded to three decimals before they are
// written, carrying into minutes and degrees (59.9996" gives the next minute at
// 0.000"). Latitude words "N"/"S", longitude words the localized east/west.
// None for a value that is not finite.
std::optional<QString> formatCoordinateDMS(bool isLatitude, double value);
std::optional<QString> formatAltitudeReference(const QVariant& value);
QString formatImageDirectionReference(const QString& reference);
std::optional<QString> formatGPSVersion(const QVariant& value);

}  // namespace quill
