/*
 * Builds pictures of known colours in memory, encodes them in one format after another, and checks
 * what comes back when ImageSource opens those bytes: size, orientation, properties, pixels,
 * thumbnails or the kind of error. The bytes go through fromData, which may already refuse them,
 * and the source it returns is then asked for properties, decode, decodeOriented or thumbnail.
 * Lossless formats are compared pixel for pixel, JPEG and HEIC by tolerances or by the colour of
 * each quadrant. The last tests go beneath ImageSource, to the GIF cost count and the JPEG codec,
 * where banded and streamed work must equal that of a single plain pass.
 */
#include "Platform/ImageIO/ImageSource.h"

#include "Platform/ImageIO/ImageCodecs.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Support/GifBmpFiles.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <functional>

namespace quill {
namespace {

using test::rgbaAt;

// The order matters only in that red is zero: an empty Corners value reads as four reds, not as an
// unset state.
enum Colour { red, green, blue, white };

// Which quadrant colour a pixel is closest to.
Colour colourAt(const Bitmap& image, int x, int y) {
    // One threshold at 128 is enough because the four colours differ by full channels, so JPEG
    // loss does not change the answer. White has to be tested first, since it would also pass as
    // red. Blue is never measured: it is what remains, so a black pixel counts as blue too.
    const auto p = rgbaAt(image, x, y);
    if (p.r > 128 && p.g > 128) return white;
    if (p.r > 128) return red;
    if (p.g > 128) return green;
    return blue;
}

// Named by where the quadrants are seen in the picture at hand, not by where the file stores them.
struct Corners {
    Colour topLeft, topRight, bottomLeft, bottomRight;
};

Corners cornersOf(const Bitmap& image) {
    // Samples the middle of each quadrant, as far as possible from the borders where compression
    // and scaling mix colours. In a 64 × 48 picture these are (16, 12), (48, 12), (16, 36) and
    // (48, 36); in its 32 × 24 thumbnail (8, 6) and so on, so one function serves both.
    const int w = image.width(), h = image.height();
    return {colourAt(image, w / 4, h / 4), colourAt(image, 3 * w / 4, h / 4), colourAt(image, w / 4, 3 * h / 4),
            colourAt(image, 3 * w / 4, 3 * h / 4)};
}

// The checks do not stop at the first mismatch: all four corners are reported, and the pattern of
// wrong ones tells a missed turn from a mirrored one. The orientation is passed only for the
// message.
void expectCorners(const Bitmap& image, Corners expected, int orientation) {
    const Corners c = cornersOf(image);
    EXPECT_EQ(c.topLeft, expected.topLeft) << "orientation " << orientation;
    EXPECT_EQ(c.topRight, expected.topRight) << "orientation " << orientation;
    EXPECT_EQ(c.bottomLeft, expected.bottomLeft) << "orientation " << orientation;
    EXPECT_EQ(c.bottomRight, expected.bottomRight) << "orientation " << orientation;
}

// Stored quadrants are red, green / blue, white; this is where each Exif
// orientation shows them.
const Corners kUpright[9] = {
    {},
    {red, green, blue, white},  // 1
    {green, red, white, blue},  // 2 mirrored
    {white, blue, green, red},  // 3 turned 180°
    {blue, white, red, green},  // 4 mirrored top-bottom
    {red, blue, green, white},  // 5 transposed
    {blue, red, white, green},  // 6 turned 90° clockwise
    {white, green, blue, red},  // 7 transverse
    {green, white, red, blue},  // 8 turned 90° counter-clockwise
};

TEST(ImageSourceTest, AllEightExifOrientationsComeOutUpright) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // The pixels are stored the same way each time and only the tag changes, so a difference
        // in the upright picture comes from the tag alone.
        const QByteArray jpeg =
            test::makeJpeg(test::quadrantPattern(64, 48), {{"Exif.Image.Orientation", std::to_string(orientation)}});
        auto source = ImageSource::fromData(jpeg);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        EXPECT_EQ(source->orientation(), orientation);
        EXPECT_EQ(source->pixelWidth(), 64);  // stored size, before orientation
        auto upright = source->decodeOriented();
        ASSERT_TRUE(upright);
        // Orientations 5 to 8 include a quarter turn, so width and height trade places: 64 × 48
        // stored becomes 48 × 64 upright. 1 to 4 only mirror or turn by half and keep the size.
        const bool swapped = orientation >= 5;
        EXPECT_EQ(upright->width(), swapped ? 48 : 64);
        EXPECT_EQ(upright->height(), swapped ? 64 : 48);
        // The table is indexed by the Exif value itself, which starts at 1; its entry 0 is only a
        // filler.
        expectCorners(*upright, kUpright[orientation], orientation);
        // Thumbnails are upright too.
        auto thumbnail = source->thumbnail({.maxPixelSize = 32});
        ASSERT_TRUE(thumbnail);
        // The limit applies to the longer side after turning, which is the height for orientations
        // 5 to 8.
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), 32);
        expectCorners(*thumbnail, kUpright[orientation], orientation);
    }
}

