#include "Platform/FreedesktopTrash.h"

#include "Platform/AppPaths.h"
#include "Platform/MountTable.h"
#include "Platform/UniqueFd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

QMutex gHookMutex;
std::function<int(const QString&)> gRenameFault;

std::unexpected<FileOps::Error> failure(int code, const QString& what, const QString& path) {
    return std::unexpected(FileOps::Error{
        code, QStringLiteral("Cannot move to the Trash: %1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)))});
}

// The user's data folder, or empty when there is none (no absolute path).
QString dataHome() {
    const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (xdg.startsWith(QLatin1Char('/'))) return QDir::cleanPath(xdg);
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (home.startsWith(QLatin1Char('/'))) return QDir::cleanPath(home + QStringLiteral("/.local/share"));
    return QString();
}

std::optional<dev_t> deviceOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// `path`, or its nearest existing folder.
QString nearestExisting(QString path) {
    while (!deviceOf(path) && path != QLatin1String("/") && !path.isEmpty()) path = QFileInfo(path).path();
    return path;
}

// The top folder of the mount holding `folder` (a real folder, links resolved).
QString mountTop(const QString& folder, dev_t device) {
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).path();
        if (deviceOf(up) != device) break;
        top = up;
    }
    return top;
}

// Opens the folder `name` in `parent` (making it 0700 when missing) and checks
// that it is a folder (a link only when `followLink`), owned by the user and
// writable.
std::expected<UniqueFd, int> openTrashFolder(int parent, const QByteArray& name, bool followLink = false) {
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    if (!fd.isValid()) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::unexpected(EPERM);
    if (::faccessat(parent, name.constData(), W_OK | X_OK, AT_EACCESS) != 0) return std::unexpected(errno);
    return fd;
}

struct TrashFolders {
    QString path;
    UniqueFd files;
    UniqueFd info;
    QString top;  // the mount's top folder ("Path=" relative to it), or empty for the home Trash
};

std::expected<TrashFolders, int> openTrash(int parent, const QByteArray& name, const QString& path, const QString& top) {
    // The user may have made the home Trash a link; a mount's never is one.
    auto trash = openTrashFolder(parent, name, top.isEmpty());
    if (!trash) return std::unexpected(trash.error());
    auto files = openTrashFolder(trash->get(), "files");
    if (!files) return std::unexpected(files.error());
    auto info = openTrashFolder(trash->get(), "info");
    if (!info) return std::unexpected(info.error());
    return TrashFolders{path, std::move(*files), std::move(*info), top};
}

std::expected<TrashFolders, int> homeTrash(const QString& home) {
    if (!AppPaths::ensurePrivateDirectory(home)) return std::unexpected(EACCES);
    const UniqueFd dir(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return std::unexpected(errno);
    return openTrash(dir.get(), "Trash", home + QStringLiteral("/Trash"), QString());
}

std::expected<TrashFolders, int> mountTrash(const QString& top) {
    const UniqueFd dir(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) return std::unexpected(errno);
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    struct stat shared {};
    if (::fstatat(dir.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const UniqueFd sharedFd(::openat(dir.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.isValid())
            if (auto trash = openTrash(sharedFd.get(), uid, top + QStringLiteral("/.Trash/") + QString::fromLatin1(uid), top))
                return trash;
    }
    const QByteArray own = ".Trash-" + uid;
    return openTrash(dir.get(), own, top + QLatin1Char('/') + QString::fromLatin1(own), top);
}

QByteArray nameAt(const QByteArray& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

// How old a .trashinfo without its file must be to count as left by a kill.
constexpr qint64 kSettledSeconds = 60;
constexpr char kInfoSuffix[] = ".trashinfo";
constexpr qsizetype kInfoSuffixSize = sizeof(kInfoSuffix) - 1;

int renameFault(const QString& trash) {
    QMutexLocker lock(&gHookMutex);
    return gRenameFault ? gRenameFault(trash) : 0;
}

// Whether the Trash at `path` is due a look for orphaned records: its first trash
// in this process, and then at most once a minute (a record must be that old to
// count as one), so that trashing many files scans it once.
bool cleanUpIsDue(const QString& path) {
    static QMutex mutex;
    static QHash<QString, qint64> lastLook;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QMutexLocker lock(&mutex);
    const auto last = lastLook.constFind(path);
    if (last != lastLook.constEnd() && now - *last < kSettledSeconds) return false;
    lastLook.insert(path, now);
    return true;
}

// Drops the .trashinfo files that stand for nothing: a kill between writing one
// and moving its file leaves it alone in "info". Only a regular file of the user's,
// older than a minute (a trash running in another process may be between its two
// steps), with nothing at all under its name in "files". Never touches "files".
void dropOrphanedRecords(const TrashFolders& trash) {
    const int fd = ::dup(trash.info.get());
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return;
    }
    const qint64 settled = QDateTime::currentSecsSinceEpoch() - kSettledSeconds;
    std::vector<QByteArray> orphans;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(kInfoSuffix) || name.size() == kInfoSuffixSize) continue;
        struct stat info {};
        struct stat file {};
        if (::fstatat(trash.info.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid() || qint64(info.st_mtim.tv_sec) > settled)
            continue;
        const QByteArray stem = name.chopped(kInfoSuffixSize);
        if (::fstatat(trash.files.get(), stem.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            orphans.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : orphans) ::unlinkat(trash.info.get(), name.constData(), 0);
}

// Writes the .trashinfo `infoName` exclusively, flushed. Fails with EEXIST when
// the name is taken.
int writeRecord(const TrashFolders& trash, const QByteArray& infoName, const QByteArray& info) {
    UniqueFd fd(
        ::openat(trash.info.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid()) return errno;
    if (!writeFully(fd.get(), info.constData(), std::size_t(info.size())) || ::fsync(fd.get()) != 0 ||
        ::close(fd.release()) != 0) {
        const int e = errno;
        ::unlinkat(trash.info.get(), infoName.constData(), 0);
        return e;
    }
    return 0;
}

// Renames `source` into "files" as `entry` without replacing; 0 or the errno value.
int renameInto(const TrashFolders& trash, const QByteArray& source, const QByteArray& entry) {
    if (const int e = renameFault(trash.path)) return e;
    if (::renameat2(AT_FDCWD, source.constData(), trash.files.get(), entry.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No such rename here: the name is ours by its .trashinfo, unless a file was
    // left in "files" without one.
    struct stat there {};
    if (::fstatat(trash.files.get(), entry.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(AT_FDCWD, source.constData(), trash.files.get(), entry.constData()) == 0 ? 0 : errno;
}

// Moves the file into `trash` under the first free name, its record first.
std::expected<QString, FileOps::Error> placeInTrash(const TrashFolders& trash, const QString& folder,
                                                    const QString& absolute, const QString& path) {
    if (cleanUpIsDue(trash.path)) dropOrphanedRecords(trash);
    const QByteArray source = QFile::encodeName(absolute);
    const QByteArray name = QFile::encodeName(QFileInfo(absolute).fileName());
    // A mount's Trash records the path below its top folder, spelled without links.
    const QString top = trash.top == QLatin1String("/") ? QString() : trash.top;
    const QString real = QDir::cleanPath(folder + QLatin1Char('/') + QFileInfo(absolute).fileName());
    const QByteArray recorded = trash.top.isEmpty() || !real.startsWith(top + QLatin1Char('/'))
                                    ? source
                                    : QFile::encodeName(real.mid(top.size() + 1));
    const QByteArray info = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            "\n";
    constexpr int kNames = 1000;
    for (int n = 1; n <= kNames; ++n) {
        const QByteArray entry = nameAt(name, n);
        const QByteArray infoName = entry + kInfoSuffix;
        if (const int e = writeRecord(trash, infoName, info)) {
            if (e == EEXIST) continue;
            return failure(e, QStringLiteral("cannot write the Trash's record of"), path);
        }
        if (const int e = renameInto(trash, source, entry)) {
            ::unlinkat(trash.info.get(), infoName.constData(), 0);
            if (e == EEXIST) continue;
            return failure(e, QStringLiteral("cannot move"), path);
        }
        // Another process's clean-up may have taken the record for an orphan
        // meanwhile: a file in the Trash without one is shown nowhere.
        struct stat kept {};
        if (::fstatat(trash.info.get(), infoName.constData(), &kept, AT_SYMLINK_NOFOLLOW) != 0)
            writeRecord(trash, infoName, info);
        ::fsync(trash.files.get());
        ::fsync(trash.info.get());
        return trash.path + QStringLiteral("/files/") + QFile::decodeName(entry);
    }
    return failure(EEXIST, QStringLiteral("no free name in the Trash for"), path);
}

// The top folder of the mount holding `folder`, by the mount table when it knows
// the file's device there, else as far up as the device stays the same.
QString topFolderOf(const std::optional<MountTable::Mount>& mount, const QString& folder, dev_t device) {
    return mount && mount->device == device ? mount->point : mountTop(folder, device);
}

// Whether the file belongs in the home Trash: it is on the mount of the user's
// data folder (the mount table decides where it knows both, the device otherwise).
bool onHomeMount(const QString& home, const std::optional<MountTable::Mount>& mount, dev_t device) {
    if (home.isEmpty()) return false;
    const QString nearest = nearestExisting(home);
    const auto homeDevice = deviceOf(nearest);
    if (!homeDevice) return false;
    const auto homeMount = MountTable::mountHolding(nearest);
    if (mount && mount->device == device && homeMount && homeMount->device == *homeDevice)
        return mount->id == homeMount->id;
    return *homeDevice == device;
}

}  // namespace

std::expected<QString, FileOps::Error> moveToFreedesktopTrash(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (QFileInfo(absolute).fileName().isEmpty() || ::lstat(QFile::encodeName(absolute).constData(), &st) != 0)
        return failure(QFileInfo(absolute).fileName().isEmpty() ? EINVAL : errno, QStringLiteral("cannot read"), path);
    const QString folder = [&] {
        const QString parent = QFileInfo(absolute).path();
        const QString canonical = QFileInfo(parent).canonicalFilePath();
        return canonical.isEmpty() ? parent : canonical;
    }();

    const QString home = dataHome();
    const auto mount = MountTable::mountHolding(folder);
    const QString top = topFolderOf(mount, folder, st.st_dev);
    const bool toHome = onHomeMount(home, mount, st.st_dev);
    auto trash = toHome ? homeTrash(home) : mountTrash(top);
    if (!trash) return failure(trash.error(), QStringLiteral("no usable Trash for"), path);
    auto placed = placeInTrash(*trash, folder, absolute, path);
    if (!placed && placed.error().code == EXDEV && toHome) {
        // The home Trash is on another mount of the same file system (a bind
        // mount): the file's own mount has its Trash, as any other mount.
        auto own = mountTrash(top);
        if (!own) return failure(own.error(), QStringLiteral("no usable Trash for"), path);
        placed = placeInTrash(*own, folder, absolute, path);
    }
    return placed;
}

void setTrashRenameFaultForTesting(std::function<int(const QString& trash)> fault) {
    QMutexLocker lock(&gHookMutex);
    gRenameFault = std::move(fault);
}

}  // namespace quill
