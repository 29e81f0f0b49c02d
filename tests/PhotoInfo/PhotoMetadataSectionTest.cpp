/*
 * Checks how photo metadata becomes the titled rows of an info panel. Raw property maps and plain
 * file facts go into buildMetadataSections(), which yields up to four sections: general, Exif, GPS
 * and TIFF. Single formatters turn values into text and return nothing when a row should be left
 * out. Expected texts depend on the process-wide default locale and on the label lookup, so the
 * fixture sets both before a test and restores them after it. The last two tests feed real JPEG
 * bytes through ImageSource, one intact and one with a damaged metadata block.
 */
#include "PhotoInfo/PhotoMetadataSection.h"
#include "PhotoInfo/PhotoMetadataValues.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/L10n.h"
#include "Support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

// Labels read as their keys; numbers in US English unless a test says otherwise.
class PhotoMetadataSectionTest : public ::testing::Test {
protected:
    // Both settings are global to the process. With keys as texts, an expected value such as
    // "photoInfo.yes" does not depend on any translation.
    void SetUp() override {
        L10n::setKeysAsTextsForTesting(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        L10n::resetForTesting();
        QLocale::setDefault(previous_);
    }

private:
    // Default-constructed along with the fixture, hence before SetUp() runs, so it holds the
    // default locale that was in force before the test.
    QLocale previous_;
};

// Row ids in display order, so one comparison checks both which rows exist and how they are
// sorted.
QStringList ids(const PhotoMetadataSection& section) {
    QStringList out;
    for (const auto& row : section.rows) out << row.id;
    return out;
}

// Returns nullopt for a missing row, which keeps it apart from a row whose text is empty.
std::optional<QString> valueOf(const PhotoMetadataSection& section, const QString& id) {
    for (const auto& row : section.rows)
        if (row.id == id) return row.value;
    return std::nullopt;
}

QVariantMap withExif(const QVariantMap& exif) { return {{QStringLiteral("{Exif}"), exif}}; }

// Values that damaged files can deliver; casting either one to an integer is undefined in C++.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST_F(PhotoMetadataSectionTest, KindsRoundTripTheirRawValuesOnly) {
    for (const auto kind : allPhotoMetadataSectionKinds)
        EXPECT_EQ(photoMetadataSectionKindFromRawValue(rawValue(kind)), kind);
    EXPECT_FALSE(photoMetadataSectionKindFromRawValue(QStringLiteral("GPS")));
    EXPECT_FALSE(photoMetadataSectionKindFromRawValue(QString()));
    EXPECT_EQ(titleKey(PhotoMetadataSectionKind::gps), "photoInfo.sectionGPS");
    // The counts pin the two key lists, so adding or dropping a key has to be matched here.
    EXPECT_EQ(exifKeyOrder().size(), 37);
    EXPECT_EQ(tiffKeyOrder().size(), 8);
    // Every key with a fixed place must also have a translatable label; otherwise its row would
    // lack a proper name.
    for (const QStringList* keys : {&exifKeyOrder(), &tiffKeyOrder()})
        for (const QString& key : *keys) EXPECT_TRUE(metadataLabelKey(key)) << key.toStdString();
}

TEST_F(PhotoMetadataSectionTest, NothingToShowGivesAnEmptyList) {
    // Neither image properties nor file facts were given.
    EXPECT_TRUE(buildMetadataSections(std::nullopt, std::nullopt).empty());
    // Sub-dictionaries of the wrong type or empty ones give no section either.
    const QVariantMap odd{{"{Exif}", QStringLiteral("not a map")}, {"{GPS}", QVariantMap()}, {"{TIFF}", 42}};
    EXPECT_TRUE(buildMetadataSections(odd, std::nullopt).empty());
}

