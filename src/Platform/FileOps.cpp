/*
 * Moves, copies and replaces files through system calls aimed at an opened target folder. The two
 * moves try a rename first; EXDEV leads them to copyInto, which fills a temporary through
 * copyToTemporary and then renames it over the target or hands it to placeNoReplace. Where
 * renameat2 cannot refuse to replace, linkInPlace takes over. Failures travel as errno values in
 * Error, and the next step is chosen by that value, so a changed code changes the path taken. The
 * only state shared between calls is the test hook behind its mutex.
 */
#include "Platform/FileOps.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileKind.h"
#include "Platform/FreedesktopTrash.h"
#include "Platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::FileOps {
namespace {

QMutex gFaultMutex;
std::function<int(Step, const QString&)> gFileOpFault;

// The hook runs with the mutex held, and the mutex is not recursive: a hook that calls
// setFaultForTesting or a function here that reaches an injected step would deadlock. A non-zero
// result makes the caller skip the system call and treat the value as its errno.
int injected(Step step, const QString& target) {
    QMutexLocker lock(&gFaultMutex);
    return gFileOpFault ? gFileOpFault(step, target) : 0;
}

std::unexpected<Error> failure(int code, const QString& what, const QString& path) {
    return std::unexpected(
        Error{code, QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)))});
}

// A path's folder, opened, and its last component.
struct Place {
    // Held open so that the later steps act in the same folder even if its path is renamed or
    // replaced meanwhile.
    UniqueFd dir;
    QByteArray name;
    QString path;
};

// A path that ends in a slash has no last component and fails with EINVAL, so the steps below
// never get an empty name.
std::expected<Place, Error> placeOf(const QString& path) {
    const QFileInfo info(path);
    Place place{
        UniqueFd(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        QFile::encodeName(info.fileName()), path};
    if (place.name.isEmpty()) return failure(EINVAL, QStringLiteral("No file name in"), path);
    if (!place.dir.isValid()) return failure(errno, QStringLiteral("Cannot open the folder of"), path);
    return place;
}

// Gives `fromName` the name `to` by a hard link, then drops the old name: a link
// never replaces. Where links are refused too, so is the move.
Result linkInPlace(int fromDir, const QByteArray& fromName, const Place& to) {
    int e = injected(Step::link, to.path);
    if (!e && ::linkat(fromDir, fromName.constData(), to.dir.get(), to.name.constData(), 0) != 0) e = errno;
    // Linux reports EPERM for a file system without hard links, and also when the old name is a
    // folder. These codes become ENOTSUP, while EEXIST passes through the next line unchanged for
    // targetExists().
    if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS)
        return failure(ENOTSUP, QStringLiteral("Cannot put in place without replacing"), to.path);
    if (e) return failure(e, QStringLiteral("Cannot put in place"), to.path);
    // From here until the unlink the file has both names. The old one goes last, so an
    // interruption leaves one name too many and never none.
    e = injected(Step::dropOldName, to.path);
    if (e || ::unlinkat(fromDir, fromName.constData(), 0) != 0) {
        if (!e) e = errno;
        ::unlinkat(to.dir.get(), to.name.constData(), 0);  // the file keeps its old name alone
        return failure(e, QStringLiteral("Cannot remove the old name of"), to.path);
    }
    return {};
}

// Puts `fromName` in place as `to` when nothing is there: renameat2 without
// replacing, or a link where the file system has no such rename.
Result placeNoReplace(int fromDir, const QByteArray& fromName, const Place& to) {
    int e = injected(Step::place, to.path);
    if (!e) {
        if (::renameat2(fromDir, fromName.constData(), to.dir.get(), to.name.constData(), RENAME_NOREPLACE) == 0)
            return {};
        e = errno;
    }
    // Only these two codes mean that the flag is not supported. EEXIST must not reach the link
    // step; it goes back as it is, and createWithFreeName moves on to its next name because of it.
    if (e == EINVAL || e == ENOSYS) return linkInPlace(fromDir, fromName, to);
    return failure(e, QStringLiteral("Cannot put in place"), to.path);
}

