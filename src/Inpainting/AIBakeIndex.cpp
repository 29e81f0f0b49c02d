/*
 * Keeps the list of cached results in one JSON file and evicts the least recently used when their
 * bytes exceed a limit. A change reads the whole list, edits it in memory and writes it back
 * whole, so the caller must hold the folder lock from the read to the write, or two callers could
 * lose each other's changes. Nothing is kept in memory between calls. The changing functions treat
 * an unreadable file as an empty list, while readSoundIndex tells the two apart so that
 * reconcileLocked can rebuild the list.
 */
#include "Inpainting/AIBakeIndex.h"

#include "Inpainting/AIBakeCacheFiles.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonRead.h"
#include "Platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <limits>

namespace quill::AIBakeDiskCache {
namespace {

// Keeps the fraction of a second, so that two uses within one second still sort in order when
// trimming.
double secondsSince1970Now() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

}  // namespace

// A structural error rejects the whole index, which makes reconcileLocked run again; a well-formed
// entry with a bad key or count is only skipped, and the rest still counts as sound.
std::optional<std::vector<IndexEntry>> readSoundIndex(const QString& folder) {
    std::vector<IndexEntry> entries;
    const auto bytes = readCacheFile(indexPath(folder));
    if (!bytes) return std::nullopt;
    const auto object = parseJsonObject(*bytes);
    if (!object) return std::nullopt;
    JsonReader root(*object);
    QJsonArray array;
    if (!root.require(QStringLiteral("entries"), array)) return std::nullopt;
    QSet<QString> seen;
    for (const QJsonValue& item : array) {
        if (!item.isObject()) return std::nullopt;
        JsonReader reader(item.toObject());
        IndexEntry entry;
        reader.require(QStringLiteral("key"), entry.key);
        reader.require(QStringLiteral("sourcePathHash"), entry.sourcePathHash);
        reader.require(QStringLiteral("lastAccess"), entry.lastAccess);
        reader.require(QStringLiteral("byteCount"), entry.byteCount);
        // The reader remembers a failed require, so one check covers all four fields.
        if (!reader.ok()) return std::nullopt;
        if (!isValidKey(entry.key) || entry.byteCount < 0) {
            qCWarning(logCategory("AIBakeCache")) << "dropping an invalid index entry";
            continue;
        }
        if (seen.contains(entry.key)) continue;  // one entry per key: the first one counts, as in touch
        // The key is recorded before the entry is moved from, since its string may be empty
        // afterwards.
        seen.insert(entry.key);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<IndexEntry> readIndex(const QString& folder) { return readSoundIndex(folder).value_or(std::vector<IndexEntry>{}); }

void writeIndex(const QString& folder, const std::vector<IndexEntry>& entries) {
    QJsonArray array;
    for (const IndexEntry& entry : entries) {
        array.append(QJsonObject{{QStringLiteral("key"), entry.key},
                                 {QStringLiteral("sourcePathHash"), entry.sourcePathHash},
                                 {QStringLiteral("lastAccess"), entry.lastAccess},
                                 {QStringLiteral("byteCount"), entry.byteCount}});
    }
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("entries"), array}}).toJson(QJsonDocument::Compact);
    (void)AppPaths::ensurePrivateDirectory(folder);
    writeCacheFile(indexPath(folder), json);
}

void dropIndexEntry(const QString& folder, const QString& key) {
    std::vector<IndexEntry> entries = readIndex(folder);
    const auto before = entries.size();
    std::erase_if(entries, [&](const IndexEntry& e) { return e.key == key; });
    if (entries.size() != before) writeIndex(folder, entries);
}

void touchIndexEntryLocked(const QString& folder, const QString& key, const QString& hash, qint64 byteCount) {
    std::vector<IndexEntry> entries = readIndex(folder);
    const double now = secondsSince1970Now();
    // readIndex leaves at most one entry per key, so the first match is the only one.
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.key == key; });
    if (it != entries.end()) {
        it->lastAccess = now;
        it->byteCount = byteCount;
        it->sourcePathHash = hash;
    } else {
        entries.push_back(IndexEntry{key, hash, now, byteCount});
    }
    writeIndex(folder, entries);
}

// With byte counts 40, 30 and 50 from oldest to newest and a limit of 90, the total is 120;
// removing the 40 leaves 80, and the loop stops there.
void trimToLimitLocked(const QString& folder, qint64 limit) {
    std::vector<IndexEntry> entries = readIndex(folder);
    qint64 total = 0;
    for (const IndexEntry& e : entries) {
        // Byte counts come from a file: saturate rather than overflow on absurd ones.
        if (__builtin_add_overflow(total, e.byteCount, &total)) total = std::numeric_limits<qint64>::max();
    }
    if (total <= limit) return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.lastAccess < b.lastAccess; });
    std::size_t evicted = 0;
    // The size check ends the loop when a negative limit cannot be met even by an empty list.
    while (evicted < entries.size() && total > limit) {
        // Files go before the index is rewritten: a stop in between leaves listed entries without
        // an image, which reconcileLocked drops later.
        removeEntryFiles(folder, entries[evicted].key);
        total -= entries[evicted].byteCount;
        ++evicted;
    }
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(evicted));
    writeIndex(folder, entries);
}

}  // namespace quill::AIBakeDiskCache
