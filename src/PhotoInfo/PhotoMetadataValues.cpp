/*
 * Turns metadata QVariants into the texts and numbers of the photo information panel. The typed
 * readers (string, integer, double) come first, and the formatters build on them, so a value of an
 * unexpected type ends as none or as its generic text. The rules by Exif key try a typed reading
 * and fall back to the generic rule, which calls itself for list elements. Coordinates are signed
 * and checked in one step and written as degrees, minutes and seconds in another. No state is kept
 * between calls.
 */
#include "PhotoInfo/PhotoMetadataValues.h"

#include "Platform/L10n.h"
#include "Platform/NumberFormat.h"
#include "Render/PhotoFileInfo.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

#include <cmath>

namespace quill {
namespace {

// 2^63 is exact as a double, while the largest 64-bit integer, 2^63 - 1, is not. The range tests
// therefore compare with `>=` at the top and `<` at the bottom, where -2^63 itself still fits.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr qsizetype maxGenericTextBytes = 256;

bool isFlag(const QVariant& v) { return v.typeId() == QMetaType::Bool; }
// Both list types are accepted because toList() also converts a QStringList, so callers can loop
// over either in the same way.
bool isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Round half away from zero, as an integer when finite and within the 64-bit range.
std::optional<std::int64_t> roundedAwayFromZero(double x) {
    const double r = std::round(x);
    if (!std::isfinite(r) || r < -twoTo63 || r >= twoTo63) return std::nullopt;
    return std::int64_t(r);
}

// Cuts a text longer than the limit at a character boundary and marks the cut.
QString capped(const QString& text) {
    // One UTF-16 unit takes at most 3 bytes in UTF-8, so up to 85 units (255 bytes) pass without
    // being encoded. Longer texts are encoded once to measure them exactly.
    if (text.size() * 3 <= maxGenericTextBytes || text.toUtf8().size() <= maxGenericTextBytes) return text;
    qsizetype bytes = 0, end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and kept as one step, since cutting between its halves
        // would leave an invalid character. A lone high surrogate at the end counts as a single
        // unit.
        const qsizetype step = (text[end].isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
        const qsizetype size = text.mid(end, step).toUtf8().size();
        if (bytes + size > maxGenericTextBytes) break;
        bytes += size;
        end += step;
    }
    // The mark is added after the cut, so a shortened text can exceed the limit by the 3 bytes of
    // the "…".
    return text.left(end) + QStringLiteral("\u2026");
}

// The limit counts source bytes, not characters of the result. The cast to quint8 keeps bytes from
// 0x80 up positive: 0xFF gives "255", not "-1".
QString bytesText(const QByteArray& bytes, const QString& separator, qsizetype limit) {
    QStringList parts;
    for (qsizetype i = 0; i < bytes.size() && i < limit; ++i) parts << QString::number(quint8(bytes[i]));
    QString text = parts.join(separator);
    if (bytes.size() > limit) text += QStringLiteral("\u2026");
    return text;
}

// Only the date part has its colons replaced: "2024:05:01 12:30:00" gives "2024.05.01, 12:30:00".
// A text that does not split into exactly two pieces is returned trimmed but otherwise unchanged.
std::optional<QString> formatDate(const QVariant& value) {
    const auto text = metadataString(value);
    if (!text) return std::nullopt;
    const QStringList pieces = text->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2) return text;
    return QString(pieces[0]).replace(QLatin1Char(':'), QLatin1Char('.')) + QStringLiteral(", ") + pieces[1];
}

// The value may be a list, of which the first element counts: [400, 800] gives "400". The digits
// are not grouped, unlike those of the generic rule.
std::optional<QString> formatISO(const QVariant& value) {
    std::optional<std::int64_t> iso;
    if (isList(value) && !value.toList().isEmpty()) iso = metadataInt(value.toList().front());
    if (!iso) iso = metadataInt(value);
    if (!iso) return std::nullopt;
    return QString::number(*iso);
}

}  // namespace

std::optional<QString> metadataString(const QVariant& value) { return trimmedStringValue(value); }

std::optional<std::int64_t> metadataInt(const QVariant& value) {
    if (isIntegerPropertyValue(value)) return value.toLongLong();
    if (isFlag(value)) return value.toBool() ? 1 : 0;
    if (isRealPropertyValue(value)) {
        // Truncating comes before the range test, so the test sees the very number that is
        // converted: -2.9 becomes -2. NaN and infinities survive trunc() and are caught by
        // isfinite().
        const double t = std::trunc(value.toDouble());
        if (!std::isfinite(t) || t < -twoTo63 || t >= twoTo63) return std::nullopt;
        return std::int64_t(t);
    }
    return std::nullopt;
}

