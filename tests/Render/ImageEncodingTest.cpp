/*
 * Checks what an exported picture file contains: the encoder picked from the extension, the
 * quality used, the pixels and the metadata. encodeImage takes a bitmap, an extension, optional
 * source properties, a quality and a flag; the written metadata follows the cleaning rules that
 * the first tests examine by themselves. Many results are judged by reading the bytes back,
 * through ImageSource, the metadata helpers, Qt or fixed byte offsets. Other tests hold the
 * strip-by-strip JPEG writer to the bytes of the whole-bitmap one, and the WebP and BMP writers to
 * OpenCV's.
 */
#include "Render/ImageEncoding.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/Filters.h"
#include "Render/ExportMetadata.h"
#include "Render/Vignette.h"
#include "Support/ImageFixtures.h"

#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace quill {
namespace {

TEST(ExportMetadataTest, SoftwareTagRule) {
    // A tag that is missing, blank or not a string is replaced. Other tags are trimmed and get the
    // suffix, unless they already hold a name the rule recognises, in either letter case; those
    // stay untouched, surrounding spaces included.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), "ORVENA"},
        {QString("   "), "ORVENA"},
        {42, "ORVENA"},
        {QString("Scanner Suite 2.0"), "Scanner Suite 2.0; ORVENA"},
        {QString("Scanner Suite 2.0; ORVENA"), "Scanner Suite 2.0; ORVENA"},
        {QString("  Photo Tool 7 \n"), "Photo Tool 7; ORVENA"},
        {QString(" made with orvena "), " made with orvena "},
        {QString("quill marrow 1.2"), "quill marrow 1.2"},
    };
    for (const auto& [tag, expected] : cases) {
        EXPECT_EQ(softwareTagForExport(tag), expected) << tag.toString().toStdString();
        // Applying the rule again changes nothing.
        EXPECT_EQ(softwareTagForExport(softwareTagForExport(tag)), expected);
    }
}

TEST(ExportMetadataTest, CleaningResetsOrientationAndSizes) {
    const ImageProperties source{
        {ImageProperty::orientation, 6},
        {ImageProperty::pixelWidth, 4000},
        {ImageProperty::pixelHeight, 3000},
        {ImageProperty::thumbnailDictionary, QVariantMap{{"Data", QByteArray("x")}}},
        {ImageProperty::makerAppleDictionary, QVariantMap{{"1", 2}}},
        {ImageProperty::exifDictionary, QVariantMap{{"PixelXDimension", 4000}, {"FNumber", 2.8}}},
        {ImageProperty::gpsDictionary, QVariantMap{{"Latitude", 48.5}}},
        {ImageProperty::profileName, "Display P3"},
    };
    // Orientation 6 means the stored 4000 × 3000 picture is shown as 3000 × 4000. The export holds
    // upright pixels, so the size passed in replaces the old one and the orientation becomes 1;
    // otherwise a viewer would turn the picture a second time.
    const ImageProperties cleaned = cleanExportMetadata(source, 3000, 4000);
    EXPECT_EQ(cleaned.value(ImageProperty::orientation), QVariant(1));
    EXPECT_EQ(cleaned.value(ImageProperty::pixelWidth).toLongLong(), 3000);
    EXPECT_EQ(cleaned.value(ImageProperty::pixelHeight).toLongLong(), 4000);
    // The thumbnail and the maker note belong to the source file, not the new one, so they are
    // dropped, while exposure data, GPS and profile name stay.
    EXPECT_FALSE(cleaned.contains(ImageProperty::thumbnailDictionary));
    EXPECT_FALSE(cleaned.contains(ImageProperty::makerAppleDictionary));
    const QVariantMap exif = cleaned.value(ImageProperty::exifDictionary).toMap();
    EXPECT_EQ(exif.value("PixelXDimension").toLongLong(), 3000);
    EXPECT_EQ(exif.value("PixelYDimension").toLongLong(), 4000);
    EXPECT_EQ(exif.value("FNumber").toDouble(), 2.8);
    EXPECT_EQ(cleaned.value(ImageProperty::gpsDictionary), source.value(ImageProperty::gpsDictionary));
    EXPECT_EQ(cleaned.value(ImageProperty::profileName).toString(), "Display P3");
    EXPECT_EQ(cleaned.value(ImageProperty::tiffDictionary).toMap().value("Software").toString(), "ORVENA");

    // No source properties: still orientation, size and a software tag; no Exif section made.
    const ImageProperties bare = cleanExportMetadata(std::nullopt, 10, 20);
    EXPECT_EQ(bare.value(ImageProperty::orientation).toInt(), 1);
    EXPECT_FALSE(bare.contains(ImageProperty::exifDictionary));
    EXPECT_EQ(bare.value(ImageProperty::tiffDictionary).toMap().value("Software").toString(), "ORVENA");

    // A non-dictionary Exif entry is left as it is.
    const ImageProperties odd = cleanExportMetadata(ImageProperties{{ImageProperty::exifDictionary, 5}}, 1, 1);
    EXPECT_EQ(odd.value(ImageProperty::exifDictionary), QVariant(5));

    // Sizes become whole pixels and stay at least 1, so 99.5 gives 100 and 0.2 gives 1. The third
    // argument decides whether the quality key is written.
    const ImageProperties destination = destinationProperties(std::nullopt, 0.8, false, 99.5, 0.2);
    EXPECT_EQ(destination.value(ImageProperty::pixelWidth).toLongLong(), 100);
    EXPECT_EQ(destination.value(ImageProperty::pixelHeight).toLongLong(), 1);
    EXPECT_EQ(destination.value(kLossyCompressionQualityKey).toDouble(), 0.8);
    EXPECT_FALSE(destinationProperties(std::nullopt, 0.8, true, 5, 5).contains(kLossyCompressionQualityKey));
}

