#pragma once
#include <QFile>
#include <QString>

#include <algorithm>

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

// Two names of one regular file in two places (hard links), neither a link: the
// same device and inode, and another folder (by its device and inode) or
// another name in it.
inline bool areTwoNamesOfOneFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (!lstatOf(a, sa) || !lstatOf(b, sb) || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_dev != sb.st_dev ||
        sa.st_ino != sb.st_ino)
        return false;
    const qsizetype slashA = a.lastIndexOf(QLatin1Char('/'));
    const qsizetype slashB = b.lastIndexOf(QLatin1Char('/'));
    struct stat da {};
    struct stat db {};
    if (slashA < 0 || slashB < 0 || ::stat(QFile::encodeName(a.left(std::max<qsizetype>(slashA, 1))).constData(), &da) != 0 ||
        ::stat(QFile::encodeName(b.left(std::max<qsizetype>(slashB, 1))).constData(), &db) != 0)
        return false;
    return da.st_dev != db.st_dev || da.st_ino != db.st_ino || a.mid(slashA + 1) != b.mid(slashB + 1);
}

}  // namespace quill::FileKind
