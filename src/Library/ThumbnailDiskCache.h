#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Render/ThumbnailDiskCaching.h"

#include <QString>

#include <cstdint>
#include <optional>

// The grid thumbnails kept on disk, shared by every window and every launch.
//
// FOLDER. AppPaths::thumbnailsDirectory(): <Caches>/<bundle id>/Thumbnails/v2,
// owner-only (0700) when this cache creates it.
//
// FILES. <key>.jpg, one JPEG at quality 0.82 without the source's metadata, at
// the thumbnail's pixel size (at most 320 on the longer side); a thumbnail with
// any pixel not fully opaque is kept as <key>.png instead, since JPEG has no alpha
// and its transparent parts would come back black. One entry a key: storing one
// form deletes the other; loading reads the PNG first, then the JPEG (so entries
// written before transparent ones were kept apart still serve). The key is the
// SHA-256, as 64 lowercase hexadecimal digits, of the UTF-8 text
//     <cleaned absolute path>|<modification time>|<size in bytes>|320
// where the time is seconds since 1970 in the shortest fixed decimal that reads
// back exactly, with ".0" after a whole number. A source that cannot be stat'ed
// counts as time "0.0" and size 0. So a photo that changes in time or size gets
// a new key and never shows a stale thumbnail; one rewritten with the same size
// and time keeps its old one.
//
// Because the key follows the file, an operation that renames, moves, trashes or
// rewrites a photo takes keyFor() BEFORE it acts and calls removeKey() after it
// succeeded; remove(path) only finds the thumbnail of the file as it is now.
//
// SIZE. The first use in a process starts trim() to kThumbnailDiskCacheByteLimit
// on a worker thread: the files least recently used go first (a hit refreshes a
// file's modification time).
//
// FAILURES are silent: no folder, a failed write or delete changes nothing; a
// cache file that cannot be decoded is deleted and the source decoded again.
// Writes are atomic, so a reader sees an old file or a new one, never a part.
//
// THREADS. Stateless: any thread, any number at once, without a lock.
namespace quill {

inline constexpr std::int64_t kThumbnailDiskCacheByteLimit = std::int64_t(1) << 30;  // 1 GiB
inline constexpr int kThumbnailDiskCacheSize = 320;
inline constexpr double kThumbnailDiskCacheQuality = 0.82;

class ThumbnailDiskCache final : public ThumbnailDiskCaching {
public:
    // The text that is hashed into the key of `sourcePath`.
    static QString keyText(const QString& sourcePath);
    // The modification time as written in the key text ("1718000000.0", "1718000000.25").
    static QString timeText(std::int64_t seconds, std::int64_t nanoseconds);
    static QString key(const QString& sourcePath);
    // The JPEG entry of a key, and the PNG entry of a transparent thumbnail.
    static QString fileForKey(const QString& key);
    static QString transparentFileForKey(const QString& key);
    static QString file(const QString& sourcePath) { return fileForKey(key(sourcePath)); }
    static QString transparentFile(const QString& sourcePath) { return transparentFileForKey(key(sourcePath)); }

    std::optional<Bitmap> load(const QString& sourcePath) override;
    void store(const Bitmap& thumbnail, const QString& sourcePath) override;

    // Deletes the thumbnail of the source under its current key.
    static void remove(const QString& sourcePath) { removeKey(key(sourcePath)); }
    // The key to remove once a rename, move, trash, save or revert has succeeded.
    static QString keyFor(const QString& sourcePath) { return key(sourcePath); }
    static void removeKey(const QString& key);

    // Deletes the least recently used cache files until the folder's entries total at
    // most `byteLimit`. Returns how many files it deleted.
    static int trim(std::int64_t byteLimit = kThumbnailDiskCacheByteLimit);
};

}  // namespace quill