// Copies the regular file `from` into a new temporary beside `to`: bytes, mode,
// times, flushed. Returns the temporary's name; nothing is left on failure.
std::expected<QByteArray, Error> copyToTemporary(const QString& from, const Place& to) {
    const UniqueFd source(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (!source.isValid()) return failure(errno, QStringLiteral("Cannot open"), from);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return failure(errno, QStringLiteral("Cannot read"), from);
    if (!S_ISREG(st.st_mode)) return failure(EINVAL, QStringLiteral("Not a regular file:"), from);

    // The temporary shares the target's folder, so the final rename cannot fail with EXDEV.
    auto created = createAtomicTemporary(to.dir.get(), to.name);
    if (!created) return failure(created.error(), QStringLiteral("Cannot create a temporary for"), to.path);
    UniqueFd tmp = std::move(created->fd);
    const QByteArray tmpName = created->name;
    // The errno value arrives as a copy, so the close and unlink in here cannot overwrite the
    // reason that is reported.
    auto discard = [&](int e, const QString& what) {
        tmp.reset();
        ::unlinkat(to.dir.get(), tmpName.constData(), 0);
        return failure(e, what, to.path);
    };

    constexpr ssize_t kBlock = ssize_t(8) << 20;
    std::vector<char> buffer;
    bool useRange = true;
    bool first = true;
    for (;;) {
        ssize_t n;
        if (useRange) {
            // With null offsets the kernel advances both file positions itself, so each call goes
            // on where the last one ended. It may copy less than the 8 MiB asked for; only 0 means
            // the end.
            n = ::copy_file_range(source.get(), nullptr, tmp.get(), nullptr, size_t(kBlock), 0);
            // The switch is allowed only before the first block has been copied, when both files
            // still stand at offset 0. The same error later on fails the copy.
            if (n < 0 && first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                useRange = false;  // plain reads and writes on these file systems
                continue;
            }
        } else {
            buffer.resize(size_t(1) << 20);
            n = ::read(source.get(), buffer.data(), buffer.size());
            if (n > 0 && !writeFully(tmp.get(), buffer.data(), n)) return discard(errno, QStringLiteral("Cannot write"));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return discard(errno, QStringLiteral("Cannot copy to"));
        }
        if (n == 0) break;
        // An empty source leaves the loop above with n == 0 on the first round, so the copy step
        // of the test hook is not asked for it.
        if (first) {
            first = false;
            if (const int e = injected(Step::copy, to.path)) return discard(e, QStringLiteral("Cannot copy to"));
        }
    }
    // The mask drops the set-id and sticky bits: 04755 becomes 0755. fchmod ignores the umask, so
    // the other bits arrive exactly.
    if (::fchmod(tmp.get(), st.st_mode & 0777) != 0) return discard(errno, QStringLiteral("Cannot set permissions of"));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Set after the last write, since a write would move the modification time to now, and before
    // fsync, so that the flush covers the dates too.
    if (::futimens(tmp.get(), times) != 0) return discard(errno, QStringLiteral("Cannot set the dates of"));
    if (::fsync(tmp.get()) != 0) return discard(errno, QStringLiteral("Cannot flush"));
    // release() gives up ownership before the close, so the reset() in discard cannot close the
    // same number again after another thread has been given it.
    if (::close(tmp.release()) != 0) return discard(errno, QStringLiteral("Cannot close"));
    return tmpName;
}

// Leaves `from` alone in both modes; a move has to remove it afterwards. With `replace` false an
// existing target fails with EEXIST, but only after the whole copy has been written.
Result copyInto(const QString& from, const Place& to, bool replace) {
    const auto tmp = copyToTemporary(from, to);
    if (!tmp) return std::unexpected(tmp.error());
    Result placed;
    if (replace) {
        if (const int e = injected(Step::place, to.path))
            placed = failure(e, QStringLiteral("Cannot put in place"), to.path);
        else if (::renameat(to.dir.get(), tmp->constData(), to.dir.get(), to.name.constData()) != 0)
            placed = failure(errno, QStringLiteral("Cannot put in place"), to.path);
    } else {
        placed = placeNoReplace(to.dir.get(), *tmp, to);
    }
    if (!placed) {
        ::unlinkat(to.dir.get(), tmp->constData(), 0);
        return placed;
    }
    ::fsync(to.dir.get());
    return {};
}

// The source of a move across file systems goes once its copy is in place.
Result removeSource(const QString& from) {
    int e = injected(Step::removeSource, from);
    if (!e && ::unlink(QFile::encodeName(from).constData()) != 0) e = errno;
    if (e) return failure(e, QStringLiteral("Cannot remove"), from);
    return {};
}

}  // namespace

