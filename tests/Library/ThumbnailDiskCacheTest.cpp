/*
 * Checks the on-disk thumbnail cache with real image files in temporary folders. A test writes or
 * copies a source, lets loadThumbnailImage build the thumbnail and leave it in the cache, then
 * reads it back through a ThumbnailDiskCache. The name of a cache file follows from the source's
 * path, modification time and size at the moment of the call, so touching, rewriting or renaming a
 * source cuts it off from its old entry. Damaged entries, removal by a saved key and trimming to a
 * size limit come last.
 */
#include "Library/ThumbnailDiskCache.h"

#include "Library/ThumbnailImageLoading.h"
#include "Platform/AppPaths.h"
#include "Render/ImageOpenPreviewPayload.h"
#include "Support/ImageFixtures.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quill;

namespace {

// Sets access and modification time alike, to the nanosecond. A failed ASSERT here returns from
// this helper only; the calling test goes on.
void setModified(const QString& path, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The default 400×200 is larger than the 320 limit on the long side, so its thumbnail is really
// scaled down, to 320×160.
QString photo(const test::TempDir& dir, const QString& name, int width = 400, int height = 200, const test::ExifTags& tags = {}) {
    return test::writeFixture(dir.file(name), test::makeJpeg(test::quadrantPattern(width, height), tags));
}

}  // namespace

TEST(ThumbnailDiskCache, KeysFollowPathTimeAndSize) {
    test::IsolatedEnvironment env;
    // The fraction loses its trailing zeros but keeps at least one digit: 0 ns gives ".0" and
    // 250,000,000 ns gives ".25".
    EXPECT_EQ(ThumbnailDiskCache::timeText(1718000000, 0), "1718000000.0");
    EXPECT_EQ(ThumbnailDiskCache::timeText(1718000000, 250'000'000), "1718000000.25");

    // A source that cannot be read: time 0.0, size 0, and still one key per path.
    EXPECT_EQ(ThumbnailDiskCache::keyText("/nonexistent/thumbs/./a.jpg"), "/nonexistent/thumbs/a.jpg|0.0|0|320");
    // Pins the finished key. If the way keys are made changes, this fails, and thumbnails already
    // on disk would no longer be found.
    EXPECT_EQ(ThumbnailDiskCache::key("/nonexistent/thumbs/a.jpg"),
              "f39a12fb783d7a181abec5b4e362453b157d8c10ea7abef1759369edf44ebd83");
    // Neither file exists, so time and size are equal and the path alone keeps the keys apart.
    EXPECT_NE(ThumbnailDiskCache::key("/nonexistent/thumbs/a.jpg"), ThumbnailDiskCache::key("/nonexistent/thumbs/b.jpg"));

    test::TempDir dir;
    const QString source = photo(dir, "p.jpg");
    // Must come after the file is written, since writing sets the time anew.
    setModified(source, 1718000000, 250'000'000);
    EXPECT_EQ(ThumbnailDiskCache::keyText(source),
              QStringLiteral("%1|1718000000.25|%2|320").arg(source).arg(QFileInfo(source).size()));
    EXPECT_EQ(ThumbnailDiskCache::file(source),
              AppPaths::caches() + "/org.quillmarrow.Quillmarrow/Thumbnails/v2/" + ThumbnailDiskCache::key(source) + ".jpg");
}

TEST(ThumbnailDiskCache, StoresUprightThumbnailsAndNeverServesAChangedPhotosOldOne) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    // Orientation 6 means a quarter turn: 400×200 stands as 200×400, and fitting 400 to 320 gives
    // 160×320.
    const QString source = photo(dir, "turned.jpg", 400, 200, {{"Exif.Image.Orientation", "6"}});