TEST_F(PhotoMetadataSectionTest, FileFactsAloneGiveTheGeneralSection) {
    PhotoFileInfo info;
    info.fileName = QStringLiteral(" IMG 1.jpg");
    info.pixelWidth = 4032;
    info.pixelHeight = 3024;
    info.byteCount = 2'345'678;
    const auto sections = buildMetadataSections(std::nullopt, info);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].kind, PhotoMetadataSectionKind::general);
    // The file's name and size follow the image rows, though "FileName" would sort before
    // "PixelHeight".
    EXPECT_EQ(ids(sections[0]), QStringList({"PixelHeight", "PixelWidth", "FileName", "FileSize"}));
    EXPECT_EQ(valueOf(sections[0], "PixelHeight"), "3,024");
    EXPECT_EQ(valueOf(sections[0], "PixelWidth"), "4,032");
    EXPECT_EQ(valueOf(sections[0], "FileName"), " IMG 1.jpg");  // not trimmed
    EXPECT_EQ(valueOf(sections[0], "FileSize"), "byteCount.mb");  // keys as texts: the unit chosen
    EXPECT_EQ(sections[0].rows[0].label, "photoInfo.pixelHeight");

    // The default locale is looked up at each call, so the same input now groups with a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(valueOf(buildMetadataSections(std::nullopt, info)[0], "PixelWidth"), "4.032");
}

TEST_F(PhotoMetadataSectionTest, GeneralRowsPreferThePropertiesAndKeepTheirOrder) {
    // Each fact is looked up in the properties first and in the file info only if absent there:
    // PixelWidth is 4000 rather than 10, while PixelHeight and DPIWidth come from info.
    PhotoFileInfo info;
    info.pixelWidth = 10;
    info.pixelHeight = 20;
    info.dpiWidth = 300;
    info.byteCount = 0;  // no size row
    const QVariantMap properties{{"ColorModel", QStringLiteral("RGB")}, {"Depth", 8},
                                 {"DPIHeight", 72.0},                   {"Orientation", 6},
                                 {"PixelWidth", qint64(4000)},          {"ProfileName", QStringLiteral(" sRGB ")}};
    const auto general = generalMetadataSection(properties, info);
    // A row filled from the file info takes the same place it would have had from the properties.
    EXPECT_EQ(ids(general), QStringList({"ColorModel", "Depth", "DPIHeight", "DPIWidth", "Orientation", "PixelHeight",
                                         "PixelWidth", "ProfileName"}));
    EXPECT_EQ(valueOf(general, "DPIHeight"), "72");
    EXPECT_EQ(valueOf(general, "DPIWidth"), "300");
    EXPECT_EQ(valueOf(general, "Orientation"), "6");
    EXPECT_EQ(valueOf(general, "PixelHeight"), "20");
    EXPECT_EQ(valueOf(general, "PixelWidth"), "4,000");
    // Text from the properties is trimmed, unlike the file name, which is shown exactly as it is
    // on disk.
    EXPECT_EQ(valueOf(general, "ProfileName"), "sRGB");

    // Codes 1 to 4 have names and an unknown code is shown as its number. Blank text and a null
    // variant give no row.
    const std::pair<QVariant, std::optional<QString>> colorModels[] = {
        {1, "RGB"}, {2, "Gray"}, {3, "CMYK"}, {4, "Lab"}, {9, "9"}, {QStringLiteral("  "), std::nullopt}, {{}, std::nullopt}};
    for (const auto& [model, expected] : colorModels)
        EXPECT_EQ(colorModelText({{"ColorModel", model}}), expected) << model.toString().toStdString();
}

TEST_F(PhotoMetadataSectionTest, ExposureTimes) {
    // Below one second the reciprocal decides. 1 / 0.004 = 250 and 1 / 0.3333 = 3.0003 are close
    // enough to a whole number for a fraction; 1 / 0.3 = 3.33 is not, so four decimals are
    // written. At 1e-300 the reciprocal is far too large for a fraction and the fixed form gives
    // 0.0000. Zero, negative values and whole seconds or more are written as plain numbers.
    const std::pair<double, const char*> cases[] = {
        {0.004, "1/250"}, {0.3333, "1/3"}, {0.3, "0.3000"}, {0.6, "0.6000"}, {1, "1"},
        {2.5, "2.5"},     {0, "0"},        {-0.5, "-0.5"},  {1e-300, "0.0000"}, {30, "30"},
    };
    for (const auto& [seconds, expected] : cases) {
        // The key-based entry point and the direct formatter must agree for numeric input.
        EXPECT_EQ(formatExifValue("ExposureTime", seconds), expected) << seconds;
        EXPECT_EQ(formatExposureTime(seconds), expected) << seconds;
    }
    EXPECT_EQ(formatExposureTime(notANumber), "nan");
    // An exposure text that is not a number goes to the generic rule.
    EXPECT_EQ(formatExifValue("ExposureTime", QStringLiteral("1/60")), "1/60");
}

