/*
 * Feeds Exif blocks, built by hand or read from fixtures, to the reader and writer of image
 * properties and checks that a number its tag cannot hold disappears instead of being converted.
 * The helpers assemble a one-directory TIFF structure byte by byte, which makes it possible to
 * store values under unusual types. The tests then go from block to properties, from properties to
 * block and back, and finally from a whole JPEG through decoding and three export formats.
 */
#include "Platform/ImageIO/ExifMetadata.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quill {
namespace {

// One IFD0 entry of a hand-made Exif block: TIFF type and the value bytes
// (little-endian; four bytes or fewer sit in the entry itself).
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    // Counts values, not bytes: one rational has a count of 1 and eight value bytes.
    std::uint32_t count;
    QByteArray value;
};

// Copies the value as it lies in memory, so the host must be little-endian to match the II header
// in exifBlock. The type of the argument sets the width: 300.0f gives four bytes, 1e300 gives
// eight.
template <typename T>
QByteArray le(T v) {
    QByteArray bytes(sizeof(T), 0);
    std::memcpy(bytes.data(), &v, sizeof(T));
    return bytes;
}
QByteArray rational(std::uint32_t num, std::uint32_t den) { return le(num) + le(den); }

// Field type codes from the TIFF standard. exifBlock does not compare them with the value bytes,
// so each entry must pair a code with data of the right width.
enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kSRational = 10, kFloat = 11, kDouble = 12 };

QByteArray exifBlock(const std::vector<Entry>& entries) {
    // The explicit length keeps the NUL of the magic number, which would otherwise end the string.
    // With the directory offset (8) and the entry count, the head is 10 bytes long.
    QByteArray head = QByteArray("II*\0", 4) + le<std::uint32_t>(8) + le<std::uint16_t>(std::uint16_t(entries.size()));
    // Long values start after the 12-byte entries and the 4-byte link to the next directory: with
    // one entry, at 10 + 12 + 4 = 26.
    const std::uint32_t dataStart = std::uint32_t(head.size() + entries.size() * 12 + 4);
    QByteArray ifd, data;
    for (const Entry& e : entries) {
        ifd += le(e.tag) + le(e.type) + le(e.count);
        if (e.value.size() <= 4) {
            ifd += e.value + QByteArray(4 - e.value.size(), 0);
        } else {
            // Offsets count from the start of the block, and data.size() must be read before the
            // value is appended. With two rationals, dataStart is 38, so they land at 38 and 46.
            ifd += le<std::uint32_t>(dataStart + std::uint32_t(data.size()));
            data += e.value;
        }
    }
    // The zero link ends the directory chain. This order has to agree with the sum in dataStart.
    return head + ifd + le<std::uint32_t>(0) + data;
}

// Gives an invalid QVariant when either the dictionary or the key is missing, which is how the
// tests recognise an absent tag.
QVariant tiffValue(const ImageProperties& p, const char* key) {
    return p.value(ImageProperty::tiffDictionary).toMap().value(QString::fromLatin1(key));
}

