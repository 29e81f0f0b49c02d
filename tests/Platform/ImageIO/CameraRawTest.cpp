// Camera RAW files through LibRaw. tests/fixtures/raw/photo.dng (make_dng.py there)
// is ../multiexp/smarties.png, each pixel repeated 3 × 3, "photographed" by a camera
// with its own colour response and white balance: RGGB sensor samples, stored a
// quarter turned with Orientation 6, and a warmer 8-bit preview of the photo's
// shape at one pixel per photo pixel.
#include "Platform/ImageIO/ImageSource.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdlib>

namespace quill {
namespace {

constexpr int kRepeat = 3;  // photo pixels to a side of a block of the DNG's picture

Bitmap decoded(const QString& fixture) {
    auto source = ImageSource::open(test::fixturePath(fixture));
    EXPECT_TRUE(source) << source.error().message.toStdString();
    if (!source) return {};
    auto image = source->decodeOriented();
    EXPECT_TRUE(image) << image.error().message.toStdString();
    return image ? *image : Bitmap();
}

std::array<double, 3> meanColour(const Bitmap& image, int left, int top, int width, int height) {
    std::array<double, 3> sum{};
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const auto p = test::rgbaAt(image, x, y);
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
        }
    for (double& s : sum) s /= double(width) * height;
    return sum;
}

// The mean colour of each quadrant, which tells orientation and colour at once.
std::array<std::array<double, 3>, 4> quadrantColours(const Bitmap& image) {
    const int w = image.width() / 2, h = image.height() / 2;
    return {meanColour(image, 0, 0, w, h), meanColour(image, w, 0, w, h), meanColour(image, 0, h, w, h),
            meanColour(image, w, h, w, h)};
}

}  // namespace

TEST(CameraRawTest, TheDngDecodesBackToItsPhotoUpright) {
    auto source = ImageSource::open(test::fixturePath(QStringLiteral("raw/photo.dng")));
    ASSERT_TRUE(source) << source.error().message.toStdString();
    EXPECT_EQ(source->format(), ImageFileFormat::cameraRaw);
    EXPECT_EQ(source->pixelWidth(), 40 * kRepeat);  // stored a quarter turned
    EXPECT_EQ(source->pixelHeight(), 48 * kRepeat);
    EXPECT_EQ(source->orientation(), 6);
    EXPECT_EQ(source->properties().value(ImageProperty::orientation).toInt(), 6);
    EXPECT_EQ(source->properties().value(ImageProperty::pixelWidth).toLongLong(), 40 * kRepeat);  // not the preview's

    auto upright = source->decodeOriented();
    ASSERT_TRUE(upright) << upright.error().message.toStdString();
    const Bitmap photo = decoded(QStringLiteral("multiexp/smarties.png"));
    ASSERT_EQ(upright->width(), photo.width() * kRepeat);
    ASSERT_EQ(upright->height(), photo.height() * kRepeat);

    // Where the photo is flat (a 5 × 5 neighbourhood of one colour), demosaicing has
    // nothing to guess: white balance, colour matrix and the sRGB curve must give
    // the photo's colour back within rounding.
    const auto photoAt = [&](int x, int y) { return test::rgbaAt(photo, x / kRepeat, y / kRepeat); };
    int flat = 0, worst = 0;
    for (int y = 2; y < upright->height() - 2; ++y)
        for (int x = 2; x < upright->width() - 2; ++x) {
            const auto expected = photoAt(x, y);
            bool same = true;
            for (int dy = -2; dy <= 2 && same; ++dy)
                for (int dx = -2; dx <= 2 && same; ++dx) {
                    const auto n = photoAt(x + dx, y + dy);
                    same = n.r == expected.r && n.g == expected.g && n.b == expected.b;
                }
            if (!same) continue;
            ++flat;
            const auto p = test::rgbaAt(*upright, x, y);
            worst = std::max({worst, std::abs(p.r - expected.r), std::abs(p.g - expected.g), std::abs(p.b - expected.b)});
            EXPECT_EQ(p.a, 255);
        }
    EXPECT_GT(flat, upright->width() * upright->height() / 4);
    EXPECT_LE(worst, 2);
    // Edges included, every quadrant keeps the photo's colour.
    const auto got = quadrantColours(*upright);
    const auto want = quadrantColours(resizedBitmap(photo, upright->width(), upright->height()));
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[q][c], want[q][c], 2.0) << "quadrant " << q << " channel " << c;
}

TEST(CameraRawTest, ThumbnailsTakeAPreviewOfThePicturesShapeElseTheSensorData) {
    auto source = ImageSource::open(test::fixturePath(QStringLiteral("raw/photo.dng")));
    ASSERT_TRUE(source) << source.error().message.toStdString();
    const Bitmap photo = decoded(QStringLiteral("multiexp/smarties.png"));
    const struct {
        int maxPixelSize;
        int width, height;  // upright
        bool fromPreview;   // the preview is 48 × 40; half the sensor data 72 × 60
    } cases[] = {
        {48, 48, 40, true},
        {32, 32, 26, true},
        {64, 64, 53, false},   // the preview is too small: half-size decode
        {100, 100, 83, false}, // full decode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPixelSize);
        for (const bool useEmbedded : {false, true}) {
            auto thumbnail = source->thumbnail({.maxPixelSize = c.maxPixelSize, .useEmbedded = useEmbedded});
            ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
            ASSERT_EQ(thumbnail->width(), c.width);
            ASSERT_EQ(thumbnail->height(), c.height);
            const auto got = quadrantColours(*thumbnail);
            const auto want = quadrantColours(resizedBitmap(photo, c.width, c.height));
            for (int q = 0; q < 4; ++q) {
                EXPECT_NEAR(got[q][0], want[q][0], 4.0) << "quadrant " << q;
                EXPECT_NEAR(got[q][1], want[q][1], 4.0) << "quadrant " << q;
                // The camera's rendering is warmer than the decode of its sensor data.
                EXPECT_NEAR(got[q][2], want[q][2] * (c.fromPreview ? 0.8 : 1.0), 4.0) << "quadrant " << q;
            }
        }
    }
}

// LibRaw takes a 16-bit grey TIFF carrying a camera maker's name for sensor data;
// it is still the picture it says it is.
TEST(CameraRawTest, APlainTiffWithACameraMakeStaysATiff) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("scan.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    constexpr int kWidth = 64, kHeight = 48;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "Canon");
    TIFFSetField(tif, TIFFTAG_MODEL, "CanoScan");
    std::array<std::uint16_t, kWidth> row{};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[std::size_t(x)] = std::uint16_t(x * 1000);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 1);
    }
    TIFFClose(tif);

    auto source = ImageSource::open(path);
    ASSERT_TRUE(source) << source.error().message.toStdString();
    EXPECT_EQ(source->format(), ImageFileFormat::tiff);
    auto image = source->decode();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), kWidth);
    const auto left = test::rgbaAt(*image, 0, 10), right = test::rgbaAt(*image, 63, 10);
    EXPECT_EQ(left.r, 0);
    EXPECT_EQ(right.r, right.b);
    EXPECT_GE(right.r, 240);
}

}  // namespace quill