TEST_F(PhotoMetadataSectionTest, ExifValueRules) {
    // Mixes integers and a real to show that each element is written without needless decimals.
    const QVariantList lens{24, 70, 2.8, 4};
    // The key selects the rule. ISO takes the first element of a list; dates are rewritten only if
    // they split on whitespace into exactly two parts, so "T" or a zone suffix leaves them
    // untouched. A small negative that rounds to zero loses its sign: -0.001 gives "0", not "-0".
    // The huge Contrast is written as 1 and 300 zeros, not as the exact digits of its binary
    // value. Version bytes are joined with points. Values that are blank or null yield nothing.
    const std::tuple<const char*, QVariant, std::optional<QString>> cases[] = {
        {"FNumber", 2.8, "2.8"},
        {"ApertureValue", 2.971, "2.97"},
        {"FocalLength", 50, "50"},
        {"FocalLenIn35mmFilm", 27.25, "27.2"},  // half to even
        {"ISOSpeedRatings", QVariantList{200, 400}, "200"},
        {"ISOSpeedRatings", QVariantList{}, std::nullopt},
        {"ISOSpeedRatings", 1600, "1600"},  // no grouping
        {"PixelXDimension", 4032, "4,032"},
        {"DateTimeOriginal", QStringLiteral("2023:05:17 10:22:33"), "2023.05.17, 10:22:33"},
        {"DateTimeDigitized", QStringLiteral(" 2023:05:17   10:22:33 "), "2023.05.17, 10:22:33"},
        {"DateTime", QStringLiteral("2023:05:17T10:22:33"), "2023:05:17T10:22:33"},
        {"DateTime", QStringLiteral("2023:05:17 10:22:33 +02"), "2023:05:17 10:22:33 +02"},
        {"Orientation", 1, "1 (photoInfo.orientationNormal)"},
        {"Orientation", 6, "6"},
        {"Orientation", 6.7, "6"},  // a real is truncated toward zero
        {"Orientation", notANumber, "nan"},  // no integer: the generic rule writes it as it is
        {"Flash", true, "photoInfo.yes"},
        {"Flash", false, "photoInfo.no"},
        {"LensSpecification", lens, "24, 70, 2.8, 4"},
        {"ExposureBiasValue", -0.333333, "-0.33"},
        {"ExposureBiasValue", -0.001, "0"},
        {"Contrast", 1e300, "1" + QString(300, QLatin1Char('0'))},
        {"Contrast", infinity, "inf"},
        {"ExifVersion", QByteArray("\x02\x03\x02", 3), "2.3.2"},
        {"LensModel", QStringLiteral(" \n"), std::nullopt},
        {"SubjectArea", QVariant(), std::nullopt},
    };
    for (const auto& [key, value, expected] : cases)
        EXPECT_EQ(formatExifValue(key, value), expected) << key << " " << value.toString().toStdString();

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Ordinary decimals follow the locale, here with a comma.
    EXPECT_EQ(formatExifValue("FNumber", 2.8), "2,8");
    EXPECT_EQ(formatExifValue("FocalLength", 50), "50");
    EXPECT_EQ(formatExposureTime(0.3), "0.3000");  // fixed formats keep the point
}

