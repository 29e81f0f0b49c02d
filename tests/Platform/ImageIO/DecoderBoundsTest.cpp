// Decoders allocate only what a file's data can fill: hostile headers fail
// cleanly and cheaply, data that ends early is a truncation, and thumbnails never
// hold the full-size pixels.
#include "Platform/ImageIO/ColorProfiles.h"
#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Platform/ImageIO/BitmapTransforms.h"
#include "Support/AllocationStatistics.h"
#include "Support/DngFixtures.h"
#include "Support/GifBmpFiles.h"
#include "Support/HeifLayouts.h"
#include "Support/ImageFamilies.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>

namespace quill {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

QByteArray readFixture(const QString& name) {
    QFile file(test::fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QByteArray encodeWithOpenCV(const Bitmap& image, const char* ext, std::vector<int> params) {
    cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits())), bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(cv::imencode(ext, bgr, out, params));
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

// Mean absolute difference of all channels.
double meanDifference(const Bitmap& a, const Bitmap& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height()) return 255;
    double sum = 0;
    for (std::int64_t i = 0; i < a.byteCount(); ++i) sum += std::abs(int(a.bits()[i]) - int(b.bits()[i]));
    return sum / double(a.byteCount());
}

// Opens and decodes every way the program does, under an allocation watch.
struct Outcome {
    std::optional<ImageIOError> openError, decodeError, thumbnailError;
    std::size_t peakBytes = 0, largestAllocation = 0;
};

Outcome decodeEveryWay(const QByteArray& bytes) {
    Outcome outcome;
    test::AllocationWatch watch;
    {
        auto source = ImageSource::fromData(bytes);
        if (!source) {
            outcome.openError = source.error();
        } else {
            if (auto image = source->decodeOriented(); !image) outcome.decodeError = image.error();
            if (auto thumbnail = source->thumbnail({.maxPixelSize = 320, .useEmbedded = true}); !thumbnail)
                outcome.thumbnailError = thumbnail.error();
            if (auto preview = source->thumbnail({.maxPixelSize = 2048}); !preview) outcome.thumbnailError = preview.error();
        }
    }
    outcome.peakBytes = watch.peakBytes();
    outcome.largestAllocation = watch.largestAllocation();
    return outcome;
}

TEST(DecoderBoundsTest, HostileFilesFailCleanlyWithinMemory) {
    using Kind = ImageIOError::Kind;
    struct Case {
        QString name;
        QByteArray bytes;
        std::optional<Kind> openFails;    // refused from the header
        std::optional<Kind> decodeFails;  // refused by the decoder
    };
    const auto file = [](const char* name, std::optional<Kind> openFails, std::optional<Kind> decodeFails) {
        return Case{QString::fromLatin1(name), readFixture(QStringLiteral("hostile/%1").arg(QLatin1String(name))),
                    openFails, decodeFails};
    };
    // A 45 × 45 grid of 512 × 512 tiles (530 MP, within the pixel budget) whose 2,025
    // tiles are all the same few bytes of coded data: every size the file states
    // agrees, and a decode would spend seconds and gigabytes on one tile's pixels.
    const QByteArray flatTile = test::makeHeicGrid(test::solidImage(512, 512, 90, 120, 150), 45, 45, true);
    // 24576 × 16384 sensor samples in 6,144 lossless JPEG tiles that all point at one
    // 8 KiB tile, padded with zeros to the least size the samples could be coded in.
    const QByteArray oneTileDng =
        test::padded(readFixture(QStringLiteral("hostile/dng-24576x16384-one-tile.dng")), 24576LL * 16384 / 64);
    // DNGs whose tiles or strips each have bytes of their own, too few for their
    // samples: a lossless JPEG header (its one 1-bit code for difference 0) and zeros,
    // or zeros uncompressed, the file far smaller than its samples at a bit each.
    using test::DngCoding, test::DngUnitData;
    const auto dng = [](const char* name, const test::DngLayout& layout, Kind decodeFails) {
        return Case{QString::fromLatin1(name), test::makeDng(layout), {}, decodeFails};
    };
    std::vector<Case> cases = {
        file("jpeg-24935x18797-101-components.jpg", Kind::corrupt, {}),
        file("jpeg-65000x8000-no-data.jpg", {}, Kind::truncated),
        file("png-32047116x16-header-only.png", {}, Kind::truncated),
        file("tiff-40000x13000-no-data.tif", {}, Kind::truncated),
        file("webp-16384x16384-header-only.webp", {}, Kind::truncated),  // its lossless stream is ten zero bytes
        file("exif-float-xresolution.jpg", {}, {}),  // a sound 24×15 picture with a hostile Exif block
        file("png-ztxt-256mib.png", {}, Kind::truncated),  // a text chunk stating more bytes than the file holds
        file("png-ztxt-2gib.png", {}, Kind::truncated),
        file("heic-16x16-grid-16x10000.heic", Kind::corrupt, {}),  // its grid describes another size than its header's
        file("dng-30000x20000-no-data.dng", Kind::tooLarge, {}),
        file("dng-16000x12000-no-data.dng", {}, Kind::truncated),  // refused before LibRaw allocates its samples
        file("dng-480x360-no-data.dng", {}, Kind::truncated),      // LibRaw's decoder runs out of data
        file("heic-16x16-grid-65535x13312.heic", Kind::tooLarge, {}),  // a grid canvas past the pixel budget
        // 'iloc' fields of 8-byte indexes in a box too short for them: libheif made a
        // 4096² canvas the checks never saw (found by the image fuzz target).
        file("heic-grid-iloc-index-8-past-its-box.heic", Kind::truncated, {}),
        {QStringLiteral("heic-45x45-grid-of-one-tile"), flatTile, Kind::corrupt, {}},
        {QStringLiteral("dng-24576x16384-one-tile.dng, padded"), oneTileDng, {}, Kind::corrupt},
        dng("dng 8000x6000, 256 tiles of a 64th", {.width = 8000, .height = 6000, .tileWidth = 256, .tileLength = 256,
                                                    .data = DngUnitData::headerAndZeros}, Kind::truncated),
        dng("dng 6000x4000, 512x128 tiles of a 16th, big-endian",
            {.width = 6000, .height = 4000, .tileWidth = 512, .tileLength = 128, .data = DngUnitData::headerAndZeros,
             .samplesPerByte = 16, .bigEndian = true}, Kind::truncated),
        dng("dng 4000x3000, 128 tiles of a ninth, two components",
            {.width = 4000, .height = 3000, .tileWidth = 128, .tileLength = 128, .data = DngUnitData::headerAndZeros,
             .samplesPerByte = 9, .jpegComponents = 2}, Kind::truncated),
        dng("dng 4096x4096, 1024 tiles of a 64th padded inside",
            {.width = 4096, .height = 4096, .tileWidth = 1024, .tileLength = 1024, .data = DngUnitData::headerAndZeros,
             .paddingInside = 4096}, Kind::truncated),
        dng("dng 2048x2048, 64 coded tiles sharing one's bytes",
            {.width = 2048, .height = 2048, .tileWidth = 256, .tileLength = 256, .data = DngUnitData::shared}, Kind::corrupt),
        dng("dng 4096x2048, 256 tiles of a bit a sample whose frames state 16 times their rows",
            {.width = 4096, .height = 2048, .tileWidth = 256, .tileLength = 256, .data = DngUnitData::tallFrames},
            Kind::corrupt),
        dng("dng 2048x2048, 256 tiles whose codes run past their byte counts",
            {.width = 2048, .height = 2048, .tileWidth = 256, .tileLength = 256, .data = DngUnitData::codedCut},
            Kind::truncated),
        dng("dng 8000x6000, 256 tiles of a 64th, no DNG version",
            {.width = 8000, .height = 6000, .tileWidth = 256, .tileLength = 256, .data = DngUnitData::headerAndZeros,
             .dngVersion = false}, Kind::truncated),
        dng("dng 8000x6000, one tile of the whole sensor of a 64th",
            {.width = 8000, .height = 6000, .tileWidth = 8000, .tileLength = 6000, .data = DngUnitData::headerAndZeros},
            Kind::truncated),
        dng("dng 8000x6000, one strip of a 64th", {.width = 8000, .height = 6000, .data = DngUnitData::headerAndZeros},
            Kind::truncated),
        dng("dng 6000x4000, 16-row strips of a 64th",
            {.width = 6000, .height = 4000, .rowsPerStrip = 16, .data = DngUnitData::headerAndZeros}, Kind::truncated),
        dng("dng 4000x3000 uncompressed, one strip of a bit a sample",
            {.width = 4000, .height = 3000, .coding = DngCoding::uncompressed, .data = DngUnitData::headerAndZeros,
             .samplesPerByte = 8}, Kind::truncated),
        dng("dng 6000x4000 uncompressed, 64-row strips of a 64th",
            {.width = 6000, .height = 4000, .rowsPerStrip = 64, .coding = DngCoding::uncompressed,
             .data = DngUnitData::headerAndZeros}, Kind::truncated),
    };
    // Derived images of every layout whose coded data are far too few for their
    // pixels or whose tiles are far too many: refused before libheif reads them.
    for (test::NamedFile& f : test::costlyHeifLayouts())
        cases.push_back({QStringLiteral("heic ") + QString::fromStdString(f.name), std::move(f.bytes), Kind::corrupt, {}});
    // Grids whose tiles' random bytes after their slices pay for their decoding by
    // their count: refused by the decoder at the first tiles it decodes.
    for (test::NamedFile& f : test::junkAfterSliceHeifGrids())
        cases.push_back({QStringLiteral("heic ") + QString::fromStdString(f.name), std::move(f.bytes), {}, Kind::corrupt});
    // Files of a few kilobytes stating gigapixels in every other format (lossy DNG
    // tiles of one flat JPEG, TIFF strips of one stream, 1-bit pages, lossless WebP
    // of no bit a pixel, flat progressive JPEG): too little data for their size.
    for (test::GeneratedFile& f : test::costlyImageFamilies())
        cases.push_back({QString::fromStdString(f.name), std::move(f.bytes), {}, Kind::truncated});
    // A second IHDR after the image data (libpng refuses it) stating sides of 2^32 − 1:
    // every check reads the first, as libpng does, in arithmetic that cannot overflow.
    cases.push_back({QStringLiteral("png 64x64 with a second header of 4294967295x4294967295 after its data"),
                     test::pngWithChunkBeforeItsEnd(test::pngWithDataPastItsRows(64, 64, 0, test::PngStreamEnd::sound), "IHDR",
                                                   QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0", 13)),
                     {}, Kind::corrupt});
    // BMP rows that are not in the file: truncated before anything is allocated.
    cases.push_back({QStringLiteral("bmp 24-bit 20000x20000 of 10 rows"),
                     test::bmpOfRows(20000, 20000, 24, [](int, int) { return 0; }, 10), Kind::truncated, {}});
    cases.push_back({QStringLiteral("bmp 8-bit 3000x2000 whose last row is cut"),
                     test::bmpOfRows(3000, 2000, 8, [](int, int) { return 7; }).chopped(2000), Kind::truncated, {}});
    // JPEG strips that start one after another inside one stream: each a stream of
    // its own to judge, and together thousands of times the file.
    cases.push_back({QStringLiteral("tiff of 4000 JPEG strips overlapping in one stream"), test::tiffOfOverlappingJpegStrips(4000, 4000),
                     {}, Kind::corrupt});
    // Each case on its own: a case that fails stops only its own checks.
    const auto check = [](const Case& c) {
        ASSERT_FALSE(c.bytes.isEmpty());
        const Outcome outcome = decodeEveryWay(c.bytes);
        if (test::AllocationWatch::available()) {
            EXPECT_LT(outcome.peakBytes, (c.name.startsWith(QLatin1String("heic")) ? 50 : 64) * kMiB);
        }
        if (c.openFails) {
            ASSERT_TRUE(outcome.openError);
            EXPECT_EQ(outcome.openError->kind, *c.openFails) << outcome.openError->message.toStdString();
        } else {
            ASSERT_FALSE(outcome.openError) << outcome.openError->message.toStdString();
            if (c.decodeFails) {
                ASSERT_TRUE(outcome.decodeError);
                EXPECT_EQ(outcome.decodeError->kind, *c.decodeFails) << outcome.decodeError->message.toStdString();
                ASSERT_TRUE(outcome.thumbnailError);
                EXPECT_EQ(outcome.thumbnailError->kind, *c.decodeFails) << outcome.thumbnailError->message.toStdString();
                EXPECT_FALSE(outcome.decodeError->message.isEmpty());
            } else {
                EXPECT_FALSE(outcome.decodeError) << outcome.decodeError->message.toStdString();
                EXPECT_FALSE(outcome.thumbnailError);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        check(c);
    }
    // The bare Exif block (TIFF layout, no image) reads without fault.
    const QByteArray exif = readFixture(QStringLiteral("hostile/exif-xresolution-float-1e20.tiffexif"));
    (void)imageio::propertiesFromExifBlock(exif);
    const Outcome outcome = decodeEveryWay(exif);
    EXPECT_TRUE(outcome.openError || outcome.decodeError);
}

// The decoder inflates a PNG's stream no further than its picture's rows: compressed
// data that go on after the last row (a megabyte of them inflates to a gigabyte, and
// took 2.5 s after a 64 × 64 picture) are left unread, however they end, or if they
// never do (before, a stream that had not ended by the file's end chunk was
// "truncated" once all of it had been inflated, however whole the picture).
TEST(DecoderBoundsTest, CompressedDataPastAPngsRowsAreNotInflated) {
    using End = test::PngStreamEnd;
    const struct {
        const char* name;
        int width, height, rowsPast;
        End end;
        bool interlaced;
    } cases[] = {
        {"64x64, 16 rows past, damaged end", 64, 64, 16, End::damaged, false},
        {"4096x64, 64 MiB past, no end", 4096, 64, 16384, End::none, false},
        {"4096x64, 256 MiB past", 4096, 64, 65536, End::sound, false},
        {"300x200 interlaced, 16 MiB past, no end", 300, 200, 55000, End::none, true},
        {"3x2 interlaced", 3, 2, 0, End::sound, true},
        {"1x9 interlaced, a row past", 1, 9, 1, End::sound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = test::pngWithDataPastItsRows(c.width, c.height, c.rowsPast, c.end, c.interlaced);
        const auto source = ImageSource::fromData(bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        for (const int minLongSide : {0, 16}) {
            const auto image = minLongSide == 0 ? source->decode() : source->thumbnail({.maxPixelSize = minLongSide});
            ASSERT_TRUE(image) << image.error().message.toStdString();
            if (minLongSide > 0) continue;
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) wrong += test::rgbaAt(*image, x, y).g != ((x + y) & 0xFF);
            EXPECT_EQ(wrong, 0);
        }
    }
    // A stream whose checksum, at the end of the picture's rows, is wrong is damaged.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const auto source = ImageSource::fromData(test::pngWithDataPastItsRows(300, 200, 0, End::damaged, interlaced));
        ASSERT_TRUE(source);
        const auto decoded = source->decode();
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, ImageIOError::Kind::corrupt);
    }
    // Cut short, or without its end, a PNG is still truncated, interlaced or not.
    for (const bool interlaced : {false, true}) {
        const QByteArray whole = test::pngWithDataPastItsRows(300, 200, 0, End::sound, interlaced);
        for (const QByteArray& cut : {whole.left(whole.size() / 2), whole.chopped(12)}) {
            SCOPED_TRACE(interlaced);
            const auto source = ImageSource::fromData(cut);
            ASSERT_TRUE(source);
            const auto decoded = source->decode();
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().kind, ImageIOError::Kind::truncated);
        }
    }
}

// Whatever the boxes say of where an item's data lie, and however they are read,
// the decoder is handed only data whose own sequence headers state no larger
// picture than the item: pictures of 4096 and 8192 pixels stated as 64 × 64, their
// data's location stated in field sizes no writer uses, are refused before any of
// their pixels are decoded.
TEST(DecoderBoundsTest, PicturesLargerThanTheirItemAreRefusedHoweverTheirDataAreLocated) {
    for (const test::NamedFile& f : test::misreadLocationHeifFiles()) {
        SCOPED_TRACE(f.name);
        const Outcome outcome = decodeEveryWay(f.bytes);
        EXPECT_TRUE(outcome.openError || (outcome.decodeError && outcome.thumbnailError));
        if (test::AllocationWatch::available()) {
            EXPECT_LT(outcome.peakBytes, 16 * kMiB);  // an 8192-pixel picture alone is 256 MiB
        }
    }
}

// A grid or an overlay is derived by its type, as libheif takes it: one whose parts
// the checks cannot read (its 'dimg' box states a size libheif does not read) is
// refused, not taken for a coded picture of the 16 × 16 its 'ispe' states while
// libheif pastes its tile into a canvas of up to 32767 × 13312.
TEST(DecoderBoundsTest, DerivedImagesWhosePartsCannotBeReadAreRefused) {
    for (const test::NamedFile& f : test::misreadReferenceHeifFiles()) {
        SCOPED_TRACE(f.name);
        const Outcome outcome = decodeEveryWay(f.bytes);
        EXPECT_TRUE(outcome.openError || (outcome.decodeError && outcome.thumbnailError));
        if (test::AllocationWatch::available()) {
            EXPECT_LT(outcome.peakBytes, 16 * kMiB);
        }
    }
}

// What libheif makes of boxes the checks read otherwise costs nothing either: a
// grid whose data are stated to start 1 to 3 bytes into 'idat' (by the extent's
// offset or the item's base offset), so that they run past it (libheif reads on
// into the next box: a canvas of 4096 rows), also beside an item that states a
// large side; and 'iloc' extents whose fields take no bytes, 65535 to an item,
// which read as billions of extents.
TEST(DecoderBoundsTest, ItemLocationsReadPastTheirBoxOrWithoutBytesCostNothing) {
    std::vector<std::pair<std::string, QByteArray>> files;
    const QByteArray grid = readFixture(QStringLiteral("hostile/heic-16x16-grid-in-idat.heic"));
    ASSERT_EQ(grid.size(), 823);
    // Its second 'iloc' entry, the grid's: base offset at byte 145, extent offset at 151 (4 bytes each).
    for (const int at : {145, 151})
        for (const char shift : {1, 2, 3}) {
            QByteArray bytes = grid;
            bytes[at + 3] = shift;
            files.push_back({"grid data " + std::to_string(int(shift)) + " bytes in, by " + (at == 145 ? "base" : "extent"),
                             bytes});
        }
    files.push_back({"grid data past 'idat', another item stating 31000 pixels",
                     readFixture(QStringLiteral("hostile/heic-16x16-grid-data-past-idat-beside-a-large-item.heic"))});
    const auto box = [](const char* type, const QByteArray& payload) {
        QByteArray b;
        const quint32 size = quint32(8 + payload.size());
        for (const int shift : {24, 16, 8, 0}) b.append(char((size >> shift) & 0xff));
        return b + QByteArray(type, 4) + payload;
    };
    for (const int version : {1, 2}) {
        const int items = 256, idBytes = version == 2 ? 4 : 2;
        QByteArray iloc = QByteArray::fromHex(version == 2 ? "02000000" : "01000000") + QByteArray(2, '\0');
        for (int k = idBytes - 1; k >= 0; --k) iloc.append(char((items >> (8 * k)) & 0xff));
        for (int item = 1; item <= items; ++item) {
            for (int k = idBytes - 1; k >= 0; --k) iloc.append(char((item >> (8 * k)) & 0xff));
            iloc.append(QByteArray::fromHex("00000000ffff"));  // construction method, data reference, 65535 extents
        }
        const QByteArray hdlr = QByteArray(8, '\0') + "pict" + QByteArray(13, '\0');
        const QByteArray meta = box("meta", QByteArray(4, '\0') + box("hdlr", hdlr) + box("pitm", QByteArray::fromHex("000000000001")) +
                                                box("iloc", iloc));
        files.push_back({"iloc version " + std::to_string(version) + " of extents without bytes",
                         box("ftyp", QByteArray("heic") + QByteArray(4, '\0') + "mif1heic") + meta});
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const Outcome outcome = decodeEveryWay(bytes);
        EXPECT_TRUE(outcome.openError || (outcome.decodeError && outcome.thumbnailError));
        if (test::AllocationWatch::available()) {
            EXPECT_LT(outcome.peakBytes, 16 * kMiB);
        }
    }
}

// Pictures a person makes open, decode and thumbnail in every format, however well
// they compress: flat and smooth pictures, noise-free scans, 1-bit A4 pages, flat
// progressive JPEG, lossy and lossless DNG.
TEST(DecoderBoundsTest, SoundFilesOfEveryFormatDecode) {
    for (const test::GeneratedFile& f : test::soundImageFiles(false)) {
        SCOPED_TRACE(f.name);
        auto source = ImageSource::fromData(f.bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        const auto image = source->decode();
        ASSERT_TRUE(image) << image.error().message.toStdString();
        EXPECT_EQ(image->width(), source->pixelWidth());
        const auto thumbnail = source->thumbnail({.maxPixelSize = 320});
        EXPECT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
    }
}

// DNG sensor data in every layout a file may have decodes when each tile or strip
// carries its own samples: tiles of any size (edge tiles coded in full), one or two
// JPEG components, padding inside a tile's byte count, either byte order, strips.
TEST(DecoderBoundsTest, SoundDngsDecodeInEveryLayout) {
    using test::DngCoding;
    struct Case {
        const char* name;
        test::DngLayout layout;
    };
    const Case cases[] = {
        {"256 tiles", {.width = 512, .height = 384, .tileWidth = 256, .tileLength = 256}},
        {"edge tiles", {.width = 600, .height = 410, .tileWidth = 256, .tileLength = 128}},
        {"two components", {.width = 768, .height = 256, .tileWidth = 256, .tileLength = 256, .jpegComponents = 2}},
        {"padding inside", {.width = 512, .height = 512, .tileWidth = 256, .tileLength = 256, .paddingInside = 1000}},
        {"big-endian", {.width = 512, .height = 384, .tileWidth = 128, .tileLength = 128, .bigEndian = true}},
        {"one lossless strip", {.width = 640, .height = 480}},
        {"uncompressed strip", {.width = 640, .height = 480, .coding = DngCoding::uncompressed}},
        {"uncompressed 64-row strips", {.width = 640, .height = 480, .rowsPerStrip = 64, .coding = DngCoding::uncompressed}},
        {"uncompressed 100-row strips", {.width = 640, .height = 486, .rowsPerStrip = 100, .coding = DngCoding::uncompressed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(test::makeDng(c.layout));
        ASSERT_TRUE(source) << source.error().message.toStdString();
        EXPECT_EQ(source->format(), ImageFileFormat::cameraRaw);
        const auto image = source->decode();
        ASSERT_TRUE(image) << image.error().message.toStdString();
        EXPECT_GE(image->width(), c.layout.width - 16);
        EXPECT_GE(image->height(), c.layout.height - 16);
        const auto thumbnail = source->thumbnail({.maxPixelSize = 64});
        EXPECT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
    }
}

// Grids are decoded when each tile has coded data of its own; tiles that share
// their data, as no encoder writes them, are refused before anything is decoded,
// however small the grid.
TEST(DecoderBoundsTest, GridTilesNeedDataOfTheirOwn) {
    const Bitmap tile = test::solidImage(64, 64, 200, 40, 40);
    auto sound = ImageSource::fromData(test::makeHeicGrid(tile, 3, 2, false));
    ASSERT_TRUE(sound) << sound.error().message.toStdString();
    EXPECT_EQ(sound->pixelWidth(), 192);
    EXPECT_EQ(sound->pixelHeight(), 128);
    const auto decoded = sound->decode();
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_NEAR(test::rgbaAt(*decoded, 191, 127).r, 200, 4);
    EXPECT_NEAR(test::rgbaAt(*decoded, 100, 70).g, 40, 4);

    const auto shared = ImageSource::fromData(test::makeHeicGrid(tile, 3, 2, true));
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error().kind, ImageIOError::Kind::corrupt) << shared.error().message.toStdString();
}

// Derived images over coded data of their own decode in every layout, nested: an
// overlay of a grid, a grid of overlays, identity items, tiles padded inside their
// extents, and a canvas beyond the free allowance whose tiles carry real data.
TEST(DecoderBoundsTest, DerivedImagesOfSoundDataDecodeInEveryLayout) {
    const Bitmap red = test::solidImage(64, 64, 220, 30, 30), blue = test::solidImage(64, 64, 30, 30, 220);
    struct Case {
        const char* name;
        QByteArray bytes;
        int width, height;
        int x, y;           // a pixel of the blue tile
    };
    std::vector<Case> cases;
    {
        test::HeifLayout l;
        const int grid = l.grid(2, 1, {l.coded(red), l.coded(blue)});
        cases.push_back({"overlay of a grid, offset", l.file(l.overlay(200, 80, {{grid, 40, 8}})), 200, 80, 40 + 96, 40});
    }
    {
        test::HeifLayout l;
        const int a = l.overlay(64, 64, {{l.coded(red), 0, 0}}), b = l.overlay(64, 64, {{l.coded(blue), 0, 0}});
        cases.push_back({"grid of overlays", l.file(l.grid(1, 2, {a, b})), 64, 128, 10, 100});
    }
    {
        test::HeifLayout l;
        const int grid = l.grid(2, 2, {l.coded(red), l.coded(red), l.coded(red), l.coded(blue)});
        cases.push_back({"identity of a grid", l.file(l.identity(grid)), 128, 128, 100, 100});
    }
    {
        test::HeifLayout l;
        const int grid = l.grid(2, 1, {l.coded(red, {.padding = 300}), l.coded(blue, {.padding = 300})});
        cases.push_back({"grid of padded tiles", l.file(grid), 128, 64, 100, 10});
    }
    {
        // 4096 × 3584 pixels (14.7 MP) of tiles that each carry their own noise.
        test::HeifLayout l;
        std::vector<int> tiles;
        for (int t = 0; t < 8 * 7; ++t) tiles.push_back(l.coded(test::noisePattern(512, 512, std::uint32_t(t + 1))));
        tiles.back() = l.coded(test::solidImage(512, 512, 30, 30, 220));
        cases.push_back({"14.7 MP grid of noise", l.file(l.grid(8, 7, tiles)), 4096, 3584, 4000, 3500});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(c.bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        EXPECT_EQ(source->pixelWidth(), c.width);
        EXPECT_EQ(source->pixelHeight(), c.height);
        const auto decoded = source->decode();
        ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
        EXPECT_NEAR(test::rgbaAt(*decoded, c.x, c.y).b, 220, 6);
        EXPECT_NEAR(test::rgbaAt(*decoded, c.x, c.y).r, 30, 6);
        const auto thumbnail = source->thumbnail({.maxPixelSize = 32, .useEmbedded = true});
        ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
    }
}

// Sound HEIC pictures open and thumbnail whatever little their data hold: a
// noiseless gradient and flat pictures, coded whole at several sizes up to 48 MP,
// and a camera's grid of 512-pixel tiles.
TEST(DecoderBoundsTest, SoundHeicPicturesOpenAndThumbnail) {
    const auto gradient = [](int width, int height) {
        Bitmap image = *Bitmap::allocate(width, height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = image.mutableRow(y);
            for (int x = 0; x < width; ++x, p += 4)
                p[0] = std::uint8_t(x * 255 / width), p[1] = std::uint8_t(y * 255 / height), p[2] = 128, p[3] = 255;
        }
        return image;
    };
    const auto coded = [](const Bitmap& image) { return *imageio::encodeHeifBytes(image, 50, {}, {}); };
    const auto cameraGrid = [](const Bitmap& picture) {
        test::HeifLayout layout;
        std::vector<int> tiles;
        for (int top = 0; top < picture.height(); top += 512)
            for (int left = 0; left < picture.width(); left += 512) {
                Bitmap tile = *Bitmap::allocate(512, 512);
                for (int y = 0; y < 512; ++y)
                    for (int x = 0; x < 512; ++x)
                        std::memcpy(tile.mutableRow(y) + x * 4,
                                    picture.row(std::min(top + y, picture.height() - 1)) +
                                        std::size_t(std::min(left + x, picture.width() - 1)) * 4, 4);
                tiles.push_back(layout.coded(tile));
            }
        return layout.file(layout.grid((picture.width() + 511) / 512, (picture.height() + 511) / 512, tiles,
                                       std::uint32_t(picture.width()), std::uint32_t(picture.height())));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        int width, height;
    };
    const Case cases[] = {
        {"gradient 8000x6000", coded(gradient(8000, 6000)), 8000, 6000},
        {"flat 8000x6000", coded(test::solidImage(8000, 6000, 160, 160, 160)), 8000, 6000},
        {"flat 6000x5000", coded(test::solidImage(6000, 5000, 160, 160, 160)), 6000, 5000},
        {"flat 2000x1500", coded(test::solidImage(2000, 1500, 30, 90, 200)), 2000, 1500},
        {"12 MP grid of a gradient", cameraGrid(gradient(4032, 3024)), 4032, 3024},
        {"12 MP grid of one colour", cameraGrid(test::solidImage(4032, 3024, 90, 120, 150)), 4032, 3024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(c.bytes);
        ASSERT_TRUE(source) << source.error().message.toStdString();
        EXPECT_EQ(source->pixelWidth(), c.width);
        const auto thumbnail = source->thumbnail({.maxPixelSize = 320, .useEmbedded = true});
        ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
        EXPECT_EQ(thumbnail->width(), 320);
        const auto decoded = source->decode();
        ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
        EXPECT_EQ(decoded->height(), c.height);
    }
}

// Grids of smooth tiles whose slices carry random bytes of their own after their end,
// paying for their decoding by their count: copies of one tile's coded data, and
// waves coded in a few hundred bytes a tile. Their decoded pictures alone do not
// show how few of their bytes they use; what the decoder reads of them does. Each
// is refused by the decoder, open and thumbnail alike, before its picture is
// allocated.
TEST(DecoderBoundsTest, SmoothTilesWithRandomBytesAfterTheirSlicesAreRefused) {
    std::vector<test::NamedFile> files = test::smoothJunkAfterSliceHeifGrids();
    // A first row of sound tiles copied down the columns: the tiles judged are a
    // sample of the whole grid, not its first rows.
    for (test::NamedFile& f : test::copiedRowHeifGrids()) files.push_back(std::move(f));
    for (const test::NamedFile& f : files) {
        SCOPED_TRACE(f.name);
        auto probe = ImageSource::fromData(f.bytes);
        ASSERT_TRUE(probe) << probe.error().message.toStdString();
        const std::size_t picture = std::size_t(probe->pixelWidth()) * std::size_t(probe->pixelHeight()) * 4;
        const Outcome outcome = decodeEveryWay(f.bytes);
        if (test::AllocationWatch::available()) {
            EXPECT_LT(outcome.largestAllocation, picture / 4);
        }
        ASSERT_FALSE(outcome.openError);
        ASSERT_TRUE(outcome.decodeError);
        EXPECT_EQ(outcome.decodeError->kind, ImageIOError::Kind::corrupt) << outcome.decodeError->message.toStdString();
        ASSERT_TRUE(outcome.thumbnailError);
        EXPECT_EQ(outcome.thumbnailError->kind, ImageIOError::Kind::corrupt);
    }
}

// A HEIF whose full decode cannot fit the memory budget is refused before anything
// is decoded, however its data pay for it by their count (random bytes after each
// flat tile's slice cannot be told from coded data); its thumbnail, made tile by
// tile, is refused once the first tiles decode to flat pictures that use a few of
// their bytes, before the row of tiles is allocated.
TEST(DecoderBoundsTest, HeifBeyondTheMemoryBudgetIsRefusedBeforeDecoding) {
    test::HeifLayout layout;
    std::vector<int> tiles;
    for (int t = 0; t < 28 * 28; ++t)
        tiles.push_back(layout.coded(test::solidImage(512, 512, 90, 120, 150), {.junkAfterSlice = 3300}));
    auto source = ImageSource::fromData(layout.file(layout.grid(28, 28, tiles)));
    ASSERT_TRUE(source) << source.error().message.toStdString();
    ASSERT_GT(source->pixelWidth() * source->pixelHeight() * imageio::kHeifBytesPerDecodedPixel, imageio::kDecodeMemoryBudget);
    const auto check = source->checkFullDecode();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, ImageIOError::Kind::tooLarge) << check.error().message.toStdString();
    {
        test::AllocationWatch watch;
        const auto decoded = source->decode();
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, ImageIOError::Kind::tooLarge);
        if (test::AllocationWatch::available()) {
            EXPECT_LT(watch.peakBytes(), 8 * kMiB);
        }
    }
    test::AllocationWatch watch;
    const auto thumbnail = source->thumbnail({.maxPixelSize = 320, .useEmbedded = true});
    ASSERT_FALSE(thumbnail);
    EXPECT_EQ(thumbnail.error().kind, ImageIOError::Kind::corrupt) << thumbnail.error().message.toStdString();
    if (test::AllocationWatch::available()) {
        EXPECT_LT(watch.peakBytes(), 50 * kMiB);  // a row of its tiles alone is 56 MiB
    }
}

// A large HEIF's thumbnail comes from its thumbnail item when that serves, never
// from decoding the whole picture; a small one's from the picture, as for any file.
TEST(DecoderBoundsTest, LargeHeifThumbnailsComeFromTheirThumbnailItem) {
    const Bitmap grey = test::solidImage(5120, 3840, 128, 128, 128), red = test::solidImage(5120, 3840, 220, 30, 30);
    ASSERT_GT(std::int64_t(grey.width()) * grey.height(), kHeifThumbnailFullDecodePixels);
    auto large = ImageSource::fromData(test::makeHeic(grey, {}, 1, {.from = &red, .side = 400}));
    ASSERT_TRUE(large);
    std::size_t peak = 0;
    const auto thumbnail = [&] {
        test::AllocationWatch watch;
        auto made = large->thumbnail({.maxPixelSize = 320, .useEmbedded = true});
        peak = watch.peakBytes();
        return made;
    }();
    ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
    EXPECT_EQ(thumbnail->width(), 320);
    EXPECT_EQ(thumbnail->height(), 240);
    EXPECT_GT(test::rgbaAt(*thumbnail, 100, 100).r, 180);
    if (test::AllocationWatch::available()) {
        EXPECT_LT(peak, 16 * kMiB);  // the picture's own pixels alone are 75 MiB
    }
    // Too small a thumbnail item for the request: the picture it is.
    const auto larger = large->thumbnail({.maxPixelSize = 480, .useEmbedded = true});
    ASSERT_TRUE(larger);
    EXPECT_NEAR(test::rgbaAt(*larger, 100, 100).r, 128, 4);

    const Bitmap smallRed = test::solidImage(640, 480, 220, 30, 30);
    auto small = ImageSource::fromData(test::makeHeic(test::solidImage(640, 480, 128, 128, 128), {}, 1,
                                                      {.from = &smallRed, .side = 400}));
    ASSERT_TRUE(small);
    const auto fromPicture = small->thumbnail({.maxPixelSize = 320, .useEmbedded = true});
    ASSERT_TRUE(fromPicture);
    EXPECT_NEAR(test::rgbaAt(*fromPicture, 100, 100).r, 128, 4);
}

// A description tag stating millions of records in a few bytes is never handed to
// lcms2 (which would allocate them all); sound profiles keep their description.
TEST(DecoderBoundsTest, ProfileDescriptionStatingMoreRecordsThanItHoldsIsNotRead) {
    const QByteArray profile = readFixture(QStringLiteral("hostile/icc-mluc-8m-records.icc"));
    ASSERT_FALSE(profile.isEmpty());
    test::AllocationWatch watch;
    EXPECT_TRUE(imageio::iccProfileDescription(profile).isEmpty());
    auto image = Bitmap::allocate(4, 4).value();
    (void)imageio::convertToSRGB(image, profile);
    if (test::AllocationWatch::available()) {
        EXPECT_LT(watch.peakBytes(), 8 * kMiB);
    }
    EXPECT_TRUE(imageio::iccProfileDescription(imageio::sRGBProfileBytes()).contains(QLatin1String("sRGB")));
}

// A file whose header promises far more than its data: the declared size is
// raised in place, the data left as it is.
// Where the frame header's height is stored (its component count follows the width).
qsizetype frameHeightOffset(const QByteArray& jpeg) {
    for (qsizetype i = 2; i + 4 < jpeg.size();) {
        const auto marker = std::uint8_t(jpeg[i + 1]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) return i + 5;
        i += 2 + ((std::uint8_t(jpeg[i + 2]) << 8) | std::uint8_t(jpeg[i + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

QByteArray withJpegSize(QByteArray jpeg, int width, int height) {
    const qsizetype at = frameHeightOffset(jpeg);
    jpeg[at] = char(height >> 8), jpeg[at + 1] = char(height & 255);
    jpeg[at + 2] = char(width >> 8), jpeg[at + 3] = char(width & 255);
    return jpeg;
}

TEST(DecoderBoundsTest, DataThatEndsEarlyIsATruncationForEveryFormat) {
    const Bitmap noise = test::noisePattern(300, 200);
    const QByteArray jpeg = test::makeJpeg(noise, {}, 90);
    // Scan data cut short, then a proper end marker: the library would fill the
    // rest with grey and call it a success.
    const QByteArray jpegEndsAtMarker = jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
    const QByteArray png = test::makePng(noise);
    auto tiff = writeTiff(noise, {});
    ASSERT_TRUE(tiff);
    const QByteArray webp = encodeWithOpenCV(noise, ".webp", {cv::IMWRITE_WEBP_QUALITY, 90});
    const QByteArray webpLossless = encodeWithOpenCV(noise, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101});

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"JPEG ending at a marker", jpegEndsAtMarker},
        {"JPEG declaring 60000x8000 over 300x200 of data", withJpegSize(jpeg, 60000, 8000)},
        {"PNG cut in its data", png.left(png.size() * 2 / 3)},
        {"TIFF cut in its data", tiff->left(tiff->size() / 2)},
        {"WebP cut in its data", webp.left(webp.size() * 2 / 3)},
        {"lossless WebP cut in its data", webpLossless.left(webpLossless.size() * 2 / 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(c.bytes);
        if (!source) {
            EXPECT_EQ(source.error().kind, ImageIOError::Kind::truncated) << source.error().message.toStdString();
            continue;
        }
        test::AllocationWatch watch;
        auto image = source->decode();
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, ImageIOError::Kind::truncated) << image.error().message.toStdString();
        auto thumbnail = source->thumbnail({.maxPixelSize = 64});
        ASSERT_FALSE(thumbnail);
        EXPECT_EQ(thumbnail.error().kind, ImageIOError::Kind::truncated);
        if (test::AllocationWatch::available()) {
            EXPECT_LT(watch.peakBytes(), 16 * kMiB);
        }
    }
}

TEST(DecoderBoundsTest, JpegHeadersAreCheckedBeforeDecompressing) {
    const QByteArray jpeg = test::makeJpeg(test::noisePattern(64, 48), {}, 90);
    for (int components : {2, 5}) {
        QByteArray bytes = jpeg;
        bytes[frameHeightOffset(jpeg) + 4] = char(components);
        auto source = ImageSource::fromData(bytes);
        ASSERT_FALSE(source) << components;
        EXPECT_EQ(source.error().kind, ImageIOError::Kind::corrupt);
    }
    // A progressive file keeps every coefficient until its last scan: 20000 × 20000
    // without subsampling is within the pixel budget but needs 2.4 GB of them. The
    // 30 MB of padding inside its last scan pay for the size, so only the memory
    // budget refuses it.
    const QByteArray progressive =
        encodeWithOpenCV(test::noisePattern(64, 64), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90, cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    QByteArray huge = withJpegSize(progressive, 20000, 20000);
    const qsizetype at = frameHeightOffset(huge);
    for (int c = 0; c < 3; ++c) huge[at + 6 + 3 * c] = char(0x11);  // sampling factors 1×1
    huge.insert(huge.size() - 2, QByteArray(30 << 20, '\0'));  // before the end marker
    auto source = ImageSource::fromData(huge);
    ASSERT_TRUE(source);
    test::AllocationWatch watch;
    auto image = source->decode();
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().kind, ImageIOError::Kind::tooLarge) << image.error().message.toStdString();
    if (test::AllocationWatch::available()) {
        EXPECT_LT(watch.peakBytes(), 16 * kMiB);
    }
}

TEST(DecoderBoundsTest, ThumbnailsNeverHoldTheFullSize) {
    // Smooth content so that the reduced decodes can be compared with a full
    // decode shrunk afterwards.
    Bitmap image = *Bitmap::allocate(1600, 1200);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t* p = image.mutableRow(y) + std::size_t(x) * 4;
            p[0] = std::uint8_t(x * 255 / 1600), p[1] = std::uint8_t(y * 255 / 1200), p[2] = std::uint8_t((x + y) % 256);
            p[3] = std::uint8_t(x < 800 ? 255 : 128 + (y % 128));
        }
    const Bitmap opaque = [&] {
        Bitmap copy = image;
        std::uint8_t* p = copy.mutableBits();
        for (std::int64_t i = 3; i < copy.byteCount(); i += 4) p[i] = 255;
        return copy;
    }();
    auto tiff = writeTiff(image, {});
    ASSERT_TRUE(tiff);
    // A camera's HEIF grid: tiles of 128², the canvas cut from the last column and row;
    // one whose tiles are own copies of three tiles in turn; one turned a quarter
    // (its 'irot'), which is still reduced tile by tile.
    const auto heifGrid = [&](bool repeated, int quarterTurns = 0) {
        test::HeifLayout layout;
        std::vector<int> tiles;
        for (int top = 0; top < opaque.height(); top += 128)
            for (int left = 0; left < opaque.width(); left += 128) {
                const int t = int(tiles.size());
                const int from = repeated ? (t % 3) * 128 : left, fromTop = repeated ? 512 : top;
                Bitmap tile = *Bitmap::allocate(128, 128);
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x)
                        std::memcpy(tile.mutableRow(y) + x * 4,
                                    opaque.row(std::min(fromTop + y, opaque.height() - 1)) +
                                        std::size_t(std::min(from + x, opaque.width() - 1)) * 4,
                                    4);
                tiles.push_back(layout.coded(tile));
            }
        const int grid = layout.grid((opaque.width() + 127) / 128, (opaque.height() + 127) / 128, tiles,
                                     std::uint32_t(opaque.width()), std::uint32_t(opaque.height()));
        layout.rotate(grid, quarterTurns);
        return layout.file(grid);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"PNG with alpha", test::makePng(image)},
        {"TIFF with alpha", *tiff},
        {"lossy WebP", encodeWithOpenCV(opaque, ".webp", {cv::IMWRITE_WEBP_QUALITY, 95})},
        {"JPEG", test::makeJpeg(opaque, {}, 95)},
        {"HEIF grid", heifGrid(false)},
        {"HEIF grid of repeated tiles", heifGrid(true)},
        {"HEIF grid turned a quarter", heifGrid(false, 1)},
        {"HEIF grid turned three quarters", heifGrid(false, 3)},
    };
    const std::size_t fullBytes = std::size_t(image.byteCount());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::fromData(c.bytes);
        ASSERT_TRUE(source);
        std::size_t largest = 0;
        auto thumbnail = [&] {
            test::AllocationWatch watch;
            auto result = source->thumbnail({.maxPixelSize = 200});
            largest = watch.largestAllocation();
            return result;
        }();
        ASSERT_TRUE(thumbnail) << thumbnail.error().message.toStdString();
        const bool upright = source->pixelWidth() > source->pixelHeight();
        EXPECT_EQ(thumbnail->width(), upright ? 200 : 150);
        EXPECT_EQ(thumbnail->height(), upright ? 150 : 200);
        if (test::AllocationWatch::available()) {
            EXPECT_LT(largest, fullBytes / 8);
        }
        auto full = source->decode();
        ASSERT_TRUE(full);
        EXPECT_LT(meanDifference(*thumbnail, bitmapFittingLongSide(*full, 200)), 2.0);
    }
}

TEST(DecoderBoundsTest, FullDecodesMatchLibjpegsDefaultDecode) {
    // The checks before decoding change no pixel: the full decode is libjpeg's
    // default one (accurate transform, smooth upsampling), as OpenCV also asks for.
    const QByteArray jpeg = test::makeJpeg(test::noisePattern(333, 217), {}, 85);
    auto decoded = ImageSource::fromData(jpeg)->decode();
    ASSERT_TRUE(decoded);
    const std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    cv::Mat bgr = cv::imdecode(bytes, cv::IMREAD_COLOR), rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    ASSERT_EQ(rgba.cols, decoded->width());
    ASSERT_EQ(rgba.rows, decoded->height());
    Bitmap reference = *Bitmap::allocate(rgba.cols, rgba.rows);
    for (int y = 0; y < rgba.rows; ++y) std::memcpy(reference.mutableRow(y), rgba.ptr(y), std::size_t(rgba.cols) * 4);
    EXPECT_EQ(*decoded, reference);
}

TEST(DecoderBoundsTest, ThumbnailsComeFromThePictureNotItsEmbeddedPreview) {
    // A 3:2 photo, plain grey, whose Exif preview (160×120, 4:3) shows coloured
    // quadrants: a preview from before an edit, with bars.
    const QByteArray photo = test::makeJpeg(test::solidImage(600, 400, 128, 128, 128), {}, 90,
                                            {.exifThumbnail = true, .makerNote = false, .iccProfile = {}});
    EXPECT_LT(photo.size(), 16 * 1024);
    auto source = ImageSource::fromData(photo);
    ASSERT_TRUE(source);
    ASSERT_FALSE(imageio::exifThumbnail(imageio::readJpegHeader(photo)->exif).isEmpty());
    for (int size : {100, 160, 320}) {
        SCOPED_TRACE(size);
        auto thumbnail = source->thumbnail({.maxPixelSize = size, .useEmbedded = true});
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width(), size);
        EXPECT_EQ(thumbnail->height(), size * 2 / 3);
        EXPECT_NEAR(test::rgbaAt(*thumbnail, 5, 5).r, 128, 3);
        EXPECT_NEAR(test::rgbaAt(*thumbnail, 5, 5).g, 128, 3);
    }
    // When the picture cannot be decoded, the preview serves only if it has the
    // picture's shape.
    const QByteArray cutPhoto = photo.left(photo.size() - 200);
    auto cut = ImageSource::fromData(cutPhoto);
    ASSERT_TRUE(cut);
    ASSERT_FALSE(cut->decode());
    EXPECT_FALSE(cut->thumbnail({.maxPixelSize = 100, .useEmbedded = true}));

    const QByteArray sameShape = test::makeJpeg(test::solidImage(640, 480, 128, 128, 128), {}, 90,
                                                {.exifThumbnail = true, .makerNote = false, .iccProfile = {}});
    auto cutSameShape = ImageSource::fromData(sameShape.left(sameShape.size() - 200));
    ASSERT_TRUE(cutSameShape);
    auto embedded = cutSameShape->thumbnail({.maxPixelSize = 100, .useEmbedded = true});
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->width(), 100);
    EXPECT_GT(test::rgbaAt(*embedded, 10, 10).r, 200);  // the preview's red quadrant
    EXPECT_FALSE(cutSameShape->thumbnail({.maxPixelSize = 320, .useEmbedded = true}));  // too small
    EXPECT_FALSE(cutSameShape->thumbnail({.maxPixelSize = 100, .useEmbedded = false}));
}

}  // namespace
}  // namespace quill