bool Error::targetExists() const {
    return code == EEXIST;
}

// A folder can be moved by the rename within one file system, but not across two: the copy accepts
// regular files only and fails with EINVAL.
Result moveNoReplace(const QString& from, const QString& to) {
    auto target = placeOf(to);
    if (!target) return std::unexpected(target.error());
    const QByteArray source = QFile::encodeName(from);
    int e = injected(Step::rename, to);
    if (!e) {
        if (::renameat2(AT_FDCWD, source.constData(), target->dir.get(), target->name.constData(), RENAME_NOREPLACE) ==
            0)
            return {};
        e = errno;
    }
    if (e == EINVAL || e == ENOSYS) return linkInPlace(AT_FDCWD, source, *target);
    if (e != EXDEV) return failure(e, QStringLiteral("Cannot move to"), to);
    // A failure here, such as a target that appeared during the copy, leaves the source untouched
    // under its old name.
    if (auto copied = copyInto(from, *target, false); !copied) return copied;
    if (auto removed = removeSource(from); !removed) {
        ::unlinkat(target->dir.get(), target->name.constData(), 0);  // take the copy back: one file, at its old place
        return removed;
    }
    return {};
}

Result copyNoReplace(const QString& from, const QString& to) {
    auto target = placeOf(to);
    if (!target) return std::unexpected(target.error());
    return copyInto(from, *target, false);
}

Result replaceAtomically(const QString& from, const QString& to) {
    auto target = placeOf(to);
    if (!target) return std::unexpected(target.error());
    int e = injected(Step::rename, to);
    if (!e) {
        if (::renameat(AT_FDCWD, QFile::encodeName(from).constData(), target->dir.get(), target->name.constData()) == 0)
            return {};
        e = errno;
    }
    // Plain renameat needs no flag that a file system might lack, so there is no link fallback
    // here as in moveNoReplace.
    if (e != EXDEV) return failure(e, QStringLiteral("Cannot move to"), to);
    if (auto copied = copyInto(from, *target, true); !copied) return copied;
    // Unlike in moveNoReplace, the copy cannot be taken back: the old target has already been
    // replaced, and an unlink would leave nothing at `to`.
    return removeSource(from);  // on failure both copies stay: nothing is lost
}

Result copyReplacing(const QString& from, const QString& to) {
    auto target = placeOf(to);
    if (!target) return std::unexpected(target.error());
    return copyInto(from, *target, true);
}

Result trash(const QString& path) {
    if (const int e = injected(Step::trash, path)) return failure(e, QStringLiteral("Cannot move to the Trash:"), path);
    if (auto trashed = moveToFreedesktopTrash(path); !trashed) return std::unexpected(trashed.error());
    return {};
}

