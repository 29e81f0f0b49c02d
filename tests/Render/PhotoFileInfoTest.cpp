/*
 * Builds PhotoFileInfo records through makePhotoFileInfo and checks which source fills each tested
 * field and how the stored values read as text. Image properties come first and the arguments
 * after them serve as fallbacks; a value that is malformed, blank or a placeholder leaves its
 * field empty, or passes the turn to the next source. The text methods are tested on records built
 * that way and also on records filled by hand, which skip the cleaning makePhotoFileInfo does.
 * Expected dates are built in the system time zone, and the one test that changes the default
 * locale puts it back.
 */
#include "Render/PhotoFileInfo.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

namespace quill {
namespace {

// An empty map is left out altogether, so a call without TIFF data gives properties that lack the
// tiffDictionary key instead of holding an empty dictionary under it.
ImageProperties withExif(const QVariantMap& exif, const QVariantMap& tiff = {}) {
    ImageProperties p;
    if (!exif.isEmpty()) p[ImageProperty::exifDictionary] = exif;
    if (!tiff.isEmpty()) p[ImageProperty::tiffDictionary] = tiff;
    return p;
}

TEST(PhotoFileInfoTest, PixelSizeAndFallback) {
    // The properties are present but empty, so the size comes from the fallback, rounded to the
    // nearest integer: 1999.5 becomes 2000 and 1000.4 becomes 1000.
    auto info = makePhotoFileInfo("a.jpg", ImageProperties{}, 100, PixelSize{1999.5, 1000.4});
    EXPECT_EQ(info.pixelWidth, 2000);
    EXPECT_EQ(info.pixelHeight, 1000);
    EXPECT_EQ(info.byteCount, 100);
    EXPECT_EQ(info.fileName, "a.jpg");

    // No fallback size is given here, so the negative width has nothing to give way to and ends as
    // 0.
    info = makePhotoFileInfo("a.jpg", ImageProperties{{ImageProperty::pixelWidth, -5}, {ImageProperty::pixelHeight, 2.5}},
                             std::nullopt, std::nullopt);
    EXPECT_EQ(info.pixelWidth, 0);
    EXPECT_EQ(info.pixelHeight, 3);  // halves away from zero

    // Missing properties are handled like empty ones. The fallback size is rounded per side, so
    // 0.4 gives a width of 0 while the height of 12 stands.
    info = makePhotoFileInfo("a.jpg", std::nullopt, 7, PixelSize{0.4, 12});
    EXPECT_EQ(info.pixelWidth, 0);
    EXPECT_EQ(info.pixelHeight, 12);

    // Out-of-range floating-point values count as missing, not as huge integers.
    info = makePhotoFileInfo("a.jpg", ImageProperties{{ImageProperty::pixelWidth, 1e300}}, std::nullopt, PixelSize{10, 10});
    EXPECT_EQ(info.pixelWidth, 10);
}

TEST(PhotoFileInfoTest, ResolutionFromDpiThenJfif) {
    // Both sources are present and disagree, 72 against 300, so the result shows which one wins.
    // One DPI value is an int and the other a double, and both must read as 72.0.
    ImageProperties p{{ImageProperty::dpiWidth, 72}, {ImageProperty::dpiHeight, 72.0},
                      {ImageProperty::jfifDictionary, QVariantMap{{"XDensity", 300}, {"YDensity", 300}}}};
    auto info = makePhotoFileInfo("a", p, std::nullopt, std::nullopt);
    EXPECT_EQ(info.dpiWidth, 72.0);
    EXPECT_EQ(info.dpiHeight, 72.0);

    // The two axes are judged separately: a density of 0 leaves dpiWidth empty without costing
    // dpiHeight its 96.
    p = {{ImageProperty::jfifDictionary, QVariantMap{{"XDensity", 0}, {"YDensity", 96}}}};
    info = makePhotoFileInfo("a", p, std::nullopt, std::nullopt);
    EXPECT_FALSE(info.dpiWidth);
    EXPECT_EQ(info.dpiHeight, 96.0);
}

TEST(PhotoFileInfoTest, CaptureDatePrecedenceInLocalZone) {
    // This date is offered in every case and differs from the expected one, so falling through too
    // early shows up as a date in 2001.
    const QVariantMap tiff{{"DateTime", "2001:01:01 00:00:00"}};
    // The EXIF strings used here carry no zone and are read as local time. Building the expected
    // value in the system zone keeps the test independent of the machine's setting.
    const QDateTime expected(QDate(2019, 7, 4), QTime(15, 30), QTimeZone::systemTimeZone());
    struct Case {
        const char* name;
        QVariantMap exif;
        std::optional<QDateTime> date;
    };
    // The rows move down the order of sources. A well-formed original beats the digitised date; an
    // original written with dots is rejected, and the digitised date is accepted with dashes and a
    // T; with the original unreadable and no digitised date, the TIFF date is used.
    const Case cases[] = {
        {"original wins", {{"DateTimeOriginal", "2019:07:04 15:30:00"}, {"DateTimeDigitized", "2020:01:01 00:00:00"}}, expected},
        {"unknown format falls to digitised", {{"DateTimeOriginal", "04.07.2019 15:30"}, {"DateTimeDigitized", "2019-07-04T15:30:00"}}, expected},
        {"then to the TIFF date", {{"DateTimeOriginal", "04.07.2019 15:30"}},
         QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = makePhotoFileInfo("a", withExif(c.exif, tiff), std::nullopt, std::nullopt);
        // Every row expects a date, so this must be an ASSERT: it leaves the test before the next
        // line dereferences an empty optional.
        ASSERT_EQ(info.captureDate.has_value(), c.date.has_value());
        EXPECT_EQ(*info.captureDate, *c.date);
    }
    // Dashes with a space between date and time are accepted as well, next to the colon and T
    // spellings in the table.
    EXPECT_EQ(parseExifDate(QString("2019-07-04 15:30:00")), expected);
    EXPECT_FALSE(parseExifDate(QString()));
    EXPECT_FALSE(parseExifDate(std::nullopt));
    // Month 0 and day 0 name no calendar date, so a zero-filled field reads as no date.
    EXPECT_FALSE(parseExifDate(QString("0000:00:00 00:00:00")));
}

TEST(PhotoFileInfoTest, ExposureValuesAndLens) {
    // The strings carry stray blanks and a newline to show that they are trimmed. The ISO entry is
    // a list, of which the first element, 200, is taken.
    auto info = makePhotoFileInfo("a",
                                  withExif({{"ISOSpeedRatings", QVariantList{200, 400}},
                                            {"FNumber", 2.8},
                                            {"ExposureTime", 0.008},
                                            {"LensMake", " Sony "},
                                            {"LensModel", "Sony FE 24-70mm"}},
                                           {{"Make", " Canon "}, {"Model", "Canon EOS 5D\n"}}),
                                  std::nullopt, std::nullopt);
    EXPECT_EQ(info.iso, 200);
    EXPECT_EQ(info.aperture, 2.8);
    EXPECT_EQ(info.exposureSeconds, 0.008);
    EXPECT_EQ(info.cameraMake, "Canon");
    // The model already begins with the make, so the make is not put in front a second time.
    EXPECT_EQ(info.cameraText(), "Canon EOS 5D");
    EXPECT_EQ(info.lensModel, "Sony FE 24-70mm");

    // An empty ISO list has no first element and gives no value. The lens model does not begin
    // with its make, so lensText joins the two.
    info = makePhotoFileInfo("a", withExif({{"ISOSpeedRatings", QVariantList{}}, {"LensMake", "Sigma"}, {"LensModel", "35mm F1.4"}}),
                             std::nullopt, std::nullopt);
    EXPECT_FALSE(info.iso);
    EXPECT_EQ(info.lensText(), "Sigma 35mm F1.4");

    info = makePhotoFileInfo("a", withExif({{"ISOSpeedRatings", 200}}), std::nullopt, std::nullopt);
    EXPECT_FALSE(info.iso);  // not a list

    // With no EXIF dictionary at all, the lens model is taken from the auxiliary one.
    ImageProperties aux{{ImageProperty::exifAuxDictionary, QVariantMap{{"LensModel", "XF23mmF2 R WR"}}}};
    info = makePhotoFileInfo("a", aux, std::nullopt, std::nullopt);
    EXPECT_EQ(info.lensText(), "XF23mmF2 R WR");
}

TEST(PhotoFileInfoTest, CameraText) {
    // Each row holds make, model and expected text. The make is left out when the model starts
    // with it in any letter case, and the model's own spelling is kept. The fields are set
    // directly, so cameraText itself has to cope with the blank make.
    const std::tuple<std::optional<QString>, std::optional<QString>, std::optional<QString>> cases[] = {
        {"Canon", "Canon EOS 5D", "Canon EOS 5D"},
        {"FUJIFILM", "X-T3", "FUJIFILM X-T3"},
        {"NIKON CORPORATION", "nikon corporation Z 6", "nikon corporation Z 6"},
        {"  ", "X100V", "X100V"},
        {"Leica", std::nullopt, "Leica"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [make, model, expected] : cases) {
        PhotoFileInfo info;
        info.cameraMake = make;
        info.cameraModel = model;
        EXPECT_EQ(info.cameraText(), expected);
    }
}

TEST(PhotoFileInfoTest, ApertureAndExposureTexts) {
    const std::pair<double, const char*> apertures[] = {{8, "\u0192/8"}, {2.8, "\u0192/2.8"}, {1.4, "\u0192/1.4"}, {16, "\u0192/16"}};
    for (const auto& [value, text] : apertures) {
        PhotoFileInfo info;
        info.aperture = value;
        // The expected text starts with a character outside Latin-1, so it is decoded as UTF-8,
        // unlike the exposure texts below.
        EXPECT_EQ(info.apertureText(), QString::fromUtf8(text)) << value;
    }
    EXPECT_EQ(PhotoFileInfo{}.apertureText(), std::nullopt);

    // Below one second the fraction is used when the reciprocal is close to a whole number: 0.0333
    // gives 30.03 and reads as 1/30. For 0.3 it is 3.33, so the seconds are printed with three
    // decimals instead.
    const std::pair<double, const char*> exposures[] = {
        {0.008, "1/125 s"}, {0.0333, "1/30 s"}, {0.25, "1/4 s"}, {0.3, "0.300 s"}, {0.6, "0.600 s"},
        {0.7, "0.700 s"},   {1, "1 s"},         {2, "2 s"},      {1.5, "1.5 s"},   {30, "30 s"},
        // A crafted exposure whose reciprocal overflows every integer.
        {1e-300, "0.000 s"},
    };
    for (const auto& [value, text] : exposures) {
        PhotoFileInfo info;
        info.exposureSeconds = value;
        EXPECT_EQ(info.exposureText(), QString::fromLatin1(text)) << value;
    }
    // Zero has no reciprocal and a negative time has no meaning, so neither gives a text.
    PhotoFileInfo info;
    info.exposureSeconds = 0;
    EXPECT_EQ(info.exposureText(), std::nullopt);
    info.exposureSeconds = -1;
    EXPECT_EQ(info.exposureText(), std::nullopt);
}

TEST(PhotoFileInfoTest, PlaceholdersReadAsAbsent) {
    // exiv2 prints "n/a" for a lens it cannot name; cameras write an f-number of 0
    // when no lens reported one.
    auto info = makePhotoFileInfo("a", withExif({{"FNumber", 0.0}, {"LensModel", "n/a"}}), std::nullopt, std::nullopt);
    EXPECT_FALSE(info.aperture);
    EXPECT_FALSE(info.apertureText());
    EXPECT_FALSE(info.lensModel);
    EXPECT_FALSE(info.lensText());

    // The placeholder is recognised after trimming and in either letter case, and the zero
    // f-number is an int here where it was a double above. With the model gone, the make alone is
    // the lens text.
    info = makePhotoFileInfo("a", withExif({{"FNumber", 0}, {"LensMake", "Sigma"}, {"LensModel", " N/A "}}), std::nullopt,
                             std::nullopt);
    EXPECT_FALSE(info.aperture);
    EXPECT_EQ(info.lensText(), "Sigma");

    ImageProperties aux{{ImageProperty::exifAuxDictionary, QVariantMap{{"LensModel", "n/a"}}}};
    EXPECT_FALSE(makePhotoFileInfo("a", aux, std::nullopt, std::nullopt).lensText());

    // These fields are set by hand, so the text methods have to reject the placeholders themselves
    // and cannot rely on makePhotoFileInfo having dropped them.
    PhotoFileInfo record;
    record.aperture = 0;
    record.lensModel = "n/a";
    EXPECT_FALSE(record.apertureText());
    EXPECT_FALSE(record.lensText());
}

TEST(PhotoFileInfoTest, CaptureDateInMediumStyleWithShortTime) {
    // A default-constructed QLocale is a copy of the current default. It is taken before the loop
    // because setDefault acts on the whole process and would otherwise carry over into later
    // tests.
    const QLocale previous;
    const QDateTime date(QDate(2019, 7, 4), QTime(15, 30), QTimeZone::systemTimeZone());
    const std::pair<QLocale, const char*> cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jul 4, 2019, 3:30 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "04.07.2019, 15:30"},
    };
    for (const auto& [locale, expected] : cases) {
        QLocale::setDefault(locale);
        // An EXPECT does not leave the function on a mismatch, so the default locale is still
        // restored after the loop.
        EXPECT_EQ(PhotoFileInfo::formatCaptureDate(date), QString::fromUtf8(expected)) << locale.name().toStdString();
    }
    QLocale::setDefault(previous);
}

TEST(PhotoFileInfoTest, TrimmedStringValue) {
    EXPECT_EQ(trimmedStringValue(QString(" a b \n")), "a b");
    EXPECT_FALSE(trimmedStringValue(QString(" \t")));
    // A QVariant holding 42 could be converted to a string, but a number is not accepted as text.
    EXPECT_FALSE(trimmedStringValue(42));
    EXPECT_FALSE(trimmedStringValue(QVariant()));
}

}  // namespace
}  // namespace quill
