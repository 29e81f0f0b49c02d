/*
 * Checks how photo files are turned into upright pictures, thumbnails and facts such as size,
 * camera and exposure. Most tests build image bytes, write them to a temporary directory and pass
 * the path to the loaders, then compare sizes, sample pixels or error kinds. Orientation runs
 * through most of it: pictures come back turned, while the reported facts keep the stored size. A
 * counting cache shows when thumbnails are looked up or stored, and allocation limits show that
 * refused files are not decoded first. The last tests call the orientation and scaling helpers
 * directly.
 */
#include "Render/ImageOpenPreviewPayload.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Render/ThumbnailDiskCaching.h"
#include "Support/AllocationStatistics.h"
#include "Support/ImageFamilies.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quill {
namespace {

// Counts the loader's calls; serves `cached` when set.
class CountingThumbnailCache : public ThumbnailDiskCaching {
public:
    // Answers with `cached`, which is empty by default, so an untouched object behaves as a cache
    // that misses.
    std::optional<Bitmap> load(const QString& sourcePath) override {
        ++loads;
        lastPath = sourcePath;
        return cached;
    }
    // Keeps the thumbnail in `stored` and leaves `cached` alone, so a later load on the same
    // object still misses unless the test sets `cached` itself.
    void store(const Bitmap& thumbnail, const QString& sourcePath) override {
        ++stores;
        stored = thumbnail;
        lastPath = sourcePath;
    }
    int loads = 0;
    int stores = 0;
    std::optional<Bitmap> cached;
    Bitmap stored;
    // Set by both load and store, so it tells the path of the latest call of either kind.
    QString lastPath;
};

// GoogleTest builds a new fixture object for each test, so each has its own directory and cannot
// see files another test wrote.
class ImageOpenPreviewPayloadTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) { return test::writeFixture(dir_.file(name), bytes); }
    test::TempDir dir_;
};

