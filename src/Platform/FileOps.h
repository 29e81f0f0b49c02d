#pragma once
#include <QString>

#include <expected>
#include <functional>

// The file layer under every change the library makes to a user's photos and their
// companion files: moves and copies that never replace an existing file, whole-file
// replacement for companions, and the Trash. None of them ever deletes a file's only
// copy: a source goes away only once its content is complete at the target.
//
// NO REPLACE. moveNoReplace and copyNoReplace put the file in place with one step
// that fails with EEXIST when the target exists, so a file that appears between a
// caller's own existence check and the step is never overwritten:
//   renameat2(RENAME_NOREPLACE); where the file system lacks it (EINVAL, ENOSYS),
//   link() then unlink() of the old name; where that is refused too, the move is
//   refused (ENOTSUP) rather than done by a check-then-rename.
// Across file systems (EXDEV) a move copies as copyNoReplace does and removes the
// source only after the copy is complete and in place; when the source cannot be
// removed, the copy is taken back and the move fails.
//
// COPIES go to an exclusively created temporary in the target's folder (named as
// AtomicFile's temporaries, so a crash leaves a recognisable leftover), keep the
// source's permissions (without set-id bits), access and modification times, are
// flushed (fsync) and only then linked into place. The temporary is removed on any
// failure. Only regular files are copied (the source may be reached through a link).
//
// REPLACING (companion files): replaceAtomically renames over the target (across
// file systems: copyReplacing, then the source removed); copyReplacing copies to a
// temporary beside the target and renames it over. A reader sees the old file or
// the new one, never a part.
//
// TRASH is the freedesktop Trash of the file's own mount (FreedesktopTrash.h: the
// user's Trash under XDG_DATA_HOME, or the top-directory trash of another mount),
// with its .trashinfo; a file that cannot go there stays where it is.
//
// Errors carry the errno value (EEXIST: the target exists) and a message. Stateless;
// any thread. Paths are absolute.
namespace quill::FileOps {

struct Error {
    int code = 0;  // errno value
    QString message;
    bool targetExists() const;
};
using Result = std::expected<void, Error>;

Result moveNoReplace(const QString& from, const QString& to);
Result copyNoReplace(const QString& from, const QString& to);
Result replaceAtomically(const QString& from, const QString& to);
Result copyReplacing(const QString& from, const QString& to);
Result trash(const QString& path);

// NEW FILES under the first free name: writes `bytes` once to a flushed temporary
// in `folder` (mode 0644), then puts it in place without replacing under
// nameAt(0), nameAt(1), … (at most `attempts` names; an empty name ends the
// search) and returns the name taken. A name whose place is taken (EEXIST) moves
// on to the next; any other failure ends the search. The temporary never stays.
// Fails with EEXIST when every name was taken.
std::expected<QString, Error> createWithFreeName(const QString& folder, const QByteArray& bytes,
                                                 const std::function<QString(int attempt)>& nameAt, int attempts);

// The file that a whole-file replacement of `path` (a save over a photo) should
// write so that no name of it is lost: the path itself, or for a symbolic link
// the file it leads to (the link stays a link). Fails with EMLINK when the file
// has other hard links, which a replacement by rename would part from, and with
// the system's error when the path leads nowhere.
std::expected<QString, Error> replacementTarget(const QString& path);

// TWO NAMES. removeOtherName removes the name `path` of a regular file that
// `keep` names too (two hard links, neither a symbolic link, in two places):
// what a move by link and unlink leaves when it stops between the two. It never
// removes a file's last name: anything else fails with EINVAL, untouched.
Result removeOtherName(const QString& path, const QString& keep);

// Both exist and are the same file (device and inode, links followed: a hard link,
// a link to it, another spelling on a case-insensitive mount); else, when one is
// missing, the standardized absolute paths are equal.
bool isSameFile(const QString& a, const QString& b);

// Test hook: asked before each step with the step's target; a non-zero errno value
// makes the step fail as the system would. The hook may also act on the file
// system (create the target between a caller's check and the step).
enum class Step {
    rename,        // the first rename of a move or replace (EXDEV: as across file systems)
    place,         // the no-replace rename of a finished copy into place (EINVAL: not supported)
    link,          // the hard link that stands in for a no-replace rename
    dropOldName,   // removing the old name after that link (a failure takes the link back)
    copy,          // after the first block of bytes is copied (a fault part-way)
    removeSource,  // removing the source of a move across file systems
    trash,
};
void setFaultForTesting(std::function<int(Step step, const QString& target)> fault);

}  // namespace quill::FileOps
