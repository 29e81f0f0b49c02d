#pragma once
#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// What lets the program find a folder again after a restart, in place of the
// platform's security-scoped bookmarks: the folder's absolute path plus its
// identity on disk (device and inode, and its birth time where the file system
// records one), as compact JSON bytes.
//
// Resolving, in this order:
//   1. the recorded path is a folder with the recorded identity → that path, not stale;
//   2. a folder with that identity lies near the recorded path (the nearest
//      existing ancestor of the path, searched two folder levels deep, at most
//      maxSearchedFolders folders, links never followed) → its path, stale: the
//      folder was renamed or moved;
//   3. another folder is at the recorded path (a disk mounted again, a folder
//      replaced) → that path, stale;
//   4. otherwise unresolvable.
// "Stale" means the caller should make a new bookmark of the resolved path.
// Resolving never mounts anything, so the platform's second attempt "without
// mounting" is the same call.
//
// Bytes that are not a bookmark (empty, foreign, damaged) give `undecodable`,
// never a crash. Nothing here writes to the disk. Any thread; the search may
// block for as long as listing a few thousand folders takes.
namespace quill {

enum class BookmarkError { notAFolder, undecodable, unresolvable };

struct ResolvedBookmark {
    QString path;
    bool isStale = false;
    bool operator==(const ResolvedBookmark&) const = default;
};

inline constexpr int maxBookmarkSearchedFolders = 2000;

// A bookmark of the folder at `path` (links in the path followed); notAFolder when
// there is no folder there.
std::expected<QByteArray, BookmarkError> makeBookmark(const QString& folderPath);
std::expected<ResolvedBookmark, BookmarkError> resolveBookmark(const QByteArray& data);
// The path recorded in the bookmark, without looking at the disk.
std::optional<QString> bookmarkRecordedPath(const QByteArray& data);

}  // namespace quill