// strlen ends the magic at its first zero byte, so signatures with a zero inside cannot be tested
// this way. Data shorter than the offset plus the magic yields a shorter slice and compares
// unequal.
bool startsWith(const QByteArray& bytes, const char* magic, int offset = 0) {
    return bytes.mid(offset, qsizetype(std::strlen(magic))) == QByteArray(magic);
}

TEST(ImageEncodingTest, EncoderChoiceByExtension) {
    const Bitmap image = test::quadrantPattern(32, 24);
    struct Case {
        const char* extension;
        std::optional<ImageFileFormat> format;
        std::optional<ImageEncodeError::Kind> error;
    };
    // Each row sets either format or error. Camera raw extensions are known but cannot be written,
    // which is a different error from an extension that is not supported at all; gif and an empty
    // extension fall in the second group.
    const Case cases[] = {
        {"jpg", ImageFileFormat::jpeg, {}},  {"JPG", ImageFileFormat::jpeg, {}},  {"jpeg", ImageFileFormat::jpeg, {}},
        {"png", ImageFileFormat::png, {}},   {"heic", ImageFileFormat::heic, {}}, {"HEIF", ImageFileFormat::heic, {}},
        {"tif", ImageFileFormat::tiff, {}},  {"TIFF", ImageFileFormat::tiff, {}},
        {"webp", ImageFileFormat::webp, {}}, {"BMP", ImageFileFormat::bmp, {}},
        {"dng", {}, ImageEncodeError::Kind::noEncoder},   {"CR3", {}, ImageEncodeError::Kind::noEncoder},
        {"gif", {}, ImageEncodeError::Kind::unsupportedExtension}, {"", {}, ImageEncodeError::Kind::unsupportedExtension},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        auto encoded = encodeImage(image, QString::fromLatin1(c.extension), std::nullopt, 0.5, true);
        if (c.error) {
            ASSERT_FALSE(encoded);
            EXPECT_EQ(encoded.error().kind, *c.error);
            EXPECT_FALSE(encoded.error().message.isEmpty());
            continue;
        }
        ASSERT_TRUE(encoded) << encoded.error().message.toStdString();
        EXPECT_EQ(encoded->format, *c.format);
        // The bytes are what the format says, and read back as that format
        // (BMP, which no decoder here reads, through Qt's).
        if (*c.format == ImageFileFormat::bmp) {
            const QImage decoded = QImage::fromData(encoded->bytes, "BMP");
            EXPECT_EQ(decoded.size(), QSize(32, 24));
        } else {
            auto source = ImageSource::fromData(encoded->bytes);
            ASSERT_TRUE(source);
            EXPECT_EQ(source->format(), *c.format);
            EXPECT_EQ(source->pixelWidth(), 32);
            EXPECT_EQ(source->pixelHeight(), 24);
        }
        switch (*c.format) {
        case ImageFileFormat::jpeg: EXPECT_TRUE(startsWith(encoded->bytes, "\xFF\xD8")); break;
        case ImageFileFormat::png: EXPECT_TRUE(startsWith(encoded->bytes, "\x89PNG")); break;
        case ImageFileFormat::tiff: EXPECT_TRUE(startsWith(encoded->bytes, "II*") || startsWith(encoded->bytes, "MM")); break;
        // The first four bytes hold the length of the box, so its type starts at 4. In WebP the
        // four-byte RIFF size likewise sits between the two names, which puts the second at 8.
        case ImageFileFormat::heic: EXPECT_TRUE(startsWith(encoded->bytes, "ftyp", 4)); break;
        case ImageFileFormat::webp: EXPECT_TRUE(startsWith(encoded->bytes, "RIFF") && startsWith(encoded->bytes, "WEBP", 8)); break;
        case ImageFileFormat::bmp: EXPECT_TRUE(startsWith(encoded->bytes, "BM")); break;
        case ImageFileFormat::gif:
        case ImageFileFormat::cameraRaw: ADD_FAILURE() << "a read-only format was written"; break;
        }
    }
    auto none = encodeImage(Bitmap(), "jpg", std::nullopt, 0.9, true);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ImageEncodeError::Kind::encodingFailed);
}

