#pragma once
#include <QString>

#include <optional>
#include <vector>

// "index.json" of the AI result cache folder, internal to AIBakeDiskCache:
// {"entries": [{"key", "sourcePathHash", "lastAccess", "byteCount"}]}, one entry
// per key, lastAccess in seconds since 1970. Every function here runs with the
// folder locked (AIBakeFolderLock) and never throws.
namespace quill::AIBakeDiskCache {

struct IndexEntry {
    QString key;
    QString sourcePathHash;
    double lastAccess = 0;
    qint64 byteCount = 0;
};

// An index that does not read or decode is an empty one. Entries whose key is not
// a valid key, or whose byte count is negative, are dropped: they could only come
// from a damaged or crafted file and would name foreign files or block eviction.
// Of several entries with one key the first counts.
// The index as stored; none when it is missing or does not read whole.
std::optional<std::vector<IndexEntry>> readSoundIndex(const QString& folder);
std::vector<IndexEntry> readIndex(const QString& folder);
void writeIndex(const QString& folder, const std::vector<IndexEntry>& entries);
// Removes the key's entry, writing the index only when it listed the key.
void dropIndexEntry(const QString& folder, const QString& key);
// Marks the key used now with its photo's path hash and image size, adding it if new.
void touchIndexEntryLocked(const QString& folder, const QString& key, const QString& hash, qint64 byteCount);
// Evicts the least recently used entries, with their files, until the listed
// bytes are at most `limit`.
void trimToLimitLocked(const QString& folder, qint64 limit);

}  // namespace quill::AIBakeDiskCache
