#pragma once
#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>

// Writes a whole file so that readers see either the old content or the new one,
// never a mix: the bytes go to a temporary file in the same folder, are flushed
// to disk, and the temporary file is renamed over the target. When anything
// fails the temporary file is removed and the old file is left as it was.
namespace quill {

struct AtomicWriteError {
    QString path;
    QString message;  // what failed, with the system's reason
};

struct AtomicWriteOptions {
    // Refuse to write when the target's folder is reached through a symbolic link
    // (used for folders inside the photo's folder that a user could replace).
    bool refuseSymlinkedFolder = false;
    // Permissions of a new file; an existing file keeps its own.
    int newFileMode = 0644;
};

std::expected<void, AtomicWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                          const AtomicWriteOptions& options = {});

// Test hook: called after the temporary file is complete and before the rename;
// returning false makes the write fail there, as a crash or full disk would.
void setAtomicWriteHookForTesting(std::function<bool(const QString& path)> hook);

// Test hook for failure injection: asked before each step of every write; a
// non-zero result is an errno value that makes that step fail as the system
// would (ENOSPC for a full disk part-way through the bytes, EROFS or EACCES for
// a folder that cannot be written, EIO for a failing flush or rename).
enum class AtomicWriteStep { create, write, flush, rename };
void setAtomicWriteFaultForTesting(std::function<int(const QString& path, AtomicWriteStep step)> fault);

}  // namespace quill
