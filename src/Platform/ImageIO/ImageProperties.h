#pragma once
#include <QString>
#include <QVariantMap>

// The properties of an image in a file, as one map in the shape the rest of the
// program reads: top-level facts (pixel size, orientation, resolution, colour
// model, profile name) and one nested map per metadata section ({Exif}, {TIFF},
// {GPS}, {JFIF}, {ExifAux}).
//
// Value types: integers are qint64 or int, real numbers double, texts QString,
// lists QVariantList, nested sections QVariantMap, flags bool.
namespace quill {

using ImageProperties = QVariantMap;

namespace ImageProperty {
// top level
inline const QString pixelWidth = QStringLiteral("PixelWidth");
inline const QString pixelHeight = QStringLiteral("PixelHeight");
inline const QString orientation = QStringLiteral("Orientation");
inline const QString dpiWidth = QStringLiteral("DPIWidth");
inline const QString dpiHeight = QStringLiteral("DPIHeight");
inline const QString depth = QStringLiteral("Depth");
inline const QString colorModel = QStringLiteral("ColorModel");
inline const QString hasAlpha = QStringLiteral("HasAlpha");
inline const QString profileName = QStringLiteral("ProfileName");
// sections
inline const QString exifDictionary = QStringLiteral("{Exif}");
inline const QString tiffDictionary = QStringLiteral("{TIFF}");
inline const QString gpsDictionary = QStringLiteral("{GPS}");
inline const QString jfifDictionary = QStringLiteral("{JFIF}");
inline const QString exifAuxDictionary = QStringLiteral("{ExifAux}");
inline const QString thumbnailDictionary = QStringLiteral("{Thumbnail}");
inline const QString makerAppleDictionary = QStringLiteral("{MakerApple}");
// {TIFF}
inline const QString tiffMake = QStringLiteral("Make");
inline const QString tiffModel = QStringLiteral("Model");
inline const QString tiffSoftware = QStringLiteral("Software");
inline const QString tiffDateTime = QStringLiteral("DateTime");
inline const QString tiffOrientation = QStringLiteral("Orientation");
// {Exif}
inline const QString exifISOSpeedRatings = QStringLiteral("ISOSpeedRatings");
inline const QString exifFNumber = QStringLiteral("FNumber");
inline const QString exifExposureTime = QStringLiteral("ExposureTime");
inline const QString exifLensMake = QStringLiteral("LensMake");
inline const QString exifLensModel = QStringLiteral("LensModel");
inline const QString exifDateTimeOriginal = QStringLiteral("DateTimeOriginal");
inline const QString exifDateTimeDigitized = QStringLiteral("DateTimeDigitized");
inline const QString exifPixelXDimension = QStringLiteral("PixelXDimension");
inline const QString exifPixelYDimension = QStringLiteral("PixelYDimension");
// {ExifAux}
inline const QString exifAuxLensMake = QStringLiteral("LensMake");
inline const QString exifAuxLensModel = QStringLiteral("LensModel");
// {JFIF}
inline const QString jfifXDensity = QStringLiteral("XDensity");
inline const QString jfifYDensity = QStringLiteral("YDensity");
inline const QString jfifDensityUnit = QStringLiteral("DensityUnit");
inline const QString jfifVersion = QStringLiteral("JFIFVersion");
// {GPS}
inline const QString gpsLatitude = QStringLiteral("Latitude");
inline const QString gpsLatitudeRef = QStringLiteral("LatitudeRef");
inline const QString gpsLongitude = QStringLiteral("Longitude");
inline const QString gpsLongitudeRef = QStringLiteral("LongitudeRef");
inline const QString gpsAltitude = QStringLiteral("Altitude");
inline const QString gpsAltitudeRef = QStringLiteral("AltitudeRef");
}  // namespace ImageProperty

}  // namespace quill