TEST_F(PhotoMetadataSectionTest, IntegersFromCraftedNumbersAreNeverUndefined) {
    // Reals are cut toward zero only after a range check. 9.2233720368547758e18 is 2^63, one above
    // the largest 64-bit integer, so it is refused; so is the unsigned value with all bits set.
    // Text is not parsed, even when it holds digits.
    const std::pair<QVariant, std::optional<std::int64_t>> cases[] = {
        {qint64(7), 7},          {6.9, 6},           {-6.9, -6},
        {true, 1},               {notANumber, std::nullopt}, {infinity, std::nullopt},
        {1e300, std::nullopt},   {-1e19, std::nullopt}, {9.2233720368547758e18, std::nullopt},
        {QStringLiteral("6"), std::nullopt},          {QVariant(quint64(-1)), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(metadataInt(value), expected) << value.toString().toStdString();
    // Nothing that reads an integer shows a row for such values.
    EXPECT_TRUE(metadataRows(PhotoMetadataSectionKind::exif, QVariantMap{{"PixelXDimension", notANumber}}, exifKeyOrder())
                    .rows.size() == 1);  // falls to the generic rule, which writes the real as it is
    // Unlike the Exif rows, the general section has no generic rule to fall back on for these
    // keys, so the row is left out.
    EXPECT_FALSE(valueOf(generalMetadataSection(QVariantMap{{"Depth", 1e300}, {"PixelWidth", notANumber}}, std::nullopt), "Depth"));
    EXPECT_FALSE(valueOf(generalMetadataSection(QVariantMap{{"PixelWidth", notANumber}}, std::nullopt), "PixelWidth"));
}

TEST_F(PhotoMetadataSectionTest, OrderedKeysFirstThenTheRestInKeyOrder) {
    // Covers keys with a fixed place, unknown keys, one with a group prefix and one whose text is
    // empty.
    const QVariantMap exif{{"ExposureTime", 0.004}, {"ApertureValue", 2.97}, {"{ExifAux}Foo", QStringLiteral("x")},
                           {"Zeta", 1},             {"BodySerialNumber", QStringLiteral("123")},
                           {"Empty", QString()}};
    const auto sections = buildMetadataSections(withExif(exif), std::nullopt);
    ASSERT_EQ(sections.size(), 1u);
    const auto& section = sections[0];
    EXPECT_EQ(section.kind, PhotoMetadataSectionKind::exif);
    // ApertureValue and ExposureTime lead because their order is fixed; BodySerialNumber would
    // otherwise stand between them. "{ExifAux}Foo" ends the list because '{' sorts after the
    // letters. "Empty" has no text to show and gets no row.
    EXPECT_EQ(ids(section), QStringList({"ApertureValue", "ExposureTime", "BodySerialNumber", "Zeta", "{ExifAux}Foo"}));
    EXPECT_EQ(section.rows[1].label, "photoInfo.exposureTime");
    // A key without a known label shows its own name, with the "{ExifAux}" prefix shortened to
    // "Aux".
    EXPECT_EQ(section.rows[4].label, "AuxFoo");
    // A TIFF key in the Exif map keeps its label and value rule.
    const auto tiff = metadataRows(PhotoMetadataSectionKind::exif, QVariantMap{{"Make", QStringLiteral("Canon")}},
                                   exifKeyOrder());
    EXPECT_EQ(tiff.rows.at(0).label, "photoInfo.make");
}

TEST_F(PhotoMetadataSectionTest, SectionsComeInTheirOrder) {
    const QVariantMap properties{
        {"{TIFF}", QVariantMap{{"Make", QStringLiteral("Canon")}, {"DateTime", QStringLiteral("2023:05:17 10:22:33")}}},
        {"{GPS}", QVariantMap{{"Altitude", 12.0}}},
        {"{Exif}", QVariantMap{{"FNumber", 8}}},
        {"PixelWidth", 1},
    };
    const auto sections = buildMetadataSections(properties, std::nullopt);
    ASSERT_EQ(sections.size(), 4u);
    // The array of kinds is also the display order, so reordering it moves the sections.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sections[i].kind, allPhotoMetadataSectionKinds[i]);
    EXPECT_EQ(ids(sections[3]), QStringList({"DateTime", "Make"}));
    EXPECT_EQ(sections[3].rows[0].value, "2023.05.17, 10:22:33");
}

TEST_F(PhotoMetadataSectionTest, GenericValuesOfCraftedFilesAreCapped) {
    // Generic text is limited to 256 bytes of UTF-8, with an ellipsis added when something was
    // cut.
    const QString huge(100'000, QLatin1Char('a'));
    const auto text = formatMetadataValue(huge);
    ASSERT_TRUE(text);
    // 256 one-byte letters and the ellipsis, which counts as one UTF-16 unit here but as three
    // bytes in UTF-8.
    EXPECT_EQ(text->size(), 257);
    EXPECT_TRUE(text->endsWith(QStringLiteral("\u2026")));
    // Never cut inside a character: 200 two-byte letters keep 128 of them.
    const auto wide = formatMetadataValue(QString(200, QChar(0x00E9)));
    // Each letter takes two bytes, so 128 of them fill the 256 exactly.
    EXPECT_EQ(wide, QString(128, QChar(0x00E9)) + QStringLiteral("\u2026"));
    const auto bytes = formatMetadataValue(QByteArray(10'000, '\x01'));
    ASSERT_TRUE(bytes);
    // Of the 10,000 bytes, 256 are written; the rest is replaced by the ellipsis.
    EXPECT_EQ(bytes->count(QLatin1Char('1')), 256);
    EXPECT_TRUE(bytes->endsWith(QStringLiteral("\u2026")));
    // The limit covers the joined text of a list, not each element: 256 bytes plus three for the
    // ellipsis, however many elements there are.
    EXPECT_EQ(formatMetadataValue(QVariantList(1000, huge))->toUtf8().size(), 256 + 3);
    // Text of exactly the limit is complete and gets no ellipsis.
    EXPECT_EQ(formatMetadataValue(QString(256, QLatin1Char('b'))), QString(256, QLatin1Char('b')));
}

TEST_F(PhotoMetadataSectionTest, GPSSectionRowsAndCoordinate) {
    const QVariantMap gps{{"Latitude", 48.8583701},       {"LatitudeRef", QStringLiteral("N")},
                          {"Longitude", 2.2944813},       {"LongitudeRef", QStringLiteral("E")},
                          {"Altitude", 123.4},            {"AltitudeRef", 1},
                          {"DateStamp", QStringLiteral("2023:05:17")},
                          {"TimeStamp", QStringLiteral("08:22:33")},
                          {"GPSVersion", QVariantList{2, 3, 0, 0}},
                          {"ImgDirection", 271.456},      {"ImgDirectionRef", QStringLiteral("m")},
                          {"Speed", 0.5},                 {"MapDatum", QStringLiteral("WGS-84")}};
    const auto section = gpsMetadataSection(gps);
    // MapDatum and Speed have no fixed place and follow in key order, although the input map sorts
    // them among the others.
    EXPECT_EQ(ids(section), QStringList({"Altitude", "AltitudeRef", "DateStamp", "GPSVersion", "ImgDirection",
                                         "ImgDirectionRef", "Latitude", "LatitudeRef", "Longitude", "LongitudeRef",
                                         "TimeStamp", "MapDatum", "Speed"}));
    // 123.4 / 0.3048 = 404.855…, rounded to two decimals. The height stays positive even below sea
    // level; the reference row says which side it is.
    EXPECT_EQ(valueOf(section, "Altitude"), "123.4 m (404.86 photoInfo.feet)");
    EXPECT_EQ(valueOf(section, "AltitudeRef"), "photoInfo.belowSeaLevel");
    EXPECT_EQ(valueOf(section, "DateStamp"), "2023.05.17");
    EXPECT_EQ(valueOf(section, "TimeStamp"), "08:22:33 UTC");
    EXPECT_EQ(valueOf(section, "GPSVersion"), "2.3.0.0");
    EXPECT_EQ(valueOf(section, "ImgDirection"), "271.46");
    EXPECT_EQ(valueOf(section, "ImgDirectionRef"), "photoInfo.magneticNorth");
    // 0.8583701 × 60 = 51.502206 gives 51 minutes, and 0.502206 × 60 = 30.132 seconds. "N" stays a
    // plain letter here while the eastern side goes through a label.
    EXPECT_EQ(valueOf(section, "Latitude"), QString::fromUtf8("48° 51' 30.132\" N"));
    EXPECT_EQ(valueOf(section, "Longitude"), QString::fromUtf8("2° 17' 40.133\" photoInfo.east"));
    EXPECT_EQ(valueOf(section, "LatitudeRef"), "N");
    EXPECT_EQ(valueOf(section, "LongitudeRef"), "photoInfo.east");
    EXPECT_EQ(section.rows.back().label, "Speed");
    // The section also carries the unrounded numbers, so a user of the position does not have to
    // parse the row text.
    EXPECT_EQ(section.latitude, 48.8583701);
    EXPECT_EQ(section.longitude, 2.2944813);
}

TEST_F(PhotoMetadataSectionTest, GPSReferencesAndInvalidPositions) {
    // longitudeRefRow is the expected text of the reference row, which can exist even when the
    // position itself is rejected.
    struct Case {
        QVariantMap gps;
        std::optional<GeoCoordinate> coordinate;
        std::optional<QString> longitudeRefRow;
    };
    // The reference letter alone decides the sign, in either case: "s" makes 10 into -10, and
    // without a letter -10 becomes 10. The row label is stricter, since only the capital "W" is
    // translated and "w" is shown as it stands. The limits 90 and 180 are still valid. One bad or
    // missing half discards the whole coordinate, and a number given as text counts as bad.
    const Case cases[] = {
        {{{"Latitude", 10.0}, {"LatitudeRef", QStringLiteral("s")}, {"Longitude", 20.0}, {"LongitudeRef", QStringLiteral("w")}},
         GeoCoordinate{-10, -20}, "w"},
        {{{"Latitude", -10.0}, {"Longitude", -20.0}}, GeoCoordinate{10, 20}, std::nullopt},  // sign dropped
        {{{"Latitude", 10.0}, {"Longitude", 20.0}, {"LongitudeRef", QStringLiteral("W")}}, GeoCoordinate{10, -20},
         "photoInfo.west"},
        {{{"Latitude", 90.0}, {"Longitude", 180.0}}, GeoCoordinate{90, 180}, std::nullopt},
        {{{"Latitude", 95.0}, {"Longitude", 20.0}}, std::nullopt, std::nullopt},
        {{{"Latitude", 10.0}, {"Longitude", 180.5}}, std::nullopt, std::nullopt},
        {{{"Latitude", 10.0}}, std::nullopt, std::nullopt},
        {{{"Latitude", notANumber}, {"Longitude", 1.0}}, std::nullopt, std::nullopt},
        {{{"Latitude", QStringLiteral("10")}, {"Longitude", 1.0}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signedCoordinate(c.gps), c.coordinate);
        const auto section = gpsMetadataSection(c.gps);
        EXPECT_EQ(valueOf(section, "LongitudeRef"), c.longitudeRefRow);
        // The numeric position and the two rows below stand or fall together.
        EXPECT_EQ(section.latitude.has_value(), c.coordinate.has_value());
        // The raw position never shows when there is no coordinate.
        EXPECT_EQ(valueOf(section, "Latitude").has_value(), c.coordinate.has_value());
        EXPECT_EQ(valueOf(section, "Longitude").has_value(), c.coordinate.has_value());
    }
    // A valid position alone still makes a GPS section of two rows.
    const auto sections = buildMetadataSections(QVariantMap{{"{GPS}", QVariantMap{{"Latitude", 1.5}, {"Longitude", 2.5}}}},
                                                std::nullopt);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(ids(sections[0]), QStringList({"Latitude", "Longitude"}));
    EXPECT_EQ(sections[0].latitude, 1.5);
    // An out-of-range latitude also removes the good longitude, which leaves no row and therefore
    // no section.
    EXPECT_TRUE(buildMetadataSections(QVariantMap{{"{GPS}", QVariantMap{{"Latitude", 95.0}, {"Longitude", 2.5}}}},
                                      std::nullopt)
                    .empty());
}

TEST_F(PhotoMetadataSectionTest, SecondsRoundedBeforeTheyAreWritten) {
    // Rounding to thousandths comes before the split into parts, so 59.9996 seconds carry over
    // instead of showing as 60.000: 10° 59' becomes 11° 0', and 10° 5' becomes 10° 6'. The sign is
    // turned into the hemisphere and the parts use the magnitude; -0.0001 × 3600 gives 0.360
    // seconds west.
    const std::tuple<bool, double, const char*> cases[] = {
        {true, 10 + 59 / 60.0 + 59.9996 / 3600, "11° 0' 0.000\" N"},
        {true, 10 + 5 / 60.0 + 59.9996 / 3600, "10° 6' 0.000\" N"},
        {true, -33.5, "33° 30' 0.000\" S"},
        {false, -0.0001, "0° 0' 0.360\" photoInfo.west"},
        {false, 180, "180° 0' 0.000\" photoInfo.east"},
    };
    for (const auto& [isLatitude, value, expected] : cases)
        EXPECT_EQ(formatCoordinateDMS(isLatitude, value), QString::fromUtf8(expected)) << value;
    EXPECT_FALSE(formatCoordinateDMS(true, notANumber));
}

TEST_F(PhotoMetadataSectionTest, GPSValueRules) {
    // 0 and 1 are the named references. Another number is shown as it is, text is trimmed and null
    // gives no row.
    EXPECT_EQ(formatAltitudeReference(0), "photoInfo.aboveSeaLevel");
    EXPECT_EQ(formatAltitudeReference(7), "7");
    EXPECT_EQ(formatAltitudeReference(QStringLiteral(" up ")), "up");
    EXPECT_FALSE(formatAltitudeReference(QVariant()));
    // Lower-case letters are recognised for the direction reference, unlike for the longitude
    // reference; an unknown letter is returned unchanged.
    EXPECT_EQ(formatImageDirectionReference("t"), "photoInfo.trueNorth");
    EXPECT_EQ(formatImageDirectionReference("x"), "x");
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    EXPECT_EQ(formatGPSVersion(QByteArray("\x02\x02\x00\x00", 4)), "2.2.0.0");
    EXPECT_EQ(formatGPSVersion(QVariantList{}), "");  // shown, though empty
    EXPECT_EQ(formatGPSVersion(QStringLiteral("2.2")), "2.2");
}

TEST_F(PhotoMetadataSectionTest, ARealJpegEndToEndThroughExiv2) {
    // Tags are written as the text forms Exiv2 reads, with rationals as numerator/denominator, so
    // 28/10 must come back as 2.8. The position is three rationals: 48 + 51/60 + 30.132/3600 =
    // 48.85837.
    const QByteArray jpeg = test::makeJpeg(test::solidImage(64, 48, 90, 120, 150),
                                           {{"Exif.Image.Make", "Canon"},
                                            {"Exif.Image.Model", "Canon EOS R5"},
                                            {"Exif.Image.Orientation", "1"},
                                            {"Exif.Image.DateTime", "2023:05:17 10:22:33"},
                                            {"Exif.Photo.ExposureTime", "1/250"},
                                            {"Exif.Photo.FNumber", "28/10"},
                                            {"Exif.Photo.FocalLength", "50/1"},
                                            {"Exif.Photo.ISOSpeedRatings", "200"},
                                            {"Exif.Photo.DateTimeOriginal", "2023:05:17 10:22:33"},
                                            {"Exif.Photo.LensSpecification", "24/1 70/1 28/10 4/1"},
                                            {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                            {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 30132/1000"},
                                            {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                            {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 40133/1000"},
                                            {"Exif.GPSInfo.GPSAltitude", "1234/10"},
                                            {"Exif.GPSInfo.GPSAltitudeRef", "1"}});
    auto source = ImageSource::fromData(jpeg);
    ASSERT_TRUE(source);
    // The pixel size is left unset on purpose of the check below: the width of 64 has to come from
    // the image properties.
    PhotoFileInfo info;
    info.fileName = QStringLiteral("paris.jpg");
    info.byteCount = jpeg.size();
    const auto sections = buildMetadataSections(source->properties(), info);
    // The sections are read by index from here on, so a wrong count must end the test first.
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(valueOf(sections[0], "PixelWidth"), "64");
    EXPECT_EQ(valueOf(sections[0], "FileName"), "paris.jpg");
    const auto& exif = sections[1];
    EXPECT_EQ(valueOf(exif, "ExposureTime"), "1/250");
    EXPECT_EQ(valueOf(exif, "FNumber"), "2.8");
    EXPECT_EQ(valueOf(exif, "FocalLength"), "50");
    EXPECT_EQ(valueOf(exif, "ISOSpeedRatings"), "200");
    EXPECT_EQ(valueOf(exif, "DateTimeOriginal"), "2023.05.17, 10:22:33");
    EXPECT_EQ(valueOf(exif, "LensSpecification"), "24, 70, 2.8, 4");
    const auto& gps = sections[2];
    EXPECT_EQ(valueOf(gps, "Latitude"), QString::fromUtf8("48° 51' 30.132\" N"));
    EXPECT_EQ(valueOf(gps, "Longitude"), QString::fromUtf8("2° 17' 40.133\" photoInfo.east"));
    EXPECT_EQ(valueOf(gps, "Altitude"), "123.4 m (404.86 photoInfo.feet)");
    EXPECT_EQ(valueOf(gps, "AltitudeRef"), "photoInfo.belowSeaLevel");
    ASSERT_TRUE(gps.latitude);
    // A tolerance is needed because the degrees are computed from the three rationals.
    EXPECT_NEAR(*gps.latitude, 48.8583700, 1e-6);
    const auto& tiff = sections[3];
    // Compares only the first four rows, so further TIFF tags in the written file do not matter.
    EXPECT_EQ(ids(tiff).mid(0, 4), QStringList({"DateTime", "Make", "Model", "Orientation"}));
    EXPECT_EQ(valueOf(tiff, "Orientation"), "1 (photoInfo.orientationNormal)");
}

TEST_F(PhotoMetadataSectionTest, ACorruptMetadataBlockStillShowsTheFileFacts) {
    QByteArray jpeg = test::makeJpeg(test::solidImage(32, 16, 10, 20, 30),
                                     {{"Exif.Image.Make", "Canon"}, {"Exif.Photo.FNumber", "28/10"},
                                      {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 30/1"}});
    // Finds the start of the marker "Exif" and its two zero bytes, six bytes in all; the length is
    // given because the text would otherwise end at the first zero.
    const qsizetype tiffHeader = jpeg.indexOf(QByteArray("Exif\0\0", 6));
    // indexOf() returns -1 when nothing is found, and the loop would then overwrite the start of
    // the file instead. It begins ten bytes after the marker's start: six for the marker and four
    // for the TIFF byte order and magic number. These stay intact, so the block still looks like
    // TIFF while the offset to its first directory is already overwritten.
    ASSERT_GT(tiffHeader, 0);
    // Every IFD entry and offset points far outside the block.
    for (qsizetype i = tiffHeader + 10; i < tiffHeader + 80 && i < jpeg.size(); ++i) jpeg[i] = '\xff';
    PhotoFileInfo info;
    info.fileName = QStringLiteral("broken.jpg");
    // Size and name come from the caller, so these rows do not depend on what can be read from the
    // damaged block.
    info.pixelWidth = 32;
    info.pixelHeight = 16;
    // Stays empty if the source cannot be opened. Either outcome is accepted, since the file facts
    // have to appear with or without properties.
    std::optional<QVariantMap> properties;
    if (auto source = ImageSource::fromData(jpeg)) properties = source->properties();
    const auto sections = buildMetadataSections(properties, info);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections[0].kind, PhotoMetadataSectionKind::general);
    EXPECT_EQ(valueOf(sections[0], "FileName"), "broken.jpg");
    EXPECT_EQ(valueOf(sections[0], "PixelWidth"), "32");
}
