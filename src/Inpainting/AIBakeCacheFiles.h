#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// The files of the AI result cache folder, internal to AIBakeDiskCache: per entry
// "<key>.png" (JPEG data despite the name; read by content) and "<key>.json" (the
// entry record), beside "index.json". Files are written atomically and private
// (mode 0600). Any thread; the caller holds the folder lock for anything that must
// agree with the index.
namespace quill::AIBakeDiskCache {

// Keys become file names; anything but 64 lowercase hexadecimal digits could
// name a file outside the folder.
bool isValidKey(const QString& key);

QString imagePath(const QString& folder, const QString& key);
// Where a store puts an entry's new image until its record is written:
// "<key>.png.next" (see AIBakeDiskCache::store).
QString nextImagePath(const QString& folder, const QString& key);
QString recipePath(const QString& folder, const QString& key);
QString indexPath(const QString& folder);

// The whole file, or none when it is missing, not a regular file, larger than
// any entry may be, or does not read.
std::optional<QByteArray> readCacheFile(const QString& path);
// Atomic replacement; a failure is logged and leaves the previous file intact.
bool writeCacheFile(const QString& path, const QByteArray& bytes);
// Modification time in seconds since 1970 (with nanoseconds) and size of the
// file at `path`; 0 for what cannot be read.
std::pair<double, qint64> fileDateAndSize(const QString& path);
// Removes an entry's image, pending image and record; does nothing for an invalid key.
void removeEntryFiles(const QString& folder, const QString& key);

}  // namespace quill::AIBakeDiskCache
