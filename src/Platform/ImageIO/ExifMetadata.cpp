/*
 * Translates between Exif tags, as exiv2 holds them, and the nested dictionaries of
 * ImageProperties. One table pairs each property key with an exiv2 key and a kind: reading runs
 * from the tag through readValue to a variant, writing from the variant through textFor to exiv2's
 * text form and on to addDatum. A table value its tag cannot hold is left out while the others go
 * through. The public functions set exiv2 up before using it and turn its exceptions into an empty
 * result, or into the unchanged TIFF.
 */
#include "Platform/ImageIO/ExifMetadata.h"

#include "Platform/ImageIO/PrintResolution.h"

#include "Platform/Log.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <mutex>
#include <numeric>

namespace quill::imageio {

// May be called by any thread and any number of times: call_once runs the setup once and makes
// other callers wait until it has finished.
void initialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // exiv2 otherwise prints its warnings to standard error; failures still arrive as
        // exceptions.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Without this exiv2 does not read the metadata of ISO media containers such as HEIC.
        Exiv2::enableBMFF(true);
        // Starting the XMP toolkit is not thread-safe, so it is done here and not left to the
        // first parse on some thread.
        Exiv2::XmpParser::initialize();
    });
}

namespace {

// The form a value takes as a property, which readValue produces and textFor accepts: a single
// number, a QVariantList, one decimal number for up to three degree parts, or a text such as
// "09:05:07.50" for a time.
enum class Kind { text, integer, real, integerList, realList, degrees, gpsTime };

// One row of the table. `section` is compared by address when tags are read, so it has to point at
// the ImageProperty object itself and not at a copy with the same text.
struct Field {
    const QString* section;
    const char* key;
    const char* exivKey;
    Kind kind;
};

// A row here is all a tag needs to be both read and written. The property key is spelled out
// beside the exiv2 key because the two can differ, as in SubsecTime and SubSecTime. The table is
// built on the first call and shared read-only afterwards.
const std::vector<Field>& fields() {
    static const std::vector<Field> table = [] {
        const QString* T = &ImageProperty::tiffDictionary;
        const QString* E = &ImageProperty::exifDictionary;
        const QString* G = &ImageProperty::gpsDictionary;
        return std::vector<Field>{
            {T, "Make", "Exif.Image.Make", Kind::text},
            {T, "Model", "Exif.Image.Model", Kind::text},
            {T, "Software", "Exif.Image.Software", Kind::text},
            {T, "DateTime", "Exif.Image.DateTime", Kind::text},
            {T, "Artist", "Exif.Image.Artist", Kind::text},
            {T, "Copyright", "Exif.Image.Copyright", Kind::text},
            {T, "ImageDescription", "Exif.Image.ImageDescription", Kind::text},
            {T, "HostComputer", "Exif.Image.HostComputer", Kind::text},
            {T, "Orientation", "Exif.Image.Orientation", Kind::integer},
            {T, "XResolution", "Exif.Image.XResolution", Kind::real},
            {T, "YResolution", "Exif.Image.YResolution", Kind::real},
            {T, "ResolutionUnit", "Exif.Image.ResolutionUnit", Kind::integer},
            {E, "ExposureTime", "Exif.Photo.ExposureTime", Kind::real},
            {E, "FNumber", "Exif.Photo.FNumber", Kind::real},
            {E, "ExposureProgram", "Exif.Photo.ExposureProgram", Kind::integer},
            {E, "ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings", Kind::integerList},
            {E, "SensitivityType", "Exif.Photo.SensitivityType", Kind::integer},
            {E, "DateTimeOriginal", "Exif.Photo.DateTimeOriginal", Kind::text},
            {E, "DateTimeDigitized", "Exif.Photo.DateTimeDigitized", Kind::text},
            {E, "OffsetTime", "Exif.Photo.OffsetTime", Kind::text},
            {E, "OffsetTimeOriginal", "Exif.Photo.OffsetTimeOriginal", Kind::text},
            {E, "OffsetTimeDigitized", "Exif.Photo.OffsetTimeDigitized", Kind::text},
            {E, "SubsecTime", "Exif.Photo.SubSecTime", Kind::text},
            {E, "SubsecTimeOriginal", "Exif.Photo.SubSecTimeOriginal", Kind::text},
            {E, "SubsecTimeDigitized", "Exif.Photo.SubSecTimeDigitized", Kind::text},
            {E, "ShutterSpeedValue", "Exif.Photo.ShutterSpeedValue", Kind::real},
            {E, "ApertureValue", "Exif.Photo.ApertureValue", Kind::real},
            {E, "BrightnessValue", "Exif.Photo.BrightnessValue", Kind::real},
            {E, "ExposureBiasValue", "Exif.Photo.ExposureBiasValue", Kind::real},
            {E, "MaxApertureValue", "Exif.Photo.MaxApertureValue", Kind::real},
            {E, "SubjectDistance", "Exif.Photo.SubjectDistance", Kind::real},
            {E, "MeteringMode", "Exif.Photo.MeteringMode", Kind::integer},
            {E, "LightSource", "Exif.Photo.LightSource", Kind::integer},
            {E, "Flash", "Exif.Photo.Flash", Kind::integer},
            {E, "FocalLength", "Exif.Photo.FocalLength", Kind::real},
            {E, "ColorSpace", "Exif.Photo.ColorSpace", Kind::integer},
            {E, "PixelXDimension", "Exif.Photo.PixelXDimension", Kind::integer},
            {E, "PixelYDimension", "Exif.Photo.PixelYDimension", Kind::integer},
            {E, "FocalPlaneXResolution", "Exif.Photo.FocalPlaneXResolution", Kind::real},
            {E, "FocalPlaneYResolution", "Exif.Photo.FocalPlaneYResolution", Kind::real},
            {E, "FocalPlaneResolutionUnit", "Exif.Photo.FocalPlaneResolutionUnit", Kind::integer},
            {E, "SensingMethod", "Exif.Photo.SensingMethod", Kind::integer},
            {E, "CustomRendered", "Exif.Photo.CustomRendered", Kind::integer},
            {E, "ExposureMode", "Exif.Photo.ExposureMode", Kind::integer},
            {E, "WhiteBalance", "Exif.Photo.WhiteBalance", Kind::integer},
            {E, "DigitalZoomRatio", "Exif.Photo.DigitalZoomRatio", Kind::real},
            {E, "FocalLenIn35mmFilm", "Exif.Photo.FocalLengthIn35mmFilm", Kind::integer},
            {E, "SceneCaptureType", "Exif.Photo.SceneCaptureType", Kind::integer},
            {E, "GainControl", "Exif.Photo.GainControl", Kind::integer},
            {E, "Contrast", "Exif.Photo.Contrast", Kind::integer},
            {E, "Saturation", "Exif.Photo.Saturation", Kind::integer},
            {E, "Sharpness", "Exif.Photo.Sharpness", Kind::integer},
            {E, "SubjectDistRange", "Exif.Photo.SubjectDistanceRange", Kind::integer},
            {E, "ImageUniqueID", "Exif.Photo.ImageUniqueID", Kind::text},
            {E, "CameraOwnerName", "Exif.Photo.CameraOwnerName", Kind::text},
            {E, "BodySerialNumber", "Exif.Photo.BodySerialNumber", Kind::text},
            {E, "LensSpecification", "Exif.Photo.LensSpecification", Kind::realList},
            {E, "LensMake", "Exif.Photo.LensMake", Kind::text},
            {E, "LensModel", "Exif.Photo.LensModel", Kind::text},
            {E, "LensSerialNumber", "Exif.Photo.LensSerialNumber", Kind::text},
            {G, "GPSVersion", "Exif.GPSInfo.GPSVersionID", Kind::integerList},
            {G, "LatitudeRef", "Exif.GPSInfo.GPSLatitudeRef", Kind::text},
            {G, "Latitude", "Exif.GPSInfo.GPSLatitude", Kind::degrees},
            {G, "LongitudeRef", "Exif.GPSInfo.GPSLongitudeRef", Kind::text},
            {G, "Longitude", "Exif.GPSInfo.GPSLongitude", Kind::degrees},
            {G, "AltitudeRef", "Exif.GPSInfo.GPSAltitudeRef", Kind::integer},
            {G, "Altitude", "Exif.GPSInfo.GPSAltitude", Kind::real},
            {G, "TimeStamp", "Exif.GPSInfo.GPSTimeStamp", Kind::gpsTime},
            {G, "DateStamp", "Exif.GPSInfo.GPSDateStamp", Kind::text},
            {G, "Speed", "Exif.GPSInfo.GPSSpeed", Kind::real},
            {G, "SpeedRef", "Exif.GPSInfo.GPSSpeedRef", Kind::text},
            {G, "ImgDirection", "Exif.GPSInfo.GPSImgDirection", Kind::real},
            {G, "ImgDirectionRef", "Exif.GPSInfo.GPSImgDirectionRef", Kind::text},
            {G, "DestBearing", "Exif.GPSInfo.GPSDestBearing", Kind::real},
            {G, "DestBearingRef", "Exif.GPSInfo.GPSDestBearingRef", Kind::text},
            {G, "MapDatum", "Exif.GPSInfo.GPSMapDatum", Kind::text},
            {G, "HPositioningError", "Exif.GPSInfo.GPSHPositioningError", Kind::real},
        };
    }();
    return table;
}

// The values a tag can hold, from the type the Exif standard gives it. Numbers
// outside it read as absent and are never written: they come only from damaged or
// crafted files, and converting them to integers would overflow.
struct TagRange {
    double lowest;
    double highest;
    // NaN fails both comparisons and so counts as outside.
    bool contains(double v) const { return v >= lowest && v <= highest; }
};

// For rational tags the range limits the quotient when reading; rationalText also takes its bound
// for numerator and denominator from it.
TagRange tagRange(const char* exivKey) {
    constexpr double u32 = 4294967295.0, i32 = 2147483647.0;
    switch (Exiv2::ExifKey(exivKey).defaultTypeId()) {
    case Exiv2::unsignedByte: return {0, 255};
    case Exiv2::unsignedShort: return {0, 65535};
    case Exiv2::signedByte: return {-128, 127};
    case Exiv2::signedShort: return {-32768, 32767};
    case Exiv2::signedLong:
    // Symmetric on purpose of the bound above: -2147483648 itself counts as outside.
    case Exiv2::signedRational: return {-i32, i32};
    default: return {0, u32};  // LONG, RATIONAL and the rest
    }
}

// Element `index` as a number, exactly as stored: rationals divided, real numbers
// finite, integers as they are. None for a zero denominator, a value that is not
// finite or a text that is no number.
std::optional<double> numberAt(const Exiv2::Value& value, long index) {
    // Guards the at() calls below, which would throw past the end.
    if (index >= value.count()) return std::nullopt;
    const auto quotient = [](double num, double den) -> std::optional<double> {
        if (den == 0) return std::nullopt;
        return num / den;
    };
    // Rationals are taken apart here because toLong would cut 3/10 down to 0.
    if (const auto* r = dynamic_cast<const Exiv2::URationalValue*>(&value))
        return quotient(r->value_.at(std::size_t(index)).first, r->value_.at(std::size_t(index)).second);
    if (const auto* r = dynamic_cast<const Exiv2::RationalValue*>(&value))
        return quotient(r->value_.at(std::size_t(index)).first, r->value_.at(std::size_t(index)).second);
    double v = 0;
    if (const auto* f = dynamic_cast<const Exiv2::FloatValue*>(&value)) {
        v = f->value_.at(std::size_t(index));
    } else if (const auto* d = dynamic_cast<const Exiv2::DoubleValue*>(&value)) {
        v = d->value_.at(std::size_t(index));
    } else {
        const long l = value.toLong(index);
        // ok() reports on the latest conversion, so it means something only after toLong has run.
        if (!value.ok()) return std::nullopt;
        v = double(l);
    }
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// An invalid QVariant stands for an absent tag, and the caller skips it.
QVariant readValue(const Exiv2::Exifdatum& datum, Kind kind, TagRange range) {
    const Exiv2::Value& value = datum.value();
    const long count = value.count();
    if (count <= 0) return {};
    // Every numeric kind below reads through this, so the casts to qint64 and long long get finite
    // numbers within 32 bits.
    const auto realAt = [&](long i) -> std::optional<double> {
        auto v = numberAt(value, i);
        return v && range.contains(*v) ? v : std::nullopt;
    };
    switch (kind) {
    case Kind::text: {
        // Exif text ends in NUL and may be padded with more. These go first, because trimmed()
        // does not take NUL for white space and would stop at it. Text that is blank after that
        // counts as absent.
        QString text = QString::fromStdString(value.toString());
        while (text.endsWith(QChar(0))) text.chop(1);
        text = text.trimmed();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Kind::integer: {
        auto v = realAt(0);
        // A fraction in an integer tag is rounded, halves away from zero: 7/2 reads as 4.
        return v ? QVariant(qint64(std::round(*v))) : QVariant();
    }
    case Kind::real: {
        auto v = realAt(0);
        return v ? QVariant(*v) : QVariant();
    }
    case Kind::integerList:
    case Kind::realList: {
        // One element out of range spoils the list: its positions carry meaning.
        QVariantList list;
        for (long i = 0; i < count; ++i) {
            auto v = realAt(i);
            if (!v) return {};
            list.append(kind == Kind::integerList ? QVariant(qint64(std::round(*v))) : QVariant(*v));
        }
        return list;
    }
    case Kind::degrees: {
        double degrees = 0, scale = 1;
        // Degrees, minutes and seconds weigh 1, 1/60 and 1/3600: 48, 30, 36 gives 48 + 0.5 + 0.01
        // = 48.51. Fewer than three parts are accepted, further ones ignored. The result carries
        // no hemisphere, which stays in the separate Ref tag.
        for (long i = 0; i < std::min(count, 3L); ++i, scale /= 60) {
            auto v = realAt(i);
            if (!v) return {};
            degrees += *v * scale;
        }
        return degrees;
    }
    case Kind::gpsTime: {
        if (count < 3) return {};
        auto h = realAt(0), m = realAt(1), s = realAt(2);
        if (!h || !m || !s) return {};
        // Hours and minutes lose any fraction in the cast. %05.2f pads the seconds to two digits
        // before the point, so 9, 5, 7.5 becomes "09:05:07.50", which textFor can split again.
        return QString::asprintf("%02lld:%02lld:%05.2f", static_cast<long long>(*h), static_cast<long long>(*m), *s);
    }
    }
    return {};
}

// Fills the three section dictionaries from the table first, then derives the top-level
// orientation and resolution from the finished TIFF section, and last looks for a lens name.
ImageProperties propertiesFromExifData(const Exiv2::ExifData& exif) {
    ImageProperties properties;
    QVariantMap sections[3];
    const QString* names[3] = {&ImageProperty::tiffDictionary, &ImageProperty::exifDictionary,
                               &ImageProperty::gpsDictionary};
    for (const Field& field : fields()) {
        // The try sits inside the loop so that an exception costs one tag and not all that follow.
        try {
            auto it = exif.findKey(Exiv2::ExifKey(field.exivKey));
            if (it == exif.end()) continue;
            QVariant value = readValue(*it, field.kind, tagRange(field.exivKey));
            if (!value.isValid()) continue;
            for (int s = 0; s < 3; ++s)
                if (field.section == names[s]) sections[s].insert(QString::fromLatin1(field.key), value);
        } catch (const std::exception&) {
            // one unreadable tag leaves the others
        }
    }
    // A section without a readable tag is left out entirely, so a dictionary that is present holds
    // at least one value.
    for (int s = 0; s < 3; ++s)
        if (!sections[s].isEmpty()) properties.insert(*names[s], sections[s]);

    const QVariantMap& tiffSection = sections[0];
    if (auto o = tiffSection.value(QStringLiteral("Orientation")); o.isValid()) properties[ImageProperty::orientation] = o;
    // A missing unit counts as 2, inches, which is the Exif default. Unit 3 is centimetres: 118.11
    // per centimetre times 2.54 is 300 dpi. Other units, such as 1 for none, give a factor of 0,
    // and no dpi is reported.
    const qint64 unit = tiffSection.value(QStringLiteral("ResolutionUnit"), qint64(2)).toLongLong();
    const double perInch = unit == 3 ? 2.54 : unit == 2 ? 1.0 : 0.0;
    if (perInch > 0) {
        if (auto x = tiffSection.value(QStringLiteral("XResolution")); x.isValid() && x.toDouble() > 0)
            properties[ImageProperty::dpiWidth] = x.toDouble() * perInch;
        if (auto y = tiffSection.value(QStringLiteral("YResolution")); y.isValid() && y.toDouble() > 0)
            properties[ImageProperty::dpiHeight] = y.toDouble() * perInch;
    }
    // Lens names that cameras keep only in their maker notes.
    try {
        auto lens = Exiv2::lensName(exif);
        // lensName may answer with the standard LensModel tag, which the table has read already;
        // only a name from elsewhere goes into the auxiliary dictionary.
        if (lens != exif.end() && lens->key() != "Exif.Photo.LensModel") {
            const QString name = QString::fromStdString(lens->print(&exif)).trimmed();
            // exiv2 prints a lens number it has no name for in parentheses, and such a number is
            // not passed on as a name.
            if (!name.isEmpty() && !name.startsWith(QLatin1Char('(')))
                properties.insert(ImageProperty::exifAuxDictionary, QVariantMap{{ImageProperty::exifAuxLensModel, name}});
        }
    } catch (const std::exception&) {
    }
    return properties;
}

// Subtracting in unsigned arithmetic is defined for every input, while negating the lowest int64
// as a signed number would overflow.
std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v); }

std::uint64_t gcd64(std::int64_t a, std::int64_t b) { return std::gcd(magnitude(a), magnitude(b)); }

// A number as exiv2's rational text ("3/10"), or empty when the tag cannot hold it.
QString rationalText(double v, TagRange range) {
    if (!std::isfinite(v) || !range.contains(v)) return {};
    // Within the range every quantity below fits 33 bits, so nothing overflows.
    const double limit = std::max(std::fabs(range.lowest), range.highest);
    // Whole numbers skip the search for a fraction: 50 becomes "50/1".
    if (v == std::round(v)) return QStringLiteral("%1/1").arg(qint64(v));
    // Keeps exposure times in their usual form: 0.004 gives n = 250 and "1/250". For 0.3, n is 3,
    // but 1/3 misses by far more than one part in 10⁹, so it goes on to the decimal fraction
    // below.
    if (v > 0 && v < 1) {
        const double n = std::round(1 / v);
        if (n >= 1 && n <= limit && std::fabs(1 / n - v) <= v * 1e-9) return QStringLiteral("1/%1").arg(qint64(n));
    }
    // Starts with six decimals and gives up one at a time until the numerator fits the tag. 0.3
    // becomes 300000/1000000, reduced to 3/10. 5000.5 would need 5000500000, above the unsigned
    // 32-bit limit, so it becomes 500050000/100000, reduced to 10001/2.
    std::int64_t den = 1000000;
    while (den > 1 && std::fabs(v) * double(den) > limit) den /= 10;
    const std::int64_t num = std::llround(v * double(den));
    // The denominator is at least 1, so the divisor is never zero; a negative sign stays in the
    // numerator.
    const std::int64_t g = std::int64_t(std::max<std::uint64_t>(1, gcd64(num, den)));
    return QStringLiteral("%1/%2").arg(num / g).arg(den / g);
}

bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}
bool isNumber(const QVariant& v) {
    return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// A number rounded half away from zero, as text; empty when the tag cannot hold it.
QString integerText(const QVariant& value, TagRange range) {
    if (!isNumber(value)) return {};
    // Rounded before the range check, so for a 16-bit tag 65535.4 is written as 65535 while
    // 65535.6 becomes 65536 and is refused.
    const double v = std::round(value.toDouble());
    if (!std::isfinite(v) || !range.contains(v)) return {};
    return QString::number(qint64(v));
}

// The counterpart of readValue: gives the text exiv2 parses for the tag. An empty text means the
// value has the wrong type or does not fit, and addDatum then writes nothing.
QString textFor(const QVariant& value, Kind kind, TagRange range) {
    switch (kind) {
    case Kind::text: return value.typeId() == QMetaType::QString ? value.toString() : QString();
    case Kind::integer: return integerText(value, range);
    case Kind::real: return isNumber(value) ? rationalText(value.toDouble(), range) : QString();
    case Kind::integerList:
    case Kind::realList: {
        QStringList parts;
        // A lone value is treated as a list of one, so an ISO speed may be given as 400 or as a
        // list holding 400.
        const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
        for (const QVariant& item : list) {
            if (!isNumber(item)) return {};
            const QString part = kind == Kind::integerList ? integerText(item, range) : rationalText(item.toDouble(), range);
            // As in reading, one bad element drops the whole list, since leaving it out would
            // shift those after it.
            if (part.isEmpty()) return {};
            parts << part;
        }
        return parts.join(QLatin1Char(' '));
    }
    case Kind::degrees: {
        if (!isNumber(value)) return {};
        // Exif stores coordinates unsigned, with the hemisphere in the Ref tag, so the sign is
        // dropped here. -33.8568 gives 33 degrees, then 0.8568 × 60 = 51.408 minutes, then 0.408 ×
        // 60 = 24.48 seconds: "33/1 51/1 244800/10000".
        const double v = std::fabs(value.toDouble());
        if (!std::isfinite(v) || v > 360) return {};
        const double d = std::floor(v);
        const double minutes = (v - d) * 60;
        const double m = std::floor(minutes);
        const double s = (minutes - m) * 60;
        return QStringLiteral("%1/1 %2/1 %3/10000").arg(qint64(d)).arg(qint64(m)).arg(qint64(std::round(s * 10000)));
    }
    case Kind::gpsTime: {
        if (value.typeId() != QMetaType::QString) return {};
        // Expects the form readValue produces: "09:05:07.50" becomes "9/1 5/1 750/100".
        const QStringList parts = value.toString().split(QLatin1Char(':'));
        if (parts.size() != 3) return {};
        bool okH = false, okM = false, okS = false;
        const int h = parts[0].toInt(&okH), m = parts[1].toInt(&okM);
        const double s = parts[2].toDouble(&okS);
        if (!okH || !okM || !okS || h < 0 || h > 24 || m < 0 || m > 59 || !(s >= 0 && s < 61)) return {};
        return QStringLiteral("%1/1 %2/1 %3/100").arg(h).arg(m).arg(qint64(std::round(s * 100)));
    }
    }
    return {};
}

// Failures stay inside: a text exiv2 cannot parse, or a key it rejects, leaves this tag out and
// lets the caller go on with the next.
void addDatum(Exiv2::ExifData& exif, const char* exivKey, const QString& text) {
    if (text.isEmpty()) return;
    try {
        Exiv2::ExifKey key(exivKey);
        // For tags of undefined type exiv2 would read the text as a list of byte numbers, so they
        // are stored as ASCII instead.
        auto value = Exiv2::Value::create(key.defaultTypeId() == Exiv2::undefined ? Exiv2::asciiString : key.defaultTypeId());
        if (value->read(text.toStdString()) != 0) return;
        // The index operator finds the tag or creates it, so a later call for the same key
        // replaces the earlier value. exifBlockFromProperties relies on this.
        exif[exivKey].setValue(value.get());
    } catch (const std::exception&) {
    }
}

// The tags of an Exif block (TIFF header first); throws Exiv2's errors.
Exiv2::ExifData decodedExif(QByteArrayView block) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.data()), std::uint32_t(block.size()));
    return exif;
}

}  // namespace