TEST(ImageSourceTest, HeicRotationBoxIsAppliedOnceEvenWithAnExifOrientation) {
    // The file states the same quarter turn twice, in its Exif tag and in its rotation box.
    // Applying both would turn the picture by 180°, giving 64 × 48 with white at the top left,
    // which the size and corner checks below would catch.
    const QByteArray heic = test::makeHeic(test::quadrantPattern(64, 48), {{"Exif.Image.Orientation", "6"}}, 6);
    auto source = ImageSource::fromData(heic);
    ASSERT_TRUE(source) << source.error().message.toStdString();
    EXPECT_EQ(source->format(), ImageFileFormat::heic);
    // The decoder has already dealt with the box, so the source must report 1 here and in its
    // properties; a caller who trusted a 6 would turn the picture again.
    EXPECT_EQ(source->orientation(), 1);
    EXPECT_EQ(source->properties().value(ImageProperty::orientation).toInt(), 1);
    auto upright = source->decodeOriented();
    ASSERT_TRUE(upright) << upright.error().message.toStdString();
    EXPECT_EQ(upright->width(), 48);
    EXPECT_EQ(upright->height(), 64);
    expectCorners(*upright, kUpright[6], 6);
}

TEST(ImageSourceTest, BadInputGivesClearErrors) {
    // The literal is split after each size byte because an f following \x18 or \x0C would be read
    // as another hex digit. The two boxes are well formed, 24 bytes of ftyp and 12 of free, but
    // nothing after them describes an image.
    static const char garbageHeic[] = "\0\0\0\x18" "ftypheic\0\0\0\0mif1heic" "\0\0\0\x0C" "freejunk";
    // The length is given explicitly because the bytes contain zeros, at which a plain string
    // constructor would stop; the 1 taken off is the literal's own terminator.
    const QByteArray kGarbageHeic(garbageHeic, sizeof garbageHeic - 1);
    const QByteArray jpeg = test::makeJpeg(test::noisePattern(256, 256), {}, 90);
    QByteArray hugePng = test::makePng(test::solidImage(8, 8, 1, 2, 3));
    {
        // Rewrite the IHDR size to 100000 × 100000 (the CRC is left stale: the size
        // check must come first anyway).
        auto* p = reinterpret_cast<unsigned char*>(hugePng.data()) + 16;
        // 100000 is 0x0186A0, so each big-endian field becomes 00 01 86 A0. The fields start at
        // byte 16, after the 8-byte signature and the chunk's length and type; i = 0 writes the
        // width and i = 1 the height.
        const unsigned v = 100000;
        for (int i = 0; i < 2; ++i) p[i * 4] = 0, p[i * 4 + 1] = (v >> 16) & 255, p[i * 4 + 2] = (v >> 8) & 255, p[i * 4 + 3] = v & 255;
    }
    const QByteArray png = test::makePng(test::noisePattern(64, 64));
    const QByteArray heic = test::makeHeic(test::quadrantPattern(64, 48));

    struct Case {
        const char* name;
        QByteArray bytes;
        ImageIOError::Kind expected;
        // Tells the two stages of failure apart: true when fromData itself must refuse the bytes,
        // false when the header is good enough to open and only decoding finds the trouble.
        bool failsAtOpen;
    };
    // The cut lengths choose the stage. Twelve bytes of a JPEG end inside its first segment, while
    // half of it keeps the whole header and loses only picture data. Taking 40 bytes off the PNG
    // removes its 12-byte end chunk and 28 bytes of the chunk before, so its size can still be
    // read.
    const Case cases[] = {
        {"empty file", QByteArray(), ImageIOError::Kind::empty, true},
        {"not an image", QByteArray("plain text, not a picture"), ImageIOError::Kind::notAnImage, true},
        {"JPEG cut in its header", jpeg.left(12), ImageIOError::Kind::truncated, true},
        {"JPEG cut in its data", jpeg.left(jpeg.size() / 2), ImageIOError::Kind::truncated, false},
        {"JPEG magic then garbage", QByteArray("\xFF\xD8\xFF\xE0\x00\x02garbage-garbage-garbage", 29), ImageIOError::Kind::corrupt, true},
        {"PNG claiming 100000 x 100000", hugePng, ImageIOError::Kind::tooLarge, false},
        {"PNG cut in its data", png.left(png.size() - 40), ImageIOError::Kind::truncated, false},
        {"HEIC cut short", heic.left(heic.size() / 3), ImageIOError::Kind::truncated, true},
        {"HEIC brand then garbage", kGarbageHeic, ImageIOError::Kind::corrupt, true},
    };
    // A failed ASSERT leaves the whole test, not just this case, so the cases after it are not
    // run; the trace names the one that stopped it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(c.bytes);
        if (c.failsAtOpen) {
            ASSERT_FALSE(source);
            EXPECT_EQ(source.error().kind, c.expected) << source.error().message.toStdString();
            // The message is checked as well as the kind, since it is the text a user could be
            // shown.
            EXPECT_FALSE(source.error().message.isEmpty());
            continue;
        }
        ASSERT_TRUE(source) << source.error().message.toStdString();
        auto image = source->decode();
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, c.expected) << image.error().message.toStdString();
        // Asking for a small picture must not get round the failure: a source that cannot be
        // decoded gives no thumbnail either.
        auto thumbnail = source->thumbnail({.maxPixelSize = 64});
        EXPECT_FALSE(thumbnail);
    }
}