std::optional<double> metadataDouble(const QVariant& value) {
    if (isRealPropertyValue(value)) return value.toDouble();
    if (isIntegerPropertyValue(value)) return double(value.toLongLong());
    // Read as unsigned, because values of 2^63 and above do not fit toLongLong().
    if (value.typeId() == QMetaType::ULongLong) return double(value.toULongLong());
    if (isFlag(value)) return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

QString formatOrientation(std::int64_t orientation) {
    if (orientation == 1) return QStringLiteral("1 (") + L10n::text("photoInfo.orientationNormal") + QLatin1Char(')');
    return QString::number(orientation);
}

QString formatExposureTime(double seconds) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also takes
    // this branch.
    if (!(seconds > 0)) return formatDecimal(seconds, 2);
    // Whole seconds lose their decimal: 2.0 gives "2" and 2.5 gives "2.5".
    if (seconds >= 1) return QString::asprintf(seconds == std::round(seconds) ? "%.0f" : "%.1f", seconds);
    if (const auto n = exposureReciprocal(seconds)) return QStringLiteral("1/") + QString::number(*n);
    return QString::asprintf("%.4f", seconds);
}

std::optional<QString> colorModelText(const QVariantMap& properties) {
    const QVariant value = properties.value(QStringLiteral("ColorModel"));
    // Text wins over a number; the codes below are tried only when the property holds no usable
    // string.
    if (auto text = metadataString(value)) return text;
    if (const auto model = metadataInt(value)) {
        switch (*model) {
        case 1: return QStringLiteral("RGB");
        case 2: return QStringLiteral("Gray");
        case 3: return QStringLiteral("CMYK");
        case 4: return QStringLiteral("Lab");
        default: return QString::number(*model);
        }
    }
    return std::nullopt;
}

std::optional<QString> formatMetadataValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        const auto text = metadataString(value);
        return text ? std::optional(capped(*text)) : std::nullopt;
    }
    if (isFlag(value)) return L10n::text(value.toBool() ? "photoInfo.yes" : "photoInfo.no");
    if (isIntegerPropertyValue(value)) return formatGroupedInteger(value.toLongLong());
    if (isRealPropertyValue(value) || value.typeId() == QMetaType::ULongLong) {
        const double x = value.toDouble();
        // A number counts as integral when rounding leaves it unchanged: 3.0 gives 3 and is
        // grouped, while 2.5 rounds to 3, differs, and keeps its decimals. Without the range check
        // in the helper, huge values would be converted with undefined results.
        if (const auto n = roundedAwayFromZero(x); n && double(*n) == x) return formatGroupedInteger(*n);
        return formatDecimal(x, 2);
    }
    if (isList(value)) {
        QStringList texts;
        // Elements without text are skipped, so no empty entries appear between the commas: [1,
        // "", 2] gives "1, 2". Nested lists come out flattened, as each inner list is already
        // joined text.
        for (const QVariant& element : value.toList())
            if (auto text = formatMetadataValue(element)) texts << *text;
        if (texts.isEmpty()) return std::nullopt;
        return capped(texts.join(QStringLiteral(", ")));
    }
    if (value.typeId() == QMetaType::QByteArray)
        return bytesText(value.toByteArray(), QStringLiteral("."), maxGenericTextBytes);
    const QString description = value.toString();
    if (description.isEmpty()) return std::nullopt;
    return capped(description);
}

// Each key rule returns only when its typed reading succeeds. Otherwise control runs on past the
// other keys to the generic rule, so an FNumber stored as text is still shown as that text.
std::optional<QString> formatExifValue(const QString& key, const QVariant& value) {
    const auto is = [&](const char* name) { return key == QLatin1String(name); };
    if (is("ExposureTime"))
        if (const auto t = metadataDouble(value)) return formatExposureTime(*t);
    if (is("FNumber") || is("ApertureValue") || is("MaxApertureValue"))
        if (const auto f = metadataDouble(value)) return formatDecimal(*f, 2);
    if (is("FocalLength") || is("FocalLenIn35mmFilm"))
        if (const auto f = metadataDouble(value)) return formatDecimal(*f, 1);
    if (is("ISOSpeedRatings"))
        if (auto iso = formatISO(value)) return iso;
    if (is("PixelXDimension") || is("PixelYDimension"))
        if (const auto n = metadataInt(value)) return formatGroupedInteger(*n);
    if (is("DateTimeOriginal") || is("DateTimeDigitized") || is("DateTime"))
        if (auto date = formatDate(value)) return date;
    if (is("Orientation"))
        if (const auto n = metadataInt(value)) return formatOrientation(*n);
    return formatMetadataValue(value);
}