// The bytes are written and flushed once, before any name is tried; each attempt only tries to
// rename that same temporary. With three attempts and the first two names taken, the result is
// nameAt(2).
std::expected<QString, Error> createWithFreeName(const QString& folder, const QByteArray& bytes,
                                                 const std::function<QString(int)>& nameAt, int attempts) {
    const UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return failure(errno, QStringLiteral("Cannot open the folder"), folder);
    // Kept for the first round of the loop, so nameAt is asked once per attempt. Zero attempts end
    // here with EINVAL, before anything is created.
    const QString first = attempts > 0 ? nameAt(0) : QString();
    if (first.isEmpty()) return failure(EINVAL, QStringLiteral("No file name in"), folder);

    auto created = createAtomicTemporary(dir.get(), QFile::encodeName(first));
    if (!created) return failure(created.error(), QStringLiteral("Cannot create a temporary in"), folder);
    UniqueFd tmp = std::move(created->fd);
    const QByteArray tmpName = created->name;
    auto discard = [&](int e, const QString& what, const QString& path) {
        tmp.reset();
        ::unlinkat(dir.get(), tmpName.constData(), 0);
        return failure(e, what, path);
    };
    if (!writeFully(tmp.get(), bytes.constData(), size_t(bytes.size())))
        return discard(errno, QStringLiteral("Cannot write"), folder);
    if (const int e = injected(Step::copy, folder)) return discard(e, QStringLiteral("Cannot write"), folder);
    if (::fchmod(tmp.get(), 0644) != 0) return discard(errno, QStringLiteral("Cannot set permissions in"), folder);
    if (::fsync(tmp.get()) != 0) return discard(errno, QStringLiteral("Cannot flush"), folder);
    if (::close(tmp.release()) != 0) return discard(errno, QStringLiteral("Cannot close"), folder);

    // Stands as the result when the loop stops before a placement was tried; otherwise the error
    // of the latest placement replaces it.
    Error last{EEXIST, QStringLiteral("Every name is taken in %1").arg(folder)};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString name = attempt == 0 ? first : nameAt(attempt);
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) break;
        const QString path = QDir(folder).filePath(name);
        // Place owns its descriptor and closes it at the end of each round, so it gets a duplicate
        // and `dir` stays open for the next name.
        const Place to{UniqueFd(::dup(dir.get())), QFile::encodeName(name), path};
        if (!to.dir.isValid()) return discard(errno, QStringLiteral("Cannot open the folder of"), path);
        auto placed = placeNoReplace(dir.get(), tmpName, to);
        // The placement has already taken the temporary name away, so nothing is left to unlink on
        // this path.
        if (placed) {
            ::fsync(dir.get());
            return name;
        }
        last = placed.error();
        // Another name would not help against a full disk or a missing permission, so only EEXIST
        // goes on to the next one.
        if (!last.targetExists()) break;
    }
    ::unlinkat(dir.get(), tmpName.constData(), 0);
    return std::unexpected(last);
}

std::expected<QString, Error> replacementTarget(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return failure(errno, QStringLiteral("Cannot read"), path);
    QString target = path;
    if (S_ISLNK(st.st_mode)) {
        target = QFileInfo(path).canonicalFilePath();
        // stat refills `st` with the file behind the link; without it the two checks below would
        // judge the link itself.
        if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &st) != 0)
            return failure(ENOENT, QStringLiteral("The link leads nowhere:"), path);
    }
    if (!S_ISREG(st.st_mode)) return failure(EINVAL, QStringLiteral("Not a regular file:"), path);
    // With two names, a rename would put the new content under one of them while the other kept
    // the old.
    if (st.st_nlink > 1) return failure(EMLINK, QStringLiteral("The file has other names (hard links):"), path);
    return target;
}

Result removeOtherName(const QString& path, const QString& keep) {
    auto place = placeOf(path);
    if (!place) return std::unexpected(place.error());
    struct stat removed {};
    struct stat kept {};
    // The first check goes by path. fstatat then looks at the name again inside the opened folder,
    // the very entry that unlinkat acts on, so a folder swapped in between is noticed.
    if (!FileKind::areTwoNamesOfOneFile(path, keep) ||
        ::fstatat(place->dir.get(), place->name.constData(), &removed, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::lstat(QFile::encodeName(keep).constData(), &kept) != 0 || removed.st_dev != kept.st_dev ||
        removed.st_ino != kept.st_ino)
        return failure(EINVAL, QStringLiteral("Not another name of the file at %1:").arg(keep), path);
    if (::unlinkat(place->dir.get(), place->name.constData(), 0) != 0)
        return failure(errno, QStringLiteral("Cannot remove the name"), path);
    return {};
}

bool isSameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Also reached when stat fails for another reason, such as a folder that may not be entered.
    // The comparison is then of text alone: "/p/x/../b" equals "/p/b", but two links to one file
    // differ.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// An empty function removes the hook, after which injected() returns 0 for each step.
void setFaultForTesting(std::function<int(Step, const QString&)> fault) {
    QMutexLocker lock(&gFaultMutex);
    gFileOpFault = std::move(fault);
}

}  // namespace quill::FileOps