    const auto thumbnail = loadThumbnailImage(source);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 160);  // upright: the 400×200 photo stands on its side
    EXPECT_EQ(thumbnail->height(), 320);
    const QString cached = ThumbnailDiskCache::file(source);
    ASSERT_TRUE(QFileInfo::exists(cached));
    // In Qt's permission flags the low two hex digits are the group's and everyone else's rights;
    // the mask must find none of them.
    EXPECT_EQ(QFileInfo(AppPaths::thumbnailsDirectory()).permissions() & 0x0077, 0);  // owner only

    ThumbnailDiskCache disk;
    const auto hit = disk.load(source);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->width(), 160);

    // A new modification time or size means a new key: the old thumbnail is not used.
    setModified(source, 1'600'000'000);
    // The key is worked out from the file as it is now, so the entry stored under the former time
    // is simply not found.
    EXPECT_FALSE(disk.load(source));
    test::writeFixture(source, test::makeJpeg(test::solidImage(400, 200, 0, 0, 255)));
    EXPECT_FALSE(disk.load(source));

    // An undecodable source gives none and stores nothing.
    const QString broken = test::writeFixture(dir.file("broken.jpg"), "not a jpeg");
    EXPECT_FALSE(loadThumbnailImage(broken));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::file(broken)));
}

TEST(ThumbnailDiskCache, TransparentThumbnailsKeepTheirAlphaAndOlderJpegEntriesStillServe) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    // A cut-out: a round picture with fully transparent corners.
    const QString source = dir.file("cutout.png");
    // Copied to the temporary folder, so the key belongs to a path used by this test alone.
    ASSERT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("multiexp/dog-cutout.png")), source));
    ASSERT_TRUE(loadThumbnailImage(source));
    // One key can name two files, one for thumbnails with transparency and one for opaque ones;
    // just the fitting one may exist.
    EXPECT_TRUE(QFileInfo::exists(ThumbnailDiskCache::transparentFile(source)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::file(source)));
    ThumbnailDiskCache disk;
    const auto hit = disk.load(source);  // as the next launch reads it
    ASSERT_TRUE(hit);
    // The pixel checks below rely on this size: 0 and 31 are corners, 16 is the middle.
    ASSERT_EQ(hit->width(), 32);
    EXPECT_EQ(test::rgbaAt(*hit, 0, 0).a, 0);
    EXPECT_EQ(test::rgbaAt(*hit, 31, 31).a, 0);
    EXPECT_EQ(test::rgbaAt(*hit, 16, 16).a, 255);

    // An opaque photo keeps its JPEG entry, and an entry written as JPEG before serves
    // as it is; storing the other form replaces it, removing a key removes either.
    const QString opaque = photo(dir, "opaque.jpg");
    ASSERT_TRUE(loadThumbnailImage(opaque));
    EXPECT_TRUE(QFileInfo::exists(ThumbnailDiskCache::file(opaque)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::transparentFile(opaque)));
    ASSERT_TRUE(disk.load(opaque));
    // Stores the cut-out's thumbnail under the opaque photo's key. The form follows the image
    // being stored, not the source, and the JPEG entry has to go so that the key does not keep two
    // answers.
    disk.store(*hit, opaque);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::file(opaque)));
    EXPECT_EQ(test::rgbaAt(*disk.load(opaque), 0, 0).a, 0);
    // Removal by path works here because both sources are still in place and unchanged, so their
    // keys come out the same as when stored.
    ThumbnailDiskCache::remove(opaque);
    ThumbnailDiskCache::remove(source);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::transparentFile(opaque)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::transparentFile(source)));
}