TEST(ImageEncodingTest, QualityRule) {
    const Bitmap image = test::noisePattern(64, 48);
    const auto jpegAt = [&](double q) { return *encodeJPEG(image, std::nullopt, q); };
    // With the flag true the quality passed in is ignored and 0.92 is used; with false the
    // caller's value counts. The inequality of the two JPEGs below gives these comparisons their
    // meaning, since equal bytes at both qualities would prove nothing.
    EXPECT_EQ(encodeImage(image, "jpg", std::nullopt, 0.3, true)->bytes, jpegAt(0.92));
    EXPECT_EQ(encodeImage(image, "jpg", std::nullopt, 0.3, false)->bytes, jpegAt(0.3));
    EXPECT_NE(jpegAt(0.3), jpegAt(0.92));
    EXPECT_EQ(encodeImage(image, "png", std::nullopt, 0.1, false)->bytes, encodeImage(image, "png", std::nullopt, 0.9, true)->bytes);
    const auto heicDefault = encodeImage(image, "heic", std::nullopt, 0.2, true);
    const auto heicLow = encodeImage(image, "heic", std::nullopt, 0.2, false);
    ASSERT_TRUE(heicDefault && heicLow);
    EXPECT_GT(heicDefault->bytes.size(), heicLow->bytes.size());
    const auto webpDefault = encodeImage(image, "webp", std::nullopt, 0.2, true);
    ASSERT_TRUE(webpDefault);
    EXPECT_EQ(webpDefault->bytes, *encodeWebP(image, 0.92));
    EXPECT_GT(webpDefault->bytes.size(), encodeImage(image, "webp", std::nullopt, 0.2, false)->bytes.size());
}