TEST_F(ImageOpenPreviewPayloadTest, PreviewChoosesFullDecodeOrThumbnailAtTheThresholds) {
    // A full decode needs both a longest side of at most 2048 pixels and at most 2,097,152 bytes;
    // passing either limit by one gives a thumbnail. 4000 x 3000 shrinks to 2048 x 1536 and is
    // then turned to 1536 x 2048. For 2049 x 100 the height is 99.95, cut to 99. The last case
    // keeps its size of 2048 x 1000, so the flag is the one sign that it was not a full decode.
    struct Case {
        const char* name;
        int width, height;
        std::int64_t bytes;
        bool full;
        int expectedWidth, expectedHeight;  // upright preview size
        int orientation;
    };
    const Case cases[] = {
        {"1 MiB, 1600 x 1200, orientation 6", 1600, 1200, 1 << 20, true, 1200, 1600, 6},
        {"12 MiB, 4000 x 3000, orientation 6", 4000, 3000, 12 << 20, false, 1536, 2048, 6},
        {"exactly 2048 px and 2,097,152 bytes", 2048, 1000, 2'097'152, true, 2048, 1000, 1},
        {"2049 px, small file", 2049, 100, 300'000, false, 2048, 99, 1},
        {"2048 px, one byte over", 2048, 1000, 2'097'153, false, 2048, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Padding sets the exact file length without changing the picture, so the byte limit can
        // be tested apart from the pixel limit.
        const QByteArray jpeg = test::padded(
            test::makeJpeg(test::quadrantPattern(c.width, c.height), {{"Exif.Image.Orientation", std::to_string(c.orientation)}}),
            c.bytes);
        const QString path = write("photo.jpg", jpeg);
        auto payload = openPreviewPayload(path);
        ASSERT_TRUE(payload) << payload.error().message.toStdString();
        EXPECT_EQ(payload->isFullResolution, c.full);
        EXPECT_EQ(payload->image.width(), c.expectedWidth);
        EXPECT_EQ(payload->image.height(), c.expectedHeight);
        EXPECT_EQ(payload->info.pixelWidth, c.width);  // stored size, not turned
        EXPECT_EQ(payload->info.pixelHeight, c.height);
        EXPECT_EQ(payload->info.byteCount, c.bytes);
        EXPECT_EQ(payload->info.fileName, "photo.jpg");
        ASSERT_TRUE(payload->properties);
        // The image is already turned, but the properties still carry the stored orientation. Code
        // that applies it to this image again would turn it twice.
        EXPECT_EQ(payload->properties->value(ImageProperty::orientation).toInt(), c.orientation);  // not cleaned
        if (c.orientation == 6) {
            // Stored red top-left quadrant shows at the top right.
            const auto p = test::rgbaAt(payload->image, payload->image.width() * 3 / 4, payload->image.height() / 4);
            // The sample is the middle of the quadrant, away from its edges, and the limits leave
            // room for JPEG colour error.
            EXPECT_GT(p.r, 180);
            EXPECT_LT(p.g, 80);
        }
    }
}

TEST_F(ImageOpenPreviewPayloadTest, CorruptFileHasNoPreviewButStillHasFacts) {
    // The length is given because the bytes contain a zero, which would otherwise end the string.
    // It is 6 bytes of header, 25 of text and the closing zero of the literal, 32 in all.
    const QString path = write("broken.jpg", QByteArray("\xFF\xD8\xFF\xDB\x00\x43 not really a jpeg at all", 32));
    EXPECT_FALSE(openPreviewPayload(path));
    EXPECT_FALSE(loadOrientedImage(path));
    // The file cannot supply a size, so the one passed in is reported; name and length come from
    // the file system.
    const PhotoFileInfo info = readPhotoFileInfo(path, PixelSize{640, 480});
    EXPECT_EQ(info.fileName, "broken.jpg");
    EXPECT_EQ(info.byteCount, 32);
    EXPECT_EQ(info.pixelWidth, 640);
    EXPECT_FALSE(readImageProperties(path));

    const QString empty = write("empty.png", QByteArray());
    auto payload = openPreviewPayload(empty);
    ASSERT_FALSE(payload);
    // An empty file, and below a missing one, have their own error kinds, so callers can tell them
    // from damaged data.
    EXPECT_EQ(payload.error().kind, ImageIOError::Kind::empty);

    auto missing = loadOrientedImage(dir_.file("missing.jpg"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ImageIOError::Kind::unreadable);
}

// A photo whose full decode cannot fit the memory budget is refused as too large
// before anything is decoded, though a thumbnail of it could be made: 18000 × 18000
// progressive (its coefficients and the result: 2.3 GB), with data that pays for it.
TEST_F(ImageOpenPreviewPayloadTest, PhotoBeyondTheMemoryBudgetIsRefusedBeforeDecoding) {
    const QString path = write("huge.jpg", test::flatProgressiveJpeg(18000, 18000, true, 8 << 20));
    test::AllocationWatch watch;
    const auto payload = openPreviewPayload(path);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().kind, ImageIOError::Kind::tooLarge) << payload.error().message.toStdString();
    // The memory check is skipped where allocations cannot be measured; the error kind is checked
    // everywhere.
    if (test::AllocationWatch::available()) {
        // 18000 x 18000 is 324 million pixels, about 1.3 GB at four bytes each, so a decode that
        // had started would pass 32 MiB at once.
        EXPECT_LT(watch.peakBytes(), std::size_t(32) << 20);
    }
}

TEST_F(ImageOpenPreviewPayloadTest, FactsFromFileWithoutDecoding) {
    const QString path = write("facts.jpg", test::makeJpeg(test::quadrantPattern(300, 200),
                                                           {{"Exif.Photo.FNumber", "8/1"}, {"Exif.Photo.ExposureTime", "1/125"},
                                                            {"Exif.Image.Make", "FUJIFILM"}, {"Exif.Image.Model", "X-T3"}}));
    // No size is passed here, so the width and height must come from the file itself.
    const PhotoFileInfo info = readPhotoFileInfo(path);
    EXPECT_EQ(info.pixelWidth, 300);
    // A whole f-number is shown without decimals: 8/1 gives 8, not 8.0.
    EXPECT_EQ(info.apertureText(), QString::fromUtf8("\u0192/8"));
    EXPECT_EQ(info.exposureText(), "1/125 s");
    EXPECT_EQ(info.cameraText(), "FUJIFILM X-T3");
}

TEST_F(ImageOpenPreviewPayloadTest, PropertiesOfLargeFilesMatchAFullRead) {
    const test::ExifTags tags{{"Exif.Image.Model", "X-T3"}, {"Exif.Photo.ISOSpeedRatings", "400"}};
    // Over a megabyte of image data after a header at the start.
    const QByteArray jpeg = test::makeJpeg(test::noisePattern(1500, 1000), tags, 95);
    // Noise hardly compresses, which is what makes the file large. If it ever came out smaller,
    // the comparison below would no longer cover large files, so the test stops here.
    ASSERT_GT(jpeg.size(), 1 << 20);
    auto properties = readImageProperties(write("big.jpg", jpeg));
    ASSERT_TRUE(properties);
    // The reference result is parsed from all the bytes in memory; reading from the path must find
    // the same properties.
    EXPECT_EQ(*properties, ImageSource::fromData(jpeg)->properties());
    // The ISO value is stored as a list, so its first element is taken.
    EXPECT_EQ(properties->value(ImageProperty::exifDictionary).toMap().value("ISOSpeedRatings").toList().value(0).toInt(), 400);
    // Two megabytes of comments before the frame header: the whole file is read.
    auto late = readImageProperties(write("late.jpg", test::padded(test::makeJpeg(test::quadrantPattern(64, 48), tags), 2 << 20)));
    ASSERT_TRUE(late);
    // The pixel width is found from the frame header, which here lies behind the padding, so a
    // read limited to the start of the file would miss it.
    EXPECT_EQ(late->value(ImageProperty::pixelWidth).toInt(), 64);
    EXPECT_EQ(late->value(ImageProperty::tiffDictionary).toMap().value("Model").toString(), "X-T3");
}

TEST_F(ImageOpenPreviewPayloadTest, DecodeOrientedImageFromBytesAndOtherFormats) {
    auto upright = decodeOrientedImage(test::makeJpeg(test::quadrantPattern(64, 48), {{"Exif.Image.Orientation", "8"}}));
    ASSERT_TRUE(upright);
    // Orientation 8 is a quarter turn, so width and height change places.
    EXPECT_EQ(upright->width(), 48);
    EXPECT_EQ(upright->height(), 64);

    QImage gif(10, 6, QImage::Format_RGB32);
    gif.fill(Qt::blue);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which must outlive it and holds the encoded picture
    // after the save.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(gif.save(&buffer, "BMP"));
    auto decoded = decodeOrientedImage(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 10);

    // The first 3000 bytes keep a valid start but lose the rest of the image data. The result must
    // be an error, not a partly filled picture.
    auto truncated = decodeOrientedImage(test::makeJpeg(test::noisePattern(200, 200)).left(3000));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, ImageIOError::Kind::truncated);
}

// Only the formats read here are read, each by its own reader behind the one rule:
// the other formats Qt's readers know are not images this program reads, whatever
// their name (an SVG of 20000² took 4.4 s and 3 GB to open through them).
TEST_F(ImageOpenPreviewPayloadTest, FormatsOnlyQtKnowsAreNotRead) {
    // The names end in extensions that are read, while the bytes are something else, so this shows
    // that the content decides and not the name.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"svg.jpg", QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000">)"
                               R"(<rect width="20000" height="20000" fill="red"/></svg>)")},
        {"xpm.gif", QByteArray("/* XPM */\nstatic char *x[] = {\n\"20000 20000 1 1\",\n\"a c #ff0000\",\n};\n")},
        {"pgm.bmp", QByteArray("P5 20000 20000 255\n") + QByteArray(100, '\0')},
        {"ico.png", QByteArray("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14) + QByteArray(400, '\x89')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        test::AllocationWatch watch;
        const auto image = loadOrientedImage(path);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, ImageIOError::Kind::notAnImage) << image.error().message.toStdString();
        // Thumbnails and previews must refuse the same files as the full loader, or one of them
        // would still reach Qt's readers.
        EXPECT_FALSE(loadThumbnail(path, 320));
        EXPECT_FALSE(openPreviewPayload(path));
        if (test::AllocationWatch::available()) {
            // The watch covers all three calls. A decoded picture of 20000 x 20000 would need
            // about 1.6 GB at four bytes a pixel.
            EXPECT_LT(watch.peakBytes(), std::size_t(16) << 20);
        }
    }
}

