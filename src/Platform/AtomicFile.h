#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

#include "Platform/UniqueFd.h"

#include <chrono>
#include <expected>
#include <functional>

// Writes a whole file so that readers see either the old content or the new one,
// never a mix: the bytes go to a temporary file in the same folder, are flushed
// to disk, and the temporary file is renamed over the target. When anything
// fails the temporary file is removed and the old file is left as it was.
//
// Temporary files are named
//     "." + the target's name (its last 200 bytes) + ".quilltmp-" + base-36 digits
// so that one left behind by a crash is recognisable and says which file it was
// for. Every write first removes, from its folder, the leftover temporaries of its
// kind (see AtomicWriteOptions::temporaryKind) older than kStaleTemporaryAge; a
// younger one may belong to a write still running in another process. Temporaries
// of the earlier form "." + name + ".tmp-" + base-36 digits are recognised too.
namespace quill {

struct AtomicWriteError {
    QString path;
    QString message;  // what failed, with the system's reason
    int error = 0;    // the system's error number (ENOSPC, EROFS, …); 0 when none applies
};

struct AtomicWriteOptions {
    // Refuse to write when the target's folder is reached through a symbolic link
    // (used for folders inside the photo's folder that a user could replace).
    bool refuseSymlinkedFolder = false;
    // Permissions of a new file; an existing file keeps its own.
    int newFileMode = 0644;
    // The leftover temporaries this write clears from its folder: those of targets
    // whose names end in this text (".msk" clears every photo's mask temporaries).
    // Empty: only those of the target itself.
    QString temporaryKind;
};

// How old a temporary must be before a write treats it as left by a crash.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::minutes(5);

std::expected<void, AtomicWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                          const AtomicWriteOptions& options = {});

// A new, empty temporary for `targetName` in the folder open as `dirFd`, named as
// above, created exclusively (O_EXCL, never through a link) with mode 0600. Other
// writers of whole files (copies) use it so their leftovers are recognised too.
// The error is an errno value.
struct AtomicTemporary {
    UniqueFd fd;
    QByteArray name;
};
std::expected<AtomicTemporary, int> createAtomicTemporary(int dirFd, const QByteArray& targetName);

// Whether `fileName` (no folder) is the temporary of a write whose target name ends
// in `kind` (any target when `kind` is empty).
bool isAtomicWriteTemporary(QStringView fileName, QStringView kind = {});

struct TemporarySweep {
    int removed = 0;
    qint64 removedBytes = 0;
    int kept = 0;  // temporaries of the kind that are younger than the age given
    qint64 keptBytes = 0;
};

// Removes from `folder` the regular files that are temporaries of `kind` (as in
// isAtomicWriteTemporary) last modified at least `minimumAge` ago. Links are never
// followed; with `refuseSymlinkedFolder` nothing is done when the folder itself is
// a link. Failures leave the files in place and count them as kept.
TemporarySweep removeStaleTemporaries(const QString& folder, QStringView kind,
                                      std::chrono::seconds minimumAge = kStaleTemporaryAge,
                                      bool refuseSymlinkedFolder = false);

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