TEST(ImageEncodingTest, WebPKeepsAlphaAndBmpDropsIt) {
    // Alpha is 0 but the colour is not black, so the BMP check also shows that the colour is
    // written as stored, not multiplied by the alpha.
    const Bitmap clear = test::solidImage(8, 6, 200, 40, 10, 0);
    auto webp = ImageSource::fromData(*encodeWebP(clear, 0.9));
    ASSERT_TRUE(webp);
    const Bitmap decoded = *webp->decodeOriented();
    EXPECT_EQ(decoded.bits()[3], 0);
    const QImage bmp = QImage::fromData(*encodeBMP(clear), "BMP");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_FALSE(bmp.hasAlphaChannel());
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(200, 40, 10));
    EXPECT_FALSE(encodeBMP(Bitmap()));
    EXPECT_FALSE(encodeWebP(Bitmap(), 0.5));
}

// Strips of 64 rows (the smallest) meet the encoder's row groups at every offset; the
// bytes are those of the whole rendered bitmap, metadata included.
TEST(ImageEncodingTest, RenderedJPEGMatchesTheEncodedRender) {
    const RenderContext strips(Bitmap::kDefaultPixelBudget, 1);
    // The unsharp mask reads neighbouring rows and the vignette depends on the position in the
    // whole image, so a strip rendered without its surroundings or at the wrong offset would
    // change the bytes.
    const Image image = applyVignette(filters::unsharpMask(Image::fromBitmap(test::noisePattern(300, 420)), 4, 0.8), 0.6);
    ImageProperties properties;
    properties[ImageProperty::dpiWidth] = 240;
    properties[ImageProperty::dpiHeight] = 240;
    // The second rectangle starts at a half pixel, and its 300 rows are no multiple of 64, which
    // leaves a shorter last strip of 44.
    for (const Rect& rect : {Rect{0, 0, 300, 420}, Rect{7.5, 3, 250, 300}}) {
        const auto rendered = strips.renderBitmap(image, rect);
        ASSERT_TRUE(rendered);
        const auto whole = encodeJPEG(*rendered, properties, 0.92);
        const auto streamed = encodeRenderedJPEG(strips, image, rect, properties, 0.92);
        ASSERT_TRUE(whole && streamed);
        EXPECT_EQ(*streamed, *whole);
    }
    int asked = 0;
    // The callback answers true twice and false on its third call, which has to stop the work and
    // return an error instead of a partial file.
    const auto cancelled = encodeRenderedJPEG(strips, image, {0, 0, 300, 420}, std::nullopt, 0.92, [&] { return ++asked < 3; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ImageEncodeError::Kind::encodingFailed);
    EXPECT_FALSE(encodeRenderedJPEG(strips, image, {0, 0, 0, 10}, std::nullopt, 0.92));
    // JPEG stores each side in 16 bits, so 70000 is beyond the 65535 it can state.
    EXPECT_FALSE(encodeRenderedJPEG(strips, image, {0, 0, 70000, 10}, std::nullopt, 0.92));
}

// The WebP and BMP writers give the files OpenCV's codecs wrote for them before.
TEST(ImageEncodingTest, WebPAndBmpMatchOpenCVsCodecs) {
    // At 37 pixels a BMP row takes 111 bytes and needs one byte of padding to reach a multiple of
    // four; at 64 it takes 192 and needs none.
    for (const QSize size : {QSize(37, 23), QSize(64, 48)}) {
        Bitmap image = test::noisePattern(size.width(), size.height(), 7);
        // Alpha falls by 3 per column, from 255 to 66 at x = 63, so it never wraps and WebP has
        // varied transparency to encode.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.mutableRow(y)[4 * x + 3] = std::uint8_t(255 - 3 * x);
        // The Mat wraps the bitmap's memory without copying, so image must outlive it. The
        // const_cast is there for the constructor's parameter only; the pixels are read, not
        // written.
        const cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()));
        // OpenCV's encoders expect blue first, so the channels are swapped before encoding; the
        // BMP code also drops the alpha channel.
        const auto openCV = [&](const char* extension, int code, std::vector<int> parameters) {
            cv::Mat converted;
            cv::cvtColor(rgba, converted, code);
            std::vector<std::uint8_t> out;
            EXPECT_TRUE(cv::imencode(extension, converted, out, parameters));
            return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
        };
        for (int quality : {1, 60, 92, 100})
            EXPECT_EQ(*encodeWebP(image, quality / 100.0),
                      openCV(".webp", cv::COLOR_RGBA2BGRA, {cv::IMWRITE_WEBP_QUALITY, quality}))
                << quality;
        EXPECT_EQ(*encodeBMP(image), openCV(".bmp", cv::COLOR_RGBA2BGR, {}));
    }
}

class ExportedMetadataTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportedMetadataTest, WrittenFilesCarryCleanedMetadata) {
    // A camera file turned by orientation 6, with GPS, a maker note and an Exif thumbnail.
    const QByteArray original = test::makeJpeg(
        test::quadrantPattern(80, 60),
        {{"Exif.Image.Make", "Canon"},
         {"Exif.Image.Model", "Canon EOS 5D"},
         {"Exif.Image.Orientation", "6"},
         {"Exif.Image.Software", "Scanner Suite 2.0"},
         {"Exif.Photo.DateTimeOriginal", "2019:07:04 15:30:00"},
         {"Exif.Photo.FNumber", "28/10"},
         {"Exif.Photo.PixelXDimension", "80"},
         {"Exif.Photo.PixelYDimension", "60"},
         {"Exif.GPSInfo.GPSLatitudeRef", "N"},
         {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"},
         {"Exif.GPSInfo.GPSLongitudeRef", "W"},
         {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 0/1"}},
        90, {.exifThumbnail = true, .makerNote = true});
    auto source = ImageSource::fromData(original);
    ASSERT_TRUE(source);
    // The fixture must really contain a maker note and a thumbnail, or their absence from the
    // export would show nothing.
    ASSERT_TRUE(test::readBackMetadata(original).hasMakerNote);
    ASSERT_TRUE(test::readBackMetadata(original).hasExifThumbnail);
    const Bitmap upright = *source->decodeOriented();
    ASSERT_EQ(upright.width(), 60);

    const QString extension = QString::fromLatin1(GetParam());
    // The pixels are already upright but the properties still describe the stored file, with
    // orientation 6 and 80 × 60. The encoder has to reconcile the two.
    auto encoded = encodeImage(upright, extension, source->properties(), 0.9, true);
    ASSERT_TRUE(encoded) << encoded.error().message.toStdString();
    const test::MetadataReadback back = test::readBackMetadata(encoded->bytes);
    EXPECT_FALSE(back.hasExifThumbnail);
    EXPECT_FALSE(back.hasMakerNote);
    EXPECT_EQ(back.exif.at("Exif.Image.Orientation"), "1");
    // XMP may lack an orientation, but one that is present must agree with the Exif value.
    EXPECT_FALSE(back.xmp.contains("Xmp.tiff.Orientation") && back.xmp.at("Xmp.tiff.Orientation") != "1");
    EXPECT_EQ(back.exif.at("Exif.Image.Software"), "Scanner Suite 2.0; ORVENA");
    EXPECT_EQ(back.exif.at("Exif.Image.Model"), "Canon EOS 5D");
    EXPECT_EQ(back.exif.at("Exif.Photo.DateTimeOriginal"), "2019:07:04 15:30:00");
    EXPECT_EQ(back.exif.at("Exif.Photo.PixelXDimension"), "60");
    EXPECT_EQ(back.exif.at("Exif.Photo.PixelYDimension"), "80");
    EXPECT_EQ(back.exif.at("Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(back.exif.at("Exif.GPSInfo.GPSLongitudeRef"), "W");
    auto again = ImageSource::fromData(encoded->bytes);
    ASSERT_TRUE(again);
    // The seconds were given as 2400/100 = 24, so the latitude is 48 + 0.85 + 0.00667 = 48.85667
    // degrees.
    EXPECT_NEAR(again->properties().value(ImageProperty::gpsDictionary).toMap().value("Latitude").toDouble(),
                48 + 51 / 60.0 + 24 / 3600.0, 1e-6);
    EXPECT_EQ(again->orientation(), 1);
    EXPECT_TRUE(again->properties().value(ImageProperty::profileName).toString().contains("sRGB"));
    if (!back.iccProfile.isEmpty()) {
        EXPECT_TRUE(test::iccDescription(back.iccProfile).contains("sRGB"));
    }

    // Upright pixels stay upright when read back.
    auto pixels = again->decodeOriented();
    ASSERT_TRUE(pixels);
    // Decoding applies the orientation again, so a leftover 6 would turn these 60 × 80 pixels on
    // their side.
    EXPECT_EQ(pixels->width(), 60);
    EXPECT_EQ(pixels->height(), 80);

    // Exporting the export again leaves the software tag alone.
    auto twice = encodeImage(*pixels, extension, again->properties(), 0.9, true);
    ASSERT_TRUE(twice);
    EXPECT_EQ(test::readBackMetadata(twice->bytes).exif.at("Exif.Image.Software"), "Scanner Suite 2.0; ORVENA");
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportedMetadataTest, ::testing::Values("jpg", "png", "heic", "tiff"));

TEST(ImageEncodingTest, EncodingWithoutPropertiesStillWritesTheRule) {
    auto encoded = encodeImage(test::quadrantPattern(20, 10), "jpg", std::nullopt, 0.9, true);
    ASSERT_TRUE(encoded);
    const auto back = test::readBackMetadata(encoded->bytes);
    EXPECT_EQ(back.exif.at("Exif.Image.Orientation"), "1");
    EXPECT_EQ(back.exif.at("Exif.Image.Software"), "ORVENA");
    EXPECT_TRUE(test::iccDescription(back.iccProfile).contains("sRGB"));
}

// Counts the chunks of one type in a PNG file.
int pngChunkCount(const QByteArray& png, const char* type) {
    int count = 0;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, so the next one is 12 + length further on. The condition keeps the
    // reads of length and type inside the data.
    for (qsizetype pos = 8; pos + 8 <= png.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(png.constData() + pos);
        // The length is big-endian. The first byte is widened to unsigned before the shift,
        // because a value of 128 or more moved up by 24 would not fit a signed int.
        const qsizetype length = qsizetype((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        if (png.mid(pos + 4, 4) == QByteArray(type)) ++count;
        pos += 12 + length;
    }
    return count;
}

TEST(ImageEncodingTest, PrintResolutionSurvivesEveryFormat) {
    // A 600-dpi scan: the resolution is written into each format's own field and the
    // Exif, and reads back as 600.
    const ImageProperties scan{{ImageProperty::dpiWidth, 600.0}, {ImageProperty::dpiHeight, 600.0}};
    for (const char* extension : {"tif", "png", "jpg", "heic"}) {
        SCOPED_TRACE(extension);
        auto encoded = encodeImage(test::quadrantPattern(24, 16), QString::fromLatin1(extension), scan, 0.9, true);
        ASSERT_TRUE(encoded) << encoded.error().message.toStdString();
        const auto back = test::readBackMetadata(encoded->bytes);
        EXPECT_EQ(back.exif.at("Exif.Image.XResolution"), "600/1");
        EXPECT_EQ(back.exif.at("Exif.Image.YResolution"), "600/1");
        EXPECT_EQ(back.exif.at("Exif.Image.ResolutionUnit"), "2");
        auto source = ImageSource::fromData(encoded->bytes);
        ASSERT_TRUE(source);
        // Exact equality is strict for PNG, whose own field counts whole pixels per metre: 23622 ×
        // 0.0254 is 599.9988, not 600.
        EXPECT_EQ(source->properties().value(ImageProperty::dpiWidth).toDouble(), 600.0);
        EXPECT_EQ(source->properties().value(ImageProperty::dpiHeight).toDouble(), 600.0);
    }

    // Without the Exif, each file still states 600 dpi in its own field.
    const Bitmap image = test::quadrantPattern(24, 16);
    const auto png = encodePNG(image, scan);
    ASSERT_TRUE(png);
    EXPECT_EQ(pngChunkCount(*png, "pHYs"), 1);
    const auto phys = png->indexOf("pHYs");
    ASSERT_GT(phys, 0);
    // 600 / 0.0254 = 23622.05, stored as 23622, or 5C46 in hexadecimal. The four-byte values for x
    // and y are followed by the unit, 1 for metres. The length 9 is spelled out because the bytes
    // contain zeros.
    EXPECT_EQ(png->mid(phys + 4, 9), QByteArray("\0\0\x5C\x46\0\0\x5C\x46\x01", 9));  // 23622 px/m
    const auto jpeg = encodeJPEG(image, scan, 0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_EQ(jpeg->mid(6, 5), QByteArray("JFIF\0", 5));
    // The name JFIF follows the 2-byte start marker, the 2-byte segment marker and its 2-byte
    // length; with its closing zero and two version bytes, the unit is at 13. Unit 1 is inches,
    // and 02 58 is 600.
    EXPECT_EQ(jpeg->mid(13, 5), QByteArray("\x01\x02\x58\x02\x58", 5));  // dots per inch, 600 × 600

    // A re-export of the TIFF keeps it: the round trip a scan goes through.
    auto tiff = encodeTIFF(image, scan);
    ASSERT_TRUE(tiff);
    auto again = ImageSource::fromData(*tiff);
    ASSERT_TRUE(again);
    auto second = encodeImage(*again->decodeOriented(), "png", again->properties(), 0.9, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(ImageSource::fromData(second->bytes)->properties().value(ImageProperty::dpiWidth).toDouble(), 600.0);

    // A JPEG whose resolution is only in its JFIF density (dots per centimetre here)
    // carries it into the export.
    QByteArray jfifOnly = test::makeJpeg(image);
    ASSERT_EQ(jfifOnly.mid(6, 4), QByteArray("JFIF"));
    // Unit 2 is dots per centimetre, with densities 100 and 50. Times 2.54 they give the 254 and
    // 127 dots per inch expected below.
    jfifOnly[13] = 2, jfifOnly[14] = 0, jfifOnly[15] = 100, jfifOnly[16] = 0, jfifOnly[17] = 50;
    auto fromJfif = ImageSource::fromData(jfifOnly);
    ASSERT_TRUE(fromJfif);
    auto exported = encodeImage(*fromJfif->decodeOriented(), "tif", fromJfif->properties(), 0.9, true);
    ASSERT_TRUE(exported);
    const auto exportedBack = test::readBackMetadata(exported->bytes);
    EXPECT_EQ(exportedBack.exif.at("Exif.Image.XResolution"), "254/1");
    EXPECT_EQ(exportedBack.exif.at("Exif.Image.YResolution"), "127/1");

    // Values no field can hold are left out rather than written wrong.
    for (const double dpi : {-1e20, 0.0, 1e20, std::nan("")}) {
        // Only the horizontal resolution is unusable here. The export must still succeed, without
        // an XResolution entry.
        const ImageProperties bad{{ImageProperty::dpiWidth, dpi}, {ImageProperty::dpiHeight, 300.0}};
        for (const char* extension : {"tif", "png", "jpg"}) {
            auto out = encodeImage(image, QString::fromLatin1(extension), bad, 0.9, true);
            ASSERT_TRUE(out) << extension;
            EXPECT_FALSE(test::readBackMetadata(out->bytes).exif.contains("Exif.Image.XResolution")) << extension << dpi;
        }
    }
}

TEST(ImageEncodingTest, PngCarriesItsExifOnce) {
    auto png = encodePNG(test::quadrantPattern(20, 10), ImageProperties{{ImageProperty::tiffDictionary, QVariantMap{{"Make", "Canon"}}}});
    ASSERT_TRUE(png);
    EXPECT_EQ(pngChunkCount(*png, "eXIf"), 1);
    // Before the image data, where readers look for it.
    EXPECT_LT(png->indexOf("eXIf"), png->indexOf("IDAT"));
}

}  // namespace
}  // namespace quill
