#include "Inpainting/AIBakeFolderLock.h"

#include "Inpainting/AIBakeCacheFiles.h"
#include "Inpainting/AIBakeEntryRecord.h"
#include "Inpainting/AIBakeIndex.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quill::AIBakeDiskCache {
namespace {

const QLoggingCategory& folderLockLog() { return logCategory("AIBakeCache"); }

QMutex gIndexMutex;
// Folders this process has already brought into line with their index; guarded
// by gIndexMutex.
QSet<QString> gReconciledFolders;

void reconcileLocked(const QString& folder) {
    // Again whenever the index is lost or damaged: the entries it no longer lists
    // would never be evicted.
    if (gReconciledFolders.contains(folder) && readSoundIndex(folder)) return;
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) return;  // nothing stored yet, or not ours to tidy
    gReconciledFolders.insert(folder);

    // Every cache write happens under the lock this caller holds: no temporary in
    // the folder belongs to a write still running.
    removeStaleTemporaries(folder, {}, std::chrono::seconds(0), true);
    // Stores cut short between their record and putting their image in place.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.png.next")}, QDir::Files | QDir::Hidden))
        settlePendingImage(folder, name.left(name.size() - int(sizeof(".png.next") - 1)));

    std::vector<IndexEntry> entries = readIndex(folder);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> present(files.begin(), files.end());
    bool changed = false;
    std::erase_if(entries, [&](const IndexEntry& e) {
        if (present.contains(e.key + QStringLiteral(".png"))) return false;
        QFile::remove(recipePath(folder, e.key));
        changed = true;
        return true;
    });
    QSet<QString> listed;
    for (const IndexEntry& e : entries) listed.insert(e.key);

    for (const QString& name : files) {
        const QString key = name.section(QLatin1Char('.'), 0, 0);
        if (!isValidKey(key) || listed.contains(key)) continue;
        if (name != key + QStringLiteral(".png") && name != key + QStringLiteral(".json")) continue;
        listed.insert(key);  // each unlisted key is decided once, by whichever of its files comes first
        const auto recipeBytes = readCacheFile(recipePath(folder, key));
        const auto record = recipeBytes ? decodeEntryRecord(*recipeBytes) : std::nullopt;
        const auto [modified, size] = fileDateAndSize(imagePath(folder, key));
        if (record && QFileInfo::exists(imagePath(folder, key)) && size == record->imageByteCount) {
            entries.push_back(IndexEntry{key, record->sourcePathHash, modified, size});
            qCInfo(folderLockLog()) << "adopted a cache entry missing from the index";
        } else {
            removeEntryFiles(folder, key);
            qCInfo(folderLockLog()) << "removed an incomplete cache entry missing from the index";
        }
        changed = true;
    }
    if (changed) writeIndex(folder, entries);
}

}  // namespace

FolderLock::FolderLock(const QString& folder) : mutex_(&gIndexMutex) {
    const QString lockFile = folder + QStringLiteral(".lock");
    if (AppPaths::ensurePrivateDirectory(QFileInfo(folder).path())) {
        if (auto lock = FileLock::acquire(lockFile))
            file_.emplace(std::move(*lock));
        else
            qCWarning(folderLockLog()) << lock.error().message;
    }
    reconcileLocked(folder);
}

}  // namespace quill::AIBakeDiskCache