ImageProperties propertiesFromExifBlock(QByteArrayView block) {
    // A TIFF header alone takes 8 bytes: the byte order, the number 42 and the offset of the first
    // directory.
    if (block.size() < 8) return {};
    initialiseExiv2();
    try {
        return propertiesFromExifData(decodedExif(block));
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "Unreadable Exif:" << e.what();
        return {};
    }
}

ImageProperties propertiesFromFileMetadata(QByteArrayView file) {
    if (file.isEmpty()) return {};
    initialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()), long(file.size()));
        if (!image.get()) return {};
        // Opening only recognises the format; exifData() stays empty until this has run.
        image->readMetadata();
        return propertiesFromExifData(image->exifData());
    } catch (const std::exception& e) {
        qCDebug(logCategory("ImageIO")) << "Unreadable metadata:" << e.what();
        return {};
    }
}

QByteArray exifBlockFromProperties(const ImageProperties& properties) {
    initialiseExiv2();
    try {
        Exiv2::ExifData exif;
        for (const Field& field : fields()) {
            const QVariant sectionValue = properties.value(*field.section);
            // A section that is missing or is not a dictionary is passed over, with all its
            // fields.
            if (sectionValue.typeId() != QMetaType::QVariantMap) continue;
            const QVariant value = sectionValue.toMap().value(QString::fromLatin1(field.key));
            if (value.isValid()) addDatum(exif, field.exivKey, textFor(value, field.kind, tagRange(field.exivKey)));
        }
        // The top-level orientation and resolution describe the image being written.
        if (auto o = properties.value(ImageProperty::orientation); isNumber(o) && std::isfinite(o.toDouble()))
            addDatum(exif, "Exif.Image.Orientation", QString::number(int(std::round(std::clamp(o.toDouble(), 1.0, 8.0)))));
        // Runs after the table so that it replaces the resolution from the TIFF section. All three
        // tags are written together or not at all: a new number beside an old unit, or one axis
        // without the other, would state a wrong size. The values are per inch, hence unit 2.
        if (const auto resolution = printResolution(properties)) {
            const TagRange range = tagRange("Exif.Image.XResolution");
            const QString x = rationalText(resolution->dpiWidth, range), y = rationalText(resolution->dpiHeight, range);
            if (!x.isEmpty() && !y.isEmpty()) {
                addDatum(exif, "Exif.Image.XResolution", x);
                addDatum(exif, "Exif.Image.YResolution", y);
                addDatum(exif, "Exif.Image.ResolutionUnit", QStringLiteral("2"));
            }
        }
        // An empty result tells the caller there is nothing to embed; tiffWithExif then returns
        // its input.
        if (exif.empty()) return {};
        exif.sortByKey();
        Exiv2::Blob blob;
        // No earlier block is passed in for exiv2 to update in place, so it writes a complete new
        // one into `blob`.
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception& e) {
        qCWarning(logCategory("ImageIO")) << "Exif could not be encoded:" << e.what();
        return {};
    }
}

