#include "Platform/ImageIO/EmbeddedPreview.h"

#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quill {
namespace {

// tests/fixtures/raw/preview.nef (written by make_fixtures.py there): a 96×64 JPEG
// preview of quadrants red, green, blue and white beside a grey 24×16 thumbnail,
// orientation 6. no-preview.dng holds sensor data only.
QString rawFixture(const char* name) { return test::fixturePath(QStringLiteral("raw/") + QLatin1String(name)); }

void expectColour(const Bitmap& image, int x, int y, test::Rgba expected) {
    const test::Rgba p = test::rgbaAt(image, x, y);
    EXPECT_LE(std::abs(p.r - expected.r) + std::abs(p.g - expected.g) + std::abs(p.b - expected.b), 12)
        << "at " << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
}

constexpr test::Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

}  // namespace

TEST(EmbeddedPreviewTest, TheLargestPreviewComesUprightAndFitted) {
    const QString nef = rawFixture("preview.nef");
    auto upright = embeddedPreviewThumbnail(nef, 320);
    ASSERT_TRUE(upright) << upright.error().message.toStdString();
    // The JPEG, not the grey thumbnail; never enlarged; turned a quarter clockwise.
    EXPECT_EQ(upright->width(), 64);
    EXPECT_EQ(upright->height(), 96);
    expectColour(*upright, 8, 8, kBlue);
    expectColour(*upright, 56, 8, kRed);
    expectColour(*upright, 8, 88, kWhite);
    expectColour(*upright, 56, 88, kGreen);

    auto stored = embeddedPreviewThumbnail(nef, 48, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 48);
    EXPECT_EQ(stored->height(), 32);
    expectColour(*stored, 4, 4, kRed);
    expectColour(*stored, 44, 28, kWhite);
}

TEST(EmbeddedPreviewTest, APreviewThatCannotBeDecodedGivesWayToTheNextSmaller) {
    QFile file(rawFixture("preview.nef"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The JPEG preview is the first block after the header: spoil its markers.
    ASSERT_EQ(bytes.mid(8, 3), QByteArray("\xFF\xD8\xFF"));
    bytes.replace(8, 64, QByteArray(64, '\0'));
    test::TempDir dir;
    auto grey = embeddedPreviewThumbnail(test::writeFixture(dir.file("spoilt.nef"), bytes), 320);
    ASSERT_TRUE(grey) << grey.error().message.toStdString();
    EXPECT_EQ(grey->width(), 16);
    EXPECT_EQ(grey->height(), 24);
    expectColour(*grey, 8, 12, {128, 128, 128, 255});
}

TEST(EmbeddedPreviewTest, FilesWithoutAReadablePreviewFailClearly) {
    test::TempDir dir;
    const struct {
        QString path;
        ImageIOError::Kind kind;
    } cases[] = {
        {rawFixture("no-preview.dng"), ImageIOError::Kind::unsupportedFormat},
        {test::writeFixture(dir.file("notes.cr2"), "plain text, no image"), ImageIOError::Kind::unsupportedFormat},
        {test::writeFixture(dir.file("empty.nef"), ""), ImageIOError::Kind::unsupportedFormat},
        {dir.file("missing.nef"), ImageIOError::Kind::unreadable},
    };
    for (const auto& c : cases) {
        auto thumbnail = embeddedPreviewThumbnail(c.path, 320);
        ASSERT_FALSE(thumbnail) << c.path.toStdString();
        EXPECT_EQ(thumbnail.error().kind, c.kind) << c.path.toStdString();
        EXPECT_TRUE(thumbnail.error().message.contains(c.path.section('/', -1))) << thumbnail.error().message.toStdString();
    }
    // A JPEG's small Exif thumbnail is found too: the function itself does not judge the file.
    const QString jpeg = test::writeFixture(dir.file("p.jpg"), test::makeJpeg(test::quadrantPattern(400, 300), {}, 90, {.exifThumbnail = true}));
    auto exif = embeddedPreviewThumbnail(jpeg, 320);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->width(), 160);
}

}  // namespace quill