TEST_F(ImageOpenPreviewPayloadTest, ThumbnailUsesTheDiskCacheOnlyAtExactly320) {
    const QString path = write("grid.jpg", test::makeJpeg(test::quadrantPattern(1000, 800)));
    // One step to either side of 320 must neither look in the cache nor fill it, since a lookup
    // passes a path but no size and could not tell such thumbnails apart.
    for (double size : {319.0, 321.0}) {
        CountingThumbnailCache cache;
        auto thumbnail = loadThumbnail(path, size, {}, &cache);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width(), int(size));
        EXPECT_EQ(cache.loads, 0) << size;
        EXPECT_EQ(cache.stores, 0) << size;
    }
    CountingThumbnailCache cache;
    auto made = loadThumbnail(path, 320, {}, &cache);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->width(), 320);
    EXPECT_EQ(made->height(), 256);
    // A miss goes through the whole sequence: one lookup, then the decode, then one store of the
    // same picture that is returned.
    EXPECT_EQ(cache.loads, 1);
    EXPECT_EQ(cache.stores, 1);
    EXPECT_EQ(cache.stored, *made);
    EXPECT_EQ(cache.lastPath, path);

    // A cached thumbnail is returned without opening the file (which does not exist).
    CountingThumbnailCache warm;
    // 7 x 5 is a size that scaling to 320 would not produce from the test picture, so it can be
    // recognised as the cached one.
    warm.cached = test::solidImage(7, 5, 1, 2, 3);
    auto cached = loadThumbnail(dir_.file("not-there.jpg"), 320, {}, &warm);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, *warm.cached);
    // A hit is not written back to the cache.
    EXPECT_EQ(warm.stores, 0);
}