// A failed open is recorded but does not stop the test, since ASSERT macros need a function
// returning void; the caller then gets an empty array.
QByteArray fixture(const char* name) {
    QFile file(test::fixturePath(QStringLiteral("hostile/") + QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(ExifMetadataTest, NumbersATagCannotHoldReadAsAbsent) {
    constexpr std::uint16_t xResolution = 0x11A, orientation = 0x112;
    struct Case {
        const char* name;
        Entry entry;
        QVariant expected;  // invalid: absent
    };
    // INT32_MIN over -1 is 2147483648, one more than a signed 32-bit result can hold, so the
    // division has to be done in a wider type. 70000 exceeds the 65535 of a SHORT and must not
    // wrap to 4464.
    const Case cases[] = {
        {"float -1e20", {xResolution, kFloat, 1, le(-1e20f)}, {}},
        {"float 1e20", {xResolution, kFloat, 1, le(1e20f)}, {}},
        {"double 1e300", {xResolution, kDouble, 1, le(1e300)}, {}},
        {"double NaN", {xResolution, kDouble, 1, le(std::numeric_limits<double>::quiet_NaN())}, {}},
        {"negative signed rational", {xResolution, kSRational, 1, le<std::int32_t>(-300) + le<std::int32_t>(1)}, {}},
        {"most negative over minus one", {xResolution, kSRational, 1, le<std::int32_t>(INT32_MIN) + le<std::int32_t>(-1)}, 2147483648.0},
        {"zero denominator", {xResolution, kRational, 1, rational(300, 0)}, {}},
        {"largest rational", {xResolution, kRational, 1, rational(4294967295u, 1)}, 4294967295.0},
        {"plain rational", {xResolution, kRational, 1, rational(600, 1)}, 600.0},
        {"float resolution", {xResolution, kFloat, 1, le(300.0f)}, 300.0},
        {"orientation as float 1e20", {orientation, kFloat, 1, le(1e20f)}, {}},
        {"orientation as double", {orientation, kDouble, 1, le(6.0)}, qint64(6)},
        {"orientation beyond a SHORT", {orientation, kLong, 1, le<std::uint32_t>(70000)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageProperties p = imageio::propertiesFromExifBlock(exifBlock({c.entry}));
        const char* key = c.entry.tag == xResolution ? "XResolution" : "Orientation";
        EXPECT_EQ(tiffValue(p, key), c.expected);
        // The resolution is also exposed as dpiWidth, so a rejected tag must leave nothing there
        // either.
        if (c.entry.tag == xResolution && !c.expected.isValid()) {
            EXPECT_FALSE(p.contains(ImageProperty::dpiWidth));
        }
        // Whatever was read is written back without any overflow.
        imageio::exifBlockFromProperties(p);
    }
}

TEST(ExifMetadataTest, ValuesOutOfRangeAreNeverWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    // Good values sit among the bad ones in each dictionary, so one bad number must not cost its
    // neighbours. -9.3e18 lies just below the smallest 64-bit integer, about -9.22e18.
    const ImageProperties hostile{
        {ImageProperty::orientation, 1e20},
        {ImageProperty::dpiWidth, -1e20},
        {ImageProperty::dpiHeight, 300},
        {ImageProperty::tiffDictionary, QVariantMap{{"XResolution", -1e20}, {"YResolution", 1e300}, {"Make", "Canon"}}},
        {ImageProperty::exifDictionary, QVariantMap{{"FNumber", inf},
                                                    {"ExposureBiasValue", -9.3e18},
                                                    {"ExposureTime", 0.008},
                                                    {"ISOSpeedRatings", QVariantList{1e20}},
                                                    {"PixelXDimension", 1e20},
                                                    {"PixelYDimension", std::numeric_limits<qint64>::min()},
                                                    {"Flash", -1}}},
        {ImageProperty::gpsDictionary, QVariantMap{{"Latitude", 1e300}, {"Longitude", 2.35}, {"TimeStamp", "1e300:00:1e300"}}},
    };
    const ImageProperties back = imageio::propertiesFromExifBlock(imageio::exifBlockFromProperties(hostile));
    const QVariantMap tiff = back.value(ImageProperty::tiffDictionary).toMap();
    EXPECT_EQ(tiff.value("Make").toString(), "Canon");
    EXPECT_FALSE(tiff.contains("XResolution"));
    // The valid dpiHeight of 300 does not stand in for the unusable dictionary value.
    EXPECT_FALSE(tiff.contains("YResolution"));
    EXPECT_EQ(tiff.value("Orientation").toLongLong(), 8);  // clamped to the orientations there are
    const QVariantMap exif = back.value(ImageProperty::exifDictionary).toMap();
    // 0.008 is exactly 1/125, so a rational can carry it without visible loss.
    EXPECT_DOUBLE_EQ(exif.value("ExposureTime").toDouble(), 0.008);
    for (const char* key : {"FNumber", "ExposureBiasValue", "ISOSpeedRatings", "PixelXDimension", "PixelYDimension", "Flash"})
        EXPECT_FALSE(exif.contains(QString::fromLatin1(key))) << key;
    const QVariantMap gps = back.value(ImageProperty::gpsDictionary).toMap();
    EXPECT_FALSE(gps.contains("Latitude"));
    EXPECT_FALSE(gps.contains("TimeStamp"));
    // Exif keeps coordinates as degrees, minutes and seconds, here 2 degrees 21 minutes, hence a
    // tolerance instead of equality.
    EXPECT_NEAR(gps.value("Longitude").toDouble(), 2.35, 1e-6);
}

TEST(ExifMetadataTest, HostileFloatResolutionFixtures) {
    // The bare Exif block: XResolution is a FLOAT of -1e20, which no RATIONAL holds.
    const ImageProperties p = imageio::propertiesFromExifBlock(fixture("exif-xresolution-float-1e20.tiffexif"));
    EXPECT_FALSE(tiffValue(p, "XResolution").isValid());
    EXPECT_FALSE(p.contains(ImageProperty::dpiWidth));

    // The JPEG carrying it decodes and exports with its metadata, without the value.
    auto source = ImageSource::fromData(fixture("exif-float-xresolution.jpg"));
    ASSERT_TRUE(source) << source.error().message.toStdString();
    EXPECT_FALSE(tiffValue(source->properties(), "XResolution").isValid());
    auto pixels = source->decodeOriented();
    ASSERT_TRUE(pixels);
    for (const auto& bytes : {writeJpeg(*pixels, 0.9, source->properties()), writePng(*pixels, source->properties()),
                              writeTiff(*pixels, source->properties())}) {
        ASSERT_TRUE(bytes) << bytes.error().message.toStdString();
        // Looks at the tag in the encoded bytes, so a writer that filled in a default resolution
        // would fail here too.
        EXPECT_FALSE(test::readBackMetadata(*bytes).exif.contains("Exif.Image.XResolution"));
    }
}

}  // namespace
}  // namespace quill
