/*
 * Turns the loosely typed properties of an image into the typed fields of PhotoFileInfo, and those
 * fields into display lines. makePhotoFileInfo reads values through small converters that check
 * the variant's type and give none for a wrong one, so a malformed entry costs its own field and
 * nothing else. Where a fact has several sources they are ranked, and a lower one is used only
 * when the better one gives no value. The text methods test their fields again, because the struct
 * is open and can be filled without makePhotoFileInfo.
 */
#include "Render/PhotoFileInfo.h"

#include "Platform/DateTimeFormat.h"

#include <cmath>

namespace quill {
namespace {

// Rounds half away from zero; none when not finite or outside 64-bit integers.
std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // The bounds are −2^63 and 2^63, both exact as doubles. The lower one still fits the result
    // type while the upper one is one too large, hence `<` on one side and `>=` on the other.
    // Without this test the cast below would be undefined for large values.
    if (r < -9.2233720368547748e18 || r >= 9.2233720368547748e18) return std::nullopt;
    return std::int64_t(r);
}

// An integer, else a floating-point number rounded.
std::optional<std::int64_t> integerValue(const QVariant& v) {
    // isIntegerPropertyValue has already refused unsigned values above INT64_MAX, so toLongLong
    // cannot wrap to a negative number.
    if (isIntegerPropertyValue(v)) return v.toLongLong();
    if (isRealPropertyValue(v)) return roundedInteger(v.toDouble());
    return std::nullopt;
}

// A floating-point number, else an integer converted.
std::optional<double> realValue(const QVariant& v) {
    if (isRealPropertyValue(v)) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional(d) : std::nullopt;
    }
    if (isIntegerPropertyValue(v)) return double(v.toLongLong());
    return std::nullopt;
}

std::optional<double> positiveDensity(const QVariant& v) {
    // Stricter than realValue: a density of 0 or below gives none, so the resolution stays unknown
    // instead of becoming a meaningless 0.
    if (isRealPropertyValue(v) && std::isfinite(v.toDouble()) && v.toDouble() > 0) return v.toDouble();
    if (isIntegerPropertyValue(v) && v.toLongLong() > 0) return double(v.toLongLong());
    return std::nullopt;
}

QVariantMap section(const ImageProperties& properties, const QString& key) {
    // Anything but a map reads as an empty map. Lookups in it return invalid variants, which the
    // converters turn into none, so callers need no separate error path.
    const QVariant value = properties.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// A lens text that stands for "unknown" (exiv2 prints "n/a" for lenses it cannot name).
std::optional<QString> lensPart(const QVariant& value) {
    auto text = trimmedStringValue(value);
    if (text && text->compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0) return std::nullopt;
    return text;
}

std::optional<QString> joinedMakeAndModel(const std::optional<QString>& make, const std::optional<QString>& model) {
    if (make && model) {
        // Avoids naming the make twice: "Canon" with "Canon EOS 5D" gives "Canon EOS 5D", while
        // "FUJIFILM" with "X-T3" gives "FUJIFILM X-T3". The make may stand anywhere in the model,
        // in any case.
        if (model->contains(*make, Qt::CaseInsensitive)) return model;
        return *make + QLatin1Char(' ') + *model;
    }
    if (make) return make;
    return model;
}

// Negative sizes become 0, the value that means "unknown" in pixelWidth and pixelHeight.
std::int64_t atLeastZero(std::int64_t v) { return v < 1 ? 0 : v; }

QString formatted(double value, const char* wholeFormat, const char* fractionFormat) {
    // Only an exactly whole value takes the whole format: 8 prints as "8", but 2.04 prints as
    // "2.0".
    return QString::asprintf(value == std::round(value) ? wholeFormat : fractionFormat, value);
}

}  // namespace

bool isIntegerPropertyValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long: return true;
    case QMetaType::ULongLong: return v.toULongLong() <= std::uint64_t(INT64_MAX);
    default: return false;
    }
}

bool isRealPropertyValue(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

std::optional<std::int64_t> exposureReciprocal(double seconds) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(seconds > 0 && seconds < 1)) return std::nullopt;
    const auto n = roundedInteger(1 / seconds);
    // 0.008 gives n = 125, an exact match. 0.7 gives 1.43, so n = 1, which is refused. 0.3 gives n
    // = 3, but 1/3 is 11 % away from 0.3, so there is no reciprocal either.
    if (!n || *n < 2 || !(std::fabs(1 / double(*n) - seconds) / seconds < 0.08)) return std::nullopt;
    return n;
}

std::optional<QString> trimmedStringValue(const QVariant& value) {
    // The type is tested first because toString would also turn numbers into text.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QDateTime> parseExifDate(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    static const char* const formats[] = {"yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd HH:mm:ss"};
    for (const char* format : formats) {
        // The whole text has to match a format, so trailing fractions or zone suffixes give none.
        // So does the all-zero date "0000:00:00 00:00:00", which matches the first pattern but is
        // not a valid date.
        const QDateTime date = QDateTime::fromString(*text, QString::fromLatin1(format));
        if (date.isValid()) return date;  // local time of this device
    }
    return std::nullopt;
}

