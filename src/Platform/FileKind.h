#pragma once
#include <QFile>
#include <QString>

#include <sys/stat.h>

// What stands at a path itself, links not followed: the checks of the repairs and
// file operations that must never act on a file reached through a link. Stateless;
// any thread. A path that cannot be examined counts as nothing there.
namespace quill::FileKind {

inline bool lstatOf(const QString& path, struct stat& st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Something is there: a file, a folder, a link (even a dangling one), a FIFO.
inline bool entryExists(const QString& path) {
    struct stat st {};
    return lstatOf(path, st);
}

// A regular file, not a link to one.
inline bool isPlainFile(const QString& path) {
    struct stat st {};
    return lstatOf(path, st) && S_ISREG(st.st_mode);
}

// A folder, not a link to one.
inline bool isRealFolder(const QString& path) {
    struct stat st {};
    return lstatOf(path, st) && S_ISDIR(st.st_mode);
}

}  // namespace quill::FileKind