// photo.dng (tests/fixtures/raw/make_dng.py): 120×144 sensor samples with orientation 6
// and the facts of its Exif section; a 40×48 preview.
TEST_F(ImageOpenPreviewPayloadTest, CameraRawPhotosOpenUprightWithTheirFacts) {
    QFile file(test::fixturePath(QStringLiteral("raw/photo.dng")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dng = file.readAll();
    const QString small = write("photo.dng", dng);
    // Three megabytes is over the limit for a full decode, while the picture and its facts stay
    // the same as in the small file.
    const QString large = write("large.dng", test::padded(dng, 3 << 20));

    const auto expectFacts = [](const PhotoFileInfo& info) {
        EXPECT_EQ(info.pixelWidth, 120);  // stored, not the preview's
        EXPECT_EQ(info.pixelHeight, 144);
        EXPECT_EQ(info.cameraText(), QStringLiteral("Quillmarrow Test Camera"));
        EXPECT_EQ(info.lensText(), QStringLiteral("Test Lens 35mm F2.8"));
        EXPECT_EQ(info.exposureText(), QStringLiteral("1/125 s"));
        EXPECT_EQ(info.apertureText(), QStringLiteral("ƒ/2.8"));
        EXPECT_EQ(info.iso, 200);
        ASSERT_TRUE(info.captureDate);
        // The first 19 characters run up to the seconds; whatever follows them, such as a time
        // zone, is not compared.
        EXPECT_EQ(info.captureDate->toString(Qt::ISODate).left(19), QStringLiteral("2024-05-17T10:30:00"));
    };
    // A small file is decoded in full at once; a large one shows a quick picture
    // first (here its sensor data: the preview is far smaller than the preview size).
    for (const auto& [path, full] : {std::pair{small, true}, std::pair{large, false}}) {
        SCOPED_TRACE(path.toStdString());
        auto payload = openPreviewPayload(path);
        ASSERT_TRUE(payload) << payload.error().message.toStdString();
        EXPECT_EQ(payload->isFullResolution, full);
        // Both ways give 144 x 120, the sensor size of 120 x 144 turned by orientation 6. The
        // large file gets no smaller picture because it already fits within the preview size.
        EXPECT_EQ(payload->image.width(), 144);
        EXPECT_EQ(payload->image.height(), 120);
        EXPECT_EQ(orientationValue(payload->properties), 6);
        expectFacts(payload->info);
    }
    expectFacts(readPhotoFileInfo(small));
    auto full = loadOrientedImage(large);
    ASSERT_TRUE(full) << full.error().message.toStdString();
    EXPECT_EQ(full->width(), 144);
    EXPECT_EQ(full->height(), 120);
    auto fromBytes = decodeOrientedImage(dng);
    ASSERT_TRUE(fromBytes);
    // Decoding the unpadded bytes must match the padded file pixel for pixel, so neither the
    // padding nor the route affects the result.
    EXPECT_EQ(*fromBytes, *full);
}

TEST_F(ImageOpenPreviewPayloadTest, ThumbnailsOfCameraRawAndQtOnlyFormats) {
    // Gives empty bytes when the fixture cannot be opened, so the failure appears in the check of
    // the load that follows.
    const auto fixture = [](const char* name) {
        QFile file(test::fixturePath(QStringLiteral("raw/") + QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The decoders here would read the RAW's grey 24×16 thumbnail; its 96×64 preview
    // (orientation 6) is the picture, and a RAW is known by its extension in any case.
    CountingThumbnailCache cache;
    auto raw = loadThumbnail(write("DSC_0001.NEF", fixture("preview.nef")), 320, {}, &cache);
    ASSERT_TRUE(raw) << raw.error().message.toStdString();
    // The 96 x 64 preview is turned to 64 x 96 and not enlarged to 320. It is still stored, since
    // what counts for the cache is the size asked for.
    EXPECT_EQ(raw->width(), 64);
    EXPECT_EQ(raw->height(), 96);
    EXPECT_EQ(cache.stores, 1);

    // Without a preview, the sensor data is decoded (not enlarged).
    CountingThumbnailCache sensor;
    auto bare = loadThumbnail(write("bare.dng", fixture("no-preview.dng")), 320, {}, &sensor);
    ASSERT_TRUE(bare) << bare.error().message.toStdString();
    EXPECT_EQ(bare->width(), 48);
    EXPECT_EQ(bare->height(), 32);
    EXPECT_EQ(sensor.stores, 1);
    // photo.dng's preview (40×48 stored, orientation 6, blue at 80 %) serves sizes it
    // reaches, upright; larger ones are its sensor data decoded.
    const QString dng = write("photo.dng", fixture("photo.dng"));
    // Upright, the preview is 48 x 40. That covers 40 and gives 40 x 33; 100 is beyond it, so the
    // 144 x 120 sensor picture is scaled to 100 x 83.
    for (const int size : {40, 100}) {
        SCOPED_TRACE(size);
        auto thumbnail = loadThumbnail(dng, size);
        ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
        EXPECT_EQ(thumbnail->width(), size);
        EXPECT_EQ(thumbnail->height(), size * 5 / 6);
        const auto white = test::rgbaAt(*thumbnail, 0, 0);  // the photo's background
        EXPECT_GE(white.r, 240);
        // The blue level tells the two sources apart. With red at 250, the preview gives about 200
        // and the sensor data about 250, a gap well above the tolerance of 12.
        EXPECT_NEAR(white.b, size == 40 ? 0.8 * white.r : white.r, 12);
    }
    // A RAW file nothing here reads has no thumbnail, and nothing is cached.
    CountingThumbnailCache none;
    auto unreadable = loadThumbnail(write("notes.cr2", "plain text, no image"), 320, {}, &none);
    ASSERT_FALSE(unreadable);
    // A RAW extension with unreadable content is reported as an unsupported format, not as
    // something that is no image, and the message names the file.
    EXPECT_EQ(unreadable.error().kind, ImageIOError::Kind::unsupportedFormat);
    EXPECT_TRUE(unreadable.error().message.contains("notes.cr2"));
    EXPECT_EQ(none.stores, 0);

    // BMP (like GIF) is listed as a photo, read by Qt's reader of it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    auto bmp = loadThumbnail(write("picture.bmp", bytes), 320);
    ASSERT_TRUE(bmp);
    // 400 x 300 is scaled by 0.8 to 320 x 240.
    EXPECT_EQ(bmp->width(), 320);
    EXPECT_EQ(bmp->height(), 240);
    EXPECT_GT(test::rgbaAt(*bmp, 160, 120).r, 240);
}

TEST_F(ImageOpenPreviewPayloadTest, CancelledThumbnailRequestTouchesNothing) {
    const QString path = write("grid.jpg", test::makeJpeg(test::quadrantPattern(100, 80)));
    CancellationToken token;
    // Cancelled before the call, so the request must stop ahead of the cache lookup, even though
    // 320 is the size that uses the cache.
    token.cancel();
    CountingThumbnailCache cache;
    auto thumbnail = loadThumbnail(path, 320, token, &cache);
    ASSERT_FALSE(thumbnail);
    EXPECT_EQ(thumbnail.error().kind, ImageIOError::Kind::cancelled);
    EXPECT_EQ(cache.loads, 0);
    EXPECT_EQ(cache.stores, 0);
}

TEST_F(ImageOpenPreviewPayloadTest, ConcurrentCallsGiveTheSameResultsAsSerialOnes) {
    const QString jpeg = write("a.jpg", test::makeJpeg(test::quadrantPattern(300, 200), {{"Exif.Image.Orientation", "6"},
                                                                                        {"Exif.Photo.FNumber", "4/1"}}));
    const QString heic = write("b.heic", test::makeHeic(test::quadrantPattern(120, 80), {{"Exif.Image.Make", "X"}}, 8));
    // Runs three loaders on each of two files and returns six bitmaps in a fixed order, so whole
    // runs can be compared.
    const auto work = [&] {
        std::vector<Bitmap> out;
        for (const QString& path : {jpeg, heic}) {
            out.push_back(*loadThumbnail(path, 64));
            out.push_back(*loadOrientedImage(path));
            out.push_back(openPreviewPayload(path)->image);
        }
        return out;
    };
    const std::vector<Bitmap> serial = work();
    // Sized before the threads start, because each thread holds a reference to its own element and
    // the vector must not move them. No two threads write to the same element.
    std::vector<std::vector<Bitmap>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, &work] { r = work(); });
    // All threads must finish before the results are read and before the files and `work`, which
    // they use by reference, go away.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, serial);
}

TEST(ImageDecodingHelpersTest, OrientationValue) {
    // Numbers are cut to whole ones and held within 1 to 8: 12 gives 8, -3 gives 1 and 6.7 gives
    // 6. Text and booleans do not count as numbers and give 1, the upright value, even when the
    // text reads "6".
    const std::pair<QVariant, int> cases[] = {
        {QVariant(), 1}, {0, 1}, {12, 8}, {-3, 1}, {6, 6}, {qint64(7), 7}, {6.7, 6}, {QString("6"), 1}, {true, 1},
    };
    for (const auto& [value, expected] : cases) {
        ImageProperties p;
        // An invalid QVariant stands for a missing entry, so the key is left out instead of being
        // stored empty.
        if (value.isValid()) p[ImageProperty::orientation] = value;
        EXPECT_EQ(orientationValue(p), expected) << value.toString().toStdString();
    }
    EXPECT_EQ(orientationValue(std::nullopt), 1);
    const Bitmap image = test::quadrantPattern(4, 2);
    // An upright image is handed back without copying its pixels; orientation 6 turns 4 x 2 into a
    // new picture 2 wide.
    EXPECT_TRUE(orientImage(image, ImageProperties{{ImageProperty::orientation, 1}}).sharesPixelsWith(image));
    EXPECT_EQ(orientImage(image, ImageProperties{{ImageProperty::orientation, 6}}).width(), 2);
}

TEST(ImageDecodingHelpersTest, DownscaledImage) {
    const Bitmap wide = test::solidImage(1000, 10, 9, 9, 9);
    const Bitmap small = downscaledImage(wide, 100);
    EXPECT_EQ(small.width(), 100);
    EXPECT_EQ(small.height(), 1);
    const Bitmap fits = test::solidImage(50, 40, 9, 9, 9);
    // An image within the limit shares its pixels with the result, so no copy is made.
    EXPECT_TRUE(downscaledImage(fits, 100).sharesPixelsWith(fits));
    const Bitmap dot = test::solidImage(1, 1, 9, 9, 9);
    // A limit below one pixel cannot shrink a 1 x 1 image further, so it too comes back as it was.
    EXPECT_TRUE(downscaledImage(dot, 0.5).sharesPixelsWith(dot));
}

}  // namespace
}  // namespace quill