// Whatever goes wrong, the caller gets a TIFF back: the original bytes are returned when there are
// no tags or exiv2 throws.
QByteArray tiffWithExif(const QByteArray& tiff, const QByteArray& exifBlock) {
    if (exifBlock.isEmpty()) return tiff;
    initialiseExiv2();
    try {
        // Decoded before the TIFF is opened, so a damaged block fails before any work on the
        // picture.
        const Exiv2::ExifData tags = decodedExif(exifBlock);
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(tiff.constData()), long(tiff.size()));
        // The TIFF's own tags, among them those that locate its pixel data, have to be loaded
        // first. The new tags are then laid over them: equal keys are replaced, the others stay.
        image->readMetadata();
        Exiv2::ExifData& target = image->exifData();
        for (const auto& datum : tags) target[datum.key()] = datum.value();
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // read() starts at the current position, which after writing need not be the beginning.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buffer = io.read(long(io.size()));
        // Copies the bytes, since `buffer` frees its memory on return.
        return QByteArray(reinterpret_cast<const char*>(buffer.pData_), qsizetype(buffer.size_));
    } catch (const std::exception& e) {
        qCWarning(logCategory("ImageIO")) << "Exif could not be written into TIFF:" << e.what();
        return tiff;
    }
}

}  // namespace quill::imageio

namespace quill::imageio {

QByteArray exifThumbnail(QByteArrayView block) {
    if (block.size() < 8) return {};
    initialiseExiv2();
    try {
        // Has to outlive `thumbnail`, which keeps a reference to these tags.
        const Exiv2::ExifData exif = decodedExif(block);
        Exiv2::ExifThumbC thumbnail(exif);
        // Turns away an uncompressed thumbnail, which exiv2 reports as TIFF, and a block without
        // any, for which the type is empty.
        if (std::string(thumbnail.mimeType()) != "image/jpeg") return {};
        Exiv2::DataBuf data = thumbnail.copy();
        return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace quill::imageio