TEST(ThumbnailDiskCache, CameraRawFilesShowTheirEmbeddedPreviewOrTheirSensorData) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    const auto copy = [&](const char* fixture, const char* name) {
        const QString path = dir.file(QLatin1String(name));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns the path.
        EXPECT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("raw/") + QLatin1String(fixture)), path));
        return path;
    };
    const QString nef = copy("preview.nef", "DSC_0001.nef");
    const auto thumbnail = loadThumbnailImage(nef);
    ASSERT_TRUE(thumbnail);
    // Already below 320 on its long side, the preview is turned but not enlarged.
    EXPECT_EQ(thumbnail->width(), 64);  // the 96×64 preview, upright
    EXPECT_EQ(thumbnail->height(), 96);
    ThumbnailDiskCache disk;
    const auto hit = disk.load(nef);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->height(), 96);

    // Without a preview the sensor data is decoded and cached like any thumbnail.
    const QString bare = copy("no-preview.dng", "bare.dng");
    const auto decoded = loadThumbnailImage(bare);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 48);
    EXPECT_TRUE(QFileInfo::exists(ThumbnailDiskCache::file(bare)));

    // A RAW file nothing here reads has no thumbnail (the cell keeps its placeholder) and nothing cached.
    const QString unreadable = test::writeFixture(dir.file("notes.dng"), "plain text, no image");
    // The extension does not decide: the content has to be readable as an image.
    EXPECT_FALSE(loadThumbnailImage(unreadable));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailDiskCache::file(unreadable)));
}

TEST(ThumbnailDiskCache, ACorruptCacheFileIsDroppedAndRebuilt) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    const QString source = photo(dir, "p.jpg");
    ASSERT_TRUE(loadThumbnailImage(source));
    const QString cached = ThumbnailDiskCache::file(source);
    // The source is untouched, so its key stays the same and each round damages the very file the
    // next load will look for.
    for (const QByteArray& junk : {QByteArray("garbage"), QByteArray(), QByteArray::fromHex("ffd8ffe000104a464946")}) {
        test::writeFixture(cached, junk);
        ThumbnailDiskCache disk;
        EXPECT_FALSE(disk.load(source));
        // The failed load deletes the entry itself; otherwise every later load would meet the same
        // bad file.
        EXPECT_FALSE(QFileInfo::exists(cached));
        const auto rebuilt = loadThumbnailImage(source);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->width(), 320);
        // The rebuilt thumbnail was also written back under the same key.
        EXPECT_TRUE(disk.load(source));
    }
}

TEST(ThumbnailDiskCache, KeyTakenBeforeARenameRemovesTheOldFile) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    const QString source = photo(dir, "old.jpg");
    ASSERT_TRUE(loadThumbnailImage(source));
    const QString oldFile = ThumbnailDiskCache::file(source);

    // The key holds path, time and size, so it has to be taken while the file still has its old
    // name. Afterwards the old path counts as unreadable, with time 0.0 and size 0, and gives a
    // different key.
    const QString key = ThumbnailDiskCache::keyFor(source);
    ASSERT_TRUE(QFile::rename(source, dir.file("new.jpg")));
    ThumbnailDiskCache::remove(source);  // after the rename the key no longer finds it
    EXPECT_TRUE(QFileInfo::exists(oldFile));
    ThumbnailDiskCache::removeKey(key);
    EXPECT_FALSE(QFileInfo::exists(oldFile));
}

TEST(ThumbnailDiskCache, TrimRemovesLeastRecentlyUsedFirst) {
    test::IsolatedEnvironment env;
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(AppPaths::thumbnailsDirectory()));
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        // Any text will do as a key here, since no source photo is involved; each file is 1000
        // bytes.
        files << test::writeFixture(ThumbnailDiskCache::fileForKey(QString::number(i)), QByteArray(1000, 'x'));
        setModified(files.back(), 1'700'000'000 + i);
    }
    // Age is judged by modification time. The first file is now the newest, so the order from
    // oldest is 1, 2, 3, 0.
    setModified(files[0], 1'800'000'000);  // used last

    // The four files add up to exactly 4000 bytes, and a total equal to the limit removes nothing.
    EXPECT_EQ(ThumbnailDiskCache::trim(4000), 0);
    // Dropping file 1 leaves 3000, still over 2500; dropping file 2 leaves 2000, which fits. The
    // result is the number of files removed.
    EXPECT_EQ(ThumbnailDiskCache::trim(2500), 2);
    EXPECT_TRUE(QFileInfo::exists(files[0]));
    EXPECT_FALSE(QFileInfo::exists(files[1]));
    EXPECT_FALSE(QFileInfo::exists(files[2]));
    EXPECT_TRUE(QFileInfo::exists(files[3]));
}
