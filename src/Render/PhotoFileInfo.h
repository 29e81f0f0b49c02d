#pragma once
#include "Platform/ImageIO/ImageProperties.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

// What the application tells the user about a photo file: name, pixel size, byte
// count, exposure, camera, lens, capture date and resolution, read from the
// properties of the file's first image.
namespace quill {

struct PhotoFileInfo {
    QString fileName;
    std::int64_t pixelWidth = 0;   // as stored, before orientation; 0 when unknown
    std::int64_t pixelHeight = 0;
    std::optional<std::int64_t> byteCount;
    std::optional<std::int64_t> iso;
    std::optional<double> aperture;
    std::optional<double> exposureSeconds;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    std::optional<QDateTime> captureDate;
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;

    bool operator==(const PhotoFileInfo&) const = default;

    // Display lines; numbers always use a point as the decimal separator.
    std::optional<QString> cameraText() const;    // "Canon EOS 5D", "FUJIFILM X-T3"
    std::optional<QString> lensText() const;      // none for exiv2's placeholder "n/a"
    std::optional<QString> apertureText() const;  // "ƒ/8", "ƒ/2.8"; none for 0
    std::optional<QString> exposureText() const;  // "1/125 s", "2 s", "0.700 s"

    // How views show the capture date: medium date and short time in the user's
    // locale ("Jul 4, 2019, 3:30 PM"; German "04.07.2019, 15:30").
    static QString formatCaptureDate(const QDateTime& date);
};

struct PixelSize {
    double width = 0;
    double height = 0;
};

PhotoFileInfo makePhotoFileInfo(const QString& fileName, const std::optional<ImageProperties>& properties,
                                std::optional<std::int64_t> byteCount, std::optional<PixelSize> fallbackPixelSize);

// A date from an Exif-style text ("2019:07:04 15:30:00", also with "-" and "T"),
// read in the device's time zone.
std::optional<QDateTime> parseExifDate(const std::optional<QString>& text);

// The kinds of number a property value holds: an integer of any width (an unsigned
// one only within the 64-bit signed range), or a real number. Flags are neither.
bool isIntegerPropertyValue(const QVariant& value);
bool isRealPropertyValue(const QVariant& value);

// The n of the "1/n" that names an exposure of `seconds` (0 < seconds < 1): 1/seconds
// rounded half away from zero, when n ≥ 2 and 1/n lies within 8 % of the exposure;
// none otherwise, also when 1/seconds does not fit a 64-bit integer.
std::optional<std::int64_t> exposureReciprocal(double seconds);

// A property value as text trimmed of white space; none when absent, not text, or empty.
std::optional<QString> trimmedStringValue(const QVariant& value);

}  // namespace quill
