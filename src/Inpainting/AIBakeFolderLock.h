#pragma once
#include "Platform/FileLock.h"

#include <QMutex>
#include <QString>

#include <optional>

// Exclusive use of the AI result cache folder for one read-modify-write of its
// index with the file writes and deletions that must agree with it; internal to
// AIBakeDiskCache.
//
// Holds a process-wide mutex (lookups run on background threads while the main
// thread stores, trims and invalidates) and, for other running copies of the
// program, an advisory lock on "<folder>.lock" beside the folder (kept outside it
// so that clearing the folder never removes a lock someone waits on; released by
// the system when its holder dies). When the lock file cannot be taken the
// operation goes on under the mutex alone, and the failure is logged.
//
// The first lock of a process on a folder, and any later one that finds the index
// missing or damaged, brings the folder into line with its index: another copy of the program, or a crash, may have left entry files the
// index does not list (never trimmed, so the cache would outgrow its limit), index
// entries without an image, and temporaries of interrupted writes. A complete,
// consistent unlisted entry is adopted with its image's size and date; anything
// else unlisted goes.
namespace quill::AIBakeDiskCache {

class FolderLock {
public:
    explicit FolderLock(const QString& folder);

private:
    QMutexLocker<QMutex> mutex_;
    std::optional<FileLock> file_;
};

}  // namespace quill::AIBakeDiskCache
