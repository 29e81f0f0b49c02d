/*
 * Takes one bookmark through renaming, moving, replacing and deleting its folder, then tries input
 * that must be refused. The steps of the first test build on each other: each starts from the
 * folders the one before left, and the bookmark bytes are never renewed.
 */
#include "Platform/Bookmark.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace quill;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Missing parents
// are created too.
QString made(const QString& path) {
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

}  // namespace

TEST(Bookmark, FollowsAFolderThatWasRenamedMovedOrReplaced) {
    test::TempDir dir;
    const QString library = made(dir.file(QStringLiteral("disk/library")));
    const QString photos = made(library + QStringLiteral("/Photos"));
    // Made up front because the later rename into it does not create parent folders.
    made(library + QStringLiteral("/Other"));
    const QByteArray bookmark = makeBookmark(photos).value();
    EXPECT_EQ(bookmarkRecordedPath(bookmark), photos);
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{photos, false}));

    // Renamed in its parent.
    const QString renamed = library + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().rename(photos, renamed));
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{renamed, true}));

    // Moved into a sibling folder.
    const QString moved = library + QStringLiteral("/Other/Photos");
    ASSERT_TRUE(QDir().rename(renamed, moved));
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{moved, true}));

    // Moved far away, and another folder made at the old path (a disk mounted again).
    const QString far = made(dir.file(QStringLiteral("elsewhere/a/b/c")));
    ASSERT_TRUE(QDir().rename(moved, far + QStringLiteral("/Photos")));
    made(photos);
    // The path is the recorded one, yet the flag is true because a different folder now stands
    // there. The flag therefore means more than a changed path.
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{photos, true}));

    // Gone.
    ASSERT_TRUE(QDir(photos).removeRecursively());
    // The original folder still exists under elsewhere/a/b/c, but that is too far away to be
    // found.
    EXPECT_EQ(resolveBookmark(bookmark), std::unexpected(BookmarkError::unresolvable));
}

TEST(Bookmark, BytesThatAreNotABookmarkAreRefused) {
    test::TempDir dir;
    // Besides plain garbage there is JSON with missing fields, a number as path, a relative path
    // and an array. The last entry gives its length because it holds a zero byte, which would
    // otherwise end it after two bytes.
    const QByteArray garbage[] = {
        {},
        "garbage",
        "{\"path\": \"/x\"}",
        "{\"path\": 3, \"device\": \"1\", \"inode\": \"2\"}",
        "{\"path\": \"relative\", \"device\": \"1\", \"inode\": \"2\"}",
        "[1, 2]",
        QByteArray("\xff\xfe\x00{", 4),
    };
    for (const QByteArray& data : garbage) {
        EXPECT_EQ(resolveBookmark(data), std::unexpected(BookmarkError::undecodable)) << data.toStdString();
        EXPECT_FALSE(bookmarkRecordedPath(data));
    }
    EXPECT_EQ(makeBookmark(dir.file(QStringLiteral("missing"))), std::unexpected(BookmarkError::notAFolder));
    EXPECT_EQ(makeBookmark(QStringLiteral("relative/path")), std::unexpected(BookmarkError::notAFolder));
}
