#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Small image files made on the fly for tests, written with libraries other than
// the code under test: pixels through OpenCV and libheif, tags through exiv2.
namespace quill::test {

// An exiv2 key with the value in exiv2's text form: {"Exif.Image.Orientation", "6"},
// {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"}.
using ExifTags = std::vector<std::pair<std::string, std::string>>;

// Quadrants red, green, blue and white (top left, top right, bottom left, bottom right).
Bitmap quadrantPattern(int width, int height);
// Deterministic noise, so that JPEGs of a given size come out large.
Bitmap noisePattern(int width, int height, std::uint32_t seed = 1);
// One colour everywhere.
Bitmap solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

struct FixtureExtras {
    bool exifThumbnail = false;  // embed a 160×120 JPEG thumbnail in the Exif
    bool makerNote = false;      // add an opaque maker note
    QByteArray iccProfile = {};  // embed this colour profile (JPEG only)
};

QByteArray makeJpeg(const Bitmap& image, const ExifTags& tags = {}, int quality = 90, const FixtureExtras& extras = {});
QByteArray makePng(const Bitmap& image, const ExifTags& tags = {});
// A 16-bit RGB PNG: red rises left to right and green top to bottom over the whole
// 0…65535 range, blue holds 0x8080.
QByteArray makeDeepPng(int width, int height);
// A thumbnail item for a HEIF: `from` (the picture's size, its content free) coded
// at `side` pixels on its long side.
struct HeicThumbnail {
    const Bitmap* from = nullptr;
    int side = 0;
};
// `rotation` is written as HEIF rotation/mirror boxes (an Exif orientation value).
QByteArray makeHeic(const Bitmap& image, const ExifTags& tags = {}, int rotation = 1, const HeicThumbnail& thumbnail = {});

// The file grown to exactly `size` bytes (JPEG: comment segments; others: trailing bytes).
QByteArray padded(QByteArray file, std::int64_t size);
// A JPEG with a raw APPn segment inserted right after the start marker.
QByteArray withJpegSegment(const QByteArray& jpeg, std::uint8_t marker, const QByteArray& payload);

QString writeFixture(const QString& path, const QByteArray& bytes);

// What exiv2 reads back from a file.
struct MetadataReadback {
    std::map<std::string, std::string> exif;  // key → value text
    std::map<std::string, std::string> xmp;
    bool hasExifThumbnail = false;
    bool hasMakerNote = false;
    QByteArray iccProfile;
};
MetadataReadback readBackMetadata(const QByteArray& file);

// The description of an ICC profile ("sRGB built-in").
QString iccDescription(const QByteArray& profile);
// An ICC profile of the given primaries and sRGB tone curve (for colour tests).
QByteArray makeRgbProfile(double rx, double ry, double gx, double gy, double bx, double by, const char* description);

// Colour of a pixel, for assertions.
struct Rgba {
    int r, g, b, a;
};
Rgba rgbaAt(const Bitmap& image, int x, int y);

}  // namespace quill::test