// Both ends of each range are valid, so the poles and the 180° meridian pass.
bool isValidCoordinate(double latitude, double longitude) {
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;  // false for NaN
}

std::optional<GeoCoordinate> signedCoordinate(const QVariantMap& gps) {
    const auto latitude = metadataDouble(gps.value(QStringLiteral("Latitude")));
    const auto longitude = metadataDouble(gps.value(QStringLiteral("Longitude")));
    if (!latitude || !longitude) return std::nullopt;
    const QString latitudeRef = metadataString(gps.value(QStringLiteral("LatitudeRef"))).value_or(QStringLiteral("N"));
    const QString longitudeRef = metadataString(gps.value(QStringLiteral("LongitudeRef"))).value_or(QStringLiteral("E"));
    GeoCoordinate c;
    // The reference alone decides the sign, and the sign of the stored number is dropped: 33.9 and
    // -33.9 with "S" both give -33.9. A reference other than "S" counts as north, and the
    // longitude treats "W" in the same way.
    c.latitude = latitudeRef.toUpper() == QLatin1String("S") ? -std::fabs(*latitude) : std::fabs(*latitude);
    c.longitude = longitudeRef.toUpper() == QLatin1String("W") ? -std::fabs(*longitude) : std::fabs(*longitude);
    if (!isValidCoordinate(c.latitude, c.longitude)) return std::nullopt;
    return c;
}

std::optional<QString> formatCoordinateDMS(bool isLatitude, double value) {
    // Magnitudes above 360 give none as well. The bound also keeps the product below within
    // 1,296,000,000, far inside the integer range.
    if (!std::isfinite(value) || std::fabs(value) > 360) return std::nullopt;
    // Whole thousandths of an arc second, so that the seconds never read 60.000.
    const auto thousandths = std::int64_t(std::llround(std::fabs(value) * 3600.0 * 1000.0));
    // One degree is 3,600,000 thousandths of an arc second and one minute is 60,000. For 2.2945
    // the total is 8,260,200: 2 degrees, 1,060,200 left for 17 minutes, and 40,200 for the
    // seconds, written 40.200. The sign is carried by the word alone.
    const std::int64_t degrees = thousandths / 3'600'000;
    const std::int64_t minutes = thousandths % 3'600'000 / 60'000;
    const std::int64_t secondThousandths = thousandths % 60'000;
    QString word;
    if (isLatitude) word = value >= 0 ? QStringLiteral("N") : QStringLiteral("S");
    else word = L10n::text(value >= 0 ? "photoInfo.east" : "photoInfo.west");
    return QString::asprintf("%lld\u00B0 %lld' %lld.%03lld\" ", static_cast<long long>(degrees),
                             static_cast<long long>(minutes), static_cast<long long>(secondThousandths / 1000),
                             static_cast<long long>(secondThousandths % 1000)) +
           word;
}

std::optional<QString> formatAltitudeReference(const QVariant& value) {
    // A number other than 0 and 1 is shown as its digits; a value that is not a number is shown
    // only if it is a string.
    if (const auto n = metadataInt(value)) {
        if (*n == 0) return L10n::text("photoInfo.aboveSeaLevel");
        if (*n == 1) return L10n::text("photoInfo.belowSeaLevel");
        return QString::number(*n);
    }
    return metadataString(value);
}

QString formatImageDirectionReference(const QString& reference) {
    const QString upper = reference.toUpper();
    if (upper == QLatin1String("M")) return L10n::text("photoInfo.magneticNorth");
    if (upper == QLatin1String("T")) return L10n::text("photoInfo.trueNorth");
    return reference;
}

std::optional<QString> formatGPSVersion(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray)
        return bytesText(value.toByteArray(), QStringLiteral("."), maxGenericTextBytes);
    if (isList(value)) {
        QStringList texts;
        for (const QVariant& element : value.toList())
            if (auto text = formatMetadataValue(element)) texts << *text;
        return capped(texts.join(QLatin1Char('.')));
    }
    return formatMetadataValue(value);
}

}  // namespace quill