TEST(ImageSourceTest, HugePngHeaderStillReportsItsFacts) {
    QByteArray png = test::makePng(test::solidImage(8, 8, 1, 2, 3));
    auto* p = reinterpret_cast<unsigned char*>(png.data()) + 16;
    // Only the low three bytes of the width are written, as its top byte is already zero; the
    // height stays 8. Opening must not apply the size limit, so that the facts of a file too large
    // to decode can still be shown.
    p[1] = 0x01, p[2] = 0x86, p[3] = 0xA0;  // width 100000
    auto source = ImageSource::fromData(png);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().value(ImageProperty::pixelWidth).toLongLong(), 100000);
}

TEST(ImageSourceTest, ReadsExifGpsAndJfifIntoSections) {
    QByteArray jpeg = test::makeJpeg(test::quadrantPattern(40, 30),
                                     {{"Exif.Image.Make", "Canon"},
                                      {"Exif.Image.Model", "Canon EOS 5D"},
                                      {"Exif.Image.Orientation", "3"},
                                      {"Exif.Photo.FNumber", "28/10"},
                                      {"Exif.Photo.ExposureTime", "1/125"},
                                      {"Exif.Photo.ISOSpeedRatings", "200"},
                                      {"Exif.Photo.DateTimeOriginal", "2019:07:04 15:30:00"},
                                      {"Exif.Photo.LensModel", "EF 50mm f/1.8"},
                                      {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                      {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"},
                                      {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                      {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 0/1"}});
    // Rewrite the JFIF density to 300 × 300 dots per inch.
    ASSERT_EQ(jpeg.mid(6, 4), QByteArray("JFIF"));
    // Byte 13 is the density unit, 1 for dots per inch; bytes 14 and 15 are the horizontal density
    // and 16 and 17 the vertical, high byte first: 1 × 256 + 44 = 300. The check above makes sure
    // the segment is where these offsets expect it.
    jpeg[13] = 1, jpeg[14] = 1, jpeg[15] = char(44), jpeg[16] = 1, jpeg[17] = char(44);
    auto source = ImageSource::fromData(jpeg);
    ASSERT_TRUE(source);
    const ImageProperties& p = source->properties();
    EXPECT_EQ(p.value(ImageProperty::pixelWidth).toLongLong(), 40);
    EXPECT_EQ(p.value(ImageProperty::orientation).toInt(), 3);
    const QVariantMap tiff = p.value(ImageProperty::tiffDictionary).toMap();
    EXPECT_EQ(tiff.value("Make").toString(), "Canon");
    const QVariantMap exif = p.value(ImageProperty::exifDictionary).toMap();
    // Rationals arrive divided out: 28/10 reads as 2.8.
    EXPECT_DOUBLE_EQ(exif.value("FNumber").toDouble(), 2.8);
    EXPECT_DOUBLE_EQ(exif.value("ExposureTime").toDouble(), 1.0 / 125);
    // This value is a list even when the file holds a single speed, unlike the scalars around it.
    EXPECT_EQ(exif.value("ISOSpeedRatings").toList(), QVariantList{qint64(200)});
    EXPECT_EQ(exif.value("DateTimeOriginal").toString(), "2019:07:04 15:30:00");
    const QVariantMap gps = p.value(ImageProperty::gpsDictionary).toMap();
    // Degrees, minutes and seconds become one number of degrees. The seconds are themselves a
    // rational, 2400/100 = 24, so the result is 48 + 0.85 + 0.00667, about 48.8567. The hemisphere
    // is kept apart, in the Ref entry.
    EXPECT_NEAR(gps.value("Latitude").toDouble(), 48 + 51 / 60.0 + 24 / 3600.0, 1e-9);
    EXPECT_EQ(gps.value("LongitudeRef").toString(), "E");
    const QVariantMap jfif = p.value(ImageProperty::jfifDictionary).toMap();
    EXPECT_EQ(jfif.value("XDensity").toInt(), 300);
    EXPECT_EQ(jfif.value("DensityUnit").toInt(), 1);
}

TEST(ImageSourceTest, CorruptExifLeavesTheImageReadable) {
    // The Exif header is valid up to its directory offset, 0xFFFFFFF0, which lies far beyond the
    // segment. Reading it must fail without going there, and must cost only the Exif section: size
    // and pixels do not depend on it.
    const QByteArray jpeg = test::withJpegSegment(test::makeJpeg(test::quadrantPattern(40, 30)), 0xE1,
                                                  QByteArray("Exif\0\0MM\0*\xFF\xFF\xFF\xF0garbage", 20));
    auto source = ImageSource::fromData(jpeg);
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->properties().contains(ImageProperty::exifDictionary));
    EXPECT_EQ(source->properties().value(ImageProperty::pixelWidth).toLongLong(), 40);
    EXPECT_TRUE(source->decode());
}

TEST(ImageSourceTest, EmbeddedProfilesAreConvertedToSRGB) {
    // A profile whose red and green primaries are sRGB's green and red: a file
    // pixel that is "red" in numbers is green to the eye.
    const QByteArray swapped = test::makeRgbProfile(0.30, 0.60, 0.64, 0.33, 0.15, 0.06, "Swapped primaries");
    // Each pixel is stored as (255, 0, 0). Ignoring the profile would return that red unchanged;
    // converting through it gives nearly pure green, hence the limits of 40 and 200 below, with
    // room for JPEG loss.
    const QByteArray jpeg = test::makeJpeg(test::solidImage(16, 16, 255, 0, 0), {}, 95, {.exifThumbnail = false, .makerNote = false, .iccProfile = swapped});
    auto source = ImageSource::fromData(jpeg);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().value(ImageProperty::profileName).toString(), "Swapped primaries");
    auto image = source->decode();
    ASSERT_TRUE(image);
    const auto p = rgbaAt(*image, 8, 8);
    EXPECT_LT(p.r, 40);
    EXPECT_GT(p.g, 200);

    // The counterpart: a profile with sRGB's own primaries must leave red as red, so a conversion
    // that altered every tagged file would fail here.
    const QByteArray srgbTagged = test::makeJpeg(test::solidImage(16, 16, 255, 0, 0), {}, 95,
                                                 {.exifThumbnail = false, .makerNote = false, .iccProfile = test::makeRgbProfile(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, "sRGB IEC61966-2.1")});
    auto plain = ImageSource::fromData(srgbTagged)->decode();
    ASSERT_TRUE(plain);
    EXPECT_GT(rgbaAt(*plain, 8, 8).r, 240);
}

TEST(ImageSourceTest, DecodesPng16TiffAndWebp) {
    // 16-bit PNG reduces to 8 bits.
    cv::Mat deep(20, 30, CV_16UC3, cv::Scalar(65535, 32896, 0));  // BGR
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(cv::imencode(".png", deep, bytes));
    // QByteArray copies the bytes, so this source does not depend on the vector, which is filled
    // again for the WebP file below.
    auto png = ImageSource::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->properties().value(ImageProperty::depth).toInt(), 16);
    auto pngImage = png->decode();
    ASSERT_TRUE(pngImage);
    // OpenCV stores blue first, so 65535 comes out as blue and 0 as red. 32896 is 128 × 257, which
    // gives exactly 128 whether the value is divided by 257 or its low byte is dropped, so the
    // test does not depend on the rounding.
    EXPECT_EQ(rgbaAt(*pngImage, 5, 5).r, 0);
    EXPECT_EQ(rgbaAt(*pngImage, 5, 5).g, 128);
    EXPECT_EQ(rgbaAt(*pngImage, 5, 5).b, 255);

    const Bitmap pattern = test::quadrantPattern(30, 20);
    auto tiff = writeTiff(pattern, {});
    ASSERT_TRUE(tiff);
    auto tiffSource = ImageSource::fromData(*tiff);
    ASSERT_TRUE(tiffSource);
    EXPECT_EQ(tiffSource->format(), ImageFileFormat::tiff);
    auto tiffImage = tiffSource->decode();
    ASSERT_TRUE(tiffImage);
    EXPECT_EQ(*tiffImage, pattern);

    cv::Mat bgr;
    // The Mat only wraps the bitmap's memory and takes its rows to follow one another without
    // padding. The cast is needed because Mat has no constructor for read-only data; cvtColor only
    // reads from it.
    cv::cvtColor(cv::Mat(20, 30, CV_8UC4, const_cast<std::uint8_t*>(pattern.bits())), bgr, cv::COLOR_RGBA2BGR);
    // A quality above 100 asks OpenCV for lossless WebP, without which the exact comparison below
    // could not hold.
    ASSERT_TRUE(cv::imencode(".webp", bgr, bytes, {cv::IMWRITE_WEBP_QUALITY, 101}));
    auto webp = ImageSource::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    ASSERT_TRUE(webp);
    auto webpImage = webp->decode();
    ASSERT_TRUE(webpImage);
    EXPECT_EQ(*webpImage, pattern);
}

TEST(ImageSourceTest, TransparentPngKeepsStraightAlpha) {
    // Half-transparent on purpose: premultiplied by its alpha of 128, the colour (200, 100, 50)
    // would come back as about (100, 50, 25), and the equality below would fail.
    Bitmap image = test::solidImage(10, 10, 200, 100, 50, 128);
    auto png = writePng(image, {});
    ASSERT_TRUE(png);
    auto decoded = ImageSource::fromData(*png)->decode();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, image);
}

TEST(ImageSourceTest, DecodableImagesIgnoreEvenAMatchingEmbeddedThumbnail) {
    // The main image is plain grey; the embedded thumbnail (same 4:3 shape, large
    // enough for 100 px) shows the quadrants, as a preview from before an edit would.
    const QByteArray jpeg = test::makeJpeg(test::solidImage(640, 480, 128, 128, 128), {}, 90, {.exifThumbnail = true, .makerNote = false, .iccProfile = {}});
    auto source = ImageSource::fromData(jpeg);
    ASSERT_TRUE(source);
    for (int size : {100, 320}) {
        auto thumbnail = source->thumbnail({.maxPixelSize = size, .useEmbedded = true});
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width(), size);
        // The point (10, 10) lies in the top left quadrant, which is red in the embedded preview
        // and grey in the main image, so these two channels show which one was used.
        EXPECT_NEAR(rgbaAt(*thumbnail, 10, 10).r, 128, 3);
        EXPECT_NEAR(rgbaAt(*thumbnail, 10, 10).g, 128, 3);
    }
}

// GIF and BMP open with their size and decode as written, through Qt's reader of
// each, behind the same rule as every other format.
TEST(ImageSourceTest, GifAndBmpOpenAndDecodeAsWritten) {
    QImage qtImage(12, 8, QImage::Format_RGB32);
    qtImage.fill(QColor(10, 200, 30));
    QByteArray qtBmp;
    QBuffer buffer(&qtBmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(qtImage.save(&buffer, "BMP"));
    const auto grey = [](int x, int y) { return (x * 16 + y * 8) & 255; };
    // Packed as 0xRRGGBB: red is always 90, green follows the row and blue the column. In the 13 ×
    // 7 picture they reach 180 and 240, so neither spills into the next channel, and swapped
    // channels or flipped rows show up.
    const auto rgb = [](int x, int y) { return (x * 20) | ((y * 30) << 8) | (90 << 16); };
    const auto dark = [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 1; };
    // The odd widths make row padding count: BMP rows fill up to 4 bytes, so 13 pixels of 24 bits
    // take 39 bytes and one of padding, and 21 pixels of 1 bit take 3 bytes and one. The 300-pixel
    // RLE row is longer than a single run can be, 255.
    const struct {
        const char* name;
        QByteArray bytes;
        ImageFileFormat format;
        int width, height;
        // Left empty where only the size matters. In that last case a single pixel placed at (3,
        // 2) needs a canvas of 4 × 3, which is the size expected.
        std::function<std::array<int, 3>(int, int)> expected;
    } cases[] = {
        {"Qt's 32-bit bmp", qtBmp, ImageFileFormat::bmp, 12, 8, [](int, int) { return std::array{10, 200, 30}; }},
        {"bmp 24-bit", test::bmpOfRows(13, 7, 24, rgb), ImageFileFormat::bmp, 13, 7,
         [&](int x, int y) { return std::array{rgb(x, y) >> 16 & 255, rgb(x, y) >> 8 & 255, rgb(x, y) & 255}; }},
        {"bmp 8-bit grey", test::bmpOfRows(13, 7, 8, grey), ImageFileFormat::bmp, 13, 7,
         [&](int x, int y) { return std::array{grey(x, y), grey(x, y), grey(x, y)}; }},
        {"bmp 1-bit", test::bmpOfRows(21, 5, 1, dark), ImageFileFormat::bmp, 21, 5,
         [&](int x, int y) { return dark(x, y) ? std::array{255, 255, 255} : std::array{0, 0, 0}; }},
        {"bmp rle8", test::bmpOfRuns(300, 9, test::rle8Rows(300, 9, grey)), ImageFileFormat::bmp, 300, 9,
         [&](int x, int y) { return std::array{grey(x, y), grey(x, y), grey(x, y)}; }},
        {"gif", test::gifOfIndices(301, 203, grey), ImageFileFormat::gif, 301, 203,
         [&](int x, int y) { return std::array{grey(x, y), grey(x, y), grey(x, y)}; }},
        {"gif sized by its picture's place", test::gifOfOnePixel(0, 0, 3, 2), ImageFileFormat::gif, 4, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ImageSource::fromData(c.bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        EXPECT_EQ(source->format(), c.format);
        EXPECT_EQ(source->pixelWidth(), c.width);
        EXPECT_EQ(source->pixelHeight(), c.height);
        const auto decoded = source->decode();
        ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
        ASSERT_EQ(decoded->width(), c.width);
        ASSERT_EQ(decoded->height(), c.height);
        if (!c.expected) continue;
        // Mismatches are counted and reported once, since a decoder that is wrong throughout would
        // otherwise print a line for every pixel. Alpha must be 255, as none of these pictures is
        // transparent.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const auto p = rgbaAt(*decoded, x, y);
                const auto e = c.expected(x, y);
                wrong += p.r != e[0] || p.g != e[1] || p.b != e[2] || p.a != 255;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// What a GIF's codes decode, counted as its decoder goes: a root is a pixel, an entry
// a pixel more than the one it extends, a code naming the entry about to be made
// too; a stream that starts with an entry or names one not yet made is damaged.
TEST(ImageSourceTest, GifCodesAreCountedAsTheyDecode) {
    // With four roots, 0 to 3, the clear code is 4, the end code 5 and the first entry made is 6.
    constexpr int kClear = 4, kEnd = 5;
    std::int64_t longest = 1;  // the first root, then the dictionary built to 4095
    // Entry 6 is two pixels long and each later one a pixel longer, so code n decodes to n - 4
    // pixels and 4095 to 4091. The sum is 8370186 pixels, reached only when each code names the
    // longest string so far.
    for (int code = 6; code < 4096; ++code) longest += code - 4;
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<std::int64_t> pixels;  // none: damaged
    } cases[] = {
        {"roots", test::gifOfCodes(3, 1, {kClear, 1, 2, 3, kEnd}), 3},
        {"entries about to be made", test::gifOfCodes(6, 1, {kClear, 0, 6, 7, kEnd}), 6},
        {"an entry, then a clear", test::gifOfCodes(8, 1, {kClear, 1, 2, 6, kClear, 3, kEnd}), 5},
        {"the dictionary built to its end", test::gifOfLongestStrings(1, 1, 0), longest},
        {"then 1000 of its longest string", test::gifOfLongestStrings(1, 1, 1000), longest + 1000 * 4091},
        {"built twice", test::gifOfLongestStrings(1, 1, 0, 2), 2 * longest},
        {"a sound picture", test::gifOfIndices(301, 203, [](int x, int y) { return (x * 16 + y * 8) & 255; }), 301 * 203},
        {"an entry first", test::gifOfCodes(2, 1, {kClear, 6, kEnd}), {}},
        {"an entry not made yet", test::gifOfCodes(4, 1, {kClear, 0, 7, kEnd}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Damaged codes are already refused while the header is read, so the cost below is asked
        // only of streams known to decode.
        const auto header = imageio::readGifHeader(c.bytes);
        if (!c.pixels) {
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().kind, ImageIOError::Kind::corrupt);
            continue;
        }
        ASSERT_TRUE(header) << header.error().message.toStdString();
        const auto cost = imageio::gifDecodeCost(c.bytes, *header);
        ASSERT_TRUE(cost);
        // The cost is never less than the canvas: the 8 × 1 picture whose codes give only 5 pixels
        // counts as 8, while the 1 × 1 picture with the full dictionary counts all of its decoded
        // pixels.
        EXPECT_EQ(cost->decodedPixels, std::max(*c.pixels, header->width * header->height));
    }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// The interval is the number of MCUs between restart markers, the points at which a decoder can
// start afresh. In colour an MCU covers 16 × 16 pixels, so 960 pixels make 60 of them and an
// interval of 120 spans two rows; in grey it covers 8 × 8.
QByteArray jpegWithRestarts(const Bitmap& image, int interval, bool gray = false) {
    cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits())), converted;
    cv::cvtColor(rgba, converted, gray ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGBA2BGR);
    std::vector<std::uint8_t> out;
    cv::imencode(".jpg", converted, out, {cv::IMWRITE_JPEG_QUALITY, 90, cv::IMWRITE_JPEG_RST_INTERVAL, interval});
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

TEST(JpegBandsTest, ParallelDecodeMatchesThePlainDecoder) {
    struct Case {
        const char* name;
        int width, height, interval;
        bool gray;
        // The least length the longer side may have after a reduced decode; 0 asks for full size.
        // For 1203 pixels and a limit of 300, a quarter, 301, is still enough, and an eighth, 151,
        // is not.
        int minLongSide;
    };
    const Case cases[] = {
        {"one MCU per interval", 1203, 805, 1, false, 300},
        {"intervals across rows", 1000, 700, 7, false, 500},
        {"two rows per interval", 960, 1000, 120, false, 250},
        {"grey", 777, 555, 5, true, 100},
        {"full size, one MCU per interval", 1203, 805, 1, false, 0},
        {"full size, intervals across rows", 1000, 700, 7, false, 0},
        {"full size, two rows per interval", 960, 1000, 120, false, 0},
        {"full size, grey", 777, 555, 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = jpegWithRestarts(test::noisePattern(c.width, c.height), c.interval, c.gray);
        auto header = imageio::readJpegHeader(jpeg);
        ASSERT_TRUE(header);
        ASSERT_TRUE(header->jpegLayout);
        auto parallel = imageio::decodeJpeg(jpeg, *header, c.minLongSide, true);
        auto serial = imageio::decodeJpeg(jpeg, *header, c.minLongSide, false);
        ASSERT_TRUE(parallel && serial);
        // Equality is exact, without tolerance: bands must not show at their seams, where
        // upsampling colour needs rows from the neighbouring band.
        EXPECT_EQ(*parallel, *serial);
        EXPECT_GE(std::max(parallel->width(), parallel->height()), c.minLongSide);
    }
    {  // our own files: a restart interval per row of blocks, colour upsampled 2×2
        // Neither side is a multiple of 16 (1001 leaves 9 and 999 leaves 7), so the partly filled
        // blocks at the right and bottom edges are compared too.
        const QByteArray jpeg = *imageio::encodeJpegBytes(test::noisePattern(1001, 999), 92, {}, {});
        auto header = imageio::readJpegHeader(jpeg);
        ASSERT_TRUE(header && header->jpegLayout);
        EXPECT_EQ(*imageio::decodeJpeg(jpeg, *header, 0, true), *imageio::decodeJpeg(jpeg, *header, 0, false));
    }
    // Damage in one band falls back to the plain decoder, which reports it.
    const QByteArray jpeg = jpegWithRestarts(test::noisePattern(800, 600), 2);
    auto header = imageio::readJpegHeader(jpeg);
    // The header comes from the whole file and the data is cut to two thirds, so the layout still
    // describes parts that are no longer there. The decoder must notice this from the bytes it is
    // given.
    auto cut = imageio::decodeJpeg(jpeg.left(jpeg.size() * 2 / 3), *header, 200);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ImageIOError::Kind::truncated);
}

// Bands encoded side by side and rows handed over in pieces give the bytes of one
// encoder over the whole image, metadata included.
TEST(JpegBandsTest, BandedAndStreamedEncodesMatchOneEncoder) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"groups and a short last band", 301, 1000},
        {"whole groups only", 64, 2 * imageio::JpegStreamEncoder::kGroupRows},
        {"shorter than a group", 90, 37},
    };
    // The smallest Exif block: byte order, a directory offset of 8 and a count of zero entries, 10
    // bytes in all. The profile below is just 300 equal bytes; the encoder has to carry both, not
    // understand them.
    const QByteArray exif = QByteArray("MM\0*\0\0\0\x08\0\0", 10);
    const QByteArray icc = QByteArray(300, 'p');
    const imageio::PrintResolution dpi{300, 240};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap image = test::noisePattern(c.width, c.height);
        // The last argument is the number of bands, so this one-band file is the reference for all
        // the comparisons below.
        const auto one = imageio::encodeJpegBytes(image, 92, exif, icc, dpi, 1);
        ASSERT_TRUE(one);
        for (int bands : {2, 3, 0}) {
            const auto banded = imageio::encodeJpegBytes(image, 92, exif, icc, dpi, bands);
            ASSERT_TRUE(banded);
            EXPECT_EQ(*banded, *one) << bands << " bands";
        }
        // The piece sizes fall differently against the encoder's groups: single rows, pieces that
        // do not line up with a group, and pieces that cross a group's end within one call.
        for (int piece : {1, 37, imageio::JpegStreamEncoder::kGroupRows + 5}) {
            imageio::JpegStreamEncoder encoder(c.width, c.height, 92, exif, icc, dpi, 3);
            // The last piece is clipped to the rows left: 1000 rows in pieces of 37 end with a
            // single row, after 27 full pieces.
            for (int y = 0; y < c.height; y += piece)
                ASSERT_TRUE(encoder.addRows(image.row(y), image.bytesPerRow(), std::min(piece, c.height - y)));
            const auto streamed = encoder.finish();
            ASSERT_TRUE(streamed);
            EXPECT_EQ(*streamed, *one) << "pieces of " << piece << " rows";
        }
    }
    // Files that agree could still all be broken alike, so one is also decoded and its size
    // checked.
    const auto source = ImageSource::fromData(*imageio::encodeJpegBytes(test::noisePattern(301, 1000), 92, {}, {}));
    ASSERT_TRUE(source);
    const auto decoded = source->decode();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 301);
    EXPECT_EQ(decoded->height(), 1000);

    // Too many rows, or too few before the end, fail and leave no file.
    const Bitmap small = test::noisePattern(40, 50);
    imageio::JpegStreamEncoder over(40, 50, 92, {}, {});
    EXPECT_FALSE(over.addRows(small.bits(), small.bytesPerRow(), 51));
    // A refused call is remembered: finish fails too, so a caller who ignored the first result
    // still gets no file.
    EXPECT_FALSE(over.finish());
    imageio::JpegStreamEncoder under(40, 50, 92, {}, {});
    // 49 of 50 rows are a valid beginning, so this call succeeds; only finish can know that no
    // more will come.
    ASSERT_TRUE(under.addRows(small.bits(), small.bytesPerRow(), 49));
    EXPECT_FALSE(under.finish());
}

}  // namespace
}  // namespace quill
