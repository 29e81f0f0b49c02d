/*
 * Replaces whole files by way of a temporary in the same folder, and clears temporaries left by
 * earlier writes. A write opens the folder once and does its lookup, sweep, creation and rename
 * relative to that descriptor, so all of them act on the same folder even if its path changes
 * meanwhile. The name built for a temporary and the test that recognises it must stay in step, or
 * leftovers would no longer be found. The test hooks are shared by all threads behind one mutex.
 */
#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <ctime>
#include "Platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

QMutex gHookMutex;
std::function<bool(const QString&)> gHook;
std::function<int(const QString&, AtomicWriteStep)> gAtomicWriteFault;

int injectedFault(const QString& path, AtomicWriteStep step) {
    // The lock is held while the callback runs, so a callback must not set a hook or start another
    // atomic write: the mutex is not recursive and the thread would wait for itself.
    QMutexLocker lock(&gHookMutex);
    return gAtomicWriteFault ? gAtomicWriteFault(path, step) : 0;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

using Fd = UniqueFd;

constexpr QLatin1String kTemporaryMarker(".quilltmp-");
constexpr QLatin1String kLegacyTemporaryMarker(".tmp-");
// Keeps the temporary's name short enough for the usual 255-byte limit: 1 for the dot, 200 kept,
// 10 for the marker and at most 13 digits make 224.
constexpr qsizetype kKeptNameBytes = 200;

// The last `limit` bytes of a file name, starting on a whole UTF-8 character.
QByteArray nameTail(const QByteArray& name, qsizetype limit) {
    if (name.size() <= limit) return name;
    // The end of the name is kept because temporaries are matched by how their target's name ends.
    // Stepping over UTF-8 continuation bytes can make the result a few bytes shorter than the
    // limit.
    qsizetype start = name.size() - limit;
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
    return name.mid(start);
}

bool isBase36(QStringView digits, qsizetype maxLength) {
    if (digits.isEmpty() || digits.size() > maxLength) return false;
    return std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    });
}

// Removes the stale temporaries of `kind` from the folder open as `dirFd`.
TemporarySweep sweepFolder(int dirFd, QStringView kind, std::chrono::seconds minimumAge) {
    TemporarySweep sweep;
    // closedir() closes the descriptor it was given, so the listing works on a duplicate and
    // `dirFd` stays open for the caller. The duplicate shares its read position with the original,
    // hence the rewind before reading.
    Fd listing(::dup(dirFd));
    if (listing.get() < 0) return sweep;
    DIR* dir = ::fdopendir(listing.get());
    if (!dir) return sweep;
    listing.release();  // owned by `dir` now
    ::rewinddir(dir);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') continue;
        if (!isAtomicWriteTemporary(QFile::decodeName(entry->d_name), kind)) continue;
        struct stat st {};
        // Links, folders and entries that vanished since the listing are neither removed nor
        // counted.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // The age is in whole seconds and the limit itself counts as stale. A file dated in the
        // future has a negative age and is kept under a positive limit.
        const bool stale = now.tv_sec - st.st_mtim.tv_sec >= minimumAge.count();
        if (stale && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++sweep.removed;
            sweep.removedBytes += st.st_size;
        } else {
            ++sweep.kept;
            sweep.keptBytes += st.st_size;
        }
    }
    ::closedir(dir);
    return sweep;
}

}  // namespace

std::expected<AtomicTemporary, int> createAtomicTemporary(int dirFd, const QByteArray& targetName) {
    const QByteArray prefix = "." + nameTail(targetName, kKeptNameBytes) + kTemporaryMarker.data();
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Fd fd(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() >= 0) return AtomicTemporary{std::move(fd), std::move(name)};
        // Only a name clash is worth another random name; other errors, such as a full disk, would
        // come back on each attempt.
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

bool isAtomicWriteTemporary(QStringView fileName, QStringView kind) {
    if (!fileName.startsWith(QLatin1Char('.'))) return false;
    for (const auto marker : {kTemporaryMarker, kLegacyTemporaryMarker}) {
        // The last marker is used, as the target's own name may contain the same text. For
        // ".photo.msk.quilltmp-1a2b" it is at 10, so the target is "photo.msk", which matches the
        // kind ".msk". A position of 1 or less means no marker or an empty target name.
        const qsizetype at = fileName.lastIndexOf(marker);
        if (at <= 1) continue;
        // 64-bit random numbers in base 36 take at most 13 digits (the older form used 32 bits: 7).
        if (!isBase36(fileName.mid(at + marker.size()), marker == kTemporaryMarker ? 13 : 7)) continue;
        return fileName.mid(1, at - 1).endsWith(kind);
    }
    return false;
}

TemporarySweep removeStaleTemporaries(const QString& folder, QStringView kind, std::chrono::seconds minimumAge,
                                      bool refuseSymlinkedFolder) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (refuseSymlinkedFolder) flags |= O_NOFOLLOW;
    const Fd dir(::open(QFile::encodeName(folder).constData(), flags));
    // A folder that cannot be opened, such as a missing one, gives a sweep with all counts at
    // zero.
    if (dir.get() < 0) return {};
    return sweepFolder(dir.get(), kind, minimumAge);
}