PhotoFileInfo makePhotoFileInfo(const QString& fileName, const std::optional<ImageProperties>& properties,
                                std::optional<std::int64_t> byteCount, std::optional<PixelSize> fallbackPixelSize) {
    PhotoFileInfo info;
    info.fileName = fileName;
    info.byteCount = byteCount;
    std::int64_t fallbackWidth = 0, fallbackHeight = 0;
    if (fallbackPixelSize) {
        // A fallback size that is not finite or does not fit becomes 0, that is, unknown.
        fallbackWidth = roundedInteger(fallbackPixelSize->width).value_or(0);
        fallbackHeight = roundedInteger(fallbackPixelSize->height).value_or(0);
    }
    if (!properties) {
        info.pixelWidth = atLeastZero(fallbackWidth);
        info.pixelHeight = atLeastZero(fallbackHeight);
        return info;
    }
    const ImageProperties& p = *properties;
    // The fallback steps in only when the property holds no usable number; a stored 0 counts as a
    // number and stays 0.
    info.pixelWidth = atLeastZero(integerValue(p.value(ImageProperty::pixelWidth)).value_or(fallbackWidth));
    info.pixelHeight = atLeastZero(integerValue(p.value(ImageProperty::pixelHeight)).value_or(fallbackHeight));

    info.dpiWidth = realValue(p.value(ImageProperty::dpiWidth));
    info.dpiHeight = realValue(p.value(ImageProperty::dpiHeight));
    // Each axis is filled on its own, so a resolution already found is not replaced by the JFIF
    // density.
    if ((!info.dpiWidth || !info.dpiHeight) && p.value(ImageProperty::jfifDictionary).typeId() == QMetaType::QVariantMap) {
        const QVariantMap jfif = section(p, ImageProperty::jfifDictionary);
        if (!info.dpiWidth) info.dpiWidth = positiveDensity(jfif.value(ImageProperty::jfifXDensity));
        if (!info.dpiHeight) info.dpiHeight = positiveDensity(jfif.value(ImageProperty::jfifYDensity));
    }

    const QVariantMap tiff = section(p, ImageProperty::tiffDictionary);
    info.cameraMake = trimmedStringValue(tiff.value(ImageProperty::tiffMake));
    info.cameraModel = trimmedStringValue(tiff.value(ImageProperty::tiffModel));
    // Provisional: the Exif section below replaces this date, but only when one of its own dates
    // can be parsed.
    info.captureDate = parseExifDate(trimmedStringValue(tiff.value(ImageProperty::tiffDateTime)));

    if (p.value(ImageProperty::exifDictionary).typeId() == QMetaType::QVariantMap) {
        const QVariantMap exif = section(p, ImageProperty::exifDictionary);
        const QVariant isoList = exif.value(ImageProperty::exifISOSpeedRatings);
        // The emptiness test must come before first(), which requires a list with at least one
        // entry.
        if (isoList.typeId() == QMetaType::QVariantList && !isoList.toList().isEmpty())
            info.iso = integerValue(isoList.toList().first());
        // An f-number of 0 is what cameras write when no lens reported one.
        info.aperture = realValue(exif.value(ImageProperty::exifFNumber));
        if (info.aperture && !(*info.aperture > 0)) info.aperture.reset();
        info.exposureSeconds = realValue(exif.value(ImageProperty::exifExposureTime));
        info.lensModel = joinedMakeAndModel(lensPart(exif.value(ImageProperty::exifLensMake)),
                                            lensPart(exif.value(ImageProperty::exifLensModel)));
        // The time the picture was taken is preferred to the time it was digitised; the TIFF date
        // set above is the last resort.
        auto date = parseExifDate(trimmedStringValue(exif.value(ImageProperty::exifDateTimeOriginal)));
        if (!date) date = parseExifDate(trimmedStringValue(exif.value(ImageProperty::exifDateTimeDigitized)));
        if (date) info.captureDate = date;
    }
    // Consulted only when the Exif section named no lens at all. A lens make without a model
    // already counts as a name and keeps this section unused.
    if (!info.lensModel && p.value(ImageProperty::exifAuxDictionary).typeId() == QMetaType::QVariantMap) {
        const QVariantMap aux = section(p, ImageProperty::exifAuxDictionary);
        info.lensModel = joinedMakeAndModel(lensPart(aux.value(ImageProperty::exifAuxLensMake)),
                                            lensPart(aux.value(ImageProperty::exifAuxLensModel)));
    }
    return info;
}

std::optional<QString> PhotoFileInfo::cameraText() const {
    // Blank texts must become none before joining: a blank model would otherwise leave the make
    // with a trailing space.
    const auto trimmed = [](const std::optional<QString>& s) -> std::optional<QString> {
        if (!s) return std::nullopt;
        QString t = s->trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    return joinedMakeAndModel(trimmed(cameraMake), trimmed(cameraModel));
}

std::optional<QString> PhotoFileInfo::lensText() const {
    if (!lensModel) return std::nullopt;
    // Goes through lensPart again, so a lensModel set directly to "n/a" or to blanks shows
    // nothing.
    return lensPart(*lensModel);
}

std::optional<QString> PhotoFileInfo::apertureText() const {
    if (!aperture || !(*aperture > 0) || !std::isfinite(*aperture)) return std::nullopt;
    return QStringLiteral("\u0192/") + formatted(*aperture, "%.0f", "%.1f");
}

std::optional<QString> PhotoFileInfo::exposureText() const {
    if (!exposureSeconds || !(*exposureSeconds > 0)) return std::nullopt;
    const double value = *exposureSeconds;
    // Long exposures are handled first because exposureReciprocal accepts only values below 1.
    // Exposures it cannot name well fall through to three decimals: 0.3 shows as "0.300 s".
    if (value >= 1) return formatted(value, "%.0f", "%.1f") + QStringLiteral(" s");
    if (const auto n = exposureReciprocal(value)) return QStringLiteral("1/%1 s").arg(*n);
    return QString::asprintf("%.3f s", value);
}

QString PhotoFileInfo::formatCaptureDate(const QDateTime& date) {
    return formatDateTime(date, DateTimeStyle::mediumStyle, DateTimeStyle::shortStyle);
}

}  // namespace quill