void setAtomicWriteHookForTesting(std::function<bool(const QString&)> hook) {
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}

void setAtomicWriteFaultForTesting(std::function<int(const QString&, AtomicWriteStep)> fault) {
    QMutexLocker lock(&gHookMutex);
    gAtomicWriteFault = std::move(fault);
}

std::expected<void, AtomicWriteError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                          const AtomicWriteOptions& options) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    auto fail = [&](const QString& what, int err) {
        return std::unexpected(
            AtomicWriteError{path, err ? QStringLiteral("%1: %2").arg(what, systemError(err)) : what, err});
    };
    if (name.isEmpty()) return fail(QStringLiteral("No file name"), 0);

    int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // O_NOFOLLOW concerns only the last component of the folder path; links further up are still
    // followed.
    if (options.refuseSymlinkedFolder) dirFlags |= O_NOFOLLOW;
    Fd dir(::open(QFile::encodeName(folder).constData(), dirFlags));
    if (dir.get() < 0) return fail(QStringLiteral("Cannot open folder %1").arg(folder), errno);

    // Keep the mode of the file being replaced; never write through a symlink at the target.
    int mode = options.newFileMode;
    struct stat st {};
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Without the option a link at the target is allowed, but the rename replaces the link
        // itself and leaves the file it points to untouched. The new file then gets the mode from
        // the options.
        if (S_ISLNK(st.st_mode) && options.refuseSymlinkedFolder)
            return fail(QStringLiteral("Refusing to replace a symbolic link"), 0);
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }

    sweepFolder(dir.get(), options.temporaryKind.isEmpty() ? QStringView(info.fileName()) : QStringView(options.temporaryKind),
                kStaleTemporaryAge);

    if (const int err = injectedFault(path, AtomicWriteStep::create))
        return fail(QStringLiteral("Cannot create a temporary file"), err);
    auto created = createAtomicTemporary(dir.get(), name);
    if (!created) return fail(QStringLiteral("Cannot create a temporary file"), created.error());
    const QByteArray tmpName = created->name;
    Fd tmp = std::move(created->fd);

    // The system's error comes in as an argument, so it is read before unlinkat() can overwrite
    // errno.
    auto discard = [&](const QString& what, int err) {
        ::unlinkat(dir.get(), tmpName.constData(), 0);
        return fail(what, err);
    };
    if (const int err = injectedFault(path, AtomicWriteStep::write)) {
        writeFully(tmp.get(), bytes.constData(), bytes.size() / 2);  // the disk filled part-way
        return discard(QStringLiteral("Write failed"), err);
    }
    if (!writeFully(tmp.get(), bytes.constData(), bytes.size())) return discard(QStringLiteral("Write failed"), errno);
    // The temporary starts as 0600, so others cannot open it while it is being filled. fchmod()
    // sets the final mode exactly, whereas a mode given at creation would be reduced by the umask.
    if (::fchmod(tmp.get(), static_cast<mode_t>(mode)) != 0) return discard(QStringLiteral("Cannot set permissions"), errno);
    if (const int err = injectedFault(path, AtomicWriteStep::flush)) return discard(QStringLiteral("Flush failed"), err);
    // The bytes must reach the disk before the rename; otherwise a power loss could leave the
    // target's name on an empty or partial file.
    if (::fsync(tmp.get()) != 0) return discard(QStringLiteral("Flush failed"), errno);
    // release() gives up ownership first, so the descriptor is not closed a second time. The
    // result is checked because some file systems report write errors only on closing.
    if (::close(tmp.release()) != 0) return discard(QStringLiteral("Close failed"), errno);

    {
        QMutexLocker lock(&gHookMutex);
        if (gHook && !gHook(path)) return discard(QStringLiteral("Interrupted before rename"), 0);
    }
    if (const int err = injectedFault(path, AtomicWriteStep::rename)) return discard(QStringLiteral("Rename failed"), err);
    // Both names are in the same folder, hence on one file system, where the rename swaps the
    // target in a single step.
    if (::renameat(dir.get(), tmpName.constData(), dir.get(), name.constData()) != 0)
        return discard(QStringLiteral("Rename failed"), errno);
    ::fsync(dir.get());  // make the rename itself durable; failure here loses nothing already visible
    return {};
}

}  // namespace quill
